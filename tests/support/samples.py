"""Sample files made on the spot, and what the tests read back from them:
PDFs of any page size, turn and boxes, a PDF that MuPDF repairs on
opening, images (a seal among them), the pages of a result that carry a stamp, and a large PDF
made once for every worker of a run."""

import fcntl
import os
from pathlib import Path

import fitz
from PIL import Image, ImageDraw


def make_pdf(path, pages, size=(595, 842), rotation=0, mediabox=None, cropbox=None):
    """A PDF of `pages` pages; mediabox and cropbox, four numbers in the PDF's
    own space, and the rotation (-90 and 450 too) are written into each page
    as they are given."""
    doc = _pages(range(1, pages + 1), size, rotation, mediabox, cropbox)
    doc.save(path)
    doc.close()
    return str(path)


def _pages(numbers, size=(595, 842), rotation=0, mediabox=None, cropbox=None):
    """A document of one page for each of `numbers`, which its text names."""
    doc = fitz.open()
    for number in numbers:
        page = doc.new_page(width=size[0], height=size[1])
        page.insert_text((72, 72), f"page {number}")
        for key, box in (("MediaBox", mediabox), ("CropBox", cropbox)):
            if box:
                doc.xref_set_key(page.xref, key, "[{} {} {} {}]".format(*box))
        if rotation:
            doc.xref_set_key(page.xref, "Rotate", str(rotation))
    return doc


def cut_pdf(path, pages=6):
    """A PDF cut short that MuPDF repairs on opening, losing its last pages:
    (its path, the 1-based pages the window finds missing or empty)."""
    from pdf_stamp import document
    doc = fitz.open()
    for n in range(pages):
        doc.new_page().insert_text((72, 72), f"page {n + 1} " * 20)
    data = doc.tobytes()
    for tenth in range(9, 2, -1):
        path.write_bytes(data[:len(data) * tenth // 10])
        try:
            with fitz.open(path) as cut:
                damaged = document.describe(cut, str(path)).damaged
        except Exception:
            continue
        if damaged:
            return str(path), damaged
    raise AssertionError("no cut of the sample opens repaired")


def seal_png(path, size=(600, 400)):
    """A seal as people stamp them: a red ring and a bar on a transparent
    ground, a PNG of a few kilobytes."""
    w, h = size
    image = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.ellipse((w // 6, 0, w - w // 6, h - 1), outline=(200, 30, 30, 255), width=max(1, h // 14))
    draw.rectangle((w // 3, h // 2 - h // 20, w - w // 3, h // 2 + h // 20), fill=(200, 30, 30, 255))
    image.save(path)
    return str(path)


def make_image(path, size=(60, 40), fmt=None, dpi=None, color=(200, 30, 30)):
    image = Image.new("RGB", size, color)
    kwargs = {} if dpi is None else {"dpi": dpi}
    image.save(path, format=fmt, **kwargs)
    return str(path)


def stamped_pages(path):
    """1-based numbers of the pages that carry an image."""
    with fitz.open(path) as doc:
        return [page.number + 1 for page in doc if page.get_images()]


def shared_pdf(folder, name, pages):
    """make_pdf's PDF of `pages` pages, made once in `folder` (one that every
    worker of a run shares) by whichever caller comes first; the others wait
    for it, then read the same file. It is only ever read, so the tests
    that share it cannot disturb each other. It is put together from parts
    of a thousand pages: a page added to a long document costs the library
    more the longer the document is."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / name
    with open(folder / f"{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not path.exists():
            # Made under another name and renamed: no reader ever sees half a file.
            made = folder / f"{name}.making"
            doc = fitz.open()
            for first in range(1, pages + 1, 1000):
                part = _pages(range(first, min(first + 1000, pages + 1)))
                doc.insert_pdf(part)
                part.close()
            doc.save(made)
            doc.close()
            os.replace(made, path)
    return str(path)
