"""The bundled stub as type checkers see it in this installed environment:
it matches the runtime module, mypy and pyright find it, the app's calls
pass and wrong calls are flagged, also under `mypy --strict` with the
settings that docs/typing.md gives a user, and stubtest passes with them."""

import ast
import json
import os
import re
import sys
import sysconfig
from pathlib import Path

import pytest

import pdf_module
from support import ROOT, procs

CONFIG = ROOT / "pyproject.toml"
USER_SETTINGS = ROOT / "docs" / "typing.md"
CASES = ROOT / "tests" / "packaging" / "typing_cases" / "calls.py"
# The window's code (the `pdf_stamp` package where there is one) and the examples.
CHECKED = [name for name in ("window/pdf_stamp", "examples") if (ROOT / name).is_dir()]


@pytest.fixture(scope="module")
def checker(tmp_path_factory):
    """Runs `python -m TOOL ...` from a folder outside the source tree, so that
    only what is installed can be found; one mypy cache serves every run."""
    cwd = tmp_path_factory.mktemp("checker")
    env = dict(os.environ, PYRIGHT_PYTHON_IGNORE_WARNINGS="1")

    def run(tool, *args, config=CONFIG):
        if tool == "mypy":
            args = ("--config-file", str(config), "--cache-dir", str(cwd / "cache"), *args)
        return procs.run([sys.executable, "-m", tool, *args], cwd=cwd, env=env, timeout=600)

    return run


@pytest.fixture(scope="module")
def user_settings(tmp_path_factory):
    """The mypy settings given to a user, as a user's pyproject.toml."""
    blocks = [b for b in re.findall(r"```toml\n(.*?)```", USER_SETTINGS.read_text(), re.S) if "tool.mypy" in b]
    assert len(blocks) == 1, blocks
    path = tmp_path_factory.mktemp("user") / "pyproject.toml"
    path.write_text(blocks[0])
    return path


def wrong_lines():
    return {n for n, line in enumerate(CASES.read_text().splitlines(), 1) if line.endswith("# wrong")}


@pytest.mark.parametrize("settings", ["project", "user"])
def test_stub_matches_the_runtime_module(checker, user_settings, settings):
    config = CONFIG if settings == "project" else user_settings
    result = checker("mypy.stubtest", "--mypy-config-file", str(config), "pdf_module")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success" in result.stdout


@pytest.mark.parametrize("settings", ["project", "user-strict"])
def test_mypy_flags_exactly_the_wrong_calls(checker, user_settings, settings):
    if settings == "project":
        result = checker("mypy", "--show-error-codes", str(CASES))
    else:
        result = checker("mypy", "--strict", "--show-error-codes", str(CASES), config=user_settings)
    flagged = {int(m.group(1)) for m in re.finditer(r"^[^:\n]+:(\d+): error:", result.stdout, re.M)}
    assert result.returncode == 1, result.stdout + result.stderr
    assert flagged == wrong_lines(), result.stdout


def test_pyright_flags_exactly_the_wrong_calls(checker):
    result = checker("pyright", "--pythonpath", sys.executable, "--outputjson", str(CASES))
    report = json.loads(result.stdout)
    flagged = {d["range"]["start"]["line"] + 1 for d in report["generalDiagnostics"]
               if d["severity"] == "error"}
    assert flagged == wrong_lines(), json.dumps(report["generalDiagnostics"], ensure_ascii=False, indent=1)


@pytest.mark.parametrize("folder", CHECKED)
def test_app_and_examples_type_check(checker, folder):
    result = checker("mypy", str(ROOT / folder))
    assert result.returncode == 0, result.stdout + result.stderr


def test_every_published_function_has_an_english_docstring_in_the_installed_stub():
    """What an editor shows on hover: the stub's docstring of each of the
    module's own functions, in English, every Japanese text that the user
    sees quoted as the module holds it (<...> marks a value put in)."""
    kind = type(pdf_module.mm_to_pt)
    published = {name for name, value in vars(pdf_module).items() if type(value) is kind}
    stub = Path(sysconfig.get_paths()["platlib"], "pdf_module-stubs", "__init__.pyi")
    docs = {node.name: ast.get_docstring(node) for node in ast.parse(stub.read_text(encoding="utf-8")).body
            if isinstance(node, ast.FunctionDef)}
    assert set(docs) == published
    binary = Path(pdf_module.__file__).read_bytes()
    for name in sorted(published):
        doc = docs[name]
        assert doc and doc != getattr(pdf_module, name).__doc__, name
        unquoted = re.sub(r'"[^"]*"', "", doc)
        assert unquoted.isascii(), (name, [c for c in unquoted if not c.isascii()])
        for quoted in re.findall(r'"([^"]*)"', doc):
            for piece in re.split(r"<[^>]*>", quoted):
                assert piece.isascii() or piece.encode() in binary, (name, piece)
