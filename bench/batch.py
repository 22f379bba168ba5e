"""A batch against its PDFs stamped one by one: 20 PDFs of 50 pages stamped
by 20 separate process_pdf calls, each result compacted as the window
compacts every result (bench/compact.py says what that costs), and by the
window's batch run (each PDF's run counted, saved into the private folder,
compacted and linked to its own name, the count redrawn every 0.2 s on a
real Flet page), in turn, several times; then what the count's redraws and
the summary's cost the window."""

import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plain import fresh, stamped  # noqa: E402
from window_page import click, fill, open_window  # noqa: E402

from support.doubles import Sink  # noqa: E402
from support.samples import make_image, make_pdf  # noqa: E402

FILES, PAGES = 20, 50
PAIRS = 20
GOAL = 0.05  # the batch's share over the separate calls
DRAW_GOAL = 0.050  # seconds for a redraw of the count, and for the summary


def separate(pdfs, image, out):
    start = time.perf_counter()
    for pdf in pdfs:
        stamped(pdf, image, out)
    return time.perf_counter() - start


def batched(src, image, out):
    w, conn, close = open_window(keep_messages=False)
    fill(w, image=image, folder=out, width="10", height="10", every="1", pdf=src)
    v = w.state.view()
    assert v.can_run and v.files == FILES and sum(j.pages for j in v.jobs) == FILES * PAGES, v
    counts, summary = [], []
    draw_progress, run_ended = w.run.on_progress, w.run.on_end

    def count():
        t = time.perf_counter()
        draw_progress()
        counts.append(time.perf_counter() - t)

    def ended(outcome):
        t = time.perf_counter()
        run_ended(outcome)
        summary.append(time.perf_counter() - t)
    w.run.on_progress, w.run.on_end = count, ended
    start = time.perf_counter()
    click(w.form.stamp_button)
    w.run.wait()
    took = time.perf_counter() - start
    assert len(os.listdir(out)) == FILES and w.state.life.dialogs[-1].kind == "summary"
    close()
    return took, counts, summary


def main():
    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "in")
        os.mkdir(src)
        first = make_pdf(os.path.join(src, "請求書 00.pdf"), PAGES)
        pdfs = [first] + [shutil.copy(first, os.path.join(src, f"請求書 {i:02d}.pdf")) for i in range(1, FILES)]
        image = make_image(os.path.join(folder, "seal.png"), (60, 60))
        out = os.path.join(folder, "out")
        real_stdout, sys.stdout = sys.stdout, Sink()
        try:
            plain_times, batch_times, counts, summaries = [], [], [], []
            for i in range(PAIRS):
                # In turn, each first every other time, so that a drift of the machine's load falls on both.
                for which in ((0, 1) if i % 2 == 0 else (1, 0)):
                    fresh(out)
                    if which == 0:
                        plain_times.append(separate(pdfs, image, out))
                        continue
                    took, drawn, summed = batched(src, image, out)
                    batch_times.append(took)
                    counts += drawn
                    summaries += summed
        finally:
            sys.stdout = real_stdout
    a, b = statistics.median(plain_times), statistics.median(batch_times)
    share = b / a - 1
    ratios = sorted(y / x - 1 for x, y in zip(plain_times, batch_times))
    paired = statistics.median(ratios)
    print(f"{FILES} PDFs of {PAGES} pages, {PAIRS} runs each, in turn (median):")
    print(f"  {FILES} separate process_pdf calls and compactions {a:.3f} s; the window's batch {b:.3f} s: {share * 100:+.2f}%; "
          f"fastest of each {min(plain_times):.3f} s and {min(batch_times):.3f} s: "
          f"{(min(batch_times) / min(plain_times) - 1) * 100:+.2f}%")
    print(f"  pair by pair {', '.join(f'{r * 100:+.1f}%' for r in ratios)}; median {paired * 100:+.2f}% "
          f"(goal: within {GOAL * 100:.0f}%: {'met' if paired <= GOAL else 'MISSED'})")
    worst = max(counts) if counts else 0.0
    print(f"  the count: {len(counts) // PAIRS} redraws a run, {statistics.median(counts) * 1e3:.2f} ms each "
          f"(median), {worst * 1e3:.2f} ms at most (goal: under {DRAW_GOAL * 1e3:.0f} ms: "
          f"{'met' if worst < DRAW_GOAL else 'MISSED'})")
    print(f"  the summary of {FILES} PDFs: {statistics.median(summaries) * 1e3:.2f} ms (median), "
          f"{max(summaries) * 1e3:.2f} ms at most (goal: under {DRAW_GOAL * 1e3:.0f} ms: "
          f"{'met' if max(summaries) < DRAW_GOAL else 'MISSED'})")


if __name__ == "__main__":
    main()
