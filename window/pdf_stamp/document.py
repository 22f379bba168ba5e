"""What the window knows of the PDF in the field: its pages as a viewer
shows them (size after the page's turn, in points), whether it was repaired
on opening and which pages that may have cost, whether it carries a
protection that the output will not keep, or why it cannot be stamped. Read
once per file; the preview renders from the same opened document."""

import os
from collections import OrderedDict
from dataclasses import dataclass

import fitz

# Why a PDF cannot be shown: the kinds that notices.document_problem words.
MISSING, FOLDER, NOT_PDF, DAMAGED, PROTECTED, OTHER = "missing", "folder", "not_pdf", "damaged", "protected", "other"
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
    # the 1-based pages whose page or content did not come back whole.
    repaired: bool = False
    damaged: tuple[int, ...] = ()
    # The file's encryption ("Standard V5 R6 256-bit AES"), "" when none: an
    # owner password with restrictions opens without asking, and the saved
    # output has neither.
    protection: str = ""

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


def pdfs_in(folder):
    """The PDFs of folder, not of its subfolders, in name order; raises
    what listing it raises."""
    with os.scandir(folder) as entries:
        found = [e.path for e in entries if e.name.lower().endswith(".pdf") and not e.name.startswith(".")
                 and e.is_file()]
    return sorted(found, key=lambda p: os.path.basename(p))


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
    sizes, rotations = [], []
    for page in doc:
        rect = page.rect
        sizes.append((rect.width, rect.height))
        rotations.append(page.rotation)
    repaired = bool(doc.is_repaired)
    return Document(path, tuple(sizes), tuple(rotations), repaired=repaired,
                    damaged=damaged_pages(doc) if repaired else (),
                    protection=(doc.metadata or {}).get("encryption") or "")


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
        return Problem(DAMAGED, path, str(exc))
    return Problem(OTHER, path, f"{type(exc).__name__}: {exc}")
