"""A notice after a day of notices: 1,001 notices shown and dismissed in a
window on a real Flet page, the time to show the first ones and the last
ones (from the window's notice to its dialog on the page, through the
window's state and its draw); and the same through the module's
show_dialog on the page alone, where every dialog stays in the page's
overlay."""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_page import open_window  # noqa: E402

import pdf_module as pm  # noqa: E402
from pdf_stamp.notices import Notice  # noqa: E402

NOTICES = 1001
SAMPLE = 10  # notices averaged at each end


def timed(show, dismiss):
    times = []
    for i in range(NOTICES):
        start = time.perf_counter()
        dlg = show(f"【ERROR】お知らせ {i}")
        times.append(time.perf_counter() - start)
        dismiss(dlg)
    return statistics.median(times[:SAMPLE]), statistics.median(times[-SAMPLE:]), times[-1]


def main():
    w, conn, close = open_window(keep_messages=False)

    def show(text):
        w.notice(Notice(text))
        return w.dialogs.open_now[-1]

    def dismiss(dlg):
        dlg.actions[0].on_click(None)  # 閉じる
        dlg.on_dismiss(None)  # the client's report that it is down
    first, last, final = timed(show, dismiss)
    left = len(w.page.overlay)
    assert not w.state.life.dialogs
    close()

    w, conn, close = open_window(keep_messages=False)
    page = w.page

    def show_on_page(text):
        pm.show_dialog(page, text)
        return page.dialog
    first_kept, last_kept, final_kept = timed(show_on_page, lambda dlg: page.close(dlg))
    kept = len(page.overlay)
    close()
    print(f"{NOTICES:,} notices shown and dismissed, median of {SAMPLE} at each end:")
    print(f"  the window (dismissed notices leave the page): first {first * 1e3:.2f} ms, last {last * 1e3:.2f} ms, "
          f"notice {NOTICES:,} {final * 1e3:.2f} ms; {left} controls left in the overlay")
    print(f"  show_dialog on the page alone (every dialog stays): first {first_kept * 1e3:.2f} ms, "
          f"last {last_kept * 1e3:.2f} ms, notice {NOTICES:,} {final_kept * 1e3:.2f} ms; {kept} in the overlay")


if __name__ == "__main__":
    main()
