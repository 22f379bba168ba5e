import os
import sys

# Run as a file (the packed executable's entry point) the package is not on
# the path yet.
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from pdf_stamp.window import run  # noqa: E402

run()
