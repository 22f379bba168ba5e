"""Stamping every page of a PDF: process_pdf, its plain-Python twin
(twin/twins.py) and a bare loop of the same PyMuPDF calls (the floor), side
by side in one run; then time and output size against the page count."""

import contextlib
import os
import shutil
import sys
import tempfile
import time

import fitz
from PIL import Image

import pdf_module

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "twin"), os.path.join(ROOT, "tests")]
import twins  # noqa: E402
from support.doubles import NoticePage  # noqa: E402
from support.samples import make_pdf  # noqa: E402

REPEATS = 5
SIZES_MM = ("20", "20", "40", "20")


def bare_loop(pdf, image, folder):
    mm = [float(v) * 2.834 for v in SIZES_MM]
    doc = fitz.open(pdf)
    for page_num in range(len(doc)):
        rect = fitz.Rect(mm[0], mm[1], mm[0] + mm[2], mm[1] + mm[3])
        print(f"DEBUG: Inserting image at {rect}")
        pdf_page = doc[page_num]
        rotation = pdf_page.rotation
        if rotation:
            pdf_page.insert_image(rect * pdf_page.derotation_matrix, filename=image, rotate=rotation)
        else:
            pdf_page.insert_image(rect, filename=image)
    out = os.path.join(folder, "output.pdf")
    doc.save(out)
    doc.close()
    return out


def run_module(module):
    def run(pdf, image, folder):
        page = NoticePage()
        module.process_pdf(pdf, image, folder, *SIZES_MM, "", "1", page)
        assert page.notices and page.notices[-1].startswith("PDF出力完了: "), page.notices
        return page.notices[-1].split(": ", 1)[1]
    return run


def timed(run, pdf, image, work):
    folder = tempfile.mkdtemp(dir=work)
    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink):
        start = time.perf_counter()
        out = run(pdf, image, folder)
        elapsed = time.perf_counter() - start
    return elapsed, out


def distinct_images(path):
    with fitz.open(path) as doc:
        return len({image[0] for page in doc for image in page.get_images()})


def main():
    work = tempfile.mkdtemp(prefix="pdf_module_stamp_")
    try:
        image = os.path.join(work, "stamp.jpg")
        Image.effect_noise((400, 200), 64).convert("RGB").save(image, quality=90, dpi=(300, 300))
        pdf300 = os.path.join(work, "in300.pdf")
        make_pdf(pdf300, 300)

        variants = [("process_pdf", run_module(pdf_module)), ("python twin", run_module(twins)),
                    ("bare loop", bare_loop)]
        best = {name: float("inf") for name, _ in variants}
        for _ in range(REPEATS):
            for name, run in variants:
                elapsed, _ = timed(run, pdf300, image, work)
                best[name] = min(best[name], elapsed)
        print(f"Python {sys.version.split()[0]}, PyMuPDF {fitz.VersionBind}; 300 pages, every page stamped,"
              f" best of {REPEATS}")
        for name, _ in variants:
            print(f"  {name:12} {best[name] * 1000:8.1f} ms   {best[name] / best['bare loop']:.3f}x bare loop")
        print(f"  process_pdf / bare loop: {best['process_pdf'] / best['bare loop']:.3f}  (goal <= 1.02)")
        print()
        print(f"image file {os.path.getsize(image)} bytes; growth with the page count (process_pdf):")
        print(f"  {'pages':>6} {'time ms':>9} {'ms/page':>8} {'input bytes':>12} {'output bytes':>13} {'images':>7}")
        for pages in (10, 100, 1000):
            pdf = os.path.join(work, f"in{pages}.pdf")
            make_pdf(pdf, pages)
            elapsed = min(timed(run_module(pdf_module), pdf, image, work)[0] for _ in range(3))
            _, out = timed(run_module(pdf_module), pdf, image, work)
            print(f"  {pages:6} {elapsed * 1000:9.1f} {elapsed * 1000 / pages:8.3f} {os.path.getsize(pdf):12}"
                  f" {os.path.getsize(out):13} {distinct_images(out):7}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
