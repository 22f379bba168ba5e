"""The notice dialog and the exit confirmation, against recording doubles of
the UI framework and the page, and against the real framework's controls."""

import gc
import re
import sys
import types
import weakref

import flet as ft
import pytest

import pdf_module
from support import ROOT
from support.doubles import Callable, Made, Recorded, boom, raiser, recording_ft, recording_page
from support.tracebacks import module_entries, raises_at

QUESTION = "アプリを終了しますか？"


def shown(dlg):
    """The three steps that put a dialog on the page."""
    return [
        ("set", "page", "dialog", dlg),
        ("get", "page", "open"),
        ("get", "page", "dialog"),
        ("call", "open", (dlg,), {}),
        ("get", "page", "update"),
        ("call", "update", (), {}),
    ]


def show_sequence(dlg, message, text):
    return [
        ("get", "ft", "AlertDialog"),
        ("get", "ft", "Text"),
        ("call", "Text", (message,), {}),
        ("call", "AlertDialog", (), {"title": text}),
        *shown(dlg),
    ]


def test_show_dialog_sequence(log, ft_double):
    page = recording_page(log)
    assert pdf_module.show_dialog(page, "hello") is None
    dlg = page.attrs["dialog"]
    assert isinstance(dlg, Made) and dlg.kind == "AlertDialog" and list(dlg.kwargs) == ["title"]
    assert log == show_sequence(dlg, "hello", dlg.kwargs["title"])


def test_two_notices_in_a_row(log, ft_double):
    page = recording_page(log)
    pdf_module.show_dialog(page, "first")
    first = page.attrs["dialog"]
    pdf_module.show_dialog(page, "second")
    second = page.attrs["dialog"]
    assert first is not second
    assert [entry for entry in log if entry[:2] == ("call", "open")] == [
        ("call", "open", (first,), {}), ("call", "open", (second,), {})]
    assert not any(entry[1] == "close" for entry in log)


@pytest.mark.parametrize("message", ["", 42, None])
def test_message_goes_to_text_unchanged(log, ft_double, message):
    pdf_module.show_dialog(recording_page(log), message)
    assert ("call", "Text", (message,), {}) in log


class RefusingPage(Recorded):
    def __setattr__(self, attr, value):
        self._log.append(("set", self._name, attr, value))
        raise AttributeError(f"can't set {attr}")


def test_show_dialog_failures_keep_completed_steps(log, ft_double):
    failure = RuntimeError("open failed")
    page = recording_page(log, open=Callable(log, "open", effect=raiser(failure)))
    exc = raises_at(RuntimeError, "show_dialog", 86, pdf_module.show_dialog, page, "m")
    assert exc is failure
    assert page.attrs["dialog"].kind == "AlertDialog"
    assert ("get", "page", "update") not in log

    log.clear()
    refusing = RefusingPage(log, "page", open=Callable(log, "open"))
    raises_at(AttributeError, "show_dialog", 85, pdf_module.show_dialog, refusing, "m")
    assert ("get", "page", "open") not in log


def test_show_dialog_constructor_failure(log, monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", Recorded(log, "ft", Text=Callable(log, "Text")))
    raises_at(AttributeError, "show_dialog", 84, pdf_module.show_dialog, recording_page(log), "m")
    assert log == [("get", "ft", "AlertDialog")]


def test_confirm_exit_sequence(log, ft_double):
    page = recording_page(log)
    assert pdf_module.confirm_exit(page) is None
    dlg = page.attrs["dialog"]
    title, actions = dlg.kwargs["title"], dlg.kwargs["actions"]
    assert list(dlg.kwargs) == ["title", "actions"] and dlg.args == ()
    assert type(actions) is list and [b.args for b in actions] == [("はい",), ("いいえ",)]
    yes, no = (b.kwargs["on_click"] for b in actions)
    assert yes.__qualname__ == "confirm_exit.<locals>.on_yes"
    assert no.__qualname__ == "confirm_exit.<locals>.on_no"
    assert log == [
        ("get", "ft", "AlertDialog"),
        ("get", "ft", "Text"),
        ("call", "Text", (QUESTION,), {}),
        ("get", "ft", "TextButton"),
        ("call", "TextButton", ("はい",), {"on_click": yes}),
        ("get", "ft", "TextButton"),
        ("call", "TextButton", ("いいえ",), {"on_click": no}),
        ("call", "AlertDialog", (), {"title": title, "actions": actions}),
        *shown(dlg),
    ]


def exit_handlers(page):
    pdf_module.confirm_exit(page)
    return [b.kwargs["on_click"] for b in page.attrs["dialog"].kwargs["actions"]]


def test_handler_objects(log, ft_double):
    yes, no = exit_handlers(recording_page(log))
    for handler, name, line in ((yes, "on_yes", 91), (no, "on_no", 96)):
        assert handler.__name__ == name and handler.__module__ == "pdf_module"
        assert handler.__doc__ is None and handler.__closure__ is None
        assert handler.__code__.co_varnames == ("e",) and handler.__code__.co_firstlineno == line
        assert type(handler) is type(pdf_module.confirm_exit)


def test_yes_closes_the_current_dialog_and_destroys_the_window(log, ft_double):
    page = recording_page(log)
    yes, _ = exit_handlers(page)
    dlg = page.attrs["dialog"]
    log.clear()
    assert yes(object()) is None
    assert log == [
        ("get", "page", "close"), ("get", "page", "dialog"), ("call", "close", (dlg,), {}),
        ("get", "page", "window"), ("get", "window", "destroy"), ("call", "destroy", (), {}),
    ]


def test_no_closes_the_current_dialog_and_refreshes(log, ft_double):
    page = recording_page(log)
    _, no = exit_handlers(page)
    pdf_module.show_dialog(page, "notice")
    notice = page.attrs["dialog"]
    log.clear()
    assert no(e=object()) is None
    assert log == [
        ("get", "page", "close"), ("get", "page", "dialog"), ("call", "close", (notice,), {}),
        ("get", "page", "update"), ("call", "update", (), {}),
    ]


@pytest.mark.parametrize("index, name, line, args, message", [
    (0, "on_yes", 91, (), "on_yes() takes exactly 1 positional argument (0 given)"),
    (1, "on_no", 96, (1, 2), "on_no() takes exactly 1 positional argument (2 given)"),
])
def test_handler_binding_errors(log, ft_double, index, name, line, args, message):
    handler = exit_handlers(recording_page(log))[index]
    log.clear()
    with pytest.raises(TypeError, match=message.replace("(", r"\(").replace(")", r"\)")) as info:
        handler(*args)
    assert module_entries(info.value) == [(f"pdf_module.confirm_exit.{name}", line)]
    assert log == []


@pytest.mark.parametrize("where, line", [
    ("AlertDialog", 100), ("Text", 101), ("TextButton", 103), ("dialog", 108), ("open", 109), ("update", 110),
])
def test_confirm_exit_failure_lines(log, monkeypatch, where, line):
    ft = recording_ft(log)
    ft.attrs.pop(where, None)
    monkeypatch.setattr(pdf_module, "ft", ft)
    if where == "dialog":
        page = RefusingPage(log, "page")
    else:
        page = recording_page(log, **({where: Callable(log, where, effect=boom)} if where in ("open", "update") else {}))
    exc = pytest.raises(Exception, pdf_module.confirm_exit, page).value
    assert module_entries(exc) == [("pdf_module.confirm_exit", line)]


def test_second_button_failure_reports_its_own_line(log, monkeypatch):
    made = []

    def button(*args, **kwargs):
        made.append(args)
        if len(made) == 2:
            raise RuntimeError("second button")
        return Made("TextButton", args, kwargs)

    monkeypatch.setattr(pdf_module, "ft", Recorded(log, "ft", AlertDialog=Callable(log, "AlertDialog"),
                                                     Text=Callable(log, "Text"), TextButton=button))
    raises_at(RuntimeError, "confirm_exit", 104, pdf_module.confirm_exit, recording_page(log))


@pytest.mark.parametrize("index, broken, line, skipped", [
    (0, "close", 92, "window"), (0, "window", 94, None), (1, "close", 97, "update"), (1, "update", 98, None),
])
def test_handler_failure_lines(log, ft_double, index, broken, line, skipped):
    page = recording_page(log)
    handler = exit_handlers(page)[index]
    if broken == "window":
        del page.attrs["window"]
    else:
        page.attrs[broken] = Callable(log, broken, effect=boom)
    log.clear()
    exc = pytest.raises(Exception, handler, None).value
    name = "on_yes" if index == 0 else "on_no"
    assert module_entries(exc) == [(f"pdf_module.confirm_exit.{name}", line)]
    if skipped:
        assert ("get", "page", skipped) not in log


def test_two_confirmations_make_independent_pairs(log, ft_double):
    page = recording_page(log)
    first = exit_handlers(page)
    second = exit_handlers(page)
    assert set(map(id, first)).isdisjoint(map(id, second))
    records = []
    for yes, no in (first, second):
        [record] = [r for r in gc.get_referents(yes) if type(r).__name__ == "confirm_exit_closure"]
        assert record in gc.get_referents(no)
        assert gc.get_referents(record) == [page]
        records.append(record)
    assert records[0] is not records[1]
    with pytest.raises(TypeError):
        type(records[0])()


class PlainPage:
    def __init__(self):
        self.dialog = None
        self.opened = []

    def open(self, dlg):
        self.opened.append(dlg)

    def update(self):
        pass

    def close(self, dlg):
        dlg.open = False


def test_page_cycle_through_the_real_controls_is_collected():
    page = PlainPage()
    pdf_module.confirm_exit(page)
    yes = page.dialog.actions[0].on_click
    assert isinstance(page.dialog, ft.AlertDialog)
    probes = [weakref.ref(page), weakref.ref(yes)]
    del page, yes
    gc.collect()
    assert [probe() for probe in probes] == [None, None]


def test_real_controls_hold_the_question_and_working_handlers():
    page = PlainPage()
    page.window = Recorded([], "window", destroy=lambda: setattr(page, "destroyed", True))
    pdf_module.confirm_exit(page)
    dlg = page.dialog
    assert isinstance(dlg, ft.AlertDialog) and page.opened == [dlg]
    assert isinstance(dlg.title, ft.Text) and dlg.title.value == QUESTION
    assert [type(b) for b in dlg.actions] == [ft.TextButton, ft.TextButton]
    assert [b.text for b in dlg.actions] == ["はい", "いいえ"]
    dlg.open = True
    dlg.actions[1].on_click(object())
    assert dlg.open is False and not hasattr(page, "destroyed")
    dlg.actions[0].on_click(object())
    assert page.destroyed is True

    pdf_module.show_dialog(page, "PDF出力完了: x.pdf")
    assert isinstance(page.dialog, ft.AlertDialog) and page.dialog.title.value == "PDF出力完了: x.pdf"
    assert page.dialog.actions == [] and page.opened[-1] is page.dialog


# --- a page of a flet without open and close ---------------------------------

def flet_range():
    """The flet range of the module's requirement, as pyproject.toml writes it."""
    text = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    [low, high] = re.findall(r'"flet>=([\d.]+),<=([\d.]+)"', text)[0]
    return low, high


@pytest.fixture
def loaded_flet(monkeypatch):
    """Makes the loaded flet say it is `release`: as flet 0.80 and later
    (flet.__version__) or as the 0.2x releases (flet.version.version), or
    not at all."""
    def load(release, style):
        flet = types.ModuleType("flet")
        version = types.ModuleType("flet.version")
        if style == "__version__":
            flet.__version__ = release
        elif style == "version.version":
            version.version = release
        monkeypatch.setitem(sys.modules, "flet", flet)
        monkeypatch.setitem(sys.modules, "flet.version", version)
    return load


def newer_page(log, missing):
    page = recording_page(log)
    del page.attrs[missing]
    return page


def confirm_then(index):
    def answer(page):
        page.attrs["open"] = Callable([], "open")
        handler = exit_handlers(page)[index]
        del page.attrs["open"]
        handler(None)
    return answer


@pytest.mark.parametrize("call, missing, entry", [
    (lambda page: pdf_module.show_dialog(page, "m"), "open", ("pdf_module.show_dialog", 86)),
    (pdf_module.confirm_exit, "open", ("pdf_module.confirm_exit", 109)),
    (confirm_then(0), "close", ("pdf_module.confirm_exit.on_yes", 92)),
    (confirm_then(1), "close", ("pdf_module.confirm_exit.on_no", 97)),
], ids=["show_dialog", "confirm_exit", "on_yes", "on_no"])
def test_a_page_without_the_call_on_a_newer_flet_fails_as_before_with_the_range_noted(
        log, ft_double, loaded_flet, call, missing, entry):
    low, high = flet_range()
    page = newer_page(log, missing)
    loaded_flet("1.1.4", "__version__")
    with pytest.raises(AttributeError) as info:
        call(page)
    exc = info.value
    assert type(exc) is AttributeError and (exc.name, exc.obj) == (missing, page)
    assert exc.args == (missing,)  # as the page raised it
    assert module_entries(exc) == [entry]
    assert exc.__notes__ == [f"pdf_module supports flet {low} to {high}, whose Page has open() and close(), "
                             "but flet 1.1.4 is loaded"]


def test_a_flet_dropped_while_its_release_is_read_is_read_to_the_end(log, ft_double, monkeypatch):
    """A key of another type whose hash meets "__version__" is compared by
    its own code, which here drops the only reference to the flet module:
    the module's dictionary must outlive that lookup."""
    class Dropping:
        def __hash__(self):
            return hash("__version__")

        def __eq__(self, other):
            sys.modules.pop("flet", None)
            return False

    flet = types.ModuleType("flet")
    vars(flet)[Dropping()] = None
    flet.__version__ = "1.1.4"
    monkeypatch.setitem(sys.modules, "flet", flet)
    del flet
    low, high = flet_range()
    with pytest.raises(AttributeError) as info:
        pdf_module.show_dialog(newer_page(log, "open"), "m")
    assert info.value.__notes__ == [f"pdf_module supports flet {low} to {high}, whose Page has open() and close(), "
                                    "but flet 1.1.4 is loaded"]


def inner_failure(page):
    """A page whose open fails inside with an AttributeError of its own."""
    def open_(dlg):
        return page.missing_inside
    page.attrs["open"] = open_
    pdf_module.show_dialog(page, "m")


@pytest.mark.parametrize("release, style, call, noted", [
    ("0.25.2", "version.version", None, True),
    ("0.80.0.dev6000", "__version__", None, True),
    ("0.26.0", "version.version", None, False),
    ("0.28.3", "version.version", None, False),
    (None, None, None, False),                    # a flet that does not say its release
    ("1.1.4", "__version__", inner_failure, False),
])
def test_the_note_comes_only_outside_the_range_and_only_for_the_missing_call(
        log, ft_double, loaded_flet, release, style, call, noted):
    loaded_flet(release, style)
    page = newer_page(log, "open")
    with pytest.raises(AttributeError) as info:
        (call or (lambda p: pdf_module.show_dialog(p, "m")))(page)
    assert bool(getattr(info.value, "__notes__", None)) is noted


def test_the_real_flet_in_range_adds_no_note(log, ft_double):
    with pytest.raises(AttributeError) as info:
        pdf_module.show_dialog(newer_page(log, "open"), "m")
    assert not hasattr(info.value, "__notes__")
