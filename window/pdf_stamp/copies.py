"""Where the window keeps its own data (settings.json, and the images it
makes: downscaled, upright, cleared and drawn copies, all in one folder of
it), the name part that ties a copy to one version of the file it was made
from, and a write that never leaves half an image under a copy's name.

A copy is saved fast: at zlib's fastest level and without Pillow's
optimizing pass (which cost a copy of a 6000x4000 photo over a minute for
a few per cent). The run stores the pixels unpacked and the result packs
them anew (compact.py), so a slower level would buy nothing but a smaller
file in the data folder."""

import hashlib
import os
import secrets

from pdf_stamp import names

STAMPS = "stamps"


FASTEST = 1  # zlib's level


def data_folder():
    """The window's own data folder ($XDG_DATA_HOME/pdf_stamp)."""
    base = os.environ.get("XDG_DATA_HOME") or os.path.join(os.path.expanduser("~"), ".local", "share")
    return os.path.join(base, "pdf_stamp")


def stamps_folder(folder=None):
    """The copies' folder inside `folder` (the window's data folder when None)."""
    return os.path.join(folder or data_folder(), STAMPS)


def version_digest(path):
    """Twelve hex digits that change with the file's path, size and
    modification time: a copy named with them is of that version only.
    Raises what os.stat raises."""
    st = os.stat(path)
    return hashlib.sha256(f"{os.path.abspath(path)}\0{st.st_mtime_ns}\0{st.st_size}".encode()).hexdigest()[:12]


def copy_path(folder, stem, ending):
    """The path in folder of the copy named stem + ending, the stem (the
    image's own name) shortened as a result's name is, so that the name
    fits the folder's file system however long the image's own is."""
    return os.path.join(folder, names.fitted(stem, names.name_max(folder) - names.size(ending)) + ending)


def save_png(image, target, **options):
    """save() as a PNG, fast unless the options say otherwise."""
    return save(image, target, "PNG", **({"compress_level": FASTEST} | options))


def save(image, target, fmt, **options):
    """Writes the PIL image to `target` in the format `fmt` (Pillow's save
    options, e.g. dpi, exif, quality), through a file of its own in the
    same folder that then takes the name: a reader never sees a partial
    file, and two windows writing the same copy do not write into each
    other's. The folder must be there. Raises OSError."""
    folder = os.path.dirname(os.path.abspath(target))
    # Opened as a new file under the umask, as the copy's name would be; a
    # name that only just fits leaves its partial file less of it.
    mine = f".{os.getpid()}-{secrets.token_hex(4)}.part"
    partial = os.path.join(folder, names.fitted(os.path.basename(target), names.name_max(folder) - names.size(mine))
                           + mine)
    try:
        with open(partial, "xb") as f:
            image.save(f, fmt, **options)
        os.replace(partial, target)
    except BaseException:
        try:
            os.unlink(partial)
        except OSError:  # never made, or already gone
            pass
        raise
    return target
