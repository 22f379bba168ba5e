"""What happens to the window (events) and what the window is asked to
do (effects), as plain values. An event carries what the world said with
it (a document's facts, the texts on screen, the picked paths); an effect
is carried out by the window, and whatever it learns comes back as an
event."""

from dataclasses import dataclass
from typing import Any

from pdf_stamp.form import Picture, Request
from pdf_stamp.notices import Notice
from pdf_stamp.values import Copy, Kept



@dataclass(frozen=True)
class Edited:
    """Fields set by the person, by name as in Fields."""
    changes: tuple[tuple[str, Any], ...]


def edited(**changes):
    return Edited(tuple(changes.items()))


@dataclass(frozen=True)
class SizeEdited:
    """Width or height edited (typed, or the box's corner dragged: `put`)."""
    name: str
    value: str
    put: bool = False


@dataclass(frozen=True)
class RatioKept:
    """The module's aspect-ratio keeper wrote the sizes."""
    width: str
    height: str


@dataclass(frozen=True)
class PdfRead:
    path: str
    doc: Any  # document.Document, document.Problem or None


@dataclass(frozen=True)
class BatchRead:
    """The PDF field names several PDFs: picked together, or a folder's.
    `text` is the field's text; `doc` the one the preview shows."""
    text: str
    batch: Any  # document.Batch
    doc: Any = None


@dataclass(frozen=True)
class ListAsked:
    """The list of a batch's PDFs, on demand."""


@dataclass(frozen=True)
class ImageRead:
    path: str
    picture: Picture | None


@dataclass(frozen=True)
class ImageSelected:
    """The module's image handler ran on `path`; its proposal is in the fields."""
    path: str
    ok: bool
    width: str = ""
    height: str = ""
    ratio: bool = False


@dataclass(frozen=True)
class Focused:
    name: str


@dataclass(frozen=True)
class Blurred:
    name: str


@dataclass(frozen=True)
class Key:
    key: str
    shift: bool = False
    dialog_open: bool = False  # a dialog is on screen (it takes the keys)


@dataclass(frozen=True)
class StampAsked:
    """The stamp button, or Enter where it runs: `doc` is the PDF read
    again just now (and `batch` a batch's PDFs), `folder_exists` whether
    the run's folder is there."""
    doc: Any
    folder_exists: bool
    batch: Any = None


@dataclass(frozen=True)
class FolderMade:
    folder: str
    failure: Notice | None = None


@dataclass(frozen=True)
class StopAsked:
    pass


@dataclass(frozen=True)
class Counted:
    done: int
    saving: bool
    stop_requested: bool
    file: int = 0


@dataclass(frozen=True)
class RunEnded:
    notice: Notice
    output: str | None = None
    stopped: bool = False
    results: tuple = ()  # a batch's run.FileResult per PDF
    folder: str = ""  # where a batch saved


@dataclass(frozen=True)
class CloseAsked:
    pass


@dataclass(frozen=True)
class CloseAnswered:
    answer: str  # STOP_AND_QUIT, WAIT_AND_QUIT or BACK


@dataclass(frozen=True)
class CloseTakenBack:
    pass


@dataclass(frozen=True)
class Terminated:
    pass


@dataclass(frozen=True)
class ClientGone:
    pass


@dataclass(frozen=True)
class Notify:
    notice: Notice


@dataclass(frozen=True)
class Answered:
    """A button of a dialog of this window (a result notice, the folder question)."""
    id: int
    answer: str


@dataclass(frozen=True)
class DialogGone:
    """The dialog left the screen (closed, Esc, a click beside it)."""
    id: int


@dataclass(frozen=True)
class SizeBack:
    pass


@dataclass(frozen=True)
class ResizeAsked:
    pass


@dataclass(frozen=True)
class Placed:
    """The stamp moved to the texts x, y: a drag (`keep` False while it
    goes on), a preset, the bring-back."""
    x: str
    y: str
    keep: bool = True


@dataclass(frozen=True)
class SettingsLoaded:
    values: tuple[tuple[str, str], ...] = ()
    kept: Kept | None = None
    unreadable: str = ""  # why they could not be read



# --- effects ------------------------------------------------------------------

@dataclass(frozen=True)
class StartRun:
    request: Request
    total: int
    copy: Copy | None = None
    jobs: tuple = ()  # a batch's form.Job per PDF


@dataclass(frozen=True)
class StopRun:
    pass


@dataclass(frozen=True)
class Quit:
    pass


@dataclass(frozen=True)
class PutFields:
    """Texts for the form's controls that the window set itself."""
    values: tuple[tuple[str, Any], ...]


@dataclass(frozen=True)
class KeepRatio:
    is_width: bool


@dataclass(frozen=True)
class Reselect:
    """The module's image handler run again, on the upright copy or the file."""
    upright: bool


@dataclass(frozen=True)
class Remember:
    fields: tuple[tuple[str, Any], ...]
    kept: Kept | None


@dataclass(frozen=True)
class RememberFolders:
    run: Request


@dataclass(frozen=True)
class CreateFolder:
    folder: str


@dataclass(frozen=True)
class OpenPath:
    path: str


@dataclass(frozen=True)
class Tell:
    """No one is left to read a notice on screen: to standard error."""
    notice: Notice


@dataclass(frozen=True)
class AskStamp:
    """Enter where it runs the stamp: the window reads the PDF and the
    folder again and sends StampAsked."""


@dataclass(frozen=True)
class ReadImage:
    """A typed image path read as a pick reads it."""


@dataclass(frozen=True)
class Refused:
    """A stamp asked for that cannot start (a run under way, a blocked form)."""

