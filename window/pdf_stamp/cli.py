"""The command line: the window's batch and its date seal from a terminal,

    pdf-stamp-cli stamp --image seal.png --at 170,10 --size 20,20 --pages 最終 請求書/
    pdf-stamp-cli seal --top 総務部 --today --bottom 山田 --out seal.png

(`python -m pdf_stamp …` and, where the window's launcher has a console,
`pdf-stamp …` are the same). Standard output carries what was written, a
path a line, and nothing else; what is said to a person goes to standard
error. Exit status 0 when all went through, 1 when anything was left out or
failed, 2 for a usage error, 128 + the signal's number when Ctrl+C (or a
SIGTERM) stopped it."""

import argparse
import os
import sys

COMMANDS = ("stamp", "seal")
INTERRUPTED = 128 + 2  # SIGINT's status, as shells report a program that Ctrl+C ended


def parser_for(prog):
    # Imported here: `pdf-stamp` without a command opens the window and
    # needs none of them.
    from pdf_stamp import cli_seal, cli_stamp

    parser = argparse.ArgumentParser(prog=prog, description="Stamps PDFs as the pdf-stamp window does, "
                                     "or draws its date seal, from a terminal.")
    sub = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    stamp = cli_stamp.configure(sub.add_parser(
        "stamp", help="stamp an image onto PDFs and folders of PDFs",
        description="Stamps IMAGE onto the chosen pages of each PDF, each result named after its PDF "
                    "(…_stamped.pdf) beside it or in --out, saved compact and marked as this program's own; "
                    "a folder's results of an earlier run are left out."))
    seal = cli_seal.configure(sub.add_parser("seal", help="draw a date seal (データ印) into a PNG file",
                                             description="Draws a date seal (データ印) into a PNG file."))
    # Each command with its own parser, which reports its usage errors.
    return parser, {"stamp": (cli_stamp.run, stamp), "seal": (cli_seal.run, seal)}


def main(argv=None, prog=None):
    """The command line for argv (sys.argv's when None); its exit status."""
    argv = sys.argv[1:] if argv is None else argv
    for name in ("stdout", "stderr"):
        # Started with it closed (`2>&-`): what goes there goes nowhere, not
        # to the other stream (print's way with None), and no file the
        # command opens takes its descriptor.
        if getattr(sys, name) is None:
            setattr(sys, name, open(os.devnull, "w"))
    parser, commands = parser_for(prog or os.path.basename(sys.argv[0]) or "pdf-stamp-cli")
    try:
        args = parser.parse_args(argv)
        command, its_parser = commands[args.command]
        return command(args, its_parser)
    except KeyboardInterrupt:
        return INTERRUPTED


NO_SCREEN = ("pdf-stamp: ウィンドウを開く画面がありません（DISPLAY も WAYLAND_DISPLAY も設定されていません）。"
             "端末からは pdf-stamp-cli stamp … で押印できます")


def launch():
    """The window's launcher: the window, or a command where the first
    argument names one. Anything else (a file manager's path, say) opens
    the window, as it always has."""
    if sys.argv[1:2] and sys.argv[1] in COMMANDS:
        sys.exit(main())
    # Without a display the desktop client only warns and ends, and the
    # launcher would end with status 0 as though the window had been used.
    if sys.platform.startswith("linux") and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")):
        print(NO_SCREEN, file=sys.stderr)
        sys.exit(1)
    from pdf_stamp import window
    window.run()
