"""The window's preview: from an edit of a size field to the redrawn
overlay (the page render cached), and the first render of a page at pane
size, for an A4 page and for the last page of a 1000-page document.

The window runs on a real Flet page whose connection keeps the messages
that would go to the desktop client (bench/window_page.py), so an edit is
timed from the field's change handler to the overlay's update message handed
to the connection; the client's own painting is not in the figure."""

import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_page import fill, open_window  # noqa: E402

from pdf_stamp import preview  # noqa: E402
from pdf_stamp.events import Blurred  # noqa: E402
from support.samples import make_image, make_pdf  # noqa: E402

EDITS = 200
GOAL_MS = 50


def edits(folder):
    pdf = make_pdf(os.path.join(folder, "a4.pdf"), 5)
    image = make_image(os.path.join(folder, "stamp.png"), (600, 400), dpi=(300, 300))
    w, conn, close = open_window()
    fill(w, pdf=pdf, image=image)
    w.sense.send(Blurred("image"))  # the typed image read as a pick: it gives the ratio
    fill(w, pages="1")
    assert w.state.view().pane.page is not None and w.form.preview.box.visible
    times = []
    width = w.form.width
    for i in range(EDITS):
        width.value = f"{30 + i % 40}"
        before = len(conn.messages)
        start = time.perf_counter()
        width.on_change(None)
        times.append(time.perf_counter() - start)
        assert len(conn.messages) > before
    close()
    times.sort()
    p95 = times[int(0.95 * len(times))] * 1e3
    print(f"size edit -> overlay update (A4, {preview.PANE_W}x{preview.PANE_H} pane, cached render), {EDITS} edits:")
    print(f"  median {statistics.median(times) * 1e3:.2f} ms, p95 {p95:.2f} ms, "
          f"max {times[-1] * 1e3:.2f} ms (goal: under {GOAL_MS} ms: {'met' if times[-1] * 1e3 < GOAL_MS else 'MISSED'})")


def first_render(folder):
    a4 = make_pdf(os.path.join(folder, "one.pdf"), 1)
    long = make_pdf(os.path.join(folder, "long.pdf"), 1000)
    for label, path, index in (("A4 page", a4, 0), ("last page of 1000", long, 999)):
        opened, rendered = [], []
        for _ in range(5):
            r = preview.Renderer()
            start = time.perf_counter()
            r.page_count(path)
            mid = time.perf_counter()
            result = r.render(path, index)
            end = time.perf_counter()
            opened.append(mid - start)
            rendered.append(end - mid)
        print(f"first render at pane size, {label} ({result.width}x{result.height} px): "
              f"open {statistics.median(opened) * 1e3:.1f} ms + render {statistics.median(rendered) * 1e3:.1f} ms")
        start = time.perf_counter()
        r.render(path, index)
        print(f"  again from the cache: {(time.perf_counter() - start) * 1e6:.1f} µs")


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as folder:
        edits(folder)
        first_render(folder)
