"""`python -m pdf_stamp` opens the window; with arguments it is the
command line (pdf_stamp.cli)."""
import sys

if sys.argv[1:]:
    from pdf_stamp import cli
    sys.exit(cli.main(prog="python -m pdf_stamp"))

from pdf_stamp.window import run  # noqa: E402

run()
