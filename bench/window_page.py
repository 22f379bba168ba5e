"""The window on a real Flet page for the benchmarks: its connection
processes the page's commands as the client connection does, and keeps
the messages only when asked to (a run of hundreds of page images would
otherwise measure the benchmark's own memory)."""

import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "tests")]

from support.flet_page import Opened, RecordingConnection, Storage  # noqa: E402


class Forgetful(RecordingConnection):
    """Processes the commands and counts the messages, keeping none."""

    def __init__(self):
        super().__init__()
        self.sent = 0
        self.messages = _Counter(self)


class _Counter(list):
    def __init__(self, conn):
        super().__init__()
        self.conn = conn

    def append(self, message):
        self.conn.sent += 1


def open_window(keep_messages=True):
    """(window, connection, close) on a page of its own."""
    # The window keeps its settings and stamp copies where a person's would go.
    os.environ.setdefault("XDG_DATA_HOME", tempfile.mkdtemp(prefix="pdf-stamp-bench-"))
    opened = Opened(Storage(), RecordingConnection() if keep_messages else Forgetful())
    return opened.w, opened.conn, lambda: opened.close(timeout=None)


def fill(w, **texts):
    """Each field's text into its control, then its change handler, as the
    person's typing reaches the window."""
    for name, text in texts.items():
        control = w.form.control(name)
        control.value = text
        control.on_change(None)


def click(control):
    control.on_click(None)


def resident_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2 ** 20
