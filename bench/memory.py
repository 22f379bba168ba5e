"""The window's memory while a person steps through a scanned PDF: 300
pages, each one image as a scanner writes it (a 150 dpi A4 JPEG of its
own), shown one after the other in the preview. Resident size at the first
page and after the last, with MuPDF's store trimmed as the window trims it
and, for comparison, left alone. Each measurement runs in a fresh
interpreter."""

import io
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

PAGES = 300
GOAL_MIB = 64


def scanned_pdf(path, pages=PAGES):
    import fitz
    from PIL import Image, ImageDraw, ImageFilter
    rng = random.Random(7)
    grain = Image.effect_noise((310, 438), 18).resize((1240, 1754)).convert("L")
    doc = fitz.open()
    for n in range(pages):
        img = Image.merge("RGB", [grain.point(lambda v, s=s: min(255, v + 200 + s)) for s in (4, 2, 0)])
        draw = ImageDraw.Draw(img)
        for _ in range(40):  # lines of "text", different on every page
            x, y = rng.randrange(100, 300), rng.randrange(150, 1600)
            draw.rectangle((x, y, x + rng.randrange(300, 900), y + 14), fill=(40, 40, 50))
        draw.text((120, 80), f"scan {n + 1}", fill=(0, 0, 0))
        img = img.filter(ImageFilter.GaussianBlur(0.8))
        data = io.BytesIO()
        img.save(data, "JPEG", quality=80)
        page = doc.new_page(width=595, height=842)
        page.insert_image(page.rect, stream=data.getvalue())
    doc.save(path)


def child(pdf, trim):
    from window_page import click, fill, open_window, resident_mib

    from pdf_stamp import preview
    from pdf_stamp.view import shown_page
    w, conn, close = open_window(keep_messages=False)
    if not trim:
        w.renderer.store = preview.StoreTrim(growth=float("inf"))
    fill(w, pdf=pdf, pages="1-")
    start = resident_mib()
    peak = start
    for _ in range(PAGES - 1):
        click(w.form.preview.next)
        peak = max(peak, resident_mib())
    assert shown_page(w.state.life) == PAGES
    end = resident_mib()
    print(f"{start:.0f} {end:.0f} {peak:.0f} {w.renderer.store.emptied}")
    close()


def main():
    with tempfile.TemporaryDirectory() as folder:
        pdf = os.path.join(folder, "scanned.pdf")
        scanned_pdf(pdf)
        size = os.path.getsize(pdf) / 2 ** 20
        print(f"stepping through {PAGES} scanned pages ({size:.0f} MiB PDF, one 1240x1754 JPEG a page):")
        for trim in (True, False):
            out = subprocess.run([sys.executable, __file__, "--child", pdf, str(int(trim))],
                                 capture_output=True, text=True, check=True).stdout.split()
            start, end, peak, emptied = (float(v) for v in out)
            grown = end - start
            label = "MuPDF's store trimmed (the window)" if trim else "the store left alone            "
            verdict = f" (goal: within {GOAL_MIB} MiB: {'met' if grown <= GOAL_MIB else 'MISSED'})" if trim else ""
            print(f"  {label}: RSS {start:.0f} -> {end:.0f} MiB (+{grown:.0f}, peak {peak:.0f}), "
                  f"store emptied {emptied:.0f} times{verdict}")


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2], sys.argv[3] == "1")
    else:
        main()
