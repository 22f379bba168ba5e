"""What the window shows where it used to let a person down, read off the
real window on a virtual screen (tests/support/screen.py says how): a stamp
off the page, a range in the page field, Enter on a focused button, a PDF
repaired on opening, the count and Stop of a long run, closing during a
run, the form at 800 x 560, a batch of PDFs picked together (announced,
counted, stopped, summed up), and the preview in a large window and at
GDK_SCALE=2."""

import os
import re
import shutil

import fitz
from PIL import Image

import pytest

from support import wait_until
from support.samples import cut_pdf, make_pdf, stamped_pages
from support.screen import BIG, colour_bbox, near, ocr, squash
from support.window_form import (FAKE_HELPER, FIELDS, PANE_BG, fill, no_dialog, page_area, page_area_in, pane,
                                 stamp_button, under_pane)
from pdf_stamp import preview, values

ANNOUNCEMENT = (10, 258, 600, 360)
MAKE_SEAL = (429, 83)  # 日付印を作る, beside 画像を選択
SEAL = (200, 30, 30)
OFF = (0xE6, 0x51, 0x00)  # the box's border where it leaves the page


def announcement(img, name="announcement-ocr"):
    return squash(ocr(img, ANNOUNCEMENT, name=name))


def seal(path, size=(300, 300)):
    Image.new("RGB", size, SEAL).save(path)
    return str(path)


def mixed_pdf(path):
    """A4 portrait pages with page 5 landscape."""
    doc = fitz.open()
    for n in range(6):
        w, h = (842, 595) if n == 4 else (595, 842)
        doc.new_page(width=w, height=h).insert_text((72, 72), f"page {n + 1}")
    doc.save(path)
    return str(path)


def fill_form(s, tmp_path, pdf, size=(120, 60)):
    """The PDF, a red stamp of `size` pixels and a new output folder, typed
    in; returns the folder once the image is read."""
    out = tmp_path / "out"
    out.mkdir()
    fill(s, "pdf", pdf)
    fill(s, "image", seal(tmp_path / "seal.png", size))
    fill(s, "folder", str(out))
    s.wait_event("image", ok=True)
    return out


def press(s, box):
    s.click((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)


def test_a_stamp_off_the_page_is_announced_shown_and_brought_back(tmp_path, launch):
    pdf = mixed_pdf(tmp_path / "mixed.pdf")
    out = tmp_path / "out"
    out.mkdir()
    s = launch("off-page", pane)
    fill(s, "pdf", pdf)
    assert s.wait_shot(page_area, 30, "pdf")
    fill(s, "image", seal(tmp_path / "seal.png"))
    fill(s, "folder", str(out))
    s.wait_event("image", ok=True)
    fill(s, "width", "30")
    fill(s, "x", "150")
    fill(s, "y", "250")
    fill(s, "pages", "1,5")

    # Before the run, the announcement names the page where the stamp is
    # not on the page at all (5, landscape: 210 mm high).
    def said(img):
        text = announcement(img)
        return "全6ページ中1,5ページに挿入" in text and "ページの外に出ます" in text and text
    text = s.wait_shot(said, 30, "off-page-said")
    assert text, announcement(s.last)
    assert "5ページ" in text.split("ページの外に出ます")[1], text

    # On page 5 the box shows below the page, over the pane, in the colour
    # of a box that left its page.
    s.click(*under_pane(pane(s.last))["next"])

    def box_beside_page(img):
        where = pane(img)
        box = where and colour_bbox(img, OFF, where, 40)
        # Drawn over the pane's own colour, not over the page.
        return box and near(img.getpixel((box[0] - 4, (box[1] + box[3]) // 2)), PANE_BG, 6) and box
    assert s.wait_shot(box_beside_page, 30, "box-off-page"), "the box is not shown where it lies, off the page"

    kept = len(s.events("kept"))
    s.click(*under_pane(pane(s.last))["bring_back"])  # "ページ内に戻す", over the pane's foot
    moved = s.wait_event("kept", after=kept)
    assert float(moved["fields"]["y"]) < 210 - 30, moved
    assert s.wait_shot(lambda img: "ページの外に出ます" not in announcement(img), 30, "brought-back")

    button = s.wait_shot(stamp_button, 20, "ready")
    press(s, button)
    s.wait_event("run", timeout=60, state="end")
    assert s.wait_dialog(30, "done")
    with fitz.open(out / "output.pdf") as doc:
        page = doc[4]
        rect = page.get_image_rects(page.get_images()[0][0])[0]
        assert page.rect.contains(rect), (rect, page.rect)
    assert stamped_pages(str(out / "output.pdf")) == [1, 5]
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "dismissed")
    s.quit()


def test_a_range_in_the_page_field(tmp_path, launch):
    pdf = make_pdf(tmp_path / "six.pdf", 6)
    s = launch("range", pane)
    out = fill_form(s, tmp_path, pdf)
    fill(s, "pages", "2-4, 6-")
    text = s.wait_shot(lambda img: "全6ページ中2,3,4,6ページに" in (t := announcement(img)) and t, 30, "range")
    assert text, announcement(s.last)
    s.click(300, 650)
    s.keys("Return")  # Enter runs the stamp once nothing else takes it
    s.wait_event("run", timeout=60, state="end")
    assert stamped_pages(str(out / "output.pdf")) == [2, 3, 4, 6]
    assert s.wait_dialog(30, "done")
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "dismissed")
    s.quit()


def test_enter_on_a_focused_button_presses_only_the_button(tmp_path, launch):
    """Tab to a position preset and Enter: the stamp moves there, and no run
    starts (one used to, stamping at the old place); Enter in a text field
    then stamps where the screen shows the stamp."""
    pdf = make_pdf(tmp_path / "one.pdf", 1)
    s = launch("enter-button", pane)
    out = fill_form(s, tmp_path, pdf)
    fill(s, "x", "30")
    fill(s, "pages", "1")
    assert s.wait_shot(stamp_button, 30, "ready")
    clicked = len(s.events("focus"))
    s.click(*under_pane(pane(s.last))["margin"])  # the 余白 field, right of the position presets
    s.wait_event("focus", after=clicked, name="margin")
    focused = len(s.events("focus"))
    kept = len(s.events("kept"))
    s.keys("shift+Tab")
    preset = s.wait_event("focus", after=focused)
    assert preset["name"].startswith("preset-"), preset
    s.keys("Return")
    moved = wait_until(lambda: next((e for e in s.events("kept")[kept:] if e["fields"]["x"] != "30"), None), 20)
    assert moved, f"the preset did not move the stamp: {s.events('kept')[kept:]}"
    s.click(*FIELDS["pages"])
    s.wait_event("focus", after=focused + 1, name="pages")
    assert not s.events("run") and os.listdir(out) == [], "Enter on a focused button ran the stamp"
    s.keys("Return")
    s.wait_event("run", timeout=60, state="end")
    assert s.wait_dialog(30, "enter-done")
    assert [e["state"] for e in s.events("run")] == ["start", "end"]
    with fitz.open(out / "output.pdf") as doc:
        rect = doc[0].get_image_rects(doc[0].get_images()[0][0])[0]
    width = float(moved["fields"]["width"]) * 72 / 25.4
    assert abs((rect.x0 + rect.x1) / 2 - (float(moved["fields"]["x"]) * 72 / 25.4 + width / 2)) < 1.5, rect
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "dismissed")
    s.quit()


def test_a_pdf_repaired_on_opening_is_said_before_the_run(tmp_path, launch):
    pdf, damaged = cut_pdf(tmp_path / "cut.pdf")
    s = launch("repaired", pane)
    fill_form(s, tmp_path, pdf)
    fill(s, "pages", "1-")

    def said(img):
        text = squash(ocr(img, (10, 258, 600, 420), name="repaired-ocr"))
        return "修復して読みました" in text and "欠けているか空" in text and text
    text = s.wait_shot(said, 30, "repaired-said")
    assert text, squash(ocr(s.last, (10, 258, 600, 420)))
    assert f"ページ{damaged[0]}" in text, (damaged, text)
    button = s.wait_shot(stamp_button, 20, "repaired-ready")
    press(s, button)
    s.wait_event("run", timeout=60, state="end")
    assert s.wait_dialog(30, "repaired-done")
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "dismissed")
    s.quit()


def long_run(tmp_path, s, pdf):
    out = fill_form(s, tmp_path, pdf, (60, 60))
    fill(s, "pages", "1-")
    button = s.wait_shot(stamp_button, 30, "ready")
    assert button
    press(s, button)
    s.wait_event("run", state="start")
    return out, button


def progress_count(s, button, name):
    """(done, total) read off the progress line beside the buttons."""
    text = squash(ocr(s.last, (button[2] + 4, button[1] - 8, 600, button[3] + 8), name=name, lang="jpn+eng"))
    found = re.search(r"処理中\.*([\d,.]+)/([\d,.]+)ページ", text)
    if not found:
        return None
    return tuple(int(re.sub(r"[,.]", "", g)) for g in found.groups())


def test_a_long_run_counts_its_pages_and_stops(tmp_path, launch, long_pdf):
    s = launch("long-run", pane)
    out, button = long_run(tmp_path, s, long_pdf)
    first = s.wait_shot(lambda img: progress_count(s, button, "progress-ocr"), 60, "progress")
    assert first and first[1] == 20000, first
    later = s.wait_shot(lambda img: (c := progress_count(s, button, "progress-ocr")) and c[0] > first[0] and c, 60,
                        "progress-later")
    assert later, "the count does not move"
    assert not stamp_button(s.last), "the stamp button stays pressable during the run"
    # 中止 stands beside the stamp button.
    stop = (button[2] + 16 + 45, (button[1] + button[3]) / 2)
    s.click(*stop)
    ended = s.wait_event("run", timeout=60, state="end")
    assert ended["stopped"], ended
    box = s.wait_dialog(30, "stopped")
    assert box
    said = squash(ocr(s.last, box, name="stopped-ocr"))
    assert "中止しました" in said and "保存していません" in said, said
    assert os.listdir(out) == []
    assert "処理完了" not in s.output()
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "dismissed")
    s.quit()


def test_closing_during_a_run_says_so_and_stops_it(tmp_path, launch, long_pdf):
    s = launch("close-run", pane)
    out, button = long_run(tmp_path, s, long_pdf)
    assert s.wait_shot(lambda img: progress_count(s, button, "close-progress-ocr"), 60, "running")
    s.ask_to_close()
    box = s.wait_dialog(30, "close-question")
    assert box, "closing during the run did not ask"
    said = squash(ocr(s.last, box, name="close-question-ocr"))
    assert "PDFを作成中です" in said and "/20000ページ" in re.sub(r"[,.]", "", said), said
    assert "中止して終了" in said and "完了を待って終了" in said and "戻る" in said, said
    s.keys("Tab", "Return")  # 中止して終了, the first answer
    assert wait_until(lambda: not s.alive(), 60), "the app did not end after 中止して終了"
    assert wait_until(lambda: not s.group.pids(), 30), f"left running: {s.group.pids()}"
    assert os.listdir(out) == []
    log = s.output()
    assert "Traceback" not in log and "Event loop is closed" not in log, log[-3000:]
    assert [e["state"] for e in s.events("run")] == ["start", "end"] and s.events("run")[-1]["stopped"]


def test_the_form_at_800_by_560(tmp_path, launch):
    """The preview goes under the form, and the page scrolls to it."""
    s = launch("small", pane)
    fill(s, "pdf", make_pdf(tmp_path / "in.pdf", 3))
    assert s.wait_shot(page_area, 30, "pdf")
    s.x("windowsize", str(s.window), "800", "560")
    assert wait_until(lambda: [w for w in s.own_windows() if w[0] == s.window and tuple(w[4:]) == (800, 560)], 20)

    def form_alone(img):
        return not colour_bbox(img, PANE_BG, (560, 0, 800, 560), 3)
    assert s.wait_shot(form_alone, 20, "wrapped"), "the preview did not move under the form"
    for _ in range(15):
        s.x("mousemove", "400", "300", "click", "5")  # the wheel, down

    def pane_whole(img):
        where = colour_bbox(img, PANE_BG, (0, 0, 800, 560), 3)
        return where and where[1] > 0 and where[3] < 500 and where
    where = s.wait_shot(pane_whole, 20, "scrolled")
    assert where, "the page does not scroll to the preview"
    # Below it the page line and ‹ ›, whole.
    status = squash(ocr(s.last, under_pane(where)["status"], name="small-status-ocr"))
    assert "ページ1/3" in status, status
    s.x("windowsize", str(s.window), "1000", "720")
    assert wait_until(lambda: [w for w in s.own_windows() if w[0] == s.window and tuple(w[4:]) == (1000, 720)], 20)
    s.quit()


def picking_helper(tmp_path, answer):
    """A stand-in zenity on its own PATH that answers `answer`."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    os.symlink(shutil.which("which"), bin_dir / "which")
    (tmp_path / "answer").write_text(answer)
    helper = bin_dir / "zenity"
    helper.write_text(FAKE_HELPER.format(log=tmp_path / "zenity.log", answer=tmp_path / "answer"))
    helper.chmod(0o755)
    return str(bin_dir)


def batch_count(s, button, name):
    """(file, files, done, total) read off the count under or beside the buttons."""
    text = squash(ocr(s.last, (button[0], button[1] - 8, 600, button[3] + 56), name=name, lang="jpn+eng"))
    found = re.search(r"処理中\.*(\d+)/(\d+)ファイル.?([\d,.]+)/([\d,.]+)ページ", text)
    return found and tuple(int(re.sub(r"[,.]", "", g)) for g in found.groups())


PAGES = 10000  # each PDF of the batch


def test_a_batch_of_pdfs_picked_together_is_announced_counted_stopped_and_summed_up(tmp_path, launch):
    src = tmp_path / "invoices"
    src.mkdir()
    # Long enough that the count of the second or third PDF stays on screen
    # for several readings on a busy machine: the stop must come while it runs.
    make_pdf(src / "a.pdf", PAGES)
    for name in ("b.pdf", "c.pdf"):
        shutil.copy(src / "a.pdf", src / name)
    doc = fitz.open()
    doc.new_page()
    doc.save(src / "locked.pdf", encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="u", owner_pw="o")
    picked = "|".join(str(src / n) for n in ("c.pdf", "a.pdf", "locked.pdf", "b.pdf"))  # zenity's separator
    s = launch("batch", pane, path=picking_helper(tmp_path, picked))
    s.click(532, 34)  # PDFを選択, and four files picked in the dialog
    s.wait_event("batch", files=4)
    assert "--multiple" in (tmp_path / "zenity.log").read_text()
    out = tmp_path / "out"
    out.mkdir()
    fill(s, "image", seal(tmp_path / "seal.png", (60, 60)))
    fill(s, "folder", str(out))
    s.wait_event("image", ok=True)
    fill(s, "pages", "1-")

    def announced(img):
        text = squash(ocr(img, (10, 258, 600, 430), name="batch-announcement-ocr"))
        return f"4個のPDFのうち3個に計{3 * PAGES}ページ" in re.sub(r"(?<=\d)[,.](?=\d)", "", text) and "locked.pdf" in text \
            and "スキップします" in text and text
    text = s.wait_shot(announced, 30, "batch-announced")
    assert text, squash(ocr(s.last, (10, 258, 600, 430)))
    # Said over the field, in its label: beside the text, the picked names ran under it.
    label = squash(ocr(s.last, (10, 2, 400, 24), name="batch-label-ocr"))
    assert "4個のPDF" in label, f"the field's label does not say how many: {label}"
    assert "locked.pdf" in squash(ocr(s.last, (10, 22, 380, 48), name="batch-field-ocr"))

    button = s.wait_shot(stamp_button, 20, "batch-ready")
    press(s, button)
    s.wait_event("run", state="start")
    # A count read as "17 / 4" (the "1 / 4" of the first PDF, misread) is no count: wait for the next shot.
    second = s.wait_shot(lambda img: (c := batch_count(s, button, "batch-count-ocr")) and 2 <= c[0] <= c[1] and c,
                         90, "batch-count")
    assert second and second[1] == 3 and second[3] == 3 * PAGES and second[2] >= PAGES, second  # the PDFs it stamps
    s.click(button[2] + 16 + 45, (button[1] + button[3]) / 2)  # 中止, beside the stamp button
    ended = s.wait_event("run", timeout=60, state="end")
    assert ended["stopped"], ended
    box = s.wait_dialog(30, "batch-summary")
    assert box, "no summary after the batch"
    said = squash(ocr(s.last, box, name="batch-summary-ocr", lang="jpn+eng"))
    # The PDFs before the one under way at the stop are saved, whole; nothing of that one or after it.
    saved = sorted(os.listdir(out))
    assert 1 <= len(saved) <= 2 and saved == [f"{n}_stamped.pdf" for n in "abc"[:len(saved)]], saved
    for name in saved:
        assert stamped_pages(str(out / name)) == list(range(1, PAGES + 1))
    # (OCR reads the title's large 中止しました poorly, and → as っ at times.)
    assert f"4個のPDFのうち{len(saved)}個を保存しました" in said and "中止したため" in said, said
    assert "保存:a.pdf" in said and "astamped.pdf" in said.replace("_", ""), said
    assert "locked.pdf" in said and "フォルダを開く" in said, said
    # A click beside the summary leaves it (中止 pressed as a batch ends lost one unseen); Esc closes it.
    s.click(box[0] // 2, 700)
    assert s.wait_dialog(10, "batch-summary-kept") == box
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "batch-dismissed")
    # 前回の結果, where 中止 was: the same summary again.
    s.click(button[2] + 16 + 50, (button[1] + button[3]) / 2)
    again = s.wait_dialog(30, "batch-summary-again")
    assert again == box, (again, box)
    assert "中止したため" in squash(ocr(s.last, again, name="batch-summary-again-ocr", lang="jpn+eng"))
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "batch-dismissed-again")
    s.quit()


def test_the_opacity_slider_takes_the_arrow_keys_once_clicked_or_tabbed_to(tmp_path, launch):
    """After a click on its thumb the arrows moved the stamp (the client
    gives the slider no focus then); reached with Tab, they moved both."""
    s = launch("slider", pane)
    fill(s, "pdf", make_pdf(tmp_path / "in.pdf", 1))
    fill(s, "image", seal(tmp_path / "seal.png", (60, 30)))
    fill(s, "width", "20")
    s.wait_event("image", ok=True)
    assert s.wait_shot(page_area, 30, "slider-ready")
    controls = under_pane(pane(s.last))
    kept = len(s.events("kept"))
    s.click(*controls["opacity_top"])
    s.keys("Left", "Left")
    assert wait_until(lambda: [e for e in s.events("kept")[kept:] if e["fields"]["opacity"] == "90"], 20), \
        s.events("kept")[kept:]
    s.click(*controls["margin"])
    tabbed = len(s.events("kept"))
    s.keys("Tab", "Right")  # the slider focused: its own keys
    assert wait_until(lambda: [e for e in s.events("kept")[tabbed:] if e["fields"]["opacity"] == "95"], 20), \
        s.events("kept")[tabbed:]
    assert {(e["fields"]["x"], e["fields"]["y"]) for e in s.events("kept")[kept:]} == {("10", "10")}, \
        "an arrow for the slider moved the stamp"
    s.quit()


def test_a_date_seal_made_in_its_dialog_is_the_stamp_in_the_preview(tmp_path, launch):
    s = launch("seal", pane)
    fill(s, "pdf", make_pdf(tmp_path / "in.pdf", 1))
    assert s.wait_shot(page_area, 30, "seal-page")
    s.click(*MAKE_SEAL)
    box = s.wait_dialog(30, "seal-dialog")
    assert box, "日付印を作る opened no dialog"
    text = squash(ocr(s.last, box, name="seal-dialog-ocr"))
    assert "日付印を作る" in text and "今日の日付" in text and "直径" in text and "作成" in text, text
    s.type("ACME")  # the top band's field has the cursor
    # Esc to close the 色 menu took the dialog away, and what was typed in it.
    s.click(box[0] + 204, box[1] + 295)
    menu = (box[0] + 130, box[1] + 330, box[0] + 290, box[1] + 460)  # 赤 and 藍色 under 朱色
    assert s.wait_shot(lambda img: "藍色" in squash(ocr(img, menu, name="seal-menu-ocr")), 10, "seal-menu"), "no 色 menu"
    s.keys("Escape")
    assert s.wait_dialog(10, "seal-menu-closed") == box, "Esc on the menu closed the dialog"
    assert "ACME" in squash(ocr(s.last, box, name="seal-kept-ocr", lang="eng")).upper()
    s.click(box[0] + 210, box[1] + 94)  # back into the top band's field
    s.keys("Return")  # 作成
    drawn = s.wait_event("image", timeout=60, ok=True)
    assert "/pdf_stamp/stamps/seal-15mm-" in drawn["path"], drawn
    assert s.wait_shot(no_dialog, 20, "seal-drawn")
    # The seal's vermilion in the stamp's box, over the page.
    assert s.wait_shot(lambda img: colour_bbox(img, (0xE3, 0x42, 0x34), page_area(img), 40), 30, "seal-shown"), \
        "the preview does not show the seal"
    sizes = squash(ocr(s.last, (250, 165, 490, 200), name="seal-sizes-ocr", lang="eng"))
    assert sizes.count("15") >= 2, sizes  # as wide and as high as its diameter
    s.quit()


BELOW = values.BELOW_PANE


@pytest.mark.parametrize("screen", [BIG], indirect=True)
def test_the_preview_fills_a_large_window_and_a_scaled_one_cuts_nothing(tmp_path, launch):
    pdf = make_pdf(tmp_path / "in.pdf", 3)
    s = launch("large", pane)
    s.resize(1900, 1020)
    fill(s, "pdf", pdf)
    area = s.wait_shot(lambda img: page_area_in(img, s.geometry), 30, "large")
    assert area, "no page in the large window's preview"
    where = pane(s.last, s.geometry)
    # Beside the form, across the rest of the window; the page as high as the pane less its frame.
    assert where[0] < 640 and where[2] > 1900 - 40, where
    assert where[3] - where[1] >= 1020 - 2 * values.PAD - BELOW - 4, where
    assert abs((area[3] - area[1]) - (where[3] - where[1] - 2 * preview.FRAME)) <= 2, (area, where)
    status = squash(ocr(s.last, under_pane(where)["status"], name="large-status-ocr"))
    assert "ページ1/3" in status, status
    s.quit()

    # Twice as large at GDK_SCALE=2, then made 800 x 560 (1600 x 1120 on the screen).
    s = launch("scaled", lambda img: colour_bbox(img, PANE_BG, (0, 0, 2000, 1440), 3),
               env={"GDK_SCALE": "2"}, geometry=(0, 0, 2000, 1440))
    s.resize(1600, 1120)
    s.fill("pdf", (480, 80), pdf)

    def whole_form(img):
        top = squash(ocr(img, (0, 0, 1600, 130), name="scaled-top-ocr"))
        return "PDFファイル" in top and "PDFを選択" in top and top
    assert s.wait_shot(whole_form, 30, "scaled"), squash(ocr(s.last, (0, 0, 1600, 130)))
    for _ in range(25):
        s.x("mousemove", "800", "600", "click", "5")  # the wheel, down

    def pane_whole(img):
        where = colour_bbox(img, PANE_BG, (0, 0, 1600, 1120), 3)
        return where and where[1] > 0 and where[3] + 2 * BELOW - 40 < 1120 and where
    where = s.wait_shot(pane_whole, 20, "scaled-scrolled")
    assert where, "the pane is cut at GDK_SCALE=2"
    status = squash(ocr(s.last, (where[0] + 80, where[3] + 8, where[2] - 80, where[3] + 70), scale=1, psm=7,
                        name="scaled-status-ocr"))
    below = squash(ocr(s.last, (where[0], where[3] + 70, where[2], 1120), name="scaled-below-ocr"))
    # The last row under the pane, whole: the rows between are too.
    assert "ページ1/3" in status and "不透明度" in below and "100%" in below, (status, below)
    s.quit()
