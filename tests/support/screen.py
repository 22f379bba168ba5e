"""Driving the real window on a virtual screen, as a person would: typing,
clicking and dragging with xdotool, and reading what the window shows off
the screen, with OCR (tesseract, Japanese) where it is text.

- Each window runs as its own process session: the program, the desktop
  client it starts and whatever they start end together when the test ends,
  passed or failed, and the screen must be empty before the next test.
- A window is found by the process ids of that session (_NET_WM_PID), never
  by its title alone.
- Screenshots are read from the virtual screen's frame buffer file
  (Xvfb -fbdir), which asks nothing of the X server.
- The tests wait on what the window does: its trace (PDF_STAMP_TRACE, one
  line per field change, focus change, kept setting, close request and
  run) and what the screen shows, never a fixed sleep. The one pacing left
  is a drag's, which moves over time as a hand does.
- Typing does not depend on timing: the server repeats no key however late
  its release comes, a field is typed into only once the window says it has
  the focus, and what the window then reports of the field is read back; a
  field that settles on another text is typed again, a bounded number of
  times.

Needs Debian's xvfb, xdotool, tesseract-ocr with tesseract-ocr-jpn and
GTK 3 (.ci/desktop-deps installs them), the Flet desktop client
(flet-desktop-light) and python-xlib. Screenshots, logs and traces are kept
in tests/artifacts/ (in a folder per worker of a parallel run). The
fixtures that start a screen, the client and the window are in
tests/conftest.py."""

import contextlib
import functools
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time
import unicodedata
import warnings

import pytest
from PIL import Image, ImageChops

from support import ROOT, procs, wait_until

# A folder for each worker of a parallel run (tests/artifacts/gw0, ...): the
# crops that tesseract reads go there by name, and two workers must not
# write over each other's.
ARTIFACTS = os.path.join(ROOT, "tests", "artifacts", os.environ.get("PYTEST_XDIST_WORKER", ""))

try:
    import flet_desktop
    import Xlib.error
    from Xlib import X, display as xdisplay, protocol
    _NOT_IMPORTED = []
except ImportError as exc:
    _NOT_IMPORTED = [exc.name]


@functools.cache
def missing_tools():
    """What the window tests need and this machine lacks; asked once, when a
    window test first runs, so that importing this starts nothing."""
    missing = [tool for tool in ("Xvfb", "xdotool", "tesseract") if shutil.which(tool) is None]
    if "tesseract" not in missing:
        if "jpn" not in procs.run(["tesseract", "--list-langs"], timeout=60).stdout.split():
            missing.append("tesseract-ocr-jpn")
    return missing + _NOT_IMPORTED


def require_window_tools():
    procs.require(missing_tools(), "the window tests drive a real window on a virtual screen")


# --- the screen and the client -------------------------------------------------

class Screen:
    """A virtual screen. Its frame buffer lives in a file, an XWD image that
    the server keeps up to date, so a screenshot costs the server nothing."""

    def __init__(self, display, framebuffer):
        self.display, self.framebuffer = display, framebuffer

    def grab(self):
        with open(self.framebuffer, "rb") as f:
            data = f.read()
        header = struct.unpack(">25I", data[:100])
        size, width, height, line, colours = header[0], header[4], header[5], header[12], header[19]
        start = size + colours * 12
        return Image.frombuffer("RGB", (width, height), data[start:start + line * height],
                                "raw", "BGRX", line, 1).copy()

    def windows(self):
        """(id, pid, x, y, width, height) of every mapped top-level window;
        pid is None where the window names none. Bottom first."""
        d = xdisplay.Display(self.display)
        try:
            pid_atom = d.intern_atom("_NET_WM_PID")
            found = []
            for w in d.screen().root.query_tree().children:
                try:
                    if w.get_attributes().map_state != X.IsViewable:
                        continue
                    prop = w.get_full_property(pid_atom, X.AnyPropertyType)
                    geo = w.get_geometry()
                except Xlib.error.XError:  # gone while it was looked at
                    continue
                found.append((w.id, prop.value[0] if prop else None, geo.x, geo.y, geo.width, geo.height))
            return found
        finally:
            d.close()


SCREEN = (1024, 768)
BIG = (2048, 1536)  # for a large window, and for a window at GDK_SCALE=2


@contextlib.contextmanager
def virtual_screen(framebuffer, size=SCREEN):
    """A virtual screen of `size`, its frame buffer in the folder
    `framebuffer`; the server ends with the block."""
    width, height = size
    read, write = os.pipe()
    # -noreset: the server would otherwise reset each time its last client
    # leaves, and the harness's own short connections do leave; a client
    # that starts during such a reset is told "cannot open display".
    xvfb = procs.Group(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", f"{width}x{height}x24",
                        "-nolisten", "tcp", "-fbdir", str(framebuffer)],
                       pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        with os.fdopen(read) as pipe:
            number = pipe.readline().strip()
        if not number:
            pytest.fail("Xvfb did not start")
        no_auto_repeat(f":{number}")
        yield Screen(f":{number}", str(framebuffer / "Xvfb_screen0"))
    finally:
        xvfb.stop()


def no_auto_repeat(display):
    """Turns the server's key repeat off: on a busy machine the release of a
    typed key can come late enough for the server to repeat the key, and a
    path typed into a field then holds doubled letters. -noreset keeps the
    setting for every client that comes later."""
    d = xdisplay.Display(display)
    try:
        d.change_keyboard_control(auto_repeat_mode=X.AutoRepeatModeOff)
        assert d.get_keyboard_control().global_auto_repeat == X.AutoRepeatModeOff, "key repeat stayed on"
    finally:
        d.close()


def unpack_client(folder):
    """The desktop client unpacked from the installed package into folder,
    so that no cached client of another kind is picked up."""
    archives = [f for f in os.listdir(flet_desktop.get_package_bin_dir()) if f.endswith(".tar.gz")]
    with tarfile.open(os.path.join(flet_desktop.get_package_bin_dir(), archives[0])) as archive:
        archive.extractall(folder, filter="tar")
    return str(folder / "flet")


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
    # One thread: tesseract's threads spin while they wait for each other,
    # and on a busy machine a crop that one thread reads in 0.2 s took them
    # up to a minute.
    out = procs.run(["tesseract", path, "-", "-l", lang, "--psm", str(psm)], timeout=60,
                    env=dict(os.environ, OMP_THREAD_LIMIT="1"))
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


# A field is typed into once the window says it has the focus, waited for
# FOCUS_WAIT seconds after a click; what the window reports of it has
# settled once FILL_QUIET seconds pass without a change; a field that
# settles on another text than typed is typed again, FILL_TRIES times in all.
FOCUS_WAIT, FILL_QUIET, FILL_TRIES = 20, 10, 3

WINDOW = (0, 0, 1000, 720)
DIMMED = (114, 114, 117)  # the window behind an open dialog


def dialog_box(img, window=WINDOW):
    """The notice or the exit question: the bright panel on the dimmed
    window, once it stands clear of it. None while nothing dims the window,
    and while the panel is still fading in (it then spans the whole form)."""
    if not near(img.getpixel((300, window[3] - 20)), DIMMED, 25):
        return None
    grey = img.convert("L").crop(window).point(lambda v: 255 if v > 200 else 0)
    # The panel's rows and columns, not the pointer's few bright pixels.
    rows = [y for y, n in enumerate(_counts(grey)) if n >= 100]
    columns = [x for x, n in enumerate(_counts(grey.transpose(Image.Transpose.TRANSPOSE))) if n >= 40]
    if not rows or not columns:
        return None
    box = (columns[0], rows[0], columns[-1] + 1, rows[-1] + 1)
    if box[2] - box[0] >= window[2] - 20 or box[3] - box[1] >= window[3] - 20:
        return None
    return box


def _counts(mask):
    """The bright pixels of each row of a 0/255 mask."""
    data, width = mask.tobytes(), mask.width
    return [data[y * width:(y + 1) * width].count(255) for y in range(mask.height)]


# --- a running window ---------------------------------------------------------------

class Session:
    """The window program as its own process session, with its log and its
    trace in files of their own."""

    def __init__(self, name, screen, command, cwd, folder, env):
        self.name, self.screen = name, screen
        self.log, self.trace_file = folder / f"{name}.log", folder / f"{name}.trace"
        self.env = dict(os.environ, DISPLAY=screen.display)
        self.shots = 0
        self.last = None
        self.window = None
        self.geometry = WINDOW  # where the window lies on the screen, as the tests expect it
        env = dict(env, PDF_STAMP_TRACE=str(self.trace_file))
        with open(self.log, "w") as log_file:
            self.group = procs.Group(command, cwd=cwd, env=env, stdout=log_file, stderr=subprocess.STDOUT)

    # --- what the window did -----------------------------------------------

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def events(self, kind=None):
        try:
            with open(self.trace_file, encoding="utf-8") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            return []
        # A line being written may be cut short; it is read again next time.
        found = []
        for line in lines:
            try:
                found.append(json.loads(line))
            except ValueError:
                pass
        return [e for e in found if kind is None or e["event"] == kind]

    def wait_event(self, kind, timeout=30, after=0, **fields):
        """The first `kind` event past the first `after` of its kind whose
        fields hold the given values; fails the test when none comes."""
        def match():
            for e in self.events(kind)[after:]:
                if all(e.get(k) == v for k, v in fields.items()):
                    return e
            return None
        found = wait_until(match, timeout)
        assert found, f"the window did not report {kind} {fields} within {timeout} s; it reported " \
                      f"{self.events(kind)[-5:]}\n{self.output()[-2000:]}"
        return found

    def alive(self):
        return self.group.proc.poll() is None

    # --- the window on the screen ---------------------------------------------

    def own_windows(self):
        pids = set(self.group.pids())
        return [w for w in self.screen.windows() if w[1] in pids]

    def wait_window(self, ready, timeout=90, built=True, geometry=WINDOW):
        """Waits for this session's window at `geometry`, then for
        ready(screenshot) and, where `built`, for the window to say it has
        built its form."""
        self.geometry = geometry
        def found():
            mine = self.own_windows()
            return mine[-1] if mine else (not self.alive() and -1)
        window = wait_until(found, timeout, 0.3)
        if not window or window == -1:
            text = self.output()
            if "error while loading shared libraries" in text:
                procs.require(["the desktop client's libraries"], text.strip().splitlines()[-1])
            pytest.fail("no window of this session appeared; it printed:\n" + text[-3000:])
        self.window = window[0]
        # The client opens at its own size, then takes the program's.
        placed = wait_until(lambda: [w for w in self.own_windows() if w[0] == self.window and tuple(w[2:]) == geometry],
                            30)
        assert placed, f"the window lies at {self.own_windows()}, the tests expect {geometry}"
        top = self.screen.windows()[-1]
        assert top[0] == self.window, f"another window lies over this session's: {top}"
        if built:
            self.wait_event("ready", timeout=60)
        assert self.wait_shot(ready, 60, "window"), "the window never showed its form"

    def screenshot(self, name):
        self.shots += 1
        img = self.screen.grab()
        img.save(os.path.join(ARTIFACTS, f"{self.name}-{self.shots:02d}-{name}.png"))
        return img

    def wait_shot(self, condition, timeout, name):
        """Screenshots until condition(image) holds; returns its result. The
        window has the whole timeout to show it, however long a check takes
        (OCR on a busy machine): the last screenshot is taken once the
        timeout has run out."""
        def shot():
            self.last = self.screenshot(name)
            return condition(self.last)
        return wait_until(shot, timeout, 0.2)

    def resize(self, width, height):
        """The window resized as a window manager resizes it (in the
        screen's pixels), once the pane has followed."""
        seen = len(self.events("resized"))
        self.x("windowsize", str(self.window), str(width), str(height))
        self.geometry = (0, 0, width, height)
        assert wait_until(lambda: [w for w in self.own_windows() if w[0] == self.window
                                   and tuple(w[2:]) == self.geometry], 20), self.own_windows()
        return self.wait_event("resized", after=seen)

    def wait_dialog(self, timeout=30, name="dialog"):
        """A dialog's panel once it has settled: the same on two screenshots."""
        seen = []

        def settled(img):
            box = dialog_box(img, self.geometry)
            seen.append(box)
            return box if box and seen[-2:] == [box, box] else None
        return self.wait_shot(settled, timeout, name)

    # --- a person's hands ---------------------------------------------------------

    def x(self, *args):
        return procs.run(["xdotool", *args], env=self.env, timeout=30)

    def keys(self, *names):
        """Presses the keys in turn; the client takes them in that order."""
        self.x("key", "--delay", "60", *names)

    def type(self, text):
        self.x("type", "--delay", "40", text)

    def click(self, x, y, repeat=1):
        self.x("mousemove", str(int(x)), str(int(y)), "click", "--repeat", str(repeat), "--delay", "120", "1")

    def focused(self):
        """The control that the window last said took the focus, or None."""
        taken = self.events("focus")
        return taken[-1]["name"] if taken else None

    def fill(self, field, at, text):
        """Types text into the field at `at` as a person does, and makes sure
        it arrived: clicks the field, waits until the window says the field
        has the focus (a key typed before that goes to the control that had
        it), selects what it holds and types over it, then reads the field
        back from the trace. A field that settles on another text (a key
        lost on a busy machine) is typed again, at most FILL_TRIES times in
        all; a key that another field took fails the test at once."""
        seen = len(self.events("field"))
        tries = []
        for _ in range(FILL_TRIES):
            self.click(*at)
            if not wait_until(lambda: self.focused() == field, FOCUS_WAIT):
                tries.append(f"the focus stayed on {self.focused()} for {FOCUS_WAIT} s after the click")
                continue
            self.keys("ctrl+a")
            self.type(text)
            got = self._settled(field, text, seen)
            others = self._changed(seen, field)
            assert not others, f"typing {text!r} into the {field} field changed other fields: {others}"
            if got == text:
                if tries:  # said in the run's summary: the machine was slow enough to lose keys
                    warnings.warn(f"the {field} field took {text!r} at try {len(tries) + 1}: " + "; ".join(tries))
                return
            tries.append(f"it reported {got!r} after {FILL_QUIET} s without a change" if got is not None
                         else f"it reported nothing within {FILL_QUIET} s")
        pytest.fail(f"the {field} field did not take {text!r} in {FILL_TRIES} tries of clicking it and typing: "
                    + "; ".join(tries) + f"\n{self.output()[-2000:]}")

    def _changed(self, seen, field):
        """The reports past the first `seen` that give a field other than
        `field` a new text (a client may report a field's text again
        unchanged)."""
        reports = self.events("field")
        last = {e["name"]: e["value"] for e in reports[:seen]}
        changed = []
        for e in reports[seen:]:
            if e["name"] != field and last.get(e["name"]) != e["value"]:
                changed.append(e)
            last[e["name"]] = e["value"]
        return changed

    def _settled(self, field, text, seen):
        """What the field reports once it reports text, or once FILL_QUIET
        seconds pass with no new report from it (None where it reported
        nothing since the fill began)."""
        count, since = -1, time.monotonic()
        while True:
            values = [e["value"] for e in self.events("field")[seen:] if e["name"] == field]
            if values and values[-1] == text:
                return text
            if len(values) != count:
                count, since = len(values), time.monotonic()
            elif time.monotonic() - since > FILL_QUIET:
                return values[-1] if values else None
            time.sleep(0.1)

    def drag(self, start, delta, steps=12):
        """Presses, moves in steps over about a second, as a hand does, and lets go."""
        x, y = start
        self.x("mousemove", str(int(x)), str(int(y)), "mousedown", "1")
        for i in range(1, steps + 1):
            self.x("mousemove", "--sync", str(int(x + delta[0] * i / steps)), str(int(y + delta[1] * i / steps)))
            time.sleep(0.05)
        time.sleep(0.3)  # a hand rests before it lets go; a drag ends where it stood
        self.x("mouseup", "1")

    def close_window(self):
        """What a window manager sends when the close button is pressed. The
        round trip before the connection closes matters: the X server drops
        the last request of a connection that closes before that request is
        read, and a close request sent that way is often lost."""
        d = xdisplay.Display(self.screen.display)
        try:
            target = d.create_resource_object("window", self.window)
            event = protocol.event.ClientMessage(
                window=target, client_type=d.intern_atom("WM_PROTOCOLS"),
                data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
            target.send_event(event, event_mask=X.NoEventMask)
            d.sync()
        finally:
            d.close()

    def ask_to_close(self, tries=3, wait=10):
        """Presses the close button until the window takes the request, as a
        person presses it again when nothing happens; at most `tries` times."""
        for _ in range(tries):
            seen = len(self.events("close"))
            self.close_window()
            if wait_until(lambda: len(self.events("close")) > seen, wait):
                return self.events("close")[-1]
        pytest.fail(f"the window took none of {tries} close requests; the program is "
                    f"{'running' if self.alive() else 'gone'}, the session holds {self.group.pids()}, "
                    f"its windows are {self.own_windows()}, it traced {self.events()[-5:]}\n{self.output()[-2000:]}")

    def quit(self, check_question=False):
        """Closes the window and answers はい."""
        self.ask_to_close()
        box = self.wait_dialog(30, "exit-question")
        assert box, "closing did not ask"
        if check_question:
            text = squash(ocr(self.last, box, name="exit-question-ocr"))
            assert "アプリを終了しますか" in text and "はい" in text and "いいえ" in text, text
        self.keys("Tab", "Return")
        assert wait_until(lambda: not self.alive(), 30), "the app did not end after はい"
        assert wait_until(lambda: not self.group.pids(), 30), f"left running after はい: {self.group.pids()}"

    def stop(self):
        try:
            self.group.stop()
        finally:
            for path in (self.log, self.trace_file):
                if os.path.exists(path):
                    shutil.copy(path, os.path.join(ARTIFACTS, os.path.basename(path)))


@contextlib.contextmanager
def launcher(screen, client, tmp_path):
    """Gives launch(name, ready, ...), which starts the window and waits until
    ready(screenshot) holds. `env` sets variables for it, and removes those
    given as None (FLET_VIEW_PATH=None: the program finds its own desktop
    client). Every session ends with the test, and the test fails if any
    window is left on the screen after that."""
    os.makedirs(ARTIFACTS, exist_ok=True)
    sessions = []

    def start(name, ready, home=None, path=None, command=None, env=None, built=True, geometry=WINDOW):
        home = home or tmp_path / "home"
        os.makedirs(home, exist_ok=True)
        full = dict(os.environ, DISPLAY=screen.display, FLET_VIEW_PATH=client, HOME=str(home), PYTHONUNBUFFERED="1")
        if path is not None:
            full["PATH"] = path
        for key, value in (env or {}).items():
            if value is None:
                full.pop(key, None)
            else:
                full[key] = value
        s = Session(name, screen, command or [os.path.join(os.path.dirname(sys.executable), "pdf-stamp")], ROOT, tmp_path,
                    full)
        sessions.append(s)
        s.wait_window(ready, built=built, geometry=geometry)
        return s
    try:
        yield start
    finally:
        for s in sessions:
            s.stop()
        assert wait_until(lambda: not screen.windows(), 10), \
            f"windows left on the screen after the test: {screen.windows()}"
