"""The stamp command against the same work in a plain script: 200 small
PDFs stamped by `python -m pdf_stamp stamp … FOLDER` in a process of its
own, and by 200 process_pdf calls in this one, each result compacted as
the command (and the window) compacts every result (bench/compact.py says
what that costs), in turn. The command's start-up (the interpreter, the
module with Flet and PyMuPDF, the parse, a folder without PDFs judged) is
timed apart on an empty folder and taken off; what is left is its own
work on the PDFs: reading each, the judging, the count, the private
folder, the names. Also 200 process_pdf calls alone, for scale."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests")]

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plain import fresh, stamped  # noqa: E402
from support.doubles import Sink  # noqa: E402
from support.samples import make_image, make_pdf  # noqa: E402

FILES, PAGES = 200, 2
PAIRS = 15
GOAL = 1.10  # the command, after its start-up, against the script


def script(pdfs, image, out, compacted=True):
    real_stdout, sys.stdout = sys.stdout, Sink()
    try:
        start = time.perf_counter()
        for pdf in pdfs:
            stamped(pdf, image, out, pages="1", every="", compacted=compacted)
        return time.perf_counter() - start
    finally:
        sys.stdout = real_stdout


def command(src, image, out):
    args = [sys.executable, "-m", "pdf_stamp", "stamp", "--image", image, "--at", "10,10", "--size", "10,10",
            "--pages", "1", "--out", out, src]
    start = time.perf_counter()
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False)
    took = time.perf_counter() - start
    return took, done


def main():
    with tempfile.TemporaryDirectory() as folder:
        src, empty, out = (os.path.join(folder, name) for name in ("in", "empty", "out"))
        for made in (src, empty):
            os.mkdir(made)
        first = make_pdf(os.path.join(src, "請求書 000.pdf"), PAGES)
        pdfs = [first] + [shutil.copy(first, os.path.join(src, f"請求書 {i:03d}.pdf")) for i in range(1, FILES)]
        image = make_image(os.path.join(folder, "seal.png"), (60, 60))
        starts, commands, scripts, bare = [], [], [], []
        for i in range(PAIRS):
            # In turn, each first every other time, so that a drift of the machine's load falls on both.
            for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                fresh(out)
                if which == 0:
                    scripts.append(script(pdfs, image, out))
                    fresh(out)
                    bare.append(script(pdfs, image, out, compacted=False))
                    continue
                took, done = command(empty, image, out)
                assert done.returncode == 0 and not done.stdout, done
                starts.append(took)
                took, done = command(src, image, out)
                assert done.returncode == 0 and len(done.stdout.splitlines()) == FILES, done.returncode
                commands.append(took)
    start = statistics.median(starts)
    work = [c - start for c in commands]
    ratios = sorted(w / s for w, s in zip(work, scripts))
    paired = statistics.median(ratios)
    print(f"{FILES} PDFs of {PAGES} pages, {PAIRS} runs each, in turn (median):")
    print(f"  the command's start-up {start:.3f} s (fastest {min(starts):.3f} s)")
    print(f"  the command {statistics.median(commands):.3f} s, {statistics.median(work):.3f} s after its start-up; "
          f"the script's process_pdf calls and compactions {statistics.median(scripts):.3f} s "
          f"(process_pdf alone {statistics.median(bare):.3f} s)")
    print(f"  pair by pair {', '.join(f'{r:.3f}' for r in ratios)}; median {paired:.3f}x "
          f"(goal: within {GOAL:.2f}x: {'met' if paired <= GOAL else 'MISSED'})")


if __name__ == "__main__":
    main()
