"""What the stamp's copies cost: the 50 % opacity copy of a 6000x4000 PNG
against a default Pillow save of the same picture (opened, read and saved
with no options), in turn; then a large JPEG stamped at 50 % on 50 pages,
its copy at the print size's 600 dpi, and the result's size against the
same stamped document saved with garbage=3, deflate=True."""

import os
import shutil
import statistics
import sys
import tempfile
import time

import fitz
from PIL import Image, ImageDraw

import pdf_module as pm
from pdf_stamp import compact, downscale, run as stamp_run

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests")]
from support.doubles import Sink  # noqa: E402
from support.samples import make_pdf  # noqa: E402

PAIRS = 3
TIME_GOAL = 1.2  # the copy against a default save of the same picture
SIZE_GOAL = 1.2  # the result against the same stamped document saved with garbage=3, deflate=True
PRINT_MM = (60, 40)


def large_png(path):
    """6000x4000, lines over noise in the alpha: what a scanned seal with a soft edge looks like to zlib."""
    image = Image.new("RGBA", (6000, 4000), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for x in range(0, 6000, 40):
        draw.line((x, 0, 6000 - x, 4000), fill=(200, 30, 30, 255), width=8)
    image.putalpha(Image.effect_noise((6000, 4000), 40).convert("L"))
    image.save(path, compress_level=1)
    return path


def default_save(path, target):
    start = time.perf_counter()
    with Image.open(path) as image:
        image.load()
        image.save(target)
    return time.perf_counter() - start


def copy(path, folder):
    shutil.rmtree(folder, ignore_errors=True)
    start = time.perf_counter()
    downscale.copy_for(path, None, folder=folder, opacity=50)
    return time.perf_counter() - start


def main():
    with tempfile.TemporaryDirectory() as folder:
        png = large_png(os.path.join(folder, "large.png"))
        saves, copies = [], []
        for i in range(PAIRS):
            for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                if which == 0:
                    saves.append(default_save(png, os.path.join(folder, "plain.png")))
                else:
                    copies.append(copy(png, os.path.join(folder, "data")))
        ratio = statistics.median(c / s for s, c in zip(saves, copies))
        print("50 % copy of a 6000x4000 PNG, in turn with a default Pillow save of it (median):")
        print(f"  default save {statistics.median(saves):.2f} s; the copy {statistics.median(copies):.2f} s: "
              f"{ratio:.3f}x (goal: within {TIME_GOAL}x: {'met' if ratio <= TIME_GOAL else 'MISSED'})")

        jpeg = os.path.join(folder, "photo.jpg")
        Image.effect_noise((3000, 2000), 30).convert("RGB").resize((3000, 2000)).save(jpeg, quality=90)
        pdf = make_pdf(os.path.join(folder, "fifty.pdf"), 50)
        made = downscale.copy_for(jpeg, None, folder=os.path.join(folder, "data"), opacity=50, print_mm=PRINT_MM)
        out = os.path.join(folder, "out")
        os.mkdir(out)
        real_stdout, sys.stdout = sys.stdout, Sink()
        try:
            pm.process_pdf(pdf, made, out, "10", "10", *map(str, PRINT_MM), "", "1", stamp_run.RunPage())
        finally:
            sys.stdout = real_stdout
        plain = os.path.join(out, "output.pdf")
        with fitz.open(plain) as doc:
            doc.save(os.path.join(out, "reference.pdf"), garbage=3, deflate=True)
        plain_size = os.path.getsize(plain)
        compact.compact(plain)
        result, reference = os.path.getsize(plain), os.path.getsize(os.path.join(out, "reference.pdf"))
        with Image.open(made) as image:
            pixels = image.size
        ratio = result / reference
        print(f"a {os.path.getsize(jpeg) / 1e6:.1f} MB 3000x2000 JPEG at 50 %, {PRINT_MM[0]}x{PRINT_MM[1]} mm "
              f"on 50 pages:")
        print(f"  its copy {pixels[0]}x{pixels[1]} ({os.path.getsize(made) / 1e6:.2f} MB); the result "
              f"{result / 1e6:.2f} MB (plain save {plain_size / 1e6:.2f} MB, garbage=3 + deflate "
              f"{reference / 1e6:.2f} MB): {ratio:.3f}x (goal: within {SIZE_GOAL}x: "
              f"{'met' if ratio <= SIZE_GOAL else 'MISSED'})")


if __name__ == "__main__":
    main()
