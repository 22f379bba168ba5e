"""Reference and memory leaks: every function of the module, called many
times on each of its paths, must leave the reference counts of its
arguments and of the shared objects as they were, and must not grow the
memory that tracemalloc sees. The functions and their shared objects come
from the module itself (support/functions.py), and so does one binding failure of
each; the other paths are written for each function, and a function
without one fails the check."""

import contextlib
import gc
import os
import sys
import tracemalloc
from types import SimpleNamespace

import fitz

import pdf_module
# Quiet doubles: they keep nothing, so that what grows is the module's.
from support.doubles import (FilesEvent, FolderEvent, ImageLibrary, Info, QuietField, QuietOpened, QuietPage, Sink,
                             boom, cheap_ft)
from support.functions import PUBLISHED, PUBLISHED_FUNCTIONS, leading_names, require_cases
from support.samples import make_image, make_pdf

CALLS = 300
WARM_UP = 20
GROWTH_LIMIT = 2048  # bytes over CALLS calls; one leaked object per call exceeds it
OBJECT_LIMIT = 10  # GC-tracked objects over CALLS calls

# The libraries keep caches of their own that grow a little with every
# document or image opened; the module's own allocations are those made
# while no library code runs.
LIBRARY_FRAMES = [tracemalloc.Filter(False, pattern)
                  for pattern in ("*/pymupdf/*", "*/PIL/*", "*/flet/*", tracemalloc.__file__)]


class Obj:
    """A fresh, non-immortal object whose reference count tells."""


class Captured:
    """Keeps the first object passed at each position, to watch the module's
    own constants."""

    def __init__(self):
        self.objects = {}

    def keep(self, key, value):
        self.objects.setdefault(key, value)

    def constructed(self, args):
        for k, v in enumerate(args):
            self.keep(("arg", k, v if isinstance(v, str) else type(v).__name__), v)

    def dpi_lookup(self, key, default):
        self.keep("dpi default", default)
        self.keep("dpi key", key)


def build_cases(tmp_path, monkeypatch, captured):
    """(label, factory) for every path worth calling; a factory returns the
    callable and its arguments."""
    pdf = make_pdf(tmp_path / "one.pdf", 2)
    turned_pdf = make_pdf(tmp_path / "turned.pdf", 2, rotation=90)
    png = make_image(tmp_path / "stamp.png", (12, 8))
    bad_image = tmp_path / "bad.png"
    bad_image.write_text("not an image")
    folder = tmp_path / "names"
    folder.mkdir()
    (folder / "output.pdf").write_bytes(b"")
    missing_folder = str(tmp_path / "missing")
    page = QuietPage()
    big = 10 ** 30

    library = ImageLibrary()
    monkeypatch.setattr(pdf_module, "Image", library)
    monkeypatch.setattr(pdf_module, "ft", cheap_ft(seen=captured.constructed))

    def show_dialog_spy(p, text):
        captured.keep(("notice", text[:8]), text)

    def unique_spy(directory, base_name):
        # One output path, overwritten each time, so that the folder does not fill.
        captured.keep("base name", base_name)
        return os.path.join(directory, "fixed.pdf")

    def f(function, *args):
        return lambda: (function, args)

    def opened(size, suppress=False):
        return QuietOpened(size, Info(captured.dpi_lookup), verdict=suppress)

    def image_case(opened, path=png):
        def factory():
            library.opened = opened
            return pdf_module.select_image, (FilesEvent(path), QuietField(), QuietField(), QuietField())
        return factory

    def ratio(value, is_width, width, height):
        def factory():
            pdf_module.original_ratio = value
            return pdf_module.update_image_size, (Obj(), is_width, QuietField(width), QuietField(height))
        return factory

    def exit_handler(index, broken_close=False, args=None):
        def factory():
            p = QuietPage()
            if broken_close:
                p.close = boom
            pdf_module.confirm_exit(p)
            return p.dialog.actions[index].on_click, (Obj(),) if args is None else args
        return factory

    class Unturnable(Obj):
        """A page double without a rotation."""

        def insert_image(self, rect, filename):
            pass

    one_page_lib = SimpleNamespace(open=lambda path: [Unturnable()], Rect=fitz.Rect)

    def process(*values, save=str(tmp_path), lib=fitz):
        def factory():
            monkeypatch.setattr(pdf_module, "fitz", lib)
            monkeypatch.setattr(pdf_module, "show_dialog", show_dialog_spy)
            monkeypatch.setattr(pdf_module, "get_unique_filename", unique_spy)
            return pdf_module.process_pdf, (values[0], values[1], save, *values[2:], page)
        return factory

    Locked = type("Locked", (), {"__slots__": ()})
    sizes = ("1", "1", "1", "1")
    return [
        ("mm_to_pt ok", f(pdf_module.mm_to_pt, big)),
        ("mm_to_pt float", f(pdf_module.mm_to_pt, float(big))),
        ("mm_to_pt TypeError", f(pdf_module.mm_to_pt, "text")),
        ("mm_to_pt binding", f(pdf_module.mm_to_pt)),
        ("get_unique_filename free", f(pdf_module.get_unique_filename, str(tmp_path), "free.pdf")),
        ("get_unique_filename numbered", f(pdf_module.get_unique_filename, str(folder), "output.pdf")),
        ("get_unique_filename TypeError", f(pdf_module.get_unique_filename, str(folder), Obj())),
        ("select_pdf pick", lambda: (pdf_module.select_pdf, (FilesEvent(Obj()), QuietField()))),
        ("select_pdf cancel", lambda: (pdf_module.select_pdf, (FilesEvent(), QuietField()))),
        ("select_pdf AttributeError", lambda: (pdf_module.select_pdf, (Obj(), QuietField()))),
        ("select_directory pick", lambda: (pdf_module.select_directory, (FolderEvent(Obj()), QuietField()))),
        ("select_directory binding", lambda: (pdf_module.select_directory, (Obj(),))),
        ("select_image real", image_case(None)),
        ("select_image unreadable", image_case(None, str(bad_image))),
        ("select_image cancel", lambda: (pdf_module.select_image,
                                         (SimpleNamespace(files=[]), QuietField(), QuietField(), QuietField()))),
        ("select_image double", image_case(opened((big, 7)))),
        ("select_image unpack error", image_case(opened((1, 2, 3)))),
        ("select_image suppressed", image_case(opened((1,), suppress=True))),
        ("select_image zero height", image_case(opened((5, 0)))),
        ("select_image binding", lambda: (pdf_module.select_image, (Obj(), Obj()))),
        ("update_image_size width", ratio(1.5, True, "100", "")),
        ("update_image_size height", ratio(1.5, False, "", "50")),
        ("update_image_size ValueError", ratio(1.5, True, "abc", "")),
        ("update_image_size TypeError", ratio(None, True, "100", "")),
        ("update_image_size binding", lambda: (pdf_module.update_image_size, (Obj(), Obj()))),
        ("show_dialog ok", lambda: (pdf_module.show_dialog, (page, Obj()))),
        ("show_dialog open fails", lambda: (pdf_module.show_dialog,
                                            (SimpleNamespace(open=boom, update=None), Obj()))),
        ("show_dialog binding", lambda: (pdf_module.show_dialog, (page,))),
        ("confirm_exit ok", lambda: (pdf_module.confirm_exit, (QuietPage(),))),
        ("confirm_exit refused", lambda: (pdf_module.confirm_exit, (Locked(),))),
        ("confirm_exit binding", lambda: (pdf_module.confirm_exit, (page, page))),
        ("on_yes ok", exit_handler(0)),
        ("on_yes close fails", exit_handler(0, broken_close=True)),
        ("on_no ok", exit_handler(1)),
        ("on_no binding", exit_handler(1, args=())),
        ("process_pdf saved", process(pdf, png, *sizes, "1", "2")),
        ("process_pdf paths", process("", png, *sizes, "1", "")),
        ("process_pdf numbers", process(pdf, png, "x", "1", "1", "1", "1", "")),
        ("process_pdf pages", process(pdf, png, *sizes, "", "")),
        ("process_pdf image", process(pdf, str(bad_image), *sizes, "2", "")),
        ("process_pdf turned", process(turned_pdf, png, *sizes, "1", "2")),
        ("process_pdf turned image", process(turned_pdf, str(bad_image), *sizes, "2", "")),
        ("process_pdf page without rotation", process(pdf, png, *sizes, "1", "", lib=one_page_lib)),
        ("process_pdf save", process(pdf, png, *sizes, "1", "", save=missing_folder)),
        ("process_pdf interval", process(pdf, png, *sizes, "", "abc")),
        ("process_pdf page list", process(pdf, png, *sizes, "²", "")),
        ("process_pdf None size", process(pdf, png, None, "1", "1", "1", "1", "")),
        ("process_pdf unopenable", process(str(bad_image), png, *sizes, "1", "")),
        ("process_pdf binding", lambda: (pdf_module.process_pdf, (pdf, png))),
    ]


def derived_cases():
    """(label, factory) of a binding failure of every published function,
    one argument too many, made from its code object."""
    def too_many(function):
        args = tuple(Obj() for _ in range(len(function.params) + 1))
        return lambda: (function.sample, args)
    return [(f"{f.name} one argument too many", too_many(f)) for f in PUBLISHED_FUNCTIONS]


def call(function, args):
    try:
        function(*args)
    except Exception as exc:
        assert not isinstance(exc, SystemError), exc


def shared_objects(captured):
    objects = [*PUBLISHED, *(getattr(pdf_module, name) for name in ("fitz", "os", "ft", "Image"))]
    objects += [f.__code__ for f in PUBLISHED] + [f.__doc__ for f in PUBLISHED]
    objects += [print, range, round, vars(pdf_module)]
    return objects + list(captured.objects.values())


def immortal(obj):
    # None, small ints and interned strings never change their counts.
    return sys.getrefcount(obj) >= 1 << 29


def refcounts(objects):
    gc.collect()
    return [sys.getrefcount(obj) for obj in objects]


def measure(function, args):
    """Growth of the module's own traced memory and of the number of
    GC-tracked objects over CALLS calls."""
    tracemalloc.start()
    first = tracemalloc.take_snapshot().filter_traces(LIBRARY_FRAMES)
    objects = len(gc.get_objects())
    with contextlib.redirect_stdout(Sink()):
        for _ in range(CALLS):
            call(function, args)
    gc.collect()
    objects = len(gc.get_objects()) - objects
    last = tracemalloc.take_snapshot().filter_traces(LIBRARY_FRAMES)
    tracemalloc.stop()
    return sum(stat.size_diff for stat in last.compare_to(first, "filename")), objects


def test_no_reference_or_memory_growth_on_any_path(tmp_path, monkeypatch, capsys):
    for name in ("original_width", "original_height", "original_ratio"):
        monkeypatch.setattr(pdf_module, name, None)
    captured = Captured()
    table = build_cases(tmp_path, monkeypatch, captured) + derived_cases()
    measure(len, ((),))  # the first measurement pays for the filters' set-up
    growth = {}
    for label, factory in table:
        for _ in range(WARM_UP):
            call(*factory())
        # The same argument objects serve every call, so their counts tell.
        function, args = factory()
        call(function, args)
        watched = [function, *(a for a in args if not immortal(a))]
        watched += shared_objects(captured)
        before = refcounts(watched)
        growth[label], objects = measure(function, args)
        after = refcounts(watched)
        changed = [(repr(obj)[:60], b, a) for obj, b, a in zip(watched, before, after) if a != b]
        assert not changed, (label, changed)
        assert objects < OBJECT_LIMIT, (label, objects)
        capsys.readouterr()
    worst = max(growth, key=growth.get)
    with capsys.disabled():
        print(f"\nleak hunt: {len(table)} paths x {CALLS} calls; largest growth {growth[worst]} bytes ({worst})")
    leaking = {label: size for label, size in growth.items() if size > GROWTH_LIMIT}
    assert not leaking, leaking


def test_every_function_has_paths_of_its_own_in_the_leak_check(tmp_path, monkeypatch):
    labels = [label for label, _ in build_cases(tmp_path, monkeypatch, Captured())]
    require_cases("The leak check", leading_names(labels), "build_cases() in tests/stress/test_leaks.py")
