"""The window's controls and their layout, with nothing wired to them:
`Form` makes every control of the form and of the preview pane, and lays
them out beside each other (or the pane under the form where the window is
narrow)."""

import warnings

import flet as ft

from pdf_stamp import form, names, ranges
from pdf_stamp.pane import Preview
from pdf_stamp.view import PDF_LABEL
from pdf_stamp.values import FORM_W, GAP, INSET, TOP

WARN = "#BF360C"
QUIET = "#546E7A"
# Names of the controls that take the focus where their attribute's is not the one the window uses.
FOCUS_NAMES = {"stamp_button": "stamp", "stop_button": "stop", "list_button": "list", "last_button": "last",
               "bring_back_button": "bring_back"}


PATH_FIELDS = ("pdf", "image", "folder")


def text_field(label, **kw):
    return ft.TextField(label=label, dense=True, text_size=14, **kw)


class Form:
    """The form's controls and their layout, with nothing wired to them."""

    def __init__(self):
        self.pdf = text_field(PDF_LABEL, expand=True, autofocus=True)
        self.image = text_field("画像ファイル", expand=True)
        self.folder = text_field("保存先フォルダ（空ならPDFと同じフォルダ）", expand=True)
        self.x = text_field("X (mm)", value="10", width=110)
        self.y = text_field("Y (mm)", value="10", width=110)
        self.width = text_field("幅 (mm)", width=110)
        self.height = text_field("高さ (mm)", width=110)
        self.pages = text_field("指定ページ（例: 1-3,5）", width=220)
        self.every = text_field("ページ毎（例: 2）", width=180)
        self.margin = text_field("余白 mm", value="10", width=80)
        self.texts = {"pdf": self.pdf, "image": self.image, "folder": self.folder, "x": self.x, "y": self.y,
                      "width": self.width, "height": self.height, "pages": self.pages, "every": self.every,
                      "margin": self.margin}
        # The Material 2 dropdown is as high as the dense fields beside it;
        # flet 0.27 and later name it DropdownM2 and call it deprecated
        # (it is there up to 0.29; the package allows up to 0.28.3).
        dropdown = getattr(ft, "DropdownM2", ft.Dropdown)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            self.choice = dropdown(label="対象", value=ranges.LISTED, width=140, dense=True, text_size=14,
                                   options=[ft.dropdown.Option(k, v) for k, v in ranges.CHOICES.items()])
        self.pick_pdf = ft.ElevatedButton("PDFを選択")
        self.pick_pdfs = ft.TextButton("フォルダごと", tooltip="フォルダのPDFをまとめて（サブフォルダは含みません）")
        self.list_button = ft.TextButton("PDFの一覧", visible=False)
        self.announce_lines = ft.Column([], spacing=1, visible=False)
        self.naming = ft.Text("", size=12, color=QUIET)
        self.naming_row = ft.Row([self.naming, self.list_button], spacing=8, visible=False, wrap=True)
        self.opacity = ft.Slider(min=form.OPACITY_STEP, max=100, divisions=100 // form.OPACITY_STEP - 1, value=100,
                                 label="{value}%", width=240)
        self.opacity_said = ft.Text("100%", size=12, width=44)
        self.pick_image = ft.ElevatedButton("画像を選択")
        self.make_seal = ft.TextButton("日付印を作る", tooltip="部署名・日付・名前の入った丸い日付印を描いて、スタンプにします")
        self.image_said = ft.Text("", size=12, color=WARN, visible=False)
        self.pick_folder = ft.ElevatedButton("フォルダを選択")

        self.ratio_hint = ft.Text("幅と高さの比率は、画像を選ぶと保たれます", size=12, color=WARN, visible=False)
        self.size_said = ft.Text("", size=12, color=WARN)
        self.size_back = ft.TextButton("前の大きさに戻す")
        self.size_offer = ft.Row([self.size_said, self.size_back], spacing=4, visible=False, wrap=True)
        self.announce_line = ft.Text("", size=14, weight=ft.FontWeight.W_500, selectable=False)
        self.announce_warnings = ft.Column([], spacing=1, visible=False)
        self.destination = ft.Text("", size=12, color=QUIET)
        self.use_copy = ft.Checkbox(label="", value=False, visible=False)
        self.use_clear = ft.Checkbox(label="白い背景を透明に（紙の白が下の文字を隠さないコピーで挿入します。元の画像は変更しません）",
                                     value=False, visible=False)
        self.use_upright = ft.Checkbox(label="写真の向きに回したコピーで挿入する（元の画像は変更しません）",
                                       value=False, visible=False)
        self.stamp_button = ft.FilledButton("PDFに画像を挿入", disabled=True)
        self.busy_ring = ft.ProgressRing(width=18, height=18, stroke_width=3)
        self.progress = ft.Text("処理中…", size=14)
        self.busy = ft.Row([self.busy_ring, self.progress], visible=False, spacing=8, tight=True)
        self.stop_button = ft.OutlinedButton("中止", icon=ft.Icons.STOP, visible=False)
        self.last_button = ft.TextButton("前回の結果", icon=ft.Icons.HISTORY, visible=False)
        self.closing_said = ft.Text("", size=13, color=WARN, weight=ft.FontWeight.W_500)
        self.keep_open = ft.TextButton("終了しない")
        self.closing = ft.Row([self.closing_said, self.keep_open], spacing=8, visible=False)

        self.pdf_picker, self.image_picker, self.folder_picker = ft.FilePicker(), ft.FilePicker(), ft.FilePicker()
        self.pdfs_picker = ft.FilePicker()
        self.preview = Preview()
        self.preview.tools.controls.append(self.margin)
        self.opacity_row = ft.Row([ft.Text("不透明度", size=12), self.opacity, self.opacity_said], spacing=4,
                                  width=self.preview.pane.width, alignment=ft.MainAxisAlignment.CENTER)
        self.preview.view.controls.append(self.opacity_row)
        self.pane_box = ft.Container(self.preview.view, padding=ft.padding.only(left=INSET))
        self.root = self._layout()

    def control(self, name):
        """The control of a field, by its name in Fields."""
        return {"choice": self.choice, "opacity": self.opacity, "use_copy": self.use_copy,
                "use_upright": self.use_upright, "use_clear": self.use_clear}.get(name) or self.texts[name]

    def put(self, name, value):
        """A field's text into its control; a path on one line, whole
        (names.shown), where a newline in a name would show its first line only."""
        if name == "opacity":
            self.opacity.value = form.opacity_of(form.Fields(opacity=value))
        else:
            self.control(name).value = names.shown(value) if name in PATH_FIELDS and value else value

    def text(self, name):
        """A text field's text as the field means it: a path's control
        characters read back from their pictures."""
        value = self.control(name).value or ""
        return names.unshown(value) if name in PATH_FIELDS else value

    def shown(self):
        """Every field as its control holds it now."""
        return tuple((name, self.text(name) if name in form.TEXT_FIELDS else self.control(name).value)
                     for name in form.TEXT_FIELDS + ("choice", "opacity"))

    def layout(self):
        return self.root

    def _layout(self):
        form = ft.Column([
            ft.Row([self.pdf, self.pick_pdfs, self.pick_pdf], spacing=6),
            ft.Row([self.image, self.make_seal, self.pick_image], spacing=6),
            self.image_said,
            ft.Row([self.folder, self.pick_folder]),
            ft.Row([self.x, self.y, self.width, self.height]),
            self.ratio_hint,
            self.size_offer,
            ft.Row([self.pages, self.every, self.choice]),
            ft.Column([self.announce_line, self.announce_lines, self.announce_warnings, self.destination,
                       self.naming_row], spacing=2),
            self.use_copy,
            self.use_upright,
            self.use_clear,
            # A batch's count is long: it goes under the buttons where it does not fit beside them.
            ft.Row([self.stamp_button, self.stop_button, self.busy, self.last_button], spacing=16, wrap=True,
                   run_spacing=8),
            self.closing,
        ], spacing=12, width=FORM_W)
        # A little room above the first field: its label rises above it, and
        # the page scrolls a focused field's box, not its label, into view.
        return ft.Container(ft.Row([form, self.pane_box], wrap=True, vertical_alignment=ft.CrossAxisAlignment.START,
                                   spacing=GAP, run_spacing=GAP), padding=ft.padding.only(top=TOP))

    def focusable(self):
        """Every control of the layout that can take the keyboard focus, by
        name: a field's name, or the attribute's that holds the control
        (FOCUS_NAMES where the window says it otherwise; "preset-…" for the
        position presets). A control that can take the focus and has no name
        is a fault of the form: the window could not tell where Enter goes."""
        held = list(vars(self.preview).items()) + list(vars(self).items())
        names = {id(c): FOCUS_NAMES.get(name, name) for name, c in held if isinstance(c, ft.Control)}
        names.update({id(c): f"preset-{where}" for where, c in self.preview.presets.items()})
        found = {}
        for control in walk(self.root):
            if hasattr(type(control), "on_focus"):
                name = names.get(id(control))
                if name is None:
                    raise LookupError(f"a control that takes the focus has no name: {control!r}")
                found[name] = control
        return found


def walk(control):
    """control and every control inside it."""
    yield control
    for child in control._get_children():
        if isinstance(child, ft.Control):
            yield from walk(child)
