"""Host objects whose special methods raise or return nonsense, passed where
each function reads them. Each case ends in the raised exception at the
right line, or in the documented behaviour; never in a crash, a
SystemError or a lost exception."""

import builtins
import types
from types import SimpleNamespace

import fitz
import pytest

import pdf_module
from conftest import module_entries
from doubles import (Field, FilesEvent, FitzDouble, FolderEvent, ImageLibrary, Info, NoticePage, Picked, QuietOpened,
                     cheap_ft, image_args, make_image, make_pdf, process_args, raiser)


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


def documents(**behaviour):
    """Set-up: fitz whose documents answer with the given len and item behaviour."""
    return lambda env: env.monkeypatch.setattr(pdf_module, "fitz", FitzDouble(**behaviour))


@pytest.fixture
def env(tmp_path, monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    for name in ("original_width", "original_height", "original_ratio"):
        monkeypatch.setattr(pdf_module, name, None)
    pdf = make_pdf(tmp_path / "doc.pdf", 3)
    png = make_image(tmp_path / "stamp.png", (10, 10))
    return SimpleNamespace(pdf=pdf, png=png, out=str(tmp_path), monkeypatch=monkeypatch)


def process(env, **changes):
    return process_args(env.pdf, env.png, env.out, **changes)


def opening(env, opened):
    env.monkeypatch.setattr(pdf_module, "Image", ImageLibrary(opened))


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


# (label, set-up, function name, keyword arguments, expected)
# expected: (exception type, line) or ("notice", text prefix) or ("ok", None)
CASES = [
    # process_pdf
    ("pdf_path __bool__", None, "process_pdf", lambda env: process(env, pdf_path=raising("__bool__")()), (Boom, 115)),
    ("pdf_path __bool__ nonsense", None, "process_pdf",
     lambda env: process(env, pdf_path=returning("__bool__", "yes")()), (TypeError, 115)),
    ("image_path __bool__", None, "process_pdf", lambda env: process(env, image_path=raising("__bool__")()), (Boom, 115)),
    ("x_mm __float__", None, "process_pdf", lambda env: process(env, x_mm=raising("__float__")()), (Boom, 123)),
    ("x_mm __float__ ValueError", None, "process_pdf",
     lambda env: process(env, x_mm=raising("__float__", exc=ValueError)()), ("notice", "【ERROR】数値")),
    ("height_mm __float__ nonsense", None, "process_pdf",
     lambda env: process(env, height_mm=returning("__float__", "x")()), (TypeError, 124)),
    ("doc __len__", documents(length=lambda: 1 / 0), "process_pdf", process, (ZeroDivisionError, 120)),
    ("doc __len__ negative", documents(length=lambda: -1), "process_pdf", process, (ValueError, 120)),
    ("doc __getitem__", documents(item=lambda i: 1 / 0), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: division by zero")),
    ("doc __getitem__ interrupt", documents(item=raising("__call__", exc=KeyboardInterrupt)()), "process_pdf",
     process, (KeyboardInterrupt, 142)),
    ("target_pages __bool__", None, "process_pdf", lambda env: process(env, target_pages=raising("__bool__")()),
     (Boom, 130)),
    ("target_pages split nonsense", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto(5)), (TypeError, 135)),
    ("piece isdigit", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([raising("isdigit")()])), (Boom, 135)),
    ("piece isdigit truth", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([Piece(raising("__bool__")())])), (Boom, 135)),
    ("piece __int__", None, "process_pdf",
     lambda env: process(env, target_pages=SplitsInto([Piece(True, "x")])), (TypeError, 135)),
    ("page_interval __bool__", None, "process_pdf",
     lambda env: process(env, target_pages="", page_interval=raising("__bool__")()), (Boom, 130)),
    ("page_interval __int__", None, "process_pdf", lambda env: process(env, page_interval=raising("__int__")()),
     (Boom, 137)),
    ("page_interval __index__", None, "process_pdf", lambda env: process(env, page_interval=raising("__index__")()),
     (Boom, 137)),
    ("page_interval __int__ nonsense", None, "process_pdf",
     lambda env: process(env, page_interval=returning("__int__", 2.5)()), (TypeError, 137)),
    ("save_path __bool__", None, "process_pdf", lambda env: process(env, save_path=raising("__bool__")()), (Boom, 150)),
    ("save_path __format__", lambda env: env.monkeypatch.setattr(pdf_module, "get_unique_filename",
                                                                   lambda d, b: raising("__format__", "__fspath__")()),
     "process_pdf", process, ("notice", "【ERROR】PDFの保存に失敗: ")),
    ("exception text __str__", documents(item=raiser(Unformattable)), "process_pdf", process,
     (ZeroDivisionError, 147)),
    ("rect __format__ nonsense", lambda env: env.monkeypatch.setattr(
        pdf_module, "fitz", SimpleNamespace(open=fitz.open, Rect=lambda *a: returning("__format__", 7)())),
     "process_pdf", process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: ")),
    ("page __getattr__", lambda env: env.monkeypatch.setattr(pdf_module, "ft", cheap_ft()),
     "process_pdf", lambda env: process(env, pdf_path="", page=RaisingGetattr()), (Boom, 116)),
    # The reads for a turned page belong to the insert step.
    ("pdf_page rotation", pages_with(rotation=failing()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page rotation interrupt", pages_with(rotation=failing(KeyboardInterrupt)), "process_pdf", process,
     (KeyboardInterrupt, 145)),
    ("pdf_page rotation __bool__", pages_with(rotation=raising("__bool__")()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page derotation_matrix", pages_with(rotation=90, derotation_matrix=failing()), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: hostile")),
    ("pdf_page derotation_matrix interrupt", pages_with(rotation=90, derotation_matrix=failing(KeyboardInterrupt)),
     "process_pdf", process, (KeyboardInterrupt, 145)),
    ("pdf_page derotation_matrix nonsense", pages_with(rotation=90, derotation_matrix=None), "process_pdf",
     process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: ")),
    # show_dialog and confirm_exit
    ("page refuses attributes", None, "show_dialog", lambda env: dict(page=raising("__setattr__")(), message="m"),
     (Boom, 85)),
    ("page __getattr__", None, "show_dialog", lambda env: dict(page=RaisingGetattr(), message="m"), (Boom, 86)),
    ("page __getattr__", None, "confirm_exit", lambda env: dict(page=RaisingGetattr()), (Boom, 109)),
    ("page refuses attributes", None, "confirm_exit", lambda env: dict(page=raising("__setattr__")()), (Boom, 108)),
    # select_image
    ("files __bool__", None, "select_image",
     lambda env: image_args(SimpleNamespace(files=raising("__bool__")())), (Boom, 14)),
    ("files __getitem__", None, "select_image",
     lambda env: image_args(SimpleNamespace(files=raising("__getitem__")())), (Boom, 15)),
    ("event __getattr__", None, "select_image", lambda env: image_args(RaisingGetattr()), (Boom, 14)),
    ("size __iter__", lambda env: images(env, size=raising("__iter__")()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (Boom, 20)),
    ("size __len__ nonsense", lambda env: images(env, size=returning("__len__", -5)()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (TypeError, 20)),
    ("resolution __getitem__", lambda env: images(env, info={"dpi": raising("__getitem__")()}), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (Boom, 21)),
    ("resolution __rtruediv__ nonsense", lambda env: images(env, info={"dpi": (returning("__rtruediv__", "x")(),)}),
     "select_image", lambda env: image_args(FilesEvent("x.png")), (TypeError, 23)),
    ("size item __truediv__", lambda env: images(env, size=(raising("__truediv__")(), 2)), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (Boom, 23)),
    ("exit result __bool__", lambda env: images(env, size=(1, 2, 3), exit_result=raising("__bool__")()),
     "select_image", lambda env: image_args(FilesEvent("x.png")), (Boom, 19)),
    ("field refuses value", None, "select_image",
     lambda env: image_args(FilesEvent("x.png"), image_field=raising("__setattr__")()), (Boom, 16)),
    # the other handlers
    ("files __bool__", None, "select_pdf", lambda env: dict(e=SimpleNamespace(files=raising("__bool__")()),
                                                             pdf_field=Field("f")), (Boom, 38)),
    ("path __bool__", None, "select_directory",
     lambda env: dict(e=FolderEvent(raising("__bool__")()), save_field=Field("f")), (Boom, 44)),
    ("event __getattr__", None, "select_directory", lambda env: dict(e=RaisingGetattr(), save_field=Field("f")),
     (Boom, 44)),
    ("is_width __bool__", None, "update_image_size",
     lambda env: dict(e=None, is_width=raising("__bool__")(), image_width=Field("f", "1"), image_height=Field("f")),
     (Boom, 69)),
    ("is_width __bool__ ValueError", None, "update_image_size",
     lambda env: dict(e=None, is_width=raising("__bool__", exc=ValueError)(), image_width=Field("f", "1"),
                      image_height=Field("f")), ("ok", None)),
    ("value __float__ nonsense", None, "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=Field("f", returning("__float__", "x")()),
                      image_height=Field("f")), (TypeError, 70)),
    ("ratio __rtruediv__", lambda env: setattr(pdf_module, "original_ratio", raising("__rtruediv__")()),
     "update_image_size", lambda env: dict(e=None, is_width=True, image_width=Field("f", "4"), image_height=Field("f")),
     (Boom, 71)),
    ("quotient __round__", lambda env: setattr(pdf_module, "original_ratio", returning("__rmul__", raising("__round__")())()),
     "update_image_size", lambda env: dict(e=None, is_width=False, image_width=Field("f"), image_height=Field("f", "4")),
     (Boom, 74)),
    ("value __getattr__", None, "update_image_size",
     lambda env: dict(e=None, is_width=False, image_width=Field("f"), image_height=RaisingGetattr()), (Boom, 72)),
    # naming
    ("mm __mul__", None, "mm_to_pt", lambda env: dict(mm=raising("__mul__")()), (Boom, 51)),
    ("mm __mul__ NotImplemented", None, "mm_to_pt", lambda env: dict(mm=returning("__mul__", NotImplemented)()),
     (TypeError, 51)),
    ("base_name __format__", None, "get_unique_filename",
     lambda env: dict(directory=env.out, base_name=PathWithoutText()), (Boom, 60)),
    ("exists result __bool__", lambda env: env.monkeypatch.setattr(pdf_module, "os", SimpleNamespace(
        path=SimpleNamespace(join=lambda d, n: n, exists=lambda p: raising("__bool__")()))),
     "get_unique_filename", lambda env: dict(directory="d", base_name="b"), (Boom, 57)),
]


@pytest.mark.parametrize("label, setup, name, make_kwargs, expected", CASES,
                         ids=[f"{c[2]}: {c[0]}" for c in CASES])
def test_hostile_objects(env, label, setup, name, make_kwargs, expected):
    if setup:
        setup(env)
    kwargs = make_kwargs(env)
    kind, detail = expected
    try:
        result = getattr(pdf_module, name)(**kwargs)
    except BaseException as exc:  # noqa: B902 - interrupts are part of the table
        assert not isinstance(exc, SystemError), exc
        assert isinstance(kind, type) and isinstance(exc, kind), (type(exc), exc)
        # The called function's own entry comes first; a callee's may follow it.
        assert module_entries(exc)[0] == ("pdf_module." + name, detail)
    else:
        assert kind in ("ok", "notice"), f"expected {kind.__name__}"
        assert result is None
        if kind == "notice":
            page = kwargs["page"]
            assert len(page.notices) == 1 and page.notices[0].startswith(detail), page.notices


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
    return lambda env: env.monkeypatch.delattr(pdf_module, name)


def forgetting(name):
    """An opened image whose info lookup drops a size that was just recorded."""
    return QuietOpened(info=Info(lambda key, default: delattr(pdf_module, name)))


class PlainExit(QuietOpened):
    """An opened image whose __exit__ is a PlainCallable."""

    __exit__ = PlainCallable()


def refusing_exit():
    """An opened image whose class dict refuses the lookup of __exit__ (a key
    that only type() can put there; a fresh one for each case)."""
    return type("RefusingExit", (QuietOpened,), {Colliding("__exit__"): 1})()


SECOND_READS = [
    ("second read of files fails", None, "select_pdf",
     lambda env: dict(e=ReadsOnce("files", [Picked("a.pdf")]), pdf_field=Field("f")), (Boom, 39)),
    ("files empty on the second read", None, "select_pdf",
     lambda env: dict(e=ReadsOnce("files", [Picked("a")], later=[]), pdf_field=Field("f")), (IndexError, 39)),
    ("second read of path fails", None, "select_directory",
     lambda env: dict(e=ReadsOnce("path", "/out"), save_field=Field("f")), (Boom, 45)),
    ("second read of the width fails", None, "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=ReadsOnce("value", "10", update=lambda: None),
                      image_height=Field("f")), (Boom, 70)),
    ("original_ratio gone", without("original_ratio"), "update_image_size",
     lambda env: dict(e=None, is_width=True, image_width=Field("f", "10"), image_height=Field("f")),
     (NameError, 71)),
    ("target field refuses the text", lambda env: setattr(pdf_module, "original_ratio", 2.0), "update_image_size",
     lambda env: dict(e=None, is_width=False, image_width=raising("__setattr__")(),
                      image_height=Field("f", "3")), (Boom, 74)),
    ("target_pages refuses its second truth test", None, "process_pdf",
     lambda env: process(env, target_pages=true_once("1")), (Boom, 133)),
    ("page_interval refuses its second truth test", None, "process_pdf",
     lambda env: process(env, target_pages="", page_interval=true_once("1")), (Boom, 136)),
    ("the split pieces fail half-way", None, "process_pdf", lambda env: process(env, target_pages=Pieces()),
     (Boom, 135)),
]

MISSING_NAMES = [
    ("Image gone", without("Image"), "select_image", lambda env: image_args(FilesEvent("x.png")),
     (NameError, 19)),
    ("Image without open", lambda env: env.monkeypatch.setattr(pdf_module, "Image", library_module()),
     "select_image", lambda env: image_args(FilesEvent("x.png")), (AttributeError, 19)),
    ("original_width dropped inside the block", lambda env: opening(env, forgetting("original_width")),
     "select_image", lambda env: image_args(FilesEvent("x.png")), (NameError, 23)),
    ("original_height dropped inside the block", lambda env: opening(env, forgetting("original_height")),
     "select_image", lambda env: image_args(FilesEvent("x.png")), (NameError, 24)),
    ("size field refuses the text", lambda env: images(env), "select_image",
     lambda env: image_args(FilesEvent("x.png"), width_field=raising("__setattr__")()), (Boom, 28)),
    ("size whose iterator fails", lambda env: images(env, size=map(lambda n: 1 // n, (1, 0))), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (ZeroDivisionError, 20)),
    ("show_dialog gone", without("show_dialog"), "process_pdf", lambda env: process(env, pdf_path=""),
     (NameError, 116)),
    ("fitz gone", without("fitz"), "process_pdf", process, (NameError, 119)),
    ("fitz without open", lambda env: env.monkeypatch.setattr(pdf_module, "fitz", library_module()),
     "process_pdf", process, (AttributeError, 119)),
    ("fitz whose namespace refuses the lookup", lambda env: env.monkeypatch.setattr(
        pdf_module, "fitz", library_module(**{Colliding("open"): 1})), "process_pdf", process, (Boom, 119)),
    ("fitz open found by the module's __getattr__", lambda env: env.monkeypatch.setattr(
        pdf_module, "fitz", library_module(__getattr__=lambda name: getattr(fitz, name))), "process_pdf", process,
     ("notice", "PDF出力完了: ")),
    ("fitz without Rect", lambda env: env.monkeypatch.setattr(
        pdf_module, "fitz", library_module(open=fitz.open)), "process_pdf", process,
     ("notice", "【ERROR】ページ 1 への画像挿入に失敗: module 'library' has no attribute 'Rect'")),
    ("mm_to_pt gone", without("mm_to_pt"), "process_pdf", process, (NameError, 123)),
    ("os gone", without("os"), "process_pdf", lambda env: process(env, save_path=""), (NameError, 150)),
    ("get_unique_filename gone", without("get_unique_filename"), "process_pdf", process, (NameError, 152)),
    ("namespace refuses the lookup of ft", lambda env: (
        env.monkeypatch.delattr(pdf_module, "ft"),
        env.monkeypatch.setitem(vars(pdf_module), Colliding("ft"), 1)), "show_dialog", lambda env: dict(page=NoticePage(), message="m"),
     (Boom, 84)),
    ("builtins refuse the lookup", lambda env: (
        env.monkeypatch.delattr(pdf_module, "ft"),
        env.monkeypatch.setattr(builtins, "__getattr__", raising("__call__")(), raising=False)),
     "show_dialog", lambda env: dict(page=NoticePage(), message="m"), (Boom, 84)),
    ("os without path", lambda env: env.monkeypatch.setattr(pdf_module, "os", library_module()),
     "get_unique_filename", lambda env: dict(directory="d", base_name="b"), (AttributeError, 56)),
    ("os.path loses exists", lambda env: env.monkeypatch.setattr(pdf_module, "os", SimpleNamespace(
        path=SimpleNamespace(join=lambda d, n: n))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), (AttributeError, 57)),
    ("os.path loses exists in the loop", lambda env: env.monkeypatch.setattr(pdf_module, "os", SimpleNamespace(
        path=ReadsOnce("exists", lambda p: True, join=lambda d, n: n))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), (Boom, 60)),
    ("os.path loses join in the loop", lambda env: env.monkeypatch.setattr(pdf_module, "os", SimpleNamespace(
        path=ReadsOnce("join", lambda d, n: n, exists=lambda p: True))), "get_unique_filename",
     lambda env: dict(directory="d", base_name="b"), (Boom, 60)),
]

WITH_BLOCKS = [
    ("__exit__ that is no descriptor", lambda env: opening(env, PlainExit()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), ("ok", None)),
    ("class dict refuses the lookup of __exit__", lambda env: opening(env, refusing_exit()), "select_image",
     lambda env: image_args(FilesEvent("x.png")), (Boom, 19)),
    ("size as a list", lambda env: images(env, size=[6, 3]), "select_image",
     lambda env: image_args(FilesEvent("x.png")), ("ok", None)),
]

MORE_CASES = SECOND_READS + MISSING_NAMES + WITH_BLOCKS


@pytest.mark.parametrize("label, setup, name, make_kwargs, expected", MORE_CASES,
                         ids=[f"{c[2]}: {c[0]}" for c in MORE_CASES])
def test_values_that_change_and_names_that_go(env, label, setup, name, make_kwargs, expected):
    test_hostile_objects(env, label, setup, name, make_kwargs, expected)


@pytest.mark.parametrize("index, spoil, exc_type, line", [
    (1, lambda page: setattr(page, "close", None), TypeError, 97),
    (0, lambda page: delattr(page, "dialog"), AttributeError, 92),
    (0, lambda page: setattr(page, "window", None), AttributeError, 94),
])
def test_exit_handlers_on_pages_that_changed(env, index, spoil, exc_type, line):
    page = NoticePage()
    pdf_module.confirm_exit(page)
    handler = page.dialog.actions[index].on_click
    spoil(page)
    with pytest.raises(exc_type) as info:
        handler(None)
    assert module_entries(info.value) == [(handler.__qualname__.replace("confirm_exit.<locals>.",
                                                                          "pdf_module.confirm_exit."), line)]
