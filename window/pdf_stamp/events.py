"""What happens to the window, as plain values: an event carries what
the world said with it (a document's facts, the texts on screen, the
picked paths, the client's size). What the window is asked to do in turn
is in pdf_stamp.effects."""

import datetime
from dataclasses import dataclass
from typing import Any

from pdf_stamp.form import Picture
from pdf_stamp.notices import Notice


# --- the form -----------------------------------------------------------------

@dataclass(frozen=True)
class Edited:
    """Fields set by the person, by name as in Fields, as their controls
    hold them (the choice may be None, the opacity a float); `keep`: the
    person let go of the control, and the fields are kept."""
    changes: tuple[tuple[str, Any], ...]
    keep: bool = False


def edited(**changes):
    return Edited(tuple(changes.items()))


@dataclass(frozen=True)
class FolderSet:
    """The output folder field's text, typed or `picked`, and what it
    names on disk (form.folder_kind), with the longest file name it takes
    (names.name_max; 0 where it is no folder)."""
    text: str
    kind: str
    name_max: int = 0
    picked: bool = False


@dataclass(frozen=True)
class SizeEdited:
    """Width or height typed."""
    name: str
    value: str


@dataclass(frozen=True)
class RatioKept:
    """The module's aspect-ratio keeper's answer: for `source`, the text of
    the edited side (width when `is_width`), the other side's `value`."""
    is_width: bool
    source: str
    value: str


@dataclass(frozen=True)
class SizesProposed:
    """The module's size proposal for the image as it will be stamped (the
    upright copy, or the file as stored)."""
    width: str
    height: str
    ratio: bool


@dataclass(frozen=True)
class PdfRead:
    """The PDF field's text names one PDF (typed, or `picked`); `doc` is
    what it is: a document.Document, a document.Problem, or None."""
    path: str
    doc: Any
    picked: bool = False


@dataclass(frozen=True)
class BatchRead:
    """The PDF field names several PDFs: a folder's (typed, or `picked`
    with フォルダごと; `text` its path) or files picked together (`text`
    ""). `doc` is the one the preview shows."""
    text: str
    batch: Any  # document.Batch
    doc: Any = None
    picked: bool = False


@dataclass(frozen=True)
class PdfsPicked:
    """The PDF picker's files, each read: (path, Document or Problem), and
    the longest file name their folder takes."""
    files: tuple[tuple[str, Any], ...]
    name_max: int = 0


@dataclass(frozen=True)
class ListAsked:
    """The list of a batch's PDFs, on demand."""


@dataclass(frozen=True)
class ImageRead:
    """The image field's text, and the picture at that path (None where it
    does not read as an image)."""
    path: str
    picture: Picture | None


@dataclass(frozen=True)
class PaperJudged:
    """Whether the image at path, as it read (`picture`), looks like a seal
    on white paper: no transparency, a border near white (paper.white_backed)."""
    path: str
    picture: Picture | None
    white: bool


@dataclass(frozen=True)
class ImagePicked:
    path: str


@dataclass(frozen=True)
class ImageSelected:
    """The module's image handler ran on `path`: its size proposal, and
    whether it now knows the image's aspect ratio."""
    path: str
    ok: bool
    width: str = ""
    height: str = ""
    ratio: bool = False
    picture: Picture | None = None
    picked: bool = False
    size: tuple[str, str] | None = None  # SelectImage's, for the proposal


@dataclass(frozen=True)
class SliderHeld:
    """The pointer took hold of the opacity slider."""


@dataclass(frozen=True)
class SizeBack:
    pass


@dataclass(frozen=True)
class Focused:
    name: str


@dataclass(frozen=True)
class Blurred:
    """A control lost the focus; a text field says the text it holds then
    (its last change handlers may not have run yet)."""
    name: str
    text: str | None = None


@dataclass(frozen=True)
class Key:
    key: str
    shift: bool = False
    dialog_open: bool = False  # a dialog is on screen (it takes the keys)
    moved_focus: bool = False  # the client moved the focus as it took this key (an arrow between controls)


@dataclass(frozen=True)
class PickAsked:
    """A picker button: `helper` whether the desktop can open a file
    dialog at all, `remembered` the folder the picker last chose."""
    kind: str  # PDF, PDFS, IMAGE or OUTPUT (pickers)
    helper: bool
    remembered: str | None = None


@dataclass(frozen=True)
class SettingsLoaded:
    """What the settings file kept, as it holds it (`values`), what its
    folder field names on disk, and the day it is read on; or why it
    could not be read."""
    values: tuple[tuple[str, str], ...] = ()
    unreadable: str = ""
    folder_is: str = ""
    day: datetime.date | None = None


# --- the date seal -------------------------------------------------------------

@dataclass(frozen=True)
class SealAsked:
    """日付印を作る, on `day`."""
    day: datetime.date


@dataclass(frozen=True)
class SealEdited:
    """A field of the seal's dialog: a text, or `today` (bool)."""
    name: str
    value: Any


@dataclass(frozen=True)
class SealMenuOpened:
    """A dropdown of the seal's dialog (書式, 色) opened its menu, which the
    client closes with the next Esc."""


@dataclass(frozen=True)
class SealSubmitted:
    """作成 in the seal's dialog (or Enter in one of its fields): `texts`
    are its fields as the screen shows them at that moment (their change
    handlers may not have run yet), by name as SealEdited's."""
    texts: tuple[tuple[str, Any], ...] = ()


@dataclass(frozen=True)
class SealDrawn:
    """The seal drawn (or found drawn) into `path` for `day`, as asked by
    its dialog, or by the settings that kept it as the stamp in the file
    `kept` (which a seal dated today drawn on a later day replaces)."""
    seal: Any  # seal.Seal
    path: str
    day: datetime.date
    kept: str = ""


@dataclass(frozen=True)
class SealFailed:
    notice: Notice


# --- the preview ----------------------------------------------------------------

@dataclass(frozen=True)
class PageStepped:
    direction: int  # -1: ‹, 1: ›


@dataclass(frozen=True)
class PresetAsked:
    where: str  # "top-left", …, "centre"


@dataclass(frozen=True)
class BringBackAsked:
    pass


@dataclass(frozen=True)
class DragStarted:
    kind: str  # MOVE or RESIZE
    x: float  # the pointer on screen
    y: float


@dataclass(frozen=True)
class Dragged:
    x: float
    y: float


@dataclass(frozen=True)
class DragEnded:
    pass


@dataclass(frozen=True)
class Resized:
    """The client's page is this large now."""
    width: float
    height: float


@dataclass(frozen=True)
class Rendered:
    """A page rendered for the pane, as asked by RenderPage; `failed` the
    reason where it could not be, and `doc` then the PDF as read again."""
    asked: Any  # the RenderPage effect
    render: Any = None  # preview.Render
    failed: str = ""
    doc: Any = None


@dataclass(frozen=True)
class StampImageRead:
    path: str
    upright: bool
    png: str | None
    clear: bool = False


# --- the run ----------------------------------------------------------------------

@dataclass(frozen=True)
class StampClicked:
    """The stamp button, or Enter where it runs the stamp: `texts` are the
    fields as the screen shows them at that moment (their change handlers
    may not have run yet), `folder_is` what the folder text names."""
    texts: tuple[tuple[str, Any], ...]
    folder_is: str = ""


@dataclass(frozen=True)
class StampAsked:
    """The stamp, with the screen's texts taken: `doc` is the PDF read
    again just now (and `batch` a batch's PDFs), `folder_exists` whether
    the run's folder is there."""
    doc: Any
    folder_exists: bool
    batch: Any = None
    name_max: int = 0  # the longest file name the run's folder takes (0: not known)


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


# --- closing, dialogs ------------------------------------------------------------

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
class LastAsked:
    """前回の結果: what the last run ended with, once more."""


@dataclass(frozen=True)
class DialogGone:
    """The dialog left the screen (closed, Esc, a click beside it)."""
    id: int
