"""The form's input handlers: image pick with its size proposal and state,
PDF and folder picks, and the aspect-ratio keeper."""

import pathlib

import pytest

import pdf_module
from support.doubles import Field, FilesEvent, FolderEvent, ImageLibrary, Opened, boom
from support.samples import make_image
from support.tracebacks import module_entries, raises_at

STATE = ("original_width", "original_height", "original_ratio")


@pytest.fixture
def state():
    """Known image-size state for the test, restored afterwards."""
    saved = [getattr(pdf_module, name) for name in STATE]
    for name, value in zip(STATE, ("w0", "h0", "r0")):
        setattr(pdf_module, name, value)
    yield
    for name, value in zip(STATE, saved):
        setattr(pdf_module, name, value)


def current_state():
    return tuple(getattr(pdf_module, name) for name in STATE)


def image_fields():
    order = []
    return order, Field("image", "old path", order), Field("width", "w-old", order), Field("height", "h-old", order)


# --- select_image ------------------------------------------------------------

@pytest.mark.parametrize("size, dpi, width, height, ratio", [
    ((600, 400), (300, 300), "50.8", "33.87", 1.5),
    ((600, 400), None, "211.67", "141.11", 1.5),
    ((1920, 1080), (96, 96), "508.0", "285.75", 1.7777777777777777),
    ((600, 400), (300, 150), "50.8", "33.87", 1.5),
    ((36, 81), (96, 96), "9.52", "21.43", 0.4444444444444444),
    ((81, 36), None, "28.57", "12.7", 2.25),
])
def test_worked_values(tmp_path, state, size, dpi, width, height, ratio):
    if dpi is None:
        path = make_image(tmp_path / "picked.png", size)
    else:
        path = make_image(tmp_path / "picked.jpg", size, dpi=dpi)
    order, image_field, width_field, height_field = image_fields()
    assert pdf_module.select_image(FilesEvent(path), image_field, width_field, height_field) is None
    assert (image_field.value, width_field.value, height_field.value) == (path, width, height)
    assert current_state() == (size[0], size[1], ratio)
    assert order == ["image", "width", "height"]


@pytest.mark.parametrize("event", [FilesEvent(), type("E", (), {"files": []})()])
def test_cancelled_pick_changes_nothing_and_still_refreshes(state, event):
    order, *fields = image_fields()
    assert pdf_module.select_image(event, *fields) is None
    assert [f.value for f in fields] == ["old path", "w-old", "h-old"]
    assert current_state() == ("w0", "h0", "r0")
    assert order == ["image", "width", "height"]


def test_first_of_several_files_and_the_path_object_itself(tmp_path, state):
    first = pathlib.Path(make_image(tmp_path / "first.png", (30, 10)))
    second = make_image(tmp_path / "second.png", (10, 30))
    event = FilesEvent(first, second)
    order, image_field, *sizes = image_fields()
    pdf_module.select_image(event, image_field, *sizes)
    assert image_field.value is first
    assert current_state() == (30, 10, 3.0)

    # A second pick replaces the whole state and both size texts.
    pdf_module.select_image(FilesEvent(second), image_field, *sizes)
    assert current_state() == (10, 30, 1 / 3)
    assert [f.value for f in sizes] == ["3.53", "10.58"]


def test_unreadable_file_leaves_only_the_path_behind(tmp_path, state):
    bad = tmp_path / "notes.png"
    bad.write_text("not an image")
    order, image_field, width_field, height_field = image_fields()
    raises_at(Exception, "select_image", 19, pdf_module.select_image,
              FilesEvent(str(bad)), image_field, width_field, height_field)
    assert image_field.value == str(bad)
    assert (width_field.value, height_field.value) == ("w-old", "h-old")
    assert current_state() == ("w0", "h0", "r0") and order == []


@pytest.mark.parametrize("event, line", [
    (object(), 14),
    (type("E", (), {"files": [object()]})(), 15),
    (type("E", (), {"files": 5})(), 15),
])
def test_event_failures(state, event, line):
    order, *fields = image_fields()
    raises_at(Exception, "select_image", line, pdf_module.select_image, event, *fields)
    assert order == [] and fields[0].value == "old path"


@pytest.fixture
def library(monkeypatch):
    library = ImageLibrary()
    monkeypatch.setattr(pdf_module, "Image", library)
    return library


def pick(*fields):
    return pdf_module.select_image(FilesEvent("picked.png"), *fields)


def test_with_block_closes_cleanly_after_success(state, library):
    library.opened = opened = Opened((100, 50), {"dpi": (254, 1)})
    order, *fields = image_fields()
    pick(*fields)
    assert opened.exits == [(None, None, None)]
    assert [f.value for f in fields[1:]] == ["10.0", "5.0"] and order == ["image", "width", "height"]


@pytest.mark.parametrize("size, message", [
    ((1, 2, 3), "too many values to unpack (expected 2)"),
    ((1,), "need more than 1 value to unpack"),
    ([], "need more than 0 values to unpack"),
    (iter([1, 2, 3]), "too many values to unpack (expected 2)"),
    (iter([7]), "need more than 1 value to unpack"),
])
def test_unpack_errors_are_seen_by_exit(state, library, size, message):
    library.opened = opened = Opened(size, {})
    order, *fields = image_fields()
    exc = raises_at(ValueError, "select_image", 20, pick, *fields)
    assert str(exc) == message
    [(exc_type, value, tb)] = opened.exits
    assert exc_type is ValueError and value is exc
    # The traceback that __exit__ saw is the tail of the one that left the call.
    assert (tb.tb_frame.f_code.co_name, tb.tb_lineno) == ("pdf_module.select_image", 20)
    chain = exc.__traceback__
    while chain is not None and chain is not tb:
        chain = chain.tb_next
    assert chain is tb
    assert current_state() == ("w0", "h0", "r0") and order == []


def test_unpacking_an_iterable_of_two(state, library):
    library.opened = Opened(iter([40, 20]), {})
    order, *fields = image_fields()
    pick(*fields)
    assert current_state() == (40, 20, 2.0)


def test_a_true_exit_result_suppresses_the_failure(state, library):
    library.opened = opened = Opened((1, 2, 3), {}, verdict="yes")
    order, *fields = image_fields()
    assert pick(*fields) is None
    assert opened.exits[0][0] is ValueError
    assert order == ["image", "width", "height"]
    assert [f.value for f in fields[1:]] == ["w-old", "h-old"]


def test_exit_that_raises_replaces_the_pending_exception(state, library):
    replacement = RuntimeError("exit failed")
    library.opened = Opened((1, 2, 3), {}, verdict=replacement)
    order, *fields = image_fields()
    exc = raises_at(RuntimeError, "select_image", 19, pick, *fields)
    assert exc is replacement and isinstance(exc.__context__, ValueError)
    assert order == []


def test_exit_failure_after_success_leaves_the_fields_unrefreshed(state, library):
    library.opened = Opened((100, 50), {"dpi": (254,)}, verdict=OSError("close"))
    order, *fields = image_fields()
    raises_at(OSError, "select_image", 19, pick, *fields)
    assert [f.value for f in fields[1:]] == ["10.0", "5.0"] and order == []


@pytest.mark.parametrize("size, info, exc_type, line, expected_state", [
    ((100, 50), {"dpi": (0, 0)}, ZeroDivisionError, 23, (100, 50, "r0")),
    ((100, 50), {"dpi": 300}, TypeError, 21, (100, 50, "r0")),
    ((100, 50), {"dpi": ()}, IndexError, 21, (100, 50, "r0")),
    ((100, 0), {}, ZeroDivisionError, 26, (100, 0, "r0")),
    ((100, None), {}, TypeError, 24, (100, None, "r0")),
])
def test_failures_inside_the_block(state, library, size, info, exc_type, line, expected_state):
    library.opened = opened = Opened(size, info)
    order, *fields = image_fields()
    raises_at(exc_type, "select_image", line, pick, *fields)
    assert current_state() == expected_state
    assert [f.value for f in fields[1:]] == ["w-old", "h-old"]
    assert len(opened.exits) == 1 and opened.exits[0][0] is exc_type


def test_only_the_first_resolution_component_counts(state, library):
    library.opened = Opened((600, 400), {"dpi": (300, 0)})
    order, *fields = image_fields()
    pick(*fields)
    assert [f.value for f in fields[1:]] == ["50.8", "33.87"]


def test_context_methods_are_looked_up_on_the_type(state, library):
    class OnlyOnInstance:
        def __init__(self):
            self.__enter__ = lambda: None
            self.__exit__ = lambda *a: None

    class NoEnter:
        def __exit__(self, *args):
            raise AssertionError("must not be called")

    for opened, missing in ((OnlyOnInstance(), "__exit__"), (NoEnter(), "__enter__")):
        library.opened = opened
        order, *fields = image_fields()
        exc = raises_at(AttributeError, "select_image", 19, pick, *fields)
        assert exc.args == (missing,)


def test_binding_failure(state):
    raises_at(TypeError, "select_image", 11, pdf_module.select_image, FilesEvent("x.png"))
    assert current_state() == ("w0", "h0", "r0")


# --- select_pdf and select_directory ---------------------------------------

PICKERS = {
    "select_pdf": (lambda *paths: FilesEvent(*paths), (38, 39, 40)),
    "select_directory": (lambda *paths: FolderEvent(paths[0] if paths else None), (44, 45, 46)),
}


@pytest.mark.parametrize("name", PICKERS)
def test_pickers_copy_the_path_object_and_refresh(name):
    make_event, _ = PICKERS[name]
    handler = getattr(pdf_module, name)
    field = Field("f", "previous")
    path = pathlib.Path("/picked/first")
    assert handler(make_event(path, pathlib.Path("/picked/second")), field) is None
    assert field.value is path and field.order == ["f"]
    handler(make_event("/picked/again"), field)
    assert field.value == "/picked/again" and field.order == ["f", "f"]


@pytest.mark.parametrize("name, event", [
    ("select_pdf", FilesEvent()),
    ("select_pdf", type("E", (), {"files": []})()),
    ("select_directory", FolderEvent(None)),
    ("select_directory", FolderEvent("")),
])
def test_cancelled_picks_keep_the_value_and_refresh_once(name, event):
    field = Field("f", "previous")
    getattr(pdf_module, name)(event, field)
    assert field.value == "previous" and field.order == ["f"]


class RefusingField(Field):
    def __setattr__(self, attr, value):
        if attr == "value" and hasattr(self, "value"):
            raise AttributeError("read-only field")
        super().__setattr__(attr, value)


@pytest.mark.parametrize("name", PICKERS)
def test_picker_failure_lines(name):
    make_event, (test_line, copy_line, refresh_line) = PICKERS[name]
    handler = getattr(pdf_module, name)
    source = "files" if name == "select_pdf" else "path"
    cases = [
        (object(), Field("f"), test_line),
        (make_event("/p"), RefusingField("f", "previous"), copy_line),
    ]
    if name == "select_pdf":
        cases.append((type("E", (), {"files": 5})(), Field("f"), copy_line))
        cases.append((type("E", (), {"files": [object()]})(), Field("f"), copy_line))
    for event, field, line in cases:
        exc = pytest.raises(Exception, handler, event, field).value
        assert module_entries(exc) == [(f"pdf_module.{name}", line)], (source, line)
        assert field.order == []
    field = Field("f")
    field.update = boom
    raises_at(RuntimeError, name, refresh_line, handler, make_event("/p"), field)


# --- update_image_size -------------------------------------------------------

@pytest.mark.parametrize("ratio, is_width, width_text, height_text, expected", [
    (1.5, True, "100", "h", ("100", "66.67")),
    (1.5, False, "w", "50", ("75.0", "50")),
    (1.5, True, " 12 ", "h", (" 12 ", "8.0")),
    (1.5, True, "-30", "h", ("-30", "-20.0")),
    (1.5, True, "inf", "h", ("inf", "inf")),
    (1920 / 1080, False, "w", "100", ("177.78", "100")),
    (1.5, True, "1,5", "h", ("1,5", "h")),
    (None, True, "abc", "h", ("abc", "h")),
    (1.5, True, "", "50", ("", "50")),
    (1.5, False, "100", "", ("100", "")),
    (1.5, "yes", "", "50", ("", "50")),
    (1.5, 0, "w", "30", ("45.0", "30")),
    (1.5, [1], "3", "h", ("3", "2.0")),
])
def test_aspect_ratio_worked_values(state, ratio, is_width, width_text, height_text, expected):
    pdf_module.original_ratio = ratio
    order = []
    width, height = Field("width", width_text, order), Field("height", height_text, order)
    assert pdf_module.update_image_size(object(), is_width, width, height) is None
    assert (width.value, height.value) == expected
    assert order == ["width", "height"]


class CountingFlag:
    def __init__(self, value):
        self.value, self.tests = value, 0

    def __bool__(self):
        self.tests += 1
        return self.value


@pytest.mark.parametrize("flag, width_text, tests", [(True, "10", 1), (True, "", 2), (False, "10", 2)])
def test_is_width_truth_is_taken_once_per_condition(state, flag, width_text, tests):
    pdf_module.original_ratio = 2.0
    is_width = CountingFlag(flag)
    pdf_module.update_image_size(None, is_width, Field("w", width_text), Field("h", "8"))
    assert is_width.tests == tests


@pytest.mark.parametrize("ratio, is_width, exc_type, line", [
    (None, True, TypeError, 71),
    (None, False, TypeError, 74),
    (0, True, ZeroDivisionError, 71),
])
def test_arithmetic_failures_leave_unrefreshed(state, ratio, is_width, exc_type, line):
    pdf_module.original_ratio = ratio
    order = []
    width, height = Field("width", "100", order), Field("height", "100", order)
    raises_at(exc_type, "update_image_size", line, pdf_module.update_image_size, None, is_width, width, height)
    assert (width.value, height.value) == ("100", "100") and order == []


def test_the_ratio_is_read_after_the_conversion(state, monkeypatch):
    class Text:
        def __float__(self):
            pdf_module.original_ratio = 4.0
            return 8.0

        def __bool__(self):
            return True

    pdf_module.original_ratio = None
    height = Field("h")
    pdf_module.update_image_size(None, True, Field("w", Text()), height)
    assert height.value == "2.0"


def test_only_value_errors_are_discarded(state):
    class Raising:
        def __init__(self, exc):
            self.exc = exc

        def __bool__(self):
            return True

        def __float__(self):
            raise self.exc

    pdf_module.original_ratio = 1.0
    order = []
    pdf_module.update_image_size(None, True, Field("w", Raising(UnicodeError("x")), order), Field("h", "", order))
    assert order == ["w", "h"]
    raises_at(KeyError, "update_image_size", 70, pdf_module.update_image_size,
              None, True, Field("w", Raising(KeyError("x"))), Field("h"))
    raises_at(AttributeError, "update_image_size", 72, pdf_module.update_image_size,
              None, False, Field("w"), object())


def test_refresh_failures(state):
    pdf_module.original_ratio = 1.0
    order = []
    width, height = Field("w", "", order), Field("h", "", order)
    width.update = boom
    raises_at(RuntimeError, "update_image_size", 78, pdf_module.update_image_size, None, True, width, height)
    assert order == []
    width, height = Field("w", "", order), Field("h", "", order)
    height.update = boom
    raises_at(RuntimeError, "update_image_size", 79, pdf_module.update_image_size, None, True, width, height)
    assert order == ["w"]
