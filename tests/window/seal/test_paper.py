"""A seal scanned on white paper (pdf_stamp.paper): which images look like
one, the copy in which the paper turns transparent (soft edge, the ink's
own colour), stamped by the module over text that then shows through,
made once per version of the person's file, and downscale's copies made
from it as from the file."""

import colorsys
import os

import fitz
import pytest
from PIL import Image, ImageDraw, ImageFilter

from pdf_stamp import downscale, paper
from support.stamping import run

PAPER = (246, 244, 240)
INK = (200, 30, 40)


def ring(size=400, background=PAPER, mode="RGB", blur=2):
    """A red ring on paper, its edge blurred as a scan's is; the hole is a
    third of the ring across around its centre."""
    img = Image.new("RGB", (size, size), background)
    ImageDraw.Draw(img).ellipse((size // 10, size // 10, size - size // 10, size - size // 10), outline=INK,
                                width=size // 13)
    img = img.filter(ImageFilter.GaussianBlur(blur)) if blur else img
    return img.convert(mode)


def framed(frame):
    img = ring()
    ImageDraw.Draw(img).rectangle((0, 0, 399, 399), outline=frame, width=12)
    return img


def transparent_ring():
    img = ring().convert("RGBA")
    img.putalpha(ring().convert("L").point(lambda v: 255 if v < 200 else 0))
    return img


def palette_with_transparency():
    img = ring().convert("P")
    img.info["transparency"] = 0
    return img


@pytest.mark.parametrize("make, expected", [
    (lambda: ring(), True),
    (lambda: ring(background=(255, 255, 255), blur=0), True),
    (lambda: ring(mode="RGBA"), True),  # an alpha channel, opaque everywhere
    (lambda: ring(mode="L"), True),
    (lambda: ring(background=(225, 228, 230), mode="CMYK"), True),
    (lambda: ring(background=(120, 120, 120)), False),  # a photo's grey
    (lambda: framed((20, 20, 20)), False),  # a dark frame around the seal
    (transparent_ring, False),
    (palette_with_transparency, False),
])
def test_which_images_look_like_a_seal_on_white_paper(make, expected):
    assert paper.white_backed(make()) is expected


@pytest.mark.parametrize("fmt", ["JPEG", "PNG"])
def test_a_large_file_is_judged_as_the_image_is(tmp_path, fmt):
    path = tmp_path / f"scan.{fmt.lower()}"
    ring(3000).save(path, fmt)
    assert paper.white_backed_file(path)
    framed((20, 20, 20)).save(path, fmt)
    assert not paper.white_backed_file(path)


@pytest.mark.parametrize("pixel, alpha", [
    ((255, 255, 255), 0),
    ((250, 248, 252), 0),  # paper's noise
    ((255, 236, 236), 0),  # barely tinted
    ((255, 0, 0), 255),
    ((0, 0, 0), 255),
    (INK, 255),
    ((20, 40, 160), 255),
    ((255, 200, 200), "part"),
    ((235, 190, 140), "part"),
    ((180, 180, 180), "part"),
])
def test_paper_clears_and_ink_keeps_its_colour(pixel, alpha):
    img = Image.new("RGB", (40, 40), (255, 255, 255))
    img.paste(pixel, (15, 15, 25, 25))
    out = paper.clear_white(img).getpixel((20, 20))
    assert out[3] == alpha if alpha != "part" else 0 < out[3] < 255
    if out[3] == 0:
        return
    # Over white it looks as it was scanned, and its channels stand in the
    # same order (the hue), however faint.
    seen = [round(c * out[3] / 255 + 255 * (1 - out[3] / 255)) for c in out[:3]]
    assert all(abs(s - p) <= 2 for s, p in zip(seen, pixel)), (seen, pixel)
    order = sorted(range(3), key=lambda i: pixel[i])
    assert sorted(range(3), key=lambda i: out[i]) == order or len(set(pixel)) == 1


def test_the_inks_edge_stays_soft_and_red():
    cleared = paper.clear_white(ring())
    assert cleared.getpixel((0, 0))[3] == 0 and cleared.getpixel((200, 200))[3] == 0
    scanned = ring()
    edge = [x for x in range(200) if 0 < cleared.getpixel((x, 200))[3] < 255]
    assert len(edge) >= 4  # on each side of the stroke, more than a step
    ink_hue = colorsys.rgb_to_hsv(*INK)[0]
    for x in edge:
        hue, saturation, _ = colorsys.rgb_to_hsv(*cleared.getpixel((x, 200))[:3])
        assert abs(hue - ink_hue) < 0.02, x
        # The paper taken out of it: richer than the scan's pixel there.
        assert saturation > colorsys.rgb_to_hsv(*scanned.getpixel((x, 200)))[1], x


def text_pixels(pdf, clip):
    """How many dark pixels the first page of pdf shows inside clip."""
    with fitz.open(pdf) as doc:
        pix = doc[0].get_pixmap(dpi=144, clip=clip)
    gray = Image.frombytes("RGB", (pix.width, pix.height), pix.samples).convert("L")
    return gray.point(lambda v: 255 if v < 80 else 0).histogram()[255]


@pytest.mark.parametrize("fmt", ["JPEG", "PNG"])
def test_text_inside_a_stamped_ring_shows_through_the_cleared_copy(tmp_path, notice_ft, fmt):
    doc = fitz.open()
    page = doc.new_page(width=200, height=200)
    page.insert_text((72, 108), "ABC", fontsize=28, color=(0, 0, 0))
    pdf = tmp_path / "letter.pdf"
    doc.save(pdf)
    doc.close()
    scan = tmp_path / f"seal.{fmt.lower()}"
    ring().save(scan, fmt)
    assert paper.white_backed_file(scan)
    hole = fitz.Rect(70, 86, 126, 112)  # the text, inside the ring's hole
    there = text_pixels(pdf, hole)
    assert there > 200
    sizes = ("15", "15", "40", "40")  # the ring's hole is 22-48 mm across the page

    def stamped(image, name):
        folder = tmp_path / name
        folder.mkdir()
        assert run(str(pdf), str(image), folder, "1", "", sizes).notices[-1].startswith("PDF出力完了: ")
        return folder / "output.pdf"
    assert text_pixels(stamped(scan, "as-scanned"), hole) < there * 0.05  # the paper covers it
    result = stamped(paper.clear_copy(str(scan), tmp_path / "data"), "cleared")
    assert text_pixels(result, hole) > there * 0.95
    with fitz.open(result) as done:
        pix = done[0].get_pixmap(dpi=72, clip=fitz.Rect(99, 57, 100, 58))  # on the ring, at its top
    assert pix.pixel(0, 0)[0] > 150 and pix.pixel(0, 0)[1] < 90


def test_the_copy_is_made_once_per_version_and_the_file_only_read(tmp_path):
    scan = tmp_path / "seal.png"
    ring().save(scan)
    before = (scan.read_bytes(), os.stat(scan).st_mtime_ns)
    data = tmp_path / "data"
    first = paper.clear_copy(str(scan), data)
    assert os.path.dirname(first) == os.path.join(data, "stamps")
    made = os.stat(first).st_mtime_ns
    assert paper.clear_copy(str(scan), data) == first and os.stat(first).st_mtime_ns == made
    assert (scan.read_bytes(), os.stat(scan).st_mtime_ns) == before
    ring(300).save(scan)
    second = paper.clear_copy(str(scan), data)
    assert second != first and os.path.exists(first)
    with Image.open(second) as img:
        assert img.size == (300, 300)
    assert sorted(os.listdir(data / "stamps")) == sorted(os.path.basename(p) for p in (first, second))


def test_downscales_copies_are_made_from_it_as_from_the_file(tmp_path):
    """A phone's photo: stored on its side (EXIF orientation 6), 300 dpi."""
    scan = tmp_path / "photo.jpg"
    img = ring(400).crop((0, 0, 400, 300))
    exif = Image.Exif()
    exif[0x0112] = 6
    img.save(scan, "JPEG", dpi=(300, 300), exif=exif)
    data = tmp_path / "data"
    cleared = paper.clear_copy(str(scan), data)
    with Image.open(cleared) as img:
        assert img.size == (400, 300) and round(img.info["dpi"][0]) == 300
    upright = downscale.copy_for(cleared, None, data, upright=True, opacity=50)
    with Image.open(upright) as img:
        assert img.size == (300, 400) and img.mode == "RGBA"
        low, high = img.getchannel("A").getextrema()
        assert low == 0 and 120 <= high <= 130
    small = downscale.copy_for(cleared, (200, 150), data)
    with Image.open(small) as img:
        assert img.size == (200, 150) and img.getpixel((0, 0))[3] == 0
        assert round(img.info["dpi"][0]) == 600
