"""The form's values, without Flet: the fields' texts (`Fields`), what is
known of the PDF and of the image (`Inputs`), what the window says before
a run (`Judged`: the announcement as a headline and a list of warnings, the
stamp's rectangle, the folder the run writes to, whether the run can start
and why not), the exact inputs `process_pdf` gets (`Request`), and the
small rules they share. Numbers are read as the run reads them (float(),
then the module's own `mm_to_pt`)."""

import math
import os
from dataclasses import dataclass, field
from functools import lru_cache

import pdf_module as pm

from pdf_stamp import document, names, ranges
from pdf_stamp.pages import announce

# The finest print resolution worth keeping in a stamp; finer images only
# cost the run time and the output size.
ENOUGH_DPI = 600
MM_PER_INCH = 25.4
# Slack for floats that the run and a viewer round differently, in points.
EDGE = 0.01

INSIDE, PARTLY, OUTSIDE = "inside", "partly", "outside"
OPACITY_STEP = 5  # percent
# What becomes of one PDF of a batch.
SAVED, FAILED, SKIPPED = "saved", "failed", "skipped"
# Lines of the batch's announcement under its headline; the rest is in the list.
BATCH_LINES = 6

NUMBER_FIELDS = (("x", "X (mm)"), ("y", "Y (mm)"), ("width", "幅 (mm)"), ("height", "高さ (mm)"))
SIZES = ("width", "height")
TEXT_FIELDS = ("pdf", "image", "folder", "x", "y", "width", "height", "pages", "every", "margin")
# Controls that take the arrow keys themselves while they have the focus.
# EXIF orientations whose upright picture is the stored one turned a
# quarter: width and height change places.
QUARTER_TURNS = (5, 6, 7, 8)
# What the folder field names on disk.
FOLDER_THERE, FOLDER_MISSING, NOT_A_FOLDER = "folder", "missing", "other"


@dataclass(frozen=True)
class Fields:
    pdf: str = ""
    image: str = ""
    folder: str = ""
    x: str = "10"
    y: str = "10"
    width: str = ""
    height: str = ""
    pages: str = ""
    every: str = ""
    choice: str = ranges.LISTED
    margin: str = "10"  # for the position presets
    use_copy: bool = False  # stamp the downscaled copy of an oversized image
    use_upright: bool = False  # stamp an upright copy of a photo turned by its EXIF orientation
    use_clear: bool = False  # stamp a copy of a seal on white paper with the paper made transparent
    opacity: str = "100"  # percent, in steps of OPACITY_STEP


@dataclass(frozen=True)
class Request:
    """What process_pdf gets, in its order (the page last, added by the run)."""
    pdf: str
    image: str
    folder: str
    x: str
    y: str
    width: str
    height: str
    pages: str
    every: str


@dataclass(frozen=True)
class Job:
    """One PDF of a batch: its run's inputs, or why it is not stamped."""
    pdf: str
    request: Request | None  # None: not stamped, `kind` FAILED or SKIPPED, for `reason`
    pages: int = 0  # the pages its run stamps
    reason: str = ""
    kind: str = ""
    headline: str = ""  # its announcement, for the list
    warnings: tuple[str, ...] = ()
    protection: str = ""  # its PDF's protection, which its result does not keep
    counted: bool = True  # False for a file that is no PDF at all: not counted among the PDFs
    shortened: str = ""  # its result's name, where it is shortened to fit the folder's file system


def stamped_count(jobs):
    """The PDFs of a batch that its run stamps: those its count counts."""
    return sum(j.request is not None for j in jobs)


@dataclass(frozen=True)
class Picture:
    """What is known of the image file in the field."""
    pixels: tuple[int, int]  # as stored
    turn: int = 1  # its EXIF orientation; 1 is upright as stored

    @property
    def turned(self):
        return self.turn not in (0, 1)

    def shown_pixels(self, upright):
        w, h = self.pixels
        return (h, w) if upright and self.turn in QUARTER_TURNS else (w, h)


@dataclass(frozen=True)
class Oversize:
    dpi: float  # the image's resolution at the chosen size
    pixels: tuple[int, int]  # the size of a copy at ENOUGH_DPI


@dataclass(frozen=True)
class Inputs:
    fields: Fields = field(default_factory=Fields)
    doc: document.Document | document.Problem | None = None  # with a batch: the one the preview shows
    picture: Picture | None = None  # of the image in the field, when it reads
    batch: document.Batch | None = None  # several PDFs for one run
    # What the folder field names on disk, as last looked at: FOLDER_THERE,
    # FOLDER_MISSING or NOT_A_FOLDER; "" for an empty field.
    folder_is: str = ""
    # The longest file name, in bytes, that the folder in the field takes.
    name_max: int = names.DEFAULT_NAME_MAX
    # The image (its path, and its Picture) last judged for a seal on white
    # paper, and whether it looks like one (paper.white_backed).
    paper: tuple[str, Picture | None, bool] | None = None


@dataclass(frozen=True)
class Judged:
    """What the form says before a run (the window's View adds its life)."""
    headline: str
    headline_warns: bool
    warnings: tuple[str, ...]
    pages: tuple[int, ...]  # 1-based, ascending: what the run stamps
    rect: tuple[float, float, float, float] | None  # points, from the top-left of the page as shown
    can_run: bool
    blocked: str  # why the run cannot start ("" when it can)
    destination: str  # the folder the run writes to
    folder_hint: str
    oversize: Oversize | None
    # The PDF's problem, for the preview's message (None when it opened).
    problem: document.Problem | None = None
    # A photo stored turned: its EXIF orientation (None when it is upright).
    turned: int | None = None
    pages_locked: bool = False  # a page choice stands for the page fields
    # --- a batch ----------------------------------------------------------
    files: int = 0  # the PDFs of the batch (0: one PDF, no batch)
    jobs: tuple[Job, ...] = ()  # per PDF, in order
    lines: tuple[str, ...] = ()  # the announcement per group of alike PDFs
    naming: str = ""  # how the results are named
    opacity: int = 100  # percent


def number(text):
    """float() as the run applies it; None where the run refuses it."""
    try:
        value = float(text)
    except (TypeError, ValueError):
        return None
    return value if math.isfinite(value) else None


def stamp_rect(x_mm, y_mm, width_mm, height_mm):
    """The run's rectangle (x0, y0, x1, y1) in points, or None where the run
    would refuse a text."""
    values = [number(t) for t in (x_mm, y_mm, width_mm, height_mm)]
    if any(v is None for v in values):
        return None
    x, y, w, h = (pm.mm_to_pt(v) for v in values)
    return (x, y, x + w, y + h)


def fit(rect, size):
    """How rect sits on a page of size (width, height) as shown."""
    x0, y0, x1, y1 = rect
    w, h = size
    if x0 >= -EDGE and y0 >= -EDGE and x1 <= w + EDGE and y1 <= h + EDGE:
        return INSIDE
    if min(x1, w) - max(x0, 0) > EDGE and min(y1, h) - max(y0, 0) > EDGE:
        return PARTLY
    return OUTSIDE


def total_of(doc):
    return doc.pages if isinstance(doc, document.Document) else None


@lru_cache(maxsize=16)
def page_inputs(pages, every, choice, total):
    """(expansion, announcement) for the page fields on a PDF of `total`
    pages; the same texts give the same answer."""
    x = ranges.expand(pages, every, choice, total)
    return x, announce(x.target_pages, x.page_interval, total)


def opacity_of(f):
    """The stamp's opacity in percent: OPACITY_STEP to 100, on a step; 100
    where the text is none of them."""
    try:
        value = int(f.opacity)
    except (TypeError, ValueError):
        return 100
    return value if OPACITY_STEP <= value <= 100 and value % OPACITY_STEP == 0 else 100


def mm_text(value):
    # Rounded first: -0.04 shows as 0.0, not -0.0.
    return f"{round(value, 1) + 0.0:.1f}"



def folder_kind(path):
    """What path names on disk, as Inputs.folder_is says it; asks the file
    system, so only those who read the world call it."""
    if not path:
        return ""
    if os.path.isdir(path):
        return FOLDER_THERE
    return NOT_A_FOLDER if os.path.lexists(path) else FOLDER_MISSING
