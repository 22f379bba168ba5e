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
name holds the plain file or the compact one, never a part."""

import contextlib
import os
import stat
import tempfile

import fitz

from pdf_stamp.batch import STAGING
from pdf_stamp.document import RESULT_KEY, RESULT_MARK

# Where MuPDF also merges objects that are alike: it compares them pair by
# pair, which is nothing on an invoice and seconds on a long PDF (2 s at
# 4,000 pages, a minute at 20,000), so only up to this many objects.
MERGE_UP_TO = 500
KEEP_NUMBERS, DROP_UNUSED, MERGE_ALIKE = 0, 1, 3  # PyMuPDF's garbage levels
SAVE = {"deflate": True, "deflate_images": True, "deflate_fonts": True, "use_objstms": 1}
PART = STAGING  # the hidden file's prefix, which no listing of PDFs shows


def compact(path):
    """Writes the PDF at path again, compact and marked, into the same
    name, whole or not at all; raises what PyMuPDF and the file system
    raise, and then path is as it was."""
    fd, partial = tempfile.mkstemp(prefix=PART, suffix=".part", dir=os.path.dirname(os.path.abspath(path)))
    os.close(fd)
    try:
        with fitz.open(path) as doc:
            garbage = KEEP_NUMBERS if not sound_tree(doc) else \
                MERGE_ALIKE if doc.xref_length() <= MERGE_UP_TO else DROP_UNUSED
            mark(doc)
            doc.save(partial, garbage=garbage, **SAVE)
        # The mode the result was made with (mkstemp's is the owner's alone).
        os.chmod(partial, stat.S_IMODE(os.stat(path).st_mode))
        os.replace(partial, path)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(partial)
        raise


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
    dictionary (made, indirect as readers expect it, where it has none)."""
    kind, value = doc.xref_get_key(-1, "Info")
    if kind == "xref":
        info = int(value.split()[0])
    else:
        info = doc.get_new_xref()
        doc.update_object(info, value if kind == "dict" else "<<>>")
        doc.xref_set_key(-1, "Info", f"{info} 0 R")
    doc.xref_set_key(info, RESULT_KEY, fitz.get_pdf_str(RESULT_MARK))
