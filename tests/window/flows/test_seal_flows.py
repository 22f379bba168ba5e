"""Seals through the window's own controls, on real files: a seal scanned
on white paper offered with its paper made transparent, seen so in the
preview and stamped so, over text that shows through; and the date seal
made in the window, which becomes the stamp, is kept with the settings
and is drawn again with the day's date on a later day."""

import fitz
from PIL import Image, ImageDraw, ImageFilter

from support.flet_page import wait_until

PAPER, INK = (246, 244, 240), (200, 30, 40)


def scanned_ring(path, size=400):
    """A red ring on paper, its edge soft as a scan's; the hole is a third of the ring across."""
    img = Image.new("RGB", (size, size), PAPER)
    ImageDraw.Draw(img).ellipse((size // 10, size // 10, size - size // 10, size - size // 10), outline=INK,
                                width=size // 13)
    img.filter(ImageFilter.GaussianBlur(2)).save(path)
    return str(path)


def letter(path):
    """"ABC" in black where the ring's hole will lie."""
    with fitz.open() as doc:
        doc.new_page(width=200, height=200).insert_text((72, 108), "ABC", fontsize=28, color=(0, 0, 0))
        doc.save(path)
    return str(path)


def dark_in_hole(pdf):
    with fitz.open(pdf) as doc:
        pix = doc[0].get_pixmap(dpi=144, clip=fitz.Rect(70, 86, 126, 112))
    gray = Image.frombytes("RGB", (pix.width, pix.height), pix.samples).convert("L")
    return gray.point(lambda v: 255 if v < 80 else 0).histogram()[255]


def test_a_seal_on_white_paper_is_offered_clear_shown_so_and_stamped_so(tmp_path, opened):
    """Stamped as scanned, the paper covered the text under the seal with a white box."""
    scan = scanned_ring(tmp_path / "seal.jpg")
    before = open(scan, "rb").read()
    out = tmp_path / "out"
    out.mkdir()
    o = opened()
    o.type(pdf=letter(tmp_path / "letter.pdf"), image=scan, folder=str(out), x="15", y="15", width="40",
           height="40", pages="1")
    wait_until(lambda: o.form.use_clear.visible)  # judged off the window's threads
    assert o.form.use_clear.value is False
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert dark_in_hole(out / "output.pdf") < 20  # as scanned: the paper hides the text
    o.w.dialogs.close_all()
    shown = o.form.preview.box_image.src_base64
    o.type(use_clear=True, opacity=50)
    wait_until(lambda: o.form.preview.box_image.src_base64 != shown)  # the preview shows the cleared copy
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert dark_in_hole(out / "output.pdf_1.pdf") > 200  # the text shows through
    assert open(scan, "rb").read() == before
    o.w.dialogs.close_all()
    o.type(image=str(tmp_path / "letter.pdf"))  # no image: nothing offered
    assert not o.form.use_clear.visible and not o.w.state.fields.use_clear
