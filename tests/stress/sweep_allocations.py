"""Allocation-failure sweep, run in a fresh interpreter by test_probes.py.

For every path of every published function, the k-th allocation after the
call starts is made to fail, for k = 0, 1, 2, ... until a run in which every
allocation from k on fails still completes exactly as an undisturbed run.
Each disturbed run must end in a normal return or an exception, leave
nothing pending, and the next undisturbed call must behave as before. The
host reports a function that returns a result with an exception still
pending, or fails without one, as a SystemError naming that function: no
such SystemError may name one of the module's functions. (The host's own
Python code, os.path.join among it, can end in a SystemError of its own
under the same injected failures, a pure-Python twin too; those are counted
as "host SystemError", not failed.)

The libraries are plain-Python stand-ins: the sweep is about the module's
own handling of failed allocations, not the libraries'. The functions come
from the module itself (support/functions.py): each has a binding failure swept
with no case written for it, and the sweep fails at its end while one of
them has no path of its own below.

The module's own import is swept first, in a forked child for each k, since
an import that succeeds never runs again in the same process: the import
with the k-th allocation failing must end in an exception that leaves no
half-made module in the registry, and the next import must then succeed
and give a working module.

Prints one line per path: label, number of disturbed runs, outcomes seen."""

import ctypes
import gc
import os
import re
import sys
import tempfile
from collections import Counter
from types import SimpleNamespace

import _testcapi

# The suite's helpers (tests/support), as this runs in an interpreter of its own.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from support.doubles import (Field, FilesEvent, FolderEvent, ImageLibrary, LoggedOpened, LoggedPage, Sink,  # noqa: E402
                             cheap_ft)

pm = None  # the module, imported by main() after the import sweep
functions = None  # its functions (support/functions.py), which imports it


class Log(list):
    """A run's log, shared by its doubles."""

    def append(self, entry):
        # Each entry made anew: every step of a double allocates, so that an
        # injected failure reaches each call out of the module, not only the first.
        super().append("note " + str(entry))

    def note(self, *what):
        self.append(" ".join(map(str, what)))


class Box:
    """The stand-in library's rectangle: moved by a Shift, cut by another Box."""

    def __init__(self, x0, y0, x1, y1):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1

    @property
    def width(self):
        return self.x1 - self.x0

    @property
    def height(self):
        return self.y1 - self.y0

    def __mul__(self, shift):
        return Box(self.x0 + shift.e, self.y0 + shift.f, self.x1 + shift.e, self.y1 + shift.f)

    def __and__(self, other):
        return Box(max(self.x0, other.x0), max(self.y0, other.y0), min(self.x1, other.x1), min(self.y1, other.y1))

    def __repr__(self):
        return f"Box({self.x0}, {self.y0}, {self.x1}, {self.y1})"


class Shift:
    """The stand-in library's matrix, which only moves."""

    def __init__(self, a=1, b=0, c=0, d=1, e=0, f=0):
        self.e, self.f = e, f


class PdfPage:
    mediabox = Box(0, 0, 612, 792)

    def __init__(self, log, number, fail=False):
        self.log, self.number, self.fail = log, number, fail

    def insert_image(self, rect, filename, rotate=0):
        if self.fail:
            raise RuntimeError("unreadable image")
        self.log.note("insert", self.number, rect, rotate)


class TurnedPage(PdfPage):
    """A page turned by 90 degrees whose CropBox is inset: the run maps its rectangle."""

    rotation = 90
    derotation_matrix = Shift(e=-5, f=7)
    cropbox = Box(50, 60, 545, 782)
    mediabox = Box(0, 0, 595, 842)
    rect = Box(0, 0, 722, 495)


class Doc:
    def __init__(self, log, pages, fail_save=False):
        self.log, self.pages, self.fail_save = log, pages, fail_save

    def __len__(self):
        return len(self.pages)

    def __getitem__(self, index):
        return self.pages[index]

    def save(self, path):
        if self.fail_save:
            raise OSError("read-only folder")
        # The file beside the output name that a save writes is named anew
        # for each save; the log keeps what it is the file of.
        self.log.note("save", re.sub(r"^\.(.*)\.[0-9a-f]+-[0-9a-f]+-[0-9a-f]+-[0-9a-f]+\.part$", r"\1 (written beside)",
                                     os.path.basename(path)))

    def close(self):
        self.log.note("close doc")


class RepairedDoc(Doc):
    """A document repaired on opening whose page tree names its last page's
    object beyond those found."""

    is_repaired = True

    def xref_length(self):
        return 3

    def page_xref(self, number):
        return (1, 2, 7)[number]

    def xref_get_keys(self, number):
        return ("Type", "MediaBox")

    def new_page(self, at, width, height):
        self.pages.insert(at, PdfPage(self.log, f"empty {width}x{height}"))
        self.log.note("new page", at)

    def delete_pages(self, numbers):
        for number in sorted(numbers, reverse=True):
            del self.pages[number]
        self.log.note("delete pages", numbers)


def stand_in_fitz(log, fail_page=False, fail_save=False, turned=False, repaired=False):
    def open_pdf(path):
        if path == "missing.pdf":
            raise FileNotFoundError(path)
        page = TurnedPage if turned else PdfPage
        return (RepairedDoc if repaired else Doc)(log, [page(log, k, fail=fail_page) for k in range(3)], fail_save)
    return SimpleNamespace(open=open_pdf, Rect=Box, Matrix=Shift)


def paths(folder):
    """(label, factory); a factory sets the scene and returns (function, args, log)."""
    taken = os.path.join(folder, "taken")
    os.makedirs(taken, exist_ok=True)
    for name in ("output.pdf", "output.pdf_1.pdf"):
        open(os.path.join(taken, name), "w").close()

    def plain(function, *args):
        return lambda: (function, args, Log())

    def picker(function, event):
        def factory():
            log = Log()
            return function, (event, Field("f", order=log)), log
        return factory

    def image(size, info, suppress=False):
        def factory():
            log = Log()
            pm.Image = ImageLibrary(LoggedOpened(log, size, info, suppress))
            fields = (Field(name, order=log) for name in ("path", "w", "h"))
            return pm.select_image, (FilesEvent("picked.png"), *fields), log
        return factory

    def aspect(ratio, is_width, width, height):
        def factory():
            log = Log()
            pm.original_ratio = ratio
            return pm.update_image_size, (None, is_width, Field("w", width, log), Field("h", height, log)), log
        return factory

    def dialog(function, page_kind="ok"):
        def factory():
            log = Log()
            page = LoggedPage(log)
            if page_kind == "refusing":
                page.open = None
            return function, (page, "notice"), log
        return factory

    def confirm():
        log = Log()
        return pm.confirm_exit, (LoggedPage(log),), log

    def handler(index):
        def factory():
            log = Log()
            page = LoggedPage(log)
            pm.confirm_exit(page)
            log.clear()
            return page.dialog.actions[index].on_click, (None,), log
        return factory

    def run(pdf="doc.pdf", sizes=("1", "2", "3", "4"), pages="1,3", every="2", save=folder, **faults):
        def factory():
            log = Log()
            pm.fitz = stand_in_fitz(log, **faults)
            args = (pdf, "stamp.png", save, *sizes, pages, every, LoggedPage(log))
            return pm.process_pdf, args, log
        return factory

    def keywords(function, args, kwargs):
        def factory():
            return lambda: function(*args, **kwargs), (), Log()
        return factory

    return [
        ("mm_to_pt", plain(pm.mm_to_pt, 12.5)),
        ("mm_to_pt big int", plain(pm.mm_to_pt, 10 ** 40)),
        ("mm_to_pt TypeError", plain(pm.mm_to_pt, "12")),
        ("get_unique_filename free", plain(pm.get_unique_filename, folder, "free.pdf")),
        ("get_unique_filename numbered", plain(pm.get_unique_filename, taken, "output.pdf")),
        ("get_unique_filename TypeError", plain(pm.get_unique_filename, taken, object())),
        ("select_pdf pick", picker(pm.select_pdf, FilesEvent("a.pdf"))),
        ("select_pdf cancel", picker(pm.select_pdf, SimpleNamespace(files=[]))),
        ("select_pdf AttributeError", picker(pm.select_pdf, SimpleNamespace())),
        ("select_directory pick", picker(pm.select_directory, FolderEvent("out"))),
        ("select_image", image((600, 400), {"dpi": (300, 300)})),
        ("select_image no dpi", image((81, 36), {})),
        ("select_image unpack error", image((1, 2, 3), {})),
        ("select_image suppressed", image((5, 0), {}, suppress=True)),
        ("update_image_size width", aspect(1.5, True, "100", "")),
        ("update_image_size height", aspect(1.5, False, "", "50")),
        ("update_image_size ValueError", aspect(1.5, True, "abc", "")),
        ("update_image_size TypeError", aspect(None, True, "100", "")),
        ("show_dialog", dialog(pm.show_dialog)),
        ("show_dialog open fails", dialog(pm.show_dialog, "refusing")),
        ("confirm_exit", confirm),
        ("on_yes", handler(0)),
        ("on_no", handler(1)),
        ("process_pdf saved", run()),
        ("process_pdf cwd", run(save="")),
        ("process_pdf paths", run(pdf="")),
        ("process_pdf numbers", run(sizes=("1", "x", "3", "4"))),
        ("process_pdf pages", run(pages="", every="")),
        ("process_pdf page fails", run(fail_page=True)),
        ("process_pdf save fails", run(fail_save=True)),
        ("process_pdf interval", run(every="0")),
        ("process_pdf unopenable", run(pdf="missing.pdf")),
        ("process_pdf turned pages", run(turned=True)),
        ("process_pdf repaired", run(repaired=True)),
        ("binding count", plain(pm.select_pdf, None)),
        ("binding keywords", keywords(pm.get_unique_filename, (), {"base_name": "free.pdf", "directory": folder})),
        ("binding unexpected", keywords(pm.mm_to_pt, (), {"inches": 1})),
        ("binding duplicate", keywords(pm.select_pdf, (None,), {"pdf_field": None, "e": None})),
    ]


def derived_paths():
    """A binding failure of every published function, one argument too
    many, made from its code object."""
    return [(f"{f.name} one argument too many", lambda f=f: (f.sample, (None,) * (len(f.params) + 1), Log()))
            for f in functions.PUBLISHED_FUNCTIONS]


# How the host names the module's functions in its SystemError texts.
OURS = ()


def kind(result):
    """The outcome's kind, telling a host SystemError from one the module caused."""
    name, text = result
    if name == "SystemError":
        assert not text.startswith(OURS) and "pdf_module" not in text, result
        return "host SystemError"
    return name


def outcome(function, args):
    try:
        result = function(*args)
    except BaseException as exc:  # noqa: B902 - every outcome is recorded
        return type(exc).__name__, str(exc)
    return "returned", repr(result) if not hasattr(result, "__dict__") else type(result).__name__


def armed(function, args, start, stop):
    _testcapi.set_nomemory(start, stop)
    try:
        try:
            result = function(*args)
        except BaseException as exc:  # noqa: B902
            caught = exc
        else:
            caught = None
    finally:
        _testcapi.remove_mem_hooks()
    if caught is not None:
        return type(caught).__name__, str(caught)
    return "returned", repr(result) if not hasattr(result, "__dict__") else type(result).__name__


def sweep(label, factory):
    function, args, log = factory()
    expected = (outcome(function, args), list(log))
    seen = Counter()
    runs = 0
    for k in range(100_000):
        function, args, log = factory()
        result = armed(function, args, k, k + 1)
        runs += 1
        seen[kind(result)] += 1
        assert sys.exception() is None, (label, k)
        # The next undisturbed call behaves as before.
        function, args, log = factory()
        again = (outcome(function, args), list(log))
        assert again == expected, (label, k, again, expected)
        # Every allocation from k on fails; if the call still completes as
        # undisturbed, it made fewer than k, and all of them were tried.
        function, args, log = factory()
        result = armed(function, args, k, 0)
        kind(result)
        if (result, list(log)) == expected:
            return runs, seen
    raise AssertionError(f"{label}: no end to the allocations")


def sweep_import():
    import _imp
    import importlib.util

    import fitz  # noqa: F401 - the libraries are there before the sweep
    import flet  # noqa: F401
    import PIL.Image  # noqa: F401

    # The import system's two steps for an extension, called directly: the
    # import system's own Python code loops for ever when every allocation
    # fails, and the sweep is about the module's create and execute.
    spec = importlib.util.find_spec("pdf_module")

    def load():
        module = _imp.create_dynamic(spec)
        _imp.exec_dynamic(module)
        return module

    def child(start, stop):
        # 0: failed cleanly and the retry worked; 1: imported at once.
        result = armed(load, (), start, stop)
        kind(result)
        assert sys.exception() is None, start
        if result[0] == "returned":
            return 1
        assert "pdf_module" not in sys.modules, (start, result)
        module = __import__("pdf_module")
        assert module.mm_to_pt(10) == 28.34 and module.__test__ == {}, start
        return 0

    def forked(start, stop):
        pid = os.fork()
        if pid == 0:
            code = 2
            try:
                code = child(start, stop)
            except BaseException:  # noqa: B902 - reported to the parent
                import traceback
                traceback.print_exc()
            sys.stderr.flush()
            if os.environ.get("PDFM_COVERAGE") == "1":
                # The C library's exit writes the child's coverage counts,
                # which os._exit would drop; nothing of Python's runs.
                ctypes.CDLL(None).exit(code)
            os._exit(code)
        status = os.waitpid(pid, 0)[1]
        assert os.WIFEXITED(status) and os.WEXITSTATUS(status) in (0, 1), (start, stop, status)
        return os.WEXITSTATUS(status)

    seen = Counter()
    for k in range(100_000):
        seen["imported" if forked(k, k + 1) else "failed, then imported"] += 1
        if forked(k, 0):
            return k + 1, seen
    raise AssertionError("import: no end to the allocations")


def main():
    global pm, functions, OURS
    gc.disable()
    sys.stdout.flush()
    real_stdout = sys.stdout
    sys.stdout = Sink()
    wanted = set(sys.argv[1:])
    runs, seen = sweep_import()
    print(f"import: {runs} runs, {dict(seen)}", file=real_stdout, flush=True)
    total = runs
    import pdf_module as pm
    from support import functions
    OURS = tuple(f"<function {f.qualname} at" for f in functions.FUNCTIONS)
    pm.ft = cheap_ft()
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        written = paths(folder)
        for label, factory in written + derived_paths():
            if wanted and label not in wanted:
                continue
            runs, seen = sweep(label, factory)
            total += runs
            print(f"{label}: {runs} runs, {dict(seen)}", file=real_stdout, flush=True)
    print(f"total {total}", file=real_stdout)
    # Every function's own paths, once the derived ones have been swept too.
    functions.require_cases("The allocation sweep", functions.leading_names(label for label, _ in written),
                            "paths() in tests/stress/sweep_allocations.py")


if __name__ == "__main__":
    main()
