"""The preview (pdf_stamp.preview) held against what the module really
does: the box it draws is where a run puts the image, on pages of every
size, turn and box, and each page is rendered once at the pane's size."""

import fitz
import pytest
from PIL import Image, ImageChops

import pdf_module as pm
from pdf_stamp import form, preview, view
from pdf_stamp.pages import announce
from support.samples import make_pdf, stamped_pages
from support.stamping import run


PAGES = [  # width, height, rotation
    (595, 842, 0),
    (842, 595, 0),
    (200, 300, 0),
    (612, 792, 90),
    (595, 842, 180),
    (300, 500, 270),
]
# Pages whose box does not begin at the origin: MediaBox and CropBox in the
# PDF's own space, as cropping tools, scanners and imposition tools write them.
BOXES = {"CropBox inset": ((0, 0, 595, 842), (50, 60, 545, 782)),
         "MediaBox moved": ((100, 200, 695, 1042), None),
         "both": ((100, 200, 695, 1042), (150, 260, 645, 982)),
         "CropBox beyond": ((0, 0, 595, 842), (-50, -60, 645, 902))}
BOXED = [(name, rot) for name in BOXES for rot in (0, 90, 180, 270)]


def two_tone(path):
    """Red left half, green right half: shows where the image lands and
    that it stands upright."""
    img = Image.new("RGB", (80, 40), (220, 20, 20))
    img.paste((20, 200, 20), (40, 0, 80, 40))
    img.save(path)
    return str(path)


def coloured_bbox(pix, colour, tolerance=60):
    img = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    r, g, b = (ch.point(lambda v, c=c: 255 if abs(v - c) < tolerance else 0) for ch, c in zip(img.split(), colour))
    return ImageChops.multiply(ImageChops.multiply(r, g), b).getbbox()


@pytest.fixture
def mixed_pdf(tmp_path):
    doc = fitz.open()
    for w, h, rot in PAGES:
        page = doc.new_page(width=w, height=h)
        page.insert_text((20, 40), f"{w}x{h} /Rotate {rot}")
        page.set_rotation(rot)
    for name, rot in BOXED:
        page = doc.new_page(width=595, height=842)
        page.insert_text((120, 300), f"{name} /Rotate {rot}")
        for key, box in zip(("MediaBox", "CropBox"), BOXES[name]):
            if box:
                doc.xref_set_key(page.xref, key, "[{} {} {} {}]".format(*box))
        page.set_rotation(rot)
    path = tmp_path / "mixed.pdf"
    doc.save(path)
    return str(path)


@pytest.mark.parametrize("index", range(len(PAGES) + len(BOXED)),
                         ids=[f"{w}x{h}-rot{r}" for w, h, r in PAGES] + [f"{b}-rot{r}" for b, r in BOXED])
def test_preview_box_is_where_the_run_puts_the_image(tmp_path, mixed_pdf, notice_ft, index):
    sizes = ("12.5", "30", "40", "20")
    image = two_tone(tmp_path / "tone.png")
    notes = run(mixed_pdf, image, tmp_path, str(index + 1), "", sizes).notices
    assert notes[-1].startswith("PDF出力完了: ")
    total = preview.Renderer().page_count(mixed_pdf)
    assert announce(str(index + 1), "", total).pages == stamped_pages(str(tmp_path / "output.pdf")) == [index + 1]
    r = preview.Renderer().render(mixed_pdf, index)
    expect = form.stamp_rect(*sizes)

    with fitz.open(tmp_path / "output.pdf") as doc:
        page = doc[index]
        assert (r.page_width, r.page_height) == (page.rect.width, page.rect.height)
        (xref, *_), = page.get_images()
        # The library makes a turned page's rotation matrix for its whole
        # CropBox; the image's rectangle lies in the unturned space of the
        # part a viewer shows, so the turn is moved to put that part at 0, 0.
        turn = page.rotation_matrix
        unturned = page.rect * page.derotation_matrix
        corner = (fitz.Rect(0, 0, unturned.width, unturned.height) * turn).tl
        shown = page.get_image_rects(xref)[0] * turn * fitz.Matrix(1, 0, 0, 1, -corner.x, -corner.y)
        mm = 1 / pm.mm_to_pt(1)
        assert max(abs(a - b) for a, b in zip(shown, expect)) * mm < 0.5, (shown, expect)
        # The output rendered at the preview's scale: red and green halves
        # where the preview draws the box, side by side and upright.
        pix = page.get_pixmap(matrix=fitz.Matrix(r.zoom, r.zoom), alpha=False)
    assert (pix.width, pix.height) == (r.width, r.height)
    red, green = coloured_bbox(pix, (220, 20, 20)), coloured_bbox(pix, (20, 200, 20))
    x0, y0, x1, y1 = (v * r.zoom for v in expect)
    assert red and green
    assert abs(red[0] - x0) <= 1.5 and abs(green[2] - x1) <= 1.5
    assert abs(red[1] - y0) <= 1.5 and abs(red[3] - y1) <= 1.5
    assert red[2] <= green[0] + 1  # red on the left: upright


def test_each_page_is_rendered_once_at_pane_size(tmp_path, monkeypatch):
    pdf = make_pdf(tmp_path / "in.pdf", 3)
    renders = []
    real = fitz.Page.get_pixmap
    monkeypatch.setattr(fitz.Page, "get_pixmap", lambda self, **kw: renders.append(self.number) or real(self, **kw))
    r = preview.Renderer()
    first = r.render(pdf, 2)
    assert r.render(pdf, 2) is first and renders == [2]
    assert max(first.width / preview.PANE_W, first.height / preview.PANE_H) == pytest.approx(1, abs=0.01)
    make_pdf(tmp_path / "in.pdf", 4, size=(300, 300))  # the file changed: rendered afresh
    assert r.page_count(pdf) == 4 and r.render(pdf, 2) is not first and renders == [2, 2]


def test_box_follows_the_module_conversion():
    assert form.stamp_rect("10", "20", "50", "20") == (28.34, 56.68, 170.04000000000002, 113.36)
    assert form.stamp_rect("", "0", "1", "1") is None
    assert view.to_mm(pm.mm_to_pt(73.25)) in (73.2, 73.3)
