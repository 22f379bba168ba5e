"""Stamps an image onto a generated sample PDF with pdf_module, the way the
desktop window does it, and prints where the result went.

Run with `make demo` from a clean clone, or `python examples/demo.py [folder]`
inside an environment where pdf_module is installed."""

import os
import sys

import fitz
from PIL import Image, ImageDraw

import pdf_module


class Field:
    """Stands in for a Flet text field: a value and a refresh."""

    def __init__(self, value=""):
        self.value = value

    def update(self):
        pass


class Picked:
    def __init__(self, path):
        self.path = path


class PickEvent:
    """Stands in for a file picker's result event."""

    def __init__(self, path):
        self.files = [Picked(path)]


class ConsolePage:
    """Stands in for the Flet page: every dialog that the module opens is
    printed to the terminal instead of being drawn."""

    def __init__(self):
        self.dialog = None
        self.notices = []

    def open(self, dlg):
        text = dlg.title.value
        self.notices.append(text)
        print(f"[dialog] {text}")

    def update(self):
        pass


def make_samples(folder):
    pdf_path = os.path.join(folder, "sample.pdf")
    doc = fitz.open()
    for number in range(1, 7):
        page = doc.new_page(width=595, height=842)  # A4 in points
        page.insert_text((72, 220), f"Sample document, page {number}", fontsize=24)
        page.insert_text((72, 260), "The stamp lands at 20 mm / 20 mm from the top left.", fontsize=12)
    doc.save(pdf_path)
    doc.close()

    image_path = os.path.join(folder, "stamp.jpg")
    image = Image.new("RGB", (600, 300), "white")
    draw = ImageDraw.Draw(image)
    draw.rectangle((10, 10, 589, 289), outline=(200, 20, 20), width=16)
    draw.text((60, 120), "APPROVED", fill=(200, 20, 20), font_size=90)
    image.save(image_path, dpi=(300, 300))
    return pdf_path, image_path


def main(folder):
    os.makedirs(folder, exist_ok=True)
    pdf_path, image_path = make_samples(folder)
    print(f"sample PDF:   {pdf_path}")
    print(f"stamp image:  {image_path}")

    # Picking the image proposes its print size from its pixels and resolution.
    image_field, width_field, height_field = Field(), Field(), Field()
    pdf_module.select_image(PickEvent(image_path), image_field, width_field, height_field)
    print(f"proposed size: {width_field.value} mm x {height_field.value} mm "
          f"(ratio {pdf_module.original_ratio})")

    # Halving the width keeps the ratio.
    width_field.value = str(float(width_field.value) / 2)
    pdf_module.update_image_size(None, True, width_field, height_field)
    print(f"after editing the width: {width_field.value} mm x {height_field.value} mm")

    # Pages 1 and 3, and every fourth page.
    page = ConsolePage()
    pdf_module.process_pdf(pdf_path, image_path, folder, "20", "20", width_field.value,
                           height_field.value, "1,3", "4", page)

    done = [n for n in page.notices if n.startswith("PDF出力完了: ")]
    if not done:
        print("stamping did not complete", file=sys.stderr)
        return 1
    result = done[-1].split(": ", 1)[1]
    with fitz.open(result) as stamped:
        pages = [p.number + 1 for p in stamped if p.get_images()]
        preview = os.path.join(folder, os.path.basename(result) + ".page1.png")
        stamped[0].get_pixmap(dpi=60).save(preview)
    print(f"stamped PDF:  {result} (image on pages {pages})")
    print(f"preview:      {preview}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join("out", "demo")))
