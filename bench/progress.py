"""What the progress count and its redraws cost a run: 20,000 pages stamped
by process_pdf alone and the result compacted as the window compacts every
result (bench/compact.py says what that costs), and by the window's run
(its standard output a page counter, the count redrawn every 0.2 s on a
real Flet page), in turn. A
stamp of a few pixels keeps the run's own work per page small, so that the
count's share is as large as it can be."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_page import click, fill, open_window  # noqa: E402

import pdf_module as pm  # noqa: E402
from pdf_stamp import compact, run as stamp_run  # noqa: E402
from support.doubles import Sink  # noqa: E402
from support.samples import make_image, make_pdf  # noqa: E402

PAGES = 20000
PAIRS = 3
GOAL = 0.02


def clear(folder):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))


def plain(pdf, image, out):
    start = time.perf_counter()
    pm.process_pdf(pdf, image, out, "10", "10", "10", "10", "", "1", stamp_run.RunPage())
    compact.compact(os.path.join(out, "output.pdf"))
    return time.perf_counter() - start


def windowed(pdf, image, out):
    w, conn, close = open_window(keep_messages=False)
    fill(w, pdf=pdf, image=image, folder=out, width="10", height="10", every="1")
    assert w.state.view().can_run and len(w.state.view().pages) == PAGES
    drawn = []
    real = w.run.on_progress

    def draw():
        t = time.perf_counter()
        real()
        drawn.append(time.perf_counter() - t)
    w.run.on_progress = draw
    start = time.perf_counter()
    click(w.form.stamp_button)
    w.run.wait()
    took = time.perf_counter() - start
    assert os.path.exists(os.path.join(out, "output.pdf"))
    close()
    return took, drawn


def main():
    with tempfile.TemporaryDirectory() as folder:
        pdf = make_pdf(os.path.join(folder, "long.pdf"), PAGES)
        image = make_image(os.path.join(folder, "dot.png"), (4, 4))
        out = os.path.join(folder, "out")
        os.mkdir(out)
        real_stdout, sys.stdout = sys.stdout, Sink()
        try:
            plain_times, window_times, draws = [], [], []
            for _ in range(PAIRS):
                clear(out)
                plain_times.append(plain(pdf, image, out))
                clear(out)
                took, drawn = windowed(pdf, image, out)
                window_times.append(took)
                draws += drawn
        finally:
            sys.stdout = real_stdout
    a, b = statistics.median(plain_times), statistics.median(window_times)
    share = b / a - 1
    print(f"{PAGES:,} pages, {PAIRS} runs each, in turn (median):")
    print(f"  process_pdf and the compaction alone {a:.2f} s; counted, with the window's progress {b:.2f} s: "
          f"{share * 100:+.2f}% (goal: under {GOAL * 100:.0f}%: {'met' if share < GOAL else 'MISSED'})")
    print(f"  {len(draws) // PAIRS} redraws a run, {statistics.median(draws) * 1e3:.2f} ms each (median), "
          f"{sum(draws) / PAIRS / b * 100:.2f}% of the run")


if __name__ == "__main__":
    main()
