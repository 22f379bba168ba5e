"""A copy of an oversized stamp image at the resolution its print size
needs, kept in the window's own data folder beside its settings. The
person's file is only read."""

import hashlib
import os

from PIL import Image

from pdf_stamp.state import ENOUGH_DPI

KEEPS_FORMAT = {"JPEG": ".jpg", "PNG": ".png"}


def data_folder():
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "pdf_stamp")


def copy_for(path, pixels, folder=None):
    """The path of a copy of the image at path, `pixels` (width, height)
    large, made unless it is there already; raises what Pillow and the
    file system raise."""
    folder = os.path.join(folder or data_folder(), "stamps")
    st = os.stat(path)
    digest = hashlib.sha256(f"{os.path.abspath(path)}\0{st.st_mtime_ns}\0{st.st_size}".encode()).hexdigest()[:12]
    stem = os.path.splitext(os.path.basename(path))[0]
    with Image.open(path) as img:
        ext = KEEPS_FORMAT.get(img.format or "", ".png")
        target = os.path.join(folder, f"{stem}-{pixels[0]}x{pixels[1]}-{digest}{ext}")
        if os.path.exists(target):
            return target
        img.load()
        small = img.resize(pixels, Image.Resampling.LANCZOS) if img.mode in ("RGB", "RGBA", "L", "LA") \
            else img.convert("RGBA").resize(pixels, Image.Resampling.LANCZOS)
    os.makedirs(folder, exist_ok=True)
    partial = target + ".part"
    if ext == ".jpg":
        small.convert("RGB").save(partial, "JPEG", quality=92, dpi=(ENOUGH_DPI, ENOUGH_DPI))
    else:
        small.save(partial, "PNG", dpi=(ENOUGH_DPI, ENOUGH_DPI), optimize=True)
    os.replace(partial, target)
    return target
