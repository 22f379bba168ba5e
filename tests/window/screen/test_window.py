"""The window in a real desktop client on a virtual screen, driven as a
person would (tests/support/screen.py says how): typing, picking, dragging
and reading what the window says."""

import os
import stat
import shutil
import signal

import fitz
import pytest
from PIL import Image

import pdf_module as pm
from support import ROOT, procs, wait_until
from support.samples import make_image, make_pdf, stamped_pages
from support.screen import ARTIFACTS, BIG, SCREEN, colour_bbox, near, number_in, ocr, path_in, squash
from support.window_form import (BOX, FAKE_HELPER, FIELD_TEXT, STAMP_RGB, blue_bbox, expected_box, fill,
                                 no_dialog, page_area, page_area_in, pane, shown_render, stamp_button, under_pane)
from pdf_stamp import preview

PACKED = os.path.join(ROOT, "build", "pack", "dist", "pdf-stamp")

# --- the tests -----------------------------------------------------------------------

@pytest.mark.parametrize("screen, size", [(SCREEN, None), (BIG, (1600, 1000))], indirect=["screen"],
                         ids=["1000x720", "1600x1000"])
def test_preview_drag_and_stamp(tmp_path, launch, size):
    pdf = make_pdf(tmp_path / "input.pdf", 5)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=STAMP_RGB)
    out = tmp_path / "out_dir"
    out.mkdir()
    s = launch("main", pane)
    if size:
        s.resize(*size)
    window = s.geometry

    def page_area(img):
        return page_area_in(img, window)

    fill(s, "pdf", pdf)
    assert s.wait_shot(page_area, 30, "pdf-typed"), "the preview shows no page"
    where = pane(s.last, window)
    controls = under_pane(where)
    fill(s, "image", image)
    fill(s, "folder", str(out))  # leaving the image field reads the image: sizes proposed, ratio kept
    s.wait_event("image", path=image, ok=True)
    fill(s, "width", "40")
    fill(s, "pages", "1, 3,9,,4")
    fill(s, "every", "2")

    render = shown_render(pdf, where)
    # The box where the millimetres say: its border in the box colour, the
    # stamp image inside it.
    def box_drawn(img):
        area = page_area(img)
        if not area:
            return None
        x0, y0, x1, y1 = expected_box(area, render, "10", "10", "40", "20.0")
        inside = img.getpixel((int((x0 + x1) / 2), int((y0 + y1) / 2)))
        edge = img.getpixel((round(x0 + preview.BOX_BORDER / 2), int((y0 + y1) / 2)))
        return near(inside, STAMP_RGB, 30) and near(edge, BOX, 40) and area
    area = s.wait_shot(box_drawn, 30, "preview")
    assert area, "no stamp box at the position the millimetres give"
    shot = s.last
    shot.save(os.path.join(ARTIFACTS, "window-with-preview.png"))
    assert abs((area[2] - area[0]) - render.width) <= 1 and abs((area[3] - area[1]) - render.height) <= 1

    # The announcement, read off the screen: the page field is read as
    # people write it (spaces, empty pieces), and what is left out is said.
    def announced(img):
        text = squash(ocr(img, (10, 258, 600, 345), name="announcement-ocr"))
        return "全5ページ中1,2,3,4ページに" in text and text  # 挿入 reads as 皇入 at times
    text = s.wait_shot(announced, 20, "announcement")
    assert text, squash(ocr(s.last, (10, 258, 600, 345)))
    assert "「9」は範囲外" in text, text

    # ‹ › step through the pages that will be stamped: 1, 2, 3, 4.
    def status(img):
        return squash(ocr(img, controls["status"], name="status-ocr"))
    s.click(*controls["next"])
    # (OCR reads "2/4" here as "274" at times.)
    assert s.wait_shot(lambda img: "ページ2/5" in status(img) and "挿入2" in status(img), 20, "next-page")
    s.click(*controls["next"])
    assert s.wait_shot(lambda img: "ページ3/5" in status(img), 20, "next-page")
    s.click(*controls["prev"])
    s.click(*controls["prev"])
    assert s.wait_shot(lambda img: "ページ1/5" in status(img) and box_drawn(img), 20, "back-to-first")

    # Drag the box; the fields follow to 0.1 mm and the box stays under the pointer.
    x0, y0, x1, y1 = expected_box(area, render, "10", "10", "40", "20.0")
    s.drag(((x0 + x1) / 2, (y0 + y1) / 2), (90, 140))
    placed = s.wait_event("placed")

    def moved(img):
        found = blue_bbox(img, area)
        return found if found and found[0] > x0 + 60 else None
    blue = s.wait_shot(moved, 20, "dragged")
    assert blue, "the box did not move"
    fields = {name: number_in(ocr(s.last, FIELD_TEXT[name], scale=3, psm=7, lang="eng", name=f"field-{name}"))
              for name in ("x", "y", "width", "height")}
    zoom_mm = 1 / render.zoom / pm.mm_to_pt(1)
    preview_x, preview_y = (blue[0] - area[0]) * zoom_mm, (blue[1] - area[1]) * zoom_mm
    assert fields["width"] == 40 and fields["height"] == 20, fields
    assert abs(fields["x"] - preview_x) < 0.5 and abs(fields["y"] - preview_y) < 0.5, (fields, preview_x, preview_y)
    assert abs(fields["x"] - (10 + 90 * zoom_mm)) < 1 and abs(fields["y"] - (10 + 140 * zoom_mm)) < 1, fields
    assert (fields["x"], fields["y"]) == (float(placed["x"]), float(placed["y"])), (fields, placed)

    button = stamp_button(s.last)
    assert button, "the stamp button is not enabled"
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    result = out / "output.pdf"
    s.wait_event("run", timeout=60, state="end")
    assert result.exists(), s.output()[-3000:]
    box = s.wait_dialog(20, "notice")
    assert box, "no notice after the run"
    text = ocr(s.last, box, name="notice-ocr")
    assert "PDF出力完了:" in text and path_in(str(result), text), text

    assert stamped_pages(str(result)) == [1, 2, 3, 4]
    with fitz.open(result) as doc:
        rects = [doc[i].get_image_rects(doc[i].get_images()[0][0])[0] for i in (0, 1, 2, 3)]
    mm = 1 / pm.mm_to_pt(1)
    for rect in rects:
        assert abs(rect.x0 * mm - fields["x"]) < 0.5 and abs(rect.y0 * mm - fields["y"]) < 0.5, rect
        assert abs(rect.x0 * mm - preview_x) < 0.5 and abs(rect.y0 * mm - preview_y) < 0.5, rect
        assert abs(rect.width * mm - 40) < 0.5 and abs(rect.height * mm - 20) < 0.5, rect

    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "notice-dismissed")

    # Closing asks first; "いいえ" keeps the window, "はい" ends the app.
    s.ask_to_close()
    box = s.wait_dialog(30, "exit-question")
    assert box, "closing did not ask"
    text = squash(ocr(s.last, box, name="exit-question-ocr"))
    assert "アプリを終了しますか" in text and "はい" in text and "いいえ" in text, text
    s.keys("Tab", "Tab", "Return")
    assert s.wait_shot(no_dialog, 20, "after-no")
    assert s.alive()
    s.quit()


def test_wrong_path_busy_run_and_double_click(tmp_path, launch, run_root):
    pdf = make_pdf(tmp_path / "long.pdf", 400)
    image = tmp_path / "big.png"
    Image.effect_noise((1500, 1500), 90).convert("RGB").save(image)
    out = tmp_path / "out"
    out.mkdir()
    # The path read off the screen is the same whichever worker of a parallel
    # run takes the test: OCR misreads a worker's folder name ("popen-gw10").
    named = run_root / tmp_path.name
    named.mkdir(exist_ok=True)
    wrong = str(named / "missing.pdf")
    s = launch("long", pane)

    fill(s, "pdf", wrong)
    fill(s, "image", str(image))
    fill(s, "folder", str(out))
    fill(s, "pages", "1")
    fill(s, "every", "1")
    # A path that names no file is said before the run, as an empty one
    # is, with the stamp button disabled; nothing reaches standard error.
    def said_missing(img):
        text = ocr(img, (10, 258, 600, 360), name="wrong-path-ocr")
        return "PDFを開けません" in squash(text) and "見つかりません" in squash(text) and not stamp_button(img) \
            and text
    text = s.wait_shot(said_missing, 20, "wrong-path")
    assert text, ocr(s.last, (10, 258, 600, 360))
    assert path_in(wrong, text), text
    assert "Traceback" not in s.output()

    fill(s, "pdf", pdf)
    assert s.wait_shot(page_area, 30, "long-typed")
    fill(s, "width", "40")
    # The proposed size hangs off the page, and the lines above the button
    # change with the size (a warning goes, the offer of a smaller copy
    # comes), so the button is taken from the screen only once the box is
    # drawn at 40 x 40 mm: the lines are sent before the box.
    controls = under_pane(pane(s.last))
    render = shown_render(pdf, pane(s.last))

    def settled(img):
        area = page_area(img)
        found = area and blue_bbox(img, area)
        if not found:
            return None
        want = expected_box(area, render, "10", "10", "40", "40.0")
        corner = all(abs(f - w) <= 4 for f, w in zip(found[:2], want[:2]))
        size = all(-4 <= f - w <= 14 for f, w in zip(found[2:], want[2:]))  # the resize handle sticks out
        return corner and size and stamp_button(img)
    button = s.wait_shot(settled, 30, "before-run")
    assert button, "the box never showed the width typed"
    runs_before = len(s.events("run"))
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2, repeat=2)
    s.wait_event("run", after=runs_before, state="start")

    def busy(img):
        return not (out / "output.pdf").exists() and "処理中" in ocr(
            img, (button[2] + 4, button[1] - 8, 560, button[3] + 8), name="busy-ocr")
    assert s.wait_shot(busy, 20, "busy"), "no busy indicator during the run"
    assert not stamp_button(s.last), "the stamp button stays pressable during the run"
    # The window still answers while the run works: the preview steps on.
    s.click(*controls["next"])
    assert s.wait_shot(lambda img: not (out / "output.pdf").exists() and "ページ2/400" in squash(
        ocr(img, controls["status"], name="status-ocr")), 20, "responsive"), "the window froze during the run"
    s.wait_event("run", timeout=180, after=runs_before, state="end")
    box = s.wait_dialog(30, "long-notice")
    assert box, "no notice after the long run"
    assert "PDF出力完了:" in ocr(s.last, box, name="long-notice-ocr")
    # Both clicks reached the window before the run could end: the second
    # one found the run under way, or the button already disabled.
    states = [e["state"] for e in s.events("run")[runs_before:]]
    assert states.count("start") == states.count("end") == 1, states
    assert os.listdir(out) == ["output.pdf"]
    assert s.output().count("処理完了: ") == 1
    assert stamped_pages(str(out / "output.pdf")) == list(range(1, 401))
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "long-dismissed")
    s.quit()


def test_pickers_remember_folders_and_say_when_no_helper(tmp_path, launch):
    """The desktop client runs the file-dialog helper it finds on PATH; a
    stand-in zenity answers with a prepared path and keeps its arguments."""
    (tmp_path / "docs").mkdir()
    pdf = make_pdf(tmp_path / "docs" / "input.pdf", 3)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=STAMP_RGB)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    os.symlink(shutil.which("which"), bin_dir / "which")
    helper, calls, answer = bin_dir / "zenity", tmp_path / "zenity.log", tmp_path / "answer"
    helper.write_text(FAKE_HELPER.format(log=calls, answer=answer))
    helper.chmod(0o755)
    home = tmp_path / "home"

    s = launch("pick-1", pane, home=home, path=str(bin_dir))
    answer.write_text(pdf)
    s.click(532, 34)  # PDFを選択
    assert s.wait_shot(page_area, 30, "picked-pdf"), s.output()[-2000:]
    answer.write_text(image)
    s.click(532, 83)  # 画像を選択
    assert s.wait_shot(lambda img: colour_bbox(img, STAMP_RGB, (600, 0, 1000, 720), 30), 30, "picked-image")
    fill(s, "x", "33.3")
    fill(s, "pages", "2")
    s.click(300, 600)  # leaving the field keeps what it holds
    assert wait_until(lambda: any(e["fields"]["x"] == "33.3" and e["fields"]["pages"] == "2"
                                  for e in s.events("kept")), 20), s.events("kept")
    s.quit(check_question=True)
    assert "--file-selection" in calls.read_text()

    calls.write_text("")
    s = launch("pick-2", pane, home=home, path=str(bin_dir))
    assert s.wait_shot(lambda img: number_in(ocr(img, FIELD_TEXT["x"], scale=3, psm=7, lang="eng", name="kept-x"))
                       == 33.3, 20, "kept-x")
    # A size typed while no image is picked in this session: the aspect
    # ratio cannot be kept. A notice opened at the first digit and took the
    # keys after it (幅 ended "12", 高さ empty); a hint beside the fields
    # says it now, and every key reaches its field.
    fill(s, "width", "30")
    fill(s, "height", "12")
    assert s.wait_shot(no_dialog, 20, "size-before-image")
    last = {e["name"]: e["value"] for e in s.events("field")}
    assert (last["width"], last["height"]) == ("30", "12"), s.events("field")[-6:]

    answer.write_text("")
    s.click(532, 34)
    assert wait_until(lambda: calls.exists() and calls.read_text(), 20)
    assert str(tmp_path / "docs") in calls.read_text(), calls.read_text()  # opened in the folder kept

    helper.unlink()
    s.click(532, 34)
    box = s.wait_dialog(20, "no-helper")
    assert box, "a picker without a helper does nothing"
    text = squash(ocr(s.last, box, name="no-helper-ocr", lang="jpn+eng"))
    assert "zenity" in text and "kdialog" in text and "qarma" in text, text
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "no-helper-dismissed")
    s.quit()


def packed_is_fresh():
    if not os.path.exists(PACKED):
        return False
    built = os.path.getmtime(PACKED)
    package = os.path.dirname(preview.__file__)
    sources = [os.path.join(package, f) for f in os.listdir(package) if f.endswith(".py")]
    return all(os.path.getmtime(f) < built for f in sources + [pm.__file__])


@pytest.fixture(scope="module")
def packed():
    if not packed_is_fresh():
        procs.require(procs.missing_packers(), "the packed window is packed here (make install brings them)")
        # What `make pack` packs, from the environment under test as it is.
        done = procs.run(["make", "-C", ROOT, "pack-installed"], timeout=1800)
        if done.returncode != 0:
            pytest.fail("make pack-installed failed:\n" + (done.stdout + done.stderr)[-2000:])
    return PACKED


def test_packed_executable_stamps_and_closes(tmp_path, launch, packed):
    pdf = make_pdf(tmp_path / "input.pdf", 3)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=STAMP_RGB)
    out = tmp_path / "out"
    out.mkdir()
    s = launch("packed", pane, command=[packed])
    fill(s, "pdf", pdf)
    assert s.wait_shot(page_area, 30, "packed-pdf")
    fill(s, "image", image)
    fill(s, "folder", str(out))
    fill(s, "pages", "2")
    s.click(300, 600)
    button = s.wait_shot(stamp_button, 20, "packed-filled")
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    s.wait_event("run", timeout=60, state="end")
    assert s.wait_dialog(20, "packed-notice")
    assert stamped_pages(str(out / "output.pdf")) == [2]
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "packed-dismissed")
    s.quit(check_question=True)


def test_closing_at_once_twice_and_from_outside(launch, screen):
    """A close click as soon as the form shows asks, as any later one does;
    pressing close again while the question is up (as a person does when
    nothing seems to happen, and as the tests do) leaves no question behind
    once it is answered; a program ended from outside takes its desktop
    client with it."""
    s = launch("close-twice", pane, built=False)
    s.ask_to_close()
    assert s.wait_dialog(30, "asked")
    s.ask_to_close()
    assert s.wait_dialog(30, "asked-again")
    s.keys("Tab", "Tab", "Return")  # いいえ
    assert s.wait_shot(no_dialog, 20, "answered-no"), "a question is still open after いいえ"
    assert s.alive()

    os.kill(s.group.proc.pid, signal.SIGTERM)  # the program only, as a logout or a kill would
    assert wait_until(lambda: not s.group.pids(), 30), f"left running: {s.group.pids()}"
    assert wait_until(lambda: not screen.windows(), 10), screen.windows()


def test_a_fifo_for_the_settings_file_costs_only_the_settings(tmp_path, launch):
    """A FIFO there held a thread in its open for ever: the form came up
    without a notice and never said ready, and after 閉じる → はい the
    process was still alive a minute later."""
    home = tmp_path / "home"
    data = home / ".local" / "share" / "pdf_stamp"
    data.mkdir(parents=True)
    os.mkfifo(data / "settings.json")
    s = launch("fifo-settings", lambda img: not no_dialog(img), home=home, env={"XDG_DATA_HOME": None})
    box = s.wait_dialog(30, "fifo-said")
    assert box, "the window did not say it starts from defaults"
    assert "初期の値で始めます" in squash(ocr(s.last, box, name="fifo-said-ocr")), squash(ocr(s.last, box))
    s.keys("Escape")
    assert s.wait_shot(no_dialog, 20, "fifo-dismissed")
    fill(s, "x", "12")
    s.quit()
    assert os.listdir(data) == ["settings.json"] and stat.S_ISFIFO(os.stat(data / "settings.json").st_mode)
