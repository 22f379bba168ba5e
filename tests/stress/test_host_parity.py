"""What a plain-Python module with the same bodies survives, this one
survives too: runaway recursion through C-level callables, the release of
very long chains of handlers, library code that drops the objects the module
is looking at, handlers called from generators inside a caller's except
block, and copying or pickling of the functions.

The cases that used to crash run in a fresh interpreter, where a crash is the
failure; under `make sanitize` they also run with AddressSanitizer."""

import copy
import dataclasses
import os
import pathlib
import pickle
import platform
import shutil
import sys
import textwrap
from types import SimpleNamespace

import pytest

import pdf_module
from support import procs
from support.cycles import RUNAWAY_CYCLES
from support.doubles import (FilesEvent, FitzDouble, ImageLibrary, NoticePage, Opened, QuietField, cheap_ft,
                             process_args, raiser)
from support.functions import FUNCTIONS, PUBLISHED_FUNCTIONS
from support.procs import clean_output, run_python
from support.samples import make_image, make_pdf
from support.tracebacks import entries
import twins

PUBLISHED = [f.name for f in PUBLISHED_FUNCTIONS]
# Where the twin lives, for the fresh interpreters that import it.
TWIN = os.path.dirname(twins.__file__)


def survives(code, expected):
    assert clean_output(run_python(code)).split() == expected


def test_recursion_through_c_level_callables_ends_in_recursion_error():
    # Three cycles with no Python frame in them: a partial, a bound method of
    # the module's own function type, and two published functions calling
    # each other through their fields. Each must end in RecursionError, in
    # the main thread and in a thread with the default stack, and the module
    # must serve the next call.
    survives("""
        import functools, sys, threading, types
        sys.path.insert(0, %r)
        import pdf_module, twins

        def field(update=None):
            f = types.SimpleNamespace(value="")
            f.update = update
            return f

        def partial_cycle(impl):
            ev, f = types.SimpleNamespace(path=None), field()
            f.update = functools.partial(impl.select_directory, ev, f)
            impl.select_directory(ev, f)

        def method_cycle(impl):
            ev, f = types.SimpleNamespace(files=None), field()
            f.update = functools.partial(types.MethodType(impl.select_pdf, ev), f)
            impl.select_pdf(ev, f)

        def mutual_cycle(impl):
            ev_pdf = types.SimpleNamespace(files=[types.SimpleNamespace(path="a.pdf")])
            ev_dir = types.SimpleNamespace(path="out")
            f_pdf, f_dir = field(), field()
            f_pdf.update = functools.partial(impl.select_directory, ev_dir, f_dir)
            f_dir.update = functools.partial(impl.select_pdf, ev_pdf, f_pdf)
            impl.select_pdf(ev_pdf, f_pdf)

        def entries(exc, impl):
            found, tb = set(), exc.__traceback__
            source = "pdf_module.py" if impl is pdf_module else twins.__file__
            while tb:
                code = tb.tb_frame.f_code
                if code.co_filename == source:
                    found.add((code.co_name.removeprefix("pdf_module."), tb.tb_lineno))
                tb = tb.tb_next
            return found

        def ended(cycle, impl):
            try:
                cycle(impl)
            except RecursionError as exc:
                assert "maximum recursion depth exceeded" in str(exc), exc
                return entries(exc, impl)

        cycles = (partial_cycle, method_cycle, mutual_cycle)
        through_twin = {cycle: ended(cycle, twins) for cycle in cycles}

        def outcome(cycle):
            # Every level failed in its refresh step, as through the twin;
            # the refused entry adds none of its own.
            found = ended(cycle, pdf_module)
            if found is None:
                return "returned"
            assert found == through_twin[cycle], (found, through_twin[cycle])
            return "RecursionError"

        for cycle in cycles:
            print(outcome(cycle))
            box = []
            t = threading.Thread(target=lambda: box.append(outcome(cycle)))
            t.start(); t.join()
            print(box[0])
        # With the recursion limit raised past the host's C limit, it is
        # the host's own guard that stops the cycle.
        sys.setrecursionlimit(100_000)
        print(outcome(partial_cycle))
        sys.setrecursionlimit(1000)
        ok = field(lambda: None)
        pdf_module.select_directory(types.SimpleNamespace(path="/tmp"), ok)
        print(ok.value)
    """ % TWIN, ["RecursionError"] * 7 + ["/tmp"])


def test_a_long_chain_of_exit_records_is_released_without_deep_recursion():
    # Each "はい" handler is the page of the next confirmation, so releasing
    # the last one releases the whole chain, handler, record, handler, ...
    # In a thread with a small stack, a chain that deep overflows it unless
    # the release is iterative.
    survives("""
        import threading, types, gc
        import pdf_module as pm

        made = []
        pm.ft = types.SimpleNamespace(AlertDialog=lambda **k: None, Text=lambda t: None,
                                      TextButton=lambda t, on_click: made.append(on_click))

        def release(depth):
            page = types.SimpleNamespace(open=lambda d: None, update=lambda: None)
            for _ in range(depth):
                made.clear()
                pm.confirm_exit(page)
                page = made[0]
                page.open = page.update = lambda *a: None
            made.clear()
            holder = [page]
            del page
            holder.clear()
            gc.collect()
            print("released", depth)

        threading.stack_size(1 << 20)
        t = threading.Thread(target=release, args=(100_000,))
        t.start(); t.join()
        release(10)
    """, ["released", "100000", "released", "10"])


def test_a_registry_entry_dropped_while_it_is_inspected_stays_valid():
    # The registry's flet entry is a module whose __spec__ read drops that
    # very entry; the module must hold what it found.
    survives("""
        import gc, sys, types

        class Vanishing(types.ModuleType):
            @property
            def __spec__(self):
                sys.modules.pop("flet", None)
                gc.collect()
                return types.SimpleNamespace(_initializing=False)

        sys.modules["flet"] = Vanishing("flet")
        import pdf_module
        print(type(pdf_module.ft).__name__, "flet" in sys.modules)
    """, ["Vanishing", "False"])


def test_with_block_lookup_survives_bases_reassigned_during_the_walk():
    # A key in a base class's dict hashes like "__exit__"; comparing it with
    # the looked-up name reassigns the class's bases, which frees the MRO
    # being walked unless it is held. The MRO is longer than the host's
    # tuple free list keeps.
    survives("""
        import gc, types
        import pdf_module as pm

        base = type("Root", (), {"__exit__": lambda self, *a: None})
        for k in range(30):
            base = type(f"Level{k}", (base,), {})

        class Elsewhere:
            pass

        class Trap(str):
            def __hash__(self):
                return hash("__exit__")

            def __eq__(self, other):
                if not sprung:
                    sprung.append(True)
                    Opened.__bases__ = (Elsewhere,)
                    gc.collect()
                return False

        sprung = []
        middle = type("Middle", (base,), {Trap("trap"): 1})
        Opened = type("Opened", (middle,), {
            "__enter__": lambda self: types.SimpleNamespace(size=(30, 10), info={"dpi": (254, 254)})})
        pm.Image = types.SimpleNamespace(open=lambda path: Opened())
        field = types.SimpleNamespace(value="", update=lambda: None)
        pm.select_image(types.SimpleNamespace(files=[types.SimpleNamespace(path="x")]), field, field, field)
        print(sprung, pm.original_ratio, field.value)
    """, ["[True]", "3.0", "1.0"])


# The caller's storage of the arguments, or of the callable itself, is let
# go while the call runs. A Python function's frame owns its arguments, so it
# never notices; an object that says when it is freed shows the fault even
# without AddressSanitizer.
# A folder pick whose event runs `release` when its path is read, and a
# field that says when it is freed.
FOLDER_PICK = """
        import pdf_module as pm
        class Field:
            def update(self): print("update")
            def __del__(self): print("freed")
        class Event:
            def __init__(self, release): self.release = release
            @property
            def path(self):
                self.release()
                return "/tmp"
"""

RELEASED_DURING_THE_CALL = [
    ("a partial's arguments, dropped by an attribute read", FOLDER_PICK + """
        import functools
        p = functools.partial(pm.select_directory, Event(lambda: p.__setstate__((pm.select_directory, (), None, None))),
                              Field())
        p()
        print("done")
    """, ["update", "freed", "done"]),
    ("atexit's arguments, dropped by unregister", FOLDER_PICK + """
        import atexit
        atexit.register(pm.select_directory, Event(lambda: atexit.unregister(pm.select_directory)), Field())
        print("registered")
    """, ["registered", "update", "freed"]),
    ("a partial's arguments, dropped by a keyword name's comparison", """
        import functools, pdf_module as pm
        class Ev:
            files = [type("F", (), {"path": "x.pdf"})()]
            def __del__(self): print("freed")
        class Field:
            def update(self): print("update")
        class Name(str):
            __hash__ = str.__hash__
            def __eq__(self, other):
                p.__setstate__((pm.select_pdf, (), None, None))
                return str.__eq__(self, other)
        p = functools.partial(pm.select_pdf, Ev())
        p(**{Name("pdf_field"): Field()})
        print("done")
    """, ["update", "freed", "done"]),
    ("an argument whose own __mul__ drops it, then declines", """
        import functools, pdf_module as pm
        class Length:
            def __mul__(self, other):
                p.__setstate__((print, (), None, None))
                return NotImplemented
            def __rmul__(self, other):
                return NotImplemented
            def __del__(self): print("freed")
        p = functools.partial(pm.mm_to_pt, Length())
        try:
            p()
        except TypeError:
            print("TypeError")
        print("done")
    """, ["freed", "TypeError", "done"]),
    ("an exit answer held only by a partial that its page's close drops", """
        import functools, gc, types, weakref, pdf_module as pm
        pm.ft = types.SimpleNamespace(
            AlertDialog=lambda **k: types.SimpleNamespace(**k), Text=lambda t: t,
            TextButton=lambda t, on_click: types.SimpleNamespace(on_click=on_click))
        class Page:
            dialog = None
            def open(self, d): self.dialog = d
            def update(self): print("update")
            def close(self, d):
                self.dialog = None
                p.__setstate__((print, (), None, None))
                gc.collect()
                print("alive" if probe() is not None else "gone")
        page = Page()
        pm.confirm_exit(page)
        p = functools.partial(page.dialog.actions[1].on_click, None)
        probe = weakref.ref(page.dialog.actions[1].on_click)
        p()
    """, ["update", "alive", "update"]),
]


@pytest.mark.parametrize("label, code, expected", RELEASED_DURING_THE_CALL,
                         ids=[case[0] for case in RELEASED_DURING_THE_CALL])
def test_arguments_released_by_their_holder_during_the_call(label, code, expected):
    survives(code, expected)


def test_recursion_stops_at_the_interpreters_limit_in_a_small_stack():
    # A cycle through Python functions with the same bodies stops at the
    # recursion limit; so does this one, before a small thread stack is gone.
    survives("""
        import functools, os, threading, types
        import pdf_module as pm
        def cycle():
            ev, f = types.SimpleNamespace(path=None), types.SimpleNamespace(value="")
            f.update = functools.partial(pm.select_directory, ev, f)
            try:
                pm.select_directory(ev, f)
            except RecursionError:
                print("RecursionError")
        # The sanitizer's and the coverage build's frames are larger.
        instrumented = os.environ.get("PDFM_INSTRUMENTED") == "1"
        threading.stack_size((4096 if instrumented else 512) * 1024)
        t = threading.Thread(target=cycle)
        t.start(); t.join()
    """, ["RecursionError"])


# --- the stack as the limit ---------------------------------------------------
# Each level of a cycle through the module takes C stack, where Python
# functions with the same bodies take none; so the module must stop a cycle
# before the stack is gone, on any thread however it was made, and go on.


CYCLES_BEFORE = """
        import functools, sys, threading, types
        {before_import}
        import fitz
        import pdf_module as pm
        impl = pm
        pdf = {pdf!r}
        doc = fitz.open(); doc.new_page(); doc.save(pdf); doc.close()
"""

CYCLES_AFTER = """
        def outcome(cycle):
            try:
                cycle()
            except RecursionError as exc:
                assert "maximum recursion depth exceeded" in str(exc), exc
                return "RecursionError"
            return "returned"

        def in_thread(cycle, kib):
            threading.stack_size(kib * 1024)
            box = []
            t = threading.Thread(target=lambda: box.append(outcome(cycle)))
            t.start(); t.join()
            threading.stack_size(0)
            return box[0] if box else "no outcome"

        def serves():
            field = types.SimpleNamespace(value="", update=lambda: None)
            pm.select_directory(types.SimpleNamespace(path="/tmp"), field)
            return field.value
"""


def with_cycles(tmp_path, code, before_import=""):
    """code after the runaway cycles and their helpers, all at the left margin."""
    before = textwrap.dedent(CYCLES_BEFORE).format(before_import=textwrap.dedent(before_import).strip(),
                                                    pdf=str(tmp_path / "in.pdf"))
    return before + RUNAWAY_CYCLES + textwrap.dedent(CYCLES_AFTER) + textwrap.dedent(code)


STACK_CASES = [
    # label, code after the cycles, expected, the main thread's stack in KiB
    ("a Python method re-enters show_dialog, 256 KiB thread", "", """
        print(in_thread(method_cycle, 256))
        sys.setrecursionlimit(100_000)
        print(in_thread(method_cycle, 256))
        print(serves())
    """, ["RecursionError"] * 2 + ["/tmp"], None),
    ("a partial re-enters select_directory, threads of 32 KiB to 2 MiB", "", """
        for limit in (1000, 100_000):
            sys.setrecursionlimit(limit)
            print(*{in_thread(partial_cycle, kib) for kib in (32, 64, 128, 256, 512, 1024, 2048)})
        print(serves())
    """, ["RecursionError"] * 2 + ["/tmp"], None),
    ("one call on a thread of the smallest stack runs, as a Python function's would", "", """
        print(in_thread(serves, 32), in_thread(lambda: pm.mm_to_pt(1.0), 32))
        print(in_thread(method_cycle, 32))
    """, ["returned", "returned", "RecursionError"], None),
    ("an outermost call that C frames below it leave too little stack", "", """
        class Partial(functools.partial):
            pass

        def deepest():
            call = pm.mm_to_pt
            for depth in range(100_000):
                call = Partial(call)
                call.depth = depth  # a partial with a dict of its own is not flattened into the next
                try:
                    call(1.0)
                except RecursionError:
                    return "RecursionError"

        box = []
        threading.stack_size(64 * 1024)
        t = threading.Thread(target=lambda: box.append(deepest()))
        t.start(); t.join()
        print(*box)
    """, ["RecursionError"], None),
    ("process_pdf's notice re-enters process_pdf, 256 KiB thread", "", """
        print(in_thread(notice_cycle, 256))
        sys.setrecursionlimit(100_000)
        print(in_thread(notice_cycle, 256))
    """, ["RecursionError"] * 2, None),
    ("a thread that was waiting before the module was imported",
     """
        import threading
        go, box = threading.Event(), []
        threading.stack_size(256 * 1024)
        early = threading.Thread(target=lambda: go.wait() and box.append(outcome(method_cycle)))
        early.start()
        threading.stack_size(0)
     """, """
        go.set(); early.join()
        print(box[0])
    """, ["RecursionError"], None),
    ("a thread that the C library made, 256 KiB", "", """
        import ctypes
        libc, box = ctypes.CDLL(None), []
        start = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p)(
            lambda arg: box.extend([outcome(method_cycle), serves()]) and None)
        attr, thread = ctypes.create_string_buffer(256), ctypes.c_ulong()
        libc.pthread_attr_init(attr)
        libc.pthread_attr_setstacksize(attr, ctypes.c_size_t(256 * 1024))
        libc.pthread_create(ctypes.byref(thread), attr, start, None)
        libc.pthread_join(thread, None)
        print(*box)
    """, ["RecursionError", "/tmp"], None),
    ("the main thread under ulimit -s 128", "", """
        print(outcome(method_cycle))
        print(outcome(partial_cycle))
        print(outcome(notice_cycle))
        print(serves())
    """, ["RecursionError"] * 3 + ["/tmp"], 128),
]


@pytest.mark.parametrize("label, before_import, code, expected, stack_kib", STACK_CASES,
                         ids=[case[0] for case in STACK_CASES])
def test_a_cycle_on_a_small_stack_ends_in_recursion_error(tmp_path, label, before_import, code, expected,
                                                          stack_kib):
    result = run_python(with_cycles(tmp_path, code, before_import), stack_kib=stack_kib)
    assert clean_output(result).split() == expected


# A stack that a coroutine library made (makecontext, the interpreter's lock
# held) and switched to: on_stack(kib, fn, guard) runs fn there and gives its
# result (run_on(low, size, fn) on memory of the caller's), and
# on_own_stack(fn) runs it in the same way on the thread's own stack. The stack is a mapping of its own, below it a page that may not be
# touched where `guard` is true (as such libraries make them), or shared
# memory of the mmap module's without one.
SWITCHED_STACK = """
        import ctypes, mmap

        libc = ctypes.CDLL(None, use_errno=True)
        libc.mmap.restype = ctypes.c_void_p
        libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_long]
        libc.mprotect.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]

        def on_stack(kib, fn, guard=False):
            size = kib * 1024
            if guard:
                page = mmap.PAGESIZE
                base = libc.mmap(None, size + page, mmap.PROT_READ | mmap.PROT_WRITE,
                                 mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
                assert base not in (None, ctypes.c_void_p(-1).value) and libc.mprotect(base, page, 0) == 0
                low = base + page
            else:
                kept = mmap.mmap(-1, size)
                low = ctypes.addressof(ctypes.c_char.from_buffer(kept))
            return run_on(low, size, fn)

        def run_on(low, size, fn):
            back, there = ctypes.create_string_buffer(4096), ctypes.create_string_buffer(4096)
            libc.getcontext(there)
            ctypes.c_void_p.from_buffer(there, 8).value = ctypes.addressof(back)  # uc_link
            ctypes.c_void_p.from_buffer(there, 16).value = low  # uc_stack.ss_sp
            ctypes.c_size_t.from_buffer(there, 32).value = size  # uc_stack.ss_size
            box = []
            entry = ctypes.CFUNCTYPE(None)(lambda: box.append(fn()))
            libc.makecontext(there, entry, 0)
            libc.swapcontext(back, there)
            return box[0] if box else "no outcome"

        def on_own_stack(fn):
            # as deep in Python frames as on_stack's
            box = []
            (lambda: box.append(fn()))()
            return box[0]

        def cycles_run_deep(enough):
            # each of the three cycles at least `enough` levels deep, and then the module serves
            found = [levels(method_cycle, "show_dialog"), levels(partial_cycle, "select_directory"),
                     levels(notice_cycle, "process_pdf")]
            return [all(enough <= n for n in found), serves(), pm.mm_to_pt(1.0)]

        def levels(cycle, name):
            try:
                cycle()
            except RecursionError as exc:
                count, tb = 0, exc.__traceback__
                while tb:
                    count += tb.tb_frame.f_code.co_name == "pdf_module." + name
                    tb = tb.tb_next
                return count
"""
ON_SWITCHED_STACKS = pytest.mark.skipif(not (sys.platform == "linux" and platform.machine() == "x86_64"),
                                        reason="the context switch is written for glibc's ucontext_t on x86-64")


@ON_SWITCHED_STACKS
def test_on_a_stack_it_was_switched_to_a_thread_is_left_to_the_count(tmp_path):
    # A coroutine library's stack lies outside the thread's bounds: calls run
    # there, and on a stack large enough a cycle stops at the count, at the
    # level where it stops on the thread's own stack.
    survives(with_cycles(tmp_path, SWITCHED_STACK + """
        def run():
            print(pm.mm_to_pt(1.0))
            return levels(method_cycle, "show_dialog")

        there = on_stack(16 << 10, run)
        here = on_own_stack(run)
        print(there == here, here > 400)
    """), ["2.834", "2.834", "True", "True"])


@ON_SWITCHED_STACKS
@pytest.mark.parametrize("kib", [128, 256])
def test_on_a_small_stack_it_was_switched_to_a_cycle_ends_in_recursion_error(tmp_path, kib):
    # A plain-Python module's cycle ends in RecursionError on such a stack at
    # every size, taking no C stack for a level; each level here takes some,
    # so the cycle must stop before the stack is gone, in the main thread and
    # in a new one, whatever cycle and however the stack was made, and what
    # follows runs as before.
    instrumented = os.environ.get("PDFM_INSTRUMENTED") == "1"
    survives(with_cycles(tmp_path, SWITCHED_STACK + """
        kib, deep_enough = %d, %d

        def cycles(guard):
            return [guard, *cycles_run_deep(deep_enough)]

        for guard in (False, True):
            print(*on_stack(kib, lambda: cycles(guard), guard))
            box = []
            t = threading.Thread(target=lambda: box.append(on_stack(kib, lambda: cycles(guard), guard)))
            t.start(); t.join()
            print(*box[0])
        print(levels(method_cycle, "show_dialog") > 400, serves())
    """ % (kib, 3 if instrumented else 20)),
        ["False", "True", "/tmp", "2.834"] * 2 + ["True", "True", "/tmp", "2.834"] * 2 + ["True", "/tmp"])


@ON_SWITCHED_STACKS
@pytest.mark.parametrize("kib", [64, 256])
def test_on_a_stack_whose_mapping_says_nothing_of_its_end_a_cycle_ends_in_recursion_error(tmp_path, kib):
    # A stack from malloc lies in a heap, and a private mapping without a
    # guard is joined to one made right below it: the low end of the mapping
    # that holds the stack is not the stack's. Each cycle still ends in
    # RecursionError, the stack stays within its own memory (the mapping
    # below is as it was), and what follows runs as before, in the main
    # thread and in a new one. Before, the cycles ran on below the stack:
    # a crash in the heap, the memory below overwritten in the mapping.
    instrumented = os.environ.get("PDFM_INSTRUMENTED") == "1"
    survives(with_cycles(tmp_path, SWITCHED_STACK + """
        kib, enough = %d, %d
        size = kib * 1024
        libc.malloc.restype = ctypes.c_void_p
        libc.malloc.argtypes = [ctypes.c_size_t]
        libc.mallopt(-3, 1 << 26)  # M_MMAP_THRESHOLD: blocks this size come from the heap

        def cycles():
            return cycles_run_deep(enough)

        def joined():
            both = libc.mmap(None, 2 * size, mmap.PROT_READ | mmap.PROT_WRITE,
                             mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
            assert both not in (None, ctypes.c_void_p(-1).value)
            ctypes.memset(both, 0xA5, size)
            outcome = run_on(both + size, size, cycles)
            return [*outcome, "untouched" if ctypes.string_at(both, size) == bytes([0xA5]) * size else "overwritten"]

        def in_heap():
            return run_on(libc.malloc(size), size, cycles)

        for made in (in_heap, joined):
            print(*made())
            box = []
            t = threading.Thread(target=lambda: box.append(made()))
            t.start(); t.join()
            print(*box[0])
        print(levels(method_cycle, "show_dialog") > 400, serves())
    """ % (kib, 2 if instrumented else 8)),
        ["True", "/tmp", "2.834"] * 2 + ["True", "/tmp", "2.834", "untouched"] * 2 + ["True", "/tmp"])


@pytest.mark.compiler
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer reads the thread's stack bounds the same way")
def test_where_the_stack_bounds_cannot_be_read_the_count_holds(tmp_path):
    # The C library cannot tell a thread's stack (the main thread's without
    # /proc): no call is refused for want of stack, and a cycle still stops.
    procs.require(["a C compiler (cc)"] if shutil.which("cc") is None else [],
                  "it builds the stand-in for the C library")
    shim = tmp_path / "no_bounds.so"
    source = tmp_path / "no_bounds.c"
    source.write_text("#include <errno.h>\n#include <pthread.h>\n"
                      "int pthread_getattr_np(pthread_t t, pthread_attr_t *a) { return ENOSYS; }\n")
    built = procs.run(["cc", "-shared", "-fPIC", "-o", str(shim), str(source)], timeout=120)
    assert built.returncode == 0, built.stderr
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(shim)]))
    result = run_python(with_cycles(tmp_path, """
        print(serves(), in_thread(serves, 64))
        print(outcome(method_cycle), outcome(partial_cycle))
    """), env={"LD_PRELOAD": preload})
    assert clean_output(result).split() == ["/tmp", "returned", "RecursionError", "RecursionError"]


def test_a_cycle_stops_where_the_same_cycle_of_python_functions_would():
    # Also below the levels that run without the host's guard: at the limit
    # 20, a cycle started at the top level runs 19 levels, as a cycle of the
    # plain-Python twins does.
    survives("""
        import functools, sys, types
        sys.path.insert(0, %r)
        import pdf_module, twins

        def levels(exc, name):
            count, tb = 0, exc.__traceback__
            while tb:
                count += tb.tb_frame.f_code.co_name.endswith(name)
                tb = tb.tb_next
            return count

        class Page:
            dialog = None
            def open(self, d): pass
            def update(self): impl.show_dialog(self, "again")

        for limit in (5, 20, 31):
            sys.setrecursionlimit(limit)
            for impl in (pdf_module, twins):
                impl.ft = types.SimpleNamespace(AlertDialog=lambda **k: None, Text=lambda v: v)
                ev, f = types.SimpleNamespace(path=None), types.SimpleNamespace(value="")
                f.update = functools.partial(impl.select_directory, ev, f)
                try:
                    impl.select_directory(ev, f)
                except RecursionError as exc:
                    partial_levels = levels(exc, "select_directory")
                try:
                    impl.show_dialog(Page(), "first")
                except RecursionError as exc:
                    method_levels = levels(exc, "show_dialog")
                print(limit, partial_levels, method_levels)
    """ % TWIN, ["5", "4", "2"] * 2 + ["20", "19", "10"] * 2 + ["31", "30", "15"] * 2)


# Each greenlet keeps its own depth in the thread state it swaps: 1,500 calls
# left suspended inside show_dialog, at the limit 1000, take nothing from the
# main greenlet's calls; and a cycle stops at the same level with them
# parked as without, and inside a greenlet as in the main one (at the limit
# 40, where the count, not the host's C-level guard, stops the cycle), as the
# plain-Python twins' cycles do. So does a call at the end of a recursion of
# Python functions.
GREENLETS = """
import sys, types
import greenlet
sys.path.insert(0, %r)
import pdf_module, twins

main = greenlet.getcurrent()
for impl in (pdf_module, twins):
    impl.ft = types.SimpleNamespace(AlertDialog=lambda **k: types.SimpleNamespace(**k), Text=lambda v: v)

class Parks:
    dialog = None
    def open(self, d): pass
    def update(self): main.switch()

class Again:
    dialog = None
    def __init__(self, impl): self.impl = impl
    def open(self, d): pass
    def update(self): self.impl.show_dialog(self, "again")

def levels(impl):
    try:
        impl.show_dialog(Again(impl), "first")
    except RecursionError as exc:
        count, tb = 0, exc.__traceback__
        while tb:
            count += tb.tb_frame.f_code.co_name.endswith("show_dialog")
            tb = tb.tb_next
        return count

def deepest(impl, depth=0):
    try:
        impl.mm_to_pt(1.0)
    except RecursionError:
        return depth
    return deepest(impl, depth + 1)

def everywhere():
    sys.setrecursionlimit(40)
    found = [levels(impl) for impl in (pdf_module, twins)]
    found += [greenlet.greenlet(levels).switch(impl) for impl in (pdf_module, twins)]
    reached = [deepest(impl) for impl in (pdf_module, twins)]
    sys.setrecursionlimit(1000)
    return found, reached

sys.setrecursionlimit(1000)
alone = everywhere()
parked = [greenlet.greenlet(pdf_module.show_dialog) for _ in range(1500)]
for g in parked:
    g.switch(Parks(), "parked")
page = types.SimpleNamespace(dialog=None, open=lambda d: None, update=lambda: None)
pdf_module.show_dialog(page, "from main")
print(page.dialog.title)
print(pdf_module.get_unique_filename("/no/such/folder", "output.pdf"))
pdf_module.process_pdf("", "", "", "", "", "", "", "", "", page)
print(page.dialog.title)
print(alone == everywhere(), len(set(alone[0])) == 1, len(set(alone[1])) == 1)
for g in parked:
    g.switch()
print(sum(g.dead for g in parked))
""" % TWIN
GREENLETS_SURVIVE = ["from", "main", "/no/such/folder/output.pdf", "【ERROR】PDFと画像の両方を指定してください",
                     "True", "True", "True", "1500"]
NO_GREENLET_UNDER_ASAN = pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="greenlet copies stack frames in and out, instrumented ones too, which AddressSanitizer "
           "reports as overflows of the frames it guards")


@NO_GREENLET_UNDER_ASAN
def test_calls_parked_in_other_greenlets_do_not_count_against_this_one():
    survives(GREENLETS, GREENLETS_SURVIVE)


@pytest.mark.compiler
@NO_GREENLET_UNDER_ASAN
def test_where_the_thread_state_must_be_asked_for_the_count_is_the_same(tmp_path):
    # The module reads where the interpreter keeps the thread's state once
    # per thread; where that cannot be found (here the C library lists no
    # object to the module), every call asks for the state, and counts alike.
    procs.require(["a C compiler (cc)"] if shutil.which("cc") is None else [],
                  "it builds the stand-in for the C library")
    shim, source = tmp_path / "no_objects.so", tmp_path / "no_objects.c"
    source.write_text(textwrap.dedent("""\
        #define _GNU_SOURCE
        #include <dlfcn.h>
        #include <link.h>
        #include <string.h>
        typedef int (*visit)(struct dl_phdr_info *, size_t, void *);
        int dl_iterate_phdr(visit cb, void *data) {
            Dl_info caller;
            if (dladdr(__builtin_return_address(0), &caller) && caller.dli_fname
                    && strstr(caller.dli_fname, "pdf_module"))
                return 0;
            int (*real)(visit, void *) = (int (*)(visit, void *))dlsym(RTLD_NEXT, "dl_iterate_phdr");
            return real(cb, data);
        }
    """))
    built = procs.run(["cc", "-shared", "-fPIC", "-o", str(shim), str(source), "-ldl"], timeout=120)
    assert built.returncode == 0, built.stderr
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(shim)]))
    assert clean_output(run_python(GREENLETS, env={"LD_PRELOAD": preload})).split() == GREENLETS_SURVIVE


# --- the handled exception seen by generators ---------------------------------

def handler_cases(tmp_path):
    """(label, call, set-up) where each call runs one of the module's handlers."""
    pdf = make_pdf(tmp_path / "doc.pdf", 2)
    png = make_image(tmp_path / "stamp.png", (8, 8))
    missing_folder = str(tmp_path / "missing")

    def process(**changes):
        values = process_args(pdf, png, str(tmp_path), **changes)
        return lambda: pdf_module.process_pdf(**values)

    def pick():
        field = QuietField()
        pdf_module.select_image(FilesEvent("x"), field, field, field)

    # fitz whose documents fail on the first page fetched
    failing = FitzDouble(item=raiser(IndexError("no such page")))
    return [
        ("numbers notice", process(x_mm="abc"), None),
        ("page notice", process(), lambda mp: mp.setattr(pdf_module, "fitz", failing)),
        ("save notice", process(save_path=missing_folder), None),
        ("suppressing __exit__", pick,
         lambda mp: mp.setattr(pdf_module, "Image", ImageLibrary(Opened((1, 2, 3), verdict=True)))),
    ]


def test_handlers_leave_a_generators_exception_state_as_it_was(tmp_path, monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    for name in ("original_width", "original_height", "original_ratio"):
        monkeypatch.setattr(pdf_module, name, None)
    for label, run, setup in handler_cases(tmp_path):
        if setup:
            setup(monkeypatch)

        def generator():
            run()
            yield
            yield sys.exception()
            raise  # nothing is being handled here: RuntimeError

        it = generator()
        try:
            raise LookupError("outer")
        except LookupError as outer:
            next(it)
            assert sys.exception() is outer, label
        assert next(it) is None, label
        with pytest.raises(RuntimeError, match="No active exception"):
            next(it)
        assert sys.exception() is None, label
        monkeypatch.undo()
        monkeypatch.setattr(pdf_module, "ft", cheap_ft())


def test_the_number_notice_sees_the_entry_of_the_failing_conversion(monkeypatch):
    # As in the other two handlers of the run, the caught exception carries
    # the run's entry at the failing step; a bare raise in the notice keeps
    # it: the notice's entry, then the conversion's, as through the twin.
    def reraising(page, message):
        raise

    seen = []
    for impl in (twins, pdf_module):
        monkeypatch.setattr(impl, "fitz", SimpleNamespace(open=lambda path: []))
        monkeypatch.setattr(impl, "show_dialog", reraising)
        with pytest.raises(ValueError) as info:
            impl.process_pdf("a.pdf", "i.png", "", "1", "1", "abc", "1", "1", "", None)
        seen.append(entries(info.value, impl))
    twin, module = seen
    assert module == twin and [name for name, line in module] == ["process_pdf"] * 2, (module, twin)
    assert module[0][1] > module[1][1]


def test_handlers_restore_the_callers_own_handled_exception(tmp_path, monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    for label, run, setup in handler_cases(tmp_path):
        if setup:
            setup(monkeypatch)
        try:
            raise LookupError("mine")
        except LookupError as mine:
            run()
            assert sys.exception() is mine, label
        assert sys.exception() is None, label


# --- copying and pickling ------------------------------------------------------

def test_published_functions_copy_and_pickle_by_reference():
    for name in PUBLISHED:
        function = getattr(pdf_module, name)
        assert copy.copy(function) is function
        assert copy.deepcopy(function) is function
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            assert pickle.loads(pickle.dumps(function, protocol)) is function

    @dataclasses.dataclass
    class Wiring:
        on_pick: object
        sizes: list

    wiring = Wiring(pdf_module.select_image, [1, 2])
    assert dataclasses.asdict(wiring) == {"on_pick": pdf_module.select_image, "sizes": [1, 2]}


def test_exit_handlers_copy_like_host_closures_and_refuse_pickling(monkeypatch):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    page = NoticePage()
    pdf_module.confirm_exit(page)
    handlers = [button.on_click for button in page.dialog.actions]

    def confirm_exit():
        def on_yes(e):
            pass
        return on_yes
    closure = confirm_exit()
    closure.__module__, closure.__qualname__ = "pdf_module", "confirm_exit.<locals>.on_yes"
    with pytest.raises(Exception) as host:
        pickle.dumps(closure)

    for handler in handlers:
        assert copy.copy(handler) is handler and copy.deepcopy(handler) is handler
        with pytest.raises(type(host.value)):
            pickle.dumps(handler)


def test_a_function_whose_module_entry_was_replaced_refuses_pickling(monkeypatch):
    original = pdf_module.show_dialog
    monkeypatch.setattr(pdf_module, "show_dialog", lambda page, message: None)
    with pytest.raises(pickle.PicklingError):
        pickle.dumps(original)


# --- one table against the module and its plain-Python twin -------------------
# The twins (twin/twins.py) stand each statement on the module's own line,
# so a failure leaves the same entries, (name, line), through either.

def twin_code(function):
    """The code object of function's twin: a module-level function of the
    twin, or one nested in its maker's twin; None where the twin has none."""
    if function.maker is None:
        twin = getattr(twins, function.name, None)
        return twin.__code__ if callable(twin) else None
    maker = getattr(twins, function.maker, None)
    nested = [c for c in getattr(getattr(maker, "__code__", None), "co_consts", ())
              if getattr(c, "co_qualname", None) == function.qualname]
    return nested[0] if nested else None


@pytest.mark.parametrize("function", FUNCTIONS, ids=repr)
def test_the_twins_begin_on_the_module_functions_lines(function):
    code = twin_code(function)
    assert code is not None, f"the twin has no {function.qualname}: write it in twin/twins.py on the module's lines"
    assert code.co_firstlineno == function.first_line, function
    assert code.co_varnames[:code.co_argcount] == function.params, function


def failing_runs(tmp_path):
    """(label, set-up of impl, call) that each end in an exception; the
    sample files are made by the call, so the labels can be read at
    collection."""
    def process(**changes):
        def call(impl):
            pdf = make_pdf(tmp_path / "doc.pdf", 3)
            png = make_image(tmp_path / "stamp.png", (8, 8))
            return impl.process_pdf(**process_args(pdf, png, str(tmp_path), **changes))
        return call

    def refusing_notice(impl):
        impl.show_dialog = raiser(LookupError("no dialog"))

    def picked_image(impl):
        field = QuietField()
        impl.select_image(FilesEvent(str(tmp_path / "missing.png")), field, field, field)

    return [
        ("a PDF that does not open", None, process(pdf_path=str(tmp_path / "missing.pdf"))),
        ("a position of no number type", None, process(x_mm=None)),
        ("an interval that is no number", None, process(target_pages="", page_interval="abc")),
        ("an interval of zero", None, process(target_pages="", page_interval="0")),
        ("a page number int() refuses", None, process(target_pages="²")),
        ("the numbers notice raises", refusing_notice, process(x_mm="abc")),
        ("the save notice raises", refusing_notice, process(save_path=str(tmp_path / "missing"))),
        ("an image that is missing", None, picked_image),
        ("a folder pick whose field cannot refresh", None,
         lambda impl: impl.select_directory(SimpleNamespace(path="/d"), SimpleNamespace(value=""))),
        ("a keeper whose field cannot refresh", None,
         lambda impl: impl.update_image_size(None, True, SimpleNamespace(value=""), QuietField())),
        ("a notice on a page that cannot open it", None,
         lambda impl: impl.show_dialog(SimpleNamespace(dialog=None), "m")),
    ]


@pytest.mark.parametrize("label", [label for label, _, _ in failing_runs(pathlib.Path("unused"))])
def test_a_failure_leaves_the_same_entries_as_through_the_twin(tmp_path, monkeypatch, label):
    setup, run = {name: (setup, run) for name, setup, run in failing_runs(tmp_path)}[label]
    seen = []
    for impl in (pdf_module, twins):
        monkeypatch.setattr(impl, "ft", cheap_ft())
        if setup:
            monkeypatch.setattr(impl, "show_dialog", impl.show_dialog)
            setup(impl)
        with pytest.raises(Exception) as info:
            run(impl)
        seen.append((type(info.value), entries(info.value, impl)))
    assert seen[0] == seen[1], label
    assert seen[0][1], label
