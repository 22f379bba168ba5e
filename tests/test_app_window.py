"""The window in a real desktop client on a virtual screen, driven as a
person would: typing, clicking and dragging with xdotool, and reading what
the window says off screenshots with OCR (tesseract, Japanese).

Needs Debian's xvfb, xdotool, ImageMagick, tesseract-ocr with
tesseract-ocr-jpn and GTK 3 (.ci/desktop-deps installs them), the Flet
desktop client (flet-desktop-light) and python-xlib; without them the tests
are skipped and say what is missing. Screenshots are kept in
tests/artifacts/."""

import os
import re
import shutil
import subprocess
import sys
import tarfile
import time
import unicodedata

import fitz
import pytest
from PIL import Image, ImageChops

import pdf_module as pm
from app import preview
from doubles import make_image, make_pdf, stamped_pages

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARTIFACTS = os.path.join(ROOT, "tests", "artifacts")
TITLE = "PDF画像挿入"
PACKED = os.path.join(ROOT, "build", "pack", "dist", "pdf-stamp")

missing = [tool for tool in ("Xvfb", "xdotool", "import", "tesseract") if shutil.which(tool) is None]
if "tesseract" not in missing:
    langs = subprocess.run(["tesseract", "--list-langs"], capture_output=True, text=True).stdout.split()
    if "jpn" not in langs:
        missing.append("tesseract-ocr-jpn")
try:
    import flet_desktop
    from Xlib import X, display as xdisplay, protocol
except ImportError as exc:
    missing.append(exc.name)
pytestmark = pytest.mark.skipif(bool(missing), reason=f"window tests need: {', '.join(missing)}")

# Where the form's fields sit in the window (1000 x 720, no window manager,
# so the window's top-left is the screen's). The preview pane, the stamp
# button and the notices are found on the screenshots by their colours.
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


# --- the screen and the client -----------------------------------------------

@pytest.fixture(scope="module")
def screen():
    """A virtual screen; yields its DISPLAY value."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        pytest.skip("Xvfb did not start")
    yield f":{number}"
    xvfb.terminate()
    xvfb.wait(timeout=10)


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    """The desktop client unpacked from the installed package, so that no
    cached client of another kind is picked up."""
    folder = tmp_path_factory.mktemp("flet-client")
    archives = [f for f in os.listdir(flet_desktop.get_package_bin_dir()) if f.endswith(".tar.gz")]
    with tarfile.open(os.path.join(flet_desktop.get_package_bin_dir(), archives[0])) as archive:
        archive.extractall(folder, filter="tar")
    return str(folder / "flet")


def wait_until(condition, timeout, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            return result
        time.sleep(step)


# --- reading the screen ------------------------------------------------------------

def near(colour, want, tolerance):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, want))


def colour_bbox(img, colour, box=None, tolerance=12):
    """Bounding box (x0, y0, x1, y1), exclusive, of the pixels near colour."""
    region = img.crop(box) if box else img
    bands = [ch.point(lambda v, c=c: 255 if abs(v - c) <= tolerance else 0) for ch, c in zip(region.split(), colour)]
    found = ImageChops.multiply(ImageChops.multiply(bands[0], bands[1]), bands[2]).getbbox()
    if found and box:
        found = (found[0] + box[0], found[1] + box[1], found[2] + box[0], found[3] + box[1])
    return found


def ocr(img, box, scale=2, psm=6, lang="jpn", name="ocr"):
    crop = img.crop(box)
    crop = crop.resize((crop.width * scale, crop.height * scale), Image.LANCZOS)
    path = os.path.join(ARTIFACTS, f"{name}.png")
    crop.save(path)
    out = subprocess.run(["tesseract", path, "-", "-l", lang, "--psm", str(psm)],
                         capture_output=True, text=True, timeout=60)
    return out.stdout.strip()


def squash(text):
    """OCR text compared loosely: no spaces, no underscores, one form of
    each character."""
    return re.sub(r"[\s_]", "", unicodedata.normalize("NFKC", text))


def path_in(path, text):
    """OCR drops underscores and dashes, mixes up l and I, and wraps long
    lines: the path's last parts must be in the text."""
    def loose(t):
        return squash(t).replace("-", "").translate(str.maketrans("I|", "ll"))
    tail = "/".join(path.split(os.sep)[-2:])
    return loose(tail) in loose(text)


def number_in(text):
    found = re.search(r"-?\d+(\.\d+)?", text.replace(",", "."))
    return float(found.group()) if found else None


def dialog_box(img):
    """The notice or the exit question: the bright panel on the dimmed
    window. None while nothing dims the window."""
    if not near(img.getpixel((300, 700)), (114, 114, 117), 25):
        return None
    grey = img.convert("L").crop((0, 0, 1000, 720)).point(lambda v: 255 if v > 200 else 0)
    return grey.getbbox()


# --- a running window ---------------------------------------------------------------

class Session:
    def __init__(self, name, display, command, cwd, log, env):
        self.name, self.display, self.log = name, display, log
        self.env = dict(os.environ, DISPLAY=display)
        self.shots = 0
        with open(log, "w") as log_file:
            self.app = subprocess.Popen(command, cwd=cwd, env=env, stdout=log_file, stderr=subprocess.STDOUT)
        self.window = None

    def x(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def keys(self, *names):
        for name in names:
            self.x("key", name)
            time.sleep(0.15)

    def type(self, text):
        self.x("type", "--delay", "40", text)
        time.sleep(0.3)  # lets the last keystroke land before focus moves on

    def fill(self, field, text):
        """Clicks a field, selects what it holds and types over it."""
        self.click(*FIELDS[field])
        self.keys("ctrl+a")
        self.type(text)

    def click(self, x, y, repeat=1):
        self.x("mousemove", str(int(x)), str(int(y)))
        time.sleep(0.1)
        self.x("click", "--repeat", str(repeat), "--delay", "120", "1")
        time.sleep(0.2)

    def drag(self, start, delta, steps=12):
        self.x("mousemove", str(int(start[0])), str(int(start[1])))
        time.sleep(0.2)
        self.x("mousedown", "1")
        time.sleep(0.1)
        for i in range(1, steps + 1):
            self.x("mousemove", str(int(start[0] + delta[0] * i / steps)), str(int(start[1] + delta[1] * i / steps)))
            time.sleep(0.05)
        time.sleep(0.3)
        self.x("mouseup", "1")
        time.sleep(0.3)

    def wait_window(self, timeout=90):
        def found():
            ids = self.x("search", "--name", TITLE).stdout.split()
            return int(ids[0]) if ids else (self.app.poll() is not None and -1)
        window = wait_until(found, timeout, 0.5)
        if not window or window == -1:
            text = self.output()
            if "error while loading shared libraries" in text:
                pytest.skip("the desktop client cannot start here: " + text.strip().splitlines()[-1])
            pytest.fail("no window appeared; the app printed:\n" + text[-3000:])
        self.window = window
        # The window is ready once its preview pane is drawn.
        assert self.wait_shot(lambda img: colour_bbox(img, PANE_BG, (600, 0, 1000, 720), 3), 60, "window")

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(ARTIFACTS, f"{self.name}-{self.shots:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        with Image.open(path) as img:
            return img.convert("RGB")

    def wait_shot(self, condition, timeout, name):
        """Screenshots until condition(image) holds; returns its result."""
        last = [None]

        def check():
            img = self.screenshot(name)
            last[0] = img
            return condition(img)
        result = wait_until(check, timeout, 0.3)
        self.last = last[0]
        return result

    def close_window(self):
        """What a window manager sends when the close button is pressed."""
        d = xdisplay.Display(self.display)
        target = d.create_resource_object("window", self.window)
        event = protocol.event.ClientMessage(
            window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        d.close()

    def quit(self, check_question=False):
        """Closes the window and answers はい."""
        self.close_window()
        box = self.wait_shot(dialog_box, 30, "exit-question")
        assert box, "closing did not ask"
        if check_question:
            text = squash(ocr(self.last, box, name="exit-question-ocr"))
            assert "アプリを終了しますか" in text and "はい" in text and "いいえ" in text, text
        self.keys("Tab", "Return")
        assert wait_until(lambda: self.app.poll() is not None, 30), "the app did not end after はい"

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.app.poll() is None:
            self.app.kill()
        self.app.wait(timeout=10)
        shutil.copy(self.log, os.path.join(ARTIFACTS, os.path.basename(self.log)))


@pytest.fixture
def launch(screen, client, tmp_path):
    os.makedirs(ARTIFACTS, exist_ok=True)
    sessions = []

    def start(name, home=None, path=None, command=None):
        home = home or tmp_path / "home"
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, DISPLAY=screen, FLET_VIEW_PATH=client, HOME=str(home), PYTHONUNBUFFERED="1")
        if path is not None:
            env["PATH"] = path
        s = Session(name, screen, command or [sys.executable, "-m", "app"], ROOT, tmp_path / f"{name}.log", env)
        sessions.append(s)
        s.wait_window()
        return s
    yield start
    for s in sessions:
        s.stop()


def blue_bbox(img, box):
    """The stamp box's border and handle: clearly blue pixels, partly
    covered ones at the edges included."""
    r, g, b = img.crop(box).split()
    found = ImageChops.subtract(b, r).point(lambda v: 255 if v > 60 else 0).getbbox()
    return found and (found[0] + box[0], found[1] + box[1], found[2] + box[0], found[3] + box[1])


def page_area(img):
    """The rendered page inside the preview pane: what is not pane colour,
    once it is large (the pane's message alone is one line of text)."""
    pane = colour_bbox(img, PANE_BG, (600, 0, 1000, 720), 3)
    assert pane, "no preview pane on screen"
    bands = [ch.point(lambda v, c=c: 0 if abs(v - c) <= 3 else 255) for ch, c in zip(img.crop(pane).split(), PANE_BG)]
    found = ImageChops.lighter(ImageChops.lighter(bands[0], bands[1]), bands[2]).getbbox()
    if not found or found[3] - found[1] < 100 or found[2] - found[0] < 100:
        return None
    return (found[0] + pane[0], found[1] + pane[1], found[2] + pane[0], found[3] + pane[1])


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
    x0, y0, x1, y1 = preview.stamp_rect(x_mm, y_mm, w_mm, h_mm)
    z = render.zoom
    return (origin[0] + x0 * z, origin[1] + y0 * z, origin[0] + x1 * z, origin[1] + y1 * z)


# --- the tests -----------------------------------------------------------------------

def test_preview_drag_and_stamp(tmp_path, launch):
    pdf = make_pdf(tmp_path / "input.pdf", 5)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=STAMP_RGB)
    out = tmp_path / "out_dir"
    out.mkdir()
    s = launch("main")

    s.fill("pdf", pdf)
    assert s.wait_shot(page_area, 30, "pdf-typed"), "the preview shows no page"
    s.fill("image", image)
    s.fill("folder", str(out))  # leaving the image field reads the image: sizes proposed, ratio kept
    s.fill("width", "40")
    s.fill("pages", "1, 3,9,,4")
    s.fill("every", "2")

    render = preview.Renderer().render(pdf, 0)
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

    # The announcement, read off the screen.
    def announced(img):
        text = squash(ocr(img, (10, 258, 600, 345), name="announcement-ocr"))
        return "全5ページ中1,2,4ページに挿入" in text and text
    text = s.wait_shot(announced, 20, "announcement")
    assert text, squash(ocr(s.last, (10, 258, 600, 345)))
    assert "「9」は範囲外" in text and "空の項目" in text and "3」は数字だけではない" in text, text

    # ‹ › step through the pages that will be stamped: 1, 2, 4.
    def status(img):
        return squash(ocr(img, (620, 498, 940, 522), name="status-ocr"))
    s.click(957, 510)
    assert s.wait_shot(lambda img: "ページ2/5" in status(img) and "挿入2/3" in status(img), 20, "next-page")
    s.click(957, 510)
    assert s.wait_shot(lambda img: "ページ4/5" in status(img), 20, "next-page")
    s.click(637, 510)
    s.click(637, 510)
    assert s.wait_shot(lambda img: "ページ1/5" in status(img) and box_drawn(img), 20, "back-to-first")

    # Drag the box; the fields follow to 0.1 mm and the box stays under the pointer.
    x0, y0, x1, y1 = expected_box(area, render, "10", "10", "40", "20.0")
    s.drag(((x0 + x1) / 2, (y0 + y1) / 2), (90, 140))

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

    button = stamp_button(s.last)
    assert button, "the stamp button is not enabled"
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    result = out / "output.pdf"
    assert wait_until(result.exists, 30), s.output()[-3000:]
    box = s.wait_shot(dialog_box, 20, "notice")
    assert box, "no notice after the run"
    text = ocr(s.last, box, name="notice-ocr")
    assert "PDF出力完了:" in text and path_in(str(result), text), text

    assert stamped_pages(str(result)) == [1, 2, 4]
    with fitz.open(result) as doc:
        rects = [doc[i].get_image_rects(doc[i].get_images()[0][0])[0] for i in (0, 1, 3)]
    mm = 1 / pm.mm_to_pt(1)
    for rect in rects:
        assert abs(rect.x0 * mm - fields["x"]) < 0.5 and abs(rect.y0 * mm - fields["y"]) < 0.5, rect
        assert abs(rect.x0 * mm - preview_x) < 0.5 and abs(rect.y0 * mm - preview_y) < 0.5, rect
        assert abs(rect.width * mm - 40) < 0.5 and abs(rect.height * mm - 20) < 0.5, rect

    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "notice-dismissed")

    # Closing asks first; "いいえ" keeps the window, "はい" ends the app.
    s.close_window()
    box = s.wait_shot(dialog_box, 30, "exit-question")
    text = squash(ocr(s.last, box, name="exit-question-ocr"))
    assert "アプリを終了しますか" in text and "はい" in text and "いいえ" in text, text
    s.keys("Tab", "Tab", "Return")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "after-no")
    assert s.app.poll() is None
    s.quit()


def test_wrong_path_busy_run_and_double_click(tmp_path, launch):
    pdf = make_pdf(tmp_path / "long.pdf", 400)
    image = tmp_path / "big.png"
    Image.effect_noise((1500, 1500), 90).convert("RGB").save(image)
    out = tmp_path / "out"
    out.mkdir()
    wrong = str(tmp_path / "missing.pdf")
    s = launch("long")

    s.fill("pdf", wrong)
    s.fill("image", str(image))
    s.fill("folder", str(out))
    s.fill("pages", "1")
    s.fill("every", "1")
    button = s.wait_shot(stamp_button, 20, "wrong-path")
    assert button, "the stamp button should let the run say what is wrong"
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    box = s.wait_shot(dialog_box, 20, "wrong-path-notice")
    assert box, "a wrong PDF path shows nothing"
    text = ocr(s.last, box, name="wrong-path-ocr")
    assert "PDFを開けません" in squash(text) and "見つかりません" in squash(text) and path_in(wrong, text), text
    assert "Traceback" in s.output()
    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "wrong-path-dismissed")

    s.fill("pdf", pdf)
    assert s.wait_shot(page_area, 30, "long-typed")
    s.fill("width", "40")
    button = s.wait_shot(stamp_button, 20, "before-run")
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2, repeat=2)

    def busy(img):
        return not (out / "output.pdf").exists() and "処理中" in ocr(
            img, (button[2] + 4, button[1] - 8, 560, button[3] + 8), name="busy-ocr")
    assert s.wait_shot(busy, 20, "busy"), "no busy indicator during the run"
    assert not stamp_button(s.last), "the stamp button stays pressable during the run"
    # The window still answers while the run works: the preview steps on.
    s.click(957, 510)
    assert s.wait_shot(lambda img: not (out / "output.pdf").exists() and "ページ2/400" in squash(
        ocr(img, (620, 498, 940, 522), name="status-ocr")), 20, "responsive"), "the window froze during the run"
    assert wait_until((out / "output.pdf").exists, 120)
    assert s.wait_shot(dialog_box, 30, "long-notice")
    assert "PDF出力完了:" in ocr(s.last, dialog_box(s.last), name="long-notice-ocr")
    time.sleep(2)  # a second run, had one started, would be writing by now
    assert os.listdir(out) == ["output.pdf"]
    assert s.output().count("処理完了: ") == 1
    assert stamped_pages(str(out / "output.pdf")) == list(range(1, 401))
    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "long-dismissed")
    s.quit()


FAKE_HELPER = """#!/bin/sh
echo "$@" >> "{log}"
/bin/cat "{answer}"
"""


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

    s = launch("pick-1", home=home, path=str(bin_dir))
    answer.write_text(pdf)
    s.click(532, 34)  # PDFを選択
    assert s.wait_shot(page_area, 30, "picked-pdf"), s.output()[-2000:]
    answer.write_text(image)
    s.click(532, 83)  # 画像を選択
    assert s.wait_shot(lambda img: colour_bbox(img, STAMP_RGB, (600, 0, 1000, 720), 30), 30, "picked-image")
    s.fill("x", "33.3")
    s.fill("pages", "2")
    s.click(300, 600)
    time.sleep(0.5)
    s.quit(check_question=True)
    assert "--file-selection" in calls.read_text()

    calls.write_text("")
    s = launch("pick-2", home=home, path=str(bin_dir))
    assert number_in(ocr(s.last, FIELD_TEXT["x"], scale=3, psm=7, lang="eng", name="kept-x")) == 33.3
    # A size typed while no image is picked in this session: the aspect
    # ratio cannot be kept, and the window says so.
    s.fill("width", "50")
    box = s.wait_shot(dialog_box, 20, "size-before-image")
    assert box, "a size typed before an image shows nothing"
    assert "縦横比を保てません" in squash(ocr(s.last, box, name="size-before-image-ocr"))
    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "size-before-image-dismissed")

    answer.write_text("")
    s.click(532, 34)
    assert wait_until(lambda: calls.exists() and calls.read_text(), 20)
    assert str(tmp_path / "docs") in calls.read_text(), calls.read_text()  # opened in the folder kept

    helper.unlink()
    s.click(532, 34)
    box = s.wait_shot(dialog_box, 20, "no-helper")
    assert box, "a picker without a helper does nothing"
    text = squash(ocr(s.last, box, name="no-helper-ocr", lang="jpn+eng"))
    assert "zenity" in text and "kdialog" in text and "qarma" in text, text
    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "no-helper-dismissed")
    s.quit()


def packed_is_fresh():
    if not os.path.exists(PACKED):
        return False
    built = os.path.getmtime(PACKED)
    sources = [os.path.join(ROOT, "app", f) for f in os.listdir(os.path.join(ROOT, "app")) if f.endswith(".py")]
    return all(os.path.getmtime(f) < built for f in sources + [pm.__file__])


@pytest.fixture(scope="module")
def packed():
    if not packed_is_fresh():
        done = subprocess.run(["make", "-C", ROOT, "pack"], capture_output=True, text=True, timeout=1800)
        if done.returncode != 0:
            tail = (done.stdout + done.stderr)[-2000:]
            if "No matching distribution" in tail or "Could not find a version" in tail:
                pytest.skip("make pack cannot install its tools here:\n" + tail)
            pytest.fail("make pack failed:\n" + tail)
    return PACKED


def test_packed_executable_stamps_and_closes(tmp_path, launch, packed):
    pdf = make_pdf(tmp_path / "input.pdf", 3)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=STAMP_RGB)
    out = tmp_path / "out"
    out.mkdir()
    s = launch("packed", command=[packed])
    s.fill("pdf", pdf)
    assert s.wait_shot(page_area, 30, "packed-pdf")
    s.fill("image", image)
    s.fill("folder", str(out))
    s.fill("pages", "2")
    s.click(300, 600)
    button = s.wait_shot(stamp_button, 20, "packed-filled")
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    assert wait_until((out / "output.pdf").exists, 30), s.output()[-3000:]
    assert s.wait_shot(dialog_box, 20, "packed-notice")
    assert stamped_pages(str(out / "output.pdf")) == [2]
    s.keys("Escape")
    assert s.wait_shot(lambda img: not dialog_box(img), 20, "packed-dismissed")
    s.quit(check_question=True)
