"""The example application in a real window on a virtual screen, driven as
a person would: type the form, press the stamp button, read the notice,
close the window and answer the exit question.

Needs Debian's xvfb, xdotool and ImageMagick and GTK 3 (.ci/desktop-deps
installs them), the Flet desktop client (flet-desktop-light) and
python-xlib; without them it is skipped and says what is missing.
Screenshots are kept in tests/artifacts/."""

import os
import shutil
import subprocess
import sys
import tarfile
import time

import pytest
from PIL import Image, ImageStat

from conftest import make_image, make_pdf, stamped_pages

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ARTIFACTS = os.path.join(ROOT, "tests", "artifacts")
TITLE = "PDF画像挿入"

missing = [tool for tool in ("Xvfb", "xdotool", "import") if shutil.which(tool) is None]
try:
    import flet_desktop
    from Xlib import X, display as xdisplay, protocol
except ImportError as exc:
    missing.append(exc.name)
pytestmark = pytest.mark.skipif(bool(missing), reason=f"window test needs: {', '.join(missing)}")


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


class Session:
    def __init__(self, display, app, log):
        self.display, self.app, self.log = display, app, log
        self.env = dict(os.environ, DISPLAY=display)
        self.shots = 0

    def x(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30)

    def keys(self, *names):
        for name in names:
            self.x("key", name)
            time.sleep(0.25)

    def type(self, text):
        self.x("type", "--delay", "40", text)
        time.sleep(0.3)

    def window(self, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.x("search", "--name", TITLE).stdout.split()
            if found:
                return int(found[0])
            if self.app.poll() is not None:
                break
            time.sleep(0.5)
        return None

    def screenshot(self, name):
        self.shots += 1
        path = os.path.join(ARTIFACTS, f"{self.shots:02d}-{name}.png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        return path

    def close_window(self, window):
        """What a window manager sends when the close button is pressed."""
        d = xdisplay.Display(self.display)
        target = d.create_resource_object("window", window)
        event = protocol.event.ClientMessage(
            window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        d.flush()
        d.close()

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()


def brightness(path, box=(0, 0, 700, 480)):
    with Image.open(path) as shot:
        return ImageStat.Stat(shot.convert("L").crop(box)).mean[0]


def wait_until(condition, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return False


def test_stamp_and_quit_through_the_window(tmp_path, screen, client):
    os.makedirs(ARTIFACTS, exist_ok=True)
    pdf = make_pdf(tmp_path / "input.pdf", 5)
    image = make_image(tmp_path / "stamp.png", (120, 60))
    out = tmp_path / "out"
    out.mkdir()
    log = tmp_path / "app.log"
    env = dict(os.environ, DISPLAY=screen, FLET_VIEW_PATH=client, HOME=str(tmp_path), PYTHONUNBUFFERED="1")
    with open(log, "w") as log_file:
        app = subprocess.Popen([sys.executable, os.path.join(ROOT, "examples", "app.py")], cwd=tmp_path,
                               env=env, stdout=log_file, stderr=subprocess.STDOUT)
    s = Session(screen, app, log)
    try:
        window = s.window()
        if window is None:
            text = s.output()
            if "error while loading shared libraries" in text:
                pytest.skip("the desktop client cannot start here: " + text.strip().splitlines()[-1])
            pytest.fail("no window appeared; the app printed:\n" + text[-3000:])
        time.sleep(2)
        empty = s.screenshot("window")

        # The PDF field has the focus; Tab walks the form in its order:
        # field, its button, next field, ...
        s.type(pdf)
        s.keys("Tab", "Tab")
        s.type(image)
        s.keys("Tab", "Tab")
        s.type(str(out))
        s.keys("Tab", "Tab", "Tab", "Tab")  # folder button, X, Y, width
        s.type("40")
        s.keys("Tab")
        s.type("20")
        s.keys("Tab")
        s.type("1,3")
        s.keys("Tab")
        s.type("2")
        filled = s.screenshot("filled")
        s.keys("Tab", "Return")

        result = out / "output.pdf"
        assert wait_until(result.exists, 30), s.output()[-3000:]
        time.sleep(1.5)
        notice = s.screenshot("notice")
        assert wait_until(lambda: "処理完了: " + str(result) in s.output(), 10)
        assert stamped_pages(str(result)) == [1, 2, 3, 4]
        # The notice dims the form behind its modal barrier.
        assert brightness(notice) < 0.8 * brightness(filled)

        s.x("mousemove", "690", "470", "click", "1")  # a click beside the notice dismisses it
        time.sleep(1.5)
        assert brightness(s.screenshot("notice-dismissed")) > 0.9 * brightness(filled)

        # Closing asks first; "いいえ" keeps the window.
        s.close_window(window)
        time.sleep(1.5)
        question = s.screenshot("exit-question")
        assert brightness(question) < 0.8 * brightness(empty)
        s.keys("Tab", "Tab", "Return")
        time.sleep(1.5)
        assert app.poll() is None
        assert brightness(s.screenshot("after-no")) > 0.9 * brightness(filled)

        # ... and "はい" ends the app.
        s.close_window(window)
        time.sleep(1.5)
        s.screenshot("exit-question-again")
        s.keys("Tab", "Return")
        assert wait_until(lambda: app.poll() is not None, 30), "the app did not end after はい"
    finally:
        if app.poll() is None:
            app.kill()
        app.wait(timeout=10)
        shutil.copy(log, os.path.join(ARTIFACTS, "app.log"))
