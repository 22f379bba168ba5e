"""The window's state, in one place and without Flet: the fields' texts,
what is known of the PDF and the image, and the run under way go in; what
the window draws comes out (`View`: the announcement as a headline and a
list of warnings, the stamp's rectangle and how it sits on each page, the
folder the run writes to, whether the run can start and why not), and the
exact inputs `process_pdf` gets (`request`). One lock guards all of it; the
window takes it for every read and edit, and draws what it reads.

Numbers are judged as the run judges them (float(), then the module's own
`mm_to_pt`); the pages come from the run's own rule applied to what the
window will hand the run."""

import math
import os
import threading
from dataclasses import dataclass, field, replace
from typing import Any

import pdf_module as pm

from pdf_stamp import document, ranges
from pdf_stamp.notices import document_problem
from pdf_stamp.pages import LINE_ROOM, announce, page_list_text, text_width

# The finest print resolution worth keeping in a stamp; finer images only
# cost the run time and the output size.
ENOUGH_DPI = 600
MM_PER_INCH = 25.4
# Slack for floats that the run and a viewer round differently, in points.
EDGE = 0.01

INSIDE, PARTLY, OUTSIDE = "inside", "partly", "outside"

NUMBER_FIELDS = (("x", "X (mm)"), ("y", "Y (mm)"), ("width", "幅 (mm)"), ("height", "高さ (mm)"))
SIZES = ("width", "height")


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
class Oversize:
    dpi: float  # the image's resolution at the chosen size
    pixels: tuple[int, int]  # the size of a copy at ENOUGH_DPI


@dataclass
class Progress:
    total: int  # pages the run stamps
    done: int = 0
    saving: bool = False
    stop_requested: bool = False
    stopped: bool = False

    def text(self):
        count = f"{self.done:,} / {self.total:,} ページ"
        if self.stop_requested and not self.saving:
            return f"中止しています… {count}"
        return f"保存中… {count}" if self.saving else f"処理中… {count}"

    @property
    def can_stop(self):
        """Only before the save: once the run saves, it finishes."""
        return not self.saving and not self.stop_requested


@dataclass(frozen=True)
class View:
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


@dataclass
class _Inputs:
    fields: Fields = field(default_factory=Fields)
    doc: document.Document | document.Problem | None = None
    image_pixels: tuple[int, int] | None = None  # of the image in the field, when it reads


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


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self._in = _Inputs()
        self._view: View | None = None
        self._pages_key = None
        self._pages_value = None
        self.shown = 1  # the page in the preview, 1-based
        self.progress: Progress | None = None

    # --- what goes in ---------------------------------------------------------

    @property
    def fields(self):
        return self._in.fields

    @property
    def doc(self):
        return self._in.doc

    def edit(self, **texts):
        """Sets fields (by name, as in Fields); returns the new View."""
        with self.lock:
            changed: dict[str, Any] = {k: ("" if v is None and k != "use_copy" else v) for k, v in texts.items()}
            self._in.fields = replace(self._in.fields, **changed)
            self._view = None
            return self.view()

    def set_document(self, doc):
        """The Document of the PDF in the field, its Problem, or None."""
        with self.lock:
            if not isinstance(self._in.doc, document.Document) or not isinstance(doc, document.Document) \
                    or doc.path != self._in.doc.path:
                self.shown = 1
            self._in.doc = doc
            self._view = None
            return self.view()

    def set_image_pixels(self, pixels):
        with self.lock:
            self._in.image_pixels = pixels
            self._view = None
            return self.view()

    # --- what comes out ---------------------------------------------------------

    @property
    def total(self):
        doc = self._in.doc
        return doc.pages if isinstance(doc, document.Document) else None

    def view(self):
        with self.lock:
            if self._view is None:
                self._view = self._compute()
            return self._view

    def _page_inputs(self):
        """(expansion, announcement) for the page fields, kept while they
        and the page count stay the same."""
        f, total = self._in.fields, self.total
        key = (f.pages, f.every, f.choice, total)
        if key != self._pages_key:
            x = ranges.expand(f.pages, f.every, f.choice, total)
            self._pages_key, self._pages_value = key, (x, announce(x.target_pages, x.page_interval, total))
        return self._pages_value

    def _compute(self):
        f, doc, total = self._in.fields, self._in.doc, self.total
        warnings: list[str] = []
        blocked = ""
        problem = doc if isinstance(doc, document.Problem) else None

        x, a = self._page_inputs()
        warnings += x.warnings + a.warnings
        pages: tuple[int, ...] = tuple(a.pages)
        headline, headline_warns = a.headline, bool(a.error)
        typed = f.choice == ranges.LISTED and (f.pages.strip() or f.every)
        if a.error and not typed:
            headline_warns = False  # nothing typed yet is a hint, not a warning
        if a.error and f.choice == ranges.LISTED and f.pages.strip() and not x.target_pages and not f.every:
            # Something was typed and none of it is a page.
            headline = f"全{total}ページ中 挿入するページがありません" if total is not None else a.error
            headline_warns = True
        if x.waits_for_pdf:
            warnings.insert(0, x.waits_for_pdf)
            blocked = x.waits_for_pdf

        if not f.pdf:
            headline, headline_warns, pages = "PDFファイルを指定してください", False, ()
            blocked = headline
        elif problem is not None and not problem.run_decides:
            headline, headline_warns, pages = document_problem(problem).sentence(), True, ()
            blocked = headline
        elif a.error or (total is not None and not pages) or (total is None and not a.can_run):
            blocked = blocked or headline

        # The numbers, named by their fields; said once there is a PDF to stamp.
        for name, label in NUMBER_FIELDS:
            text = getattr(f, name)
            value = number(text)
            if not (text or "").strip():
                warnings.append(f"{label} を入力してください")
            elif value is None:
                warnings.append(f"{label} が数値ではありません: 「{text}」")
            elif name in SIZES and value <= 0:
                warnings.append(f"{label} は 0 より大きい数値にしてください")
            elif not math.isfinite(pm.mm_to_pt(value)):
                # In points it is infinite: the library places such a stamp
                # far off the page and the run reports success.
                warnings.append(f"{label} が大きすぎます: 「{text}」")
            else:
                continue
            blocked = blocked or warnings[-1]
            if not f.pdf:
                warnings.pop()
        rect = stamp_rect(f.x, f.y, f.width, f.height)
        if rect is not None and (rect[2] <= rect[0] or rect[3] <= rect[1]):
            rect = None
        if rect is not None and not all(map(math.isfinite, rect)):
            rect = None
            warnings.append("X (mm) と 幅 (mm)、Y (mm) と 高さ (mm) の和が大きすぎます")
            blocked = blocked or warnings[-1]

        if rect is not None and isinstance(doc, document.Document) and pages:
            warnings += self._placement_warnings(rect, pages, doc)

        if not f.image and f.pdf:
            warnings.append("画像ファイルを指定してください")
            blocked = blocked or warnings[-1]

        oversize = self._oversize(f)
        if oversize is not None:
            warnings.append(f"画像が細かすぎます: この大きさで約{oversize.dpi:,.0f} dpi"
                            f"（{ENOUGH_DPI} dpi あれば足ります）")

        destination, folder_hint = self._destination(f)
        if f.folder and os.path.exists(f.folder) and not os.path.isdir(f.folder):
            warnings.append(f"保存先がフォルダではありません: {f.folder}")
            blocked = blocked or warnings[-1]
        elif f.folder and not os.path.exists(f.folder):
            warnings.append(f"保存先フォルダがありません（実行時に作成を確かめます）: {f.folder}")

        return View(headline=headline, headline_warns=headline_warns, warnings=tuple(warnings), pages=pages,
                    rect=rect, can_run=not blocked, blocked=blocked, destination=destination,
                    folder_hint=folder_hint, oversize=oversize, problem=problem)

    def _placement_warnings(self, rect, pages, doc):
        by_size: dict[tuple[float, float], str] = {}
        off: dict[str, list[int]] = {PARTLY: [], OUTSIDE: []}
        for n in pages:
            size = doc.sizes[n - 1]
            where = by_size.get(size)
            if where is None:
                where = by_size[size] = fit(rect, size)
            if where != INSIDE:
                off[where].append(n)
        out = []
        for where, sentence in ((OUTSIDE, "ページの外に出ます（見えません）"),
                                (PARTLY, "ページからはみ出します（一部が切れます）")):
            if off[where]:
                frame = f"{sentence}:  ページ"
                out.append(f"{sentence}: {page_list_text(off[where], room=LINE_ROOM - text_width(frame))} ページ")
        return out

    def placement(self, page):
        """(rect, fit) of the stamp on a 1-based page, or None where either
        is unknown."""
        with self.lock:
            v, doc = self.view(), self._in.doc
            if v.rect is None or not isinstance(doc, document.Document) or not 1 <= page <= doc.pages:
                return None
            return v.rect, fit(v.rect, doc.sizes[page - 1])

    def _oversize(self, f):
        pixels, w, h = self._in.image_pixels, number(f.width), number(f.height)
        if pixels is None or not f.image or w is None or h is None or w <= 0 or h <= 0:
            return None
        dpi = max(pixels[0] / (w / MM_PER_INCH), pixels[1] / (h / MM_PER_INCH))
        if dpi <= ENOUGH_DPI:
            return None
        target = (max(1, round(w / MM_PER_INCH * ENOUGH_DPI)), max(1, round(h / MM_PER_INCH * ENOUGH_DPI)))
        return Oversize(dpi, target)

    def _destination(self, f):
        if f.folder:
            return f.folder, ""
        if f.pdf:
            folder = os.path.dirname(os.path.abspath(f.pdf))
            return folder, f"空のときはPDFと同じフォルダ: {folder}"
        return "", "空のときはPDFと同じフォルダに保存します"

    def request(self, image=None):
        """process_pdf's inputs for the fields as they stand: the page field
        expanded, the folder filled in; `image` replaces the image path (a
        downscaled copy). None while the run cannot start."""
        with self.lock:
            v, f = self.view(), self._in.fields
            if not v.can_run:
                return None
            x, _ = self._page_inputs()
            return Request(f.pdf, image or f.image, v.destination, f.x, f.y, f.width, f.height,
                           x.target_pages, x.page_interval)

    # --- the preview's page and the stamp's place ---------------------------------

    def browsable(self):
        """The pages ‹ › step through: those stamped, else all."""
        with self.lock:
            v = self.view()
            return list(v.pages) if v.pages else list(range(1, (self.total or 0) + 1))

    def step(self, direction):
        with self.lock:
            pages = self.browsable()
            if not pages:
                return self.shown
            i = pages.index(self.shown) + direction if self.shown in pages else 0
            self.shown = pages[max(0, min(len(pages) - 1, i))]
            return self.shown

    def settle_shown(self):
        """Keeps the shown page among the stamped ones (the first when it
        left them) and within the document."""
        with self.lock:
            v, total = self.view(), self.total or 0
            if v.pages and self.shown not in v.pages:
                self.shown = v.pages[0]
            self.shown = max(1, min(total, self.shown)) if total else 1
            return self.shown

    def moved_to(self, x_mm, y_mm):
        """New X and Y texts, to 0.1 mm, as the fields show them."""
        return self.edit(x=mm_text(x_mm), y=mm_text(y_mm))

    def nudge(self, dx_mm, dy_mm):
        with self.lock:
            f = self._in.fields
            x, y = number(f.x), number(f.y)
            if x is None or y is None:
                return None
            return self.moved_to(x + dx_mm, y + dy_mm)

    def _shown_size_mm(self):
        doc = self._in.doc
        if not isinstance(doc, document.Document) or not doc.pages:
            return None
        w, h = doc.sizes[max(1, min(doc.pages, self.shown)) - 1]
        per_mm = pm.mm_to_pt(1.0)
        return w / per_mm, h / per_mm

    def preset(self, where):
        """Places the stamp in a corner ("top-left", "top-right",
        "bottom-left", "bottom-right") or the centre ("centre") of the shown
        page, `margin` millimetres from its edges. None when the page or the
        size is not known."""
        with self.lock:
            f = self._in.fields
            page, w, h, m = self._shown_size_mm(), number(f.width), number(f.height), number(f.margin)
            if page is None or w is None or h is None:
                return None
            m = max(0.0, m or 0.0)
            pw, ph = page
            x = {"left": m, "right": _floor_tenth(pw - w - m)}
            y = {"top": m, "bottom": _floor_tenth(ph - h - m)}
            if where == "centre":
                return self.moved_to((pw - w) / 2, (ph - h) / 2)
            row, column = where.split("-")
            return self.moved_to(x[column], y[row])

    def bring_back(self):
        """Moves the stamp onto the shown page: the nearest place where it
        fits whole (its top-left corner on the page when it is larger)."""
        with self.lock:
            f = self._in.fields
            page, x, y, w, h = self._shown_size_mm(), number(f.x), number(f.y), number(f.width), number(f.height)
            if page is None or None in (x, y, w, h):
                return None
            pw, ph = page
            # Down to the 0.1 mm the fields show: rounded up, it would stick out again.
            return self.moved_to(max(0.0, min(x, _floor_tenth(pw - w))), max(0.0, min(y, _floor_tenth(ph - h))))

    # --- the run ------------------------------------------------------------------

    def begin_run(self, total):
        with self.lock:
            self.progress = Progress(total)
            return self.progress

    def end_run(self):
        with self.lock:
            done, self.progress = self.progress, None
            return done

    @property
    def running(self):
        return self.progress is not None


def _floor_tenth(mm):
    return math.floor(mm * 10 + 1e-9) / 10


def mm_text(value):
    # Rounded first: -0.04 shows as 0.0, not -0.0.
    return f"{round(value, 1) + 0.0:.1f}"
