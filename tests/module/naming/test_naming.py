"""Millimetres to points, and the first free numbered output name."""

import os
import posixpath

import pytest

import pdf_module
from support.doubles import Callable, Recorded
from support.tracebacks import raises_at


@pytest.mark.parametrize(
    "mm, points",
    [(0, 0.0), (10, 28.34), (210, 595.14), (2.5, 7.085), (-5, -14.17), (True, 2.834)],
)
def test_mm_to_pt_values(mm, points):
    result = pdf_module.mm_to_pt(mm)
    assert type(result) is float and result == points


def test_mm_to_pt_keeps_the_argument_as_left_operand():
    class Length:
        def __mul__(self, other):
            return ("mul", other)

    assert pdf_module.mm_to_pt(Length()) == ("mul", 2.834)


@pytest.mark.parametrize("bad", ["10", None])
def test_mm_to_pt_refuses_non_numbers_at_its_line(bad):
    raises_at(TypeError, "mm_to_pt", 51, pdf_module.mm_to_pt, bad)


@pytest.mark.parametrize(
    "existing, base, expected",
    [
        ([], "output.pdf", "output.pdf"),
        (["output.pdf"], "output.pdf", "output.pdf_1.pdf"),
        (["output.pdf", "output.pdf_1.pdf", "output.pdf_2.pdf"], "output.pdf", "output.pdf_3.pdf"),
        (["output.pdf"] + [f"output.pdf_{k}.pdf" for k in range(1, 11)], "output.pdf", "output.pdf_11.pdf"),
        (["output.pdf", "output.pdf_2.pdf"], "output.pdf", "output.pdf_1.pdf"),
        (["report"], "report", "report_1.pdf"),
        (["output.pdf/"], "output.pdf", "output.pdf_1.pdf"),  # a folder counts as taken
    ],
)
def test_unique_names_in_a_real_folder(tmp_path, existing, base, expected):
    for name in existing:
        target = tmp_path / name.rstrip("/")
        target.mkdir() if name.endswith("/") else target.write_bytes(b"%PDF-1.4\n")
    before = sorted(os.listdir(tmp_path))
    first = pdf_module.get_unique_filename(str(tmp_path), base)
    assert first == os.path.join(str(tmp_path), expected)
    assert pdf_module.get_unique_filename(str(tmp_path), base) == first
    assert sorted(os.listdir(tmp_path)) == before  # nothing is created or reserved


def test_base_name_text_comes_from_format(monkeypatch):
    class Named:
        def __format__(self, spec):
            return "named" + spec

    # The first join gets the object itself; the numbered ones get its text.
    path = Recorded([], "path",
                    join=lambda d, name: f"{d}/{name if isinstance(name, str) else 'object'}",
                    exists=lambda p: p == "d/object")
    monkeypatch.setattr(pdf_module, "os", Recorded([], "os", path=path))
    assert pdf_module.get_unique_filename("d", Named()) == "d/named_1.pdf"


def recording_os(log, taken):
    path = Recorded(
        log,
        "path",
        join=Callable(log, "join", effect=posixpath.join),
        exists=Callable(log, "exists", effect=lambda p: p in taken),
    )
    return Recorded(log, "os", path=path)


def test_free_name_takes_one_join_and_one_exists(monkeypatch):
    log = []
    monkeypatch.setattr(pdf_module, "os", recording_os(log, set()))
    result = pdf_module.get_unique_filename("d", "output.pdf")
    assert result == "d/output.pdf"
    assert log == [
        ("get", "os", "path"), ("get", "path", "join"), ("call", "join", ("d", "output.pdf"), {}),
        ("get", "os", "path"), ("get", "path", "exists"), ("call", "exists", ("d/output.pdf",), {}),
    ]


def test_numbered_search_sequence(monkeypatch):
    log = []
    monkeypatch.setattr(pdf_module, "os", recording_os(log, {"d/output.pdf", "d/output.pdf_1.pdf"}))
    assert pdf_module.get_unique_filename("d", "output.pdf") == "d/output.pdf_2.pdf"

    def loop_test(k):
        name = f"output.pdf_{k}.pdf"
        return [("get", "os", "path"), ("get", "path", "exists"),
                ("get", "os", "path"), ("get", "path", "join"),
                ("call", "join", ("d", name), {}), ("call", "exists", ("d/" + name,), {})]

    assert log == [
        ("get", "os", "path"), ("get", "path", "join"), ("call", "join", ("d", "output.pdf"), {}),
        ("get", "os", "path"), ("get", "path", "exists"), ("call", "exists", ("d/output.pdf",), {}),
        *loop_test(1), *loop_test(2),
        ("get", "os", "path"), ("get", "path", "join"), ("call", "join", ("d", "output.pdf_2.pdf"), {}),
    ]


def test_truth_of_exists_decides(monkeypatch):
    answers = iter([1, [], None])  # taken, then free
    path = Recorded([], "path", join=posixpath.join, exists=lambda p: next(answers))
    monkeypatch.setattr(pdf_module, "os", Recorded([], "os", path=path))
    assert pdf_module.get_unique_filename("d", "output.pdf") == "d/output.pdf_1.pdf"


def failing_at(call_number, what):
    """An os double whose join or exists raises on its n-th call."""
    counts = {"join": 0, "exists": 0}

    def wrap(name, real):
        def f(*args):
            counts[name] += 1
            if name == what and counts[name] == call_number:
                raise OSError(f"{name} {call_number}")
            return real(*args)
        return f

    taken = {"d/output.pdf"}
    path = Recorded([], "path", join=wrap("join", posixpath.join), exists=wrap("exists", lambda p: p in taken))
    return Recorded([], "os", path=path)


@pytest.mark.parametrize("what, call_number, line", [
    ("join", 1, 56), ("exists", 1, 57), ("join", 2, 60), ("exists", 2, 60), ("join", 3, 62),
])
def test_failures_report_the_line_of_their_step(monkeypatch, what, call_number, line):
    monkeypatch.setattr(pdf_module, "os", failing_at(call_number, what))
    exc = raises_at(OSError, "get_unique_filename", line, pdf_module.get_unique_filename, "d", "output.pdf")
    assert str(exc) == f"{what} {call_number}"


def test_missing_os_and_unjoinable_base_name(monkeypatch):
    raises_at(TypeError, "get_unique_filename", 56, pdf_module.get_unique_filename, "/tmp", 5)
    monkeypatch.delattr(pdf_module, "os")
    exc = raises_at(NameError, "get_unique_filename", 56, pdf_module.get_unique_filename, "/tmp", "o.pdf")
    assert str(exc) == "name 'os' is not defined"
