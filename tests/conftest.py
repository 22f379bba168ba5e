"""Shared fixtures, and the helpers that read the module's traceback entries
and run code in a fresh interpreter. The doubles and sample files the
fixtures hand out are in doubles.py, which the benchmarks share."""

import ctypes
import os
import resource
import sys
import textwrap

import pytest

import pdf_module
import procs
import twins
from doubles import make_image, make_pdf, recording_ft

SOURCE = "pdf_module.py"


# --- traceback helpers -------------------------------------------------------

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


# --- fixtures ------------------------------------------------------------------

@pytest.fixture
def log():
    return []


@pytest.fixture
def ft_double(log, monkeypatch):
    double = recording_ft(log)
    monkeypatch.setattr(pdf_module, "ft", double)
    return double


@pytest.fixture
def pdf5(tmp_path):
    return make_pdf(tmp_path / "five.pdf", 5)


@pytest.fixture
def png(tmp_path):
    return make_image(tmp_path / "stamp.png")


# --- subprocesses ------------------------------------------------------------

def run_python(code, env=None, cwd=None, stack_kib=None):
    """Runs code in a fresh interpreter of this environment, its main thread's
    stack limited to stack_kib when given; returns the CompletedProcess."""
    full_env = dict(os.environ)
    if env:
        full_env.update(env)

    def limit_stack():
        hard = resource.getrlimit(resource.RLIMIT_STACK)[1]
        resource.setrlimit(resource.RLIMIT_STACK, (stack_kib * 1024, hard))

    return procs.run([sys.executable, "-c", textwrap.dedent(code)], env=full_env, cwd=cwd, timeout=120,
                     preexec_fn=limit_stack if stack_kib else None)


def clean_output(result):
    """The stdout of a finished run_python() that exited cleanly, with no
    sanitizer report, less the stamping runs' own progress lines."""
    assert result.returncode == 0, (result.returncode, result.stdout[-2000:], result.stderr[-4000:])
    assert "Sanitizer" not in result.stderr, result.stderr[-4000:]
    return "\n".join(line for line in result.stdout.splitlines()
                     if not line.startswith(("DEBUG: Inserting image at ", "処理完了: ")))


def vectorcall(func, args, kwnames=()):
    """func called through the vector call protocol, with the last
    len(kwnames) arguments named by kwnames (which may hold anything);
    an empty kwnames passes NULL."""
    api = ctypes.pythonapi
    api.PyObject_Vectorcall.restype = ctypes.py_object
    api.PyObject_Vectorcall.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    argv = (ctypes.py_object * max(len(args), 1))(*args)
    names = tuple(kwnames)
    return api.PyObject_Vectorcall(func, ctypes.cast(argv, ctypes.c_void_p), len(args) - len(names),
                                   ctypes.c_void_p(id(names)) if names else None)
