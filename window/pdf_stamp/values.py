"""The window's life as one value: `Life` is everything the window knows
at one moment (the form's inputs, the phase of the run, whether the window
is to close, the run's count as last heard, the dialogs on screen, the
focus, what the form remembers of sizes and settings), with the parts it is
made of. Values only: what moves a Life on is in steps."""

import datetime
from dataclasses import dataclass, field
from enum import Enum

from pdf_stamp import document
from pdf_stamp.seal import Seal
from pdf_stamp.form import Inputs, Request
from pdf_stamp.notices import Notice
from pdf_stamp.preview import FRAME, PANE_H, PANE_W, Render


class Phase(str, Enum):
    IDLE = "idle"
    RUNNING = "running"  # the pages are being stamped (or the stamp's copy made first)
    STOPPING = "stopping"  # a stop is asked for: the run leaves before its next page
    SAVING = "saving"  # past the last page: the save cannot be stopped


class Closing(str, Enum):
    NO = ""
    AFTER_RUN = "after_run"  # the person chose to close once the run has ended
    ENDING = "ending"  # told to end from outside, or the client is gone: goes however the run ends
    QUIT = "quit"  # the window has been told to go


# What a dialog on screen is.
NOTICE, RESULT, EXIT, CLOSE, FOLDER = "notice", "result", "exit", "close", "folder"
SUMMARY, LIST = "summary", "list"  # a batch's results; the PDFs of a batch with their announcements
SEAL = "seal"  # 日付印を作る: the date seal's fields
# The answers to the close question.
STOP_AND_QUIT, WAIT_AND_QUIT, BACK = "stop", "wait", "back"
# The answers a result notice and the folder question take.
OPEN_PDF, OPEN_FOLDER, DISMISS, CREATE = "open_pdf", "open_folder", "dismiss", "create"

ENTER_KEYS = ("Enter", "Numpad Enter")
ESCAPE = "Escape"
ARROWS = {"Arrow Left": (-1, 0), "Arrow Right": (1, 0), "Arrow Up": (0, -1), "Arrow Down": (0, 1)}
NUDGE, NUDGE_SHIFT = 0.1, 1.0  # millimetres per arrow key
# Fields whose texts are kept across launches.
KEPT_FIELDS = ("x", "y", "width", "height", "pages", "every", "choice", "margin", "folder", "opacity")

# Drags of the stamp's box: the box moved, or its corner pulled.
MOVE, RESIZE = "move", "resize"
# What the line beside the sizes says: another image's proposal replaced
# the size (with 前の大きさに戻す), the image came back with its own size,
# the width came back and the height follows the image's ratio, or both
# came back and the ratio is not the image's.
OFFERED, RESTORED, BACK, BACK_UNKEPT = "offered", "restored", "back", "back_unkept"
# Sizes of images set in this session, the latest kept.
SIZES_KEPT = 64

# The window's geometry: the form's width, the page's padding, the gap
# between the form and the pane, and the pane's inset; TOP of the padding
# lies inside the page's scrolling, above the first field's label. Under the
# pane: its page line, the position presets and the opacity, with the gaps
# between.
FORM_W = 560
PAD, GAP, INSET, TOP = 16, 20, 21, 8
BELOW_PANE = 4 + 40 + 4 + 48 + 4 + 40 + 8
WINDOW = (1000, 720)  # the window's size at the start

SETTINGS_UNREAD = "保存されていた設定を読めなかったため、初期の値で始めます"
PROTECTION_LOST = "元のPDFの保護（パスワードと使用制限）は、出力したPDFには引き継がれていません"


def progress_text(done, total, saving, stop_requested, file=0, files=0):
    count = f"{done:,} / {total:,} ページ"
    if files:
        count = f"{file:,} / {files:,} ファイル・{count}"
    if stop_requested and not saving:
        return f"中止しています… {count}"
    return f"保存中… {count}" if saving else f"処理中… {count}"


class Counting:
    """What a run's count says: its line, and whether it can still stop."""
    done: int
    total: int
    saving: bool
    stop_requested: bool
    file: int
    files: int

    def text(self):
        return progress_text(self.done, self.total, self.saving, self.stop_requested, self.file, self.files)

    @property
    def can_stop(self):
        """Until the last save: once the run saves its last PDF, it
        finishes. A batch stops after the PDF it saves."""
        return not self.stop_requested and not (self.saving and self.file >= self.files)


@dataclass(frozen=True)
class Busy(Counting):
    """The run as the window last heard of it."""
    total: int
    done: int = 0
    saving: bool = False  # the PDF under way is being saved
    stop_requested: bool = False
    files: int = 0  # the PDFs of a batch (0: one PDF)
    file: int = 0  # the PDF under way, 1-based


@dataclass(frozen=True)
class SealForm:
    """The date seal's fields as the dialog holds them, for a seal drawn
    on `day`; `drawing` while it is drawn, `failed` why it could not be;
    `menu` while a dropdown's menu is open over it."""
    seal: Seal
    day: datetime.date
    drawing: bool = False
    failed: str = ""
    menu: bool = False


@dataclass(frozen=True)
class Dialog:
    id: int
    kind: str  # NOTICE, RESULT, EXIT, CLOSE, FOLDER, SUMMARY, LIST or SEAL
    notice: Notice | None = None
    path: str = ""  # the output of a RESULT, the folder a FOLDER question offers to create, a SUMMARY's folder
    results: tuple = ()  # a SUMMARY's run.FileResult, a LIST's form.Job, in the batch's order
    seal: SealForm | None = None  # a SEAL's fields


@dataclass(frozen=True)
class Kept:
    """A size as it was last set for an image: it comes back with that image."""
    image: str  # the image's absolute path
    width: str
    height: str


@dataclass(frozen=True)
class Drag:
    """A drag of the stamp's box under way, from the pointer at (x, y) on
    screen: MOVE keeps where the box's corner then was, in points on the
    page; RESIZE the box's width and height then, in pixels."""
    kind: str
    x: float
    y: float
    start: tuple[float, float]


@dataclass(frozen=True)
class PageImage:
    """A page rendered for the pane: the Document it is a page of, its
    0-based index and the room it was rendered for; `render` None where
    it failed (`failed`, the reason in words)."""
    doc: document.Document
    index: int
    room: tuple[int, int]
    render: Render | None = None
    failed: str = ""
    pending: bool = False  # asked for; `render` is the one shown until it comes


@dataclass(frozen=True)
class StampImage:
    """The stamp image as the pane shows it: of the image at `path` (read
    as `picture`), upright or as stored, its paper made transparent where
    `clear`; `png` None while asked for, and where it does not read."""
    path: str
    upright: bool
    picture: object
    png: str | None = None
    clear: bool = False


@dataclass(frozen=True)
class Copy:
    """The stamp's copy a run makes first: of the image with its paper made
    transparent (`clear`), downscaled to `pixels`, upright, its alpha scaled
    to `opacity` percent; never finer than 600 dpi at the stamp's print
    size, `print_mm` (width, height)."""
    pixels: tuple[int, int] | None = None
    upright: bool = False
    opacity: int = 100
    print_mm: tuple[float, float] | None = None
    clear: bool = False


@dataclass(frozen=True)
class Life:
    inputs: Inputs = field(default_factory=Inputs)
    phase: Phase = Phase.IDLE
    closing: Closing = Closing.NO
    busy: Busy | None = None
    run: Request | None = None  # what the run under way was asked
    protection: str = ""  # the run's PDF's protection, which its output does not keep
    dialogs: tuple[Dialog, ...] = ()
    last: Dialog | None = None  # what the last run ended with, to be seen again until the next run
    next_id: int = 1
    focus: str | None = None  # the control with the keyboard focus
    # The opacity slider taken by the pointer, whose arrow keys the window
    # takes for it: the client gives it no focus then, and moves the focus
    # with the arrows instead. None: not taken; "": taken; else the control
    # the arrows moved the focus to since (its own keys are the slider's too).
    held: str | None = None
    ratio: bool = False  # the module knows a picked image's aspect ratio
    ratio_said: bool = False  # that it does not has been said
    kept: Kept | None = None  # the size last set, kept across launches
    sizes: tuple[Kept, ...] = ()  # the size set for each image in this session, the latest last
    size_offer: tuple[str, str] | None = None  # the size that an image's proposal replaced
    size_note: str = ""  # what the line beside the sizes says of it: OFFERED, RESTORED, BACK or BACK_UNKEPT
    client: bool = True  # the desktop client is there to draw on
    settings_to_write: bool = False  # the kept settings could not be read: write them at the next change
    touched: bool = False  # the person changed something since the launch
    # Texts the window put into the form's controls: (name, text, serial)
    # per field, the latest; the person's own typing is never among them.
    written: tuple[tuple[str, str, int], ...] = ()
    image_read: str = ""  # the image path last read as a pick
    seal: Seal | None = None  # the date seal last drawn (its fields, kept across launches)
    seal_image: str = ""  # the file it was drawn into
    image_said: str = ""  # the line under the image field (a seal drawn again with the day's date)
    # The preview: the page shown (1-based, as the person chose it; the View
    # keeps it among the stamped pages), the pane's size, the page image and
    # the stamp image it shows, and a drag of the box under way.
    shown: int = 1
    pane: tuple[int, int] = (PANE_W, PANE_H)
    page: PageImage | None = None
    stamp: StampImage | None = None
    drag: Drag | None = None

    @property
    def fields(self):
        return self.inputs.fields

    @property
    def room(self):
        """Where the pane renders the page: inside its frame."""
        return self.pane[0] - 2 * FRAME, self.pane[1] - 2 * FRAME

    def dialog(self, kind):
        return next((d for d in self.dialogs if d.kind == kind), None)

