"""The window's senses: each handler reads what the person and the world
say (a control's value, a document's facts, the picked paths, the
client's size, a key) and sends it as the fields of an event. None of them
decides; every rule is a step (pdf_stamp.steps)."""

import datetime
import os
import threading
import time
from dataclasses import replace

import flet as ft
import pdf_module as pm

from pdf_stamp import document, form, names
from pdf_stamp.events import (BatchRead, BringBackAsked, CloseAsked, CloseTakenBack, Blurred, Dragged, DragEnded,
                              DragStarted, Edited, FolderSet, Focused, ImagePicked, ImageRead, Key, LastAsked,
                              ListAsked, PageStepped, PdfRead, PdfsPicked, PickAsked, PresetAsked, Resized, SealAsked,
                              SettingsLoaded, SizeBack, SizeEdited, SliderHeld, StampClicked, StopAsked, edited)
from pdf_stamp.notices import Notice, describe, guarded
from pdf_stamp.pickers import IMAGE, OUTPUT, PDF, PDFS, REMEMBERED, dialog_helper
from pdf_stamp.preview import picture_of
from pdf_stamp.settings import Unreadable
from pdf_stamp.stand_ins import Holder
from pdf_stamp.trace import trace
from pdf_stamp.values import MOVE, RESIZE, WINDOW

RESIZE_SETTLE = 0.08  # seconds a resize waits for the next before the pane follows
# A key that comes this soon after a focus change came with it: the client
# moves the focus with an arrow key before the page hears the key.
FOCUS_WITH_KEY = 0.25  # seconds


def today():
    """The day, as the clock says it."""
    return datetime.date.today()


class Sense:
    def __init__(self, window):
        self.w = window
        self.size = WINDOW  # the page's room, as the client last said it
        self.resize_timer: threading.Timer | None = None
        self.focused_at = 0.0  # when the client last said a control took the focus

    def send(self, event):
        self.w.send(event)

    def wire(self):
        f, p, send = self.w.form, self.w.form.preview, self.send
        for name, field in f.texts.items():
            field.on_change = self._changed(name, field)
        f.choice.on_change = lambda e: send(edited(choice=f.choice.value))
        f.opacity.on_change = lambda e: send(edited(opacity=self.slider_value(e)))
        f.opacity.on_change_end = lambda e: send(Edited((("opacity", self.slider_value(e)),), keep=True))
        f.opacity.on_change_start = lambda e: send(SliderHeld())
        f.use_copy.on_change = lambda e: send(edited(use_copy=f.use_copy.value))
        f.use_upright.on_change = lambda e: send(edited(use_upright=f.use_upright.value))
        f.use_clear.on_change = lambda e: send(edited(use_clear=f.use_clear.value))
        for button, kind in ((f.pick_pdf, PDF), (f.pick_pdfs, PDFS), (f.pick_image, IMAGE), (f.pick_folder, OUTPUT)):
            button.on_click = self._pick(kind)
        f.pdf_picker.on_result, f.pdfs_picker.on_result = self.pdf_picked, self.pdfs_picked
        f.image_picker.on_result, f.folder_picker.on_result = self.image_picked, self.folder_picked
        f.list_button.on_click = lambda e: send(ListAsked())
        f.last_button.on_click = lambda e: send(LastAsked())
        f.make_seal.on_click = lambda e: send(SealAsked(today()))
        f.stamp_button.on_click = lambda e: self.stamp_clicked()
        f.stop_button.on_click = lambda e: send(StopAsked())
        f.keep_open.on_click = lambda e: send(CloseTakenBack())
        f.size_back.on_click = lambda e: send(SizeBack())
        for name, control in f.focusable().items():
            control.on_focus = self._in_order(lambda name=name: Focused(name))
            if name in form.TEXT_FIELDS:
                control.on_blur = self._in_order(lambda name=name: Blurred(name, self.w.form.text(name)))
            else:
                control.on_blur = self._in_order(lambda name=name: Blurred(name))
        p.prev.on_click = lambda e: send(PageStepped(-1))
        p.next.on_click = lambda e: send(PageStepped(1))
        for where, button in p.presets.items():
            button.on_click = self._preset(where)
        p.bring_back_button.on_click = lambda e: send(BringBackAsked())
        for gesture, kind in ((p.box, MOVE), (p.handle, RESIZE)):
            gesture.on_pan_start = self._drag(kind)
            gesture.on_pan_update = lambda e: send(Dragged(e.global_x, e.global_y))
            gesture.on_pan_end = lambda e: send(DragEnded())

    def _changed(self, name, field):
        def on_change(e):
            trace("field", name=name, value=field.value or "")
            # Change handlers run on threads of their own, in any order, and
            # a PDF takes a while to read: the text is taken again under the
            # state's lock, so that the last one to step says what the field
            # holds now, not what it held when its handler began.
            with self.w.state.lock:
                self.send(self.read_text(name, self.w.form.text(name)))
        return on_change

    def slider_value(self, e):
        """The slider's value as its event says it: the control's own may
        not have heard it yet (a key's change ends before it is told)."""
        data = getattr(e, "data", None)
        try:
            return float(data) if data is not None else self.w.form.opacity.value
        except (TypeError, ValueError):
            return self.w.form.opacity.value

    def _pick(self, kind):
        return lambda e: self.send(PickAsked(kind, dialog_helper() is not None,
                                             self.w.settings.folder(REMEMBERED[kind])))

    def _preset(self, where):
        return lambda e: self.send(PresetAsked(where))

    def _drag(self, kind):
        return lambda e: self.send(DragStarted(kind, e.global_x, e.global_y))

    def _in_order(self, read):
        """A handler that moves the state on the event loop itself, in the
        order the client sent its events (a focus change is known before the
        key that follows it), and draws and carries out the rest off the loop."""
        async def on_loop(e):
            event = read()
            if isinstance(event, Focused):
                self.focused_at = time.monotonic()
                trace("focus", name=event.name)
            effects = self.w.state.send(event)
            self.w.page.run_thread(self.w.after, effects)
        return on_loop

    # --- what a field's text names --------------------------------------------

    def read_text(self, name, value):
        """The event for a field's new text, with what it names."""
        if name in form.SIZES:
            return SizeEdited(name, value)
        if name == "pdf":
            return self.read_pdf(value)
        if name == "image":
            return self.read_image(value)
        if name == "folder":
            return self.folder_set(value)
        return edited(**{name: value})

    def read_pdf(self, text):
        """A PDF's facts, or a folder's PDFs each read."""
        w = self.w
        with w.state.lock:  # the renderer keeps one document open, for the preview too
            if not (text and os.path.isdir(text)):
                return PdfRead(text, w.renderer.describe(text))
            try:
                found = document.read_folder(text, w.shelf.read)
            except OSError as exc:
                return PdfRead(text, document.problem_of(text, exc))
        trace("batch", files=len(found.files), source=text)
        shown = found.shown
        return BatchRead(text, found, shown[1] if shown else None)

    @staticmethod
    def folder_set(text):
        """The folder field's text, with what it names on disk."""
        return FolderSet(text, form.folder_kind(text), names.name_max(text) if os.path.isdir(text) else 0)

    @staticmethod
    def read_image(text):
        return ImageRead(text, picture_of(text) if text and os.path.isfile(text) else None)

    # --- pickers ------------------------------------------------------------------

    def pdf_picked(self, e):
        paths = [f.path for f in e.files or () if f.path]
        if len(paths) == 1:  # the module's own handler for one PDF
            ok, _ = guarded(self.w, lambda exc: Notice("PDFを設定できません", paths[0], describe(exc)),
                            pm.select_pdf, e, Holder())
            if not ok:
                return
        with self.w.state.lock:
            files = tuple((p, self.w.shelf.read(p)) for p in paths)
        if len(files) > 1:
            trace("batch", files=len(files), source="")
        self.send(PdfsPicked(files, names.name_max(os.path.dirname(os.path.abspath(paths[0]))) if paths else 0))

    def pdfs_picked(self, e):
        if e.path:
            read = self.read_pdf(e.path)
            self.send(replace(read, picked=True))

    def image_picked(self, e):
        self.send(ImagePicked(e.files[0].path if e.files and e.files[0].path else ""))

    def folder_picked(self, e):
        holder = Holder()
        ok, _ = guarded(self.w, lambda exc: Notice("フォルダを設定できません", e.path, describe(exc)),
                        pm.select_directory, e, holder)
        if ok and holder.value:
            self.send(replace(self.folder_set(holder.value), picked=True))

    # --- the stamp, keys, the window ------------------------------------------------

    def stamp_clicked(self):
        """The stamp, with the fields as the screen shows them: read under the
        state's lock, so that no text the window is putting into a control
        is taken for the person's."""
        f = self.w.form
        with self.w.state.lock:
            self.send(StampClicked(f.shown(), form.folder_kind(f.folder.value or "")))

    def key(self, e):
        moved = time.monotonic() - self.focused_at < FOCUS_WITH_KEY
        self.send(Key(e.key, bool(e.shift), self.w.dialogs.any_open(), moved))

    def window_event(self, e):
        if e.type == ft.WindowEventType.CLOSE:
            trace("close")
            self.send(CloseAsked())

    def page_resized(self, e):
        """The client's page changed its size: the pane follows once the
        resizing pauses, so a drag of the window's edge renders the page once."""
        self.size = (e.width or self.size[0], e.height or self.size[1])
        timer = self.resize_timer
        if timer is not None:
            timer.cancel()
        self.resize_timer = threading.Timer(RESIZE_SETTLE, lambda: self.send(Resized(*self.size)))
        self.resize_timer.daemon = True
        self.resize_timer.start()

    # --- the settings ---------------------------------------------------------------

    def load_settings(self):
        """What the settings file kept; the client's old storage is read
        afterwards, off the window's threads, where there is no file yet."""
        settings = self.w.settings
        first = not os.path.lexists(settings.path)
        try:
            kept = settings.load()
        except Unreadable as exc:
            self.send(SettingsLoaded(unreadable=str(exc)))
            return
        self.send(replace(self._loaded(kept), day=today()))
        if first:
            threading.Thread(target=lambda: self.send(self._loaded(settings.load_old())), name="old-settings",
                             daemon=True).start()

    @staticmethod
    def _loaded(kept):
        return SettingsLoaded(tuple(kept.items()), folder_is=form.folder_kind(kept.get("folder", "")))
