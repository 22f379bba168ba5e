"""The window's wiring, checked whole: every control on the page that can
take the keyboard focus reports it (Enter goes by the focus: a button left
unreported would stamp where the person meant to press the button), and
every kind of event the window's life steps on is sent by some handler,
so that no rule waits for an event that never comes."""

import ast
import inspect

from pdf_stamp import dialogs, form, runtime, seal_dialog, sense, steps, window
from pdf_stamp.effects import ReadScreen
from pdf_stamp.events import Key


def every_control(control):
    yield control
    for child in control._get_children():
        yield from every_control(child)


def test_every_control_that_can_take_the_focus_reports_it(opened):
    o = opened()
    focusable = [c for c in every_control(o.form.layout()) if hasattr(type(c), "on_focus")]
    assert len(focusable) > 20  # the fields, the pickers, the pane's buttons, the presets
    names = []
    for control in focusable:
        assert control.on_focus is not None and control.on_blur is not None, control
        o.loop.run_until_complete(control.on_focus(None))
        name = o.w.state.life.focus
        assert name is not None, control
        names.append(name)
        if name not in form.TEXT_FIELDS:
            # Enter on a focused button is the button's: no stamp from the window.
            _, effects = steps.step(o.w.state.life, Key("Enter"))
            assert ReadScreen() not in effects, name
        o.loop.run_until_complete(control.on_blur(None))
        assert o.w.state.life.focus is None, name
    assert len(set(names)) == len(names), names


def constructed(module):
    """The names of the classes and functions a module calls."""
    tree = ast.parse(inspect.getsource(module))
    return {node.func.id for node in ast.walk(tree) if isinstance(node, ast.Call) and isinstance(node.func, ast.Name)}


def test_every_event_the_life_steps_on_is_sent_by_a_handler():
    sent = set().union(*(constructed(m) for m in (sense, runtime, window, dialogs, seal_dialog)))
    if "edited" in sent:
        sent.add("Edited")
    unsent = {kind.__name__ for kind in steps.STEPS} - sent
    assert not unsent, f"no handler sends {sorted(unsent)}"
