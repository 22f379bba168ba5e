"""A Flet developer's own app, which imports only flet and pdf_module,
packed as they would pack it: `flet pack stamp_app.py`, no flags, no list
of hidden imports. The module imports PyMuPDF, Pillow and flet from C, out
of PyInstaller's sight; the hook that the module's distribution ships
(its pyinstaller40 entry point) must bring them, or the executable dies at
start with "No module named 'fitz'". The result is started on a virtual
screen, stamps a PDF and is closed, as a person would (window_harness.py)."""

import importlib.metadata
import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

import pdf_module as pm
import procs
from doubles import make_image, make_pdf, stamped_pages
from window_harness import (ROOT, client, colour_bbox, dialog_box, launch, ocr, path_in, screen,  # noqa: F401
                            window_tools)

APP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "user_app", "stamp_app.py")
PACK_DIR = os.path.join(ROOT, "build", "pack-user")
PACKED = os.path.join(PACK_DIR, "dist", "stamp_app")
WINDOW = (0, 0, 1000, 720)
READY = (0x2E, 0x7D, 0x32)  # stamp_app.READY
BUTTON = (54, 97, 142)  # a FilledButton in Flet's default theme
# The form as Flet lays it out: three fields and the button under them.
FIELDS = {"pdf": (300, 34), "image": (300, 92), "folder": (300, 150)}
BELOW_FIELDS = (0, 176, 600, 226)  # a focused field's border has the button's colour too


def what_is_packed():
    """The files the executable is made of that this checkout can change:
    the app, the module and the module's hook as installed."""
    hook = [str(f.locate()) for f in importlib.metadata.files("pdf_module") or []
            if str(f).startswith("_pdf_module_pyinstaller/") and str(f).endswith(".py")]
    return [APP, pm.__file__, *hook]


@pytest.fixture(scope="module")
def packed_app():
    flet = os.path.join(os.path.dirname(sys.executable), "flet")
    missing = [name for name, there in (("flet-cli", os.path.exists(flet)),
                                        ("PyInstaller", importlib.util.find_spec("PyInstaller"))) if not there]
    procs.require(missing, "the pack test packs an app (make install brings them)")
    if os.path.exists(PACKED) and all(os.path.getmtime(f) < os.path.getmtime(PACKED) for f in what_is_packed()):
        return PACKED
    shutil.rmtree(PACK_DIR, ignore_errors=True)
    os.makedirs(PACK_DIR)
    shutil.copy(APP, PACK_DIR)
    done = procs.run([flet, "pack", "stamp_app.py"], cwd=PACK_DIR, stdin=subprocess.DEVNULL, timeout=1800)
    assert done.returncode == 0 and os.path.exists(PACKED), (done.stdout + done.stderr)[-3000:]
    return PACKED


def stamp_and_close(launch, tmp_path, name, command, env=None):
    """Starts the user's app, stamps page 1 of a PDF with it, reads the
    notice, and closes it, answering the question."""
    pdf = make_pdf(tmp_path / "input.pdf", 3)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=(200, 30, 30))
    out = tmp_path / "out"
    out.mkdir()
    s = launch(name, lambda img: colour_bbox(img, READY, WINDOW, 6), command=command, env=env)
    for field, value in (("pdf", pdf), ("image", image), ("folder", str(out))):
        s.fill(field, FIELDS[field], value)
    button = colour_bbox(s.screenshot("filled"), BUTTON, BELOW_FIELDS, 6)
    assert button, "no stamp button on the screen"
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    s.wait_event("run", timeout=60, state="end")
    box = s.wait_dialog(20, f"{s.name}-notice")
    assert box, f"no notice after the run:\n{s.output()[-3000:]}"
    text = ocr(s.last, box, name=f"{s.name}-notice-ocr")
    assert "PDF出力完了:" in text and path_in(str(out / "output.pdf"), text), text
    assert stamped_pages(str(out / "output.pdf")) == [1]
    s.keys("Escape")
    assert s.wait_shot(lambda img: dialog_box(img) is None, 20, f"{s.name}-dismissed")
    s.quit(check_question=True)


def test_an_app_packed_without_flags_stamps_and_closes(tmp_path, launch, packed_app):
    stamp_and_close(launch, tmp_path, "user-app", [packed_app])
