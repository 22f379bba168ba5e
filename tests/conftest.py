"""Fixtures every folder of the suite can ask for: a log for the recording
doubles, the framework's constructors replaced by them, a small PDF and
image, a folder that every worker of a run shares, and the real window on
a virtual screen. The helpers behind them are in support/."""

import os

import pytest

import pdf_module
from support import screen as harness
from support.doubles import recording_ft
from support.samples import make_image, make_pdf


@pytest.fixture
def log():
    return []


@pytest.fixture
def ft_double(log, monkeypatch):
    double = recording_ft(log)
    monkeypatch.setattr(pdf_module, "ft", double)
    return double


@pytest.fixture
def pdf5(tmp_path):
    return make_pdf(tmp_path / "five.pdf", 5)


@pytest.fixture
def png(tmp_path):
    return make_image(tmp_path / "stamp.png")


@pytest.fixture(scope="session")
def run_root(tmp_path_factory):
    """This run's own temporary folder, the same for every worker of a
    parallel run (pytest-xdist gives each worker a folder inside it)."""
    base = tmp_path_factory.getbasetemp()
    return base.parent if os.environ.get("PYTEST_XDIST_WORKER") else base


# --- the real window on a virtual screen (support/screen.py says how) ---------

@pytest.fixture(scope="module")
def window_tools():
    """Skips, or under PDFM_REQUIRE_TOOLS fails, where the window tests'
    tools are missing; a module that drives the window asks for it first."""
    harness.require_window_tools()


@pytest.fixture(scope="module")
def screen(tmp_path_factory, request):
    """A virtual screen of SCREEN's size, or of the size a test gives it
    (parametrize "screen" indirectly)."""
    with harness.virtual_screen(tmp_path_factory.mktemp("framebuffer"), getattr(request, "param", harness.SCREEN)) as s:
        yield s


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    """The desktop client unpacked from the installed package, so that no
    cached client of another kind is picked up."""
    return harness.unpack_client(tmp_path_factory.mktemp("flet-client"))


@pytest.fixture
def launch(screen, client, tmp_path):
    """launch(name, ready, ...) starts the window and waits until
    ready(screenshot) holds (support.screen.launcher says what it takes).
    Every session ends with the test, and the test fails if any window is
    left on the screen after that."""
    with harness.launcher(screen, client, tmp_path) as start:
        yield start
