"""A Flet page without a client or a display: a connection that answers
the page's commands as the local client connection does and keeps what
would go to the client, the page's client storage, and the window built
on such a page (Opened), as the window's flows drive it."""

import asyncio
import concurrent.futures
from types import SimpleNamespace

import flet as ft

from flet.core.local_connection import LocalConnection
from flet.core.page import Page
from flet.core.protocol import ClientActions, PageCommandResponsePayload, PageCommandsBatchResponsePayload

import support
from pdf_stamp.events import Blurred, Focused
from pdf_stamp.values import CLOSE
from pdf_stamp.window import Window


class RecordingConnection(LocalConnection):
    """A Flet page's connection that processes the page's commands as the
    local client connection does and keeps the messages that would go to the
    client, so that no client or display is needed."""

    def __init__(self):
        super().__init__()
        self.messages = []

    def send_command(self, session_id, command):
        result, message = self._process_command(command)
        if message:
            self.messages.append(message)
        return PageCommandResponsePayload(result=result, error="")

    def send_commands(self, session_id, commands):
        results = []
        for command in commands:
            result, message = self._process_command(command)
            if command.name in ("add", "get"):
                results.append(result)
            if message:
                self.messages.append(message)
        return PageCommandsBatchResponsePayload(results=results, error="")

    def added(self):
        """Every control sent to the client, by id."""
        controls = {}
        for message in self.messages:
            if message.action == ClientActions.ADD_PAGE_CONTROLS:
                for control in message.payload.controls:
                    controls[control["i"]] = control
        return controls

    def props(self):
        """Every property change sent to the client, in order."""
        return [props for message in self.messages if message.action == ClientActions.UPDATE_CONTROL_PROPS
                for props in message.payload.props]


class Storage(dict):
    """The client storage of a Flet page."""

    def get(self, key):
        return dict.get(self, key)

    def set(self, key, value):
        self[key] = value
        return True


def wait_until(condition, timeout=60.0):
    """Waits for condition() to hold; fails the test when it does not in time."""
    assert support.wait_until(condition, timeout, 0.02), "timed out"


class Opened:
    """A window and what it did to its page: the page's storage is
    `storage`, its connection `conn` (a RecordingConnection unless given)."""

    def __init__(self, storage, conn=None):
        self.loop = asyncio.new_event_loop()
        self.executor = concurrent.futures.ThreadPoolExecutor(max_workers=2)
        self.conn = RecordingConnection() if conn is None else conn
        self.page = Page(self.conn, "session", self.loop, executor=self.executor)
        self.page._Page__client_storage = storage
        self.destroyed = []
        self.page.window.destroy = lambda: self.destroyed.append(True)  # type: ignore[method-assign]
        self.w = Window(self.page)
        self.w.build()

    @property
    def form(self):
        return self.w.form

    def type(self, **texts):
        """Each field's text as the person types it: its control's value, then
        its change handler; an image typed is left too, which reads it as a
        pick reads it."""
        for name, text in texts.items():
            control = self.form.control(name)
            control.value = text
            control.on_change(None)
            if name == "image":
                self.blur("image")

    def click(self, control):
        control.on_click(None)

    def focus(self, name):
        self.w.send(Focused(name))

    def blur(self, name):
        self.w.send(Blurred(name))

    def key(self, name, shift=False):
        self.w.sense.key(SimpleNamespace(key=name, shift=shift, ctrl=False, alt=False, meta=False))

    def close_window(self):
        """The window manager's close button."""
        self.w.sense.window_event(SimpleNamespace(type=ft.WindowEventType.CLOSE))

    def close_question(self):
        """The close question on the page, while it is asked."""
        found = self.w.state.life.dialog(CLOSE)
        return self.w.on_screen.shown.get(found.id) if found is not None else None

    def dialog_titles(self):
        return [d.title.value for d in self.w.dialogs.open_now]

    def button(self, dlg, text):
        [b] = [b for b in dlg.actions if b.text == text]
        return b

    def close(self, timeout=120):
        self.w.run.wait(timeout)
        self.executor.shutdown()
        self.loop.close()
