"""What the window is asked to do (effects), as plain values: an effect
is carried out by the window (pdf_stamp.runtime), and whatever it learns
comes back as an event (pdf_stamp.events)."""

from dataclasses import dataclass
from typing import Any

from pdf_stamp.form import Request
from pdf_stamp.notices import Notice
from pdf_stamp.values import Copy, Kept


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
class KeepRatio:
    """The module's aspect-ratio keeper on these texts; answers RatioKept."""
    is_width: bool
    width: str
    height: str


@dataclass(frozen=True)
class Reselect:
    """The module's image handler run again on the image at `path` as it
    will be stamped: its upright copy, or the file; answers SizesProposed."""
    path: str
    upright: bool


@dataclass(frozen=True)
class SelectImage:
    """The module's image handler on the image at path, as a pick reads
    it; answers ImageSelected. `size` (width, height) stands for its size
    proposal (a seal is as large as its diameter)."""
    path: str
    picked: bool = False
    size: tuple[str, str] | None = None


@dataclass(frozen=True)
class Remember:
    """The fields kept, with the image their size was set for, and the
    folders the pickers are to open in next (as KeepFolders), in one write."""
    fields: tuple[tuple[str, Any], ...]
    kept: Kept | None
    folders: tuple[tuple[str, str], ...] = ()


@dataclass(frozen=True)
class KeepFolders:
    """The folders the pickers are to open in next: (name, a path in it)."""
    folders: tuple[tuple[str, str], ...]


@dataclass(frozen=True)
class OpenPicker:
    kind: str
    folder: str | None  # where it opens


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
class ReadPdf:
    """The PDF field's text read (a PDF, or a folder's PDFs); answers
    PdfRead or BatchRead."""
    text: str


@dataclass(frozen=True)
class ReadImage:
    """The image field's text read; answers ImageRead."""
    text: str


@dataclass(frozen=True)
class JudgePaper:
    """Whether the image at path looks like a seal on white paper, read off
    the window's threads; answers PaperJudged."""
    path: str
    picture: Any


@dataclass(frozen=True)
class DrawSeal:
    """The seal drawn for `day` off the window's threads, unless its file is
    there; `kept` the file the settings kept for it, which a seal dated
    today drawn on a later day replaces. Answers SealDrawn or SealFailed."""
    seal: Any  # seal.Seal
    day: Any  # datetime.date
    kept: str = ""


@dataclass(frozen=True)
class ReadScreen:
    """The fields as the screen shows them, for a stamp asked with Enter;
    answers StampClicked."""


@dataclass(frozen=True)
class CheckStamp:
    """The PDF (or a batch's PDFs) and the run's folder looked at again
    just before the run; answers StampAsked."""


@dataclass(frozen=True)
class RenderPage:
    """The page `index` of doc rendered into `room`; answers Rendered."""
    doc: Any
    index: int
    room: tuple[int, int]


@dataclass(frozen=True)
class ReadStamp:
    """The stamp image for the pane, its paper made transparent where
    `clear`; answers StampImageRead."""
    path: str
    upright: bool
    clear: bool = False


@dataclass(frozen=True)
class Trace:
    """A line for whoever drives the window from outside (pdf_stamp.trace)."""
    event: str
    data: tuple[tuple[str, Any], ...] = ()


@dataclass(frozen=True)
class Refused:
    """A stamp asked for that cannot start (a run under way, a blocked form)."""
