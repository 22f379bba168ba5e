"""Import of pdf_module: the namespace it builds, the published functions'
introspection data, and the one-module-per-process rules."""

import ast
import inspect
import os
import shutil

import pytest

import pdf_module
from support.functions import PUBLISHED_FUNCTIONS, require_cases
from support.procs import run_python

FUNCTIONS = {
    # name: (parameters, other locals, first line, docstring)
    "select_image": (
        ("e", "image_field", "width_field", "height_field"),
        ("image_path", "img", "dpi", "width_mm", "height_mm"),
        11,
        "画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力",
    ),
    "select_pdf": (("e", "pdf_field"), (), 36, "PDFを選択したとき、パスを入力欄にセット"),
    "select_directory": (("e", "save_field"), (), 42, "directoryを選択したとき、パスを入力欄にセット"),
    "mm_to_pt": (("mm",), (), 49, "ミリメートルをポイント（pt）に変換"),
    "get_unique_filename": (
        ("directory", "base_name"),
        ("base_path", "i"),
        54,
        "既存の output.pdf がある場合、連番をつけて保存",
    ),
    "update_image_size": (
        ("e", "is_width", "image_width", "image_height"),
        ("width_mm", "height_mm"),
        65,
        "幅または高さの変更時にアスペクト比を維持",
    ),
    "show_dialog": (("page", "message"), ("dlg",), 82, "エラーダイアログを表示する共通関数"),
    "confirm_exit": (("page",), ("on_yes", "on_no", "dlg"), 89, "アプリ終了の確認ダイアログを表示"),
    "process_pdf": (
        ("pdf_path", "image_path", "save_path", "x_mm", "y_mm", "width_mm", "height_mm",
         "target_pages", "page_interval", "page"),
        ("doc", "total_pages", "x", "y", "width", "height", "pages_to_insert", "interval",
         "page_num", "pdf_page", "rect", "e", "directory", "base_name", "unique_filename", "p"),
        113,
        "指定したPDFに画像を挿入",
    ),
}


def test_fresh_namespace():
    result = run_python(
        """
        import builtins, os, sys
        import fitz, flet, PIL.Image
        import pdf_module as m
        names = {k for k in vars(m) if not k.startswith('__')}
        print(sorted(names))
        assert m.__doc__ is None
        assert type(m.__test__) is dict and m.__test__ == {}
        assert (m.original_width, m.original_height, m.original_ratio) == (None, None, None)
        assert m.fitz is fitz and m.Image is PIL.Image and m.os is os and m.ft is flet
        assert m.__builtins__ is builtins
        assert m.__package__ == '' and m.__file__.endswith('.so') and m.__loader__ is m.__spec__.loader
        assert not hasattr(m, '__path__')
        assert sys.modules['pdf_module'] is m
        """
    )
    assert result.returncode == 0, result.stderr
    expected = sorted(["fitz", "Image", "os", "ft", "original_width", "original_height",
                       "original_ratio", *FUNCTIONS])
    found = result.stdout.strip()
    unexpected = sorted(set(ast.literal_eval(found)) - set(expected)) if found.startswith("[") else found
    assert found == repr(expected), f"not in FUNCTIONS of tests/module/frame/test_module_init.py: {unexpected}"


# Every function the module publishes, and every function of the table.
@pytest.mark.parametrize("name", dict.fromkeys([f.name for f in PUBLISHED_FUNCTIONS] + list(FUNCTIONS)))
def test_function_introspection(name):
    require_cases("The introspection table", FUNCTIONS, "FUNCTIONS in tests/module/frame/test_module_init.py",
                  [f for f in PUBLISHED_FUNCTIONS if f.name == name])
    params, others, line, doc = FUNCTIONS[name]
    f = getattr(pdf_module, name)
    code = f.__code__
    assert f.__doc__ == doc
    assert f.__name__ == f.__qualname__ == name
    assert f.__module__ == "pdf_module"
    assert f.__globals__ is vars(pdf_module)
    assert code.co_varnames == params + others
    assert (code.co_argcount, code.co_posonlyargcount, code.co_kwonlyargcount) == (len(params), 0, 0)
    assert code.co_nlocals == len(params) + len(others)
    assert code.co_firstlineno == line
    assert code.co_name == code.co_qualname == name
    assert os.path.splitext(code.co_filename)[0] == "pdf_module"
    assert code.co_flags & (inspect.CO_OPTIMIZED | inspect.CO_NEWLOCALS) == (
        inspect.CO_OPTIMIZED | inspect.CO_NEWLOCALS)
    assert code.co_flags & (inspect.CO_VARARGS | inspect.CO_VARKEYWORDS | inspect.CO_GENERATOR
                            | inspect.CO_COROUTINE | inspect.CO_ASYNC_GENERATOR) == 0
    assert list(inspect.signature(f).parameters) == list(params)


def test_reimport_delete_and_reload_give_the_same_module():
    result = run_python(
        """
        import importlib, sys
        import pdf_module as first
        functions = dict(vars(first))
        first.original_ratio = 1.25
        import pdf_module as again
        assert again is first
        del sys.modules['pdf_module']
        import pdf_module as after_delete
        assert after_delete is first and sys.modules['pdf_module'] is first
        assert importlib.reload(first) is first
        assert first.original_ratio == 1.25
        for name in ('select_image', 'process_pdf', '__test__'):
            assert vars(first)[name] is functions[name], name
        print('ok')
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"


def package_with_the_module(tmp_path):
    """tmp_path/pkg holding a copy of the built module, importable as pkg.pdf_module."""
    package = tmp_path / "pkg"
    package.mkdir()
    (package / "__init__.py").write_text("")
    shutil.copy(pdf_module.__file__, package / os.path.basename(pdf_module.__file__))
    return {"PYTHONPATH": str(tmp_path)}


def test_dotted_import_also_registers_the_plain_name(tmp_path):
    env = package_with_the_module(tmp_path)
    result = run_python(
        """
        import sys
        import pkg.pdf_module as m
        assert m.__name__ == 'pkg.pdf_module' and m.__package__ == 'pkg'
        assert sys.modules['pdf_module'] is m
        print('ok')
        """,
        cwd=tmp_path,
        env=env,
    )
    assert result.returncode == 0, result.stderr
    # An entry already under the plain name is left alone.
    result = run_python(
        """
        import sys
        taken = object()
        sys.modules['pdf_module'] = taken
        import pkg.pdf_module as m
        assert sys.modules['pdf_module'] is taken
        print('ok')
        """,
        cwd=tmp_path,
        env=env,
    )
    assert result.returncode == 0, result.stderr


FAILED_IMPORT = """
import sys, traceback
class Block:
    blocked = {blocked!r}
    def find_spec(self, name, path=None, target=None):
        if name in self.blocked:
            raise ModuleNotFoundError(f"No module named {{name!r}}", name=name)
blocker = Block()
sys.meta_path.insert(0, blocker)
try:
    import pdf_module
except ModuleNotFoundError as exc:
    tb, ours = exc.__traceback__, []
    while tb:
        if tb.tb_frame.f_code.co_filename == 'pdf_module.py':
            ours.append((tb.tb_frame.f_code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    print(exc.name, ours)
    assert 'pdf_module' not in sys.modules
else:
    raise SystemExit('import did not fail')
sys.meta_path.remove(blocker)
import pdf_module
assert pdf_module.select_pdf.__code__.co_firstlineno == 36
assert pdf_module.ft is sys.modules['flet'] and pdf_module.__test__ == {{}}
print('retry ok')
"""


@pytest.mark.parametrize("blocked, line", [("fitz", 1), ("PIL", 2), ("flet", 4)])
def test_failed_import_reports_its_line_and_a_retry_starts_over(blocked, line):
    result = run_python(FAILED_IMPORT.format(blocked=(blocked,)))
    assert result.returncode == 0, result.stderr
    first, second = result.stdout.strip().splitlines()
    assert first == f"{blocked} [('init pdf_module', {line})]"
    assert second == "retry ok"


def test_failed_import_under_a_dotted_name_leaves_no_plain_entry(tmp_path):
    env = package_with_the_module(tmp_path)
    result = run_python(
        """
        import sys
        sys.modules['fitz'] = None
        try:
            import pkg.pdf_module
        except ImportError:
            pass
        assert 'pdf_module' not in sys.modules and 'pkg.pdf_module' not in sys.modules
        del sys.modules['fitz']
        import pdf_module
        assert callable(pdf_module.process_pdf)
        print('ok')
        """,
        cwd=tmp_path,
        env=env,
    )
    assert result.returncode == 0, result.stderr


def test_a_second_interpreter_is_refused():
    result = run_python(
        """
        import _xxsubinterpreters as interpreters
        import pdf_module
        legacy = interpreters.create(isolated=False)
        try:
            interpreters.run_string(legacy, 'import pdf_module')
        except interpreters.RunFailedError as exc:
            print(exc)
        """
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == (
        "<class 'ImportError'>: Interpreter change detected - this module can only be loaded "
        "into one interpreter per process."
    )


# Each script says one line; `entries` is the module's own traceback entries.
ENTRIES = """
import sys
def say(*parts):
    sys.stdout.write(" ".join(map(str, parts)) + "\\n")

def entries(exc):
    tb, found = exc.__traceback__, []
    while tb:
        if tb.tb_frame.f_code.co_filename == 'pdf_module.py':
            found.append((tb.tb_frame.f_code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return found

def outcome():
    try:
        import pdf_module
    except BaseException as exc:
        return f"{type(exc).__name__}: {exc} {entries(exc)}"
    return "imported"
"""

REGISTRY_CASES = [
    ("registry module without __spec__", """
        import sys, types
        fake = types.ModuleType("fitz"); del fake.__spec__
        sys.modules["fitz"] = fake
        say(outcome(), sys.modules["pdf_module"].fitz is fake)
     """, "imported True"),
    ("spec without _initializing", """
        import sys, types
        fake = types.ModuleType("fitz"); fake.__spec__ = types.SimpleNamespace()
        sys.modules["fitz"] = fake
        say(outcome(), sys.modules["pdf_module"].fitz is fake)
     """, "imported True"),
    ("a module still initialising goes through the import system", """
        import sys, types, _frozen_importlib as bootstrap
        fake = types.ModuleType("flet"); fake.__spec__ = types.SimpleNamespace(_initializing=True)
        sys.modules["flet"] = fake
        waited, real = [], bootstrap._lock_unlock_module
        bootstrap._lock_unlock_module = lambda name: (waited.append(name), real(name))
        say(outcome(), "flet" in waited, sys.modules["pdf_module"].ft is fake)
     """, "imported True True"),
    # As in the host's own import: a spec that cannot be read or tested
    # counts as "not initialising", and the entry is taken.
    ("__spec__ read raises", """
        import sys, types
        class Broken(types.ModuleType):
            @property
            def __spec__(self):
                raise LookupError("spec")
        sys.modules["flet"] = broken = Broken("flet")
        say(outcome(), sys.modules["pdf_module"].ft is broken, sys.exception())
     """, "imported True None"),
    ("_initializing truth raises", """
        import sys, types
        class Unsure:
            def __bool__(self):
                raise ArithmeticError("unsure")
        fake = types.ModuleType("fitz"); fake.__spec__ = types.SimpleNamespace(_initializing=Unsure())
        sys.modules["fitz"] = fake
        say(outcome(), sys.modules["pdf_module"].fitz is fake)
     """, "imported True"),
    ("registry lookup raises", """
        import sys
        class Collider:
            def __hash__(self):
                return hash("flet")
            def __eq__(self, other):
                raise KeyError("compared")
        sys.modules[Collider()] = None
        say(outcome())
     """, "KeyError: 'compared' [('init pdf_module', 4)]"),
    ("os refused by the registry", """
        import sys, fitz, PIL.Image, flet
        sys.modules["os"] = None
        say(outcome().replace("; None in sys.modules", ""))
     """, "ModuleNotFoundError: import of os halted [('init pdf_module', 3)]"),
    ("PIL without its Image attribute, the registry has PIL.Image", """
        import sys, PIL, PIL.Image
        image = sys.modules["PIL.Image"]; del PIL.Image
        say(outcome(), sys.modules["pdf_module"].Image is image)
     """, "imported True"),
    ("PIL whose Image read fails otherwise", """
        import sys, types
        fake = types.ModuleType("PIL")
        def __getattr__(name):
            raise RuntimeError(name) if name == "Image" else AttributeError(name)
        fake.__getattr__ = __getattr__
        sys.modules["PIL"] = fake
        say(outcome())
     """, "ImportError: cannot import name Image [('init pdf_module', 2)]"),
    ("PIL without Image anywhere", """
        import sys, types
        sys.modules["PIL"] = types.ModuleType("PIL")
        say(outcome())
     """, "ImportError: cannot import name Image [('init pdf_module', 2)]"),
    ("PIL without a name", """
        import sys, types
        fake = types.ModuleType("PIL"); del fake.__name__
        sys.modules["PIL"] = fake
        say(outcome())
     """, "ImportError: cannot import name Image [('init pdf_module', 2)]"),
] + [
    (f"builtin {name} missing", f"""
        import builtins
        del builtins.{name}
        say(outcome())
     """, f"NameError: name '{name}' is not defined [('init pdf_module', 1)]")
    for name in ("round", "ValueError", "range", "print")
] + [
    ("builtins lookup raises", """
        import builtins
        saved = builtins.range
        del builtins.range
        def __getattr__(name):
            raise LookupError(name)
        builtins.__getattr__ = __getattr__
        result = outcome()
        builtins.range = saved
        say(result)
     """, "LookupError: range [('init pdf_module', 1)]"),
]


@pytest.mark.parametrize("label, script, expected", REGISTRY_CASES, ids=[c[0] for c in REGISTRY_CASES])
def test_import_edge_cases(label, script, expected):
    import textwrap
    result = run_python(ENTRIES + textwrap.dedent(script))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == expected


def test_create_and_execute_called_directly():
    # The import system's own entry points with specs of our making: a spec
    # that lacks attributes, one of a package, one whose read fails; then two
    # module objects made before either is executed.
    result = run_python("""
        import _imp, importlib.util, sys, types
        origin = importlib.util.find_spec("pdf_module").origin

        class Spec:
            name, origin = "pdf_module", origin
            submodule_search_locations = ["here"]

        m = _imp.create_dynamic(Spec())
        print(m.__file__ == origin, m.__path__, m.__loader__, m.__package__)

        class Refusing(Spec):
            @property
            def parent(self):
                raise PermissionError("parent")
        try:
            _imp.create_dynamic(Refusing())
        except PermissionError as exc:
            print("refused", exc)

        spec = importlib.util.find_spec("pdf_module")
        first, second = _imp.create_dynamic(spec), _imp.create_dynamic(spec)
        _imp.exec_dynamic(first)
        _imp.exec_dynamic(first)
        try:
            _imp.exec_dynamic(second)
        except RuntimeError as exc:
            print(exc)
        print(_imp.create_dynamic(spec) is first)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().splitlines() == [
        "True ['here'] None None",
        "refused parent",
        "Module 'pdf_module' has already been imported. Re-initialisation is not supported.",
        "True",
    ]


def test_plain_name_edge_cases_under_a_dotted_import(tmp_path):
    # Under a dotted name the import system never looks at the plain name,
    # so only the module's own step meets these.
    env = package_with_the_module(tmp_path)
    result = run_python(ENTRIES + """
import types

class Collider:
    def __hash__(self):
        return hash("pdf_module")
    def __eq__(self, other):
        raise KeyError("plain")
collider = Collider()
sys.modules[collider] = None

def outcome():
    try:
        import pkg.pdf_module
    except BaseException as exc:
        return f"{type(exc).__name__}: {exc} {entries(exc)}"
    return "imported"

say(outcome())
del sys.modules[collider]

# An entry that something else put under the plain name while the import
# was failing is not the module's to remove.
other = types.ModuleType("other")
class Swapping:
    def __hash__(self):
        return hash("flet")
    def __eq__(self, other_key):
        sys.modules["pdf_module"] = other
        raise OSError("swapped")
swapping = Swapping()
sys.modules[swapping] = None
say(outcome(), sys.modules.get("pdf_module") is other)
""", cwd=tmp_path, env=env)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip().splitlines() == [
        "KeyError: 'plain' [('init pdf_module', 1)]",
        "OSError: swapped [('init pdf_module', 4)] True",
    ]
