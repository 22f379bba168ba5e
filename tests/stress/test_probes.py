"""Probes of the module under stress, each in a fresh interpreter so that a
crash is a failure and not the end of the suite: many threads switching
inside calls, real interrupts, exceptions outside Exception raised by the
objects it calls, and allocations made to fail one by one. Under
`make sanitize` they run with AddressSanitizer too."""

import os
import sys
from types import SimpleNamespace

import pytest

import pdf_module
from support.doubles import Field, FilesEvent, NoticePage, cheap_ft, image_args, process_args, raiser
from support.functions import PUBLISHED_FUNCTIONS, require_cases
from support.procs import clean_output, run_python
from support.samples import make_image, make_pdf
from support.tracebacks import module_entries

HERE = os.path.dirname(os.path.abspath(__file__))


def test_thread_storm(tmp_path):
    make_pdf(tmp_path / "doc.pdf", 3)
    make_image(tmp_path / "stamp.jpg", (60, 40), dpi=(300, 300))
    out = clean_output(run_python(f"""
        import gc, os, sys, threading, time, traceback
        import flet as ft
        import pdf_module as pm

        folder = {str(tmp_path)!r}
        pdf, jpg = os.path.join(folder, "doc.pdf"), os.path.join(folder, "stamp.jpg")

        class StormField(ft.TextField):
            # A real Flet field whose refresh lets other threads in and
            # scribbles on a field that another thread is reading.
            def update(self):
                time.sleep(0)
                shared[(id(self) >> 4) % len(shared)].value = "12.5"

        class StormPage:
            def __init__(self):
                self.dialog = None
                self.window = type("W", (), {{"destroy": lambda self: time.sleep(0)}})()

            def open(self, dlg):
                time.sleep(0)
                shared[0].value = "30"

            def close(self, dlg):
                time.sleep(0)

            def update(self):
                time.sleep(0)

        shared = [StormField(value="10") for _ in range(4)]
        page = StormPage()
        event = type("E", (), {{"files": [type("F", (), {{"path": jpg}})()]}})()
        pm.show_dialog = pm.show_dialog  # the real one, looked up at each use
        failures = []

        def work(n):
            out = os.path.join(folder, f"out{{n}}")
            os.makedirs(out, exist_ok=True)
            try:
                for k in range(12):
                    pm.select_image(event, shared[0], shared[1], shared[2])
                    pm.update_image_size(None, k % 2, shared[1], shared[2])
                    pm.show_dialog(page, "notice")
                    pm.confirm_exit(page)
                    for button in page.dialog.actions:
                        button.on_click(None)
                    if k % 4 == 0:
                        pm.process_pdf(pdf, jpg, out, "1", "2", shared[3].value, "5", "1,3", "2", page)
            except BaseException:
                failures.append(traceback.format_exc())

        def counts():
            gc.collect()
            return [sys.getrefcount(o) for o in (*shared, page, event, pdf, jpg, *(getattr(pm, n) for n in (
                "select_image", "update_image_size", "show_dialog", "confirm_exit", "process_pdf")))]

        work(-1)
        page.dialog = None
        before = counts()
        sys.setswitchinterval(1e-6)
        threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        sys.setswitchinterval(0.005)
        page.dialog = None
        after = counts()
        assert not failures, failures[0]
        assert before == after, (before, after)
        print("calm", pm.original_ratio)
    """))
    assert out.split() == ["calm", "1.5"]


def test_a_real_interrupt_during_a_long_run_propagates_and_the_module_goes_on(tmp_path):
    pdf = make_pdf(tmp_path / "long.pdf", 60)
    png = make_image(tmp_path / "stamp.png", (20, 20))
    out = clean_output(run_python(f"""
        import os, signal, fitz
        import pdf_module as pm

        # A suite started in the background inherits SIGINT ignored; the
        # interpreter's own handler is what a person's Ctrl+C meets.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        notices = []
        pm.show_dialog = lambda page, message: notices.append(message)

        class Interrupting:
            # The run is interrupted by a real SIGINT on its tenth page.
            def __getattr__(self, name):
                return getattr(fitz, name)

            def open(self, path):
                doc = fitz.open(path)

                class Doc:
                    def __len__(self):
                        return len(doc)

                    def __getitem__(self, index):
                        if index == 9:
                            os.kill(os.getpid(), signal.SIGINT)
                        return doc[index]
                return Doc()

        pm.fitz = Interrupting()
        out = {str(tmp_path / "first")!r}
        os.mkdir(out)
        try:
            pm.process_pdf({pdf!r}, {png!r}, out, "1", "1", "5", "5", "", "1", None)
        except KeyboardInterrupt as exc:
            tb, names = exc.__traceback__, []
            while tb:
                names.append(tb.tb_frame.f_code.co_name)
                tb = tb.tb_next
            print("interrupted", "pdf_module.process_pdf" in names, os.listdir(out), notices)
        pm.fitz = fitz
        pm.process_pdf({pdf!r}, {png!r}, out, "1", "1", "5", "5", "2", "", None)
        print(os.listdir(out), notices[0].startswith("PDF出力完了: "))
    """))
    assert out.split() == ["interrupted", "True", "[]", "[]", "['output.pdf']", "True"]


class Stop(BaseException):
    """Outside Exception, like an interrupt, so no handler of the run may take it."""


def escape_cases(tmp_path, exc):
    pdf = make_pdf(tmp_path / "doc.pdf", 2)
    png = make_image(tmp_path / "stamp.png", (8, 8))

    def field(update=None):
        made = Field("f", "10")
        if update:
            made.update = update
        return made

    def run(**changes):
        return process_args(pdf, png, str(tmp_path), **changes)

    class PageDouble(NoticePage):
        def __init__(self, **failing):
            super().__init__()
            for name in failing:
                setattr(self, name, raiser(exc))

    class Size:
        def __mul__(self, other):
            raise exc

    event = FilesEvent(png)
    event.path = str(tmp_path)
    # (function, keyword arguments, patches of the module namespace)
    return [
        ("select_pdf", dict(e=event, pdf_field=field(raiser(exc))), {}),
        ("select_directory", dict(e=event, save_field=field(raiser(exc))), {}),
        ("select_image", image_args(event), {"Image": SimpleNamespace(open=raiser(exc))}),
        ("update_image_size", dict(e=None, is_width=True, image_width=field(), image_height=field(raiser(exc))),
         {"original_ratio": 1.5}),
        ("show_dialog", dict(page=PageDouble(open=1), message="m"), {}),
        ("confirm_exit", dict(page=PageDouble(update=1)), {}),
        ("mm_to_pt", dict(mm=Size()), {}),
        ("get_unique_filename", dict(directory="d", base_name="b"),
         {"os": SimpleNamespace(path=SimpleNamespace(join=raiser(exc)))}),
        # inside the run's guarded steps, where Exception is caught
        ("process_pdf", run(), {"show_dialog": raiser(exc)}),
        ("process_pdf", run(x_mm="abc"), {"show_dialog": raiser(exc)}),
        ("process_pdf", run(), {"get_unique_filename": raiser(exc)}),
        ("process_pdf", run(), {"fitz": SimpleNamespace(open=raiser(exc))}),
    ]


def test_every_published_function_has_an_escape_case(tmp_path):
    require_cases("The escape table", {name for name, _, _ in escape_cases(tmp_path, Stop())},
                  "escape_cases() in tests/stress/test_probes.py", PUBLISHED_FUNCTIONS)


@pytest.mark.parametrize("exc_type", [Stop, KeyboardInterrupt, MemoryError])
def test_exceptions_from_doubles_leave_unchanged_and_the_module_goes_on(tmp_path, monkeypatch, exc_type):
    monkeypatch.setattr(pdf_module, "ft", cheap_ft())
    for name, kwargs, patches in escape_cases(tmp_path, exc_type("from a double")):
        with monkeypatch.context() as patch:
            for attr, value in patches.items():
                patch.setattr(pdf_module, attr, value)
            with pytest.raises(exc_type) as info:
                getattr(pdf_module, name)(**kwargs)
            assert str(info.value) == "from a double", (name, info.value)
            assert module_entries(info.value)[0][0] == "pdf_module." + name, name
            assert not isinstance(info.value, SystemError)
    # The module serves the next call as before.
    page = NoticePage()
    pdf_module.process_pdf(make_pdf(tmp_path / "after.pdf", 1), make_image(tmp_path / "s.png", (4, 4)),
                           str(tmp_path), "1", "1", "1", "1", "1", "", page)
    assert page.notices[-1].startswith("PDF出力完了: ")


def test_allocation_failure_sweep_over_every_path():
    result = run_python(f"""
        import runpy, sys
        sys.argv = ["sweep"]
        runpy.run_path({os.path.join(HERE, "sweep_allocations.py")!r}, run_name="__main__")
    """)
    out = clean_output(result)
    lines = out.strip().splitlines()
    assert lines[-1].startswith("total "), out
    total = int(lines[-1].split()[1])
    # The injected failures reached every path that allocates at all.
    assert lines[0].startswith("import: ") and "failed, then imported" in lines[0], lines[0]
    quiet = [line for line in lines[1:-1] if "MemoryError" not in line]
    assert all(line.startswith("mm_to_pt") for line in quiet), quiet
    print(f"\nallocation sweep: {len(lines) - 1} paths, {total} disturbed runs", file=sys.stderr)
