"""Fixtures of the tests that drive the real window on a virtual screen."""

import pytest

from support.samples import shared_pdf


@pytest.fixture(scope="module", autouse=True)
def needs_window_tools(window_tools):
    """Every test here drives the window: none runs without its tools."""


@pytest.fixture(scope="session")
def long_pdf(run_root):
    """A 20,000-page PDF, made once for the whole run (every worker reads the
    same file): a run of it lasts long enough to be watched and stopped."""
    return shared_pdf(run_root / "shared", "long.pdf", 20000)
