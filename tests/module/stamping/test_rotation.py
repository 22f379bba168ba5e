"""Stamps on pages that carry a /Rotate, also where the page's CropBox or
MediaBox does not begin at the origin: rendered by Poppler, not by the
library that wrote them, the image stands upright where it was asked for as
the page is seen in a viewer; and the library sees the same call as before on
every unturned page."""

import shutil

import fitz
import pytest
from PIL import Image, ImageChops

import pdf_module
from support import procs
from support.doubles import Callable, FitzDouble, NoticePage, Recorded
from support.samples import make_pdf

PT_PER_MM = 2.834
ASKED_MM = ("10", "20", "50", "25")  # x, y, width, height; the image's own 2:1 shape
ASKED_PT = tuple(float(v) * PT_PER_MM for v in ASKED_MM)
PORTRAIT, LANDSCAPE = (595, 842), (842, 595)
RED, BLUE, WHITE = (255, 0, 0), (0, 0, 255), (255, 255, 255)


def quartered_image(path):
    """A 2:1 image: top-left quarter red, bottom-right quarter blue, the rest white."""
    image = Image.new("RGB", (40, 20), WHITE)
    image.paste(RED, (0, 0, 20, 10))
    image.paste(BLUE, (20, 10, 40, 20))
    image.save(path)
    return str(path)


def render(pdf, prefix):
    """The first page as Poppler shows it, its CropBox as a viewer does, one
    pixel per point."""
    done = procs.run(["pdftoppm", "-cropbox", "-r", "72", "-png", "-singlefile", "-f", "1", "-l", "1", pdf,
                      str(prefix)], timeout=60)
    assert done.returncode == 0, done.stderr
    with Image.open(f"{prefix}.png") as image:
        return image.convert("RGB")


def colour_at(image, x, y):
    pixel = image.getpixel((int(x), int(y)))
    return min((RED, BLUE, WHITE), key=lambda c: sum((a - b) ** 2 for a, b in zip(pixel, c)))


def bbox_of(image, colour, tolerance=60):
    """The bounding box of the pixels close to colour."""
    r, g, b = (band.point(lambda v, c=c: 255 if abs(v - c) < tolerance else 0)
               for band, c in zip(image.split(), colour))
    return ImageChops.multiply(ImageChops.multiply(r, g), b).getbbox()


# The page as made: its size, and the MediaBox and CropBox written into it
# (in the PDF's own space, as cropping tools, scanners and imposition tools
# write them); the part a viewer shows is the CropBox.
PAGES = {
    "portrait": (PORTRAIT, None, None),
    "landscape": (LANDSCAPE, None, None),
    "CropBox inset": (PORTRAIT, (0, 0, 595, 842), (50, 60, 545, 782)),
    "MediaBox moved": (PORTRAIT, (100, 200, 695, 1042), None),
    "both": (PORTRAIT, (100, 200, 695, 1042), (150, 260, 645, 982)),
    # a CropBox that reaches past the MediaBox on every side shows the MediaBox
    "CropBox beyond": (PORTRAIT, (0, 0, 595, 842), (-50, -60, 645, 902)),
    "MediaBox below the origin": (PORTRAIT, (-100, -200, 495, 642), None),
}


def visible_size(size, mediabox, cropbox):
    """The size of the part a viewer shows: the CropBox within the MediaBox."""
    media = mediabox or (0, 0, *size)
    box = cropbox or media
    return (min(box[2], media[2]) - max(box[0], media[0]), min(box[3], media[3]) - max(box[1], media[1]))


@pytest.fixture
def poppler():
    procs.require(["pdftoppm"] if shutil.which("pdftoppm") is None else [],
                  "Poppler, Debian: poppler-utils; it renders the stamped pages for this check")


@pytest.mark.usefixtures("poppler")
@pytest.mark.parametrize("kind", PAGES)
@pytest.mark.parametrize("rotation", [0, 90, 180, 270, -90, 450])
def test_stamp_lands_upright_where_asked_as_seen_in_a_viewer(tmp_path, kind, rotation):
    size, mediabox, cropbox = PAGES[kind]
    pdf = make_pdf(tmp_path / "in.pdf", 1, size=size, rotation=rotation, mediabox=mediabox, cropbox=cropbox)
    out = tmp_path / "out"
    out.mkdir()
    page = NoticePage()
    pdf_module.process_pdf(pdf, quartered_image(tmp_path / "q.png"), str(out), *ASKED_MM, "1", "", page)
    result = str(out / "output.pdf")
    assert page.notices == ["PDF出力完了: " + result]

    shown = render(result, tmp_path / "shown")
    visible = visible_size(size, mediabox, cropbox)
    turned = rotation % 180 == 90
    assert shown.size == (visible[::-1] if turned else visible)
    x, y, width, height = ASKED_PT
    top_left = colour_at(shown, x + width / 4, y + height / 4)
    bottom_right = colour_at(shown, x + 3 * width / 4, y + 3 * height / 4)
    assert (top_left, bottom_right) == (RED, BLUE)
    # The red quarter begins at the asked corner, the blue one ends at the far one.
    red, blue = bbox_of(shown, RED), bbox_of(shown, BLUE)
    assert max(abs(red[0] - x), abs(red[1] - y), abs(blue[2] - (x + width)), abs(blue[3] - (y + height))) <= 1.5, \
        (red, blue)


UNTURN = fitz.Matrix(0, -1, 1, 0, 0, 842)
ASKED = fitz.Rect(ASKED_PT[0], ASKED_PT[1], ASKED_PT[0] + ASKED_PT[2], ASKED_PT[1] + ASKED_PT[3])
A4 = fitz.Rect(0, 0, 595, 842)
TURNED = fitz.Rect(0, 0, 842, 595)  # an A4 page turned by 90 or 270 degrees, as a viewer shows it
TURNED_READS = ["rotation", "insert_image", "derotation_matrix", "cropbox", "mediabox", "rect"]
# An A4 page turned by 90 degrees whose CropBox is [50 60 545 782], and one
# whose CropBox [-50 -60 645 902] reaches past it, as the library gives them
# (the cropbox's y counted down from the MediaBox's top, the derotation made
# for the whole CropBox, the bounds those of the part a viewer shows).
INSET = {"rotation": 90, "derotation_matrix": fitz.Matrix(0, -1, 1, 0, 0, 722), "cropbox": fitz.Rect(50, 60, 545, 782),
         "mediabox": A4, "rect": fitz.Rect(0, 0, 722, 495)}
BEYOND = {"rotation": 90, "derotation_matrix": fitz.Matrix(0, -1, 1, 0, 0, 962),
          "cropbox": fitz.Rect(-50, -60, 645, 902), "mediabox": A4, "rect": TURNED}


@pytest.mark.parametrize("attrs, reads, call", [
    ({"rotation": 0}, ["rotation", "insert_image"], ((ASKED,), {"filename": "q.png"})),
    ({}, ["rotation", "insert_image"], ((ASKED,), {"filename": "q.png"})),
    ({"rotation": 90, "derotation_matrix": UNTURN, "cropbox": A4, "mediabox": A4, "rect": TURNED}, TURNED_READS,
     ((ASKED * UNTURN,), {"filename": "q.png", "rotate": 90})),
    ({"rotation": 270, "derotation_matrix": UNTURN, "cropbox": A4, "mediabox": A4, "rect": TURNED}, TURNED_READS,
     ((ASKED * UNTURN,), {"filename": "q.png", "rotate": 270})),
    (INSET, TURNED_READS,
     ((ASKED * INSET["derotation_matrix"] * fitz.Matrix(1, 0, 0, 1, 50, -60),), {"filename": "q.png", "rotate": 90})),
    (BEYOND, TURNED_READS, ((ASKED * BEYOND["derotation_matrix"],), {"filename": "q.png", "rotate": 90})),
], ids=["unturned", "no rotation attribute", "turned 90", "turned 270", "turned 90, CropBox inset",
        "turned 90, CropBox beyond the MediaBox"])
def test_the_page_double_sees_the_call_for_its_rotation(monkeypatch, log, capsys, attrs, reads, call):
    insert = Callable(log, "insert_image")
    pdf_page = Recorded(log, "pdf_page", insert_image=insert, **attrs)
    monkeypatch.setattr(pdf_module, "fitz", FitzDouble(pages=[pdf_page]))
    page = NoticePage()
    pdf_module.process_pdf("in.pdf", "q.png", "folder", *ASKED_MM, "1", "", page)
    assert log == [("get", "pdf_page", name) for name in reads] + [("call", "insert_image", *call)]
    assert page.notices[0].startswith("PDF出力完了: ")
    # The printed rectangle is the one asked for, whatever the page's rotation.
    assert capsys.readouterr().out.splitlines()[0] == f"DEBUG: Inserting image at {ASKED}"
