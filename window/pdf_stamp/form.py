"""The form judged, without Flet: from the fields' texts, what is known of
the PDF and of the image, what the window says before a run (`View`: the
announcement as a headline and a list of warnings, the stamp's rectangle,
the folder the run writes to, whether the run can start and why not) and
the exact inputs `process_pdf` gets (`request_for`). Everything here is a
function of its arguments; the window's life around it is in phases.

Numbers are judged as the run judges them (float(), then the module's own
`mm_to_pt`); the pages come from the run's own rule applied to what the
window will hand the run. A batch is each of its PDFs judged so, with what
all of them share said once (`judge_batch`)."""

import math
import os
from dataclasses import dataclass, field, replace
from functools import lru_cache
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
# A batch's results are named after their inputs: "請求書_stamped.pdf".
SUFFIX = "_stamped"
OPACITY_STEP = 5  # percent
# What becomes of one PDF of a batch.
SAVED, FAILED, SKIPPED = "saved", "failed", "skipped"
# Lines of the batch's announcement under its headline; the rest is in the list.
BATCH_LINES = 6

NUMBER_FIELDS = (("x", "X (mm)"), ("y", "Y (mm)"), ("width", "幅 (mm)"), ("height", "高さ (mm)"))
SIZES = ("width", "height")
TEXT_FIELDS = ("pdf", "image", "folder", "x", "y", "width", "height", "pages", "every", "margin")
# EXIF orientations whose upright picture is the stored one turned a
# quarter: width and height change places.
QUARTER_TURNS = (5, 6, 7, 8)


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


@dataclass(frozen=True)
class View:
    """What the window shows, all of it: the form's part first, then the
    window's life (filled in by phases)."""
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
    # --- the window's life -----------------------------------------------
    busy: Any = None  # phases.Busy while a run is under way
    closing: str = ""  # phases.Closing's value
    dialogs: tuple = ()  # phases.Dialog, oldest first
    ratio_hint: bool = False
    size_offer: tuple[str, str] | None = None  # the remembered size an image's proposal replaced
    pages_locked: bool = False  # a page choice stands for the page fields
    # --- a batch ----------------------------------------------------------
    files: int = 0  # the PDFs of the batch (0: one PDF, no batch)
    jobs: tuple[Job, ...] = ()  # per PDF, in order
    lines: tuple[str, ...] = ()  # the announcement per group of alike PDFs
    naming: str = ""  # how the results are named
    opacity: int = 100  # percent

    @property
    def can_stamp(self):
        return self.can_run and self.busy is None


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


def judge(inputs):
    """The View of the form's part for these inputs."""
    if inputs.batch is not None:
        return judge_batch(inputs)
    f = inputs.fields
    v = _judge_one(f, inputs.doc, inputs.picture)
    warnings, blocked = folder_checks(f)
    return replace(v, warnings=v.warnings + warnings, can_run=v.can_run and not blocked,
                   blocked=v.blocked or blocked, opacity=opacity_of(f))


def folder_checks(f):
    """(warnings, why the run cannot start) for the folder field: asked of
    the file system each time, so never kept with the rest."""
    if f.folder and os.path.exists(f.folder) and not os.path.isdir(f.folder):
        said = f"保存先がフォルダではありません: {f.folder}"
        return (said,), said
    if f.folder and not os.path.exists(f.folder):
        return (f"保存先フォルダがありません（実行時に作成を確かめます）: {f.folder}",), ""
    return (), ""


def _judge_one(f, doc, picture):
    """The View of the form's part for one PDF, but for its folder."""
    total = total_of(doc)
    warnings: list[str] = []
    blocked = ""
    problem = doc if isinstance(doc, document.Problem) else None

    x, a = page_inputs(f.pages, f.every, f.choice, total)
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
        headline, headline_warns, pages = problem_headline(problem), True, ()
        blocked = headline
    elif a.error or (total is not None and not pages) or (total is None and not a.can_run):
        blocked = blocked or headline

    if isinstance(doc, document.Document):
        warnings += document_warnings(doc)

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
        warnings += placement_warnings(rect, pages, doc)

    if not f.image and f.pdf:
        warnings.append("画像ファイルを指定してください")
        blocked = blocked or warnings[-1]

    picture = picture if f.image else None
    turned = picture.turn if picture is not None and picture.turned else None
    if turned is not None and not f.use_upright:
        warnings.append("写真は保存された向きで挿入されます（見た目の向きはEXIFによる回転）")
    oversize = oversize_of(f, picture)
    if oversize is not None:
        warnings.append(f"画像が細かすぎます: この大きさで約{oversize.dpi:,.0f} dpi"
                        f"（{ENOUGH_DPI} dpi あれば足ります）")

    destination, folder_hint = destination_of(f)
    return View(headline=headline, headline_warns=headline_warns, warnings=tuple(warnings), pages=pages,
                rect=rect, can_run=not blocked, blocked=blocked, destination=destination,
                folder_hint=folder_hint, oversize=oversize, problem=problem, turned=turned,
                pages_locked=f.choice != ranges.LISTED)


def problem_headline(problem):
    """A PDF that cannot be stamped, in one line with the reason."""
    said = document_problem(problem)
    if problem.kind == document.PROTECTED or not said.detail:
        return said.sentence()
    return f"{said.sentence()}（{said.detail}）"


def problem_reason(problem):
    """Why a PDF of a batch cannot be stamped, without its path (its name
    stands beside it)."""
    said = document_problem(problem)
    if problem.kind == document.PROTECTED or not said.detail:
        return said.sentence_text
    return f"{said.sentence_text}: {said.detail}"


def document_warnings(doc):
    """What the window says of a PDF that opened but is not whole: repaired
    on opening, or protected in a way the output will not keep."""
    out = []
    if doc.repaired:
        if doc.damaged:
            sentence, tail = "壊れたPDFを修復して読みました: ページ", "は欠けているか空の可能性があります"
            room = LINE_ROOM - text_width(f"{sentence}  {tail}")
            out.append(f"{sentence} {page_list_text(list(doc.damaged), room=room)} {tail}")
        else:
            out.append("壊れたPDFを修復して読みました（欠けたページは見つかりません）")
    if doc.protection:
        out.append("このPDFの保護（パスワードと使用制限）は、出力するPDFには引き継がれません")
    return out


def placement_warnings(rect, pages, doc):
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


def oversize_of(f, picture):
    w, h = number(f.width), number(f.height)
    if picture is None or not f.image or w is None or h is None or w <= 0 or h <= 0:
        return None
    pw, ph = picture.shown_pixels(f.use_upright)
    dpi = max(pw / (w / MM_PER_INCH), ph / (h / MM_PER_INCH))
    if dpi <= ENOUGH_DPI:
        return None
    target = (max(1, round(w / MM_PER_INCH * ENOUGH_DPI)), max(1, round(h / MM_PER_INCH * ENOUGH_DPI)))
    return Oversize(dpi, target)


def destination_of(f):
    if f.folder:
        return f.folder, ""
    if f.pdf:
        folder = os.path.dirname(os.path.abspath(f.pdf))
        return folder, f"空のときはPDFと同じフォルダ: {folder}"
    return "", "空のときはPDFと同じフォルダに保存します"


def request_for(inputs, view, image=None):
    """process_pdf's inputs for the fields as they stand: the page field
    expanded, the folder filled in; `image` replaces the image path (a
    made copy). None while the run cannot start."""
    f = inputs.fields
    if not view.can_run:
        return None
    if view.jobs:
        first = next(j.request for j in view.jobs if j.request is not None)
        return replace(first, image=image or first.image)
    return _request(f, inputs.doc, view.destination, image)


def _request(f, doc, folder, image=None):
    x, _ = page_inputs(f.pages, f.every, f.choice, total_of(doc))
    return Request(f.pdf, image or f.image, folder, f.x, f.y, f.width, f.height, x.target_pages, x.page_interval)


# --- a batch ------------------------------------------------------------------------

def result_name(pdf, number=0):
    """The name of a batch's result for the PDF at pdf: its own name with
    SUFFIX, and `number` when that is taken ("請求書_stamped_2.pdf")."""
    stem = os.path.splitext(os.path.basename(pdf))[0]
    return f"{stem}{SUFFIX}{f'_{number}' if number else ''}.pdf"


def _names(paths, limit=1):
    names = [os.path.basename(p) for p in paths]
    head = ", ".join(names[:limit])
    return head if len(names) <= limit else f"{head} ほか {len(names) - limit} 個"


# A batch judges each of its PDFs at each edit: the same PDF and fields give the same View.
judge_one = lru_cache(maxsize=1024)(_judge_one)


def judge_batch(inputs):
    """The View of the form's part for a batch: each PDF judged as a run of
    its own would judge it; what is alike said once."""
    f, batch = inputs.fields, inputs.batch
    assert batch is not None
    shown = batch.shown
    folder = f.folder or batch.folder
    hint = "" if f.folder else f"空のときはPDFと同じフォルダ: {batch.folder}"
    naming = f"ファイル名は「元の名前{SUFFIX}.pdf」、同じ名前があれば番号付き"
    base = judge_one(replace(f, pdf=shown[0]), shown[1], inputs.picture) if shown else \
        judge_one(f, None, inputs.picture)
    if not batch.files:
        said = f"フォルダにPDFがありません: {batch.source}"
        return replace(base, headline=said, headline_warns=True, warnings=(), pages=(), can_run=False,
                       blocked=said, destination=folder, folder_hint=hint, files=0, naming=naming,
                       opacity=opacity_of(f), problem=None)
    views = [(path, doc, judge_one(replace(f, pdf=path), doc, inputs.picture)) for path, doc in batch.files]
    # Warnings every PDF has are the form's: said once, the others with their file's name.
    common = set(views[0][2].warnings)
    for _, _, v in views[1:]:
        common &= set(v.warnings)
    jobs: list[Job] = []
    warnings = [w for w in views[0][2].warnings if w in common]
    groups: dict[str, list[str]] = {}
    for path, doc, v in views:
        own = tuple(w for w in v.warnings if w not in common)
        name = os.path.basename(path)
        if v.can_run:
            # A PDF that did not open is still tried, as one PDF is: the run says what is wrong.
            said = f"{problem_reason(doc)}（実行して確かめます）" if isinstance(doc, document.Problem) else v.headline
            jobs.append(Job(path, _request(replace(f, pdf=path), doc, folder), len(v.pages),
                            headline=said, warnings=own,
                            protection=doc.protection if isinstance(doc, document.Document) else ""))
            groups.setdefault(said, []).append(path)
        else:
            # A PDF that opened is left out only for want of a page; one that did not, for what it is.
            skip = isinstance(doc, document.Document) and not v.pages
            reason = problem_reason(doc) if isinstance(doc, document.Problem) else v.blocked
            jobs.append(Job(path, None, 0, reason, SKIPPED if skip else FAILED, v.headline, own))
        warnings += [f"{name}: {w}" for w in own]
    stamped = [j for j in jobs if j.request is not None]
    pages = sum(j.pages for j in stamped)
    n = len(jobs)
    left_out = [j for j in jobs if j.request is None]
    if len(groups) == 1 and not left_out:
        headline = f"{n} 個のPDF: {next(iter(groups))}" if n > 1 else f"1 個のPDF: {next(iter(groups))}"
        lines: list[str] = []
    else:
        headline = f"{n} 個のPDFのうち {len(stamped)} 個に計 {pages:,} ページ挿入"
        lines = [f"{_names(paths)}: {said}" for said, paths in groups.items()]
        lines += [f"{_names([j.pdf])}: {'処理しません' if j.kind == FAILED else 'スキップします'}（{j.reason}）"
                  for j in left_out]
    if len(lines) > BATCH_LINES:
        lines = lines[:BATCH_LINES - 1] + [f"…ほか {len(lines) - BATCH_LINES + 1} 行（一覧で確かめられます）"]
    if len(warnings) > BATCH_LINES:
        warnings = warnings[:BATCH_LINES - 1] + [f"…ほか {len(warnings) - BATCH_LINES + 1} 件の注意（一覧で確かめられます）"]
    folder_warnings, blocked = folder_checks(f)
    warnings = list(folder_warnings) + warnings
    if not stamped and not blocked:
        # Nothing to stamp: the reason of the first PDF that opened, which is the form's where the form blocks.
        first = next((j for j in jobs if isinstance(dict(batch.files)[j.pdf], document.Document)), jobs[0])
        blocked = first.reason or "挿入できるPDFがありません"
        headline = f"{n} 個のPDFのどれにも挿入できません" if n > 1 else headline
    return replace(base, headline=headline, headline_warns=bool(blocked or left_out), warnings=tuple(warnings),
                   can_run=not blocked, blocked=blocked, destination=folder, folder_hint=hint, files=n,
                   jobs=tuple(jobs), lines=tuple(lines), naming=naming, opacity=opacity_of(f), problem=None)


# --- the stamp's place ----------------------------------------------------------

def floor_tenth(mm):
    return math.floor(mm * 10 + 1e-9) / 10


def mm_text(value):
    # Rounded first: -0.04 shows as 0.0, not -0.0.
    return f"{round(value, 1) + 0.0:.1f}"


def shown_size_mm(doc, shown):
    if not isinstance(doc, document.Document) or not doc.pages:
        return None
    w, h = doc.sizes[max(1, min(doc.pages, shown)) - 1]
    per_mm = pm.mm_to_pt(1.0)
    return w / per_mm, h / per_mm


def nudged(f, dx_mm, dy_mm):
    """(x, y) texts moved by the given millimetres, or None."""
    x, y = number(f.x), number(f.y)
    if x is None or y is None:
        return None
    return mm_text(x + dx_mm), mm_text(y + dy_mm)


def preset_place(f, doc, shown, where):
    """(x, y) texts that put the stamp in a corner ("top-left", "top-right",
    "bottom-left", "bottom-right") or the centre ("centre") of the shown
    page, `margin` millimetres from its edges. None when the page or the
    size is not known."""
    page, w, h, m = shown_size_mm(doc, shown), number(f.width), number(f.height), number(f.margin)
    if page is None or w is None or h is None:
        return None
    m = max(0.0, m or 0.0)
    pw, ph = page
    if where == "centre":
        return mm_text((pw - w) / 2), mm_text((ph - h) / 2)
    x = {"left": m, "right": floor_tenth(pw - w - m)}
    y = {"top": m, "bottom": floor_tenth(ph - h - m)}
    row, column = where.split("-")
    return mm_text(x[column]), mm_text(y[row])


def brought_back(f, doc, shown):
    """(x, y) texts of the nearest place on the shown page where the stamp
    fits whole (its top-left corner on the page when it is larger)."""
    page, x, y, w, h = shown_size_mm(doc, shown), number(f.x), number(f.y), number(f.width), number(f.height)
    if page is None or None in (x, y, w, h):
        return None
    pw, ph = page
    # Down to the 0.1 mm the fields show: rounded up, it would stick out again.
    return mm_text(max(0.0, min(x, floor_tenth(pw - w)))), mm_text(max(0.0, min(y, floor_tenth(ph - h))))
