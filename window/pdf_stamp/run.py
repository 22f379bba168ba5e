"""One stamping run at a time, on a thread of its own, counted and
stoppable.

The run prints one "DEBUG: Inserting image at …" line per page before it
places the image there. While it runs, standard output is a stream that
passes every line on and counts those of the run's thread. The count is the
progress; a stop asked for is raised from that same line as `Stopped`, which
derives from BaseException: the run catches only Exception (around each
page and around the save), so the exception leaves the run before its next
page and before the save, and nothing is written.

PyMuPDF's page insertions hold the interpreter's lock for seconds at a
time, however often another thread asks for it: a thread of its own that
redraws the count would wait that long, and so would the framework's
threads that deliver a click on Stop. So every TICK seconds the run's own
page line redraws the count and then lets the other threads have the lock
for a moment. The thread that redraws the count where no page line comes
(while the stamp's copy is made, during a save) sleeps while they come:
each of its wake-ups took the lock from the run and cost it more than the
redraw (a 1,000-page run 4 % longer).

A batch runs process_pdf once per PDF, one after another, each counted
into the same progress; a stop asked for drops the PDF under way whole
(or, during its save, lets it finish) and leaves the rest undone.

Every result is then saved again compact and marked as the window's own
(compact.py), as part of its save: a batch's in the private folder before
it takes its name, a single run's over the name the module claimed."""

import os
import sys
import threading
import time
import traceback
from dataclasses import dataclass, replace
from typing import cast

import flet as ft
import pdf_module as pm

from pdf_stamp import batch, compact, names, notices
from pdf_stamp.form import FAILED, SAVED, SKIPPED, stamped_count
from pdf_stamp.trace import trace

PAGE_LINE = "DEBUG: Inserting image at "
TICK = 0.2  # seconds between progress redraws


class Stopped(BaseException):
    """The person stopped the run."""


class PageCounter:
    """Standard output during a run: writes pass through; the run thread's
    page lines count, and raise Stopped once a stop is asked for."""

    def __init__(self, target, progress, thread, beat=None, quiet=None):
        self.target, self.progress, self.thread, self.beat = target, progress, thread, beat
        self.quiet = quiet  # set while no page line comes (threading.Event)
        self.next_beat = time.monotonic() + TICK

    def write(self, text):
        if text.startswith(PAGE_LINE) and threading.get_ident() == self.thread:
            p = self.progress
            if p.stop_requested:
                raise Stopped()
            p.done += 1
            if p.done >= (p.total if p.end is None else p.end):
                p.saving = True  # the last page; what follows is the save
                if self.quiet is not None:
                    self.quiet.set()
            elif self.quiet is not None and self.quiet.is_set():
                self.quiet.clear()  # the pages beat on their own
            if self.beat is not None and time.monotonic() >= self.next_beat:
                self.beat()
                time.sleep(0)  # the lock, for a moment, to the threads that wait for it
                self.next_beat = time.monotonic() + TICK
        if self.target is None:  # a build without a console has no standard output
            return len(text)
        return self.target.write(text)

    def flush(self):
        if self.target is not None:
            self.target.flush()

    def __getattr__(self, name):
        return getattr(self.target, name)


class RunPage:
    """The page the run reports to: it keeps the run's own notice texts for
    the window to word and show."""

    def __init__(self):
        self.dialog = None
        self.texts = []

    def open(self, dlg):
        title = getattr(dlg, "title", None)
        self.texts.append(getattr(title, "value", title))

    def update(self):
        pass


class Outcome:
    def __init__(self, notice, output=None, stopped=False, results=(), folder="", plain=""):
        self.notice, self.output, self.stopped = notice, output, stopped
        self.results, self.folder = results, folder  # a batch's FileResult per PDF, and where it saved
        self.plain = plain  # why the output stayed as the module saved it, not compact


@dataclass(frozen=True)
class FileResult:
    """What became of one PDF of a batch."""
    pdf: str
    kind: str  # SAVED, FAILED or SKIPPED
    output: str = ""
    reason: str = ""  # why it failed or was skipped, in a sentence; for a saved one, what it lost
    detail: str = ""  # the library's text, where there is one
    counted: bool = True  # a PDF (form.Job.counted)

    @classmethod
    def left_out(cls, job):
        """A job the batch does not stamp (form.Job), as its summary lists it."""
        return cls(job.pdf, job.kind, reason=job.reason, counted=job.counted)

    def line(self):
        name = names.shown(os.path.basename(self.pdf))
        if self.kind == SAVED:
            return f"保存: {name} → {names.shown(os.path.basename(self.output))}" + (
                f"（{self.reason}）" if self.reason else "")
        head = "失敗" if self.kind == FAILED else "スキップ"
        return f"{head}: {name}（{self.reason}{'、' + self.detail if self.detail else ''}）"


STOPPED_HERE = "中止したため保存していません"
# As the notice of a single run says it again after the run: the warning before it is easily missed.
PROTECTION_DROPPED = "元のPDFの保護は引き継がれていません"
NOT_REACHED = "中止したため処理していません"
# A result that could not be saved again compact is kept whole as the module saved it.
NOT_COMPACT = "小さくできなかったため、そのままの大きさで保存しました"
# Another program put its own file under the result's name meanwhile: that file is left as it is.
REPLACED = "保存したPDFは、小さくする前に別のファイルに置き換えられました"


def compacted(path):
    """The result at path saved again compact (compact.compact); "" when
    it was, else why it is kept as it was, naming no file."""
    try:
        compact.compact(path)
    except compact.Replaced:
        return REPLACED
    except Exception as exc:
        print("pdf_stamp: compacting the result failed:", file=sys.stderr)
        traceback.print_exc(file=sys.stderr)
        said = notices.describe(batch.bare(exc))
        return f"{NOT_COMPACT}（{type(exc).__name__ if compact.PART in said else said}）"
    return ""


def counted_run(request, progress, beat=None, quiet=None):
    """process_pdf on request, counted into progress, on this thread;
    beat() every TICK seconds of pages, `quiet` (a threading.Event) cleared
    while the pages come. Returns the Outcome; never raises but what the
    host raises beyond Exception."""
    page = RunPage()
    counter = PageCounter(sys.stdout, progress, threading.get_ident(), beat, quiet)
    sys.stdout = counter
    try:
        r = request
        pm.process_pdf(r.pdf, r.image, r.folder, r.x, r.y, r.width, r.height, r.pages, r.every,
                       cast(ft.Page, page))  # the run uses only dialog, open and update
    except Stopped:
        progress.stopped = True
        return Outcome(notices.stopped(progress), stopped=True)
    except Exception as exc:
        print("pdf_stamp: process_pdf failed:", file=sys.stderr)
        traceback.print_exc(file=sys.stderr)
        return Outcome(notices.run_failure(request, exc))
    finally:
        if sys.stdout is counter:
            sys.stdout = counter.target
        if quiet is not None:
            quiet.set()
    if not page.texts:
        return Outcome(notices.Notice("処理の結果が分かりません", request.pdf))
    notice = notices.run_outcome(page.texts[-1], request)
    if not notice.error:
        plain = compacted(notice.subject)
        return Outcome(replace(notice, detail=plain) if plain else notice, output=notice.subject, plain=plain)
    # A failed save has left nothing of itself: the module takes it away.
    return Outcome(notice)


def counted_batch(jobs, folder, progress, beat=None, image=None, on_result=None, quiet=None):
    """Each job's process_pdf in turn on this thread, counted into
    progress (beat and quiet as counted_run's), its result moved to its own
    name in folder (batch.place); `image` replaces the image path (the
    stamp's copy). Returns the Outcome with a FileResult per job; one PDF
    that fails is said and the others go on. on_result(FileResult), when
    given, hears of each PDF as soon as it is done with, on this thread."""
    results: list[FileResult] = []

    def done(result):
        results.append(result)
        if on_result is not None:
            on_result(result)
    try:
        staging = batch.staging(folder)
    except OSError as exc:
        refused = notices.folder_failure(folder, exc)
        for j in jobs:
            done(FileResult(j.pdf, j.kind or FAILED, reason=j.reason or refused.sentence(), detail=refused.detail,
                            counted=j.counted))
        return batch_outcome(results, folder, False)
    stopped = False
    number = 0  # the PDF under way among those stamped, as the count says it
    try:
        for job in jobs:
            if job.request is None:
                done(FileResult.left_out(job))
                continue
            number += 1
            if progress.stop_requested:
                stopped = True
                done(FileResult(job.pdf, SKIPPED, reason=NOT_REACHED))
                continue
            progress.file, progress.saving, progress.end = number, False, progress.done + job.pages
            request = replace(job.request, folder=staging, image=image or job.request.image)
            outcome = counted_run(request, progress, beat, quiet)
            if outcome.stopped:
                stopped = True
                done(FileResult(job.pdf, SKIPPED, reason=STOPPED_HERE))
                continue
            if outcome.output is None:
                progress.done = progress.end  # its pages are behind the run, stamped or not
                n = outcome.notice
                # The PDF's own path goes without saying beside its name; the
                # private folder is named as the folder it stands for.
                reason = n.sentence_text if n.subject == job.pdf else n.sentence()
                done(FileResult(job.pdf, FAILED, reason=reason.replace(staging, folder),
                                detail=n.detail.replace(staging, folder)))
                continue
            lost = "、".join(filter(None, (PROTECTION_DROPPED if job.protection else "", outcome.plain)))
            try:
                placed = batch.place(outcome.output, folder, job.pdf)
            except OSError as exc:
                refused = notices.folder_failure(folder, exc)
                done(FileResult(job.pdf, FAILED, reason=refused.sentence(), detail=refused.detail))
                continue
            done(FileResult(job.pdf, SAVED, placed, reason=lost))
    finally:
        batch.clear(staging)
    progress.stopped = stopped
    return batch_outcome(results, folder, stopped)


# How a summary counts a file that is no PDF at all: apart from the PDFs, whose count it is not in.
NOT_PDF = "not_pdf"


def tally(results, kinds=(SAVED, FAILED, SKIPPED)):
    """{kind: how many} of the PDFs among results, and NOT_PDF: how many
    files were no PDF; each result counted once."""
    counts = {kind: sum(r.kind == kind and r.counted for r in results) for kind in kinds}
    return counts | {NOT_PDF: sum(not r.counted for r in results)}


def batch_outcome(results, folder, stopped):
    counts = tally(results)
    n = sum(r.counted for r in results)
    if stopped:
        sentence = f"中止しました: {n} 個のPDFのうち {counts[SAVED]} 個を保存しました"
    else:
        sentence = f"{n} 個のPDFを処理しました: 保存 {counts[SAVED]} 個" + "".join(
            f"・{word} {counts[kind]} 個" for kind, word in ((FAILED, "失敗"), (SKIPPED, "スキップ")) if counts[kind])
        if counts[NOT_PDF]:
            sentence += f"（ほかにPDFではないファイル {counts[NOT_PDF]} 個）"
    failed = [r.line() for r in results if r.kind == FAILED]
    notice = notices.Notice(sentence, folder, " / ".join(failed), error=bool(failed) and not stopped)
    return Outcome(notice, stopped=stopped, results=tuple(results), folder=folder)


class StampRun:
    """Starts runs off the framework's threads; reports progress every TICK
    seconds and the Outcome once, from the run's own threads."""

    def __init__(self, state, on_progress, on_end):
        self.state, self.on_progress, self.on_end = state, on_progress, on_end
        self.thread = None

    def start(self, request, total, prepare=None, jobs=()):
        """Starts a run unless one is under way; says whether it started.
        `prepare()`, when given, runs first on the run's thread and returns
        the request to run (or an Outcome that ends it there). With `jobs`
        (form.Job per PDF) it is a batch into request's folder."""
        with self.state.lock:
            if self.state.progress is not None:
                return False
            progress = self.state.begin_run(total, stamped_count(jobs))
            self.thread = threading.Thread(target=self._work, args=(request, progress, prepare, jobs),
                                           name="stamp-run")
            self.thread.start()
        return True

    def stop(self):
        with self.state.lock:
            p = self.state.progress
            if p is None or not p.can_stop:
                return False
            p.stop_requested = True
            return True

    def _work(self, request, progress, prepare, jobs=()):
        trace("run", state="start")
        finished, quiet = threading.Event(), threading.Event()
        quiet.set()
        ticker = threading.Thread(target=self._tick, args=(finished, quiet), name="stamp-progress", daemon=True)
        ticker.start()
        outcome = None
        try:
            if prepare is not None:
                prepared = prepare()
                if isinstance(prepared, Outcome):
                    outcome = prepared
                else:
                    request = prepared
            beat = lambda: self._report(self.on_progress)  # noqa: E731
            if outcome is None and jobs:
                image = request.image if prepare is not None else None
                outcome = counted_batch(jobs, request.folder, progress, beat, image, quiet=quiet)
            elif outcome is None:
                outcome = counted_run(request, progress, beat, quiet)
        except Exception as exc:
            traceback.print_exc(file=sys.stderr)
            outcome = Outcome(notices.run_failure(request, exc))
        finally:
            finished.set()
            quiet.set()
            ticker.join()
            self.state.end_run()
            self._report(self.on_end, outcome)
            trace("run", state="end", stopped=bool(outcome and outcome.stopped))

    def _tick(self, finished, quiet):
        # Where no page line comes: while a copy is made, and during the save.
        while True:
            quiet.wait()  # the pages beat on their own: no wake-up while they come
            if finished.wait(TICK):
                return
            if quiet.is_set():
                self._report(self.on_progress)

    @staticmethod
    def _report(callback, *args):
        # The window may be going away; its drawing failing must not end the run's thread badly.
        try:
            callback(*args)
        except Exception:
            traceback.print_exc(file=sys.stderr)

    def wait(self, timeout=None):
        thread = self.thread
        if thread is not None:
            thread.join(timeout)
