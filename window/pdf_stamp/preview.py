"""The images of the preview pane: a page of the PDF rendered once at pane
size (`Renderer`, which keeps the renders and empties MuPDF's store now and
then), and the stamp image as the run will stamp it.

The box over the page is the View's (pdf_stamp.view): each millimetre
text through float() and the module's own `mm_to_pt`, the corner at (x, y)
from the top-left of the page as a viewer shows it, the far corner at
(x + width, y + height). Only the overlay moves on an edit; the page image
comes from a cache. The page is rendered as large as the pane allows,
keeping its aspect, and the box's millimetres go through the zoom of that
render, so a drag is as exact at every size."""

import base64
import ctypes
import io
import os
from collections import OrderedDict
from dataclasses import dataclass

import fitz
import pdf_module as pm
from PIL import Image, ImageOps

from pdf_stamp import document
from pdf_stamp.form import Picture

PANE_W, PANE_H = 360, 470  # the smallest pane; it grows with the window
FRAME = 10  # the pane's colour around the page, so that the page's edge shows on every side
PANE_BG = "#455A64"  # also how the window test finds the pane on a screenshot
BOX_COLOUR = "#1565C0"
OFF_COLOUR = "#E65100"  # the box where it leaves the page
BOX_BORDER = 2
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


@dataclass(frozen=True)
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
