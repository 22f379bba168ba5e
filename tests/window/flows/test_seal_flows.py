"""Seals through the window's own controls, on real files: a seal scanned
on white paper offered with its paper made transparent, seen so in the
preview and stamped so, over text that shows through; and the date seal
made in the window, which becomes the stamp, is kept with the settings
and is drawn again with the day's date on a later day."""

import datetime
import json
import os
import pathlib
from types import SimpleNamespace

import fitz
import pytest
from PIL import Image, ImageDraw, ImageFilter

import pdf_module as pm
from pdf_stamp import dates, sense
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
    before = pathlib.Path(scan).read_bytes()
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
    assert pathlib.Path(scan).read_bytes() == before
    o.w.dialogs.close_all()
    o.type(image=str(tmp_path / "letter.pdf"))  # no image: nothing offered
    assert not o.form.use_clear.visible and not o.w.state.fields.use_clear


def typed(control, value):
    """A field of a dialog as the person sets it: its value, then its handler."""
    control.value = value
    control.on_change(SimpleNamespace(control=control))


def seal_dialog(o):
    [(_, made)] = o.w.on_screen.seals.items()
    return made


def test_a_date_seal_made_in_the_window_becomes_the_stamp_and_is_drawn_again_on_a_later_day(
        tmp_path, opened, monkeypatch):
    """A person had to make the seal's image elsewhere."""
    monkeypatch.setattr(sense, "today", lambda: datetime.date(2027, 1, 4))
    out = tmp_path / "out"
    out.mkdir()
    o = opened()
    o.type(pdf=letter(tmp_path / "letter.pdf"), folder=str(out), pages="1")
    o.click(o.form.make_seal)
    made = seal_dialog(o)
    assert made.date.value == "2027.01.04" and made.date.disabled and made.today.value is True
    assert made.diameter.value == "15" and made.color.value == "朱色"
    typed(made.diameter, "40")
    assert made.create.disabled and made.said.value == "印の直径は 10〜30 mm で指定してください: 40"
    typed(made.diameter, "15")
    typed(made.top, "総務部")
    # On screen, its change handler not yet run (handlers run on threads of
    # their own): 作成 at once drew the seal without it.
    made.bottom.value = "山田"
    made.form.value = dates.ERA_KANJI
    made.form.on_change(SimpleNamespace(control=made.form))
    assert made.date.value == "令和9.1.4" and not made.create.disabled
    o.click(made.create)
    wait_until(lambda: o.w.state.fields.image)  # drawn off the window's threads
    drawn = o.w.state.fields.image
    assert o.w.dialogs.open_now == [] and os.path.dirname(drawn) == str(tmp_path / "data" / "pdf_stamp" / "stamps")
    assert (o.form.image.value, o.form.width.value, o.form.height.value) == (drawn, "15", "15")
    with Image.open(drawn) as img:
        assert img.size[0] == img.size[1] == pytest.approx(15 / 25.4 * 600, abs=1) and img.mode == "RGBA" and img.getpixel((0, 0))[3] == 0
    wait_until(lambda: o.form.preview.box_image.visible)  # the preview shows it
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    with fitz.open(out / "output.pdf") as doc:
        [info] = doc[0].get_images()
        rect = doc[0].get_image_rects(info[0])[0]
    assert rect.width == pytest.approx(pm.mm_to_pt(15), abs=0.01) == rect.height  # 1:1
    o.w.dialogs.close_all()
    o.type(width="20")  # the person's own size for it, which went back to 15 at every launch
    wait_until(lambda: o.w.state.fields.height == "20.0")
    o.blur("width")

    kept = json.loads((tmp_path / "data" / "pdf_stamp" / "settings.json").read_text())
    assert (kept["seal_top"], kept["seal_bottom"], kept["seal_form"], kept["seal_image"]) == (
        "総務部", "山田", dates.ERA_KANJI, drawn)
    same_day = opened()
    wait_until(lambda: same_day.w.state.fields.image == drawn)  # the seal is the stamp again, as it was
    assert not same_day.form.image_said.visible
    assert (same_day.form.width.value, same_day.form.height.value) == ("20", "20.0")
    same_day.click(same_day.form.make_seal)
    assert seal_dialog(same_day).top.value == "総務部"  # its fields remembered

    monkeypatch.setattr(sense, "today", lambda: datetime.date(2027, 1, 5))
    next_day = opened()
    wait_until(lambda: next_day.w.state.fields.image not in ("", drawn))
    assert next_day.form.image_said.visible
    assert next_day.form.image_said.value == "日付印を今日の日付で描き直しました（令和9.1.5）"
    assert (next_day.form.width.value, next_day.form.height.value) == ("20", "20.0")
    assert os.path.exists(drawn)  # the seal of the day before is left as it was
