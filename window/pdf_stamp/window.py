"""The window: the form, the page announcement, the preview pane, the stamp
button with its progress and Stop, wired to pdf_module. What it shows is
drawn from the window state (pdf_stamp.state); the handlers here only hand the
fields' texts to the state and draw what it answers. `main(page)` is what
`ft.app` runs."""

import os
import signal
import sys
import traceback
import warnings
from dataclasses import replace
from typing import Any

import flet as ft
import pdf_module as pm

from pdf_stamp import document, downscale, notices, opener, ranges
from pdf_stamp.dialogs import Dialogs
from pdf_stamp.notices import Notice, guarded
from pdf_stamp.pickers import NO_HELPER, dialog_helper, inside
from pdf_stamp.preview import Preview, Renderer, image_pixels
from pdf_stamp.run import Outcome, StampRun
from pdf_stamp.settings import Settings
from pdf_stamp.state import State
from pdf_stamp.trace import trace

TITLE = "PDF画像挿入"
WARN = "#BF360C"
QUIET = "#546E7A"
FORM_W = 560
NUDGE, NUDGE_SHIFT = 0.1, 1.0  # millimetres per arrow key
ARROWS = {"Arrow Left": (-1, 0), "Arrow Right": (1, 0), "Arrow Up": (0, -1), "Arrow Down": (0, 1)}


class Picked:
    """A picker result made from a typed path, so that a typed image goes
    through the same module handler as a picked one."""

    class File:
        def __init__(self, path):
            self.path = path

    def __init__(self, path):
        self.files = [Picked.File(path)]


class Window:
    def __init__(self, page: ft.Page):
        self.page = page
        self.state = State()
        self.lock = self.state.lock
        self.settings = Settings(page.client_storage)
        self.renderer = Renderer()
        self.dialogs = Dialogs(page)
        self.image_entered_value: str | None = None
        self.ratio_warned = False
        self.editing: str | None = None  # the text field that has the focus
        self.quit_after_run = False
        self.ending = False  # told to end from outside: goes once the run has, however it ended
        self.client_gone = False  # the desktop client ended: nothing can be drawn any more
        self.close_question = None
        self.exit_question = None
        self.drawn_warnings: tuple = ()

        field: dict[str, Any] = dict(dense=True, text_size=14)

        def text_field(name, label, **kw):
            kw["on_change"] = self._traced(name, kw.get("on_change") or (lambda e: self.edited(name)))
            kw.setdefault("on_blur", lambda e: self.left(name))
            return ft.TextField(label=label, on_focus=lambda e: self.entered(name), **field, **kw)

        self.pdf = text_field("pdf", "PDFファイル", expand=True, autofocus=True, on_change=self.pdf_changed)
        self.image = text_field("image", "画像ファイル", expand=True, on_change=self.image_changed,
                                on_submit=self.image_entered,
                                on_blur=lambda e: (self.left("image"), self.image_entered()))
        self.folder = text_field("folder", "保存先フォルダ（空ならPDFと同じフォルダ）", expand=True)
        self.x = text_field("x", "X (mm)", value="10", width=110)
        self.y = text_field("y", "Y (mm)", value="10", width=110)
        self.width = text_field("width", "幅 (mm)", width=110, on_change=lambda e: self.size_edited(e, True))
        self.height = text_field("height", "高さ (mm)", width=110, on_change=lambda e: self.size_edited(e, False))
        self.pages = text_field("pages", "指定ページ（例: 1-3,5）", width=220)
        self.every = text_field("every", "ページ毎（例: 2）", width=180)
        # The Material 2 dropdown is as high as the dense fields beside it;
        # flet 0.27 and later name it DropdownM2 and call it deprecated
        # (it is there up to 0.29; the package allows up to 0.28.3).
        dropdown = getattr(ft, "DropdownM2", ft.Dropdown)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            self.choice = dropdown(label="対象", value=ranges.LISTED, width=140, dense=True, text_size=14,
                                   options=[ft.dropdown.Option(k, v) for k, v in ranges.CHOICES.items()],
                                   on_change=lambda e: self.edited("choice"))
        self.margin = text_field("margin", "余白 mm", value="10", width=80)
        self.texts = {"pdf": self.pdf, "image": self.image, "folder": self.folder, "x": self.x, "y": self.y,
                      "width": self.width, "height": self.height, "pages": self.pages, "every": self.every,
                      "margin": self.margin}

        self.ratio_hint = ft.Text("", size=12, color=WARN, visible=False)
        self.announce_line = ft.Text("", size=14, weight=ft.FontWeight.W_500, selectable=False)
        self.announce_warnings = ft.Column([], spacing=1, visible=False)
        self.destination = ft.Text("", size=12, color=QUIET)
        self.use_copy = ft.Checkbox(label="", value=False, visible=False,
                                    on_change=lambda e: self.edited("use_copy"))
        self.stamp_button = ft.FilledButton("PDFに画像を挿入", on_click=self.stamp, disabled=True)
        self.busy_ring = ft.ProgressRing(width=18, height=18, stroke_width=3)
        self.progress = ft.Text("処理中…", size=14)
        self.busy = ft.Row([self.busy_ring, self.progress], visible=False, spacing=8)
        self.stop_button = ft.OutlinedButton("中止", icon=ft.Icons.STOP, visible=False, on_click=self.stop)

        self.pdf_picker = ft.FilePicker(on_result=self.pdf_picked)
        self.image_picker = ft.FilePicker(on_result=self.image_picked)
        self.folder_picker = ft.FilePicker(on_result=self.folder_picked)
        self.preview = Preview(self.renderer, self.state, on_move=self.dragged, on_resize=self.resized,
                               on_resize_start=self.can_resize, on_step=self.step,
                               on_bring_back=self.bring_back, on_preset=self.preset,
                               on_placed=lambda: trace("placed", x=self.state.fields.x, y=self.state.fields.y))
        self.preview.tools.controls.append(self.margin)
        self.run = StampRun(self.state, on_progress=self.draw_progress, on_end=self.run_ended)

    @staticmethod
    def _traced(name, handler):
        def changed(e):
            trace("field", name=name, value=e.control.value)
            handler(e)
        return changed

    # --- layout -------------------------------------------------------------

    def build(self):
        page = self.page
        page.title = TITLE
        page.window.width, page.window.height = 1000, 720
        page.padding = 16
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

        page.overlay.extend([self.pdf_picker, self.image_picker, self.folder_picker])
        form = ft.Column([
            ft.Row([self.pdf, ft.ElevatedButton("PDFを選択", on_click=self.pick_pdf)]),
            ft.Row([self.image, ft.ElevatedButton("画像を選択", on_click=self.pick_image)]),
            ft.Row([self.folder, ft.ElevatedButton("フォルダを選択", on_click=self.pick_folder)]),
            ft.Row([self.x, self.y, self.width, self.height]),
            self.ratio_hint,
            ft.Row([self.pages, self.every, self.choice]),
            ft.Column([self.announce_line, self.announce_warnings, self.destination], spacing=2),
            self.use_copy,
            ft.Row([self.stamp_button, self.stop_button, self.busy], spacing=16),
        ], spacing=12, width=FORM_W)
        page.add(ft.Row([form, ft.Container(self.preview.view, padding=ft.padding.only(left=21))],
                        wrap=True, vertical_alignment=ft.CrossAxisAlignment.START, spacing=20, run_spacing=20))

        page.on_keyboard_event = self.key

        kept = self.settings.load()
        texts = {}
        for name in ("x", "y", "width", "height", "pages", "every", "margin", "folder"):
            if name in kept:
                self.texts[name].value = texts[name] = kept[name]
        if kept.get("choice") in ranges.CHOICES:
            self.choice.value = texts["choice"] = kept["choice"]
            self.pages.disabled = self.every.disabled = kept["choice"] != ranges.LISTED
        self.state.edit(**texts)
        page.update()
        self.refresh()
        trace("ready")

    # --- state to screen ------------------------------------------------------

    def refresh(self, page_image=True):
        """Draws the state: the announcement, the button, the preview."""
        with self.lock:
            v = self.state.view()
            self.announce_line.value = v.headline
            self.announce_line.color = WARN if v.headline_warns else None
            if v.warnings != self.drawn_warnings:
                self.announce_warnings.controls = [ft.Text("⚠ " + w, size=13, color=WARN) for w in v.warnings]
                self.announce_warnings.visible = bool(v.warnings)
                self.drawn_warnings = v.warnings
            self.destination.value = f"保存先: {v.destination}" if v.destination else ""
            self.folder.hint_text = v.folder_hint or None
            if v.oversize is not None:
                w, h = v.oversize.pixels
                self.use_copy.label = f"{w}×{h} ピクセルに縮小したコピーで挿入する（元の画像は変更しません）"
            self.use_copy.visible = v.oversize is not None
            self.stamp_button.disabled = self.state.running or not v.can_run
            self.stamp_button.tooltip = v.blocked or None
            for control in (self.announce_line, self.announce_warnings, self.destination, self.folder,
                            self.use_copy, self.stamp_button):
                control.update()
            self.draw_preview(page_image)

    def draw_preview(self, page_image=True):
        with self.lock:
            doc = self.state.doc
            if doc is None:
                self.preview.set_message("PDFを指定するとここにページが表示されます")
            elif not isinstance(doc, document.Document):
                self.preview.set_message(notices.document_problem(doc).sentence() + "\n（"
                                         + notices.document_problem(doc).detail + "）")
            try:
                self.preview.draw(page_image=page_image)
            except Exception as exc:  # the PDF went away or broke since it was opened
                traceback.print_exc(file=sys.stderr)
                self.renderer.doc_key = None
                self.state.set_document(self.renderer.describe(self.state.fields.pdf) or None)
                problem = notices.pdf_failure(self.state.fields.pdf, exc)
                self.preview.set_message(problem.sentence() + "\n（" + problem.detail + "）")
                self.preview.draw()

    def draw_progress(self):
        with self.lock:
            if self.client_gone:
                return
            p = self.state.progress
            running = p is not None
            self.busy.visible = self.stop_button.visible = running
            if p is not None:
                self.progress.value = p.text()
                self.stop_button.disabled = not p.can_stop
            self.stamp_button.disabled = running or not self.state.view().can_run
            if self.close_question is not None and p is not None:
                self.close_question.title.value = self._close_title(p)
                self.close_question.actions[0].disabled = not p.can_stop
                self.close_question.update()
            for control in (self.busy, self.stop_button, self.stamp_button):
                control.update()

    # --- field events -----------------------------------------------------------

    def entered(self, name):
        self.editing = name

    def left(self, name):
        if self.editing == name:
            self.editing = None
        self.remember()

    def edited(self, name, page_image=False):
        with self.lock:
            if name == "choice":
                value: Any = self.choice.value or ranges.LISTED
                for field in (self.pages, self.every):
                    field.disabled = value != ranges.LISTED
                    field.update()
            elif name == "use_copy":
                value = bool(self.use_copy.value)
            else:
                value = self.texts[name].value or ""
            self.state.edit(**{name: value})
            self.refresh(page_image=page_image or name in ("pages", "every", "choice"))

    def pdf_changed(self, e=None):
        with self.lock:
            path = self.pdf.value or ""
            self.state.edit(pdf=path)
            self.state.set_document(self.renderer.describe(path))
            self.refresh()

    def image_changed(self, e=None):
        with self.lock:
            path = self.image.value or ""
            self.state.edit(image=path)
            self.state.set_image_pixels(image_pixels(path) if path and os.path.isfile(path) else None)
            self.preview.image_changed()
            self.refresh(page_image=False)

    def image_entered(self, e=None):
        """A typed image path, once the field is left: read it as a pick would."""
        path = self.image.value
        if not path or path == self.image_entered_value:
            return
        self.image_entered_value = path
        self._select_image(Picked(path), path)

    def size_edited(self, e, is_width):
        if pm.original_ratio is None:
            # Without a picked image the module cannot keep the ratio; it
            # says so by raising. Say it once, then keep a hint on screen.
            self.ratio_hint.value = "幅と高さの比率は、画像を選ぶと保たれます"
            self.ratio_hint.visible = True
            self.ratio_hint.update()
            if self.ratio_warned:
                self._sizes_to_state()
                return
            self.ratio_warned = True
        guarded(self.dialogs, lambda exc: notices.RATIO_MISSING, pm.update_image_size,
                e, is_width, self.width, self.height)
        self._sizes_to_state()

    def _sizes_to_state(self):
        with self.lock:
            self.state.edit(width=self.width.value or "", height=self.height.value or "")
            self.refresh(page_image=False)

    def remember(self, e=None):
        self.settings.remember_fields(self.field_values())
        trace("kept", fields=self.field_values())

    def field_values(self):
        f = self.state.fields
        return {"x": f.x, "y": f.y, "width": f.width, "height": f.height, "pages": f.pages, "every": f.every,
                "choice": f.choice, "margin": f.margin, "folder": f.folder}

    # --- the stamp's place ---------------------------------------------------------

    def _placed(self, view):
        if view is None:
            return
        f = self.state.fields
        self.x.value, self.y.value = f.x, f.y
        self.x.update()
        self.y.update()
        self.refresh(page_image=False)
        self.remember()

    def dragged(self, x_mm, y_mm):
        with self.lock:
            self.state.moved_to(x_mm, y_mm)
            f = self.state.fields
            self.x.value, self.y.value = f.x, f.y
        self.x.update()
        self.y.update()
        with self.lock:
            self.refresh_text_only()

    def refresh_text_only(self):
        """The announcement while a drag moves the box itself."""
        v = self.state.view()
        if v.warnings != self.drawn_warnings:
            self.announce_warnings.controls = [ft.Text("⚠ " + w, size=13, color=WARN) for w in v.warnings]
            self.announce_warnings.visible = bool(v.warnings)
            self.drawn_warnings = v.warnings
            self.announce_warnings.update()

    def preset(self, where):
        with self.lock:
            self._placed(self.state.preset(where))

    def bring_back(self):
        with self.lock:
            self._placed(self.state.bring_back())

    def step(self, direction):
        with self.lock:
            self.state.step(direction)
            self.draw_preview()

    def can_resize(self):
        if pm.original_ratio is None:
            self.dialogs.notice(notices.RATIO_MISSING)
            return False
        return True

    def resized(self, e, width_mm, height_mm):
        if width_mm is not None:
            self.width.value = f"{width_mm:.1f}"
        else:
            self.height.value = f"{height_mm:.1f}"
        guarded(self.dialogs, lambda exc: notices.RATIO_MISSING, pm.update_image_size,
                e, width_mm is not None, self.width, self.height)
        self._sizes_to_state()

    # --- keys -------------------------------------------------------------------------

    def key(self, e):
        if self.dialogs.any_open():
            return  # the dialog's own keys: Esc closes it, Enter presses its button
        if e.key in ("Enter", "Numpad Enter"):
            if self.editing == "image":
                self.image_entered()
            with self.lock:
                ready = self.state.view().can_run and not self.state.running
            if ready:
                self.stamp(e)
        elif e.key in ARROWS and self.editing is None:
            dx, dy = ARROWS[e.key]
            step = NUDGE_SHIFT if e.shift else NUDGE
            with self.lock:
                self._placed(self.state.nudge(dx * step, dy * step))

    # --- pickers ------------------------------------------------------------------

    def _picker_ready(self):
        if dialog_helper() is None:
            self.dialogs.notice(NO_HELPER)
            return False
        return True

    def pick_pdf(self, e):
        if self._picker_ready():
            self.pdf_picker.pick_files(dialog_title="PDFを選択", allowed_extensions=["pdf"],
                                       initial_directory=inside(self.settings.folder("pdf_dir")))

    def pick_image(self, e):
        if self._picker_ready():
            self.image_picker.pick_files(dialog_title="画像を選択", file_type=ft.FilePickerFileType.IMAGE,
                                         initial_directory=inside(self.settings.folder("image_dir")))

    def pick_folder(self, e):
        if self._picker_ready():
            start = self.state.fields.folder if os.path.isdir(self.state.fields.folder) else None
            self.folder_picker.get_directory_path(
                dialog_title="保存先フォルダを選択",
                initial_directory=inside(start or self.settings.folder("output_dir")))

    def pdf_picked(self, e):
        path = e.files[0].path if e.files else None
        ok, _ = guarded(self.dialogs, lambda exc: notices.pdf_failure(path, exc), pm.select_pdf, e, self.pdf)
        if ok and path:
            self.settings.remember_folder("pdf_dir", path)
            self.pdf_changed()

    def image_picked(self, e):
        path = e.files[0].path if e.files else None
        if path:
            self.image_entered_value = path
        self._select_image(e, path)

    def _select_image(self, e, path):
        ok, _ = guarded(self.dialogs, lambda exc: notices.image_failure(path, exc), pm.select_image,
                        e, self.image, self.width, self.height)
        trace("image", path=path, ok=ok)
        if ok and path:
            self.settings.remember_folder("image_dir", path)
            self.ratio_warned = False
            self.ratio_hint.visible = False
            self.ratio_hint.update()
        with self.lock:
            self.state.edit(width=self.width.value or "", height=self.height.value or "")
            self.image_changed()

    def folder_picked(self, e):
        ok, _ = guarded(self.dialogs, lambda exc: Notice("フォルダを設定できません", e.path, notices.describe(exc)),
                        pm.select_directory, e, self.folder)
        if ok and e.path:
            self.settings.remember_folder("output_dir", e.path)
            self.edited("folder")
            self.remember()

    # --- the run ----------------------------------------------------------------------

    def stamp(self, e):
        with self.lock:
            v = self.state.view()
            if self.state.running or not v.can_run:
                trace("run", state="refused")
                return  # a run is under way: a second click does nothing
            if self._pdf_written_again():
                doc = self.state.doc
                self.dialogs.notice(
                    notices.document_problem(doc) if isinstance(doc, document.Problem) else
                    Notice("PDFファイルが変更されていたため、読み直しました", self.state.fields.pdf,
                           "ページの表示と注意を確かめてから、もう一度実行してください", error=False))
                return
            folder = v.destination
        if not os.path.isdir(folder):
            self.dialogs.ask(f"保存先フォルダがありません: {folder}", "作成してから処理しますか？",
                             lambda close: [ft.TextButton("作成して実行", on_click=lambda e: (close(), self._create(folder))),
                                            ft.TextButton("キャンセル", on_click=close)])
            return
        self._start()

    def _pdf_written_again(self):
        """Reads the PDF again when its file changed since it was read (a
        PDF exported again under the same name while the window is open);
        True when that changed what the window knows of it, which is then
        drawn."""
        with self.lock:
            doc = self.renderer.describe(self.state.fields.pdf)
            if doc == self.state.doc:
                return False
            self.state.set_document(doc)
            self.refresh()
            return True

    def _create(self, folder):
        try:
            os.makedirs(folder, exist_ok=True)
        except OSError as exc:
            self.dialogs.notice(Notice("保存先フォルダを作成できません", folder, notices.describe(exc)))
            return
        with self.lock:
            self.state.edit(folder=self.state.fields.folder)  # judged again: the folder is there now
        self._start()

    def _start(self):
        with self.lock:
            v = self.state.view()
            request = self.state.request()
            if request is None:
                return
            prepare = None
            if v.oversize is not None and self.state.fields.use_copy:
                pixels, original = v.oversize.pixels, request.image

                def prepare():
                    # The request as it stood at the click, which was announced
                    # and is counted: the fields may change while the copy is made.
                    try:
                        return replace(request, image=downscale.copy_for(original, pixels))
                    except Exception as exc:
                        traceback.print_exc(file=sys.stderr)
                        return Outcome(Notice("縮小したコピーを作れません", original, notices.describe(exc)))
            if not self.run.start(request, len(v.pages), prepare):
                return
        self.remember()
        self.settings.remember_folder("pdf_dir", request.pdf if os.path.isfile(request.pdf) else None)
        self.settings.remember_folder("image_dir", request.image if os.path.isfile(request.image) else None)
        if os.path.isdir(request.folder):
            self.settings.remember_folder("output_dir", request.folder)
        self.draw_progress()

    def stop(self, e=None):
        self.run.stop()
        self.draw_progress()

    def run_ended(self, outcome):
        """On the run's thread, once, after the run returned."""
        if self.client_gone:
            if outcome.notice.error:  # no one is left to read it on screen
                print("pdf_stamp:", notices.shown(outcome.notice), file=sys.stderr)
            return
        self.draw_progress()
        if self.close_question is not None:
            self.dialogs.close(self.close_question)
            self.close_question = None
        if self.ending or (self.quit_after_run and (outcome.stopped or not outcome.notice.error)):
            if self.ending and outcome.notice.error:  # no one is left to read it on screen
                print("pdf_stamp:", notices.shown(outcome.notice), file=sys.stderr)
            self.page.window.destroy()
            return
        self.quit_after_run = False
        if outcome.output:
            path = outcome.output
            self.dialogs.notice(outcome.notice, lambda close: [
                ft.TextButton("PDFを開く", on_click=lambda e: (close(), self._open(path))),
                ft.TextButton("フォルダを開く", on_click=lambda e: (close(), self._open(os.path.dirname(path)))),
                ft.TextButton("閉じる", on_click=close)])
        else:
            self.dialogs.notice(outcome.notice)

    def _open(self, path):
        opener.open_path(path, lambda why: self.dialogs.notice(Notice("開けません", path, why)))

    # --- closing ------------------------------------------------------------------------

    @staticmethod
    def _close_title(p):
        return f"PDFを作成中です（{p.done:,} / {p.total:,} ページ）" + ("。保存しています" if p.saving else "")

    def terminated(self):
        with self.lock:
            if self.state.running:
                self.ending = self.quit_after_run = True
                self.run.stop()
                return
        self.page.window.destroy()

    def _quit_after_run(self, stop):
        """The answer to quit: once the run ends, or now when it has already
        ended (the click can come after the question went down with the
        run); left set, it would close the window after a later run."""
        with self.lock:
            running = self.state.running
            if running:
                self.quit_after_run = True
                if stop:
                    self.run.stop()
        if not running:
            self.page.window.destroy()
        elif stop:
            self.draw_progress()

    def gone(self):
        """The desktop client ended on its own (killed, crashed): no one sees
        the window any more, so a run under way is stopped, as it is when the
        program is told to end; nothing is drawn from here on."""
        with self.lock:
            self.client_gone = True
            if self.state.running:
                self.ending = self.quit_after_run = True
                self.run.stop()

    def window_event(self, e):
        if e.type != ft.WindowEventType.CLOSE:
            return
        trace("close")
        with self.lock:
            p = self.state.progress
            if p is None:
                # Pressed again while asked: the question on screen stands.
                if self.exit_question is None or self.exit_question not in self.dialogs.open_now:
                    self.exit_question = self.dialogs.confirm_exit()
                return
            if self.close_question is not None:
                return  # already asking

            def stop_and_quit(close):
                self._quit_after_run(stop=True)

            def wait_and_quit(close):
                self._quit_after_run(stop=False)

            def answered(close, action):
                def click(e):
                    action(close)
                    question, self.close_question = self.close_question, None
                    if question is not None:
                        self.dialogs.close(question)
                return click

            def forget():
                self.close_question = None

            self.close_question = self.dialogs.ask(
                self._close_title(p),
                "終了する前に、完了を待つか中止してください。中止すると何も保存されません。",
                lambda close: [
                    ft.TextButton("中止して終了", disabled=not p.can_stop, on_click=answered(close, stop_and_quit)),
                    ft.TextButton("完了を待って終了", on_click=answered(close, wait_and_quit)),
                    ft.TextButton("戻る", on_click=answered(close, lambda close: None))],
                on_dismiss=forget)


def main(page: ft.Page):
    Window(page).build()


def run():
    ft.app(main)
