"""One stamping run at a time, off the framework's event loop, with the
window showing that it is busy."""

import threading
from dataclasses import astuple, dataclass

import pdf_module as pm

from pdf_stamp import notices
from pdf_stamp.trace import trace


@dataclass
class Request:
    # The fields' texts as the form holds them (a Flet field's value may be None).
    pdf: str | None
    image: str | None
    folder: str | None
    x: str | None
    y: str | None
    width: str | None
    height: str | None
    pages: str | None
    every: str | None


class StampRun:
    def __init__(self, page, set_busy):
        self.page, self.set_busy = page, set_busy
        self.gate = threading.Lock()

    @property
    def running(self):
        return self.gate.locked()

    def start(self, request):
        """Starts a run unless one is under way; says whether it started.
        Clicks arrive on several pool threads at once, so the gate is taken
        before anything else happens."""
        if not self.gate.acquire(blocking=False):
            return False
        try:
            self.set_busy(True)
            self.page.run_thread(self._work, request)
        except BaseException:
            self.gate.release()
            raise
        return True

    def _work(self, request):
        trace("run", state="start")
        try:
            notices.guarded(self.page, lambda exc: notices.run_failure(request, exc),
                            pm.process_pdf, *astuple(request), self.page)
        finally:
            self.gate.release()
            self.set_busy(False)
            trace("run", state="end")
