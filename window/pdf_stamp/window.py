"""The window: the form, the page announcement, the preview pane and the
stamp button, wired to pdf_module. `main(page)` is what `ft.app` runs."""

import os
import signal
import threading
from typing import Any

import flet as ft
import pdf_module as pm

from pdf_stamp import notices
from pdf_stamp.notices import guarded, notify
from pdf_stamp.pages import announce
from pdf_stamp.pickers import NO_HELPER, dialog_helper
from pdf_stamp.preview import Preview, Renderer, mm_text
from pdf_stamp.run import Request, StampRun
from pdf_stamp.settings import Settings
from pdf_stamp.trace import trace

TITLE = "PDF画像挿入"
WARN = "#BF360C"
FIELD_NAMES = ("pdf", "image", "folder", "x", "y", "width", "height", "pages", "every")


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
        self.lock = threading.RLock()
        self.settings = Settings(page.client_storage)
        self.renderer = Renderer()
        self.total = None  # pages of the PDF in the field, None while it does not open
        self.announcement = None
        self.image_entered_value: str | None = None
        self.ratio_warned = False

        field: dict[str, Any] = dict(dense=True, text_size=14)
        self.pdf = ft.TextField(label="PDFファイル", expand=True, autofocus=True, on_change=self.pdf_changed, **field)
        self.image = ft.TextField(label="画像ファイル", expand=True, on_change=self.image_changed,
                                  on_blur=self.image_entered, on_submit=self.image_entered, **field)
        self.folder = ft.TextField(label="保存先フォルダ（空なら作業フォルダ）", expand=True,
                                   on_change=lambda e: None, on_blur=self.remember, **field)
        self.x = ft.TextField(label="X (mm)", value="10", width=110, on_change=self.position_changed,
                              on_blur=self.remember, **field)
        self.y = ft.TextField(label="Y (mm)", value="10", width=110, on_change=self.position_changed,
                              on_blur=self.remember, **field)
        self.width = ft.TextField(label="幅 (mm)", width=110, on_change=lambda e: self.size_edited(e, True),
                                  on_blur=self.remember, **field)
        self.height = ft.TextField(label="高さ (mm)", width=110, on_change=lambda e: self.size_edited(e, False),
                                   on_blur=self.remember, **field)
        self.pages = ft.TextField(label="指定ページ（例: 1,3）", width=220, on_change=self.pages_changed,
                                  on_blur=self.remember, **field)
        self.every = ft.TextField(label="ページ毎（例: 2）", width=200, on_change=self.pages_changed,
                                  on_blur=self.remember, **field)
        self.ratio_hint = ft.Text("", size=12, color=WARN, visible=False)
        self.announce_line = ft.Text("", size=14, weight=ft.FontWeight.W_500, selectable=False)
        self.announce_warnings = ft.Text("", size=13, color=WARN, visible=False)
        self.stamp_button = ft.FilledButton("PDFに画像を挿入", on_click=self.stamp, disabled=True)
        self.busy_ring = ft.ProgressRing(width=18, height=18, stroke_width=3)
        self.busy = ft.Row([self.busy_ring, ft.Text("処理中…", size=14)], visible=False, spacing=8)

        for name in FIELD_NAMES:
            control = getattr(self, name)
            control.on_change = self._traced(name, control.on_change)

        self.pdf_picker = ft.FilePicker(on_result=self.pdf_picked)
        self.image_picker = ft.FilePicker(on_result=self.image_picked)
        self.folder_picker = ft.FilePicker(on_result=self.folder_picked)
        self.preview = Preview(self.renderer, on_move=self.dragged, on_resize=self.resized,
                               on_resize_start=self.can_resize,
                               on_placed=lambda: trace("placed", x=self.x.value, y=self.y.value))
        self.run = StampRun(page, self.set_busy)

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
        # Closing asks first; the module's handlers close the window or not.
        # This goes to the client before the form does, so that no close
        # click on a window already drawn can close it without asking.
        page.window.prevent_close = True
        page.window.on_event = self.window_event
        page.update()
        # Ended from outside (a logout, a kill), the program takes its window
        # with it, which would otherwise stay on screen with nothing behind it.
        loop = page.loop

        def ended_from_outside():
            trace("ending", why="SIGTERM")
            loop.run_in_executor(None, page.window.destroy)
        loop.call_soon_threadsafe(loop.add_signal_handler, signal.SIGTERM, ended_from_outside)

        page.overlay.extend([self.pdf_picker, self.image_picker, self.folder_picker])
        form = ft.Column([
            ft.Row([self.pdf, ft.ElevatedButton("PDFを選択", on_click=self.pick_pdf)]),
            ft.Row([self.image, ft.ElevatedButton("画像を選択", on_click=self.pick_image)]),
            ft.Row([self.folder, ft.ElevatedButton("フォルダを選択", on_click=self.pick_folder)]),
            ft.Row([self.x, self.y, self.width, self.height]),
            self.ratio_hint,
            ft.Row([self.pages, self.every]),
            ft.Column([self.announce_line, self.announce_warnings], spacing=2),
            ft.Row([self.stamp_button, self.busy], spacing=16),
        ], spacing=12, width=560)
        page.add(ft.Row([form, ft.VerticalDivider(width=1), self.preview.view],
                        vertical_alignment=ft.CrossAxisAlignment.START, spacing=20))

        kept = self.settings.load()
        for name in ("x", "y", "width", "height", "pages", "every"):
            if name in kept:
                getattr(self, name).value = kept[name]
        page.update()
        self.refresh()
        trace("ready")

    # --- state to screen ------------------------------------------------------

    def refresh(self, page_image=True):
        """Recomputes the announcement and the preview from the fields."""
        with self.lock:
            a = self.announcement = announce(self.pages.value, self.every.value, self.total)
            lines = a.text.split("\n")
            self.announce_line.value = lines[0]
            # Nothing typed yet is a hint, not a warning.
            self.announce_line.color = WARN if a.error and (self.pages.value or self.every.value) else None
            self.announce_warnings.value = "\n".join(lines[1:])
            self.announce_warnings.visible = len(lines) > 1
            if not self.run.running:
                self.stamp_button.disabled = not a.can_run
            self.preview.set_pages(a.pages)
            self.preview.set_stamp(self.x.value, self.y.value, self.width.value, self.height.value,
                                   self.image.value)
            for control in (self.announce_line, self.announce_warnings, self.stamp_button):
                control.update()
            try:
                self.preview.refresh(page_image=page_image)
            except Exception as exc:  # the PDF went away or broke since it was opened
                self._pdf_unavailable(self.pdf.value, exc)

    def _pdf_unavailable(self, path, exc):
        self.total = None
        self.preview.set_message(notices.pdf_failure(path, exc).replace("【ERROR】", ""))
        self.preview.refresh()

    def set_busy(self, busy):
        with self.lock:
            self.busy.visible = busy
            self.stamp_button.disabled = busy or not (self.announcement and self.announcement.can_run)
            self.busy.update()
            self.stamp_button.update()

    # --- field events -----------------------------------------------------------

    def pdf_changed(self, e=None):
        with self.lock:
            path = self.pdf.value
            if not path:
                self.total = None
                self.preview.set_message("PDFを指定するとここにページが表示されます")
            elif not os.path.isfile(path):
                self.total = None
                self.preview.set_message(notices.pdf_failure(path, FileNotFoundError(path))
                                         .replace("【ERROR】", ""))
            else:
                try:
                    self.total = self.renderer.page_count(path)
                    self.preview.set_document(path, self.total)
                except Exception as exc:
                    self._pdf_unavailable(path, exc)
            self.refresh()

    def image_changed(self, e=None):
        self.refresh(page_image=False)

    def image_entered(self, e=None):
        """A typed image path, once the field is left: read it as a pick would."""
        path = self.image.value
        if not path or path == self.image_entered_value:
            return
        self.image_entered_value = path
        self._select_image(Picked(path), path)

    def position_changed(self, e=None):
        self.refresh(page_image=False)

    def size_edited(self, e, is_width):
        if pm.original_ratio is None:
            # Without a picked image the module cannot keep the ratio; it
            # says so by raising. Say it once, then keep a hint on screen.
            self.ratio_hint.value = "幅と高さの比率は、画像を選ぶと保たれます"
            self.ratio_hint.visible = True
            self.ratio_hint.update()
            if self.ratio_warned:
                self.refresh(page_image=False)
                return
            self.ratio_warned = True
        guarded(self.page, lambda exc: notices.RATIO_MISSING, pm.update_image_size,
                e, is_width, self.width, self.height)
        self.refresh(page_image=False)

    def pages_changed(self, e=None):
        self.refresh()

    def remember(self, e=None):
        self.settings.remember_fields(self.field_values())
        trace("kept", fields=self.field_values())

    def field_values(self):
        return {"x": self.x.value, "y": self.y.value, "width": self.width.value, "height": self.height.value,
                "pages": self.pages.value, "every": self.every.value}

    # --- preview drags ------------------------------------------------------------

    def dragged(self, x_mm, y_mm):
        self.x.value, self.y.value = mm_text(x_mm), mm_text(y_mm)
        self.x.update()
        self.y.update()
        with self.lock:
            self.preview.set_stamp(self.x.value, self.y.value, self.width.value, self.height.value,
                                   self.image.value)

    def can_resize(self):
        if pm.original_ratio is None:
            notify(self.page, notices.RATIO_MISSING)
            return False
        return True

    def resized(self, e, width_mm, height_mm):
        if width_mm is not None:
            self.width.value = mm_text(width_mm)
        else:
            self.height.value = mm_text(height_mm)
        guarded(self.page, lambda exc: notices.RATIO_MISSING, pm.update_image_size,
                e, width_mm is not None, self.width, self.height)
        self.refresh(page_image=False)

    # --- pickers ------------------------------------------------------------------

    def _picker_ready(self):
        if dialog_helper() is None:
            notify(self.page, NO_HELPER)
            return False
        return True

    def pick_pdf(self, e):
        if self._picker_ready():
            self.pdf_picker.pick_files(dialog_title="PDFを選択", allowed_extensions=["pdf"],
                                       initial_directory=self.settings.folder("pdf_dir"))

    def pick_image(self, e):
        if self._picker_ready():
            self.image_picker.pick_files(dialog_title="画像を選択", file_type=ft.FilePickerFileType.IMAGE,
                                         initial_directory=self.settings.folder("image_dir"))

    def pick_folder(self, e):
        if self._picker_ready():
            self.folder_picker.get_directory_path(dialog_title="保存先フォルダを選択",
                                                  initial_directory=self.settings.folder("output_dir"))

    def pdf_picked(self, e):
        path = e.files[0].path if e.files else None
        ok, _ = guarded(self.page, lambda exc: notices.pdf_failure(path, exc), pm.select_pdf, e, self.pdf)
        if ok and path:
            self.settings.remember_folder("pdf_dir", path)
            self.pdf_changed()

    def image_picked(self, e):
        path = e.files[0].path if e.files else None
        if path:
            self.image_entered_value = path
        self._select_image(e, path)

    def _select_image(self, e, path):
        ok, _ = guarded(self.page, lambda exc: notices.image_failure(path, exc), pm.select_image,
                        e, self.image, self.width, self.height)
        trace("image", path=path, ok=ok)
        if ok and path:
            self.settings.remember_folder("image_dir", path)
            self.ratio_warned = False
            self.ratio_hint.visible = False
            self.ratio_hint.update()
        self.refresh(page_image=False)

    def folder_picked(self, e):
        ok, _ = guarded(self.page, lambda exc: f"【ERROR】フォルダを設定できません: {e.path}\n（{notices.describe(exc)}）",
                        pm.select_directory, e, self.folder)
        if ok and e.path:
            self.settings.remember_folder("output_dir", e.path)

    # --- the run and the exit -------------------------------------------------------

    def stamp(self, e):
        request = Request(self.pdf.value, self.image.value, self.folder.value, self.x.value, self.y.value,
                          self.width.value, self.height.value, self.pages.value, self.every.value)
        if not self.run.start(request):
            trace("run", state="refused")
            return  # a run is under way: a second click does nothing
        self.remember()
        self.settings.remember_folder("pdf_dir", request.pdf if os.path.isfile(request.pdf or "") else None)
        self.settings.remember_folder("image_dir", request.image if os.path.isfile(request.image or "") else None)
        if request.folder and os.path.isdir(request.folder):
            self.settings.remember_folder("output_dir", request.folder)

    def window_event(self, e):
        if e.type == ft.WindowEventType.CLOSE:
            trace("close")
            guarded(self.page, lambda exc: f"【ERROR】終了の確認を表示できません: {notices.describe(exc)}",
                    pm.confirm_exit, self.page)


def main(page: ft.Page):
    Window(page).build()


def run():
    ft.app(main)
