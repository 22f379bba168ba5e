"""The README's install commands, followed as they are written, from a
checkout whose dist/ holds the two wheels of `make dist`, each in a fresh
environment whose `pip` comes first on PATH:

- the module's line gives a user's own app (tests/user_app/stamp_app.py)
  a desktop client that opens a window on this Debian, which has no libmpv;
- the module's line where a developer had flet 1.x replaces it, as the
  README says; flet 1.x installed after it is only warned about, and the
  first dialog on a flet 1.x page fails with the page's AttributeError and
  the note that the README quotes;
- the module's line with the newest PyMuPDF that the module allows, and
  with 1.28.2, the one release that prints at import on standard output:
  each stamps, and the module's import prints what the README says;
- the window's line, in an environment that flet 1.x left its desktop
  client in, exits 0 and leaves a window that dies at start, as the README
  warns, and `pip check` names the leftover; the troubleshooting block of
  docs/flet-1.md, followed after that failed start, gives a window that
  works.

Marked `install`: a plain pytest run leaves them out, as they install from
PyPI into new environments. `make test-install` runs them (`make
test-wheel`, and so CI, too). The exact versions come from
constraints/ci.txt, given to pip through PIP_CONSTRAINT."""

import glob
import importlib.metadata
import os
import re
import sys

import pytest
from packaging.requirements import Requirement
from packaging.version import Version

from support import ROOT, fitz_import, procs
from support.samples import make_pdf
from support.user_app import APP, stamp_and_close
from support.window_form import fill, page_area, pane

# The install tests end by starting the window.
pytestmark = [pytest.mark.install, pytest.mark.usefixtures("window_tools")]

README = os.path.join(ROOT, "README.md")
FLET_1_PAGE = os.path.join(ROOT, "docs", "flet-1.md")  # what the README says of flet 1.x, at length
FLET_1 = "1.1.4"  # the flet 1.x release whose leftovers the README describes


def sh_blocks(path):
    """The commands of each sh block of a page, comments and empty lines
    left out."""
    with open(path, encoding="utf-8") as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    return [[line for line in block.splitlines() if line.strip() and not line.lstrip().startswith("#")]
            for block in blocks]


def install_line(kind):
    """The README's install line from the wheels for the module alone or
    for the window."""
    [line] = [line for block in sh_blocks(README) for line in block
              if line.startswith("pip install dist/") and ("pdf_stamp" in line) == (kind == "window")]
    return line


def docs_text():
    """The README and its page on flet 1.x, as one text with its line
    breaks made spaces."""
    text = ""
    for path in (README, FLET_1_PAGE):
        with open(path, encoding="utf-8") as f:
            text += " " + f.read()
    return " ".join(text.split())


@pytest.fixture(scope="module")
def wheels():
    missing = [name for name in ("pdf_module-*manylinux*.whl", "pdf_stamp-*-py3-none-any.whl")
               if len(glob.glob(os.path.join(ROOT, "dist", name))) != 1]
    procs.require([f"dist/{name}" for name in missing], "make dist builds them; make test-install runs it first")


class Env:
    """A fresh virtual environment, its scripts first on PATH, as after
    `python -m venv` and its activation."""

    def __init__(self, folder, constraints=os.path.join(ROOT, "constraints", "ci.txt")):
        done = procs.run([sys.executable, "-m", "venv", str(folder)], timeout=300)
        assert done.returncode == 0, done.stderr
        self.bin = os.path.join(folder, "bin")
        self.vars = dict(os.environ, VIRTUAL_ENV=str(folder), PATH=f"{self.bin}:{os.environ['PATH']}",
                         PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_CONSTRAINT=str(constraints))
        for leaked in ("PYTHONPATH", "PYTHONHOME"):
            self.vars.pop(leaked, None)

    def sh(self, line, pinned=True, check=True):
        """One command line in the checkout, as a user types it there."""
        env = self.vars if pinned else {k: v for k, v in self.vars.items() if k != "PIP_CONSTRAINT"}
        done = procs.run(["sh", "-c", line], cwd=ROOT, env=env, timeout=1200)
        if check:
            assert done.returncode == 0, f"{line}\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}"
        return done

    def script(self, name):
        return os.path.join(self.bin, name)

    def version(self, distribution):
        """The release of a distribution installed here."""
        said = self.sh(f"python -c 'import importlib.metadata as m; print(m.version(\"{distribution}\"))'")
        return said.stdout.strip()


def test_the_module_line_gives_an_app_a_desktop_client(tmp_path, wheels, launch):
    env = Env(tmp_path / "env")
    env.sh(install_line("module"))
    # The app's own environment, and the client it installed: none is handed in.
    stamp_and_close(launch, tmp_path, "readme-module", [env.script("python"), APP], env={"FLET_VIEW_PATH": None})


def test_the_window_line_and_the_troubleshooting_after_flet_1(tmp_path, wheels, launch, screen):
    env = Env(tmp_path / "env")
    window = install_line("window")
    [fix] = [b for b in sh_blocks(FLET_1_PAGE) if b[0].startswith("pip check")]
    env.sh(window)
    env.sh(f"pip install 'flet[desktop]=={FLET_1}'", pinned=False)  # a try of flet 1.x
    again = env.sh(window)  # back to this release: pip says what is wrong, but exits 0
    assert f"flet-desktop {FLET_1} requires flet=={FLET_1}" in again.stderr, again.stderr
    check = env.sh(fix[0], check=False)
    assert check.returncode != 0 and f"flet-desktop {FLET_1} has requirement flet=={FLET_1}" in check.stdout, \
        check.stdout
    # The first start fails, and flet puts its full client of its own version
    # in place of the leftover (which wants libmpv: the next start fails too).
    broken = procs.run([env.script("pdf-stamp")], env=dict(env.vars, DISPLAY=screen.display,
                                                            HOME=str(tmp_path / "home")), timeout=300)
    assert broken.returncode != 0 and "flet_desktop" in broken.stderr, broken.stderr[-3000:]

    for line in fix[1:]:
        env.sh(line)
    assert env.sh("pip show flet-desktop", check=False).returncode != 0, "the full client is still installed"
    pdf = make_pdf(tmp_path / "input.pdf", 2)
    s = launch("readme-window", pane, command=[env.script("pdf-stamp")], env={"FLET_VIEW_PATH": None})
    fill(s, "pdf", pdf)
    assert s.wait_shot(page_area, 30, "readme-window-pdf"), "the preview shows no page"
    s.quit(check_question=True)


# A flet 1.x page the way a flet 1.x app gets one, from its session, here
# over a connection to no client (none can be fetched on these machines).
FLET_1_DIALOGS = """
import traceback
import flet as ft
import pdf_module
from flet.messaging.connection import Connection
from flet.messaging.session import Session
from flet.pubsub.pubsub_hub import PubSubHub

connection = Connection()
connection.pubsubhub = PubSubHub()
page = Session(connection).page
for show in (lambda: pdf_module.show_dialog(page, "PDF出力完了: x.pdf"), lambda: pdf_module.confirm_exit(page)):
    try:
        show()
    except AttributeError as exc:
        print("".join(traceback.format_exception(exc)))
"""


def test_a_flet_1_developer_is_told_at_each_step(tmp_path, wheels):
    env = Env(tmp_path / "env")
    env.sh(f"pip install 'flet=={FLET_1}'", pinned=False)  # their project's flet
    module = install_line("module")
    done = env.sh(module)
    assert f"Successfully uninstalled flet-{FLET_1}" in done.stdout, done.stdout[-3000:]
    assert f"pip's own `Successfully uninstalled flet-{FLET_1}`" in docs_text()
    assert env.sh("python -c 'import flet.version as v; print(v.version)'").stdout.strip() == "0.28.3"

    # The other way round: pip warns and exits 0, and the module imports in silence.
    later = env.sh(f"pip install 'flet=={FLET_1}'", pinned=False)
    release = importlib.metadata.version("pdf_module")
    warning = (f"pdf-module {release} requires flet<=0.28.3,>=0.26.0, but you have flet {FLET_1} "
               "which is incompatible.")
    assert warning in later.stderr and warning in docs_text(), later.stderr[-3000:]
    assert env.sh("pip check", check=False).returncode != 0
    # Nothing of flet: the import prints what PyMuPDF's own prints, and no more.
    quiet = env.sh("python -c 'import pdf_module'")
    fitz_import.assert_says(env.version("PyMuPDF"), quiet.stdout, quiet.stderr)

    (tmp_path / "dialogs.py").write_text(FLET_1_DIALOGS, encoding="utf-8")
    shown = env.sh(f"python {tmp_path / 'dialogs.py'}").stdout
    note = (f"pdf_module supports flet 0.26.0 to 0.28.3, whose Page has open() and close(), "
            f"but flet {FLET_1} is loaded")
    for entry in ('line 86, in pdf_module.show_dialog', 'line 109, in pdf_module.confirm_exit'):
        assert f'File "pdf_module.py", {entry}\nAttributeError: \'Page\' object has no attribute \'open\'\n' \
            f"{note}\n" in shown, shown
    assert note in docs_text()


STAMP = """
import sys
sys.path.insert(0, {support!r})
import pdf_module
from support.doubles import NoticePage
from support.samples import make_image, make_pdf, stamped_pages
pdf, image = make_pdf({folder!r} + "/in.pdf", 4), make_image({folder!r} + "/stamp.png")
page = NoticePage()
pdf_module.process_pdf(pdf, image, {folder!r}, "10", "10", "30", "20", "1,4", "", page)
print(page.notices, stamped_pages({folder!r} + "/output.pdf"))
"""


def allowed_pymupdf():
    [wanted] = [Requirement(r) for r in importlib.metadata.requires("pdf_module") if r.lower().startswith("pymupdf")]
    return wanted.specifier


@pytest.mark.parametrize("pymupdf", ["newest", "1.28.2"])
def test_the_module_line_with_another_pymupdf_stamps(tmp_path, wheels, pymupdf):
    """The newest release the module allows, which pip picks where nothing
    else holds it back, and 1.28.2, whose `import fitz` prints on standard
    output: each stamps, and the import prints what the README says."""
    ci = os.path.join(ROOT, "constraints")
    with open(os.path.join(ci, "ci.txt"), encoding="utf-8") as f:
        pins = [line for line in f.read().splitlines() if line and not line.startswith(("#", "-c", "PyMuPDF=="))]
    pins += [f"-c {os.path.join(ci, 'tools.txt')}"] + ([f"PyMuPDF=={pymupdf}"] if pymupdf != "newest" else [])
    (tmp_path / "constraints.txt").write_text("\n".join(pins) + "\n")
    env = Env(tmp_path / "env", constraints=tmp_path / "constraints.txt")
    env.sh(install_line("module"))
    release = env.version("PyMuPDF")
    if pymupdf == "newest":
        listed = env.sh("pip index versions PyMuPDF").stdout
        available = [Version(v) for v in re.search(r"Available versions: (.*)", listed).group(1).split(", ")]
        assert Version(release) == max(allowed_pymupdf().filter(available)), (release, listed)
    else:
        assert release == pymupdf
    imported = env.sh("python -c 'import pdf_module'")
    fitz_import.assert_says(release, imported.stdout, imported.stderr)

    (tmp_path / "out").mkdir()
    script = STAMP.format(support=os.path.join(ROOT, "tests"), folder=str(tmp_path / "out"))
    (tmp_path / "stamp.py").write_text(script, encoding="utf-8")
    stamped = env.sh(f"python {tmp_path / 'stamp.py'}").stdout.splitlines()[-1]
    assert stamped == f"['PDF出力完了: {tmp_path / 'out' / 'output.pdf'}'] [1, 4]", stamped
