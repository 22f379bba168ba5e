"""The window: the form, the page announcement, the preview pane, the stamp
button with its progress and Stop, wired to pdf_module.

`Window` wires the controls (pdf_stamp.controls): it turns
what Flet reports into the events of the window's life (pdf_stamp.phases),
carries out the effects that come back (a run started or stopped, the
module's handlers called, settings kept, the window closed), and draws the
View through one function, `draw`, which changes only what differs from the
View it drew last. `main(page)` is what `ft.app` runs."""

import os
import signal
import sys
import threading
import traceback
from dataclasses import replace
from typing import Any

import flet as ft
import pdf_module as pm

from pdf_stamp import document, downscale, form, notices, opener, phases, place, ranges
from pdf_stamp.dialogs import Dialogs, OnScreen
from pdf_stamp.form import mm_text
from pdf_stamp.notices import Notice, guarded
from pdf_stamp.phases import CLOSE, Closing, Notify, PutFields, edited
from pdf_stamp.pickers import NO_HELPER, dialog_helper, inside
from pdf_stamp.controls import BELOW_PANE, FORM_W, GAP, INSET, PAD, TOP, WARN, Form
from pdf_stamp.preview import PANE_H, PANE_W, Renderer, picture_of
from pdf_stamp.run import Outcome, StampRun
from pdf_stamp.settings import IMAGE, Settings, Unreadable
from pdf_stamp.state import State
from pdf_stamp.trace import trace

TITLE = "PDF画像挿入"
RESIZE_SETTLE = 0.08  # seconds a resize waits for the next before the pane follows


class Picked:
    """A picker result made from a typed path, so that a typed image goes
    through the same module handler as a picked one."""

    class File:
        def __init__(self, path):
            self.path = path

    def __init__(self, path):
        self.files = [Picked.File(path)]


class Holder:
    """A path field that is not on the page: the module's image handler
    writes the path of the upright copy into it, and the form keeps the
    person's own."""

    value: Any = None

    def update(self):
        pass


class Window:
    def __init__(self, page: ft.Page):
        self.page = page
        self.state = State()
        self.settings = Settings(page.client_storage)
        self.renderer = Renderer()
        self.dialogs = Dialogs(page)
        self.form = Form(self.renderer, self.state)
        self.preview = self.form.preview
        self.run = StampRun(self.state, on_progress=self.draw_progress, on_end=self.run_ended)
        # The View drawn last, its PDF and its page; None until the form is on the page.
        self.drawn: tuple | None = None
        self.on_screen = OnScreen(self.dialogs, self.send, lambda i: self.state.send(phases.DialogGone(i)))
        self.image_read: str | None = None  # the typed image path last read as a pick
        self.shelf = document.Shelf()  # what is known of a batch's PDFs
        self.size = (1000, 720)  # the page's room, as the client last said it
        self.resize_timer: threading.Timer | None = None
        self.wire()

    def __getattr__(self, name):
        # The form's controls, reached through the window as they always were.
        form = self.__dict__.get("form")
        if form is not None and hasattr(form, name):
            return getattr(form, name)
        raise AttributeError(name)

    # --- wiring -------------------------------------------------------------

    def wire(self):
        f = self.form

        def changed(name):
            def on_change(e):
                if name in ("width", "height"):
                    self.size_edited(e, name == "width")
                elif name == "pdf":
                    self.pdf_changed(e)
                elif name == "image":
                    self.image_changed(e)
                else:
                    self.edited(name)
            return on_change
        for name, field in f.texts.items():
            field.on_change = self._traced(name, changed(name))
        f.image.on_submit = self.image_entered
        f.choice.on_change = lambda e: self.edited("choice")
        f.opacity.on_change = lambda e: self.edited("opacity")
        f.opacity.on_change_end = lambda e: (self.edited("opacity"), self.carry_out(phases.remember(self.state.life)))
        f.pick_pdfs.on_click = self.pick_pdfs
        f.pdfs_picker.on_result = self.pdfs_picked
        f.list_button.on_click = lambda e: self.send(phases.ListAsked())
        f.use_copy.on_change = lambda e: self.edited("use_copy")
        f.use_upright.on_change = lambda e: self.edited("use_upright")
        f.pick_pdf.on_click, f.pick_image.on_click, f.pick_folder.on_click = \
            self.pick_pdf, self.pick_image, self.pick_folder
        f.stamp_button.on_click, f.stop_button.on_click = self.stamp, self.stop
        f.keep_open.on_click = lambda e: self.send(phases.CloseTakenBack())
        f.size_back.on_click = lambda e: self.send(phases.SizeBack())
        f.pdf_picker.on_result, f.image_picker.on_result, f.folder_picker.on_result = \
            self.pdf_picked, self.image_picked, self.folder_picked
        for name, control in f.focusable().items():
            control.on_focus = self._in_order(phases.Focused(name))
            control.on_blur = self._in_order(phases.Blurred(name))
        p = self.preview
        p.on_move, p.on_resize, p.on_resize_start = self.dragged, self.resized, self.can_resize
        p.on_step, p.on_bring_back, p.on_preset = self.step, self.bring_back, self.preset
        p.on_placed = lambda: trace("placed", x=self.state.fields.x, y=self.state.fields.y)

    @staticmethod
    def _traced(name, handler):
        def changed(e):
            trace("field", name=name, value=e.control.value)
            handler(e)
        return changed

    def _in_order(self, event):
        """A handler that moves the state on the event loop itself, in the
        order the client sent its events (a focus change is known before the
        key that follows it), and carries out the rest off the loop."""
        async def on_loop(e):
            if isinstance(event, phases.Focused):
                trace("focus", name=event.name)
            effects = self._step(event)
            self.page.run_thread(self._after, effects)
        return on_loop

    def build(self):
        page = self.page
        page.title = TITLE
        page.window.width, page.window.height = 1000, 720
        # The page's top padding is partly the form's own (see Form.layout).
        page.padding = ft.padding.only(left=PAD, top=PAD - TOP, right=PAD, bottom=PAD)
        page.on_resized = self.page_resized
        self.layout(*self.size)
        # Below 1000 x 720 the preview moves under the form, and the page scrolls.
        page.scroll = ft.ScrollMode.AUTO
        # Closing asks first; during a run the question says so. This goes
        # to the client before the form does, so that no close click on a
        # window already drawn can close it without asking.
        page.window.prevent_close = True
        page.window.on_event = self.window_event

        async def disconnected(e):
            # On the loop, as the connection closes: after it, the loop is gone.
            self.gone()
        page.on_disconnect = disconnected
        page.update()
        # Ended from outside (a logout, a kill), the program takes its window
        # with it, which would otherwise stay on screen with nothing behind
        # it; a run under way is stopped first, so that nothing is half written.
        loop = page.loop

        def ended_from_outside():
            trace("ending", why="SIGTERM")
            loop.run_in_executor(None, self.terminated)
        loop.call_soon_threadsafe(loop.add_signal_handler, signal.SIGTERM, ended_from_outside)

        f = self.form
        page.overlay.extend([f.pdf_picker, f.image_picker, f.folder_picker, f.pdfs_picker])
        page.add(f.layout())
        with self.state.lock:
            self.drawn = (None, None, None)
        page.on_keyboard_event = self.key
        first = not os.path.exists(self.settings.path)
        self._load_settings()
        page.update()
        self.draw()
        trace("ready")
        if first:
            threading.Thread(target=lambda: self._settings_loaded(self.settings.load_old()),
                             name="old-settings", daemon=True).start()

    def _load_settings(self):
        try:
            kept = self.settings.load()
        except Unreadable as exc:
            self.send(phases.SettingsLoaded(unreadable=str(exc)))
            return
        self._settings_loaded(kept)

    def _settings_loaded(self, kept):
        fields = tuple((k, v) for k, v in kept.items() if k in phases.KEPT_FIELDS
                       and (k != "choice" or v in ranges.CHOICES))
        image = kept.get(IMAGE)
        remembered = phases.Kept(image, kept.get(IMAGE + "_width", ""), kept.get(IMAGE + "_height", "")) \
            if image else None
        if fields or remembered:
            self.send(phases.SettingsLoaded(fields, remembered))

    # --- events in, effects out ---------------------------------------------------

    def send(self, event, e=None):
        """Moves the state on by event, carries out what that asks for, and
        draws what changed. `e` is the Flet event behind it, for the module's
        handlers that take one."""
        self._after(self._step(event), e)

    def _step(self, event):
        """The state moved on, and the texts it sets put into their controls
        under the same lock, so that no one reads a control and the state
        apart (pending edits are told by their difference)."""
        with self.state.lock:
            effects = self.state.send(event)
            for effect in effects:
                if type(effect) is PutFields:
                    for name, value in effect.values:
                        self.form.put(name, value)
            return effects

    def _after(self, effects, e=None):
        for effect in effects:
            self.carry_out(effect, e)
        self.draw()

    def notice(self, notice):
        """A notice for the person (notices.guarded shows its notices here)."""
        self.send(Notify(notice))

    def carry_out(self, effect, e=None):
        f, kind = self.form, type(effect)
        if kind is PutFields:
            self._update(*[f.control(name) for name, _ in effect.values])
        elif kind is phases.KeepRatio:
            ok, _ = guarded(self, lambda exc: notices.RATIO_MISSING, pm.update_image_size,
                            e, effect.is_width, f.width, f.height)
            self.send(phases.RatioKept(f.width.value or "", f.height.value or ""))
        elif kind is phases.StartRun:
            if not self.run.start(effect.request, effect.total, self._prepare(effect), effect.jobs):
                self.send(phases.RunEnded(Notice("処理を始められませんでした", effect.request.pdf)))
        elif kind is phases.StopRun:
            self.run.stop()
        elif kind is phases.Quit:
            self.page.window.destroy()
        elif kind is phases.Remember:
            values = dict(effect.fields)
            self.settings.remember_fields(values, effect.kept)
            trace("kept", fields=values)
        elif kind is phases.RememberFolders:
            r = effect.run
            self.settings.remember_folder("pdf_dir", r.pdf if os.path.isfile(r.pdf) else None)
            self.settings.remember_folder("image_dir", r.image if os.path.isfile(r.image) else None)
            if os.path.isdir(r.folder):
                self.settings.remember_folder("output_dir", r.folder)
        elif kind is phases.CreateFolder:
            try:
                os.makedirs(effect.folder, exist_ok=True)
                failure = None
            except OSError as exc:
                failure = Notice("保存先フォルダを作成できません", effect.folder, notices.describe(exc))
            self.send(phases.FolderMade(effect.folder, failure))
        elif kind is phases.OpenPath:
            path = effect.path
            opener.open_path(path, lambda why: self.notice(Notice("開けません", path, why)))
        elif kind is phases.Tell:
            print("pdf_stamp:", notices.shown(effect.notice), file=sys.stderr)
        elif kind is phases.AskStamp:
            self.stamp(e)
        elif kind is phases.ReadImage:
            self.image_entered()
        elif kind is phases.Reselect:
            self._reselect(effect.upright)
        elif kind is phases.Refused:
            trace("run", state="refused")

    def _update(self, *controls):
        if self.state.life.client and controls:
            self.page.update(*controls)

    # --- drawing ------------------------------------------------------------------

    def draw(self):
        """Draws the View: only what differs from the View drawn last."""
        with self.state.lock:
            for _ in range(2):  # once more when drawing the preview changed what is known of the PDF
                if not self.state.life.client:
                    return  # nothing can be drawn any more
                life = self.state.life
                self._draw(self.state.view())
                if self.state.life is life:
                    return

    def _draw(self, v):
        if self.drawn is None:  # a close asked for while the form is being sent: the question only
            self.on_screen.draw(v, None)
            return
        f, (d, drawn_doc, drawn_shown) = self.form, self.drawn

        def differs(*names):
            return d is None or any(getattr(v, n) != getattr(d, n) for n in names)
        changed: list = []
        if differs("headline", "headline_warns"):
            f.announce_line.value = v.headline
            f.announce_line.color = WARN if v.headline_warns else None
            changed.append(f.announce_line)
        if differs("warnings"):
            # The warnings block is drawn here and nowhere else.
            f.announce_warnings.controls = [ft.Text("⚠ " + w, size=13, color=WARN) for w in v.warnings]
            f.announce_warnings.visible = bool(v.warnings)
            changed.append(f.announce_warnings)
        if differs("lines"):
            f.announce_lines.controls = [ft.Text(line, size=13) for line in v.lines]
            f.announce_lines.visible = bool(v.lines)
            changed.append(f.announce_lines)
        if differs("destination", "folder_hint"):
            f.destination.value = f"保存先: {v.destination}" if v.destination else ""
            f.folder.hint_text = v.folder_hint or None
            changed += [f.destination, f.folder]
        if differs("files", "naming", "jobs"):
            batch = bool(v.jobs) or v.naming != ""
            f.naming.value = v.naming
            f.naming_row.visible = batch
            f.list_button.visible = bool(v.jobs)
            f.pdf.suffix_text = f"{v.files:,} 個のPDF" if batch else None
            changed += [f.naming_row, f.pdf]
        if differs("opacity"):
            f.opacity_said.value = f"{v.opacity}%"
            changed.append(f.opacity_said)
        if differs("oversize"):
            if v.oversize is not None:
                w, h = v.oversize.pixels
                f.use_copy.label = f"{w}×{h} ピクセルに縮小したコピーで挿入する（元の画像は変更しません）"
            f.use_copy.visible = v.oversize is not None
            changed.append(f.use_copy)
        if differs("turned"):
            f.use_upright.visible = v.turned is not None
            changed.append(f.use_upright)
        if differs("ratio_hint"):
            f.ratio_hint.visible = v.ratio_hint
            changed.append(f.ratio_hint)
        if differs("size_offer"):
            if v.size_offer is not None:
                fields = self.state.fields
                f.size_said.value = (f"画像に合わせて幅と高さを {fields.width} × {fields.height} mm にしました"
                                     f"（前は {v.size_offer[0]} × {v.size_offer[1]} mm）")
            f.size_offer.visible = v.size_offer is not None
            changed.append(f.size_offer)
        if differs("pages_locked"):
            f.pages.disabled = f.every.disabled = v.pages_locked
            changed += [f.pages, f.every]
        if differs("can_stamp", "blocked"):
            f.stamp_button.disabled = not v.can_stamp
            f.stamp_button.tooltip = v.blocked or None
            changed.append(f.stamp_button)
        if differs("busy", "closing"):
            self._draw_busy(v)
            changed += [f.busy, f.stop_button, f.closing]
        if changed:
            self.page.update(*changed)
        self.on_screen.draw(v, d)
        doc, shown = self.state.doc, self.state.shown
        if d is None or doc is not drawn_doc or shown != drawn_shown or v.pages != d.pages \
                or v.problem != d.problem:
            self._draw_preview(page_image=True)
        elif (v.rect, v.busy is None, v.opacity) != (d.rect, d.busy is None, d.opacity) \
                or self._stamp_image_changed(d):
            if self.preview.drag is None:  # a drag moves the box itself
                self._draw_preview(page_image=False)
        self.drawn = (v, self.state.doc, self.state.shown)

    def _stamp_image_changed(self, d):
        f = self.state.fields
        return isinstance(self.state.doc, document.Document) and (f.image, f.use_upright) != self.preview.image_path

    def _draw_busy(self, v):
        f, busy = self.form, v.busy
        f.busy.visible = f.stop_button.visible = busy is not None
        if busy is not None:
            f.progress.value = busy.text()
            f.stop_button.disabled = not busy.can_stop
        leaving = busy is not None and v.closing in (Closing.AFTER_RUN, Closing.ENDING)
        f.closing.visible = leaving
        f.closing_said.value = ("処理が終わると、このウィンドウを閉じます" if v.closing == Closing.AFTER_RUN
                                else "終了します。処理が終わるのを待っています")
        f.keep_open.visible = v.closing == Closing.AFTER_RUN

    def _draw_preview(self, page_image=True):
        doc = self.state.doc
        if doc is None:
            self.preview.set_message("PDFを指定するとここにページが表示されます")
        elif not isinstance(doc, document.Document):
            said = notices.document_problem(doc)
            self.preview.set_message(said.sentence() + "\n（" + said.detail + "）")
        try:
            self.preview.draw(page_image=page_image)
        except Exception as exc:  # the PDF went away or broke since it was opened
            if not isinstance(exc, FileNotFoundError):
                traceback.print_exc(file=sys.stderr)
            self.renderer.doc_key = None
            path = self.state.fields.pdf
            if self.state.life.inputs.batch is None:
                self.state.read_pdf(path, self.renderer.describe(path) or None)
            else:  # a batch's PDF: the batch stands, and the run says what became of it
                path = doc.path if isinstance(doc, document.Document) else path
            problem = notices.pdf_failure(path, exc)
            self.preview.set_message(problem.sentence() + "\n（" + problem.detail + "）")
            self.preview.draw()

    def draw_progress(self):
        """The run's count, every TICK seconds from the run's threads."""
        p = self.state.progress
        if p is None:
            self.draw()
        else:
            self.send(phases.Counted(p.done, p.saving, p.stop_requested, p.file))

    # --- field events -----------------------------------------------------------

    def entered(self, name):
        self.send(phases.Focused(name))

    def left(self, name):
        self.send(phases.Blurred(name))

    def edited(self, name):
        f = self.form
        if name == "choice":
            value: Any = f.choice.value or ranges.LISTED
        elif name == "opacity":
            step = form.OPACITY_STEP
            value = str(max(step, min(100, round((f.opacity.value or 100) / step) * step)))
        elif name in ("use_copy", "use_upright"):
            value = bool(getattr(f, name).value)
        else:
            value = f.texts[name].value or ""
        self.send(edited(**{name: value}))

    def pdf_changed(self, e=None):
        with self.state.lock:
            path = self.form.pdf.value or ""
            batch = self.state.life.inputs.batch
            if batch is not None and not batch.source and path == batch.label:
                return  # the PDFs picked together, as the field shows them
            if path and os.path.isdir(path):
                effects = self._read_batch(path, source=path)
            else:
                effects = self.state.read_pdf(path, self.renderer.describe(path))
        self._after(effects)

    def _read_batch(self, text, paths=(), source=""):
        """The batch of a folder's PDFs, or of the paths picked together,
        each read; returns the effects. Called with the state's lock held."""
        if source:
            try:
                paths = document.pdfs_in(source)
            except OSError as exc:
                return self.state.read_pdf(text, document.problem_of(source, exc))
        found = document.Batch(source, tuple((p, self.shelf.read(p)) for p in paths))
        trace("batch", files=len(found.files), source=source)
        return self.state.read_batch(text, found)

    def _batch_again(self, batch):
        """The batch with each of its PDFs read again, as the run will find them."""
        return replace(batch, files=tuple((p, self.shelf.read(p)) for p in batch.paths))

    def image_changed(self, e=None):
        path = self.form.image.value or ""
        picture = picture_of(path) if path and os.path.isfile(path) else None
        self.preview.image_changed()
        self.send(phases.ImageRead(path, picture))

    def image_entered(self, e=None):
        """A typed image path, once the field is left: read it as a pick would."""
        path = self.form.image.value
        if not path or path == self.image_read:
            return
        self.image_read = path
        self._select_image(Picked(path), path)

    def size_edited(self, e, is_width):
        name = "width" if is_width else "height"
        self.send(phases.SizeEdited(name, self.form.texts[name].value or ""), e)

    def _apply_pending_edits(self):
        """Texts the client changed whose change handlers have not run yet
        (they run on threads of their own, in any order): a run stamps what
        the screen shows. Called with the state's lock held."""
        f, fields = self.form, self.state.fields
        for name, control in f.texts.items():
            value = control.value or ""
            if value == getattr(fields, name):
                continue
            if name == "pdf":
                self.pdf_changed()
            elif name == "image":
                self.image_changed()
            elif name in ("width", "height"):
                self.size_edited(None, name == "width")
            else:
                self.send(edited(**{name: value}))
        if (f.choice.value or ranges.LISTED) != fields.choice:
            self.edited("choice")
        if str(int(f.opacity.value or 100)) != fields.opacity and f.opacity.value is not None:
            self.edited("opacity")

    # --- the stamp's place ---------------------------------------------------------

    def dragged(self, x_mm, y_mm):
        self.send(phases.Placed(mm_text(x_mm), mm_text(y_mm), keep=False))

    def _place(self, found):
        if found is not None:
            self.send(phases.Placed(*found))

    def preset(self, where):
        with self.state.lock:
            found = place.preset_place(self.state.fields, self.state.doc, self.state.shown, where)
        self._place(found)

    def bring_back(self):
        with self.state.lock:
            found = place.brought_back(self.state.fields, self.state.doc, self.state.shown)
        self._place(found)

    def step(self, direction):
        with self.state.lock:
            self.state.step(direction)
            self.draw()

    def can_resize(self):
        self.send(phases.ResizeAsked())
        return self.state.life.ratio

    def resized(self, e, width_mm, height_mm):
        name, value = ("width", width_mm) if width_mm is not None else ("height", height_mm)
        self.send(phases.SizeEdited(name, f"{value:.1f}", put=True), e)

    # --- keys -------------------------------------------------------------------------

    def key(self, e):
        self.send(phases.Key(e.key, bool(e.shift), self.dialogs.any_open()), e)

    # --- pickers ------------------------------------------------------------------

    def _picker_ready(self):
        if dialog_helper() is None:
            self.notice(NO_HELPER)
            return False
        return True

    def pick_pdf(self, e):
        if self._picker_ready():
            self.form.pdf_picker.pick_files(dialog_title="PDFを選択（複数可）", allowed_extensions=["pdf"],
                                            allow_multiple=True,
                                            initial_directory=inside(self.settings.folder("pdf_dir")))

    def pick_image(self, e):
        if self._picker_ready():
            self.form.image_picker.pick_files(dialog_title="画像を選択", file_type=ft.FilePickerFileType.IMAGE,
                                              initial_directory=inside(self.settings.folder("image_dir")))

    def pick_folder(self, e):
        if self._picker_ready():
            start = self.state.fields.folder if os.path.isdir(self.state.fields.folder) else None
            self.form.folder_picker.get_directory_path(
                dialog_title="保存先フォルダを選択",
                initial_directory=inside(start or self.settings.folder("output_dir")))

    def pick_pdfs(self, e):
        if self._picker_ready():
            self.form.pdfs_picker.get_directory_path(dialog_title="PDFのあるフォルダを選択",
                                                     initial_directory=inside(self.settings.folder("pdf_dir")))

    def pdfs_picked(self, e):
        if not e.path:
            return
        self.settings.remember_folder("pdf_dir", e.path)
        with self.state.lock:
            self.form.pdf.value = e.path
        self._update(self.form.pdf)
        self.pdf_changed()

    def pdf_picked(self, e):
        paths = sorted((f.path for f in e.files or () if f.path), key=os.path.basename)
        if len(paths) > 1:
            # Picked together: one run stamps them all.
            self.settings.remember_folder("pdf_dir", paths[0])
            with self.state.lock:
                effects = self._read_batch("", paths)
                self.form.pdf.value = self.state.fields.pdf
            self._update(self.form.pdf)
            self._after(effects)
            return
        path = e.files[0].path if e.files else None
        ok, _ = guarded(self, lambda exc: notices.pdf_failure(path, exc), pm.select_pdf, e, self.form.pdf)
        if ok and path:
            self.settings.remember_folder("pdf_dir", path)
            self.pdf_changed()

    def image_picked(self, e):
        path = e.files[0].path if e.files else None
        if path:
            self.image_read = path
        self._select_image(e, path)

    def _select_image(self, e, path):
        f = self.form
        ok, _ = guarded(self, lambda exc: notices.image_failure(path, exc), pm.select_image,
                        e, f.image, f.width, f.height)
        trace("image", path=path, ok=ok)
        if ok and path:
            self.settings.remember_folder("image_dir", path)
        self.image_changed()
        self.send(phases.ImageSelected(path or "", ok and bool(path), f.width.value or "", f.height.value or "",
                                       pm.original_ratio is not None))

    def _reselect(self, upright):
        """The module's image handler on the image as it will be stamped
        (the upright copy, or the file as stored): its size proposal and its
        aspect ratio are then those of what the run stamps."""
        f, path = self.form, self.state.fields.image
        try:
            source = downscale.copy_for(path, None, upright=True) if upright else path
        except Exception as exc:
            traceback.print_exc(file=sys.stderr)
            self.notice(Notice("向きを直したコピーを作れません", path, notices.describe(exc)))
            return
        ok, _ = guarded(self, lambda exc: notices.image_failure(path, exc), pm.select_image,
                        Picked(source), Holder(), f.width, f.height)
        if ok:
            self.send(phases.RatioKept(f.width.value or "", f.height.value or ""))

    def folder_picked(self, e):
        ok, _ = guarded(self, lambda exc: Notice("フォルダを設定できません", e.path, notices.describe(exc)),
                        pm.select_directory, e, self.form.folder)
        if ok and e.path:
            self.settings.remember_folder("output_dir", e.path)
            self.edited("folder")
            self.carry_out(phases.remember(self.state.life))

    # --- the run ----------------------------------------------------------------------

    def stamp(self, e=None):
        with self.state.lock:
            self._apply_pending_edits()
            v = self.state.view()
            batch = self.state.life.inputs.batch
            if batch is not None:
                batch = self._batch_again(batch) if v.can_stamp else batch
                shown = batch.shown
                doc = shown[1] if shown else None
            else:
                doc = self.renderer.describe(self.state.fields.pdf) if v.can_stamp else self.state.doc
            effects = self._step(phases.StampAsked(doc, os.path.isdir(v.destination), batch))
        self._after(effects, e)

    def _prepare(self, start):
        """What runs first on the run's thread: the copy the run stamps."""
        copy, request = start.copy, start.request
        if copy is None:
            return None
        original = request.image

        def prepare():
            # The request as it stood at the click, which was announced and
            # is counted: the fields may change while the copy is made.
            try:
                made = downscale.copy_for(original, copy.pixels, **({"upright": True} if copy.upright else {}),
                                          **({"opacity": copy.opacity} if copy.opacity < 100 else {}))
                return replace(request, image=made)
            except Exception as exc:
                traceback.print_exc(file=sys.stderr)
                return Outcome(Notice("画像のコピーを作れません", original, notices.describe(exc)))
        return prepare

    def stop(self, e=None):
        self.send(phases.StopAsked())

    def run_ended(self, outcome):
        """On the run's thread, once, after the run returned."""
        self.send(phases.RunEnded(outcome.notice, outcome.output, outcome.stopped, outcome.results, outcome.folder))

    def _open(self, path):
        self.carry_out(phases.OpenPath(path))

    # --- closing ------------------------------------------------------------------------

    @property
    def close_question(self):
        """The close question on the page, while it is asked."""
        found = self.state.life.dialog(CLOSE)
        return self.on_screen.shown.get(found.id) if found is not None else None

    @property
    def quit_after_run(self):
        return self.state.life.closing in (Closing.AFTER_RUN, Closing.ENDING)

    def terminated(self):
        self.send(phases.Terminated())

    def gone(self):
        """The desktop client ended on its own (killed, crashed)."""
        self.send(phases.ClientGone())

    # --- the window's size ----------------------------------------------------------------

    def layout(self, width, height):
        """The pane for a page of width x height: beside the form while the
        pane has room, under it otherwise; as high as the page either way,
        less what is under it. Called with the state's lock held."""
        room_w, room_h = width - 2 * PAD, height - 2 * PAD
        beside = room_w - FORM_W - GAP - INSET
        # A pixel to spare: a row that is full to the pixel wraps.
        pane_w = beside - 2 if beside >= PANE_W else room_w - INSET - 2
        return self.preview.resize(pane_w, max(PANE_H // 2, room_h - BELOW_PANE))

    def page_resized(self, e):
        """The client's page changed its size: the pane follows once the
        resizing pauses, so a drag of the window's edge renders the page once."""
        self.size = (e.width or self.size[0], e.height or self.size[1])
        timer = self.resize_timer
        if timer is not None:
            timer.cancel()
        self.resize_timer = threading.Timer(RESIZE_SETTLE, self._follow_size)
        self.resize_timer.daemon = True
        self.resize_timer.start()

    def _follow_size(self):
        with self.state.lock:
            if not self.layout(*self.size) or self.drawn is None or not self.state.life.client:
                return
            trace("resized", width=self.size[0], height=self.size[1], pane=[self.preview.pane_w, self.preview.pane_h])
            self._draw_preview(page_image=True)
            self.page.update(self.form.pane_box)

    def window_event(self, e):
        if e.type != ft.WindowEventType.CLOSE:
            return
        trace("close")
        self.send(phases.CloseAsked())


def main(page: ft.Page):
    Window(page).build()


def run():
    ft.app(main)

