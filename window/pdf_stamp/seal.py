"""The date seal (データ印): a circle split by two lines into three bands, a
department or company above, a date in the middle, a name below, drawn
into a transparent PNG at 600 dpi with the CJK font that PyMuPDF carries
(nothing is fetched). Each band's text takes the band's size and is
narrowed where it is too long for the band; only a text that would be
narrowed beyond half its width is made smaller too, so none is ever cut.

A seal is described by a small value (`Seal`: its fields, and whether it
is dated today) that the settings keep as texts; each description has a
file of its own among the window's copies, drawn once, so a seal dated
today gets a new file, drawn again, on a later day."""

import datetime
import functools
import hashlib
import json
import math
import os
import re
from dataclasses import dataclass, fields
from typing import Any

import fitz
from PIL import Image

from pdf_stamp import copies, dates

DPI = 600
PT_PER_MM = 72 / 25.4
DIAMETER = 15.0  # mm
SMALLEST, LARGEST = 10.0, 30.0  # mm
# The red of seal ink (朱肉), as colour lists name vermilion.
VERMILION = "#E34234"
DEFAULT_COLOR = "朱色"
COLORS = {
    "朱色": VERMILION, "朱": VERMILION, "vermilion": VERMILION,
    "赤": "#D7000F", "red": "#D7000F",
    "藍色": "#165E83", "藍": "#165E83", "indigo": "#165E83",
    "黒": "#000000", "black": "#000000",
}
HEX_COLOR = re.compile(r"#[0-9A-Fa-f]{6}")

# The drawing, in fractions of the diameter: the ring's stroke, the half
# height of the middle band (between the lines' centres), the clearance
# kept between any text and a stroke. A line is a little finer than the ring.
RING = 0.035
LINE = 0.75  # of the ring's stroke
HALF_BAND = 0.17
CLEARANCE = 0.03
# How much of a band's height its text takes, and the narrowest a text may
# be drawn (of its own width) before it is made smaller instead.
NAME_FILL = 0.62
DATE_FILL = 0.55
NARROWEST = 0.5
# A change to how seals are drawn changes every seal's file name.
LOOK = 1

# What the window says.
GLYPHS_MISSING = "印の書体にない文字があります"
BAD_DIAMETER = "印の直径は 10〜30 mm で指定してください"
BAD_COLOR = "印の色は #RRGGBB か 朱色・赤・藍色・黒 で指定してください"
REDRAWN = "日付印を今日の日付で描き直しました"
NO_DATE = "日付を入力してください"
NOT_DRAWN = "日付印を描けません"
NO_ERA = "この日付は元号で書けません"
# The colours a person picks by name, each once.
COLOR_NAMES = ("朱色", "赤", "藍色", "黒")


class SealError(ValueError):
    """A seal that cannot be drawn as asked: a sentence for the person and
    the text it is about."""

    def __init__(self, sentence, subject):
        super().__init__(f"{sentence}: {subject}")
        self.sentence = sentence
        self.subject = subject


@functools.lru_cache(maxsize=1)
def font():
    return fitz.Font("japan")


def missing_glyphs(text):
    """The characters of text, each once, that the seal's font has no glyph
    for (they would show as empty boxes)."""
    return "".join(sorted({c for c in text if not font().has_glyph(ord(c))}))


def parse_color(text):
    """(r, g, b), 0-255, of `#RRGGBB` or one of COLORS; raises SealError."""
    value = COLORS.get(text.strip().lower(), text.strip())
    if not HEX_COLOR.fullmatch(value):
        raise SealError(BAD_COLOR, text)
    return tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))


def parse_diameter(value):
    """The diameter in mm of a number or a field's text; raises SealError."""
    try:
        mm = float(value)
    except (TypeError, ValueError):
        raise SealError(BAD_DIAMETER, str(value)) from None
    if not SMALLEST <= mm <= LARGEST:  # also refuses nan
        raise SealError(BAD_DIAMETER, str(value))
    return mm


def _checked(top, date, bottom, diameter_mm, color):
    missing = missing_glyphs(top + date + bottom)
    if missing:
        raise SealError(GLYPHS_MISSING, missing)
    return [t.strip() for t in (top, date, bottom)], parse_diameter(diameter_mm), parse_color(color)


# --- the drawing -------------------------------------------------------------

REF = 100.0  # the font size, in pixels, at which a text's ink is measured


@functools.lru_cache(maxsize=256)
def ink(text):
    """The box of the ink of text set at size 1 from the origin on its
    baseline, y down: (x0, y0, x1, y1), or None when it leaves no ink."""
    doc = fitz.open()
    try:
        page = doc.new_page(width=REF * (len(text) + 2), height=REF * 3)
        writer = fitz.TextWriter(page.rect)
        writer.append((REF, 2 * REF), text, font=font(), fontsize=REF)
        writer.write_text(page)
        pix = page.get_pixmap(alpha=True)
        box = Image.frombytes("L", (pix.width, pix.height), bytes(pix.samples)[3::4]).getbbox()
    finally:
        doc.close()
    if box is None:
        return None
    return tuple((v - o) / REF for v, o in zip(box, (REF, 2 * REF, REF, 2 * REF)))


def tallness(box):
    """The height a text of ink `box` is sized by: a text of low strokes
    only (一, ー) is sized as a digit is, not blown up to the band."""
    digit = ink("0")
    return max(box[3] - box[1], digit[3] - digit[1])


def _fit(box, height, room):
    """(height, horizontal scale) of text whose ink `box` takes `height`,
    narrowed to `room(height)`, the width there is at that height; smaller
    only where it would be narrowed beyond NARROWEST."""
    aspect = (box[2] - box[0]) / tallness(box)

    def scale(h):
        return room(h) / (aspect * h)
    if scale(height) >= 1:
        return height, 1.0
    if scale(height) >= NARROWEST:
        return height, scale(height)
    low, high = 0.0, height
    for _ in range(40):
        mid = (low + high) / 2
        low, high = (mid, high) if scale(mid) >= NARROWEST else (low, mid)
    return low, NARROWEST


def bands(diameter):
    """For the top, middle and bottom band of a seal of this diameter (mm,
    centre at 0, y down): (the height its text takes, the width there is at
    a height, the centre's y for a height)."""
    r = diameter / 2
    ring = RING * diameter
    line = LINE * ring
    clear = CLEARANCE * diameter
    inside = r - ring - clear  # no text beyond this radius
    edge = HALF_BAND * diameter + line / 2 + clear  # nor nearer the centre than this, above and below
    middle = HALF_BAND * diameter - line / 2 - clear  # nor farther than this, in the middle

    def chord(y):
        return 2 * math.sqrt(max(0.0, inside * inside - y * y))
    name = NAME_FILL * (inside - edge)
    return (
        (name, lambda h: chord(edge + h), lambda h: -(edge + h / 2)),
        (DATE_FILL * 2 * middle, lambda h: chord(h / 2), lambda h: 0.0),
        (name, lambda h: chord(edge + h), lambda h: edge + h / 2),
    )


def render(top, date, bottom, diameter_mm=DIAMETER, color=DEFAULT_COLOR):
    """The seal as a PIL image (RGBA, transparent outside the ink, 600 dpi
    in its info); raises SealError."""
    texts, diameter, rgb = _checked(top, date, bottom, diameter_mm, color)
    ink_color = tuple(c / 255 for c in rgb)
    side = diameter * PT_PER_MM
    centre = side / 2
    ring = RING * diameter * PT_PER_MM
    half = HALF_BAND * diameter * PT_PER_MM
    doc = fitz.open()
    try:
        page = doc.new_page(width=side, height=side)
        shape = page.new_shape()
        shape.draw_circle((centre, centre), centre - ring / 2)
        shape.finish(color=ink_color, width=ring)
        # The lines end inside the ring's stroke, so that they meet it whole.
        reach = math.sqrt((centre - ring / 2) ** 2 - half * half)
        for y in (centre - half, centre + half):
            shape.draw_line((centre - reach, y), (centre + reach, y))
        shape.finish(color=ink_color, width=LINE * ring)
        shape.commit()
        for text, (height, room, middle_y) in zip(texts, bands(diameter)):
            box = ink(text) if text else None
            if box is None:
                continue
            h, stretch = _fit(box, height, room)
            size = h * PT_PER_MM / tallness(box)
            at = fitz.Point(centre, centre + middle_y(h) * PT_PER_MM)
            writer = fitz.TextWriter(page.rect)
            writer.append((at.x - (box[0] + box[2]) / 2 * size, at.y - (box[1] + box[3]) / 2 * size), text,
                          font=font(), fontsize=size)
            writer.write_text(page, color=ink_color, morph=(at, fitz.Matrix(stretch, 1)))
        pix = page.get_pixmap(dpi=DPI, alpha=True)
        # MuPDF's samples are premultiplied; a PNG's are not.
        image = Image.frombytes("RGBa", (pix.width, pix.height), bytes(pix.samples)).convert("RGBA")
    finally:
        doc.close()
    image.info["dpi"] = (DPI, DPI)
    return image


def make_seal(top, date, bottom, diameter_mm, color, out_path):
    """Draws the seal into the PNG file out_path (its folder must be
    there) and returns out_path; raises SealError and OSError."""
    # A seal is small, and may be sent on as it is: packed as tight as Pillow packs it.
    copies.save_png(render(top, date, bottom, diameter_mm, color), out_path, optimize=True, dpi=(DPI, DPI))
    return out_path


# --- the seal the window keeps --------------------------------------------------

@dataclass(frozen=True)
class Seal:
    """A seal as the window's fields describe it, every field a text, as
    the settings keep them."""
    top: str = ""
    date: str = ""  # drawn as written, unless the seal is dated today
    bottom: str = ""
    today: bool = True  # dated the day it is drawn, in `form`
    form: str = dates.WESTERN
    diameter: str = "15"  # mm
    color: str = DEFAULT_COLOR

    def date_for(self, day=None):
        """The date drawn on `day` (today when None); raises dates.NoEra."""
        return dates.date_text(day, self.form) if self.today else self.date

    def settings(self):
        """{name: text} for the settings file, its names SETTINGS."""
        return {PREFIX + f.name: _as_text(getattr(self, f.name)) for f in fields(self)}

    @classmethod
    def from_settings(cls, kept):
        """The seal the settings kept, or None when they kept none; a value
        that is not the field's kind leaves the field's default."""
        if not any(name in kept for name in SETTINGS):
            return None
        values: dict[str, Any] = {}
        for f in fields(cls):
            value = kept.get(PREFIX + f.name)
            if not isinstance(value, str):
                continue
            if f.name == "today":
                if value in ("1", "0"):
                    values[f.name] = value == "1"
            elif f.name != "form" or value in dates.FORMS:
                values[f.name] = value
        return cls(**values)


def problem(seal, day=None):
    """The SealError that keeps `seal` from being drawn on `day` (today
    when None), or None: what seal_file would raise, told beforehand."""
    try:
        date = seal.date_for(day)
    except dates.NoEra:
        return SealError(NO_ERA, (day or datetime.date.today()).isoformat())
    if not date.strip():
        return SealError(NO_DATE, "日付")
    try:
        _checked(seal.top, date, seal.bottom, seal.diameter, seal.color)
    except SealError as exc:
        return exc
    return None


PREFIX = "seal_"
SETTINGS = tuple(PREFIX + f.name for f in fields(Seal))  # the names the settings keep a seal under
IMAGE_KEY = PREFIX + "image"  # and the file it was last drawn into


def _as_text(value):
    return ("1" if value else "0") if isinstance(value, bool) else value


def seal_path(seal, folder=None, day=None):
    """Where the copy of `seal` as drawn on `day` is kept: a name of its
    own for every look (texts, date, diameter, colour), among the window's
    copies in `folder` (the data folder when None). Raises SealError and
    dates.NoEra."""
    date = seal.date_for(day)
    texts, diameter, rgb = _checked(seal.top, date, seal.bottom, seal.diameter, seal.color)
    look = json.dumps([LOOK, *texts, diameter, list(rgb)], ensure_ascii=False)
    digest = hashlib.sha256(look.encode()).hexdigest()[:12]
    return os.path.join(copies.stamps_folder(folder), f"seal-{diameter:g}mm-{digest}.png")


def seal_file(seal, folder=None, day=None):
    """The path of the copy of `seal` as drawn on `day`, drawn unless it is
    there already; raises SealError, dates.NoEra and OSError."""
    day = day or datetime.date.today()  # one day for the name and the drawing, also at midnight
    target = seal_path(seal, folder, day)
    if not os.path.exists(target):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        make_seal(seal.top, seal.date_for(day), seal.bottom, seal.diameter, seal.color, target)
    return target

