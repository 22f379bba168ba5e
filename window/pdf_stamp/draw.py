"""The one drawer: `Drawer.draw(view)` is the only code that changes the
window's controls. It is driven by tables from the View's fields (and the
pane's) to the control each one sets, and it sets only what differs from
the View it drew last; the dialogs on screen follow the View's through
dialogs.OnScreen."""

import flet as ft

from pdf_stamp.controls import WARN
from pdf_stamp.pane import BLANK
from pdf_stamp.preview import BOX_BORDER, BOX_COLOUR, OFF_COLOUR
from pdf_stamp.view import HANDLE


def _texts(lines, warn=False):
    return [ft.Text(("⚠ " if warn else "") + line, size=13, color=WARN if warn else None) for line in lines]


def _copy_offer(oversize):
    if oversize is None:
        return {"visible": False}
    w, h = oversize.pixels
    return {"visible": True, "label": f"{w}×{h} ピクセルに縮小したコピーで挿入する（元の画像は変更しません）"}


# The View's field, the control it sets (by its attribute in the form), and
# the control's properties for the field's value.
FORM = (
    ("headline", "announce_line", lambda t: {"value": t}),
    ("headline_warns", "announce_line", lambda w: {"color": WARN if w else None}),
    ("warnings", "announce_warnings", lambda ws: {"controls": _texts(ws, warn=True), "visible": bool(ws)}),
    ("lines", "announce_lines", lambda ls: {"controls": _texts(ls), "visible": bool(ls)}),
    ("destination", "destination", lambda d: {"value": f"保存先: {d}" if d else ""}),
    ("folder_hint", "folder", lambda h: {"hint_text": h or None}),
    ("naming", "naming", lambda n: {"value": n}),
    ("batch", "naming_row", lambda b: {"visible": b}),
    ("jobs", "list_button", lambda jobs: {"visible": bool(jobs)}),
    ("pdf_label", "pdf", lambda label: {"label": label}),
    ("opacity", "opacity_said", lambda o: {"value": f"{o}%"}),
    ("oversize", "use_copy", _copy_offer),
    ("turned", "use_upright", lambda t: {"visible": t is not None}),
    ("clear_offer", "use_clear", lambda offer: {"visible": offer}),
    ("image_said", "image_said", lambda s: {"value": s, "visible": bool(s)}),
    ("ratio_hint", "ratio_hint", lambda h: {"value": h, "visible": bool(h)}),
    ("size_said", "size_said", lambda s: {"value": s}),
    ("size_said", "size_offer", lambda s: {"visible": bool(s)}),
    ("size_back", "size_back", lambda b: {"visible": b}),
    ("pages_locked", "pages", lambda locked: {"disabled": locked}),
    ("pages_locked", "every", lambda locked: {"disabled": locked}),
    ("can_stamp", "stamp_button", lambda can: {"disabled": not can}),
    ("blocked", "stamp_button", lambda why: {"tooltip": why or None}),
    ("busy", "busy", lambda busy: {"visible": busy is not None}),
    ("busy", "stop_button", lambda busy: {"visible": busy is not None}),
    ("progress", "progress", lambda p: {"value": p} if p else {}),
    ("stop_off", "stop_button", lambda off: {"disabled": off}),
    ("last", "last_button", lambda last: {"visible": last}),
    ("closing_said", "closing_said", lambda s: {"value": s} if s else {}),
    ("closing_said", "closing", lambda s: {"visible": bool(s)}),
    ("closing", "keep_open", lambda c: {"visible": c == "after_run"}),
)


def _size(size, less=0):
    return {"width": size[0] - less, "height": size[1]}


def _box(box):
    if box is None:
        return {"visible": False}
    left, top, w, h = box
    return {"visible": True, "left": left, "top": top, "width": w, "height": h}


def _handle(box):
    if box is None:
        return {"visible": False}
    left, top, w, h = box
    return {"visible": True, "left": left + w - HANDLE / 2, "top": top + h - HANDLE / 2}


def _page(page):
    if page is None:
        return {}
    png, left, top, w, h = page
    return {"src_base64": png, "left": left, "top": top, "width": w, "height": h}


# The same for the pane (the View's `pane`), on the preview's controls; the
# opacity's row under the pane is the form's.
PANE = (
    ("size", "sheet", _size),
    ("size", "pane", _size),
    ("size", "message_box", _size),
    ("size", "message", lambda s: {"width": s[0] - 40}),
    ("size", "bring_back", lambda s: {"left": (s[0] - 160) / 2}),
    ("size", "status", lambda s: {"width": s[0] - 100}),
    ("size", "nav", lambda s: {"width": s[0]}),
    ("size", "tools", lambda s: {"width": s[0]}),
    ("size", "form.opacity_row", lambda s: {"width": s[0]}),
    ("message", "message", lambda m: {"value": m or "", "visible": m is not None}),
    ("message", "sheet", lambda m: {"visible": m is None}),
    ("page", "page_image", _page),
    ("box", "box", _box),
    ("box", "handle", _handle),
    ("off", "box_border", lambda off: {"border": ft.border.all(BOX_BORDER, OFF_COLOUR if off else BOX_COLOUR)}),
    ("marker", "marker", lambda m: {"visible": False} if m is None else {"visible": True, "left": m[0], "top": m[1]}),
    ("marker", "marker_icon", lambda m: {} if m is None else {"name": getattr(ft.Icons, m[2])}),
    ("bring_back", "bring_back", lambda b: {"visible": b}),
    ("status", "status", lambda s: {"value": s}),
    ("prev_off", "prev", lambda off: {"disabled": off}),
    ("next_off", "next", lambda off: {"disabled": off}),
    ("stamp", "box_image", lambda png: {"src_base64": png or BLANK, "visible": png is not None}),
    ("stamp", "box_label", lambda png: {"visible": png is None}),
    ("opacity", "box_image", lambda o: {"opacity": o}),
)


class Drawer:
    def __init__(self, page, form, on_screen):
        self.page, self.form, self.on_screen = page, form, on_screen
        self.drawn = None  # the View drawn last
        self.ready = False  # the form is on the page
        self.serials: dict = {}  # the serial of each text the window put into a control

    def _control(self, name):
        if name.startswith("form."):
            return getattr(self.form, name[5:])
        found = getattr(self.form.preview, name, None)
        return found if found is not None else getattr(self.form, name)

    def draw(self, v):
        """Draws the View: only what differs from the View drawn last."""
        if not self.ready:  # a close asked for while the form is being sent: the question only
            self.on_screen.draw(v, None)
            return
        d, f = self.drawn, self.form
        changed: dict = {}
        for name, text, serial in v.written:
            if self.serials.get(name) != serial:
                self.serials[name] = serial
                f.put(name, text)
                control = f.control(name)
                changed[id(control)] = control
        for rows, now, before in ((FORM, v, d), (PANE, v.pane, d.pane if d is not None else None)):
            for field, name, props in rows:
                value = getattr(now, field)
                if before is not None and getattr(before, field) == value:
                    continue
                control = self._control(name)
                for prop, set_to in props(value).items():
                    setattr(control, prop, set_to)
                changed[id(control)] = control
        if changed:
            self.page.update(*changed.values())
        self.on_screen.draw(v, d)
        self.drawn = v
