"""Host objects whose special methods raise or return nonsense, passed where
each function reads them. Each case ends in the raised exception at the
right line, or in the documented behaviour; never in a crash, a
SystemError or a lost exception."""

from types import SimpleNamespace

import fitz
import pytest

import pdf_module
from conftest import Field, NoticePage, cheap_ft, make_image, make_pdf, module_entries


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
    return lambda env: env.monkeypatch.setattr(pdf_module, "fitz", HostileFitz(item=lambda i: page_type()))


class HostileFitz:
    """fitz whose document answers with the given len and item behaviour."""

    def __init__(self, length=None, item=None):
        self.length, self.item = length, item

    def __getattr__(self, name):
        return getattr(fitz, name)

    def open(self, path):
        doc = fitz.open(path)
        length, item = self.length, self.item

        class Doc:
            def __len__(self):
                return length() if length else len(doc)

            def __getitem__(self, index):
                return item(index) if item else doc[index]

            def save(self, path):
                doc.save(path)

            def close(self):
                doc.close()
        return Doc()


@pytest.fixture
def env(tmp_path, monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    for name in ("original_width", "original_height", "original_ratio"):
        monkeypatch.setattr(pdf_module, name, None)
    pdf = make_pdf(tmp_path / "doc.pdf", 3)
    png = make_image(tmp_path / "stamp.png", (10, 10))
    return SimpleNamespace(pdf=pdf, png=png, out=str(tmp_path), monkeypatch=monkeypatch)


def process(env, **changes):
    values = dict(pdf_path=env.pdf, image_path=env.png, save_path=env.out, x_mm="1", y_mm="1",
                  width_mm="1", height_mm="1", target_pages="1", page_interval="", page=NoticePage())
    values.update(changes)
    return values


def images(env, size=(4, 2), info=None, exit_result=None):
    """Image whose open gives a context manager with the given size and info."""
    class Opened:
        def __enter__(self):
            return SimpleNamespace(size=size, info=info if info is not None else {})

        def __exit__(self, *args):
            return exit_result
    env.monkeypatch.setattr(pdf_module, "Image", SimpleNamespace(open=lambda path: Opened()))


def picked(path="x.png"):
    return SimpleNamespace(files=[SimpleNamespace(path=path)])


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
    ("doc __len__", lambda env: env.monkeypatch.setattr(pdf_module, "fitz", HostileFitz(length=lambda: 1 / 0)),
     "process_pdf", process, (ZeroDivisionError, 120)),
    ("doc __len__ negative", lambda env: env.monkeypatch.setattr(pdf_module, "fitz", HostileFitz(length=lambda: -1)),
     "process_pdf", process, (ValueError, 120)),
    ("doc __getitem__", lambda env: env.monkeypatch.setattr(pdf_module, "fitz", HostileFitz(item=lambda i: 1 / 0)),
     "process_pdf", process, ("notice", "【ERROR】ページ 1 への画像挿入に失敗: division by zero")),
    ("doc __getitem__ interrupt",
     lambda env: env.monkeypatch.setattr(pdf_module, "fitz", HostileFitz(item=raising("__call__", exc=KeyboardInterrupt)())),
     "process_pdf", process, (KeyboardInterrupt, 142)),
    ("target_pages __bool__", None, "process_pdf", lambda env: process(env, target_pages=raising("__bool__")()),
     (Boom, 130)),
    ("target_pages split nonsense", None, "process_pdf",
     lambda env: process(env, target_pages=type("T", (), {"split": lambda self, sep: 5})()), (TypeError, 135)),
    ("piece isdigit", None, "process_pdf",
     lambda env: process(env, target_pages=type("T", (), {"split": lambda self, sep: [raising("isdigit")()]})()),
     (Boom, 135)),
    ("piece isdigit truth", None, "process_pdf",
     lambda env: process(env, target_pages=type("T", (), {
         "split": lambda self, sep: [type("P", (), {"isdigit": lambda self: raising("__bool__")()})()]})()),
     (Boom, 135)),
    ("piece __int__", None, "process_pdf",
     lambda env: process(env, target_pages=type("T", (), {
         "split": lambda self, sep: [type("P", (), {"isdigit": lambda self: True,
                                                    "__int__": lambda self: "x"})()]})()),
     (TypeError, 135)),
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
    ("exception text __str__", lambda env: env.monkeypatch.setattr(
        pdf_module, "fitz", HostileFitz(item=lambda i: (_ for _ in ()).throw(type("E", (Exception,), {
            "__format__": lambda self, spec: 1 / 0})()))),
     "process_pdf", process, (ZeroDivisionError, 147)),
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
     lambda env: dict(e=SimpleNamespace(files=raising("__bool__")()), image_field=Field("f"), width_field=Field("f"),
                      height_field=Field("f")), (Boom, 14)),
    ("files __getitem__", None, "select_image",
     lambda env: dict(e=SimpleNamespace(files=raising("__getitem__")()), image_field=Field("f"),
                      width_field=Field("f"), height_field=Field("f")), (Boom, 15)),
    ("event __getattr__", None, "select_image",
     lambda env: dict(e=RaisingGetattr(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")),
     (Boom, 14)),
    ("size __iter__", lambda env: images(env, size=raising("__iter__")()), "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (Boom, 20)),
    ("size __len__ nonsense", lambda env: images(env, size=returning("__len__", -5)()), "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (TypeError, 20)),
    ("resolution __getitem__", lambda env: images(env, info={"dpi": raising("__getitem__")()}), "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (Boom, 21)),
    ("resolution __rtruediv__ nonsense", lambda env: images(env, info={"dpi": (returning("__rtruediv__", "x")(),)}),
     "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (TypeError, 23)),
    ("size item __truediv__", lambda env: images(env, size=(raising("__truediv__")(), 2)), "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (Boom, 23)),
    ("exit result __bool__", lambda env: images(env, size=(1, 2, 3), exit_result=raising("__bool__")()),
     "select_image",
     lambda env: dict(e=picked(), image_field=Field("f"), width_field=Field("f"), height_field=Field("f")), (Boom, 19)),
    ("field refuses value", None, "select_image",
     lambda env: dict(e=picked(), image_field=raising("__setattr__")(), width_field=Field("f"), height_field=Field("f")),
     (Boom, 16)),
    # the other handlers
    ("files __bool__", None, "select_pdf", lambda env: dict(e=SimpleNamespace(files=raising("__bool__")()),
                                                             pdf_field=Field("f")), (Boom, 38)),
    ("path __bool__", None, "select_directory", lambda env: dict(e=SimpleNamespace(path=raising("__bool__")()),
                                                                  save_field=Field("f")), (Boom, 44)),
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
     lambda env: dict(directory=env.out, base_name=type("B", (raising("__format__"),), {"__fspath__": lambda s: "doc.pdf"})()),
     (Boom, 60)),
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
