"""The module's traceback entries read off an exception, and the check
that a call fails at a given line of a given function."""

import pytest

import pdf_module
import twins

SOURCE = "pdf_module.py"


def module_entries(exc):
    """(name, line) of each traceback entry that the module added, outermost first."""
    entries = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename == SOURCE:
            entries.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return entries


def entries(exc, impl=pdf_module):
    """(name, line) of each traceback entry of impl's own functions,
    outermost first: the module's entries, or the frames of the twins' module
    functions (not their helpers), named as the module names them without
    its "pdf_module." ("confirm_exit.on_yes")."""
    found, tb = [], exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if impl is pdf_module and code.co_filename == SOURCE:
            found.append((code.co_name.removeprefix("pdf_module."), tb.tb_lineno))
        elif impl is twins and code.co_filename == twins.__file__ and not code.co_name.startswith("_"):
            found.append((code.co_qualname.replace(".<locals>", ""), tb.tb_lineno))
        tb = tb.tb_next
    return found


def last_entry(exc):
    entries = module_entries(exc)
    return entries[-1] if entries else None


def raises_at(exc_type, name, line, func, *args, **kwargs):
    """Calls func, expects exc_type with the module's innermost entry at (name, line)."""
    with pytest.raises(exc_type) as info:
        func(*args, **kwargs)
    assert last_entry(info.value) == ("pdf_module." + name, line), module_entries(info.value)
    return info.value
