"""Each result the window writes, saved again compact: the module saves
plainly (an image's pixels stored as they are, a 600×400 seal as 720,000
bytes), so the window opens what it saved and writes it anew, streams
deflated, unused objects dropped and the small ones packed into object
streams; the page contents are left as they are, so every page draws the
same. Dropping and merging objects numbers them anew, and MuPDF then
turns a page-tree entry that names no page (a PDF repaired on opening, or
one whose tree lists a page it lacks) into a cycle that no reader opens:
such a file is compacted with its objects as they are.

The new file is marked as the window's result in the document's
information dictionary (a rename does not hide it), written beside the
result under a hidden name and renamed over it once whole: the result's
name holds the plain file or the compact one, never a part. The folder is
opened once and every step is taken in it as opened, so a folder renamed
meanwhile changes nothing; the file compacted is the one opened, and the
rename happens only while the name still holds it: a result that another
program replaced meanwhile is left to that program. A part that a killed
run left is taken away by a later compaction in the same folder."""

import contextlib
import errno
import hashlib
import os
import re
import secrets
import stat
import time

import fitz

# A part untouched for LEFT_AFTER is a killed run's, as a private folder is:
# a live one is written to until it takes the result's name, a few seconds
# even at 20,000 pages.
from pdf_stamp.batch import LEFT_AFTER, STAGING
from pdf_stamp.document import RESULT_KEY, RESULT_MARK

# Where MuPDF also merges objects that are alike: it compares them pair by
# pair, which is nothing on an invoice and seconds on a long PDF (2 s at
# 4,000 pages, a minute at 20,000), so only up to this many objects.
MERGE_UP_TO = 500
# Past that, a PDF that holds one large object again and again, no stream
# (a font's widths on every page): deflate packs each copy on its own, and
# the result came to 70 times the merged one. Where the module's file is
# large and two of its objects of at least TWIN bytes are alike, merging
# costs less than it saves, up to MERGE_TWINS_UP_TO objects.
LARGE, TWIN, MERGE_TWINS_UP_TO = 4 << 20, 8 << 10, 20_000
KEEP_NUMBERS, DROP_UNUSED, MERGE_ALIKE = 0, 1, 3  # PyMuPDF's garbage levels
SAVE = {"deflate": True, "deflate_images": True, "deflate_fonts": True, "use_objstms": 1}
PART, PART_END = STAGING, ".part"  # the hidden file's name, which no listing of PDFs shows
# A file system that keeps no modes (FAT through FUSE, some shares) says one of these to a chmod.
NO_MODES = {errno.EPERM, errno.ENOSYS, errno.EOPNOTSUPP, errno.ENOTSUP}
THROUGH = "/proc/self/fd"  # where the process reaches the files it holds open


class Replaced(Exception):
    """The result's name held another file by the time the compact one was whole."""


def compact(path):
    """Writes the PDF at path again, compact and marked, into the same
    name, whole or not at all; raises what PyMuPDF and the file system
    raise, or Replaced, and then path is as it was."""
    where, name = os.path.split(os.path.abspath(path))
    folder = _open_folder(where)
    try:
        take_away_leftovers(folder)
        source = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC, dir_fd=folder)
        try:
            _compact(folder, where, name, source)
        finally:
            os.close(source)
    finally:
        os.close(folder)


def _compact(folder, where, name, source):
    seen = os.fstat(source)
    part = _new_part(folder)
    try:
        opened = _through(source, os.path.join(where, name))
        with fitz.open(opened, filetype="pdf") as doc:
            garbage = _garbage(doc, opened, seen.st_size)
            mark(doc)
            doc.save(_through(folder, os.path.join(where, part), part), garbage=garbage, **SAVE)
        try:  # the mode the result has (the part is made as the umask says)
            os.chmod(part, stat.S_IMODE(seen.st_mode), dir_fd=folder)
        except OSError as exc:
            if exc.errno not in NO_MODES:
                raise
        if not _same(os.stat(name, dir_fd=folder, follow_symlinks=False), seen):
            raise Replaced(name)
        os.replace(part, name, src_dir_fd=folder, dst_dir_fd=folder)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(part, dir_fd=folder)
        raise


def _same(a, b):
    return (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def _new_part(folder):
    """A new hidden file in the folder, empty, that no other run chooses."""
    while True:
        part = f"{PART}{secrets.token_hex(6)}{PART_END}"
        try:
            os.close(os.open(part, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600, dir_fd=folder))
        except FileExistsError:
            continue
        return part


def _open_folder(where):
    """The folder, opened to list it where it may be read and only to reach
    into it otherwise; raises what opening it raises."""
    try:
        return os.open(where, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
    except PermissionError:
        return os.open(where, getattr(os, "O_PATH", os.O_RDONLY) | os.O_DIRECTORY | os.O_CLOEXEC)


def _through(fd, path, inside=""):
    """A path to the file open as fd (or to `inside` in the folder open as
    fd) through that opening, whatever became of its path meanwhile; `path`
    where the process cannot reach what it holds open so."""
    if not os.path.isdir(THROUGH):
        return path
    return f"{THROUGH}/{fd}/{inside}" if inside else f"{THROUGH}/{fd}"


def take_away_leftovers(folder):
    """Takes away, in the folder open as `folder`, the parts that compactions
    which no longer run left there; where anything cannot be told, it stays."""
    now = time.time()
    with contextlib.suppress(OSError), os.scandir(folder) as entries:
        for e in entries:
            if not (e.name.startswith(PART) and e.name.endswith(PART_END)):
                continue
            with contextlib.suppress(OSError):
                if e.is_file(follow_symlinks=False) and now - e.stat(follow_symlinks=False).st_mtime > LEFT_AFTER:
                    os.unlink(e.name, dir_fd=folder)


def _garbage(doc, path, size):
    """How the opened document at path, of size bytes, is saved: its objects
    kept as they are, the unused dropped, or the alike merged too."""
    if not sound_tree(doc):
        return KEEP_NUMBERS
    objects = doc.xref_length()
    if objects <= MERGE_UP_TO or (objects <= MERGE_TWINS_UP_TO and size >= LARGE and large_twins(doc, path)):
        return MERGE_ALIKE
    return DROP_UNUSED


def large_twins(doc, path):
    """Whether two objects of the document, no streams, of at least TWIN
    bytes in its file at path, are alike."""
    seen = set()
    for number, size in object_sizes(path).items():
        if size < TWIN or not 0 < number < doc.xref_length() or doc.xref_is_stream(number):
            continue
        digest = hashlib.sha256(doc.xref_object(number, compressed=True).encode()).digest()
        if digest in seen:
            return True
        seen.add(digest)
    return False


def object_sizes(path):
    """{object number: the bytes it takes}, as the file's cross-reference
    table places them (the module's saves end in one); {} where the file
    ends otherwise (a cross-reference stream, say)."""
    try:
        with open(path, "rb") as f:
            end = f.seek(0, os.SEEK_END)
            f.seek(max(0, end - 64))
            start = int(re.findall(rb"startxref\s+(\d+)", f.read())[-1])
            f.seek(start)
            table = f.read(end - start)
        if not table.startswith(b"xref"):
            return {}
        words, at, placed = table[4:table.index(b"trailer")].split(), 0, []
        while at < len(words):
            first, count = int(words[at]), int(words[at + 1])
            placed += [(int(words[at + 2 + 3 * i]), first + i) for i in range(count)
                       if words[at + 4 + 3 * i] == b"n"]
            at += 2 + 3 * count
    except (OSError, ValueError, IndexError):
        return {}
    placed.sort()
    placed.append((start, 0))
    return {number: after - offset for (offset, number), (after, _) in zip(placed, placed[1:])}


_TYPE, _PAGE = fitz.mupdf.PdfObj(fitz.mupdf.PDF_ENUM_NAME_Type), fitz.mupdf.PdfObj(fitz.mupdf.PDF_ENUM_NAME_Page)


def sound_tree(doc):
    """Whether every page of the opened document's page tree is a page
    object, as MuPDF finds them. The objects it reads are those the save
    reads next, so this costs little beyond them (3 ms at 1,000 pages)."""
    mupdf = fitz.mupdf
    pdf = mupdf.pdf_specifics(doc.this)
    look, get, same = mupdf.pdf_lookup_page_obj, mupdf.pdf_dict_get, mupdf.pdf_name_eq
    try:
        return all(same(get(look(pdf, i), _TYPE), _PAGE) for i in range(mupdf.pdf_count_pages(pdf)))
    except Exception:  # a tree MuPDF cannot walk at all
        return False


def mark(doc):
    """Marks the opened document as the window's result, in its information
    dictionary: made, indirect as readers expect it, where it has none or
    the trailer names something else (an object the file lacks, an array)."""
    kind, value = doc.xref_get_key(-1, "Info")
    info = int(value.split()[0]) if kind == "xref" else 0
    if not _a_dictionary(doc, info):
        info = doc.get_new_xref()
        doc.update_object(info, value if kind == "dict" else "<<>>")
        doc.xref_set_key(-1, "Info", f"{info} 0 R")
    doc.xref_set_key(info, RESULT_KEY, fitz.get_pdf_str(RESULT_MARK))


def _a_dictionary(doc, xref):
    """Whether xref is an object of the document that is a dictionary, not a stream's."""
    if not 0 < xref < doc.xref_length() or doc.xref_is_stream(xref):
        return False
    with contextlib.suppress(Exception):
        return doc.xref_object(xref, compressed=True).startswith("<<")
    return False
