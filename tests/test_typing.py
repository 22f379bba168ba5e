"""The bundled stub as type checkers see it in this installed environment:
it matches the runtime module, mypy and pyright find it, the app's calls
pass and wrong calls are flagged."""

import json
import os
import re
import sys
from pathlib import Path

import pytest

import procs

ROOT = Path(__file__).resolve().parent.parent
CONFIG = ROOT / "pyproject.toml"
CASES = ROOT / "tests" / "typing_cases" / "calls.py"
# The window's code (the `pdf_stamp` package where there is one) and the examples.
CHECKED = [name for name in ("window/pdf_stamp", "examples") if (ROOT / name).is_dir()]


@pytest.fixture(scope="module")
def checker(tmp_path_factory):
    """Runs `python -m TOOL ...` from a folder outside the source tree, so that
    only what is installed can be found; one mypy cache serves every run."""
    cwd = tmp_path_factory.mktemp("checker")
    env = dict(os.environ, PYRIGHT_PYTHON_IGNORE_WARNINGS="1")

    def run(tool, *args):
        if tool == "mypy":
            args = ("--config-file", str(CONFIG), "--cache-dir", str(cwd / "cache"), *args)
        return procs.run([sys.executable, "-m", tool, *args], cwd=cwd, env=env, timeout=600)

    return run


def wrong_lines():
    return {n for n, line in enumerate(CASES.read_text().splitlines(), 1) if line.endswith("# wrong")}


def test_stub_matches_the_runtime_module(checker):
    result = checker("mypy.stubtest", "--mypy-config-file", str(CONFIG), "pdf_module")
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success" in result.stdout


def test_mypy_flags_exactly_the_wrong_calls(checker):
    result = checker("mypy", "--show-error-codes", str(CASES))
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
