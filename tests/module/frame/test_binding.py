"""Argument binding, the published function object, name resolution and the
failure exit's traceback entries."""

import asyncio
import builtins
import inspect
import weakref

import pytest

import pdf_module
from support.doubles import Field, FilesEvent, KeyName, NoticePage, RaisingName, recording_ft
from support.functions import FUNCTIONS, PUBLISHED_FUNCTIONS
from support.tracebacks import module_entries
from support.vectorcall import vectorcall

# Each function's definition line, where its binding failures are reported,
# as its code object gives it (test_module_init holds those to the table).
FIRST_LINE = {f.name: f.first_line for f in PUBLISHED_FUNCTIONS}

NINE = [None] * 9

BINDING_ERRORS = [
    ("select_pdf", (1, 2, 3), {}, "select_pdf() takes exactly 2 positional arguments (3 given)"),
    ("mm_to_pt", (), {}, "mm_to_pt() takes exactly 1 positional argument (0 given)"),
    ("select_image", (1,), {"width_field": 2, "height_field": 3},
     "select_image() takes exactly 4 positional arguments (1 given)"),
    ("select_pdf", (1,), {"pdf_field": 2, "e": 3},
     "select_pdf() got multiple values for keyword argument 'e'"),
    ("select_pdf", (1,), {"e": 3}, "select_pdf() takes exactly 2 positional arguments (1 given)"),
    ("select_pdf", (1, 2, 3), {"e": 1}, "select_pdf() takes exactly 2 positional arguments (3 given)"),
    ("select_pdf", (1,), {"pdf_field": 2, "bogus": 3},
     "select_pdf() got an unexpected keyword argument 'bogus'"),
    ("select_pdf", (1, 2), {"bogus": 3}, "select_pdf() got an unexpected keyword argument 'bogus'"),
    # Parameters given by keyword, the first by a name of equal text but not
    # the interned one, are accepted before the unexpected keyword is named.
    ("select_image", (1,), {"".join(["image", "_field"]): 2, "width_field": 3, "height_field": 4, "bogus": 5},
     "select_image() got an unexpected keyword argument 'bogus'"),
    # The count is the number of parameters before the first missing one.
    ("select_image", (), {"e": 1, "image_field": 2, "height_field": 3},
     "select_image() takes exactly 4 positional arguments (2 given)"),
    ("get_unique_filename", (), {"base_name": "x"},
     "get_unique_filename() takes exactly 2 positional arguments (0 given)"),
    ("process_pdf", NINE, {"page": 1, "x": 2},
     "process_pdf() got an unexpected keyword argument 'x'"),
    ("process_pdf", NINE[:8], {"page": 1}, "process_pdf() takes exactly 10 positional arguments (8 given)"),
    ("update_image_size", (1, 2, 3, 4, 5), {}, "update_image_size() takes exactly 4 positional arguments (5 given)"),
    ("show_dialog", (), {}, "show_dialog() takes exactly 2 positional arguments (0 given)"),
    ("confirm_exit", (1, 2), {}, "confirm_exit() takes exactly 1 positional argument (2 given)"),
    ("select_directory", (1,), {"save_field": 1, "e": 2},
     "select_directory() got multiple values for keyword argument 'e'"),
    # More keywords than any function has parameters.
    ("mm_to_pt", (), {"mm": 1, **{f"k{i}": i for i in range(11)}},
     "mm_to_pt() got an unexpected keyword argument 'k0'"),
    ("mm_to_pt", (), {f"k{i}": i for i in range(11)}, "mm_to_pt() takes exactly 1 positional argument (0 given)"),
]


@pytest.mark.parametrize("name, args, kwargs, message", BINDING_ERRORS)
def test_binding_errors(name, args, kwargs, message):
    with pytest.raises(TypeError) as info:
        getattr(pdf_module, name)(*args, **kwargs)
    assert str(info.value) == message
    assert module_entries(info.value) == [("pdf_module." + name, FIRST_LINE[name])]


@pytest.mark.parametrize("function", FUNCTIONS, ids=repr)
def test_every_function_refuses_a_wrong_binding_at_its_definition_line(function):
    # Derived from each function's code object, so that a new function is
    # held to the rules with no case written for it: one argument too many,
    # a keyword that names no parameter, the first parameter given twice,
    # and the first parameter missing while the others come by keyword.
    name, params = function.name, function.params
    count = len(params)
    takes = f"{name}() takes exactly {count} positional argument{'' if count == 1 else 's'}"
    calls = [((None,) * (count + 1), {}, f"{takes} ({count + 1} given)"),
             ((None,) * count, {"bogus": None}, f"{name}() got an unexpected keyword argument 'bogus'")]
    if count:
        calls += [((None,) * count, {params[0]: None}, f"{name}() got multiple values for keyword argument "
                                                       f"'{params[0]}'"),
                  ((), {p: None for p in params[1:]}, f"{takes} (0 given)")]
    entry = [("pdf_module." + function.qualname.replace(".<locals>", ""), function.first_line)]
    for args, kwargs, message in calls:
        with pytest.raises(TypeError) as info:
            function.sample(*args, **kwargs)
        assert str(info.value) == message
        assert module_entries(info.value) == entry, message


def test_binding_failure_touches_nothing():
    field = Field("pdf", value="before")
    with pytest.raises(TypeError):
        pdf_module.select_pdf(FilesEvent("/x.pdf"), field, 3)
    assert field.value == "before" and field.order == []


def test_keywords_in_any_order_and_str_subclass_names():
    for kwargs in ({"pdf_field": Field("a"), "e": FilesEvent("/p.pdf")},
                   {KeyName("e"): FilesEvent("/p.pdf"), KeyName("pdf_field"): Field("a")}):
        fields = [v for v in kwargs.values() if isinstance(v, Field)]
        pdf_module.select_pdf(**kwargs)
        assert fields[0].value == "/p.pdf" and fields[0].order == ["a"]
    assert pdf_module.mm_to_pt(mm=10) == pdf_module.mm_to_pt(**{KeyName("mm"): 10}) == 28.34


def test_process_pdf_binds_every_keyword_in_reverse_order():
    page = NoticePage()
    names = list(pdf_module.process_pdf.__code__.co_varnames[:10])
    values = dict(zip(names, ["", "img.png", "", "0", "0", "1", "1", "1", "", page]))
    pdf_module.process_pdf(**dict(reversed(list(values.items()))))
    assert page.notices == ["【ERROR】PDFと画像の両方を指定してください"]


def test_keyword_name_whose_comparison_raises():
    with pytest.raises(ZeroDivisionError) as info:
        pdf_module.select_pdf(FilesEvent(), **{RaisingName("pdf_field"): Field("a")})
    assert module_entries(info.value) == [("pdf_module.select_pdf", 36)]


def test_non_str_keyword_names_through_both_call_forms():
    f = pdf_module.select_pdf
    with pytest.raises(TypeError) as info:
        vectorcall(f, [FilesEvent(), Field("a"), 5], (1,))
    assert str(info.value) == "select_pdf() keywords must be strings"
    assert module_entries(info.value) == [("pdf_module.select_pdf", 36)]

    with pytest.raises(TypeError) as info:
        type(f).__call__(f, FilesEvent(), **{1: 2})
    assert str(info.value) == "keywords must be strings"
    assert module_entries(info.value) == [("pdf_module.select_pdf", 36)]


def test_duplicate_keyword_names_in_a_vector_call_bind_the_first():
    first, second = Field("first"), Field("second")
    vectorcall(pdf_module.select_pdf, [FilesEvent("/p.pdf"), first, second], ("pdf_field", "pdf_field"))
    assert first.value == "/p.pdf" and second.value == ""


def test_generic_call_form_binds_like_the_vector_call():
    f = pdf_module.get_unique_filename
    call = type(f).__call__
    assert call(f, "/nonexistent-dir", base_name="output.pdf") == "/nonexistent-dir/output.pdf"
    assert call(pdf_module.mm_to_pt, 2.5) == 7.085
    assert call(pdf_module.mm_to_pt, mm=2.5) == 7.085


def test_body_failure_keeps_the_exception_object_and_adds_one_entry_per_function(monkeypatch, log):
    raised = RuntimeError("refresh failed")

    def broken_update():
        raise raised

    field = Field("pdf")
    field.update = broken_update
    with pytest.raises(RuntimeError) as info:
        pdf_module.select_pdf(FilesEvent(), field)
    assert info.value is raised
    assert module_entries(info.value) == [("pdf_module.select_pdf", 40)]

    # A failure inside show_dialog called by process_pdf carries both entries,
    # the caller's first as the host prints them.
    monkeypatch.setattr(pdf_module, "ft", recording_ft(log))
    raised = RuntimeError("page refresh failed")
    page = NoticePage()
    page.update = broken_update
    with pytest.raises(RuntimeError) as info:
        pdf_module.process_pdf("", "", "", "", "", "", "", "", "", page)
    assert info.value is raised
    assert module_entries(info.value) == [("pdf_module.process_pdf", 116), ("pdf_module.show_dialog", 87)]


def test_function_object_attributes():
    f = pdf_module.select_image
    assert f.__closure__ is None and f.__defaults__ is None and f.__kwdefaults__ is None
    assert type(f.__dict__) is dict
    assert "select_image" in repr(f)
    assert weakref.ref(f)() is f
    assert not inspect.iscoroutinefunction(f) and not asyncio.iscoroutinefunction(f)
    with pytest.raises(AttributeError):
        f.__globals__ = {}
    with pytest.raises(AttributeError):
        f.__code__ = f.__code__
    with pytest.raises(TypeError):
        type(f)()
    with pytest.raises(TypeError):
        class Sub(type(f)):
            pass


@pytest.mark.parametrize("attr", ["__name__", "__qualname__"])
def test_name_setters_take_only_str(attr):
    f = pdf_module.select_image
    original = getattr(f, attr)
    try:
        setattr(f, attr, "renamed")
        assert getattr(f, attr) == "renamed"
        with pytest.raises(TypeError, match=f"{attr} must be set to a string object"):
            setattr(f, attr, 5)
        with pytest.raises(TypeError, match=f"{attr} must be set to a string object"):
            delattr(f, attr)
        with pytest.raises(TypeError, match=r"^select_image\(\) takes exactly 4"):
            f()
    finally:
        setattr(f, attr, original)


def test_function_attributes_go_to_its_dict():
    f = pdf_module.mm_to_pt
    f.marker = 1
    try:
        assert f.__dict__ == {"marker": 1}
    finally:
        del f.marker


def test_class_attribute_binds_as_a_method():
    class Event:
        files = None
        select = pdf_module.select_pdf

    field = Field("pdf")
    Event().select(field)
    assert field.order == ["pdf"]
    assert Event.select is pdf_module.select_pdf
    f = pdf_module.select_pdf
    assert f.__get__(None, Event) is f and type(f).__get__(f, None, Event) is f
    bound = f.__get__(Event())
    assert bound.__func__ is f and isinstance(bound.__self__, Event)


def test_names_resolve_in_the_namespace_then_in_builtins(monkeypatch, log):
    page = NoticePage()
    monkeypatch.delattr(pdf_module, "ft")
    with pytest.raises(NameError, match="^name 'ft' is not defined$") as info:
        pdf_module.show_dialog(page, "x")
    assert module_entries(info.value) == [("pdf_module.show_dialog", 84)]

    monkeypatch.setattr(builtins, "ft", recording_ft(log), raising=False)
    pdf_module.show_dialog(page, "from builtins")
    assert page.dialog.kind == "AlertDialog"
    assert ("call", "Text", ("from builtins",), {}) in log
