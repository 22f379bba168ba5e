"""The `seal` command (pdf_stamp.cli): the window's date seal drawn from a
terminal into a PNG file, e.g.

    pdf-stamp-cli seal --top 総務部 --today era_kanji --bottom 山田 --out seal.png

The file's path goes to standard output (and nothing else does), anything
wrong to standard error. Exit status 0 once the file is written, 1 when it
cannot be, 2 for a usage error (an unknown colour, a diameter out of range
and a character the seal's font lacks among them), 130 on Ctrl+C."""

import argparse
import os
import sys

from pdf_stamp import cli_report, dates, seal


def _diameter(text):
    try:
        return seal.parse_diameter(text)
    except seal.SealError as exc:
        raise argparse.ArgumentTypeError(str(exc)) from None


def _color(text):
    try:
        seal.parse_color(text)
    except seal.SealError as exc:
        raise argparse.ArgumentTypeError(str(exc)) from None
    return text


def configure(parser):
    """Gives parser (a subcommand's, or one of its own) the seal's options."""
    parser.add_argument("--top", required=True, metavar="TEXT", help="the department or company, above")
    when = parser.add_mutually_exclusive_group(required=True)
    when.add_argument("--date", metavar="TEXT", help="the date as it is drawn, e.g. 2027.01.03 or 令和9.1.3")
    when.add_argument("--today", nargs="?", const=dates.WESTERN, choices=dates.FORMS, metavar="FORM",
                      help=f"today's date in FORM ({', '.join(dates.FORMS)}; {dates.WESTERN} when left out)")
    parser.add_argument("--bottom", required=True, metavar="TEXT", help="the name, below")
    parser.add_argument("--diameter", type=_diameter, default=seal.DIAMETER, metavar="MM",
                        help=f"{seal.SMALLEST:g} to {seal.LARGEST:g} mm; {seal.DIAMETER:g} when left out")
    parser.add_argument("--color", type=_color, default=seal.DEFAULT_COLOR, metavar="COLOR",
                        help=f"#RRGGBB or one of {', '.join(seal.COLORS)}; {seal.DEFAULT_COLOR} when left out")
    parser.add_argument("--out", required=True, metavar="FILE.png", help="the PNG file to write")
    return parser


def run(args, parser):
    """The command for parsed args; its exit status."""
    date = args.date if args.date is not None else dates.date_text(None, args.today)
    missing = seal.missing_glyphs(args.top + date + args.bottom)
    if missing:
        parser.error(f"{seal.GLYPHS_MISSING}: {missing}")
    if not args.out.lower().endswith(".png"):
        parser.error(f"--out: a PNG file's name (….png): {args.out}")
    if os.path.isdir(args.out):
        parser.error(f"--out: a folder, not a file: {args.out}")
    try:
        seal.make_seal(args.top, date, args.bottom, args.diameter, args.color, args.out)
    except OSError as exc:
        print(f"{parser.prog}: {args.out}: {exc.strerror or exc}", file=sys.stderr)
        return 1
    try:
        print(os.path.abspath(args.out), flush=True)
    except OSError as exc:
        print(f"{parser.prog}: {cli_report.NOT_WRITTEN}（{exc.strerror or exc}）", file=sys.stderr)
        return 1
    return 0
