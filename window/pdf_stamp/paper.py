"""A seal photographed or scanned on white paper, stamped so that the
paper does not cover what is under it: whether an image looks like one (no
transparency, a border near white), and a copy in which the paper becomes
transparent.

The copy's alpha grows with the distance from the paper's own white (read
from the border, so a greyish scan clears too), rising over a short range
so that the ink's edge stays as smooth as it was scanned; its colour is
the ink's own, as if taken off the paper (un-premultiplied), so a faint
edge stays the ink's hue instead of turning pink or grey. `clear_white` is
a pure step, Image to Image; `clear_copy` keeps its result once per version
of the person's file beside the window's other copies, with the file's DPI
and EXIF orientation, so that downscale's copies (upright, 600 dpi,
opacity) are made from it as from the file itself:
`downscale.copy_for(paper.clear_copy(path), ...)`."""

import os

from PIL import Image, ImageChops

from pdf_stamp import copies

# Images are judged on a copy at most this large, read with the JPEG
# decoder's own reduction where it has one.
JUDGED = 512
# The border: this share of the shorter side, at least a pixel.
BORDER = 0.02
# Near white: no channel darker than this share below white; a border is
# near white when this share of its pixels are.
NEAR_WHITE = 0.2
WHITE_SHARE = 0.9
# From the paper's white, a distance (the largest of the channels' share
# below it) up to LOW is paper and clears; from HIGH on the ink is whole;
# between, the alpha rises evenly.
LOW, HIGH = 0.08, 0.5
ALPHA_MODES = ("RGBA", "LA", "PA", "RGBa", "La")


def has_transparency(img):
    """Whether any pixel of img may be seen through (an alpha channel that
    is not everywhere opaque, or a transparent colour)."""
    if "transparency" in img.info:
        return True
    if img.mode in ALPHA_MODES:
        return img.getchannel(img.mode[-1]).getextrema()[0] < 255
    return False


def _strips(rgb):
    """The four edges of rgb, as images."""
    w, h = rgb.size
    b = max(1, round(min(w, h) * BORDER))
    return [rgb.crop(box) for box in ((0, 0, w, b), (0, h - b, w, h), (0, b, b, h - b), (w - b, b, w, h - b))
            if box[2] > box[0] and box[3] > box[1]]


def _histograms(rgb):
    """The border's histogram per channel, and that of each pixel's darkest channel."""
    channels = [[0] * 256 for _ in range(3)]
    darkest = [0] * 256
    for strip in _strips(rgb):
        for total, band in zip(channels, strip.split()):
            for value, count in enumerate(band.histogram()):
                total[value] += count
        r, g, b = strip.split()
        for value, count in enumerate(ImageChops.darker(ImageChops.darker(r, g), b).histogram()):
            darkest[value] += count
    return channels, darkest


def _median(histogram):
    half = sum(histogram) / 2
    seen = 0
    for value, count in enumerate(histogram):
        seen += count
        if seen >= half:
            return value
    return 255


def _small_rgb(img):
    small = img.convert("RGB") if img.mode != "RGB" else img
    if max(small.size) > JUDGED:
        small = small.copy()
        small.thumbnail((JUDGED, JUDGED))
    return small


def white_backed(img):
    """Whether img has no transparency and its border is near white: a
    seal on paper, whose paper would cover the page under it."""
    if has_transparency(img):
        return False
    _, darkest = _histograms(_small_rgb(img))
    near = sum(darkest[round(255 * (1 - NEAR_WHITE)):])
    return near >= WHITE_SHARE * sum(darkest)


def white_backed_file(path):
    """white_backed of the image at path, read at a reduced size where its
    format allows; raises what Pillow and the file system raise."""
    with Image.open(path) as img:
        if has_transparency(img):
            return False
        img.draft("RGB", (JUDGED, JUDGED))
        return white_backed(img)


def paper_white(img):
    """(r, g, b) of the paper: the median of the border, each channel."""
    channels, _ = _histograms(_small_rgb(img))
    return tuple(_median(h) for h in channels)


def clear_white(img, paper=None):
    """An RGBA copy of img in which the paper (`paper`, or paper_white's)
    is transparent and the ink keeps its colour, with a soft edge."""
    rgb = img.convert("RGB")
    paper = paper or paper_white(rgb)
    # Each channel's distance below the paper, 0-255 of the way to black.
    below = [band.point([round(max(0, p - v) * 255 / max(p, 1)) for v in range(256)])
             for band, p in zip(rgb.split(), paper)]
    distance = ImageChops.lighter(ImageChops.lighter(below[0], below[1]), below[2])
    low, high = LOW * 255, HIGH * 255
    alpha = distance.point([0 if v <= low else 255 if v >= high else round(255 * (v - low) / (high - low))
                            for v in range(256)])
    # The ink as if lifted off the paper: the distances are the colour
    # premultiplied by an alpha, which Pillow divides out. Where the ink
    # is whole or nearly, that alpha is the copy's, so that over the paper
    # the copy looks as the scan did; near the paper it is the distance,
    # which keeps the hue of what fades out.
    lifted = Image.merge("RGBa", [*below, ImageChops.lighter(alpha, distance)]).convert("RGBA").split()[:3]
    colour = [band.point([round(p * (1 - v / 255)) for v in range(256)]) for band, p in zip(lifted, paper)]
    return Image.merge("RGBA", [*colour, alpha])


def clear_copy(path, folder=None):
    """The path of clear_white's copy of the image at path, made unless it
    is there already, among the window's copies in `folder` (the data
    folder when None); the file at path is only read. Raises what Pillow
    and the file system raise."""
    stem = os.path.splitext(os.path.basename(path))[0]
    target = copies.copy_path(copies.stamps_folder(folder), stem, f"-clear-{copies.version_digest(path)}.png")
    if os.path.exists(target):
        return target
    with Image.open(path) as img:
        img.load()
        cleared = clear_white(img)
        options = {}
        if img.info.get("dpi"):
            options["dpi"] = img.info["dpi"]
        exif = img.getexif()
        if exif:
            options["exif"] = exif
    os.makedirs(os.path.dirname(target), exist_ok=True)
    return copies.save_png(cleared, target, **options)
