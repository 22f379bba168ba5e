"""What the installed distributions promise: where the module lies, what
its distribution brings beside it (the stub and PyInstaller's hook, nothing
named for the window), the window as a distribution of its own of the same
release, the dependency ranges, and the behaviour of those dependencies
that the module leans on (a quiet import, the exceptions whose texts the
notices carry)."""

import glob
import importlib.metadata
import os
import re
import runpy
import shutil
import sys
import sysconfig

import fitz
import pytest
from packaging.requirements import Requirement
from packaging.utils import canonicalize_name

import pdf_module
from support import ROOT, procs
from support.doubles import NoticePage
from support.samples import make_image, make_pdf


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
    needs = {canonicalize_name(r.name): r for r in map(Requirement, importlib.metadata.requires("pdf-stamp"))}
    # Exactly the module it was tested with, and the desktop client.
    module = needs.pop("pdf-module")
    assert (module.extras, str(module.specifier)) == ({"desktop"}, f"=={release}"), module
    # Beside it only the command line's progress bar, in a range with an upper end that holds what is installed.
    [(name, bar)] = needs.items()
    assert name == "tqdm" and bar.specifier.contains(importlib.metadata.version("tqdm")), bar
    assert any(spec.operator in ("<", "<=", "==") for spec in bar.specifier), bar
    # The window's launcher, and the command line's own beside it.
    for group, name, value in (("gui_scripts", "pdf-stamp", "pdf_stamp.cli:launch"),
                               ("console_scripts", "pdf-stamp-cli", "pdf_stamp.cli:main")):
        [launcher] = importlib.metadata.entry_points(group=group, name=name)
        assert launcher.value == value
        assert os.access(os.path.join(sysconfig.get_paths()["scripts"], name), os.X_OK)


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


DISTRIBUTIONS = ("pdf_module", "pdf-stamp")


def test_the_extension_needs_no_glibc_newer_than_its_wheel_promises():
    """The glibc symbol versions the extension asks for: a call bound to a
    newer version than the wheel's tag allows would make it refuse to load
    where PyMuPDF's own wheels install (make dist checks the tag as well)."""
    if os.environ.get("PDFM_INSTRUMENTED"):
        pytest.skip("an instrumented build brings its runtime's symbols; the wheel is the release build")
    from elftools.elf.elffile import ELFFile

    newest = runpy.run_path(os.path.join(ROOT, ".ci", "check-manylinux"))["NEWEST"]
    with open(pdf_module.__file__, "rb") as f:
        needed = {aux.name for _, auxes in ELFFile(f).get_section_by_name(".gnu.version_r").iter_versions()
                  for aux in auxes}
    glibc = {tuple(map(int, v[len("GLIBC_"):].split("."))): v for v in needed
             if v.startswith("GLIBC_") and v[len("GLIBC_")].isdigit()}
    assert glibc and max(glibc)[:2] <= newest, sorted(glibc.values())


def test_both_distributions_carry_the_licence_and_say_the_same_metadata_version():
    versions = set()
    for name in DISTRIBUTIONS:
        meta = importlib.metadata.metadata(name)
        assert meta["License-Expression"] == "MIT", name
        versions.add(meta["Metadata-Version"])
        carried = {str(f).split("/", 1)[1]: f for f in importlib.metadata.files(name)
                   if ".dist-info/licenses/" in str(f)}
        assert set(carried) == {"licenses/LICENSE", "licenses/THIRD_PARTY_NOTICES.md"}, (name, carried)
        for inside, path in carried.items():
            with open(os.path.join(ROOT, inside.split("/")[1]), encoding="utf-8") as f:
                assert path.read_text(encoding="utf-8") == f.read(), (name, inside)
    assert len(versions) == 1, versions


def test_descriptions_stand_alone_and_the_test_tools_stay_out_of_the_metadata():
    for name in DISTRIBUTIONS:
        meta = importlib.metadata.metadata(name)
        description = meta.get_payload()
        # Links and images that would break wherever the description is shown.
        targets = re.findall(r"\]\(([^)\s]+)", description) + re.findall(r"src=\"([^\"]+)", description)
        assert all(re.match(r"https?://", t) for t in targets), (name, targets)
        assert "test" not in (meta.get_all("Provides-Extra") or []), name
        assert not [r for r in importlib.metadata.requires(name) or [] if "pytest" in r], name
    assert "CPython 3.12 only" in importlib.metadata.metadata("pdf_module").get_payload()[:400]


def test_the_window_package_is_typed():
    files = {str(f) for f in importlib.metadata.files("pdf-stamp")}
    assert "pdf_stamp/py.typed" in files


def other_pythons():
    """CPython 3.11 and 3.13 where this machine has them (pyenv, PATH)."""
    found = {}
    candidates = [shutil.which(f"python3.{minor}") for minor in (11, 13)]
    candidates += sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.1[13]*/bin/python3")))
    for path in filter(None, candidates):
        done = procs.run([path, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"], timeout=60)
        if done.returncode == 0:
            found.setdefault(done.stdout.strip(), path)
    return found


def test_a_clone_refuses_other_pythons_before_fetching_anything(tmp_path):
    pythons = other_pythons()
    if not pythons:
        pytest.skip("no CPython 3.11 or 3.13 on this machine")
    for version, python in sorted(pythons.items()):
        # No index and no configuration: anything that had to be fetched
        # would fail otherwise than with the module's own refusal.
        done = procs.run([python, "-m", "pip", "--isolated", "install", "--dry-run", "--no-index", ROOT],
                         cwd=tmp_path, timeout=300)
        assert done.returncode != 0
        assert f"pdf_module is an extension for CPython 3.12 only, and this is CPython {version}" in \
            done.stdout + done.stderr, done.stdout[-2000:] + done.stderr[-2000:]


@pytest.mark.compiler
def test_a_build_without_a_compiler_says_so_in_one_line(tmp_path):
    """CMake and make alone on PATH, as on a machine without a compiler; a
    CXX that names a missing one (as Python's build settings do) ends the
    same way."""
    # CMake's own path: what PATH finds may be a wrapper that needs more of PATH.
    script = tmp_path / "where.cmake"
    script.write_text('message("${CMAKE_COMMAND}")')
    where = procs.run(["cmake", "-P", str(script)], timeout=60)
    tools = tmp_path / "bin"
    tools.mkdir()
    for name, path in (("cmake", where.stderr.strip()), ("make", shutil.which("make"))):
        assert path and os.path.isabs(path), (name, path)
        os.symlink(path, tools / name)
    message = ("pdf_module: no C++ compiler found: building from source needs a C++20 compiler such as g++ "
               "(apt-get install g++); the wheel of `make dist` installs without one")
    for extra in ({}, {"CXX": "g++"}):
        env = {"PATH": str(tools), "HOME": str(tmp_path), **extra}
        done = procs.run(["cmake", "-S", ROOT, "-B", str(tmp_path / f"build{len(extra)}")],
                         env=env, timeout=120)
        assert done.returncode != 0
        assert [line.strip() for line in done.stderr.splitlines() if "no C++ compiler" in line] == [message], \
            done.stderr
