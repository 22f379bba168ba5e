"""The module's build backend: scikit-build-core's, behind checks that
refuse a build that cannot succeed before pip fetches anything, and with
the tools it runs found where they answer at once.

- From a source tree pip prepares the metadata and fetches every dependency
  before it compares the interpreter with Requires-Python, and a build
  without a C++ compiler would fail in CMake only after pip has fetched the
  module's dependencies (some 35 MB). Both are refused here first: on any
  interpreter but CPython 3.12 when this file is imported, without a
  compiler when a wheel is asked for. scikit-build-core itself is asked for
  here too (pyproject.toml's build requirements are empty), so that nothing
  at all is fetched before a refusal.
- pyenv's shims are shell scripts that take a lock: on a busy machine the
  shim named cmake can answer later than scikit-build-core waits for
  `cmake -E capabilities`, and the build then finds no CMake at all. Every
  folder of shims is taken off PATH for the build, so the CMake, Ninja or
  make it finds are real; where none that will do is left, the build brings
  CMake (or Ninja) from PyPI."""

import os
import platform
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig

if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 12):
    print(f"pdf_module is an extension for CPython 3.12 only, and this is {platform.python_implementation()} "
          f"{sys.version.split()[0]} ({sys.executable}): run pip with CPython 3.12 (python3.12 -m pip)",
          file=sys.stderr)
    raise SystemExit(1)

BACKEND = "scikit-build-core>=0.11"
CMAKE = (3, 21)  # CMakeLists.txt's cmake_minimum_required
# The tools a build looks up on PATH: CMake, its build tools, the compilers.
TOOLS = ("cmake", "cmake3", "ninja", "ninja-build", "samu", "make", "gmake", "c++", "g++", "clang++", "cc", "gcc")
NO_COMPILER = ("pdf_module: no C++ compiler found: building from source needs a C++20 compiler such as g++ "
               "(apt-get install g++; CXX names another); the wheel of `make dist` installs without one: "
               "build it where a compiler is and install dist/pdf_module-*.whl")


def is_pyenv_shim(path):
    """Whether path is one of pyenv's shims, told by reading it, never by
    running it: a script that hands its name to pyenv's own exec."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return False
    return head.startswith(b"#!") and b'libexec/pyenv" exec' in head


def without_shims(path):
    """PATH less every folder where a tool of the build is a pyenv shim."""
    return os.pathsep.join(folder for folder in path.split(os.pathsep)
                           if not any(is_pyenv_shim(os.path.join(folder, tool)) for tool in TOOLS))


os.environ["PATH"] = without_shims(os.environ.get("PATH", os.defpath))


def compiler():
    """The C++ compiler CMake will be given or will find, or None, and what
    named it: CXX, else the compiler Python was built with (which
    scikit-build-core hands to CMake as CXX), else the usual names on PATH."""
    for named, why in ((os.environ.get("CXX"), "CXX"), (sysconfig.get_config_var("CXX"), "Python's build")):
        if named:
            words = shlex.split(named)
            return (shutil.which(words[0]) if words else None), f"{why} names {named}"
    return next(filter(None, map(shutil.which, ("c++", "g++", "clang++"))), None), "none of c++, g++, clang++"


def refuse_without_compiler():
    found, named = compiler()
    if found is None:
        print(f"{NO_COMPILER} (PATH holds no compiler: {named})", file=sys.stderr)
        raise SystemExit(1)


def cmake_will_do():
    """Whether a CMake on PATH is of a release the build accepts. A real
    one answers at once; one that does not is as good as none."""
    found = shutil.which("cmake") or shutil.which("cmake3")
    if not found:
        return False
    try:
        said = subprocess.run([found, "--version"], capture_output=True, text=True, timeout=60).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False
    version = re.search(r"version (\d+)\.(\d+)", said)
    return bool(version) and tuple(map(int, version.groups())) >= CMAKE


def tools_to_fetch():
    """What the build must bring from PyPI: CMake where PATH has none that
    will do, Ninja where PATH has neither Ninja nor make (scikit-build-core
    falls back to make)."""
    wanted = [] if cmake_will_do() else ["cmake>=%d.%d" % CMAKE]
    if not any(map(shutil.which, ("ninja", "ninja-build", "samu", "make", "gmake"))):
        wanted.append("ninja>=1.5")
    return wanted


def get_requires_for_build_sdist(config_settings=None):
    return [BACKEND]


def get_requires_for_build_wheel(config_settings=None):
    refuse_without_compiler()
    return [BACKEND, *tools_to_fetch()]


get_requires_for_build_editable = get_requires_for_build_wheel


def _handed_on(name, compiles):
    """scikit-build-core's hook of that name, imported once pip has
    installed it; a hook that compiles checks for the compiler first, as
    pip may call it without asking for the requirements (no isolation)."""
    def hook(*args, **kwargs):
        if compiles:
            refuse_without_compiler()
        from scikit_build_core import build
        return getattr(build, name)(*args, **kwargs)
    hook.__name__ = hook.__qualname__ = name
    return hook


build_sdist = _handed_on("build_sdist", False)
build_wheel = _handed_on("build_wheel", True)
build_editable = _handed_on("build_editable", True)
prepare_metadata_for_build_wheel = _handed_on("prepare_metadata_for_build_wheel", True)
prepare_metadata_for_build_editable = _handed_on("prepare_metadata_for_build_editable", True)
