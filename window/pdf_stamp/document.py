"""What the window knows of the PDF in the field: its pages as a viewer
shows them (size after the page's turn, in points), whether it was repaired
on opening and which pages that may have cost or whose content is missing,
whether it carries a protection that the output will not keep, whether it
is one of the window's own results, or why it cannot be stamped. Read once
per file; the preview renders from the same opened document."""

import os
from collections import OrderedDict
from dataclasses import dataclass

import fitz

from pdf_stamp import names

# Why a PDF cannot be shown: the kinds that notices.document_problem words.
MISSING, FOLDER, NOT_PDF, DAMAGED, PROTECTED, OTHER = "missing", "folder", "not_pdf", "damaged", "protected", "other"
# The key of the document's information dictionary that marks the window's
# results (compact.py writes it): a renamed result still carries it.
RESULT_KEY = "PdfStamp"
RESULT_MARK = "pdf-stamp"
# A file whose first bytes hold no PDF header is no PDF, whatever its name.
HEADER, HEADER_ROOM = b"%PDF-", 1024
# The run can still be asked to try these and will say what is wrong
# itself; the others it would stamp wrongly or not at all. A path that
# names no file is said before the run, as an empty one is.
RUN_DECIDES = (DAMAGED, OTHER)


@dataclass(frozen=True)
class Document:
    path: str
    # (width, height) per page, 0-based, as a viewer shows the page: the
    # CropBox's size, width and height swapped on pages turned by 90 or 270.
    sizes: tuple[tuple[float, float], ...]
    rotations: tuple[int, ...]
    # MuPDF rebuilt the file's table on opening (a file cut short, say);
    # the 1-based pages whose page or content did not come back whole, or
    # (repaired or not) whose content names an object the file lacks:
    # viewers draw those blank, stamp and all.
    repaired: bool = False
    damaged: tuple[int, ...] = ()
    # The file's encryption ("Standard V5 R6 256-bit AES"), "" when none: an
    # owner password with restrictions opens without asking, and the saved
    # output has neither.
    protection: str = ""
    result: bool = False  # a result of this window (marked in its information dictionary)

    @property
    def pages(self):
        return len(self.sizes)


@dataclass(frozen=True)
class Problem:
    kind: str
    path: str
    detail: str = ""  # the library's text, for those who need it

    @property
    def run_decides(self):
        return self.kind in RUN_DECIDES


@dataclass(frozen=True)
class Batch:
    """Several PDFs for one run: picked together, or the PDFs of a folder
    (not of its subfolders), in name order; each as read when it was chosen."""
    source: str  # the folder chosen, "" when the files were picked
    files: tuple[tuple[str, "Document | Problem"], ...]
    # What the folder holds that is not read (Listing's counts).
    hidden: int = 0
    subfolders: int = 0
    # The longest file name, in bytes, that the PDFs' folder takes (names.name_max).
    name_max: int = names.DEFAULT_NAME_MAX

    @property
    def paths(self):
        return tuple(path for path, _ in self.files)

    @property
    def folder(self):
        """The folder the PDFs are in: the one chosen, or that of the first picked."""
        if self.source:
            return self.source
        return os.path.dirname(os.path.abspath(self.files[0][0])) if self.files else ""

    @property
    def label(self):
        """The PDF field's text for files picked together; a folder's is its path."""
        if self.source:
            return self.source
        return ", ".join(os.path.basename(p) for p in self.paths)

    @property
    def shown(self):
        """The file the preview shows: the first that opened."""
        return next(((p, d) for p, d in self.files if isinstance(d, Document)), self.files[0] if self.files else None)

    @property
    def own_results(self):
        """The PDFs that are this window's own results, in order: a batch
        leaves them out."""
        return tuple(p for p, d in self.files if isinstance(d, Document) and d.result)


@dataclass(frozen=True)
class Listing:
    """A folder's PDFs, not its subfolders', in name order, and what of it
    is not read: its hidden PDFs (a name that starts with ".") and its
    subfolders (hidden ones, such as a run's private folder, aside)."""
    pdfs: tuple[str, ...]
    hidden: int = 0
    subfolders: int = 0


def listing(folder):
    """The Listing of folder; raises what listing it raises."""
    found, hidden, subfolders = [], 0, 0
    with os.scandir(folder) as entries:
        for e in entries:
            if e.is_dir():
                subfolders += not e.name.startswith(".")
            elif e.name.lower().endswith(".pdf") and e.is_file():
                if e.name.startswith("."):
                    hidden += 1
                else:
                    found.append(e.path)
    return Listing(tuple(sorted(found, key=os.path.basename)), hidden, subfolders)


def read_folder(folder, read):
    """The Batch of folder's PDFs, each as read(path) says it (a Shelf's
    read), with what of the folder is not read; raises what listing it
    raises."""
    found = listing(folder)
    return Batch(folder, tuple((p, read(p)) for p in found.pdfs), found.hidden, found.subfolders,
                 names.name_max(folder))


def file_key(path):
    """What tells one version of a file from another; raises OSError."""
    st = os.stat(path)
    return (os.path.abspath(path), st.st_mtime_ns, st.st_size)


class Shelf:
    """What is known of many PDFs (a batch's), each read once per version
    of its file and closed again."""

    def __init__(self, capacity=4096):
        self.capacity = capacity
        self.known: OrderedDict = OrderedDict()

    def read(self, path):
        """The Document at path, or the Problem that keeps it from being
        stamped; never raises for the file."""
        try:
            key = file_key(path)
        except OSError as exc:
            return problem_of(path, exc)
        hit = self.known.get(key)
        if hit is None:
            try:
                with fitz.open(path) as doc:
                    hit = describe(doc, path)
            except Exception as exc:
                hit = problem_of(path, exc)
            self.known[key] = hit
            while len(self.known) > self.capacity:
                self.known.popitem(last=False)
        return hit


def describe(doc, path):
    """The Document of an opened fitz document, or the Problem that keeps
    it from being stamped."""
    if not doc.is_pdf:
        return Problem(NOT_PDF, path)
    if doc.needs_pass:
        return Problem(PROTECTED, path)
    sizes, rotations, lacking = [], [], []
    found = doc.xref_length()
    for page in doc:
        rect = page.rect
        sizes.append((rect.width, rect.height))
        rotations.append(page.rotation)
        if any(not (0 < c < found and doc.xref_is_stream(c)) for c in page.get_contents()):
            lacking.append(page.number + 1)
    repaired = bool(doc.is_repaired)
    damaged = sorted(set(damaged_pages(doc)) | set(lacking)) if repaired else lacking
    return Document(path, tuple(sizes), tuple(rotations), repaired=repaired, damaged=tuple(damaged),
                    protection=(doc.metadata or {}).get("encryption") or "", result=is_result(doc))


def is_result(doc):
    """Whether the opened document is one of this window's results."""
    return doc.xref_get_key(-1, f"Info/{RESULT_KEY}")[0] != "null"


def damaged_pages(doc):
    """The 1-based pages of a repaired document that may be missing or
    empty: the page tree names them, but the page's object lies beyond what
    was found, or it has no content, or its content cannot be read whole
    (MuPDF then warns while it decodes it)."""
    found = doc.xref_length()
    out = []
    for i in range(doc.page_count):
        xref = doc.page_xref(i)
        if not 0 < xref < found:
            out.append(i + 1)
            continue
        try:
            contents = doc[i].get_contents()
        except Exception:
            out.append(i + 1)
            continue
        for c in contents or [None]:
            fitz.TOOLS.mupdf_warnings(reset=True)
            try:
                data = doc.xref_stream(c) if c else None
            except Exception:
                data = None
            if not data or fitz.TOOLS.mupdf_warnings(reset=True):
                out.append(i + 1)
                break
    return tuple(out)


def problem_of(path, exc):
    """The Problem for a PDF that did not open with exc."""
    if isinstance(exc, (FileNotFoundError, fitz.FileNotFoundError)) or (path and not os.path.exists(path)):
        return Problem(MISSING, path, str(exc))
    if path and os.path.isdir(path):
        return Problem(FOLDER, path)
    if isinstance(exc, fitz.FileDataError):
        return Problem(DAMAGED if has_header(path) else NOT_PDF, path, str(exc))
    return Problem(OTHER, path, f"{type(exc).__name__}: {exc}")


def has_header(path):
    """Whether the file at path begins like a PDF (its header within the
    first bytes, where readers look for it); True where it cannot be read,
    so that the run tries it and says what is wrong."""
    try:
        with open(path, "rb") as f:
            return HEADER in f.read(HEADER_ROOM)
    except OSError:
        return True
