"""The window's dialogs on the page: notices through the module's own
`show_dialog`, the exit question through its `confirm_exit`, and the
window's own questions, all taken off the page once they are dismissed;
and `OnScreen`, which keeps the page's dialogs to those of the View.

Flet's `page.open` puts every dialog into the page's overlay and keeps it
there; a window left open all day would send and diff a thousand closed
dialogs with every new one. The module's functions see the page through
`_Showing`, which gives the dialog they make its dismissal handling just
before it opens.

Every dialog is modal: it goes only by its buttons or Esc (which the
window's keys take, pdf_stamp.steps), never by a click beside it, which
lost a 200-line summary unseen when 中止 was pressed as the batch ended.
Only the dialog is sent to the client as it opens and closes, never the
whole page."""

import sys
import traceback
from typing import cast

import flet as ft
import pdf_module as pm
from flet.core.page import Offstage

from pdf_stamp import notices, values
from pdf_stamp.form import FAILED, SAVED
from pdf_stamp.judging import job_line
from pdf_stamp.events import Answered, CloseAnswered
from pdf_stamp.seal_dialog import SealDialog
from pdf_stamp.values import CLOSE, EXIT, FOLDER, LIST, RESULT, SEAL, SUMMARY
from pdf_stamp.view import close_question, close_title

WARN = "#BF360C"
# A list of a batch's PDFs scrolls past this many lines.
LIST_HEIGHT = 360


class _Showing:
    """The page as the module's dialog functions see it: they use only
    `dialog`, `open`, `close`, `update` and `window`."""

    def __init__(self, dialogs, prepare):
        self._dialogs, self._page, self._prepare = dialogs, dialogs.page, prepare

    @property
    def dialog(self):
        return self._page.dialog

    @dialog.setter
    def dialog(self, value):
        self._page.dialog = value

    @property
    def window(self):
        return self._page.window

    def open(self, dlg):
        self._prepare(dlg)
        self._page.open(dlg)

    def close(self, dlg):
        self._dialogs.close(dlg)

    def update(self):
        pass  # open and close have sent the dialog itself: nothing else on the page changed


class Dialogs:
    def __init__(self, page):
        self.page = page
        # The control that holds the page's overlay: a dialog taken off the
        # page is sent with it alone, not with the whole page.
        self.offstage = next((c for c in page._get_children() if isinstance(c, Offstage)), page)
        self.open_now: list = []  # shown and not yet closed, oldest first
        self.on_closed = lambda dlg: None  # told of every dialog that leaves the screen

    def _prepare(self, dlg, actions=None, on_dismiss=None):
        def dismissed(e):
            self._dismissed(dlg)
            if on_dismiss is not None:
                on_dismiss()
        dlg.on_dismiss = dismissed
        dlg.modal = True
        if actions:
            dlg.actions = list(actions)
        self.open_now.append(dlg)

    def _closed(self, dlg):
        """dlg is no longer shown (it may still be fading out)."""
        if dlg in self.open_now:
            self.open_now.remove(dlg)
            self.on_closed(dlg)
        # The exit question's buttons close the page's dialog of the moment:
        # that is the one still open on top, not one that is gone.
        if getattr(self.page, "dialog", None) is dlg:
            self.page.dialog = self.open_now[-1] if self.open_now else None

    def _dismissed(self, dlg):
        """The client has taken dlg down (closed from here, with Esc or by a
        click beside it): it leaves the page. Taken off any sooner, the
        client would keep an empty dialog on screen."""
        self._closed(dlg)
        page = self.page
        if dlg in page.overlay:
            page.overlay.remove(dlg)
            self.offstage.update()

    def any_open(self):
        return bool(self.open_now)

    def notice(self, notice, actions=None):
        """Shows notice (notices.Notice or a text) through the module's
        notice dialog; `actions(close)` makes buttons for it."""
        holder: list = []

        def close(e=None):
            if holder:
                self.close(holder[0])

        def prepare(dlg):
            holder.append(dlg)
            self._prepare(dlg, actions(close) if actions else [ft.TextButton("閉じる", on_click=close)])
        try:
            pm.show_dialog(cast(ft.Page, _Showing(self, prepare)), notices.shown(notice))
        except Exception:
            traceback.print_exc(file=sys.stderr)
        return holder[0] if holder else None

    def confirm_exit(self):
        """The module's exit question; returns its dialog."""
        holder: list = []

        def prepare(dlg):
            holder.append(dlg)
            self._prepare(dlg)
        notices.guarded(self, lambda exc: notices.Notice("終了の確認を表示できません", detail=notices.describe(exc)),
                        pm.confirm_exit, cast(ft.Page, _Showing(self, prepare)))
        return holder[0] if holder else None

    def ask(self, title, content, actions, on_dismiss=None):
        """The window's own question; `actions(close)` makes its buttons.
        `content` is a text or a control."""
        holder: list = []

        def close(e=None):
            if holder:
                self.close(holder[0])
        body = ft.Text(content) if isinstance(content, str) and content else (content or None)
        dlg = ft.AlertDialog(title=ft.Text(title), content=body)
        holder.append(dlg)
        self._prepare(dlg, actions(close), on_dismiss)
        self.page.dialog = dlg
        self.page.open(dlg)
        return dlg

    def close(self, dlg):
        """Closes dlg; the client's report that it is down takes it off the page."""
        if dlg not in self.open_now:
            return
        try:
            self.page.close(dlg)
        except Exception:
            traceback.print_exc(file=sys.stderr)
        self._closed(dlg)

    def close_all(self):
        for dlg in list(self.open_now):
            self.close(dlg)


class OnScreen:
    """The View's dialogs on the page: each opened once it is in the View
    and closed once it has left it. One that leaves the screen by itself
    (its own button, Esc, a click beside it) is reported through gone(id);
    the buttons of the window's own dialogs send their answers as events
    through send(event)."""

    def __init__(self, dialogs, send, gone, lock):
        self.dialogs, self.send, self.gone, self.lock = dialogs, send, gone, lock  # the state's
        self.shown: dict = {}  # the View's dialog id: its dialog on the page
        self.seals: dict = {}  # the View's SEAL dialog id: its SealDialog
        # Ids of dialogs that left by themselves while the View may still
        # hold them: a button's handler runs off the state's lock, so a
        # step from another thread can draw between the dialog leaving and
        # gone(id) being stepped, and would open the question again.
        self.left: set = set()
        dialogs.on_closed = self._closed

    def draw(self, v, drawn):
        wanted = {dialog.id for dialog in v.dialogs}
        self.left &= wanted
        for gone in [i for i in self.shown if i not in wanted]:
            self.seals.pop(gone, None)
            self.dialogs.close(self.shown.pop(gone))
        before = {d.id: d for d in drawn.dialogs} if drawn is not None else {}
        for dialog in v.dialogs:
            if dialog.id in self.left:
                continue
            if dialog.id not in self.shown:
                dlg = self._open(dialog, v.busy)
                if dlg is None:
                    self.gone(dialog.id)
                else:
                    self.shown[dialog.id] = dlg
            elif dialog.kind == CLOSE and drawn is not None and v.busy != drawn.busy:
                dlg = self.shown[dialog.id]
                dlg.title.value = close_title(v.busy)
                dlg.actions[0].disabled = v.busy is None or not v.busy.can_stop
                dlg.update()
            elif dialog.kind == SEAL and dialog.id in self.seals and before.get(dialog.id) != dialog:
                self.seals[dialog.id].refresh(dialog.seal)
                self.shown[dialog.id].update()

    def _open(self, dialog, busy):
        def answer(what):
            return lambda e: self.send(Answered(dialog.id, what))

        def close_answer(what):
            return lambda e: self.send(CloseAnswered(what))
        if dialog.kind == EXIT:
            return self.dialogs.confirm_exit()
        if dialog.kind == CLOSE:
            return self.dialogs.ask(
                close_title(busy), close_question(busy),
                lambda close: [
                    ft.TextButton("中止して終了", disabled=busy is None or not busy.can_stop,
                                  on_click=close_answer(values.STOP_AND_QUIT)),
                    ft.TextButton("完了を待って終了", on_click=close_answer(values.WAIT_AND_QUIT)),
                    ft.TextButton("戻る", on_click=close_answer(values.BACK))])
        if dialog.kind == FOLDER:
            return self.ask_folder(dialog.path, answer)
        if dialog.kind == SUMMARY:
            return self.summary(dialog, answer)
        if dialog.kind == SEAL:
            made = SealDialog(dialog.seal, self.send, self.lock)
            self.seals[dialog.id] = made
            return self.dialogs.ask("日付印を作る", made.content, lambda close: [
                made.create, ft.TextButton("キャンセル", on_click=answer(values.DISMISS))])
        if dialog.kind == LIST:
            return self.dialogs.ask(f"{len(dialog.results):,} 個のPDF（保存先: {dialog.path}）",
                                    lines([job_line(job) for job in dialog.results]),
                                    lambda close: [ft.TextButton("閉じる", on_click=answer(values.DISMISS))])
        if dialog.kind == RESULT:
            return self.dialogs.notice(dialog.notice, lambda close: [
                ft.TextButton("PDFを開く", on_click=answer(values.OPEN_PDF)),
                ft.TextButton("フォルダを開く", on_click=answer(values.OPEN_FOLDER)),
                ft.TextButton("閉じる", on_click=answer(values.DISMISS))])
        return self.dialogs.notice(dialog.notice)

    def summary(self, dialog, answer):
        """A batch's results: every PDF with what became of it."""
        results = dialog.results
        saved = any(r.kind == SAVED for r in results)
        title = dialog.notice.sentence_text if dialog.notice is not None else ""
        body = lines([(r.line(), r.kind == FAILED) for r in results], f"保存先: {dialog.path}")
        return self.dialogs.ask(title, body, lambda close: (
            [ft.TextButton("フォルダを開く", on_click=answer(values.OPEN_FOLDER))] if saved else []) + [
            ft.TextButton("閉じる", on_click=answer(values.DISMISS))])

    def ask_folder(self, folder, answer):
        return self.dialogs.ask(f"保存先フォルダがありません: {folder}", "作成してから処理しますか？",
                                lambda close: [ft.TextButton("作成して実行", on_click=answer(values.CREATE)),
                                               ft.TextButton("キャンセル", on_click=answer(values.DISMISS))])

    def _closed(self, dlg):
        """A dialog left the screen without the View asking."""
        # Under the state's lock: a button's handler gets here off it while
        # another thread's draw may be going through what is shown.
        with self.lock:
            for i, shown in list(self.shown.items()):
                if shown is dlg:
                    self.left.add(i)
                    del self.shown[i]
                    self.seals.pop(i, None)
                    self.gone(i)


def lines(items, foot=""):
    """(text, warns) pairs, a line each in a list that scrolls."""
    rows = [ft.Text(text, size=13, color=WARN if warns else None, selectable=True) for text, warns in items]
    if foot:
        rows.append(ft.Text(foot, size=12, color="#546E7A", selectable=True))
    return ft.Container(ft.ListView(rows, spacing=4), width=560,
                        height=min(LIST_HEIGHT, 22 * (len(rows) + sum(t.count("\n") for t, _ in items)) + 8))
