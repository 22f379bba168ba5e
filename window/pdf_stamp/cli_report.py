"""What the stamp command says, and where. Standard output carries the
path of each result written, a line each as it lands, and nothing else
(with --json, the summary as one JSON document instead). Standard error
carries what the window would show a person: the announcement, the
progress (a tqdm bar on a terminal, a line per PDF otherwise, for logs)
and the summary, in the window's own words."""

import json
import os
import threading

from tqdm import tqdm

from pdf_stamp import batch, names
from pdf_stamp.form import FAILED, SAVED, SKIPPED
from pdf_stamp.judging import NO_PDFS, job_line
from pdf_stamp.notices import Notice
from pdf_stamp.run import TICK, FileResult, tally

BESIDE = "各PDFと同じフォルダ"
MADE = "（ないため作成します）"
STOPPING = "中止しています… 処理中のPDFは保存せず、残りのPDFは処理しません（もう一度押すと直ちに終了）"
ENDED = "中止しました（処理中のPDFは保存していません）"
OUT_GONE = "標準出力が閉じられたため中止しました"
OUT_FAILED = "標準出力に書き込めないため中止しました"  # a full disk, say: what it says follows
NOT_WRITTEN = "標準出力に書き込めません"
PLANNED = "planned"  # a dry run's status of a PDF it would stamp
DRY_RUN = "--dry-run のため何も書き込んでいません"


def stopped_status(signum):
    """The exit status of a command that a signal stopped, as shells give it."""
    return 128 + int(signum)


def status(results):
    """0 when every PDF went through, 1 when any was left out or failed."""
    return 0 if all(r.kind in (SAVED, PLANNED) for r in results) else 1


def as_json(results, summary, stopped=False, dry_run=False):
    """The summary as one JSON document: what became of each PDF, in order."""
    return json.dumps({
        "summary": summary, "stopped": stopped, "dry_run": dry_run,
        "counts": tally(results, (PLANNED if dry_run else SAVED, FAILED, SKIPPED)),
        "files": [{"pdf": os.path.abspath(r.pdf), "status": r.kind,
                   "output": os.path.abspath(r.output) if r.output else None,
                   "reason": r.reason, "detail": r.detail} for r in results],
    }, ensure_ascii=False, indent=2)


def _drawable(stream):
    """Whether a bar can be drawn on stream: a terminal that says its width
    (one of no columns, as some pseudo-terminals say, would show nothing)."""
    try:
        return stream.isatty() and os.get_terminal_size(stream.fileno()).columns > 0
    except (AttributeError, OSError, ValueError):
        return False


class Report:
    def __init__(self, out, err, json_out, prog):
        self.out, self.err, self.json_out, self.prog = out, err, json_out, prog
        self.bar = None
        self.progress = None
        self.heard_of = 0  # PDFs done with
        self.entries = 0  # of how many
        self.before = 0  # PDFs stamped in the groups before the one under way
        self.out_gone = False

    def say(self, text=""):
        """A line for the person, above the bar where there is one."""
        if self.bar is not None:
            tqdm.write(text, file=self.err)
        else:
            print(text, file=self.err, flush=True)

    def put(self, line):
        """A line of standard output, which may be the bar's terminal too:
        the bar is taken off while it is written, then drawn again below it."""
        if self.bar is None:
            print(line, file=self.out, flush=True)
            return
        with tqdm.external_write_mode(file=self.err):
            print(line, file=self.out, flush=True)

    def failed(self, said):
        """What keeps the whole command from running (a Notice or a
        sentence), said; the exit status."""
        if isinstance(said, Notice):
            said = said.sentence() + (f"（{said.detail}）" if said.detail else "")
        self.say(f"{self.prog}: {said}")
        return 1

    # --- before the run ------------------------------------------------------------

    def announce(self, judged, gathered, out, made, proposed=None):
        """The announcement, as the window's form says it, with what the
        inputs hold that is not read; `proposed`, the stamp's (width,
        height) in mm where no --size gave it, as the window's fields would
        show it."""
        for r in gathered.unread:
            self.say(r.line())
        for folder in gathered.empty:
            self.say(f"{NO_PDFS}: {folder}")
        if not judged.jobs:
            return
        self.say(judged.headline)
        for line in judged.lines:
            self.say(f"  {line}")
        for warning in judged.warnings:
            self.say(f"⚠ {warning}")
        if proposed:
            self.say(f"大きさ: {proposed[0]} × {proposed[1]} mm（画像の解像度から）")
        self.say(judged.naming)
        self.say(f"保存先: {names.shown(out) if out else BESIDE}{MADE if made else ''}")

    def plan(self, unread, jobs):
        """A dry run: each PDF as the window's list says it, with the name
        its result would take; the exit status."""
        taken: dict[str, set] = {}
        planned = list(unread)
        for j in jobs:
            text, _ = job_line(j)
            self.say(text)
            if j.request is None:
                planned.append(FileResult.left_out(j))
                continue
            folder = j.request.folder
            name = batch.planned(folder, j.pdf, taken.setdefault(folder, set()))
            taken[folder].add(name)
            path = os.path.abspath(os.path.join(folder, name))
            self.say(f"　→ {names.shown(path)}")
            planned.append(FileResult(j.pdf, PLANNED, path, reason=j.headline))
        saving = sum(r.kind == PLANNED for r in planned)
        summary = f"{DRY_RUN}（{sum(r.counted for r in planned)} 個のPDFのうち {saving} 個を保存します）"
        self.say(summary)
        if self.json_out and not self.put_json(as_json(planned, summary, dry_run=True)):
            return 1
        return status(planned)

    # --- the run ----------------------------------------------------------------------

    def start(self, progress, entries):
        """The run begins: `entries` results are to come (each PDF's, and
        each input's that was not read)."""
        self.progress, self.entries = progress, entries
        if _drawable(self.err):
            # A thread's lock, not a process's: nothing of tqdm's own starts beside the run.
            tqdm.set_lock(threading.RLock())
            tqdm.monitor_interval = 0
            self.bar = tqdm(total=progress.total, unit="ページ", file=self.err, dynamic_ncols=True,
                            mininterval=TICK, desc="処理中")

    def beat(self):
        """The count as it stands, every TICK seconds of the run's pages."""
        bar, p = self.bar, self.progress
        if bar is not None and p is not None:
            bar.set_postfix_str(f"{min(self.before + p.file, p.files):,} / {p.files:,} ファイル", refresh=False)
            bar.update(p.done - bar.n)

    def heard(self, result):
        """A PDF done with (run.counted_batch's on_result): its result's
        path out at once, and its line where there is no bar."""
        self.heard_of += 1
        if result.kind == SAVED and not self.json_out and not self.out_gone:
            try:
                self.put(os.path.abspath(result.output))
            except OSError as exc:
                # No one reads the paths any more (or nothing takes them): the rest would be written unseen.
                self.out_gone = True
                if self.progress is not None:
                    self.progress.stop_requested = True
                self.say(OUT_GONE if isinstance(exc, BrokenPipeError) else f"{OUT_FAILED}（{exc.strerror or exc}）")
        if self.bar is None:
            self.say(f"[{self.heard_of:,}/{max(self.entries, self.heard_of):,}] {result.line()}")
        else:
            if result.kind != SAVED:
                self.say(result.line())
            self.beat()

    def stopping(self):
        self.say(STOPPING)

    def interrupted(self):
        self.end()
        self.say(ENDED)

    def end(self):
        if self.bar is not None:
            self.beat()
            self.bar.close()
            self.bar = None

    # --- after it -----------------------------------------------------------------------

    def summary(self, outcome):
        """The window's summary: its sentence, and each PDF left out or
        failed with why; with --json, the summary on standard output."""
        self.say(outcome.notice.sentence_text)
        for r in outcome.results:
            if r.kind != SAVED:
                self.say(f"  {r.line()}")
        if self.json_out and not self.out_gone:
            self.put_json(as_json(outcome.results, outcome.notice.sentence_text, outcome.stopped))

    def put_json(self, text):
        """The JSON on standard output; whether it got there (what kept it
        from it is said)."""
        try:
            print(text, file=self.out, flush=True)
        except OSError as exc:
            self.out_gone = True
            self.say(f"{NOT_WRITTEN}（{exc.strerror or exc}）")
            return False
        return True

    def status(self, results):
        """The exit status of a run that no signal stopped."""
        return 1 if self.out_gone else status(results)
