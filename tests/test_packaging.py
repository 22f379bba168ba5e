"""What the installed distributions promise: where the module lies, what
its distribution brings beside it (the stub and PyInstaller's hook, nothing
named for the window), the window as a distribution of its own of the same
release, the dependency ranges, and the behaviour of those dependencies
that the module leans on (a quiet import, the exceptions whose texts the
notices carry)."""

import importlib.metadata
import os
import sys
import sysconfig

import fitz
import pytest
from packaging.requirements import Requirement
from packaging.utils import canonicalize_name

import pdf_module
import procs
from doubles import NoticePage, make_image, make_pdf


def test_the_module_and_its_stub_come_from_site_packages():
    site = sysconfig.get_paths()["platlib"]
    assert os.path.dirname(pdf_module.__file__) == site, pdf_module.__file__
    files = {str(f) for f in importlib.metadata.files("pdf_module")}
    assert "pdf_module-stubs/__init__.pyi" in files
    # A bare stub beside the extension would be a second, unchecked copy.
    assert not [f for f in files if f.endswith(".pyi") and "/" not in f]
    assert os.path.isfile(os.path.join(site, "pdf_module-stubs", "__init__.pyi"))


def test_the_module_distribution_brings_its_stub_and_its_hook_and_nothing_named_for_the_window():
    top = {str(f).split("/")[0] for f in importlib.metadata.files("pdf_module")}
    top = {name for name in top if not name.endswith(".dist-info")}
    assert top == {os.path.basename(pdf_module.__file__), "pdf_module-stubs", "_pdf_module_pyinstaller"}, top
    # PyInstaller asks every distribution's pyinstaller40 entry points for
    # folders of hooks; this one must lead to the module's.
    [entry] = [e for e in importlib.metadata.entry_points(group="pyinstaller40", name="hook-dirs")
               if e.dist is not None and canonicalize_name(e.dist.name) == "pdf-module"]
    folders = entry.load()()
    assert [os.path.isfile(os.path.join(f, "hook-pdf_module.py")) for f in folders] == [True], folders


def test_the_window_is_a_distribution_of_its_own_of_the_same_release():
    release = importlib.metadata.version("pdf_module")
    assert importlib.metadata.version("pdf-stamp") == release
    # Exactly the module it was tested with, and the desktop client.
    [needs] = [Requirement(r) for r in importlib.metadata.requires("pdf-stamp")]
    assert (canonicalize_name(needs.name), needs.extras, str(needs.specifier)) == \
        ("pdf-module", {"desktop"}, f"=={release}"), needs
    [launcher] = importlib.metadata.entry_points(group="gui_scripts", name="pdf-stamp")
    assert launcher.value == "pdf_stamp.window:run"
    assert os.access(os.path.join(sysconfig.get_paths()["scripts"], "pdf-stamp"), os.X_OK)


def test_installed_dependencies_lie_in_the_declared_ranges():
    requirements = [Requirement(r) for r in importlib.metadata.requires("pdf_module")]
    runtime = {r.name.lower(): r for r in requirements if r.marker is None}
    assert set(runtime) == {"pymupdf", "pillow", "flet"}
    for name, requirement in runtime.items():
        installed = importlib.metadata.version(name)
        assert requirement.specifier.contains(installed, prereleases=True), (name, installed)
        # Every range has an upper end: a later major release is not promised.
        assert any(spec.operator in ("<", "<=", "==") for spec in requirement.specifier), requirement


# Dev mode shows the warnings that a developer's console and test runs show.
@pytest.mark.parametrize("flags", [(), ("-X", "dev")], ids=["plain", "dev-mode"])
@pytest.mark.parametrize("name", ["fitz", "pdf_module"])
def test_imports_print_nothing(name, flags):
    result = procs.run([sys.executable, *flags, "-c", f"import {name}"], timeout=120)
    assert (result.returncode, result.stdout, result.stderr) == (0, "", "")


def test_library_failures_that_the_notices_show(tmp_path):
    """A notice carries the text of PyMuPDF's exception: these classes and
    texts are what the run catches and a user reads."""
    pdf = make_pdf(tmp_path / "in.pdf", 2)
    image = make_image(tmp_path / "stamp.jpg")
    missing, garbage = tmp_path / "missing.png", tmp_path / "garbage.png"
    garbage.write_text("not an image")
    target = tmp_path / "nowhere" / "output.pdf"

    def insert(path):
        with fitz.open(pdf) as doc:
            doc[0].insert_image(fitz.Rect(0, 0, 10, 10), filename=path)

    def save(path):
        with fitz.open(pdf) as doc:
            doc.save(path)

    page_failed, save_failed = "【ERROR】ページ 1 への画像挿入に失敗: ", "【ERROR】PDFの保存に失敗: "
    cases = [
        (insert, missing, fitz.FileNotFoundError, f"No such file: '{missing}'",
         (pdf, str(missing), str(tmp_path)), page_failed),
        (insert, garbage, fitz.mupdf.FzErrorFormat, "code=7: unknown image file format",
         (pdf, str(garbage), str(tmp_path)), page_failed),
        (save, target, fitz.mupdf.FzErrorSystem,
         f"code=2: cannot open file '{target}': No such file or directory",
         (pdf, image, str(target.parent)), save_failed),
    ]
    for library_call, path, exc_type, text, paths, notice in cases:
        with pytest.raises(Exception) as raised:
            library_call(str(path))
        assert (type(raised.value), str(raised.value)) == (exc_type, text)
        page = NoticePage()
        pdf_module.process_pdf(*paths, "1", "1", "1", "1", "1", "", page)
        assert page.notices == [notice + text]

    # A PDF that cannot be opened is no notice: the library's exception leaves the run.
    with pytest.raises(fitz.FileNotFoundError, match="^no such file: "):
        pdf_module.process_pdf(str(tmp_path / "none.pdf"), image, "", "1", "1", "1", "1", "1", "",
                               NoticePage())
