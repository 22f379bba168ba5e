"""The date seal (pdf_stamp.seal) as it is drawn: its ring and two lines,
transparent outside the circle, every band's text there whole and clear of
the strokes, long names narrowed and never cut; what it refuses; and the
description the window keeps, whose file is drawn once per look and again
for a seal dated today on a later day."""

import datetime
import math
import os
from dataclasses import replace

import pytest
from PIL import Image, ImageChops, ImageFilter

from pdf_stamp import dates, seal

DAY = datetime.date(2027, 1, 3)
NEXT_DAY = datetime.date(2027, 1, 4)


def px(mm):
    return mm / 25.4 * seal.DPI


def opaque(channel, at=128):
    return channel.point(lambda v: 255 if v >= at else 0)


def text_ink(top, date, bottom, diameter=15):
    """(the seal, the pixels of its text alone): what it has beyond the
    seal with no text."""
    drawn = seal.render(top, date, bottom, diameter)
    strokes = seal.render("", "", "", diameter)
    return drawn, opaque(ImageChops.subtract(drawn.getchannel("A"), strokes.getchannel("A")), 96)


def band_boxes(diameter, size):
    """The boxes, in pixels, of the top, middle and bottom band."""
    c = size / 2
    half = px(seal.HALF_BAND * diameter)
    return [(0, 0, size, round(c - half)), (0, round(c - half), size, round(c + half)),
            (0, round(c + half), size, size)]


def ink_outside(alpha, c, radius):
    """The rows of alpha with ink farther than radius from (c, c)."""
    rows = []
    for y in range(alpha.height):
        dy = abs(y + 0.5 - c)
        reach = math.sqrt(radius * radius - dy * dy) if dy < radius else 0
        left, right = math.floor(c - reach), math.ceil(c + reach)
        if any(alpha.crop(box).getbbox() for box in ((0, y, left, y + 1), (right, y, alpha.width, y + 1)) if box[2] > box[0]):
            rows.append(y)
    return rows


def count(mask):
    return mask.histogram()[255]


def column_runs(mask):
    """How many runs of inked columns mask has, left to right."""
    columns = [mask.crop((x, 0, x + 1, mask.height)).getbbox() is not None for x in range(mask.width)]
    return sum(1 for i, inked in enumerate(columns) if inked and (i == 0 or not columns[i - 1]))


@pytest.mark.parametrize("diameter", [10, 15, 30])
def test_seal_is_a_ring_and_two_lines_at_600_dpi_clear_outside_the_circle(diameter):
    drawn = seal.render("", "", "", diameter)
    assert drawn.mode == "RGBA" and drawn.info["dpi"] == (seal.DPI, seal.DPI)
    assert abs(drawn.width - px(diameter)) <= 1 and drawn.height == drawn.width
    alpha = drawn.getchannel("A")
    size = drawn.width
    c = size / 2
    # A pixel that the circle does not reach (its centre a pixel beyond it) is clear.
    assert not ink_outside(alpha, px(diameter) / 2, px(diameter) / 2 + 1)
    # Down the middle: the ring, the two lines at their heights, the ring.
    column = [alpha.getpixel((int(c), y)) for y in range(size)]
    runs = [y for y in range(size) if column[y] >= 128 and (y == 0 or column[y - 1] < 128)]
    half = px(seal.HALF_BAND * diameter)
    assert len(runs) == 4
    assert runs[0] <= 1 and abs(runs[1] - (c - half)) < px(seal.RING * diameter)
    assert abs(runs[2] - (c + half)) < px(seal.RING * diameter) and runs[3] >= size - px(seal.RING * diameter) - 2
    # Nothing but the strokes: the bands are clear.
    assert count(opaque(alpha, 1)) < 0.3 * size * size


@pytest.mark.parametrize("texts", [
    ("総務部", "2027.01.03", "山田"),
    ("株式会社サンプル商事", "令和元.5.1", "長谷川太郎左衛門"),
    ("経理", "'27.01.03", "一"),
    ("ＡＢＣ（株）", "R9.01.03", "髙﨑"),
])
@pytest.mark.parametrize("diameter", [10, 15, 30])
def test_every_band_has_its_text_clear_of_the_strokes(texts, diameter):
    drawn, text = text_ink(*texts, diameter)
    assert not seal.missing_glyphs("".join(texts))
    for box in band_boxes(diameter, drawn.width):
        assert count(text.crop(box)) > 0.002 * (box[2] - box[0]) * (box[3] - box[1]), box
    # Clear of the ring and the lines by more than the pixel of a blur.
    strokes = opaque(seal.render("", "", "", diameter).getchannel("A"), 1).filter(ImageFilter.MaxFilter(3))
    assert ImageChops.multiply(text, strokes).getbbox() is None


def test_a_long_name_is_narrowed_at_the_band_size_then_made_smaller_whole():
    _, short = text_ink("", "", "山田", 30)
    _, long = text_ink("", "", "長谷川太郎丸", 30)
    box = band_boxes(30, short.width)[2]
    short_box, long_box = short.crop(box).getbbox(), long.crop(box).getbbox()
    # Six characters where three and a half fit: as tall as two, narrowed.
    assert abs((long_box[3] - long_box[1]) - (short_box[3] - short_box[1])) <= 2
    assert (long_box[2] - long_box[0]) < 6 * (short_box[2] - short_box[0]) / 2 * 0.8
    # Twelve: smaller, and every one of them there.
    name = "一二三四五六七九十百千万"
    _, longest = text_ink("", "", name, 30)
    inked = longest.crop(box)
    assert inked.getbbox()[3] - inked.getbbox()[1] < short_box[3] - short_box[1]
    assert column_runs(inked) == len(name)


def test_seal_is_drawn_in_its_colour():
    drawn = seal.render("総務部", "2027.01.03", "山田", 15, "#165E83")
    solid = opaque(drawn.getchannel("A"), 255)
    for band, value in zip(drawn.split(), (0x16, 0x5E, 0x83)):
        assert band.histogram(mask=solid)[value] == count(solid) > 0
    assert seal.render("", "", "", 15, "藍色").tobytes() == seal.render("", "", "", 15, "#165e83").tobytes()


@pytest.mark.parametrize("kwargs, sentence, subject", [
    ({"bottom": "𠮷野"}, seal.GLYPHS_MISSING, "𠮷"),
    ({"top": "\U0001F600部", "bottom": "𠮷"}, seal.GLYPHS_MISSING, "\U0001F600𠮷"),
    ({"diameter_mm": 9.9}, seal.BAD_DIAMETER, "9.9"),
    ({"diameter_mm": "30.5"}, seal.BAD_DIAMETER, "30.5"),
    ({"diameter_mm": "nan"}, seal.BAD_DIAMETER, "nan"),
    ({"diameter_mm": "十五"}, seal.BAD_DIAMETER, "十五"),
    ({"color": "pink"}, seal.BAD_COLOR, "pink"),
    ({"color": "#12345"}, seal.BAD_COLOR, "#12345"),
    ({"color": "#GG0000"}, seal.BAD_COLOR, "#GG0000"),
])
def test_what_cannot_be_drawn_is_refused_and_named(kwargs, sentence, subject):
    asked = {"top": "総務部", "date": "2027.01.03", "bottom": "山田"} | kwargs
    with pytest.raises(seal.SealError) as caught:
        seal.render(**asked)
    assert (caught.value.sentence, caught.value.subject) == (sentence, subject)


@pytest.mark.parametrize("text, rgb", [
    ("朱色", (0xE3, 0x42, 0x34)), ("Vermilion", (0xE3, 0x42, 0x34)), (" #00ff7F ", (0, 255, 127)), ("黒", (0, 0, 0)),
])
def test_colours_by_name_or_hex(text, rgb):
    assert seal.parse_color(text) == rgb


# --- the description the window keeps --------------------------------------------

def test_description_goes_through_the_settings_as_texts():
    kept = seal.Seal("総務部", "2027.01.03", "山田", today=False, form=dates.ERA_KANJI, diameter="18", color="#000000")
    texts = kept.settings()
    assert all(isinstance(k, str) and isinstance(v, str) for k, v in texts.items())
    assert seal.Seal.from_settings(texts) == kept
    assert seal.Seal.from_settings({"x": "10"}) is None
    # What is not a field's kind leaves the field's default.
    damaged = texts | {"seal_today": "yes", "seal_form": "heisei", "seal_top": 3}
    assert seal.Seal.from_settings(damaged) == seal.Seal("", "2027.01.03", "山田", diameter="18", color="#000000")


def test_seal_dated_today_is_drawn_once_a_day_and_again_the_next(tmp_path):
    today = seal.Seal("総務部", bottom="山田", form=dates.ERA)
    first = seal.seal_file(today, tmp_path, DAY)
    assert os.path.dirname(first) == os.path.join(tmp_path, "stamps")
    assert seal.seal_file(today, tmp_path, DAY) == first
    with Image.open(first) as img:
        assert img.size == seal.render("総務部", "R9.01.03", "山田").size
    made = os.stat(first).st_mtime_ns
    assert seal.seal_path(today, tmp_path, DAY) == first
    again = seal.seal_file(today, tmp_path, NEXT_DAY)
    assert again and again != first and os.path.exists(again) and os.stat(first).st_mtime_ns == made
    with Image.open(first) as old, Image.open(again) as new:
        assert old.tobytes() != new.tobytes()
    fixed = seal.Seal("総務部", "R9.01.03", "山田", today=False)
    assert seal.seal_path(fixed, tmp_path, NEXT_DAY) == first
    assert seal.seal_file(fixed, tmp_path, NEXT_DAY) == first


@pytest.mark.parametrize("change", [
    {"top": "経理部"}, {"bottom": "佐藤"}, {"date": "2027.01.04"}, {"diameter": "16"}, {"color": "赤"},
])
def test_every_look_has_its_own_file_and_only_the_look_counts(tmp_path, change):
    base = seal.Seal("総務部", "2027.01.03", "山田", today=False)
    assert seal.seal_path(replace(base, **change), tmp_path) != seal.seal_path(base, tmp_path)
    same = seal.Seal(" 総務部 ", "2027.01.03", "山田", today=False, diameter="15.0", color=seal.VERMILION)
    assert seal.seal_path(same, tmp_path) == seal.seal_path(base, tmp_path)


def test_make_seal_writes_a_png_at_600_dpi_and_leaves_nothing_else(tmp_path):
    out = tmp_path / "seal.png"
    assert seal.make_seal("総務部", "2027.01.03", "山田", "20", "朱色", str(out)) == str(out)
    with Image.open(out) as img:
        assert img.format == "PNG" and img.mode == "RGBA"
        assert [round(v) for v in img.info["dpi"]] == [seal.DPI, seal.DPI]
        assert abs(img.width - px(20)) <= 1
    assert os.listdir(tmp_path) == ["seal.png"]
    with pytest.raises(OSError):
        seal.make_seal("総務部", "2027.01.03", "山田", 15, "朱色", str(tmp_path / "missing" / "seal.png"))
    assert os.listdir(tmp_path) == ["seal.png"]
