"""A Flet developer's own app, which imports only flet and pdf_module,
packed as they would pack it: `flet pack stamp_app.py`, no flags, no list
of hidden imports. The module imports PyMuPDF, Pillow and flet from C, out
of PyInstaller's sight; the hook that the module's distribution ships
(its pyinstaller40 entry point) must bring them, or the executable dies at
start with "No module named 'fitz'". The result is started on a virtual
screen, stamps a PDF and is closed, as a person would (support/screen.py)."""

import importlib.metadata
import os
import shutil
import subprocess
import sys

import pytest

import pdf_module as pm
from support import ROOT, procs
from support.user_app import APP, stamp_and_close

# The packed app is started on the virtual screen.
pytestmark = pytest.mark.usefixtures("window_tools")

PACK_DIR = os.path.join(ROOT, "build", "pack-user")
PACKED = os.path.join(PACK_DIR, "dist", "stamp_app")


def what_is_packed():
    """The files the executable is made of that this checkout can change:
    the app, the module and the module's hook as installed."""
    hook = [str(f.locate()) for f in importlib.metadata.files("pdf_module") or []
            if str(f).startswith("_pdf_module_pyinstaller/") and str(f).endswith(".py")]
    return [APP, pm.__file__, *hook]


@pytest.fixture(scope="module")
def packed_app():
    flet = os.path.join(os.path.dirname(sys.executable), "flet")
    procs.require(procs.missing_packers(), "the pack test packs an app (make install brings them)")
    if os.path.exists(PACKED) and all(os.path.getmtime(f) < os.path.getmtime(PACKED) for f in what_is_packed()):
        return PACKED
    shutil.rmtree(PACK_DIR, ignore_errors=True)
    os.makedirs(PACK_DIR)
    shutil.copy(APP, PACK_DIR)
    done = procs.run([flet, "pack", "stamp_app.py"], cwd=PACK_DIR, stdin=subprocess.DEVNULL, timeout=1800)
    assert done.returncode == 0 and os.path.exists(PACKED), (done.stdout + done.stderr)[-3000:]
    return PACKED


def test_an_app_packed_without_flags_stamps_and_closes(tmp_path, launch, packed_app):
    stamp_and_close(launch, tmp_path, "user-app", [packed_app])
