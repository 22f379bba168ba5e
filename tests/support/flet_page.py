"""A Flet page without a client or a display: a connection that answers
the page's commands as the local client connection does and keeps what
would go to the client, the page's client storage, and the window built
on such a page (Opened), as the window's flows drive it."""

import asyncio
import concurrent.futures

from flet.core.local_connection import LocalConnection
from flet.core.page import Page
from flet.core.protocol import ClientActions, PageCommandResponsePayload, PageCommandsBatchResponsePayload

import support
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

    def type(self, **texts):
        w = self.w
        for name, text in texts.items():
            field = w.texts[name]
            field.value = text
            if name == "pdf":
                w.pdf_changed()
            elif name == "image":
                w.image_changed()
                w.image_entered()
            else:
                w.edited(name)

    def dialog_titles(self):
        return [d.title.value for d in self.w.dialogs.open_now]

    def button(self, dlg, text):
        [b] = [b for b in dlg.actions if b.text == text]
        return b

    def close(self, timeout=120):
        self.w.run.wait(timeout)
        self.executor.shutdown()
        self.loop.close()
