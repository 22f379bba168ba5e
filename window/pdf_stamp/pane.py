"""The preview pane's controls: the page rendered once at pane size, and
over it the stamp's box where the stamping run will put it, also where that
is off the page (the box then shows over the pane around the page, or an
arrow on the pane's edge points to it, and "ページ内に戻す" brings it back),
with ‹ › and the position presets under it."""

import os

import flet as ft

from pdf_stamp import document
from pdf_stamp.form import INSIDE, OUTSIDE
from pdf_stamp.preview import (BOX_BORDER, BOX_COLOUR, EMPTY_FILL, FRAME, HANDLE, MARKER, OFF_COLOUR, PANE_BG,
                               PANE_H, PANE_W, Render, to_mm)


class Preview:
    """The pane's controls, drawn from the window state. Drags are reported
    through on_move(x_mm, y_mm) and on_resize(event, width_mm or None,
    height_mm or None); ‹ › through on_step(direction); the buttons under
    the pane through on_preset(where) and on_bring_back()."""

    def __init__(self, renderer, state):
        self.renderer, self.state = renderer, state
        # What the window hears of the pane, set when it wires it.
        self.on_move = self.on_resize = lambda *args: None
        self.on_resize_start = lambda: True
        self.on_step = self.on_preset = lambda arg: None
        self.on_bring_back = self.on_placed = lambda: None
        self.render: Render | None = None
        self.origin = (0.0, 0.0)  # the page's top-left in the pane, pixels
        self.image_png = None
        self.image_path = None
        self.drag = None
        self.pane_w, self.pane_h = PANE_W, PANE_H

        self.page_image = ft.Image(src_base64=_BLANK, gapless_playback=True, fit=ft.ImageFit.FILL,
                                   left=0, top=0, width=1, height=1)
        # The image fills the box as it fills the run's rectangle (fitted,
        # proportions kept); the border is drawn over its edge, not around it.
        self.box_image = ft.Image(src_base64=_BLANK, fit=ft.ImageFit.CONTAIN, gapless_playback=True)
        self.box_label = ft.Container(ft.Text("画像", size=11, color=ft.Colors.WHITE), alignment=ft.alignment.center,
                                      bgcolor=EMPTY_FILL)
        self.box_border = ft.Container(border=ft.border.all(BOX_BORDER, BOX_COLOUR))
        self.box_fill = ft.Stack([self.box_label, self.box_border], fit=ft.StackFit.EXPAND)
        self.box = ft.GestureDetector(
            content=self.box_fill, left=0, top=0, width=1, height=1, visible=False,
            mouse_cursor=ft.MouseCursor.MOVE, drag_interval=15,
            on_pan_start=self._move_start, on_pan_update=self._move_update, on_pan_end=self._move_end)
        self.handle = ft.GestureDetector(
            content=ft.Container(bgcolor=BOX_COLOUR, border=ft.border.all(1, ft.Colors.WHITE)),
            left=0, top=0, width=HANDLE, height=HANDLE, visible=False,
            mouse_cursor=ft.MouseCursor.RESIZE_DOWN_RIGHT, drag_interval=15,
            on_pan_start=self._resize_start, on_pan_update=self._resize_update, on_pan_end=self._resize_end)
        self.marker = ft.Container(ft.Icon(ft.Icons.ARROW_FORWARD, color=ft.Colors.WHITE, size=18),
                                   bgcolor=OFF_COLOUR, border_radius=MARKER // 2, width=MARKER, height=MARKER,
                                   alignment=ft.alignment.center, left=0, top=0, visible=False,
                                   tooltip="スタンプはこの方向のページの外です")
        self.sheet = ft.Stack([self.page_image, self.box, self.handle, self.marker], width=PANE_W, height=PANE_H,
                              clip_behavior=ft.ClipBehavior.HARD_EDGE, visible=False)
        self.message = ft.Text("PDFを指定するとここにページが表示されます", color=ft.Colors.WHITE,
                               text_align=ft.TextAlign.CENTER, width=PANE_W - 40)
        self.message_box = ft.Container(self.message, alignment=ft.alignment.center, width=PANE_W, height=PANE_H)

        def bring_back(e):
            self.on_bring_back()
        # Over the pane's foot, while the box is not wholly on the page.
        self.bring_back = ft.Container(ft.TextButton("ページ内に戻す", icon=ft.Icons.KEYBOARD_RETURN, on_click=bring_back),
                                       bgcolor=ft.Colors.WHITE, border_radius=6, width=160, bottom=8,
                                       left=(PANE_W - 160) / 2, visible=False)
        self.pane = ft.Container(
            content=ft.Stack([self.message_box, self.sheet, self.bring_back]),
            width=PANE_W, height=PANE_H, bgcolor=PANE_BG, clip_behavior=ft.ClipBehavior.HARD_EDGE)

        self.prev = ft.IconButton(ft.Icons.CHEVRON_LEFT, tooltip="前の挿入ページ", disabled=True,
                                  on_click=lambda e: self.on_step(-1))
        self.next = ft.IconButton(ft.Icons.CHEVRON_RIGHT, tooltip="次の挿入ページ", disabled=True,
                                  on_click=lambda e: self.on_step(1))
        self.status = ft.Text("", size=12, width=PANE_W - 100, text_align=ft.TextAlign.CENTER)

        def place(where):
            def click(e):
                self.on_preset(where)
            return click
        self.presets = [ft.IconButton(icon, tooltip=tip, icon_size=18, on_click=place(where))
                        for where, icon, tip in PRESETS]
        self.tools = ft.Row([ft.Text("位置", size=12), *self.presets], spacing=0,
                            alignment=ft.MainAxisAlignment.CENTER, width=PANE_W)
        self.view = ft.Column([self.pane, ft.Row([self.prev, self.status, self.next],
                                                 alignment=ft.MainAxisAlignment.CENTER, width=PANE_W),
                               self.tools], spacing=4)

    def resize(self, width, height):
        """The pane at width x height pixels; says whether that changed it.
        Call with the state's lock held, then draw."""
        width, height = max(160, int(width)), max(160, int(height))
        if (width, height) == (self.pane_w, self.pane_h):
            return False
        self.pane_w, self.pane_h = width, height
        self.sheet.width, self.sheet.height = width, height
        self.pane.width, self.pane.height = width, height
        self.message_box.width, self.message_box.height = width, height
        self.message.width = width - 40
        self.bring_back.left = (width - 160) / 2
        self.status.width = width - 100
        for row in self.view.controls[1:]:
            row.width = width
        return True

    # --- drawing ------------------------------------------------------------

    def set_message(self, text):
        self.render = None
        self.message.value = text
        self.message.visible = True
        self.sheet.visible = False
        self.status.value = ""
        self.prev.disabled = self.next.disabled = True
        self.bring_back.visible = False

    def draw(self, page_image=True):
        """Redraws from the state and sends it to the window; raises what
        rendering the page raises. Call with the state's lock held."""
        state = self.state
        doc = state.doc
        if not isinstance(doc, document.Document):
            self.pane.update()
            self.view.update()
            return
        if page_image or self.render is None:
            shown = state.settle_shown()
            self.render = r = self.renderer.render(doc.path, shown - 1, self.pane_w - 2 * FRAME,
                                                   self.pane_h - 2 * FRAME)
            self.origin = ((self.pane_w - r.width) / 2, float(FRAME))
            self.page_image.src_base64 = r.png
            self.page_image.left, self.page_image.top = self.origin
            self.page_image.width, self.page_image.height = r.width, r.height
            self.sheet.visible, self.message.visible = True, False
            self._overlay()
            self.view.update()
        else:
            self._overlay()
            for control in (self.box, self.handle, self.marker, self.status, self.bring_back):
                control.update()

    def _status(self, where):
        state, r = self.state, self.render
        pages = list(state.view().pages)
        shown, total = state.shown, state.total or 0
        at = ""
        if pages and shown in pages:
            at = f" · 挿入 {pages.index(shown) + 1}/{len(pages)}"
        elif pages:
            at = " · 挿入なし"
        turned = f" · {r.rotation}°回転" if r is not None and r.rotation else ""
        off = {None: "", INSIDE: "", OUTSIDE: " · ページの外"}.get(where, " · はみ出し")
        self.status.value = f"ページ {shown}/{total}{at}{turned}{off}"
        nav = state.browsable()
        self.prev.disabled = not nav or shown <= nav[0]
        self.next.disabled = not nav or shown >= nav[-1]

    def box_px(self):
        """(left, top, width, height) of the box in the pane, in pixels."""
        r, rect = self.render, self.state.view().rect
        if r is None or rect is None:
            return None
        ox, oy = self.origin
        x0, y0, x1, y1 = (v * r.zoom for v in rect)
        return (ox + x0, oy + y0, x1 - x0, y1 - y0)

    def _overlay(self):
        state = self.state
        pages = state.view().pages
        placed = state.placement(state.shown)
        where = placed[1] if placed else None
        px = self.box_px()
        shown = (px is not None and px[2] > 0 and px[3] > 0 and (not pages or state.shown in pages))
        self._status(where if shown else None)
        self.box.visible = self.handle.visible = shown
        self.bring_back.visible = shown and where != INSIDE
        self.marker.visible = False
        if not shown or px is None:
            return
        left, top, w, h = px
        self.box.left, self.box.top, self.box.width, self.box.height = left, top, w, h
        self.handle.left, self.handle.top = left + w - HANDLE / 2, top + h - HANDLE / 2
        self.box_border.border = ft.border.all(BOX_BORDER, BOX_COLOUR if where == INSIDE else OFF_COLOUR)
        self._image()
        if left >= self.pane_w or top >= self.pane_h or left + w <= 0 or top + h <= 0:
            self._point_to(left + w / 2, top + h / 2)

    def _image(self):
        f = self.state.fields
        self.box_image.opacity = self.state.view().opacity / 100
        path, upright = f.image, f.use_upright
        if (path, upright) != self.image_path:
            png = None
            if path and os.path.isfile(path):
                try:
                    png = self.renderer.stamp_image(path, upright)
                except Exception:  # an unreadable image shows as an empty box; the pick or run says why
                    png = None
            self.image_png, self.image_path = png, (path, upright)
        if self.image_png is not None:
            self.box_image.src_base64 = self.image_png
            self.box_fill.controls[0] = self.box_image
        else:
            self.box_fill.controls[0] = self.box_label

    def _point_to(self, cx, cy):
        """An arrow on the pane's edge, toward a box that is beyond it."""
        half = MARKER / 2
        mx, my = max(half, min(self.pane_w - half, cx)), max(half, min(self.pane_h - half, cy))
        dx = (cx > self.pane_w) - (cx < 0)
        dy = (cy > self.pane_h) - (cy < 0)
        icons = {(1, 0): ft.Icons.ARROW_FORWARD, (-1, 0): ft.Icons.ARROW_BACK, (0, 1): ft.Icons.ARROW_DOWNWARD,
                 (0, -1): ft.Icons.ARROW_UPWARD, (1, 1): ft.Icons.SOUTH_EAST, (1, -1): ft.Icons.NORTH_EAST,
                 (-1, 1): ft.Icons.SOUTH_WEST, (-1, -1): ft.Icons.NORTH_WEST}
        icon = self.marker.content
        assert isinstance(icon, ft.Icon)
        icon.name = icons.get((dx, dy), ft.Icons.ARROW_FORWARD)
        self.marker.left, self.marker.top = mx - half, my - half
        self.marker.visible = True

    def image_changed(self):
        self.image_path = None  # read again at the next draw

    # --- dragging -------------------------------------------------------------

    def _move_start(self, e):
        with self.state.lock:
            px = self.box_px()
            if px is None:
                return
            self.drag = (e.global_x, e.global_y, px[0], px[1])

    def _move_update(self, e):
        with self.state.lock:
            if self.drag is None or self.render is None:
                return
            gx, gy, left, top = self.drag
            left, top = left + e.global_x - gx, top + e.global_y - gy
            self.box.left, self.box.top = left, top
            self.handle.left, self.handle.top = left + self.box.width - HANDLE / 2, top + self.box.height - HANDLE / 2
            z = self.render.zoom
            ox, oy = self.origin
            x_mm, y_mm = to_mm((left - ox) / z), to_mm((top - oy) / z)
        self.box.update()
        self.handle.update()
        self.on_move(x_mm, y_mm)

    def _move_end(self, e):
        with self.state.lock:
            self.drag = None
            self.draw(page_image=False)  # settles on the millimetres written
        self.on_placed()

    def _resize_start(self, e):
        with self.state.lock:
            px = self.box_px()
            if px is None:
                return
            if not self.on_resize_start():
                return
            self.drag = (e.global_x, e.global_y, px[2], px[3])

    def _resize_update(self, e):
        with self.state.lock:
            if self.drag is None or self.render is None:
                return
            gx, gy, w, h = self.drag
            dx, dy = e.global_x - gx, e.global_y - gy
            z = self.render.zoom
            # The side pulled further (relative to its length) leads; the
            # other follows the image's aspect ratio.
            if abs(dx) / max(w, 1) >= abs(dy) / max(h, 1):
                width, height = to_mm(max(w + dx, 2) / z), None
            else:
                width, height = None, to_mm(max(h + dy, 2) / z)
        self.on_resize(e, width, height)

    def _resize_end(self, e):
        with self.state.lock:
            self.drag = None
            self.draw(page_image=False)


PRESETS = (
    ("top-left", ft.Icons.NORTH_WEST, "左上"),
    ("top-right", ft.Icons.NORTH_EAST, "右上"),
    ("centre", ft.Icons.FILTER_CENTER_FOCUS, "中央"),
    ("bottom-left", ft.Icons.SOUTH_WEST, "左下"),
    ("bottom-right", ft.Icons.SOUTH_EAST, "右下"),
)

# A 1x1 transparent PNG: Flet wants some source before the first render.
_BLANK = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")
