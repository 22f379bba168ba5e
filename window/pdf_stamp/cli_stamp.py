"""The `stamp` command (pdf_stamp.cli): the window's batch from a terminal.

Every PDF named, and the PDFs of every folder named (not its subfolders'),
are one batch, judged as the window judges one (judging.judge), said
before the run as the window's announcement says it, stamped by the same
counted, stoppable run (run.counted_batch: process_pdf, the result saved
again compact and marked, a name that never replaces a file) and summed
up as the window's summary sums it up (cli_report says it all).

Each result goes beside its PDF, or into --out, which is made where it is
missing. Ctrl+C (or SIGTERM) stops as the window's 中止 does: the PDF under
way is dropped whole and the rest are left undone; a second one ends the
program at once, which leaves no result half written either, since a
result only ever takes its name whole."""

import argparse
import os
import signal
import sys
from dataclasses import dataclass, replace
from typing import Any

import fitz
import pdf_module as pm

from pdf_stamp import cli_report, document, downscale, judging, names, notices, ranges
from pdf_stamp import run as stamping
from pdf_stamp.form import (FAILED, NOT_A_FOLDER, Fields, FOLDER_MISSING, Inputs, folder_kind, opacity_of,
                            stamped_count)
from pdf_stamp.pages import announce
from pdf_stamp.preview import picture_of
from pdf_stamp.stand_ins import Holder, Picked
from pdf_stamp.state import Progress

# The page choices of the window's 対象, which --pages takes by either name.
CHOICE_WORDS = {word: choice for choice, label in ranges.CHOICES.items() if choice != ranges.LISTED
                for word in (choice, label)}
OPTIONS = {"x": "--at", "y": "--at", "width": "--size", "height": "--size"}
STOPPED_BY = (signal.SIGINT, signal.SIGTERM)


# The comma between two numbers as an IME types it, too (the page field takes them between pieces).
_COMMAS = str.maketrans({"，": ",", "、": ","})


def _pair(text):
    parts = text.translate(_COMMAS).split(",")
    if len(parts) != 2:
        raise argparse.ArgumentTypeError(f"two numbers of millimetres with a comma between them: {text!r}")
    return parts[0].strip(), parts[1].strip()


def _opacity(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if opacity_of(Fields(opacity=text)) != value:
        raise argparse.ArgumentTypeError(f"a percentage from 5 to 100 in steps of 5: {text!r}")
    return value


def configure(parser):
    """Gives parser (the stamp command's) its arguments."""
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="a PDF, or a folder: its PDFs are stamped, not those of its subfolders")
    parser.add_argument("--image", required=True, help="the image to stamp (PNG, JPEG, …)")
    parser.add_argument("--at", required=True, type=_pair, metavar="X,Y",
                        help="the stamp's top-left corner in mm from the top-left of the page as a viewer shows it")
    parser.add_argument("--size", type=_pair, metavar="W,H",
                        help="the stamp's width and height in mm; left out: the image's size at its recorded "
                             "resolution (72 dpi where it records none), as the window proposes it")
    parser.add_argument("--pages", default="", metavar="SPEC",
                        help="the pages as the window's page field takes them: 1-5, 1,3, 2-, 最終 or -1 (the "
                             "last), -3--1, each PDF's own from its end; or all, odd, even")
    parser.add_argument("--every", default="", metavar="N", help="every Nth page (N, 2N, …), with --pages or alone")
    parser.add_argument("--opacity", type=_opacity, default=100, metavar="PERCENT",
                        help="5 to 100 in steps of 5 (100 when left out)")
    parser.add_argument("--out", metavar="DIR",
                        help="the folder for every result, made where it is missing; left out: each beside its PDF")
    parser.add_argument("--dry-run", action="store_true", help="say what would be done and write nothing")
    parser.add_argument("--json", action="store_true",
                        help="the summary as JSON on standard output, instead of the results' paths")
    return parser


# --- what the command line asks ----------------------------------------------------

def fields_of(args, parser):
    """The window's fields for args, or a usage error for what no PDF changes."""
    choice = CHOICE_WORDS.get(args.pages.strip(), ranges.LISTED)
    if choice != ranges.LISTED and args.every:
        parser.error(f"--every: not with --pages {args.pages.strip()}, which stands for the page fields")
    f = Fields(image=args.image, folder=args.out or "", x=args.at[0], y=args.at[1],
               pages=args.pages if choice == ranges.LISTED else "", every=args.every, choice=choice,
               opacity=str(args.opacity))
    if choice == ranges.LISTED:
        found, unread = ranges.pieces(f.pages)
        if not found and not f.every:
            parser.error(f"--pages: {' / '.join(unread) or announce('', '', None).error}")
        if f.every and (said := announce("", f.every, None).error):
            parser.error(f"--every: {said}")
    return f


def sized(f, args, parser):
    """f with the stamp's size: --size, or the module's proposal for the
    image, which the window gets when the image is picked. Raises what
    reading the image raises."""
    proposed = Holder(""), Holder("")
    # The picker's handler reads a picker's files and writes fields: the stand-ins are both.
    handler: Any = pm.select_image
    handler(Picked(f.image), Holder(), *proposed)  # raises for an image it cannot read
    width, height = args.size or (proposed[0].value or "", proposed[1].value or "")
    f = replace(f, width=width, height=height)
    for name, said in judging.number_problems(f):
        parser.error(f"{OPTIONS[name]}: {said}")
    return f


@dataclass
class Gathered:
    """The inputs as one batch's files, and what of them is not read."""
    files: list
    unread: list  # run.FileResult of a folder that could not be listed
    empty: list  # folders without a PDF
    hidden: int = 0
    subfolders: int = 0


def gather(inputs, shelf):
    """Each input read: a folder's PDFs in name order, a file as it is,
    each once."""
    g, seen = Gathered([], [], []), set()
    for given in inputs:
        if os.path.isdir(given):
            try:
                listed = document.listing(given)
            except OSError as exc:
                said = notices.folder_failure(given, exc)
                g.unread.append(stamping.FileResult(given, FAILED, reason=said.sentence_text, detail=said.detail))
                continue
            g.hidden, g.subfolders = g.hidden + listed.hidden, g.subfolders + listed.subfolders
            paths = listed.pdfs
            if not paths:
                g.empty.append(given)
        else:
            # A folder that is not there may be named with its slash: its name is what is said of it.
            paths = (given.rstrip(os.sep) or given,)
        for path in paths:
            if os.path.abspath(path) not in seen:
                seen.add(os.path.abspath(path))
                g.files.append((path, shelf.read(path)))
    return g


def jobs_of(judged, out):
    """The judged batch's jobs, each saving into --out or beside its PDF."""
    return [replace(j, request=replace(j.request, folder=out or os.path.dirname(j.pdf) or os.curdir))
            if j.request is not None else j for j in judged.jobs]


def groups(jobs):
    """The jobs in order, cut where the folder they save into changes:
    [(folder, jobs)], folder None where none of them saves."""
    out: list = []
    for j in jobs:
        folder = j.request.folder if j.request is not None else None
        if out and (folder is None or out[-1][0] in (None, folder)):
            out[-1] = (out[-1][0] or folder, out[-1][1] + [j])
        else:
            out.append((folder, [j]))
    return out


# --- the run --------------------------------------------------------------------------

def run(args, parser):
    """The command for parsed args; its exit status."""
    f = fields_of(args, parser)
    # PyMuPDF's messages (what it repaired, while the PDFs are first read
    # and while they are stamped) are for a person, not for a script that
    # reads the paths or the JSON.
    fitz.set_messages(stream=sys.stderr)
    report = cli_report.Report(sys.stdout, sys.stderr, args.json, parser.prog)
    try:
        f = sized(f, args, parser)
    except Exception as exc:
        return report.failed(notices.image_failure(f.image, exc))
    out_is = folder_kind(args.out) if args.out else ""
    gathered = gather(args.inputs, document.Shelf())
    # The names said shortened are those of --out's file system, or of the first PDF's folder's.
    first = args.out or (os.path.dirname(gathered.files[0][0]) if gathered.files else "") or os.curdir
    name_max = names.name_max(first)
    found = document.Batch("", tuple(gathered.files), gathered.hidden, gathered.subfolders, name_max)
    shown = found.shown
    judged = judging.judge(Inputs(f, shown[1] if shown else None, picture_of(f.image), found,
                                  out_is if out_is == NOT_A_FOLDER else "", name_max))
    jobs = jobs_of(judged, args.out)
    runnable = [j for j in jobs if j.request is not None]
    if runnable and not judged.can_run:
        return report.failed(judged.blocked)
    proposed = None if args.size else (f.width, f.height)
    report.announce(judged, gathered, args.out, out_is == FOLDER_MISSING, proposed)
    if args.dry_run:
        return report.plan(gathered.unread, jobs)
    image = f.image
    try:
        if runnable and out_is == FOLDER_MISSING:
            try:
                os.makedirs(args.out, exist_ok=True)
            except OSError as exc:
                return report.failed(notices.folder_not_made(args.out, exc))
        if runnable and args.opacity < 100:
            try:
                image = downscale.copy_for(f.image, None, opacity=args.opacity,
                                           print_mm=(float(f.width), float(f.height)))
            except Exception as exc:
                return report.failed(notices.copy_failure(f.image, exc))
        return stamped(jobs, gathered.unread, image if image != f.image else None, report)
    except KeyboardInterrupt:
        report.interrupted()
        return cli_report.stopped_status(signal.SIGINT)


def stamped(jobs, unread, image, report):
    """The batch's run: every group of jobs through counted_batch into its
    folder, one count for all, stopped by Ctrl+C; the exit status."""
    progress = Progress(sum(j.pages for j in jobs if j.request is not None), files=stamped_count(jobs), file=1)
    heard: list[int] = []

    def stop(signum, frame):
        if not heard:
            heard.append(signum)
            progress.stop_requested = True
            report.stopping()
        for s in STOPPED_BY:  # a second one ends the program at once
            signal.signal(s, signal.default_int_handler)

    before = {s: signal.signal(s, stop) for s in STOPPED_BY}
    # The run's own lines (a page's, the save's) are not this command's output.
    stdout, sys.stdout = sys.stdout, open(os.devnull, "w")
    results: list = []
    stopped = False

    def left(found):
        results.append(found)
        report.heard(found)
    try:
        report.start(progress, len(unread) + len(jobs))
        for r in unread:
            left(r)
        for folder, group in groups(jobs):
            if folder is None:
                for j in group:
                    left(stamping.FileResult.left_out(j))
                continue
            outcome = stamping.counted_batch(group, folder, progress, report.beat, image, report.heard)
            results += outcome.results
            stopped = stopped or outcome.stopped
            if not stopped:
                # The count of each group starts from its first PDF; once
                # stopped, it stays at the PDF the stop reached.
                report.before += stamped_count(group)
                progress.file = 0
    finally:
        report.end()
        sys.stdout.close()
        sys.stdout = stdout
        for s, handler in before.items():
            signal.signal(s, handler)
    report.summary(stamping.batch_outcome(results, "", stopped))
    if stopped and heard:
        return cli_report.stopped_status(heard[0])
    return report.status(results)
