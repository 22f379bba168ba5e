"""The README's install commands, followed as they are written, from a
checkout whose dist/ holds the two wheels of `make dist`, each in a fresh
environment whose `pip` comes first on PATH:

- the module's line gives a user's own app (tests/user_app/stamp_app.py)
  a desktop client that opens a window on this Debian, which has no libmpv;
- the window's line, in an environment that flet 1.x left its desktop
  client in, exits 0 and leaves a window that dies at start, as the README
  warns, and `pip check` names the leftover; the README's troubleshooting
  block, followed after that failed start, gives a window that works.

Marked `install`: a plain pytest run leaves them out, as they install from
PyPI into new environments. `make test-install` runs them (`make
test-wheel`, and so CI, too). The exact versions come from
constraints/ci.txt, given to pip through PIP_CONSTRAINT."""

import glob
import os
import re
import sys

import pytest

import procs
from doubles import make_pdf
from test_app_window import fill, page_area, pane
from test_pack_hook import APP, stamp_and_close
from window_harness import ROOT, client, launch, screen, window_tools  # noqa: F401

pytestmark = pytest.mark.install

README = os.path.join(ROOT, "README.md")
FLET_1 = "1.1.4"  # the flet 1.x release whose leftovers the README describes


def readme_blocks():
    """The commands of each sh block under "Using it in your app", comments
    and empty lines left out."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Using it in your app"):text.index("\n## ", text.index("## Using it in your app") + 1)]
    blocks = re.findall(r"```sh\n(.*?)```", section, re.S)
    return [[line for line in block.splitlines() if line.strip() and not line.lstrip().startswith("#")]
            for block in blocks]


def install_line(kind):
    """The README's install line for the module alone or for the window."""
    [install] = [b for b in readme_blocks() if not any(line.startswith("pip check") for line in b)]
    [line] = [line for line in install if ("pdf_stamp" in line) == (kind == "window")]
    return line


@pytest.fixture(scope="module")
def wheels():
    missing = [name for name in ("pdf_module-*manylinux*.whl", "pdf_stamp-*-py3-none-any.whl")
               if len(glob.glob(os.path.join(ROOT, "dist", name))) != 1]
    procs.require([f"dist/{name}" for name in missing], "make dist builds them; make test-install runs it first")


class Env:
    """A fresh virtual environment, its scripts first on PATH, as after
    `python -m venv` and its activation."""

    def __init__(self, folder):
        done = procs.run([sys.executable, "-m", "venv", str(folder)], timeout=300)
        assert done.returncode == 0, done.stderr
        self.bin = os.path.join(folder, "bin")
        self.vars = dict(os.environ, VIRTUAL_ENV=str(folder), PATH=f"{self.bin}:{os.environ['PATH']}",
                         PIP_DISABLE_PIP_VERSION_CHECK="1",
                         PIP_CONSTRAINT=os.path.join(ROOT, "constraints", "ci.txt"))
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


def test_the_module_line_gives_an_app_a_desktop_client(tmp_path, wheels, launch):
    env = Env(tmp_path / "env")
    env.sh(install_line("module"))
    # The app's own environment, and the client it installed: none is handed in.
    stamp_and_close(launch, tmp_path, "readme-module", [env.script("python"), APP], env={"FLET_VIEW_PATH": None})


def test_the_window_line_and_the_troubleshooting_after_flet_1(tmp_path, wheels, launch, screen):
    env = Env(tmp_path / "env")
    window = install_line("window")
    [fix] = [b for b in readme_blocks() if b[0].startswith("pip check")]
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
