"""The desktop window around pdf_module: a form, a live preview of where the
stamp lands, the pages announced before the run, and every outcome on
screen. Start it with `pdf-stamp` once installed (`make app` from the checkout).

PyMuPDF's releases after 1.28.0 say on every `import fitz`, the name the
module and the window import it by, that the name is deprecated: 1.28.2 as
one of PyMuPDF's messages on standard output, 2.0 and later as a
FutureWarning. That is for whoever writes the code, not for a person at the
window, so it is quieted here, before anything imports `fitz`: the message
through PyMuPDF's own switch for where its messages go (unless the person's
PYMUPDF_MESSAGE says where), the warning by its text. PyMuPDF's other
messages go where they went."""

import io
import os
import sys
import warnings

import pymupdf

warnings.filterwarnings("ignore", message="The `fitz` API is deprecated", category=FutureWarning)
if "PYMUPDF_MESSAGE" not in os.environ and sys.stdout is not None:
    pymupdf.set_messages(stream=io.StringIO())
    import fitz  # noqa: E402,F401
    pymupdf.set_messages(stream=sys.stdout)
