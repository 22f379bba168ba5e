"""A copy of the stamp image as the run needs it, kept in the window's own
data folder beside its settings: at the resolution its print size needs
(an oversized image), upright as its EXIF orientation shows it (a photo
that phones save turned), with its alpha scaled to an opacity (a seal over
text lets the text show through), or any of these together. The person's
file is only read."""

import hashlib
import os

from PIL import Image, ImageOps

from pdf_stamp.form import ENOUGH_DPI

KEEPS_FORMAT = {"JPEG": ".jpg", "PNG": ".png"}


def data_folder():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "pdf_stamp")


def copy_for(path, pixels, folder=None, upright=False, opacity=100):
    """The path of a copy of the image at path, `pixels` (width, height)
    large (None: its own size), turned `upright` and at `opacity` percent
    (a PNG then: JPEG keeps no alpha), made unless it is there already;
    raises what Pillow and the file system raise."""
    folder = os.path.join(folder or data_folder(), "stamps")
    st = os.stat(path)
    digest = hashlib.sha256(f"{os.path.abspath(path)}\0{st.st_mtime_ns}\0{st.st_size}".encode()).hexdigest()[:12]
    stem = os.path.splitext(os.path.basename(path))[0]
    with Image.open(path) as img:
        ext = KEEPS_FORMAT.get(img.format or "", ".png") if opacity >= 100 else ".png"
        size = f"-{pixels[0]}x{pixels[1]}" if pixels else ""
        seen = f"-{opacity}pct" if opacity < 100 else ""
        target = os.path.join(folder, f"{stem}{size}{'-upright' if upright else ''}{seen}-{digest}{ext}")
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
    partial = target + ".part"
    extra = {"dpi": dpi} if dpi else {}
    if ext == ".jpg":
        small.convert("RGB").save(partial, "JPEG", quality=92, **extra)
    else:
        small.save(partial, "PNG", optimize=True, **extra)
    os.replace(partial, target)
    return target
