"""Fixtures of the window's tests: the module's dialogs made of plain
namespaces, and the window built on a Flet page without a client."""

import pytest

import pdf_module as pm
from support.doubles import cheap_ft
from support.flet_page import Opened, Storage


@pytest.fixture
def notice_ft(monkeypatch):
    monkeypatch.setattr(pm, "ft", cheap_ft())


@pytest.fixture
def opened(tmp_path, monkeypatch):
    """open_window(storage=None): the window on a recording page, its
    settings kept under this test's folder; every window made is closed
    when the test ends."""
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    made = []

    def open_window(storage=None):
        o = Opened(storage if storage is not None else Storage())
        made.append(o)
        return o
    yield open_window
    for o in made:
        o.close()
