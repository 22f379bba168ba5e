"""How the date seal moves the window's life on: 日付印を作る opens its
dialog with the fields last drawn, each field edited there, 作成 draws it
(off the window's threads), and the seal drawn becomes the stamp, as
large as its diameter. The seal the settings kept as the stamp comes back
as large as it was set; dated today, on a later day it is drawn again with
the day's date, and the line under the image field says so. `said_of` is what the dialog shows of its fields."""

from dataclasses import replace

from pdf_stamp import seal
from pdf_stamp.changes import put, remember, said, size_for, size_set, touched, without
from pdf_stamp.effects import DrawSeal, SelectImage
from pdf_stamp.notices import shown
from pdf_stamp.seal import Seal
from pdf_stamp.values import NOTICE, SEAL, SealForm

SEAL_TEXTS = ("top", "date", "bottom", "form", "diameter", "color")  # the dialog's fields; and `today`


def seal_asked(life, e):
    if life.dialog(SEAL) is not None:
        return life, []
    return said(life, SEAL, seal=SealForm(life.seal or Seal(), e.day)), []


def _with_form(life, dialog, **changes):
    form = replace(dialog.seal, **changes)
    return replace(life, dialogs=tuple(replace(d, seal=form) if d.id == dialog.id else d for d in life.dialogs))


def _edited(life, name, value):
    dialog = life.dialog(SEAL)
    if dialog is None or (name not in SEAL_TEXTS and name != "today"):
        return life
    value = bool(value) if name == "today" else (value or "")
    if getattr(dialog.seal.seal, name) == value:
        return life
    return _with_form(life, dialog, seal=replace(dialog.seal.seal, **{name: value}), failed="")


def seal_edited(life, e):
    life = _edited(life, e.name, e.value)
    dialog = life.dialog(SEAL)
    # Whatever the person did there, no menu is open over it now.
    return (_with_form(life, dialog, menu=False) if dialog is not None and dialog.seal.menu else life), []


def seal_menu_opened(life, e):
    dialog = life.dialog(SEAL)
    return (_with_form(life, dialog, menu=True) if dialog is not None else life), []


def menu_escaped(life):
    """Esc over the seal's dialog, or None where it takes the dialog away:
    with a dropdown's menu open, the client's Esc closes the menu, and
    the fields typed so far stay."""
    dialog = life.dialogs[-1]
    if dialog.kind != SEAL or not dialog.seal.menu:
        return None
    return _with_form(life, dialog, menu=False)


def seal_submitted(life, e):
    """The seal drawn as the screen shows its fields: typed and submitted at
    once, the last text may not have been heard yet."""
    dialog = life.dialog(SEAL)
    if dialog is None or dialog.seal.drawing:
        return life, []
    for name, value in e.texts:
        life = _edited(life, name, value)
    form = life.dialog(SEAL).seal
    if seal.problem(form.seal, form.day) is not None:
        return life, []
    return _with_form(life, life.dialog(SEAL), drawing=True), [DrawSeal(form.seal, form.day)]


def seal_drawn(life, e):
    """The seal becomes the stamp: its file in the image field, kept with
    its fields; as large as its diameter, or, the seal the settings kept,
    as large as it was set then."""
    dialog = life.dialog(SEAL)
    if e.kept:
        if life.fields.image not in ("", e.kept):
            return life, []  # another image chosen while it was drawn: the person's stands
        own = size_for(life, e.kept)
    elif dialog is None or not dialog.seal.drawing:
        return life, []  # its dialog was cancelled while it was drawn
    else:
        life, own = without(life, dialog.id), None
    side = f"{seal.parse_diameter(e.seal.diameter):g}"
    size = (own.width, own.height) if own is not None else (side, side)
    life = put(life, image=e.path, width=size[0], height=size[1])
    redrawn = bool(e.kept) and e.path != e.kept
    life = size_set(replace(life, seal=e.seal, seal_image=e.path, image_read=e.path, size_offer=None, size_note="",
                            image_said=f"{seal.REDRAWN}（{e.seal.date_for(e.day)}）" if redrawn else ""))
    life, effects = touched(life, [SelectImage(e.path, picked=True, size=size)])
    return life, effects + [remember(life)]


def seal_failed(life, e):
    dialog = life.dialog(SEAL)
    if dialog is None:
        return said(life, NOTICE, e.notice), []
    # With the library's reason: the folder alone does not say what to mend.
    return _with_form(life, dialog, drawing=False, failed=shown(replace(e.notice, error=False))), []


def kept_seal(life, values, day):
    """The seal the settings kept (for the dialog), and, where it was the
    stamp last time, the effect that draws it again for `day` (the same
    file on the same day) to be the stamp again."""
    kept = Seal.from_settings(values)
    if kept is None:
        return life, []
    drawn = values.get(seal.IMAGE_KEY, "")
    life = replace(life, seal=kept, seal_image=drawn)
    if drawn and day is not None and drawn == values.get("image") and seal.problem(kept, day) is None:
        return life, [DrawSeal(kept, day, kept=drawn)]
    return life, []


def said_of(form):
    """(the date the seal will carry, what keeps it from being drawn or ""),
    for the dialog."""
    problem = seal.problem(form.seal, form.day)
    try:
        date = form.seal.date_for(form.day)
    except ValueError:
        date = ""
    return date, form.failed or (f"{problem.sentence}: {problem.subject}" if problem is not None else "")


