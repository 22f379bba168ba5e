"""What the window adds to a run: 1,000 pages stamped by process_pdf
alone and the result compacted as the window compacts every result
(bench/compact.py says what that costs), and the same run from the
window's stamp button to its result notice (the settings kept at the
click, standard output a page counter, the count redrawn every 0.2 s on
a real Flet page, the notice drawn), in turn, each first every other time.
A stamp of a few pixels keeps the run's own work per page small, so that
what the window adds is as large a share as it can be; a run this short
shows the costs that do not grow with the pages. The same run on a thread
of its own beside an open window, with none of the window's code in its
path, tells what the window's code costs from what its being there does
(the preview's open document, MuPDF's store as it leaves it)."""

import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plain import stamped  # noqa: E402
from window_page import click, fill, open_window  # noqa: E402

from pdf_stamp import run as stamp_run  # noqa: E402
from pdf_stamp.state import Progress  # noqa: E402
from support.doubles import Sink  # noqa: E402
from support.samples import make_image, make_pdf  # noqa: E402

PAGES = 1000
PAIRS = 15
GOAL = 0.02  # the window's share over the run alone


def clear(folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


def alone(pdf, image, out):
    start = time.perf_counter()
    stamped(pdf, image, out)
    return time.perf_counter() - start


def settled():
    """Waits for the window's start-up work (the client's old storage read
    on a first launch, the image's paper judged) to end, as it has long
    before a person's click: clicked within milliseconds of the pick, the
    run would share the interpreter with it."""
    deadline = time.monotonic() + 30
    while threading.active_count() > 1:
        if time.monotonic() > deadline:
            raise RuntimeError(f"the window's threads did not end: {[t.name for t in threading.enumerate()]}")
        time.sleep(0.005)


def ready(pdf, image, out, data):
    """(window, close): a window with the run's fields filled in, its
    start-up work done. A data folder of its own: the click writes the
    settings, as a person's first run of the day does."""
    shutil.rmtree(data, ignore_errors=True)
    os.environ["XDG_DATA_HOME"] = data
    w, conn, close = open_window(keep_messages=False)
    fill(w, pdf=pdf, image=image, folder=out, width="10", height="10", every="1")
    assert w.state.view().can_run and len(w.state.view().pages) == PAGES
    settled()
    return w, close


def beside(pdf, image, out, data):
    """The run alone, counted on a thread as the window runs it, while a window is open."""
    w, close = ready(pdf, image, out, data)
    request = w.state.request()
    took = []

    def run():
        start = time.perf_counter()
        stamp_run.counted_run(request, Progress(PAGES))
        took.append(time.perf_counter() - start)
    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    close()
    return took[0]


def windowed(pdf, image, out, data):
    w, close = ready(pdf, image, out, data)
    marks = {}
    draw, ended = w.run.on_progress, w.run.on_end
    drawn = []

    def progress():
        t = time.perf_counter()
        draw()
        drawn.append(time.perf_counter() - t)

    def end(outcome):
        marks["end"] = time.perf_counter()
        ended(outcome)
        marks["shown"] = time.perf_counter()
    w.run.on_progress, w.run.on_end = progress, end
    start = time.perf_counter()
    click(w.form.stamp_button)
    marks["click"] = time.perf_counter()
    w.run.wait()
    took = time.perf_counter() - start
    assert os.path.exists(os.path.join(out, "output.pdf")) and w.state.life.dialogs[-1].kind == "result"
    close()
    return took, marks["click"] - start, marks["shown"] - marks["end"], drawn


def main():
    with tempfile.TemporaryDirectory() as folder:
        pdf = make_pdf(os.path.join(folder, "long.pdf"), PAGES)
        image = make_image(os.path.join(folder, "dot.png"), (4, 4))
        out = os.path.join(folder, "out")
        os.mkdir(out)
        real_stdout, sys.stdout = sys.stdout, Sink()
        try:
            plain_times, window_times, beside_times, clicks, ends, draws = [], [], [], [], [], []
            for i in range(PAIRS):
                for which in ((0, 1, 2) if i % 2 == 0 else (2, 1, 0)):
                    clear(out)
                    if which == 0:
                        plain_times.append(alone(pdf, image, out))
                        continue
                    if which == 2:
                        beside_times.append(beside(pdf, image, out, os.path.join(folder, "data")))
                        continue
                    took, at_click, at_end, drawn = windowed(pdf, image, out, os.path.join(folder, "data"))
                    window_times.append(took)
                    clicks.append(at_click)
                    ends.append(at_end)
                    draws += drawn
        finally:
            sys.stdout = real_stdout
    a, b = statistics.median(plain_times), statistics.median(window_times)
    paired = statistics.median(y / x for x, y in zip(plain_times, window_times))
    print(f"{PAGES:,} pages, {PAIRS} runs each, in turn (median):")
    print(f"  process_pdf and the compaction alone {a * 1e3:.1f} ms; from the window's button to its notice "
          f"{b * 1e3:.1f} ms: {paired:.3f}x pair by pair (goal: under {1 + GOAL:.2f}x: "
          f"{'met' if paired < 1 + GOAL else 'MISSED'}); fastest of each "
          f"{min(window_times) / min(plain_times):.3f}x")
    print(f"  of which the click (the settings kept, the run started) {statistics.median(clicks) * 1e3:.2f} ms, "
          f"the notice drawn {statistics.median(ends) * 1e3:.2f} ms, {len(draws) // PAIRS} redraws of the count "
          f"{statistics.median(draws) * 1e3:.2f} ms each")
    there = statistics.median(y / x for x, y in zip(plain_times, beside_times))
    print(f"  the run alone beside an open window, none of its code in the path: {there:.3f}x "
          f"({statistics.median(beside_times) * 1e3:.1f} ms); the window's own code: "
          f"{statistics.median(y / x for x, y in zip(beside_times, window_times)):.3f}x of that")


if __name__ == "__main__":
    main()
