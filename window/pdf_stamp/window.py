"""The window: the form, the page announcement, the preview pane, the stamp
button with its progress and Stop, wired to pdf_module.

`Window` holds the parts and moves events through them: the senses
(pdf_stamp.sense) turn what Flet and the world report into events, the
state steps the window's life (pdf_stamp.steps) and says what it shows
(pdf_stamp.view), the drawer (pdf_stamp.draw) draws that, and the runtime
(pdf_stamp.runtime) carries out the effects, whose results come back as
events. `main(page)` is what `ft.app` runs."""

import signal

import flet as ft

from pdf_stamp import document
from pdf_stamp.controls import Form
from pdf_stamp.dialogs import Dialogs, OnScreen
from pdf_stamp.draw import Drawer
from pdf_stamp.events import ClientGone, Counted, DialogGone, Notify, Resized, RunEnded, Terminated
from pdf_stamp.preview import Renderer
from pdf_stamp.run import StampRun
from pdf_stamp.runtime import Runtime
from pdf_stamp.sense import Sense
from pdf_stamp.settings import Settings
from pdf_stamp.state import State
from pdf_stamp.trace import trace
from pdf_stamp.values import PAD, TOP, WINDOW

TITLE = "PDF画像挿入"


class Window:
    def __init__(self, page: ft.Page):
        self.page = page
        self.state = State()
        self.settings = Settings(page.client_storage)
        self.renderer = Renderer()
        self.shelf = document.Shelf()  # what is known of a batch's PDFs
        self.dialogs = Dialogs(page)
        self.form = Form()
        self.run = StampRun(self.state, on_progress=self.counted, on_end=self.run_ended)
        # A dialog that leaves the screen by itself is only taken out of the
        # state: the drawer is what told of it, and it draws on afterwards.
        self.on_screen = OnScreen(self.dialogs, self.send, lambda i: self.state.send(DialogGone(i)), self.state.lock)
        self.drawer = Drawer(page, self.form, self.on_screen)
        self.sense = Sense(self)
        self.runtime = Runtime(self)
        self.sense.wire()

    # --- events in, effects out ---------------------------------------------------

    def send(self, event):
        """Moves the state on by event, draws what changed, then carries out
        what the step asked for. The step and the draw go under one lock, so
        that no one reads a control and the state apart."""
        with self.state.lock:
            effects = self.state.send(event)
            self.draw()
        self.carry_out(effects)

    def after(self, effects):
        """Draws, then carries out effects of a step already taken."""
        self.draw()
        self.carry_out(effects)

    def carry_out(self, effects):
        for effect in effects:
            self.runtime.carry_out(effect)

    def draw(self):
        with self.state.lock:
            if self.state.life.client:  # nothing can be drawn once the client is gone
                self.drawer.draw(self.state.view())

    def notice(self, notice):
        """A notice for the person (notices.guarded shows its notices here)."""
        self.send(Notify(notice))

    def counted(self):
        """The run's count, every TICK seconds from the run's threads."""
        p = self.state.progress
        if p is None:
            self.draw()
        else:
            self.send(Counted(p.done, p.saving, p.stop_requested, p.file))

    def run_ended(self, outcome):
        """On the run's thread, once, after the run returned."""
        self.send(RunEnded(outcome.notice, outcome.output, outcome.stopped, outcome.results, outcome.folder))

    # --- the page -------------------------------------------------------------------

    def build(self):
        page, sense = self.page, self.sense
        page.title = TITLE
        page.window.width, page.window.height = WINDOW
        # The page's top padding is partly the form's own (see Form.layout).
        page.padding = ft.padding.only(left=PAD, top=PAD - TOP, right=PAD, bottom=PAD)
        page.on_resized = sense.page_resized
        # Below 1000 x 720 the preview moves under the form, and the page scrolls.
        page.scroll = ft.ScrollMode.AUTO
        # Closing asks first; during a run the question says so. This goes
        # to the client before the form does, so that no close click on a
        # window already drawn can close it without asking.
        page.window.prevent_close = True
        page.window.on_event = sense.window_event

        async def disconnected(e):
            # On the loop, as the connection closes: after it, the loop is gone.
            self.send(ClientGone())
        page.on_disconnect = disconnected
        page.update()
        # Ended from outside (a logout, a kill), the program takes its window
        # with it, which would otherwise stay on screen with nothing behind
        # it; a run under way is stopped first, so that nothing is half written.
        loop = page.loop

        def ended_from_outside():
            trace("ending", why="SIGTERM")
            loop.run_in_executor(None, self.send, Terminated())
        loop.call_soon_threadsafe(loop.add_signal_handler, signal.SIGTERM, ended_from_outside)

        f = self.form
        page.overlay.extend([f.pdf_picker, f.image_picker, f.folder_picker, f.pdfs_picker])
        page.add(f.layout())
        page.on_keyboard_event = sense.key
        with self.state.lock:
            self.state.send(Resized(*WINDOW))
            self.drawer.ready = True
        sense.load_settings()
        page.update()  # the keyboard handler goes to the client with the page
        self.draw()
        trace("ready")


def main(page: ft.Page):
    Window(page).build()


def run():
    ft.app(main)
