"""Cyclic garbage collection of the published function objects and of the
exit confirmation's record."""

import gc
import weakref
import pdf_module
from support.doubles import NoticePage, cheap_ft


def handlers(monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    page = NoticePage()
    pdf_module.confirm_exit(page)
    yes, no = (button.on_click for button in page.dialog.actions)
    return page, yes, no


def record_of(handler):
    [record] = [r for r in gc.get_referents(handler) if type(r).__name__ == "confirm_exit_closure"]
    return record


def test_referents_show_what_each_object_holds(monkeypatch):
    page, yes, no = handlers(monkeypatch)
    yes.note = "kept"
    held = gc.get_referents(yes)
    for expected in (yes.__name__, yes.__qualname__, yes.__module__, yes.__dict__, yes.__code__,
                     vars(pdf_module)):
        assert any(obj is expected for obj in held), expected
    record = record_of(yes)
    assert record is record_of(no)
    assert gc.get_referents(record) == [page]
    assert gc.is_tracked(yes) and gc.is_tracked(record)

    f = pdf_module.get_unique_filename
    held = gc.get_referents(f)
    assert any(obj is f.__code__ for obj in held) and any(obj is f.__doc__ for obj in held)


def test_a_handler_held_only_by_its_own_cycle_is_collected(monkeypatch):
    page, yes, no = handlers(monkeypatch)
    page.dialog = None
    yes.myself = yes
    probe = weakref.ref(yes)
    del yes
    gc.collect()
    assert probe() is None
    assert no(None) is None  # its twin is untouched and still works


def test_record_page_cycle_is_collected(monkeypatch):
    page, yes, no = handlers(monkeypatch)
    probes = [weakref.ref(page), weakref.ref(yes), weakref.ref(no)]
    # page -> dialog -> buttons -> handlers -> record -> page
    del page, yes, no
    gc.collect()
    assert [probe() for probe in probes] == [None, None, None]


def test_a_handler_released_by_its_count_clears_its_weak_references(monkeypatch):
    page, yes, no = handlers(monkeypatch)
    page.dialog = None
    called = []
    probe = weakref.ref(yes, lambda ref: called.append(ref))
    del yes
    # No cycle holds it: it went at once, and the callback ran.
    assert probe() is None and called == [probe]
    assert no(None) is None
