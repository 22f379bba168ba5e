"""What the window shows of a Life, as a pure function of it: `view(life)`
is the form judged (judging.judge) with the window's life around it (the
run's count, the closing, the dialogs, the hints beside the fields, the
texts the window put into the fields) and the preview pane (`Pane`: the
page image, where the box lies on it, the page line). The selectors the
steps share with it are here too.

`Memo` is the one memo of a window: the state keeps it, and it keeps the
last View and the last judgement, each by the identity of what it was made
of; since both are pure, nothing ever needs to defeat it."""

from dataclasses import dataclass, fields
from typing import Any

from pdf_stamp import document, judging
from pdf_stamp.form import INSIDE, OUTSIDE, Judged, fit, page_inputs, stamp_rect
from pdf_stamp.notices import document_problem
from pdf_stamp.preview import FRAME, mm_per_pt
from pdf_stamp.values import BACK, BACK_UNKEPT, OFFERED, RESTORED, Closing

NO_PDF = "PDFを指定するとここにページが表示されます"
PDF_LABEL = "PDFファイル"
RATIO_HINT = "幅と高さの比率は、画像を選ぶと保たれます"
# Where an arrow on the pane's edge points, by (dx, dy).
MARKER_ICONS = {(1, 0): "ARROW_FORWARD", (-1, 0): "ARROW_BACK", (0, 1): "ARROW_DOWNWARD", (0, -1): "ARROW_UPWARD",
          (1, 1): "SOUTH_EAST", (1, -1): "NORTH_EAST", (-1, 1): "SOUTH_WEST", (-1, -1): "NORTH_WEST"}
HANDLE = 14  # the resize handle's side, pixels
MARKER = 26


@dataclass(frozen=True)
class Pane:
    """The preview pane as shown."""
    size: tuple[int, int]
    message: str | None  # shown instead of a page
    page: tuple | None  # (png, left, top, width, height) of the page image
    box: tuple[float, float, float, float] | None  # left, top, width, height in the pane, while shown
    off: bool  # the box leaves its page
    marker: tuple[float, float, str] | None  # left, top and the arrow toward a box beyond the pane
    bring_back: bool
    status: str
    prev_off: bool
    next_off: bool
    stamp: str | None  # the stamp image (PNG, base64); None: the empty box
    opacity: float


@dataclass(frozen=True)
class View(Judged):
    """What the window shows, all of it: the form's part, then its life."""
    busy: Any = None  # values.Busy while a run is under way
    closing: str = ""  # values.Closing's value
    dialogs: tuple = ()  # values.Dialog, oldest first
    ratio_hint: str = ""  # beside the sizes while no picked image keeps their ratio
    size_said: str = ""  # what became of the size an image's proposal replaced
    size_back: bool = False  # 前の大きさに戻す is offered
    written: tuple = ()  # values.Life.written
    last: bool = False  # 前回の結果 is offered: what the last run ended with can be seen again
    clear_offer: bool = False  # 白い背景を透明に is offered: the image looks like a seal on white paper
    image_said: str = ""  # the line under the image field
    pane: Pane | None = None

    @property
    def can_stamp(self):
        return self.can_run and self.busy is None

    @property
    def progress(self):
        return self.busy.text() if self.busy is not None else ""

    @property
    def stop_off(self):
        return self.busy is None or not self.busy.can_stop

    @property
    def closing_said(self):
        """The line under the button while the window waits for the run to close."""
        if self.busy is None or self.closing not in (Closing.AFTER_RUN, Closing.ENDING):
            return ""
        return ("処理が終わると、このウィンドウを閉じます" if self.closing == Closing.AFTER_RUN
                else "終了します。処理が終わるのを待っています")

    @property
    def batch(self):
        return bool(self.jobs) or self.naming != ""

    @property
    def pdf_label(self):
        """The PDF field's label: with a batch, how many PDFs it holds. Over the
        field, not in it: a suffix beside the text had the picked names run under it."""
        return f"{PDF_LABEL}（{self.files:,} 個のPDF）" if self.batch else PDF_LABEL


JUDGED = [f.name for f in fields(Judged)]


def view(life, judged=None):
    """What the window shows of life; `judged` is judging.judge(life.inputs)
    where the caller has it already."""
    v = judged if judged is not None else judging.judge(life.inputs)
    said, back = size_said(life)
    return View(**{name: getattr(v, name) for name in JUDGED}, busy=life.busy, closing=life.closing.value,
                dialogs=life.dialogs, ratio_hint=RATIO_HINT if not life.ratio and life.ratio_said else "",
                size_said=said, size_back=back, written=life.written, last=life.last is not None,
                clear_offer=clear_offered(life.inputs), image_said=life.image_said,
                pane=pane(life, v))


def size_said(life):
    """(the line beside the sizes, whether 前の大きさに戻す goes with it)."""
    offer, f, note = life.size_offer, life.fields, life.size_note
    if note == RESTORED:
        return f"この画像に前に設定した大きさ {f.width} × {f.height} mm に戻しました", False
    if note == BACK:
        return f"幅を前の {f.width} mm に戻しました（高さは画像の縦横比で {f.height} mm）", False
    if note == BACK_UNKEPT:
        return f"前の大きさ {f.width} × {f.height} mm に戻しました（画像の縦横比ではありません）", False
    if note == OFFERED and offer is not None:
        w, h = offer
        return f"画像に合わせて幅と高さを {f.width} × {f.height} mm にしました（前は {w} × {h} mm）", True
    return "", False


def close_title(busy):
    if busy is None:
        return "PDFを作成中です"
    count = f"{busy.done:,} / {busy.total:,} ページ"
    if busy.files:
        count = f"{busy.file:,} / {busy.files:,} ファイル・{count}"
    return f"PDFを作成中です（{count}）" + ("。保存しています" if busy.saving else "")


def close_question(busy):
    if busy is not None and busy.files:
        return "終了する前に、完了を待つか中止してください。中止すると、処理中のPDFは保存されません（保存済みのPDFは残ります）。"
    return "終了する前に、完了を待つか中止してください。中止すると何も保存されません。"


class Memo:
    """The last judgement and the last View, each by the identity of what
    it was made of."""

    def __init__(self):
        self._inputs = self._judged = self._life = self._view = None

    def judged(self, inputs):
        if inputs is not self._inputs:
            self._judged, self._inputs = judging.judge(inputs), inputs
        return self._judged

    def view(self, life):
        if life is not self._life:
            self._view, self._life = view(life, self.judged(life.inputs)), life
        return self._view


def clear_offered(inputs):
    """Whether the image in the field, as it reads, looks like a seal on white paper."""
    paper, f = inputs.paper, inputs.fields
    return bool(f.image) and paper is not None and paper == (f.image, inputs.picture, True)


def clearing(inputs):
    """Whether the stamp is the image with its paper made transparent."""
    return inputs.fields.use_clear and clear_offered(inputs)


# --- the preview's selectors ------------------------------------------------------

def shown_doc(life):
    """The Document the pane shows, or None."""
    doc = life.inputs.doc
    return doc if isinstance(doc, document.Document) else None


def stamped(life):
    """The pages the run stamps on the PDF shown (1-based)."""
    doc, f = shown_doc(life), life.fields
    if doc is None:
        return ()
    return tuple(page_inputs(f.pages, f.every, f.choice, doc.pages)[1].pages)


def browsable(life):
    """The pages ‹ › step through: those stamped, else all."""
    doc = shown_doc(life)
    return stamped(life) or tuple(range(1, (doc.pages if doc else 0) + 1))


def shown_page(life):
    """The page shown, kept among the stamped ones (the first when it left
    them) and within the document."""
    doc, pages, shown = shown_doc(life), stamped(life), life.shown
    if pages and shown not in pages:
        shown = pages[0]
    return max(1, min(doc.pages, shown)) if doc is not None and doc.pages else 1


def rendered(life):
    """The Render of the page shown, once it is there."""
    page, doc = life.page, shown_doc(life)
    if page is None or page.render is None or doc is None or page.doc.path != doc.path:
        return None
    return page.render


def origin(life, r):
    """The page's top-left in the pane, pixels."""
    return (life.pane[0] - r.width) / 2, float(FRAME)


def box_px(life):
    """(left, top, width, height) of the stamp's box in the pane, pixels."""
    r, f = rendered(life), life.fields
    rect = stamp_rect(f.x, f.y, f.width, f.height)
    if r is None or rect is None:
        return None
    ox, oy = origin(life, r)
    x0, y0, x1, y1 = (v * r.zoom for v in rect)
    return (ox + x0, oy + y0, x1 - x0, y1 - y0)


def to_mm(pt):
    """Points to millimetres, to 0.1 mm, as the fields show them."""
    return round(pt * mm_per_pt(), 1)


def pane(life, v):
    w, h = life.pane
    doc = life.inputs.doc
    blank = dict(size=life.pane, page=None, box=None, off=False, marker=None, bring_back=False, status="",
                 prev_off=True, next_off=True, stamp=None, opacity=v.opacity / 100)
    if doc is None:
        return Pane(message=NO_PDF, **blank)
    if not isinstance(doc, document.Document):
        said = document_problem(doc)
        return Pane(message=f"{said.sentence()}\n（{said.detail}）", **blank)
    if life.page is not None and life.page.failed and life.page.doc.path == doc.path:
        return Pane(message=life.page.failed, **blank)
    r = rendered(life)
    shown = shown_page(life)
    pages = v.pages
    nav = browsable(life)
    rotation = doc.rotations[shown - 1] if shown <= len(doc.rotations) else 0
    px = box_px(life)
    visible = px is not None and px[2] > 0 and px[3] > 0 and (not pages or shown in pages)
    where = fit(v.rect, doc.sizes[shown - 1]) if visible and v.rect is not None else None
    at = ""
    if pages and shown in pages:
        at = f" · 挿入 {pages.index(shown) + 1}/{len(pages)}"
    elif pages:
        at = " · 挿入なし"
    off = {None: "", INSIDE: "", OUTSIDE: " · ページの外"}.get(where, " · はみ出し")
    status = f"ページ {shown}/{doc.pages}{at}{f' · {rotation}°回転' if rotation else ''}{off}"
    marker = None
    if visible and px is not None:
        left, top, bw, bh = px
        if left >= w or top >= h or left + bw <= 0 or top + bh <= 0:
            cx, cy = left + bw / 2, top + bh / 2
            half = MARKER / 2
            dx, dy = (cx > w) - (cx < 0), (cy > h) - (cy < 0)
            marker = (max(half, min(w - half, cx)) - half, max(half, min(h - half, cy)) - half,
                      MARKER_ICONS.get((dx, dy), "ARROW_FORWARD"))
    f, stamp = life.fields, life.stamp
    png = stamp.png if stamp is not None and (stamp.path, stamp.upright, stamp.clear) == (
        f.image, f.use_upright, clearing(life.inputs)) else None
    page_image = None
    if r is not None:
        ox, oy = origin(life, r)
        page_image = (r.png, ox, oy, r.width, r.height)
    return Pane(size=life.pane, message=None, page=page_image, box=px if visible else None,
                off=where not in (None, INSIDE), marker=marker, bring_back=visible and where != INSIDE,
                status=status, prev_off=not nav or shown <= nav[0], next_off=not nav or shown >= nav[-1],
                stamp=png if f.image else None, opacity=v.opacity / 100)
