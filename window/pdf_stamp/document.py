"""What the window knows of the PDF in the field: its pages as a viewer
shows them (size after the page's turn, in points), or why it cannot be
stamped. Read once per file; the preview renders from the same opened
document."""

import os
from dataclasses import dataclass

import fitz

# Why a PDF cannot be shown: the kinds that notices.document_problem words.
MISSING, FOLDER, NOT_PDF, DAMAGED, PROTECTED, OTHER = "missing", "folder", "not_pdf", "damaged", "protected", "other"
# The run can still be asked to try these and will say what is wrong
# itself; the others it would stamp wrongly or not at all.
RUN_DECIDES = (MISSING, DAMAGED, OTHER)


@dataclass(frozen=True)
class Document:
    path: str
    # (width, height) per page, 0-based, as a viewer shows the page: the
    # CropBox's size, width and height swapped on pages turned by 90 or 270.
    sizes: tuple[tuple[float, float], ...]
    rotations: tuple[int, ...]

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
    return Document(path, tuple(sizes), tuple(rotations))


def problem_of(path, exc):
    """The Problem for a PDF that did not open with exc."""
    if isinstance(exc, (FileNotFoundError, fitz.FileNotFoundError)) or (path and not os.path.exists(path)):
        return Problem(MISSING, path, str(exc))
    if path and os.path.isdir(path):
        return Problem(FOLDER, path)
    if isinstance(exc, fitz.FileDataError):
        return Problem(DAMAGED, path, str(exc))
    return Problem(OTHER, path, f"{type(exc).__name__}: {exc}")
