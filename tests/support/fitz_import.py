"""What `import fitz` prints, by PyMuPDF release, as the README says it:
nothing up to 1.28.0; from 1.28.2 on, that the name `fitz` is deprecated,
as one of PyMuPDF's messages on standard output (1.28) or as a
FutureWarning on standard error (2.0 and later). The module imports PyMuPDF
by that name, and its import may print this and nothing more."""

import re

from packaging.version import Version

DEPRECATION = "The `fitz` API is deprecated and will be removed in future. Use `import pymupdf` instead."
MESSAGE = f"warning: {DEPRECATION}\n"  # 1.28.2, on standard output
WARNING = re.compile(rf"\S*/fitz/__init__\.py:\d+: FutureWarning: {re.escape(DEPRECATION)}\n  warnings\.warn\(\n")


def assert_says(release, stdout, stderr):
    """That an import printed exactly what `import fitz` prints on release."""
    if Version(release) <= Version("1.28.0"):
        assert (stdout, stderr) == ("", ""), (release, stdout, stderr)
    elif Version(release) < Version("2"):
        assert (stdout, stderr) == (MESSAGE, ""), (release, stdout, stderr)
    else:
        assert stdout == "" and WARNING.fullmatch(stderr), (release, stdout, stderr)
