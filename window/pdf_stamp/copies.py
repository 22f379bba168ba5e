"""Where the window keeps the images it makes (downscaled, upright, cleared
and drawn copies, all in one folder of its data folder), the name part that
ties a copy to one version of the file it was made from, and a write that
never leaves half a PNG under a copy's name."""

import hashlib
import os
import secrets

STAMPS = "stamps"


def stamps_folder(folder=None):
    """The copies' folder inside `folder` (the window's data folder when None)."""
    if folder is None:
        # Imported here: the seal command line needs the folder's name only
        # when it keeps a copy, and the window's form behind downscale costs
        # it the module's start-up.
        from pdf_stamp import downscale
        folder = downscale.data_folder()
    return os.path.join(folder, STAMPS)


def version_digest(path):
    """Twelve hex digits that change with the file's path, size and
    modification time: a copy named with them is of that version only.
    Raises what os.stat raises."""
    st = os.stat(path)
    return hashlib.sha256(f"{os.path.abspath(path)}\0{st.st_mtime_ns}\0{st.st_size}".encode()).hexdigest()[:12]


def save_png(image, target, **options):
    """Writes the PIL image to `target` as a PNG (Pillow's save options,
    e.g. dpi, exif), through a file of its own in the same folder that then
    takes the name: a reader never sees a partial file, and two windows
    writing the same copy do not write into each other's. The folder must
    be there. Raises OSError."""
    folder = os.path.dirname(os.path.abspath(target))
    # Opened as a new file under the umask, as the copy's name would be.
    partial = os.path.join(folder, f"{os.path.basename(target)}.{os.getpid()}-{secrets.token_hex(4)}.part")
    try:
        with open(partial, "xb") as f:
            image.save(f, "PNG", optimize=True, **options)
        os.replace(partial, target)
    except BaseException:
        try:
            os.unlink(partial)
        except OSError:  # never made, or already gone
            pass
        raise
    return target
