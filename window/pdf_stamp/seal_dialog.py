"""The date seal's dialog (日付印を作る): its fields, made from the seal
the View holds, and drawn again from it as it changes (the date the seal
will carry, what keeps it from being drawn, 作成 while it is drawn). What
the person types there goes to the window's life as SealEdited; the
fields' texts are theirs, never written over. A field is read under the
state's lock, as the form's are, so that the last of its change handlers
to step says what it holds now; 作成 takes every field as it is on screen."""

import warnings

import flet as ft

from pdf_stamp import dates, seal
from pdf_stamp.events import SealEdited, SealMenuOpened, SealSubmitted
from pdf_stamp.seal_steps import said_of

WARN = "#BF360C"
FORM_NAMES = {dates.WESTERN: "西暦", dates.SHORT: "西暦（年は2桁）", dates.ERA: "元号（英字）",
              dates.ERA_KANJI: "元号（漢字）"}


def _dropdown(label, value, options, width):
    # The Material 2 dropdown, as the form's own (controls.py says why).
    dropdown = getattr(ft, "DropdownM2", ft.Dropdown)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        return dropdown(label=label, value=value, width=width, dense=True, text_size=14,
                        options=[ft.dropdown.Option(k, v) for k, v in options])


def _form_label(form, day):
    try:
        return f"{dates.date_text(day, form)}（{FORM_NAMES[form]}）"
    except ValueError:  # a day before the eras the seal knows
        return FORM_NAMES[form]


class SealDialog:
    """The dialog's controls, for the SEAL dialog of the View."""

    def __init__(self, form, send, lock):
        s = form.seal

        def edited(name):
            def on_change(e):
                with lock:
                    send(SealEdited(name, e.control.value))
            return on_change

        def submitted(e):
            with lock:
                send(SealSubmitted(self.shown()))

        def field(name, label, **kw):
            f = ft.TextField(label=label, value=getattr(s, name), dense=True, text_size=14,
                             on_change=edited(name), on_submit=submitted, **kw)
            return f
        self.top = field("top", "上段（部署・会社名）", autofocus=True)
        self.bottom = field("bottom", "下段（名前）")
        self.date = field("date", "日付")
        self.today = ft.Checkbox(label="今日の日付", value=s.today, on_change=edited("today"))
        self.form = _dropdown("書式", s.form, [(f, _form_label(f, form.day)) for f in dates.FORMS], 220)
        self.form.on_change = edited("form")
        self.diameter = field("diameter", "直径 (mm)", width=110, helper_text="10〜30")
        colours = seal.COLOR_NAMES + (() if s.color in seal.COLOR_NAMES else (s.color,))
        self.color = _dropdown("色", s.color, [(c, c) for c in colours], 120)
        self.color.on_change = edited("color")
        for menu in (self.form, self.color):  # its menu takes the next Esc
            menu.on_click = lambda e: send(SealMenuOpened())
        self.said = ft.Text("", size=12, color=WARN)
        self.create = ft.TextButton("作成", on_click=submitted)
        self.was_today = s.today
        self.content = ft.Container(ft.Column([
            self.top,
            ft.Row([self.today, self.form], spacing=8),
            self.date,
            self.bottom,
            ft.Row([self.diameter, self.color], spacing=12),
            self.said,
        ], spacing=10, tight=True), width=420)
        self.refresh(form)

    def shown(self):
        """Every field as its control holds it now; the date only where it
        is the person's (the day's own is drawn when it is dated today)."""
        controls = {"top": self.top, "bottom": self.bottom, "diameter": self.diameter, "today": self.today,
                    "form": self.form, "color": self.color}
        if not self.date.disabled:
            controls["date"] = self.date
        return tuple((name, control.value) for name, control in controls.items())

    def refresh(self, form):
        """The parts that follow the fields: the date the seal will carry
        (today's, in its form), what keeps it from being drawn, 作成."""
        date, problem = said_of(form)
        if form.seal.today:
            self.date.value, self.date.disabled = date, True
        elif self.was_today:  # the person's own date back, to type on
            self.date.value, self.date.disabled = form.seal.date, False
        self.was_today = form.seal.today
        self.form.disabled = not form.seal.today
        self.said.value = problem
        self.create.disabled = bool(problem) or form.drawing
        self.create.text = "描いています…" if form.drawing else "作成"
