"""The module's build backend: scikit-build-core's, behind a check of the
interpreter. From a source tree pip prepares the metadata and fetches every
dependency before it compares the interpreter with Requires-Python; refused
here, on any interpreter but CPython 3.12, nothing is fetched (the build
requirement itself is only asked for on CPython 3.12)."""

import platform
import sys

if sys.implementation.name != "cpython" or sys.version_info[:2] != (3, 12):
    print(f"pdf_module is an extension for CPython 3.12 only, and this is {platform.python_implementation()} "
          f"{sys.version.split()[0]} ({sys.executable}): run pip with CPython 3.12 (python3.12 -m pip)",
          file=sys.stderr)
    raise SystemExit(1)

from scikit_build_core.build import *  # noqa: E402,F403
from scikit_build_core.build import __all__  # noqa: E402,F401
