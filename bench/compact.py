"""What saving each result again compact costs and gives: a 1,000-page PDF
stamped on every page with a seal by process_pdf alone, and by
process_pdf followed by the window's compaction, in turn; then the sizes
of results (the module's plain save, the same document saved with
garbage=3, deflate=True, and the window's result) for an invoice, the
1,000 pages, a photo stamped at half opacity, and long PDFs that embed
the same object again on every page: merged from one-page PDFs each with
its own copy of a font and a photo, and with a copy of a large array of
widths (no stream) per page."""

import io
import random

import os
import shutil
import statistics
import sys
import tempfile
import time

import fitz
from PIL import Image

from pdf_stamp import compact, downscale

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests")]
from support.doubles import Sink  # noqa: E402
from support.samples import make_pdf, seal_png  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plain import fresh, stamped  # noqa: E402

PAGES = 1000
PAIRS = 15
TIME_GOAL = 1.15  # stamp and compaction against the stamp alone
SIZE_GOAL = 1.2  # a result against the same document saved with garbage=3, deflate=True


def stamp(pdf, image, out, compacted=False):
    fresh(out)
    return stamped(pdf, image, out, size=("40", "20"), compacted=compacted)


def timed(pdf, image, out, compacted):
    start = time.perf_counter()
    stamp(pdf, image, out, compacted)
    return time.perf_counter() - start


def sizes(pdf, image, out):
    """(plain, reference, result) bytes and the compaction's seconds."""
    plain = stamp(pdf, image, out)
    reference = os.path.join(out, "reference.pdf")
    with fitz.open(plain) as doc:
        doc.save(reference, garbage=3, deflate=True)
    result = shutil.copy(plain, os.path.join(out, "result.pdf"))
    start = time.perf_counter()
    compact.compact(result)
    took = time.perf_counter() - start
    return os.path.getsize(plain), os.path.getsize(reference), os.path.getsize(result), took


def merged(path, pages):
    """pages one-page PDFs joined into one, each bringing its own copy of
    the same embedded font and photo."""
    font = fitz.Font("tiro").buffer
    photo = io.BytesIO()
    Image.effect_noise((200, 150), 48).convert("RGB").save(photo, "JPEG", quality=85)
    doc = fitz.open()
    for number in range(1, pages + 1):
        with fitz.open() as one:
            page = one.new_page()
            page.insert_font(fontname="F1", fontbuffer=font)
            page.insert_text((72, 72), f"page {number}", fontname="F1")
            page.insert_image(fitz.Rect(72, 100, 272, 250), stream=photo.getvalue())
            doc.insert_pdf(one)
    doc.save(path)
    doc.close()
    return path


def widths_copied(path, pages, kilobytes=60):
    """pages pages, each with a font of its own whose widths are a copy of
    the same large array, an object of its own and no stream."""
    draw = random.Random(1)
    widths = "[" + " ".join(str(draw.randint(0, 99999)) for _ in range(kilobytes * 1024 // 6)) + "]"
    doc = fitz.open()
    for _ in range(pages):
        page = doc.new_page()
        array, font = doc.get_new_xref(), doc.get_new_xref()
        doc.update_object(array, widths)
        doc.update_object(font, f"<< /Type /Font /Subtype /Type0 /BaseFont /X /W {array} 0 R >>")
        doc.xref_set_key(page.xref, "Resources", f"<< /Font << /FX {font} 0 R >> >>")
    doc.save(path)
    doc.close()
    return path


def main():
    with tempfile.TemporaryDirectory() as folder:
        seal = seal_png(os.path.join(folder, "seal.png"))
        long_pdf = make_pdf(os.path.join(folder, "long.pdf"), PAGES)
        out = os.path.join(folder, "out")
        photo = os.path.join(folder, "photo.jpg")
        Image.effect_noise((2400, 1600), 48).convert("RGB").save(photo, quality=85)
        half = downscale.copy_for(photo, None, folder=folder, opacity=50, print_mm=(40, 20))
        real_stdout, sys.stdout = sys.stdout, Sink()
        try:
            alone, both = [], []
            for i in range(PAIRS):
                # In turn, each first every other time, so that a drift of the machine's load falls on both.
                for compacted in ((False, True) if i % 2 == 0 else (True, False)):
                    (both if compacted else alone).append(timed(long_pdf, seal, out, compacted))
            cases = [
                ("20-page invoice, a 600x400 seal", make_pdf(os.path.join(folder, "invoice.pdf"), 20), seal),
                (f"{PAGES:,} pages, the seal", long_pdf, seal),
                ("50 pages, a 2400x1600 photo at 50 % (its 600 dpi copy)",
                 make_pdf(os.path.join(folder, "fifty.pdf"), 50), half),
                (f"{PAGES:,} pages merged, each its own copy of a font and a photo",
                 merged(os.path.join(folder, "merged.pdf"), PAGES), seal),
                (f"{PAGES:,} pages, each its own copy of a 60 KB widths array",
                 widths_copied(os.path.join(folder, "widths.pdf"), PAGES), seal),
            ]
            measured = [(name, sizes(pdf, image, out)) for name, pdf, image in cases]
        finally:
            sys.stdout = real_stdout
    ratios = sorted(b / a for a, b in zip(alone, both))
    paired = statistics.median(ratios)
    print(f"{PAGES:,} pages, every page stamped with a seal, {PAIRS} runs each, in turn (median):")
    print(f"  process_pdf alone {statistics.median(alone):.3f} s; and compacted {statistics.median(both):.3f} s; "
          f"pair by pair {paired:.3f}x (goal: within {TIME_GOAL}x: {'met' if paired <= TIME_GOAL else 'MISSED'})")
    print("result sizes, in bytes: the plain save, garbage=3 + deflate, the window's result")
    for name, (plain, reference, result, took) in measured:
        ratio = result / reference
        print(f"  {name}: {plain:,} / {reference:,} / {result:,}: {ratio:.3f}x the reference "
              f"(goal: within {SIZE_GOAL}x: {'met' if ratio <= SIZE_GOAL else 'MISSED'}), "
              f"{plain / result:.1f}x smaller than the plain save; compacted in {took * 1e3:.1f} ms")


if __name__ == "__main__":
    main()
