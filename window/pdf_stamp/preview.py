"""The preview pane: a page of the PDF rendered once at pane size, and over
it the stamp's box where the stamping run will put it.

The box is computed the way the run computes its rectangle: each millimetre
text through float() and the module's own `mm_to_pt`, the corner at
(x, y) from the top-left of the page as a viewer shows it, the far corner at
(x + width, y + height). Only the overlay moves on an edit; the page image
comes from a cache."""

import base64
import io
import os
import threading
from collections import OrderedDict
from dataclasses import dataclass

import flet as ft
import fitz
import pdf_module as pm
from PIL import Image

PANE_W, PANE_H = 360, 470
PANE_BG = "#455A64"  # also how the window test finds the pane on a screenshot
BOX_COLOUR = "#1565C0"
BOX_BORDER = 2
HANDLE = 14
EMPTY_FILL = "#661565C0"  # no readable image yet: a translucent box


def mm_per_pt():
    return 1.0 / pm.mm_to_pt(1.0)


def to_mm(pt):
    """Points back to millimetres, to 0.1 mm, as the fields show them."""
    return round(pt * mm_per_pt(), 1)


def mm_text(value):
    return f"{value:.1f}"


def stamp_rect(x_mm, y_mm, width_mm, height_mm):
    """The run's rectangle (x0, y0, x1, y1) in points, or None where the run
    would refuse a text."""
    try:
        x, y = pm.mm_to_pt(float(x_mm)), pm.mm_to_pt(float(y_mm))
        w, h = pm.mm_to_pt(float(width_mm)), pm.mm_to_pt(float(height_mm))
    except (TypeError, ValueError):
        return None
    return (x, y, x + w, y + h)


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
    """Opens PDFs and renders their pages at pane size, each page once."""

    def __init__(self, capacity=64):
        self.lock = threading.RLock()
        self.capacity = capacity
        self.doc = None
        self.doc_key = None
        self.renders = OrderedDict()
        self.images = OrderedDict()

    @staticmethod
    def file_key(path):
        st = os.stat(path)
        return (os.path.abspath(path), st.st_mtime_ns, st.st_size)

    def open(self, path):
        """The document at path (kept open while it is the current one);
        raises what PyMuPDF raises."""
        with self.lock:
            key = self.file_key(path)
            if key != self.doc_key:
                doc = fitz.open(path)
                if not doc.is_pdf:
                    doc.close()
                    raise fitz.FileDataError(f"not a PDF: {path}")
                if self.doc is not None:
                    self.doc.close()
                self.doc, self.doc_key = doc, key
            return self.doc

    def page_count(self, path):
        return len(self.open(path))

    def render(self, path, index, pane_w=PANE_W, pane_h=PANE_H):
        with self.lock:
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
            self.renders[key] = hit
            while len(self.renders) > self.capacity:
                self.renders.popitem(last=False)
            return hit

    def stamp_image(self, path, longest=480):
        """The stamp image as a small PNG (base64); raises what Pillow raises."""
        with self.lock:
            key = self.file_key(path)
            hit = self.images.get(key)
            if hit is None:
                with Image.open(path) as opened:
                    opened.load()
                    img = opened.convert("RGBA")
                    img.thumbnail((longest, longest))
                    out = io.BytesIO()
                    img.save(out, "PNG")
                hit = base64.b64encode(out.getvalue()).decode("ascii")
                self.images[key] = hit
                while len(self.images) > 8:
                    self.images.popitem(last=False)
            return hit


class Preview:
    """The pane's controls. The window tells it the document, the pages to
    show and the stamp's fields; it reports drags through on_move(x_mm,
    y_mm) and on_resize(event, width_mm or None, height_mm or None)."""

    def __init__(self, renderer, on_move, on_resize, on_resize_start=None, on_placed=lambda: None):
        self.renderer = renderer
        self.on_move, self.on_resize, self.on_resize_start = on_move, on_resize, on_resize_start
        self.on_placed = on_placed
        self.lock = threading.RLock()
        self.path = None
        self.pages = []  # 1-based pages the run will stamp
        self.total = 0
        self.current = 1  # 1-based page shown
        self.render = None
        self.rect = None  # the run's rectangle in points
        self.image_png = None
        self.drag = None

        self.page_image = ft.Image(src_base64=_BLANK, gapless_playback=True, fit=ft.ImageFit.FILL,
                                   left=0, top=0, width=1, height=1)
        # The image fills the box as it fills the run's rectangle (fitted,
        # proportions kept); the border is drawn over its edge, not around it.
        self.box_image = ft.Image(src_base64=_BLANK, fit=ft.ImageFit.CONTAIN, gapless_playback=True)
        self.box_label = ft.Container(ft.Text("画像", size=11, color=ft.Colors.WHITE), alignment=ft.alignment.center,
                                      bgcolor=EMPTY_FILL)
        self.box_fill = ft.Stack([self.box_label, ft.Container(border=ft.border.all(BOX_BORDER, BOX_COLOUR))],
                                 fit=ft.StackFit.EXPAND)
        self.box = ft.GestureDetector(
            content=self.box_fill, left=0, top=0, width=1, height=1, visible=False,
            mouse_cursor=ft.MouseCursor.MOVE, drag_interval=15,
            on_pan_start=self._move_start, on_pan_update=self._move_update, on_pan_end=self._move_end)
        self.handle = ft.GestureDetector(
            content=ft.Container(bgcolor=BOX_COLOUR, border=ft.border.all(1, ft.Colors.WHITE)),
            left=0, top=0, width=HANDLE, height=HANDLE, visible=False,
            mouse_cursor=ft.MouseCursor.RESIZE_DOWN_RIGHT, drag_interval=15,
            on_pan_start=self._resize_start, on_pan_update=self._resize_update, on_pan_end=self._resize_end)
        self.sheet = ft.Stack([self.page_image, self.box, self.handle], width=1, height=1,
                              clip_behavior=ft.ClipBehavior.HARD_EDGE, visible=False)
        self.message = ft.Text("PDFを指定するとここにページが表示されます", color=ft.Colors.WHITE,
                               text_align=ft.TextAlign.CENTER, width=PANE_W - 40)
        self.pane = ft.Container(
            content=ft.Stack([ft.Container(self.message, alignment=ft.alignment.center,
                                           width=PANE_W, height=PANE_H),
                              ft.Container(self.sheet, alignment=ft.alignment.top_center,
                                           width=PANE_W, height=PANE_H)]),
            width=PANE_W, height=PANE_H, bgcolor=PANE_BG)
        self.prev = ft.IconButton(ft.Icons.CHEVRON_LEFT, tooltip="前の挿入ページ", disabled=True,
                                  on_click=lambda e: self.step(-1))
        self.next = ft.IconButton(ft.Icons.CHEVRON_RIGHT, tooltip="次の挿入ページ", disabled=True,
                                  on_click=lambda e: self.step(1))
        self.status = ft.Text("", size=12, width=PANE_W - 100, text_align=ft.TextAlign.CENTER)
        self.view = ft.Column([self.pane, ft.Row([self.prev, self.status, self.next],
                                                 alignment=ft.MainAxisAlignment.CENTER, width=PANE_W)],
                              spacing=4)

    # --- what the window tells it -------------------------------------------

    def set_document(self, path, total):
        """A PDF that opened (total pages), or None with a message."""
        with self.lock:
            if path != self.path:
                self.current = 1
            self.path, self.total = path, total

    def set_message(self, text):
        with self.lock:
            self.path, self.total, self.render = None, 0, None
            self.message.value = text
            self.message.visible = True
            self.sheet.visible = False
            self.status.value = ""
            self.prev.disabled = self.next.disabled = True

    def set_pages(self, pages):
        with self.lock:
            self.pages = list(pages)
            if self.pages and self.current not in self.pages:
                self.current = self.pages[0]

    def set_stamp(self, x_mm, y_mm, width_mm, height_mm, image_path):
        with self.lock:
            self.rect = stamp_rect(x_mm, y_mm, width_mm, height_mm)
            png = None
            if image_path and os.path.isfile(image_path):
                try:
                    png = self.renderer.stamp_image(image_path)
                except Exception:  # an unreadable image shows as an empty box; the pick or run says why
                    png = None
            self.image_png = png

    def step(self, direction):
        with self.lock:
            pages = self.pages or list(range(1, self.total + 1))
            if not pages:
                return
            if self.current in pages:
                i = pages.index(self.current) + direction
            else:
                i = 0
            self.current = pages[max(0, min(len(pages) - 1, i))]
            self.refresh()

    # --- drawing ------------------------------------------------------------

    def refresh(self, page_image=True):
        """Redraws what changed and sends it to the window."""
        with self.lock:
            if self.path is None:
                self.pane.update()
                self.view.update()
                return
            if page_image:
                self.current = max(1, min(self.total, self.current))
                self.render = r = self.renderer.render(self.path, self.current - 1)
                self.page_image.src_base64 = r.png
                self.page_image.width, self.page_image.height = r.width, r.height
                self.sheet.width, self.sheet.height = r.width, r.height
                self.sheet.visible, self.message.visible = True, False
                self._status()
                self._overlay()
                self.view.update()
            else:
                self._overlay()
                self.box.update()
                self.handle.update()

    def _status(self):
        r = self.render
        pages = self.pages
        where = ""
        if pages and self.current in pages:
            where = f" · 挿入 {pages.index(self.current) + 1}/{len(pages)}"
        elif pages:
            where = " · 挿入なし"
        turned = f" · {r.rotation}°回転" if r is not None and r.rotation else ""
        self.status.value = f"ページ {self.current}/{self.total}{where}{turned}"
        nav = pages or list(range(1, self.total + 1))
        self.prev.disabled = not nav or self.current <= nav[0]
        self.next.disabled = not nav or self.current >= nav[-1]

    def box_px(self):
        """(left, top, width, height) of the box on the rendered page, in pixels."""
        r, rect = self.render, self.rect
        if r is None or rect is None:
            return None
        x0, y0, x1, y1 = (v * r.zoom for v in rect)
        return (x0, y0, x1 - x0, y1 - y0)

    def _overlay(self):
        px = self.box_px()
        shown = (px is not None and px[2] > 0 and px[3] > 0
                 and (not self.pages or self.current in self.pages))
        self.box.visible = self.handle.visible = shown
        if not shown:
            return
        left, top, w, h = px
        self.box.left, self.box.top, self.box.width, self.box.height = left, top, w, h
        self.handle.left, self.handle.top = left + w - HANDLE / 2, top + h - HANDLE / 2
        if self.image_png is not None:
            self.box_image.src_base64 = self.image_png
            self.box_fill.controls[0] = self.box_image
        else:
            self.box_fill.controls[0] = self.box_label

    # --- dragging -------------------------------------------------------------

    def _move_start(self, e):
        with self.lock:
            px = self.box_px()
            if px is None:
                return
            self.drag = (e.global_x, e.global_y, px[0], px[1])

    def _move_update(self, e):
        with self.lock:
            if self.drag is None or self.render is None:
                return
            gx, gy, left, top = self.drag
            left, top = left + e.global_x - gx, top + e.global_y - gy
            self.box.left, self.box.top = left, top
            self.handle.left, self.handle.top = left + self.box.width - HANDLE / 2, top + self.box.height - HANDLE / 2
            z = self.render.zoom
            x_mm, y_mm = to_mm(left / z), to_mm(top / z)
        self.box.update()
        self.handle.update()
        self.on_move(x_mm, y_mm)

    def _move_end(self, e):
        with self.lock:
            self.drag = None
            self.refresh(page_image=False)  # settles on the millimetres written
        self.on_placed()

    def _resize_start(self, e):
        with self.lock:
            px = self.box_px()
            if px is None:
                return
            if self.on_resize_start is not None and not self.on_resize_start():
                return
            self.drag = (e.global_x, e.global_y, px[2], px[3])

    def _resize_update(self, e):
        with self.lock:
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
        with self.lock:
            self.drag = None
            self.refresh(page_image=False)


# A 1x1 transparent PNG: Flet wants some source before the first render.
_BLANK = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=")
