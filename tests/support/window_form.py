"""Where the window's form, its preview pane and its buttons lie on a
screenshot of the real window (1000 x 720 unless said), how a field is
filled, and a stand-in for the desktop's file dialog helper."""

from PIL import ImageChops

from pdf_stamp import form, preview
from support.screen import colour_bbox, near

# Where the form's fields sit in the window (1000 x 720 at the screen's
# top-left: there is no window manager). The preview pane, the stamp button
# and the notices are found on the screenshots by their colours.
FIELDS = {
    "pdf": (240, 34), "image": (240, 83), "folder": (230, 132),
    "x": (70, 181), "y": (190, 181), "width": (310, 181), "height": (430, 181),
    "pages": (125, 230), "every": (345, 230),
}
FIELD_TEXT = {name: (x - 52, 172, x + 52, 194) for name, (x, _) in FIELDS.items() if name in ("x", "y", "width", "height")}
FORM = (0, 0, 600, 720)
BUTTON = (54, 97, 142)  # the stamp button when it can be pressed
PANE_BG = tuple(int(preview.PANE_BG[i:i + 2], 16) for i in (1, 3, 5))
BOX = tuple(int(preview.BOX_COLOUR[i:i + 2], 16) for i in (1, 3, 5))
STAMP_RGB = (200, 30, 30)


def pane(img, window=(0, 0, 1000, 720)):
    """The preview pane: beside the form, as large as the window lets it be."""
    return colour_bbox(img, PANE_BG, (600, 0, window[2], window[3]), 3)


def under_pane(where):
    """Where the controls around the pane are, from the pane's box on screen:
    ‹ and › and the page line under it, the bring-back over its foot, the
    余白 field right of the position presets, the opacity slider's thumb at 100%."""
    x0, y0, x1, y1 = where
    cx = (x0 + x1) / 2
    return {"prev": (x0 + 20, y1 + 24), "next": (x1 - 20, y1 + 24), "status": (x0 + 3, y1 + 12, x1 - 37, y1 + 36),
            "bring_back": (cx, y1 - 25), "margin": (cx + 111, y1 + 67), "opacity_top": (cx + 96, y1 + 116)}


def shown_render(pdf, where, index=0):
    """The page as the pane renders it at the pane's size on screen."""
    return preview.Renderer().render(pdf, index, where[2] - where[0] - 2 * preview.FRAME,
                                     where[3] - where[1] - 2 * preview.FRAME)


def fill(s, field, text):
    s.fill(field, FIELDS[field], text)


def no_dialog(img):
    return not near(img.getpixel((300, 700)), (114, 114, 117), 25)


def blue_bbox(img, box):
    """The stamp box's border and handle: clearly blue pixels, partly
    covered ones at the edges included."""
    r, g, b = img.crop(box).split()
    found = ImageChops.subtract(b, r).point(lambda v: 255 if v > 60 else 0).getbbox()
    return found and (found[0] + box[0], found[1] + box[1], found[2] + box[0], found[3] + box[1])


def page_area_in(img, window):
    """The rendered page inside the preview pane: what is not pane colour,
    once it is large (the pane's message alone is one line of text)."""
    where = pane(img, window)
    assert where, "no preview pane on screen"
    bands = [ch.point(lambda v, c=c: 0 if abs(v - c) <= 3 else 255) for ch, c in zip(img.crop(where).split(), PANE_BG)]
    found = ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2]).getbbox()
    if not found or found[3] - found[1] < 100 or found[2] - found[0] < 100:
        return None
    return (found[0] + where[0], found[1] + where[1], found[2] + where[0], found[3] + where[1])


def page_area(img):
    return page_area_in(img, (0, 0, 1000, 720))


def stamp_button(img):
    """The enabled stamp button: a filled block of its colour (a focused
    field's border has that colour too, but only two pixels high)."""
    region = img.crop(FORM)
    bands = [ch.point(lambda v, c=c: 255 if abs(v - c) <= 6 else 0) for ch, c in zip(region.split(), BUTTON)]
    mask = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2])
    width = mask.width
    data = mask.tobytes()
    rows = [y for y in range(mask.height) if data[y * width:(y + 1) * width].count(255) > 60]
    blocks, start = [], None
    for i, y in enumerate(rows):
        if start is None:
            start = y
        if i + 1 == len(rows) or rows[i + 1] != y + 1:
            blocks.append((start, y + 1))
            start = None
    blocks = [b for b in blocks if b[1] - b[0] >= 8]
    if not blocks:
        return None
    top = blocks[0][0]
    found = mask.crop((0, top, width, top + 40)).getbbox()
    return (found[0] + FORM[0], found[1] + top + FORM[1], found[2] + FORM[0], found[3] + top + FORM[1])


def expected_box(origin, render, x_mm, y_mm, w_mm, h_mm):
    x0, y0, x1, y1 = form.stamp_rect(x_mm, y_mm, w_mm, h_mm)
    z = render.zoom
    return (origin[0] + x0 * z, origin[1] + y0 * z, origin[0] + x1 * z, origin[1] + y1 * z)


# A file dialog helper, put on PATH under zenity's name: it notes how it
# was asked and answers with what the file `answer` holds.
FAKE_HELPER = """#!/bin/sh
echo "$@" >> "{log}"
/bin/cat "{answer}"
"""
