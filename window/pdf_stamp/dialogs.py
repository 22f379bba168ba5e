"""The window's dialogs on the page: notices through the module's own
`show_dialog`, the exit question through its `confirm_exit`, and the
window's own questions, all taken off the page once they are dismissed.

Flet's `page.open` puts every dialog into the page's overlay and keeps it
there; a window left open all day would send and diff a thousand closed
dialogs with every new one. The module's functions see the page through
`_Showing`, which gives the dialog they make its dismissal handling just
before it opens."""

import sys
import traceback
from typing import cast

import flet as ft
import pdf_module as pm

from pdf_stamp import notices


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
        self._page.update()


class Dialogs:
    def __init__(self, page):
        self.page = page
        self.open_now: list = []  # shown and not yet closed, oldest first
        self.on_closed = lambda dlg: None  # told of every dialog that leaves the screen

    def _prepare(self, dlg, actions=None, on_dismiss=None):
        def dismissed(e):
            self._dismissed(dlg)
            if on_dismiss is not None:
                on_dismiss()
        dlg.on_dismiss = dismissed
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
            page.update()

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
        """The window's own question; `actions(close)` makes its buttons."""
        holder: list = []

        def close(e=None):
            if holder:
                self.close(holder[0])
        dlg = ft.AlertDialog(title=ft.Text(title), content=ft.Text(content) if content else None)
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
