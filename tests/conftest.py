"""Shared fixtures: recording doubles for the UI framework and its objects,
small PDFs and images made on the spot, and traceback helpers."""

import ctypes
import os
import subprocess
import sys
import textwrap
from types import SimpleNamespace

import fitz
import pytest
from PIL import Image

import pdf_module

SOURCE = "pdf_module.py"


# --- traceback helpers -------------------------------------------------------

def module_entries(exc):
    """(name, line) of each traceback entry that the module added, outermost first."""
    entries = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == SOURCE:
            entries.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return entries


def last_entry(exc):
    entries = module_entries(exc)
    return entries[-1] if entries else None


def raises_at(exc_type, name, line, func, *args, **kwargs):
    """Calls func, expects exc_type with the module's innermost entry at (name, line)."""
    with pytest.raises(exc_type) as info:
        func(*args, **kwargs)
    assert last_entry(info.value) == ("pdf_module." + name, line), module_entries(info.value)
    return info.value


# --- recording doubles -------------------------------------------------------

class Made:
    """What a recorded constructor returned: its kind and the arguments it got."""

    def __init__(self, kind, args, kwargs):
        self.kind, self.args, self.kwargs = kind, args, kwargs

    def __getattr__(self, name):
        try:
            return self.kwargs[name]
        except KeyError:
            raise AttributeError(name) from None

    def __repr__(self):
        return f"<{self.kind} {self.args!r} {self.kwargs!r}>"


class Callable:
    """A callable that logs its calls and returns `result` (or what `effect` gives)."""

    def __init__(self, log, name, result=None, effect=None):
        self.log, self.name, self.result, self.effect = log, name, result, effect

    def __call__(self, *args, **kwargs):
        self.log.append(("call", self.name, args, kwargs))
        if self.effect is not None:
            return self.effect(*args, **kwargs)
        return self.result


class Recorded:
    """An object that logs every attribute read and write on a shared log.
    Attributes live in a private dict; a read of a missing one raises AttributeError."""

    def __init__(self, log, name, **attrs):
        object.__setattr__(self, "_log", log)
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_attrs", dict(attrs))

    def __getattr__(self, attr):
        self._log.append(("get", self._name, attr))
        try:
            return self._attrs[attr]
        except KeyError:
            raise AttributeError(attr) from None

    def __setattr__(self, attr, value):
        self._log.append(("set", self._name, attr, value))
        self._attrs[attr] = value


def constructor(log, kind):
    return Callable(log, kind, effect=lambda *a, **k: Made(kind, a, k))


def recording_ft(log):
    return Recorded(
        log,
        "ft",
        AlertDialog=constructor(log, "AlertDialog"),
        Text=constructor(log, "Text"),
        TextButton=constructor(log, "TextButton"),
    )


def recording_page(log, **overrides):
    window = Recorded(log, "window", destroy=Callable(log, "destroy"))
    attrs = dict(
        open=Callable(log, "open"),
        close=Callable(log, "close"),
        update=Callable(log, "update"),
        window=window,
        dialog=None,
    )
    attrs.update(overrides)
    return Recorded(log, "page", **attrs)


@pytest.fixture
def log():
    return []


@pytest.fixture
def ft_double(log, monkeypatch):
    double = recording_ft(log)
    monkeypatch.setattr(pdf_module, "ft", double)
    return double


class Field:
    """A text field: holds `value`, counts refreshes on a shared order list."""

    def __init__(self, name, value="", order=None):
        self.name, self.value = name, value
        self.order = order if order is not None else []

    def update(self):
        self.order.append(self.name)


class Picked:
    def __init__(self, path):
        self.path = path


class FilesEvent:
    def __init__(self, *paths):
        self.files = [Picked(p) for p in paths] if paths else None


class FolderEvent:
    def __init__(self, path):
        self.path = path


class NoticePage:
    """A page that keeps the title texts of the dialogs opened on it."""

    def __init__(self):
        self.dialog = None
        self.notices = []
        self.window = SimpleNamespace(destroy=lambda: None)

    def open(self, dlg):
        title = dlg.title
        self.notices.append(title.args[0] if isinstance(title, Made) else title.value)

    def close(self, dlg):
        pass

    def update(self):
        pass


def cheap_ft():
    """The framework's three constructors as plain namespaces."""
    return SimpleNamespace(
        AlertDialog=lambda **kwargs: SimpleNamespace(**kwargs),
        Text=lambda value: SimpleNamespace(value=value),
        TextButton=lambda text, on_click: SimpleNamespace(text=text, on_click=on_click),
    )


# --- keyword names ---------------------------------------------------------

class KeyName(str):
    """A str subclass used as a keyword name."""


class RaisingName(str):
    """A keyword name whose comparison raises."""

    def __eq__(self, other):
        raise ZeroDivisionError("compared")

    __hash__ = str.__hash__


# --- files ---------------------------------------------------------------

def make_pdf(path, pages, size=(595, 842), rotation=0):
    doc = fitz.open()
    for number in range(pages):
        page = doc.new_page(width=size[0], height=size[1])
        page.insert_text((72, 72), f"page {number + 1}")
        if rotation:
            page.set_rotation(rotation)
    doc.save(path)
    doc.close()
    return str(path)


def make_image(path, size=(60, 40), fmt=None, dpi=None, color=(200, 30, 30)):
    image = Image.new("RGB", size, color)
    kwargs = {} if dpi is None else {"dpi": dpi}
    image.save(path, format=fmt, **kwargs)
    return str(path)


def stamped_pages(path):
    """1-based numbers of the pages that carry an image."""
    with fitz.open(path) as doc:
        return [page.number + 1 for page in doc if page.get_images()]


@pytest.fixture
def pdf5(tmp_path):
    return make_pdf(tmp_path / "five.pdf", 5)


@pytest.fixture
def png(tmp_path):
    return make_image(tmp_path / "stamp.png")


# --- subprocesses ------------------------------------------------------------

def run_python(code, env=None, cwd=None):
    """Runs code in a fresh interpreter of this environment; returns the CompletedProcess."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=full_env,
        cwd=cwd,
        timeout=120,
    )


def vectorcall(func, args, kwnames=()):
    """func called through the vector call protocol, with the last
    len(kwnames) arguments named by kwnames (which may hold anything);
    an empty kwnames passes NULL."""
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    argv = (ctypes.py_object * max(len(args), 1))(*args)
    names = tuple(kwnames)
    return api.PyObject_Vectorcall(func, ctypes.cast(argv, ctypes.c_void_p), len(args) - len(names),
                                   ctypes.c_void_p(id(names)) if names else None)
