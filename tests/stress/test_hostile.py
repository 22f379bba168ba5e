"""Host objects whose special methods raise or return nonsense, passed where
each function reads them. Each case ends in the raised exception, or in the
documented behaviour; never in a crash, a SystemError or a lost exception.
Every case runs through the plain-Python twins (twin/twins.py) as well,
which stand each statement on the module's own line: the module's entries,
(name, line), are the twin's, and so is every notice."""

import builtins
import types
from types import SimpleNamespace

import fitz
import pytest

import pdf_module
import twins
from support.doubles import (Field, FilesEvent, FitzDouble, FolderEvent, ImageLibrary, Info, NoticePage, Picked,
                             QuietOpened, cheap_ft, image_args, process_args, raiser)
from support.functions import PUBLISHED_FUNCTIONS, require_cases
from support.samples import make_image, make_pdf
from support.tracebacks import entries


class Boom(Exception):
    pass


def raising(*names, exc=Boom):
    """A class whose listed special methods raise exc."""
    def fail(*args, **kwargs):
        raise exc("hostile")
    return type("Raising_" + "_".join(n.strip("_") for n in names), (), {n: fail for n in names})


def returning(name, value):
    """A class whose special method `name` returns nonsense."""
    return type("Nonsense_" + name.strip("_"), (), {name: lambda *args: value})


class RaisingGetattr:
    def __getattr__(self, name):
        raise Boom(name)


def failing(exc=Boom):
    """A property whose read raises exc."""
    def get(self):
        raise exc("hostile")
    return property(get)


def pages_with(**members):
    """Set-up: fitz whose pages are objects with only the given members, and
    an insert_image that must not be reached when a read before it fails."""
    members.setdefault("insert_image", lambda self, *args, **kwargs: None)
    page_type = type("Page", (), members)
    return documents(item=lambda i: page_type())


class SaysRepaired:
    """A real document that says it was repaired, with the members given in
    place of its own."""

    def __init__(self, doc, members):
        self.doc, self.members = doc, members

    def __getattr__(self, name):
        return self.members[name] if name in self.members else getattr(self.doc, name)

    def __len__(self):
        return len(self.doc)

    def __getitem__(self, index):
        return self.doc[index]


def repaired(**members):
    """Set-up: fitz whose documents say they were repaired, with the members
    given (is_repaired True unless given)."""
    members.setdefault("is_repaired", True)
    return lambda env: env.monkeypatch.setattr(
        env.impl, "fitz", SimpleNamespace(open=lambda path: SaysRepaired(fitz.open(path), members), Rect=fitz.Rect))


def documents(**behaviour):
    """Set-up: fitz whose documents answer with the given len and item behaviour."""
    return lambda env: env.monkeypatch.setattr(env.impl, "fitz", FitzDouble(**behaviour))


@pytest.fixture
def env(tmp_path, monkeypatch):
    png = make_image(tmp_path / "stamp.png", (10, 10))
    return SimpleNamespace(pdf=None, png=png, folder=tmp_path, out=None, impl=None, monkeypatch=monkeypatch)


# The twin first: its run tells the entries that the module's must match.
IMPLEMENTATIONS = (twins, pdf_module)


def through(env, impl):
    """env for a run through impl: its ft the cheap one, its image-size state
    None, a folder of its own that holds the PDF and takes the output."""
    env.monkeypatch.setattr(impl, "ft", cheap_ft())
    for name in ("original_width", "original_height", "original_ratio"):
        env.monkeypatch.setattr(impl, name, None)
    env.impl = impl
    folder = env.folder / impl.__name__
    folder.mkdir(exist_ok=True)
    env.out, env.pdf = str(folder), make_pdf(folder / "doc.pdf", 3)
    return env


def process(env, **changes):
    return process_args(env.pdf, env.png, env.out, **changes)


def opening(env, opened):
    env.monkeypatch.setattr(env.impl, "Image", ImageLibrary(opened))


def images(env, size=(4, 2), info=None, exit_result=None):
    """Image whose open gives a context manager with the given size and info."""
    opening(env, QuietOpened(size, info, exit_result))


class SplitsInto:
    """target_pages whose split gives `pieces`, whatever they are."""

    def __init__(self, pieces):
        self.pieces = pieces

    def split(self, separator):
        return self.pieces


class Piece:
    """A piece of target_pages whose isdigit and int() give what they are told."""

    def __init__(self, digit, number=None):
        self.digit, self.number = digit, number

    def isdigit(self):
        return self.digit

    def __int__(self):
        return self.number


class Unformattable(Exception):
    """An exception whose text cannot be made."""

    def __format__(self, spec):
        return 1 / 0


class PathWithoutText:
    """A base name that is a path but has no text."""

    def __fspath__(self):
        return "doc.pdf"

    def __format__(self, spec):
        raise Boom("hostile")


# (label, set-up, function name, keyword arguments, expected); a set-up and
# the keyword arguments are made for each implementation from its env.
# expected: the exception type, whose entries are the twin's, or ("notice",
# text prefix) or ("ok", None).
CASES = [
    # process_pdf
    ("pdf_path __bool__", None, "process_pdf", lambda env: process(env, pdf_path=raising("__bool__")()), Boom),
    ("pdf_path __bool__ nonsense", None, "process_pdf",
     lambda env: process(env, pdf_path=returning("__bool__", "yes")()), TypeError),
    ("image_path __bool__", None, "process_pdf", lambda env: process(env, image_path=raising("__bool__")()), Boom),
    ("x_mm __float__", None, "process_pdf", lambda env: process(env, x_mm=raising("__float__")()), Boom),
    ("x_mm __float__ ValueError", None, "process_pdf",
     lambda env: process(env, x_mm=raising("__float__", exc=ValueError)()), ("notice", "【ERROR】数値")),
    ("height_mm __float__ nonsense", None, "process_pdf",
     lambda env: process(env, height_mm=returning("__float__", "x")()), TypeError),
    ("doc __len__", documents(length=lambda: 1 / 0), "process_pdf", process, ZeroDivisionError),
    ("doc __len__ negative", documents(length=lambda: -1), "process_pdf", process, ValueError),
    ("doc __getitem__", documents(item=lambda i: 1 / 0), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: division by zero")),
    ("doc __getitem__ interrupt", documents(item=raising("__call__", exc=KeyboardInterrupt)()), "process_pdf",
     process, KeyboardInterrupt),
    # A repaired document's pages are read at its opening.
    ("doc is_repaired", repaired(is_repaired=raising("__bool__")()), "process_pdf", process, Boom),
    ("doc is_repaired whole", repaired(), "process_pdf", process, ("notice", "PDF出力完了: ")),
    ("doc page_xref nonsense", repaired(page_xref=lambda number: "x"), "process_pdf", process, TypeError),
    ("doc page_xref interrupt", repaired(page_xref=raising("__call__", exc=KeyboardInterrupt)()), "process_pdf",
     process, KeyboardInterrupt),
    ("doc page beyond", repaired(xref_length=lambda: 1), "process_pdf", process, ("notice", "PDF出力完了: ")),
    ("doc page object not found", repaired(xref_get_keys=lambda xref: []), "process_pdf", process,
     ("notice", "PDF出力完了: ")),
    ("doc xref_get_keys nonsense", repaired(xref_get_keys=lambda xref: raising("__bool__")()), "process_pdf",
     process, Boom),
    ("doc page beyond, new_page", repaired(xref_length=lambda: 1, new_page=raising("__call__")()), "process_pdf",
     process, Boom),
    ("doc page beyond, delete_pages", repaired(xref_length=lambda: 1, delete_pages=lambda numbers: 1 / 0),
     "process_pdf", process, ZeroDivisionError),
    ("target_pages __bool__", None, "process_pdf", lambda env: process(env, target_pages=raising("__bool__")()),
     Boom),
    ("target_pages split nonsense", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto(5)), TypeError),
    ("piece isdigit", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([raising("isdigit")()])), Boom),
    ("piece isdigit truth", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([Piece(raising("__bool__")())])), Boom),
    ("piece __int__", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([Piece(True, "x")])), TypeError),
    ("page_interval __bool__", None, "process_pdf",
     lambda env: process(env, target_pages="", page_interval=raising("__bool__")()), Boom),
    ("page_interval __int__", None, "process_pdf", lambda env: process(env, page_interval=raising("__int__")()),
     Boom),
    ("page_interval __index__", None, "process_pdf", lambda env: process(env, page_interval=raising("__index__")()),
     Boom),
    ("page_interval __int__ nonsense", None, "process_pdf",
     lambda env: process(env, page_interval=returning("__int__", 2.5)()), TypeError),
    ("save_path __bool__", None, "process_pdf", lambda env: process(env, save_path=raising("__bool__")()), Boom),
    ("save_path __format__", lambda env: env.monkeypatch.setattr(env.impl, "get_unique_filename",
                                                                   lambda d, b: raising("__format__", "__fspath__")()),
     "process_pdf", process, ("notice", "【ERROR】PDFの保存に失敗: ")),
    ("exception text __str__", documents(item=raiser(Unformattable)), "process_pdf", process,
     ZeroDivisionError),
    ("rect __format__ nonsense", lambda env: env.monkeypatch.setattr(
        env.impl, "fitz", SimpleNamespace(open=fitz.open, Rect=lambda *a: returning("__format__", 7)())),
     "process_pdf", process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: ")),
    ("page __getattr__", lambda env: env.monkeypatch.setattr(env.impl, "ft", cheap_ft()),
     "process_pdf", lambda env: process(env, pdf_path="", page=RaisingGetattr()), Boom),
    # The reads for a turned page belong to the insert step.
    ("pdf_page rotation", pages_with(rotation=failing()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page rotation interrupt", pages_with(rotation=failing(KeyboardInterrupt)), "process_pdf", process,
     KeyboardInterrupt),
    ("pdf_page rotation __bool__", pages_with(rotation=raising("__bool__")()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page derotation_matrix", pages_with(rotation=90, derotation_matrix=failing()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page derotation_matrix interrupt", pages_with(rotation=90, derotation_matrix=failing(KeyboardInterrupt)),
     "process_pdf", process, KeyboardInterrupt),
    ("pdf_page derotation_matrix nonsense", pages_with(rotation=90, derotation_matrix=None), "process_pdf",
     process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: ")),
    ("pdf_page mediabox nonsense", pages_with(rotation=90, derotation_matrix=fitz.Identity, cropbox=fitz.Rect(0, 0, 9, 9),
                                              mediabox=None, rect=fitz.Rect(0, 0, 9, 9)), "process_pdf",
     process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: 'NoneType' object has no attribute 'x0'")),
    # show_dialog and confirm_exit
    ("page refuses attributes", None, "show_dialog", lambda env: dict(page=raising("__setattr__")(), message="m"),
     Boom),
    ("page __getattr__", None, "show_dialog", lambda env: dict(page=RaisingGetattr(), message="m"), Boom),
    ("page __getattr__", None, "confirm_exit", lambda env: dict(page=RaisingGetattr()), Boom),
    ("page refuses attributes", None, "confirm_exit", lambda env: dict(page=raising("__setattr__")()), Boom),
    # select_image
    ("files __bool__", None, "select_image",
     lambda env: image_args(SimpleNamespace(files=raising("__bool__")())), Boom),
    ("files __getitem__", None, "select_image",
     lambda env: image_args(SimpleNamespace(files=raising("__getitem__")())), Boom),
    ("event __getattr__", None, "select_image", lambda env: image_args(RaisingGetattr()), Boom),
    ("size __iter__", lambda env: images(env, size=raising("__iter__")()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), Boom),
    ("size __len__ nonsense", lambda env: images(env, size=returning("__len__", -5)()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), TypeError),
    ("resolution __getitem__", lambda env: images(env, info={"dpi": raising("__getitem__")()}), "select_image",
     lambda env: image_args(FilesEvent("x.png")), Boom),
    ("resolution __rtruediv__ nonsense", lambda env: images(env, info={"dpi": (returning("__rtruediv__", "x")(),)}),
     "select_image", lambda env: image_args(FilesEvent("x.png")), TypeError),
    ("size item __truediv__", lambda env: images(env, size=(raising("__truediv__")(), 2)), "select_image",
     lambda env: image_args(FilesEvent("x.png")), Boom),
    ("exit result __bool__", lambda env: images(env, size=(1, 2, 3), exit_result=raising("__bool__")()),
     "select_image", lambda env: image_args(FilesEvent("x.png")), Boom),
    ("field refuses value", None, "select_image",
     lambda env: image_args(FilesEvent("x.png"), image_field=raising("__setattr__")()), Boom),
    # the other handlers
    ("files __bool__", None, "select_pdf", lambda env: dict(e=SimpleNamespace(files=raising("__bool__")()),
                                                             pdf_field=Field("f")), Boom),
    ("path __bool__", None, "select_directory",
     lambda env: dict(e=FolderEvent(raising("__bool__")()), save_field=Field("f")), Boom),
    ("event __getattr__", None, "select_directory", lambda env: dict(e=RaisingGetattr(), save_field=Field("f")),
     Boom),
    ("is_width __bool__", None, "update_image_size",
     lambda env: dict(e=None, is_width=raising("__bool__")(), image_width=Field("f", "1"), image_height=Field("f")),
     Boom),
    ("is_width __bool__ ValueError", None, "update_image_size",
     lambda env: dict(e=None, is_width=raising("__bool__", exc=ValueError)(), image_width=Field("f", "1"),
                      image_height=Field("f")), ("ok", None)),
    ("value __float__ nonsense", None, "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=Field("f", returning("__float__", "x")()),
                      image_height=Field("f")), TypeError),
    ("ratio __rtruediv__", lambda env: setattr(env.impl, "original_ratio", raising("__rtruediv__")()),
     "update_image_size", lambda env: dict(e=None, is_width=True, image_width=Field("f", "4"), image_height=Field("f")),
     Boom),
    ("quotient __round__", lambda env: setattr(env.impl, "original_ratio", returning("__rmul__", raising("__round__")())()),
     "update_image_size", lambda env: dict(e=None, is_width=False, image_width=Field("f"), image_height=Field("f", "4")),
     Boom),
    ("value __getattr__", None, "update_image_size",
     lambda env: dict(e=None, is_width=False, image_width=Field("f"), image_height=RaisingGetattr()), Boom),
    # naming
    ("mm __mul__", None, "mm_to_pt", lambda env: dict(mm=raising("__mul__")()), Boom),
    ("mm __mul__ NotImplemented", None, "mm_to_pt", lambda env: dict(mm=returning("__mul__", NotImplemented)()),
     TypeError),
    ("base_name __format__", None, "get_unique_filename",
     lambda env: dict(directory=env.out, base_name=PathWithoutText()), Boom),
    ("exists result __bool__", lambda env: env.monkeypatch.setattr(env.impl, "os", SimpleNamespace(
        path=SimpleNamespace(join=lambda d, n: n, exists=lambda p: raising("__bool__")()))),
     "get_unique_filename", lambda env: dict(directory="d", base_name="b"), Boom),
]


def run_case(env, setup, name, make_kwargs):
    """("raised", the exception's type, its entries) or ("returned", the result,
    the notices on the page, if it keeps them, the folder written as <out>)."""
    if setup:
        setup(env)
    kwargs = make_kwargs(env)
    try:
        result = getattr(env.impl, name)(**kwargs)
    except BaseException as exc:  # noqa: B902 - interrupts are part of the table
        assert not isinstance(exc, SystemError), exc
        return "raised", type(exc), entries(exc, env.impl)
    notices = getattr(kwargs["page"], "notices", None) if "page" in kwargs else None
    return "returned", result, notices and [text.replace(env.out, "<out>") for text in notices]


# Cases that cannot run through the twin, why, and the entries the module gives.
MODULE_ONLY = {
    "builtins refuse the lookup": ("a Python function reads the builtins' dict, which no module __getattr__ "
                                   "answers for", [("show_dialog", 84)]),
    "class dict refuses the lookup of __exit__": ("the host's with statement drops an error of the type's dict "
                                                  "and reports no __exit__", [("select_image", 19)]),
}


@pytest.mark.parametrize("label, setup, name, make_kwargs, expected", CASES,
                         ids=[f"{c[2]}: {c[0]}" for c in CASES])
def test_hostile_objects(env, label, setup, name, make_kwargs, expected):
    module = run_case(through(env, pdf_module), setup, name, make_kwargs)
    if label in MODULE_ONLY:
        twin = ("raised", module[1], MODULE_ONLY[label][1])
    else:
        twin = run_case(through(env, twins), setup, name, make_kwargs)
    if isinstance(expected, type):
        assert module[:2] == twin[:2] == ("raised", module[1]) and issubclass(module[1], expected), (module, twin)
        # Every entry as the twin's; the called function's own comes first, a callee's may follow it.
        assert module[2] == twin[2] and module[2][0][0] == name, (module[2], twin[2])
    else:
        kind, detail = expected
        assert module == twin and module[:2] == ("returned", None), (module, twin)
        if kind == "notice":
            notices = module[2]
            assert len(notices) == 1 and notices[0].startswith(detail), notices


# --- names and values that change between two reads -------------------------

RAISES = object()


class ReadsOnce:
    """An object whose attribute `name` gives `value` on the first read and
    raises Boom on every later one, or gives `later` where that is given;
    other attributes are plain."""

    def __init__(self, name, value, later=RAISES, **plain):
        self.__dict__.update(plain)
        self._watched, self._value, self._later, self._reads = name, value, later, 0

    def __getattr__(self, attr):
        if attr != self._watched:
            raise AttributeError(attr)
        self._reads += 1
        if self._reads == 1:
            return self._value
        if self._later is RAISES:
            raise Boom(attr)
        return self._later


class TrueOnce(str):
    """A page text that is true when first tested and refuses the second test."""

    tested = 0

    def __bool__(self):
        type(self).tested += 1
        if type(self).tested > 1:
            raise Boom("tested twice")
        return True


def true_once(text):
    return type("Once", (TrueOnce,), {})(text)


class Pieces:
    """target_pages whose split gives an iterable that fails half-way."""

    def split(self, separator):
        yield "1"
        raise Boom("split")


class Colliding(str):
    """A namespace key that hashes like its text and refuses the first
    comparison with it (later ones, as when a test puts things back, say no)."""

    def __hash__(self):
        return str.__hash__(str(self))

    def __eq__(self, other):
        if not getattr(self, "refused", False):
            self.refused = True
            raise Boom("compared")
        return False


class PlainCallable:
    """An __exit__ that is no descriptor: the with-block calls it as it is."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args):
        self.calls.append(args)


def library_module(**attrs):
    module = types.ModuleType("library")
    vars(module).update(attrs)
    return module


def without(name):
    return lambda env: env.monkeypatch.delattr(env.impl, name)


def forgetting(env, name):
    """An opened image whose info lookup drops a size that was just recorded."""
    return QuietOpened(info=Info(lambda key, default: delattr(env.impl, name)))


class PlainExit(QuietOpened):
    """An opened image whose __exit__ is a PlainCallable."""

    __exit__ = PlainCallable()


def refusing_exit():
    """An opened image whose class dict refuses the lookup of __exit__ (a key
    that only type() can put there; a fresh one for each case)."""
    return type("RefusingExit", (QuietOpened,), {Colliding("__exit__"): 1})()


SECOND_READS = [
    ("second read of files fails", None, "select_pdf",
     lambda env: dict(e=ReadsOnce("files", [Picked("a.pdf")]), pdf_field=Field("f")), Boom),
    ("files empty on the second read", None, "select_pdf",
     lambda env: dict(e=ReadsOnce("files", [Picked("a")], later=[]), pdf_field=Field("f")), IndexError),
    ("second read of path fails", None, "select_directory",
     lambda env: dict(e=ReadsOnce("path", "/out"), save_field=Field("f")), Boom),
    ("second read of the width fails", None, "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=ReadsOnce("value", "10", update=lambda: None),
                      image_height=Field("f")), Boom),
    ("original_ratio gone", without("original_ratio"), "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=Field("f", "10"), image_height=Field("f")),
     NameError),
    ("target field refuses the text", lambda env: setattr(env.impl, "original_ratio", 2.0), "update_image_size",
     lambda env: dict(e=None, is_width=False, image_width=raising("__setattr__")(),
                      image_height=Field("f", "3")), Boom),
    ("target_pages refuses its second truth test", None, "process_pdf",
     lambda env: process(env, target_pages=true_once("1")), Boom),
    ("page_interval refuses its second truth test", None, "process_pdf",
     lambda env: process(env, target_pages="", page_interval=true_once("1")), Boom),
    ("the split pieces fail half-way", None, "process_pdf", lambda env: process(env, target_pages=Pieces()),
     Boom),
]

MISSING_NAMES = [
    ("Image gone", without("Image"), "select_image", lambda env: image_args(FilesEvent("x.png")),
     NameError),
    ("Image without open", lambda env: env.monkeypatch.setattr(env.impl, "Image", library_module()),
     "select_image", lambda env: image_args(FilesEvent("x.png")), AttributeError),
    ("original_width dropped inside the block", lambda env: opening(env, forgetting(env, "original_width")),
     "select_image", lambda env: image_args(FilesEvent("x.png")), NameError),
    ("original_height dropped inside the block", lambda env: opening(env, forgetting(env, "original_height")),
     "select_image", lambda env: image_args(FilesEvent("x.png")), NameError),
    ("size field refuses the text", lambda env: images(env), "select_image",
     lambda env: image_args(FilesEvent("x.png"), width_field=raising("__setattr__")()), Boom),
    ("size whose iterator fails", lambda env: images(env, size=map(lambda n: 1 // n, (1, 0))), "select_image",
     lambda env: image_args(FilesEvent("x.png")), ZeroDivisionError),
    ("show_dialog gone", without("show_dialog"), "process_pdf", lambda env: process(env, pdf_path=""),
     NameError),
    ("fitz gone", without("fitz"), "process_pdf", process, NameError),
    ("fitz without open", lambda env: env.monkeypatch.setattr(env.impl, "fitz", library_module()),
     "process_pdf", process, AttributeError),
    ("fitz whose namespace refuses the lookup", lambda env: env.monkeypatch.setattr(
        env.impl, "fitz", library_module(**{Colliding("open"): 1})), "process_pdf", process, Boom),
    ("fitz open found by the module's __getattr__", lambda env: env.monkeypatch.setattr(
        env.impl, "fitz", library_module(__getattr__=lambda name: getattr(fitz, name))), "process_pdf", process,
     ("notice", "PDF出力完了: ")),
    ("fitz without Rect", lambda env: env.monkeypatch.setattr(
        env.impl, "fitz", library_module(open=fitz.open)), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: module 'library' has no attribute 'Rect'")),
    ("fitz without Matrix, a turned page", lambda env: (
        setattr(env, "pdf", make_pdf(env.folder / "turned.pdf", 1, rotation=90)),
        env.monkeypatch.setattr(env.impl, "fitz", library_module(open=fitz.open, Rect=fitz.Rect))), "process_pdf",
     process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: module 'library' has no attribute 'Matrix'")),
    ("mm_to_pt gone", without("mm_to_pt"), "process_pdf", process, NameError),
    ("os gone", without("os"), "process_pdf", lambda env: process(env, save_path=""), NameError),
    ("get_unique_filename gone", without("get_unique_filename"), "process_pdf", process, NameError),
    ("namespace refuses the lookup of ft", lambda env: (
        env.monkeypatch.delattr(env.impl, "ft"),
        env.monkeypatch.setitem(vars(env.impl), Colliding("ft"), 1)), "show_dialog", lambda env: dict(page=NoticePage(), message="m"),
     Boom),
    ("builtins refuse the lookup", lambda env: (
        env.monkeypatch.delattr(env.impl, "ft"),
        env.monkeypatch.setattr(builtins, "__getattr__", raising("__call__")(), raising=False)),
     "show_dialog", lambda env: dict(page=NoticePage(), message="m"), Boom),
    ("os without path", lambda env: env.monkeypatch.setattr(env.impl, "os", library_module()),
     "get_unique_filename", lambda env: dict(directory="d", base_name="b"), AttributeError),
    ("os.path loses exists", lambda env: env.monkeypatch.setattr(env.impl, "os", SimpleNamespace(
        path=SimpleNamespace(join=lambda d, n: n))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), AttributeError),
    ("os.path loses exists in the loop", lambda env: env.monkeypatch.setattr(env.impl, "os", SimpleNamespace(
        path=ReadsOnce("exists", lambda p: True, join=lambda d, n: n))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), Boom),
    ("os.path loses join in the loop", lambda env: env.monkeypatch.setattr(env.impl, "os", SimpleNamespace(
        path=ReadsOnce("join", lambda d, n: n, exists=lambda p: True))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), Boom),
]

WITH_BLOCKS = [
    ("__exit__ that is no descriptor", lambda env: opening(env, PlainExit()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), ("ok", None)),
    ("class dict refuses the lookup of __exit__", lambda env: opening(env, refusing_exit()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), Boom),
    ("size as a list", lambda env: images(env, size=[6, 3]), "select_image",
     lambda env: image_args(FilesEvent("x.png")), ("ok", None)),
]

MORE_CASES = SECOND_READS + MISSING_NAMES + WITH_BLOCKS


def test_every_published_function_meets_hostile_objects():
    require_cases("The hostile-object tables", {case[2] for case in CASES + MORE_CASES},
                  "CASES in tests/stress/test_hostile.py", PUBLISHED_FUNCTIONS)


@pytest.mark.parametrize("label, setup, name, make_kwargs, expected", MORE_CASES,
                         ids=[f"{c[2]}: {c[0]}" for c in MORE_CASES])
def test_values_that_change_and_names_that_go(env, label, setup, name, make_kwargs, expected):
    test_hostile_objects(env, label, setup, name, make_kwargs, expected)


@pytest.mark.parametrize("index, spoil, exc_type", [
    (1, lambda page: setattr(page, "close", None), TypeError),
    (0, lambda page: delattr(page, "dialog"), AttributeError),
    (0, lambda page: setattr(page, "window", None), AttributeError),
])
def test_exit_handlers_on_pages_that_changed(env, index, spoil, exc_type):
    seen = []
    for impl in IMPLEMENTATIONS:
        through(env, impl)
        page = NoticePage()
        impl.confirm_exit(page)
        handler = page.dialog.actions[index].on_click
        spoil(page)
        with pytest.raises(exc_type) as info:
            handler(None)
        seen.append(entries(info.value, impl))
    twin, module = seen
    assert module == twin and len(module) == 1, (module, twin)
    assert module[0][0] == handler.__qualname__.replace("<locals>.", "")
