"""A copy of the stamp image as the run needs it, kept in the window's own
data folder beside its settings: at the resolution its print size needs
(an oversized image), upright as its EXIF orientation shows it (a photo
that phones save turned), with its alpha scaled to an opacity (a seal over
text lets the text show through), or any of these together. The person's
file is only read.

Given the print size, a copy is never finer than ENOUGH_DPI there: a copy
made for its opacity alone of a 6000×4000 photo stamped 5 cm wide would
carry pixels no printer shows into every result. A copy is saved as
copies.py saves them, fast."""

import os

from PIL import Image, ImageOps

from pdf_stamp import copies
from pdf_stamp.form import ENOUGH_DPI, MM_PER_INCH, QUARTER_TURNS

KEEPS_FORMAT = {"JPEG": ".jpg", "PNG": ".png"}
ORIENTATION = 0x0112  # the EXIF tag


def needed(pixels, print_mm):
    """The size of an image of `pixels` (width, height) that gives it
    ENOUGH_DPI where the run draws it into print_mm (width, height in
    millimetres), in its own proportions as the run keeps them; `pixels`
    where it has no more than that."""
    (w, h), (w_mm, h_mm) = pixels, print_mm
    factor = ENOUGH_DPI / MM_PER_INCH * min(w_mm / w, h_mm / h)
    if not factor < 1:
        return pixels
    return max(1, round(w * factor)), max(1, round(h * factor))


def copy_for(path, pixels, folder=None, upright=False, opacity=100, print_mm=None):
    """The path of a copy of the image at path, `pixels` (width, height)
    large (None: its own size), turned `upright` and at `opacity` percent
    (a PNG then: JPEG keeps no alpha), made unless it is there already;
    with print_mm (the stamp's width and height in millimetres) never finer
    than ENOUGH_DPI there; path itself where none of these changes a
    pixel. Raises what Pillow and the file system raise."""
    folder = copies.stamps_folder(folder)
    digest = copies.version_digest(path)
    stem = os.path.splitext(os.path.basename(path))[0]
    with Image.open(path) as img:
        ext = KEEPS_FORMAT.get(img.format or "", ".png") if opacity >= 100 else ".png"
        if print_mm:
            turned = upright and (img.getexif().get(ORIENTATION) or 1) in QUARTER_TURNS
            shown = pixels or (img.size[::-1] if turned else img.size)
            finer = needed(shown, print_mm)
            pixels = finer if finer != shown else pixels
        if not pixels and not upright and opacity >= 100:
            return path  # a copy would hold the same pixels (the paper cleared, and nothing more)
        size = f"-{pixels[0]}x{pixels[1]}" if pixels else ""
        seen = f"-{opacity}pct" if opacity < 100 else ""
        target = copies.copy_path(folder, stem, f"{size}{'-upright' if upright else ''}{seen}-{digest}{ext}")
        if os.path.exists(target):
            return target
        img.load()
        small = ImageOps.exif_transpose(img) if upright else img
        if small.mode not in ("RGB", "RGBA", "L", "LA"):
            small = small.convert("RGBA")
        if pixels:
            small = small.resize(pixels, Image.Resampling.LANCZOS)
        if opacity < 100:
            small = small.convert("RGBA") if small.mode != "RGBA" else small.copy()
            small.putalpha(small.getchannel("A").point(lambda a: round(a * opacity / 100)))
        dpi = (ENOUGH_DPI, ENOUGH_DPI) if pixels else img.info.get("dpi")
    os.makedirs(folder, exist_ok=True)
    extra = {"dpi": dpi} if dpi else {}
    if ext == ".jpg":
        return copies.save(small.convert("RGB"), target, "JPEG", quality=92, **extra)
    return copies.save_png(small, target, **extra)
