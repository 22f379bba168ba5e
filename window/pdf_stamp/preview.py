"""The preview pane: a page of the PDF rendered once at pane size, and over
it the stamp's box where the stamping run will put it, also where that is
off the page (the box then shows over the pane around the page, or an arrow
on the pane's edge points to it, and "ページ内に戻す" brings it back).

The box is the state's rectangle: each millimetre text through float() and
the module's own `mm_to_pt`, the corner at (x, y) from the top-left of the
page as a viewer shows it, the far corner at (x + width, y + height). Only
the overlay moves on an edit; the page image comes from a cache.

The pane takes the room the window gives it (`resize`): the page is
rendered as large as the pane allows, keeping its aspect, and the box's
millimetres go through the zoom of that render, so a drag is as exact at
every size. The stamp shows at the opacity the run will stamp it with."""

import base64
import ctypes
import io
import os
from collections import OrderedDict
from dataclasses import dataclass

import flet as ft
import fitz
import pdf_module as pm
from PIL import Image, ImageOps

from pdf_stamp import document
from pdf_stamp.form import INSIDE, OUTSIDE, Picture

PANE_W, PANE_H = 360, 470  # the smallest pane; it grows with the window
FRAME = 10  # the pane's colour around the page, so that the page's edge shows on every side
PANE_BG = "#455A64"  # also how the window test finds the pane on a screenshot
BOX_COLOUR = "#1565C0"
OFF_COLOUR = "#E65100"  # the box where it leaves the page
BOX_BORDER = 2
HANDLE = 14
MARKER = 26
EMPTY_FILL = "#661565C0"  # no readable image yet: a translucent box
# Rendered pages kept, by count and by the size of their PNGs.
CACHE_PAGES = 64
CACHE_BYTES = 12 * 2 ** 20
# MuPDF keeps what it decodes (a scanned page's image, fonts) in a store of
# its own, up to 256 MB, that outlives the render. Emptied on every render,
# text pages render 2.5 times slower; so it is emptied once the process has
# grown by this much since the last time.
STORE_GROWTH = 40 * 2 ** 20
STORE_EVERY = 16  # renders between emptyings where the process size cannot be read


def mm_per_pt():
    return 1.0 / pm.mm_to_pt(1.0)


def to_mm(pt):
    """Points back to millimetres, to 0.1 mm, as the fields show them."""
    return round(pt * mm_per_pt(), 1)


def resident_bytes():
    """The process's resident size, or None where /proc does not tell."""
    try:
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
    except (OSError, ValueError, IndexError):
        return None


def _malloc_trim():
    """glibc's malloc_trim(0), or nothing where there is no glibc."""
    try:
        libc = ctypes.CDLL(None)  # Windows has no such handle: TypeError
        trim = libc.malloc_trim
    except (OSError, AttributeError, TypeError):
        return lambda: None
    trim.argtypes, trim.restype = [ctypes.c_size_t], ctypes.c_int
    return lambda: trim(0)


class StoreTrim:
    """Empties MuPDF's store now and then. The C library keeps what was
    freed for later, spread over the arenas of the threads that freed it, so
    the process would stay as large; it is handed back to the system too."""

    release = staticmethod(_malloc_trim())

    def __init__(self, growth=STORE_GROWTH, every=STORE_EVERY):
        self.growth, self.every = growth, every
        self.base = resident_bytes()
        self.renders = 0
        self.emptied = 0

    def after_render(self):
        self.renders += 1
        now = resident_bytes()
        if now is None:
            grown = self.renders % self.every == 0
        else:
            grown = now - (self.base or now) > self.growth
        if grown:
            fitz.TOOLS.store_shrink(100)
            self.release()
            self.emptied += 1
            self.base = resident_bytes()


@dataclass
class Render:
    png: str  # base64
    width: int  # pixels
    height: int
    zoom: float  # pixels per point
    page_width: float  # points, as displayed
    page_height: float
    rotation: int


def fit_zoom(page_width, page_height, pane_w=PANE_W, pane_h=PANE_H):
    return min(pane_w / page_width, pane_h / page_height)


class Renderer:
    """Opens PDFs and renders their pages at pane size, each page once.
    Callers hold the window state's lock."""

    def __init__(self, capacity=CACHE_PAGES, max_bytes=CACHE_BYTES):
        self.capacity, self.max_bytes = capacity, max_bytes
        self.doc = None
        self.doc_key = None
        self.described = None
        self.renders: OrderedDict = OrderedDict()
        self.cached_bytes = 0
        self.images: OrderedDict = OrderedDict()
        self.store = StoreTrim()

    file_key = staticmethod(document.file_key)

    def open(self, path):
        """The document at path (kept open while it is the current one);
        raises what PyMuPDF raises."""
        key = self.file_key(path)
        if key != self.doc_key:
            doc = fitz.open(path)
            if self.doc is not None:
                self.doc.close()
            self.doc, self.doc_key, self.described = doc, key, None
        return self.doc

    def describe(self, path):
        """The Document at path, or the Problem that keeps it from being
        stamped; never raises for the file."""
        if not path:
            return None
        if os.path.isdir(path):
            return document.Problem(document.FOLDER, path)
        try:
            doc = self.open(path)
            if self.described is None:
                self.described = document.describe(doc, path)
            return self.described
        except Exception as exc:
            return document.problem_of(path, exc)

    def page_count(self, path):
        return len(self.open(path))

    def render(self, path, index, pane_w=PANE_W, pane_h=PANE_H):
        doc = self.open(path)
        key = (self.doc_key, index, pane_w, pane_h)
        hit = self.renders.get(key)
        if hit is not None:
            self.renders.move_to_end(key)
            return hit
        page = doc[index]
        rect = page.rect
        zoom = fit_zoom(rect.width, rect.height, pane_w, pane_h)
        pix = page.get_pixmap(matrix=fitz.Matrix(zoom, zoom), alpha=False)
        hit = Render(base64.b64encode(pix.tobytes("png")).decode("ascii"), pix.width, pix.height, zoom,
                     rect.width, rect.height, page.rotation)
        del page, pix
        self.store.after_render()
        self.renders[key] = hit
        self.cached_bytes += len(hit.png)
        while len(self.renders) > self.capacity or (self.cached_bytes > self.max_bytes and len(self.renders) > 1):
            _, dropped = self.renders.popitem(last=False)
            self.cached_bytes -= len(dropped.png)
        return hit

    def stamp_image(self, path, upright=False, longest=1024):
        """The stamp image as a small PNG (base64), as the run will stamp it:
        as stored, or `upright` as its EXIF orientation shows it; raises what
        Pillow raises."""
        key = (self.file_key(path), upright)
        hit = self.images.get(key)
        if hit is None:
            with Image.open(path) as opened:
                opened.load()
                img = (ImageOps.exif_transpose(opened) if upright else opened).convert("RGBA")
                img.thumbnail((longest, longest))
                out = io.BytesIO()
                img.save(out, "PNG")
            hit = base64.b64encode(out.getvalue()).decode("ascii")
            self.images[key] = hit
            while len(self.images) > 8:
                self.images.popitem(last=False)
        return hit


def image_pixels(path):
    """(width, height) in pixels of the image at path, or None."""
    picture = picture_of(path)
    return picture.pixels if picture is not None else None


EXIF_ORIENTATION = 0x0112


def picture_of(path):
    """The image at path as stored (its pixels and EXIF orientation), or None."""
    try:
        with Image.open(path) as img:
            return Picture(img.size, int(img.getexif().get(EXIF_ORIENTATION, 1) or 1))
    except Exception:
        return None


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
