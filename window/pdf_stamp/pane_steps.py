"""How the preview moves on: the page shown, the stamp put in a corner or
brought back onto the page, the box dragged or its corner pulled, the pane
resized with the window; and `follow`, which every step ends in: the page
image and the stamp image the pane is to show are asked for once they are
not those it has."""

from dataclasses import replace

from pdf_stamp import place
from pdf_stamp.changes import put, remember, size_set, touched
from pdf_stamp.effects import KeepRatio, ReadStamp, RenderPage, Trace
from pdf_stamp.form import stamp_rect
from pdf_stamp.preview import PANE_H, PANE_W
from pdf_stamp.values import BELOW_PANE, FORM_W, GAP, INSET, MOVE, PAD, RESIZE, Drag, PageImage, StampImage
from pdf_stamp.view import box_px, browsable, clearing, rendered, shown_doc, shown_page, to_mm


def follow(life, effects):
    """The page and stamp images the pane is to show, asked for (first, so
    that what the step asks for is carried out with them in place)."""
    asks: list = []
    doc = shown_doc(life)
    if doc is not None:
        index, room, page = shown_page(life) - 1, life.room, life.page
        same = page is not None and page.index == index and page.room == room and (
            page.doc is doc or (bool(page.failed) and page.doc.path == doc.path))
        if not same:
            # The page image shown so far stays until the new one is there.
            old = page.render if page is not None and page.doc.path == doc.path else None
            life = replace(life, page=PageImage(doc, index, room, old, pending=True))
            asks.append(RenderPage(doc, index, room))
        f, picture, clear = life.fields, life.inputs.picture, clearing(life.inputs)
        s = life.stamp
        if f.image and picture is not None and (
                s is None or (s.path, s.upright, s.picture, s.clear) != (f.image, f.use_upright, picture, clear)):
            life = replace(life, stamp=StampImage(f.image, f.use_upright, picture, clear=clear))
            asks.append(ReadStamp(f.image, f.use_upright, clear))
    return life, asks + list(effects)


def placed(life, x, y, keep=True):
    """The stamp at the texts x, y; kept unless a drag goes on."""
    life, effects = touched(put(life, x=x, y=y), [])
    return life, effects + ([remember(life)] if keep else [])


def page_stepped(life, e):
    pages = browsable(life)
    if not pages:
        return life, []
    shown = shown_page(life)
    i = pages.index(shown) + e.direction if shown in pages else 0
    return replace(life, shown=pages[max(0, min(len(pages) - 1, i))]), []


def preset_asked(life, e):
    found = place.preset_place(life.fields, life.inputs.doc, shown_page(life), e.where)
    return placed(life, *found) if found is not None else (life, [])


def bring_back_asked(life, e):
    found = place.brought_back(life.fields, life.inputs.doc, shown_page(life))
    return placed(life, *found) if found is not None else (life, [])


def drag_started(life, e):
    px, f = box_px(life), life.fields
    if e.kind == RESIZE and not life.ratio:
        # The corner keeps the image's ratio, which only a picked image gives.
        return replace(life, ratio_said=True), []
    if px is None:
        return life, []
    if e.kind == MOVE:
        rect = stamp_rect(f.x, f.y, f.width, f.height)
        assert rect is not None
        return replace(life, drag=Drag(MOVE, e.x, e.y, (rect[0], rect[1]))), []
    return replace(life, drag=Drag(RESIZE, e.x, e.y, (px[2], px[3]))), []


def dragged(life, e):
    d, r = life.drag, rendered(life)
    if d is None or r is None:
        return life, []
    dx, dy = e.x - d.x, e.y - d.y
    if d.kind == MOVE:
        x0, y0 = d.start
        return placed(life, f"{to_mm(x0 + dx / r.zoom):.1f}", f"{to_mm(y0 + dy / r.zoom):.1f}", keep=False)
    w, h = d.start
    # The side pulled further (relative to its length) leads; the other
    # follows the image's aspect ratio.
    if abs(dx) / max(w, 1) >= abs(dy) / max(h, 1):
        name, value = "width", to_mm(max(w + dx, 2) / r.zoom)
    else:
        name, value = "height", to_mm(max(h + dy, 2) / r.zoom)
    life = size_set(replace(put(life, **{name: f"{value:.1f}"}), size_offer=None, size_note=""))
    f = life.fields
    return touched(life, [KeepRatio(name == "width", f.width, f.height)])


def drag_ended(life, e):
    d = life.drag
    if d is None:
        return life, []
    life = replace(life, drag=None)
    f = life.fields
    return life, [remember(life)] + ([Trace("placed", (("x", f.x), ("y", f.y)))] if d.kind == MOVE else [])


def pane_size(width, height):
    """The pane for a page of width x height: beside the form while the
    pane has room, under it otherwise; as high as the page either way,
    less what is under it."""
    room_w, room_h = width - 2 * PAD, height - 2 * PAD
    beside = room_w - FORM_W - GAP - INSET
    # A pixel to spare: a row that is full to the pixel wraps.
    pane_w = beside - 2 if beside >= PANE_W else room_w - INSET - 2
    return max(160, int(pane_w)), max(160, int(max(PANE_H // 2, room_h - BELOW_PANE)))


def resized(life, e):
    size = pane_size(e.width, e.height)
    if size == life.pane:
        return life, []
    life = replace(life, pane=size)
    return life, [Trace("resized", (("width", e.width), ("height", e.height), ("pane", list(size))))]


def page_rendered(life, e):
    page, asked = life.page, e.asked
    if page is None or (page.doc, page.index, page.room) != (asked.doc, asked.index, asked.room) \
            or page.doc is not asked.doc:
        return life, []  # asked for a page that is no longer the one shown
    life = replace(life, page=replace(page, render=e.render if not e.failed else None, failed=e.failed,
                                      pending=False))
    if e.failed and e.doc is not None and life.inputs.batch is None:
        # The PDF went away or broke since it was read: what it is now.
        life = replace(life, inputs=replace(life.inputs, doc=e.doc))
    return life, []


def stamp_image_read(life, e):
    s = life.stamp
    if s is None or (s.path, s.upright, s.clear) != (e.path, e.upright, e.clear):
        return life, []
    return replace(life, stamp=replace(s, png=e.png)), []
