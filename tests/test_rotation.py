"""Stamps on pages that carry a /Rotate: rendered by Poppler, not by the
library that wrote them, the image stands upright where it was asked for as
the page is seen in a viewer; and the library sees the same call as before on
every unturned page."""

import shutil

import fitz
import pytest
from PIL import Image

import pdf_module
import procs
from doubles import Callable, FitzDouble, NoticePage, Recorded, make_pdf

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
    """The first page as Poppler shows it, one pixel per point."""
    done = procs.run(["pdftoppm", "-r", "72", "-png", "-singlefile", "-f", "1", "-l", "1", pdf, str(prefix)],
                     timeout=60)
    assert done.returncode == 0, done.stderr
    with Image.open(f"{prefix}.png") as image:
        return image.convert("RGB")


def colour_at(image, x, y):
    pixel = image.getpixel((int(x), int(y)))
    return min((RED, BLUE, WHITE), key=lambda c: sum((a - b) ** 2 for a, b in zip(pixel, c)))


@pytest.fixture
def poppler():
    procs.require(["pdftoppm"] if shutil.which("pdftoppm") is None else [],
                  "Poppler, Debian: poppler-utils; it renders the stamped pages for this check")


@pytest.mark.usefixtures("poppler")
@pytest.mark.parametrize("size", [PORTRAIT, LANDSCAPE], ids=["portrait", "landscape"])
@pytest.mark.parametrize("rotation", [0, 90, 180, 270])
def test_stamp_lands_upright_where_asked_as_seen_in_a_viewer(tmp_path, size, rotation):
    pdf = make_pdf(tmp_path / "in.pdf", 1, size=size, rotation=rotation)
    out = tmp_path / "out"
    out.mkdir()
    page = NoticePage()
    pdf_module.process_pdf(pdf, quartered_image(tmp_path / "q.png"), str(out), *ASKED_MM, "1", "", page)
    result = str(out / "output.pdf")
    assert page.notices == ["PDF出力完了: " + result]

    shown = render(result, tmp_path / "shown")
    turned = rotation in (90, 270)
    assert shown.size == (size[::-1] if turned else size)
    x, y, width, height = ASKED_PT
    top_left = colour_at(shown, x + width / 4, y + height / 4)
    bottom_right = colour_at(shown, x + 3 * width / 4, y + 3 * height / 4)
    assert (top_left, bottom_right) == (RED, BLUE)


UNTURN = fitz.Matrix(0, -1, 1, 0, 0, 842)
ASKED = fitz.Rect(ASKED_PT[0], ASKED_PT[1], ASKED_PT[0] + ASKED_PT[2], ASKED_PT[1] + ASKED_PT[3])


@pytest.mark.parametrize("attrs, reads, call", [
    ({"rotation": 0}, ["rotation", "insert_image"], ((ASKED,), {"filename": "q.png"})),
    ({}, ["rotation", "insert_image"], ((ASKED,), {"filename": "q.png"})),
    ({"rotation": 90, "derotation_matrix": UNTURN}, ["rotation", "insert_image", "derotation_matrix"],
     ((ASKED * UNTURN,), {"filename": "q.png", "rotate": 90})),
    ({"rotation": 270, "derotation_matrix": UNTURN}, ["rotation", "insert_image", "derotation_matrix"],
     ((ASKED * UNTURN,), {"filename": "q.png", "rotate": 270})),
], ids=["unturned", "no rotation attribute", "turned 90", "turned 270"])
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
