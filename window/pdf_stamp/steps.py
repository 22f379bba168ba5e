"""How the window's life moves on: `step(life, event)` returns the next
Life and the effects for the window to carry out. Nothing here touches
Flet, a file or a thread: every rule of the window's life can be checked as
a table of (life, event) -> (life, effects). The form's own events are
here; the run's, the closing's and the dialogs' in run_steps, the
preview's in pane_steps.

A new kind of event is a dataclass in events and one function in STEPS; a
new phase is a value of Phase and the rows that enter and leave it."""

import os
from collections.abc import Callable
from dataclasses import replace

from pdf_stamp import document, form, names, pane_steps, place, ranges, run_steps, seal_steps
from pdf_stamp.changes import field_text, put, read_typed_image, remember, said, size_for, size_set, touched, with_fields
from pdf_stamp.effects import JudgePaper, KeepFolders, KeepRatio, OpenPicker, ReadScreen, Reselect, SelectImage
from pdf_stamp.events import (Answered, BatchRead, Blurred, BringBackAsked, ClientGone, CloseAnswered, CloseAsked,
                              CloseTakenBack, Counted, DialogGone, Dragged, DragEnded, DragStarted, Edited,
                              FolderMade, FolderSet, Focused, ImagePicked, ImageRead, ImageSelected, Key, LastAsked,
                              ListAsked, Notify, PageStepped, PaperJudged, PdfRead, PdfsPicked, PickAsked,
                              PresetAsked, RatioKept, Rendered, Resized, RunEnded, SealAsked, SealDrawn, SealEdited,
                              SealFailed, SealMenuOpened, SealSubmitted, SettingsLoaded, SizeBack, SizeEdited,
                              SizesProposed, SliderHeld, StampAsked, StampClicked, StampImageRead, StopAsked, Terminated)
from pdf_stamp.notices import Notice
from pdf_stamp.pickers import NO_HELPER, OUTPUT, REMEMBERED
from pdf_stamp.settings import IMAGE
from pdf_stamp.values import (ARROWS, BACK, BACK_UNKEPT, ENTER_KEYS, ESCAPE, KEPT_FIELDS, NOTICE, NUDGE, NUDGE_SHIFT,
                              OFFERED, RESTORED, SETTINGS_UNREAD, Kept)


def step(life, event):
    """(the next Life, the effects) for event."""
    if life.held is not None and type(event) in ELSEWHERE and not (isinstance(event, Edited) and _slider_only(event)):
        life = replace(life, held=None)
    after, effects = STEPS[type(event)](life, event)
    return pane_steps.follow(after, effects)


def _edited(life, e):
    changes = {k: field_text(k, v) for k, v in e.changes}
    before = life.fields
    life = with_fields(life, **changes)
    effects: list = []
    if any(k in form.SIZES for k in changes):
        life = size_set(replace(life, size_offer=None, size_note=""))
    if "use_upright" in changes and changes["use_upright"] != before.use_upright:
        effects.append(Reselect(life.fields.image, bool(changes["use_upright"])))
    life, effects = touched(life, effects)
    return life, effects + ([remember(life)] if e.keep else [])


def _folder_set(life, e):
    life = (put if e.picked else with_fields)(life, folder=e.text)
    life = replace(life, inputs=replace(life.inputs, folder_is=e.kind, name_max=e.name_max or names.DEFAULT_NAME_MAX))
    life, effects = touched(life, [])
    if e.picked:
        effects += [KeepFolders(((REMEMBERED[OUTPUT], e.text),)), remember(life)]
    return life, effects


def _size_edited(life, e):
    life = size_set(replace(with_fields(life, **{e.name: e.value or ""}), size_offer=None, size_note=""))
    return _keep_ratio(life, e.name == "width")


def _keep_ratio(life, is_width):
    """The other side follows the image's ratio, where a picked image gave one."""
    f = life.fields
    if life.ratio:
        return touched(life, [KeepRatio(is_width, f.width, f.height)])
    # Without a picked image the module cannot keep the ratio (it would
    # raise): a hint beside the fields says so, and nothing takes the keys.
    return touched(replace(life, ratio_said=True), [])


def _ratio_kept(life, e):
    edited_side, other = ("width", "height") if e.is_width else ("height", "width")
    if getattr(life.fields, edited_side) != e.source:
        return life, []  # typed on since: the keeper's answer to the newer text follows
    if getattr(life.fields, other) == e.value:
        return size_set(life), []
    return size_set(put(life, **{other: e.value})), []


def _sizes_proposed(life, e):
    life = replace(put(life, width=e.width, height=e.height), ratio=e.ratio)
    f = life.fields
    return replace(life, kept=Kept(os.path.abspath(f.image), f.width, f.height) if f.image else life.kept), []


def _pdf_read(life, e):
    batch = life.inputs.batch
    if batch is not None and not batch.source and e.path == batch.label and not e.picked:
        return life, []  # the PDFs picked together, as the field shows them
    life = _new_doc(life, e.doc)
    life = (put if e.picked else with_fields)(life, pdf=e.path)
    life = replace(life, inputs=replace(life.inputs, doc=e.doc, batch=None))
    effects = [KeepFolders((("pdf_dir", e.path),))] if e.picked else []
    return touched(life, effects)


def _batch_read(life, e):
    text = e.text or e.batch.label
    life = _new_doc(life, e.doc)
    life = (put if e.picked or not e.text else with_fields)(life, pdf=text)
    life = replace(life, inputs=replace(life.inputs, doc=e.doc, batch=e.batch))
    first = e.batch.source or (e.batch.paths[0] if e.batch.paths else "")
    return touched(life, [KeepFolders((("pdf_dir", first),))] if e.picked and first else [])


def _new_doc(life, doc):
    """Another PDF in the field: shown from its first page, and rendered
    afresh even where the last render of its path failed."""
    old = life.inputs.doc
    if not isinstance(old, document.Document) or not isinstance(doc, document.Document) or doc.path != old.path:
        life = replace(life, shown=1)
    return replace(life, page=None) if life.page is not None and life.page.failed else life


def _pdfs_picked(life, e):
    files = tuple(sorted(((p, d) for p, d in e.files if p), key=lambda f: os.path.basename(f[0])))
    if not files:
        return life, []
    if len(files) == 1:
        return _pdf_read(life, PdfRead(files[0][0], files[0][1], picked=True))
    # Picked together: one run stamps them all.
    batch = document.Batch("", files, name_max=e.name_max or names.DEFAULT_NAME_MAX)
    shown = batch.shown
    return _batch_read(life, BatchRead("", batch, shown[1] if shown else None, picked=True))


def _image_read(life, e):
    before = life.inputs
    same = before.picture == e.picture and before.fields.image == e.path
    life = replace(life, inputs=replace(before, fields=replace(before.fields, image=e.path), picture=e.picture),
                   image_said=life.image_said if e.path == life.seal_image else "")
    # A copy chosen for one image is not another's; its checkbox follows,
    # or it would stay ticked for the next image that offers it.
    dropped = {name: False for name in ("use_upright", "use_clear") if getattr(before.fields, name) and not same}
    if dropped:
        life = put(life, **dropped)
    paper = before.paper
    asks = [JudgePaper(e.path, e.picture)] if e.picture is not None and (
        paper is None or paper[:2] != (e.path, e.picture)) else []
    return touched(life, asks)


def _paper_judged(life, e):
    if (e.path, e.picture) != (life.fields.image, life.inputs.picture):
        return life, []  # another image by now: its own judgement follows
    return replace(life, inputs=replace(life.inputs, paper=(e.path, e.picture, e.white))), []


def _image_picked(life, e):
    if not e.path:
        return life, []
    return replace(life, image_read=e.path), [SelectImage(e.path, picked=True)]


def _image_selected(life, e):
    if e.picked:  # the module writes the picked path into the field before it reads the image
        life, _ = _image_read(put(life, image=e.path), ImageRead(e.path, e.picture))
    if not e.ok:
        return life, []
    life = replace(life, ratio=e.ratio, ratio_said=False if e.ratio else life.ratio_said)
    if e.size is not None:
        # A drawn seal is as large as its diameter, whatever its pixels
        # propose; its folder is the window's own, not one to pick from.
        w, h = e.size
        return size_set(replace(put(life, width=w, height=h), size_offer=None, size_note="")), []
    f = life.fields
    before, proposal = (f.width, f.height), (e.width, e.height)
    effects: list = [KeepFolders((("image_dir", e.path),))] if e.picked else []
    own = size_for(life, e.path)
    if own is not None:
        # An image set before comes back with its own size.
        back = (own.width, own.height)
        life = replace(put(life, width=own.width, height=own.height) if back != proposal else life,
                       kept=own, size_offer=None, size_note=RESTORED if back != before else "")
        return life, effects
    offer = before if any(before) and before != proposal else None
    life = put(life, width=e.width, height=e.height)
    return replace(life, size_offer=offer, size_note=OFFERED if offer else "",
                   kept=Kept(os.path.abspath(e.path), e.width, e.height)), effects


def _size_back(life, e):
    if life.size_offer is None:
        return life, []
    w, h = life.size_offer
    life = replace(life, size_offer=None)
    if life.ratio:
        # The width comes back; the height is the picked image's, by its ratio.
        life = size_set(replace(put(life, width=w), size_note=BACK))
        return life, [KeepRatio(True, w, life.fields.height), remember(life)]
    life = size_set(replace(put(life, width=w, height=h), size_note=BACK_UNKEPT))
    return life, [remember(life)]


def _focused(life, e):
    return replace(life, focus=e.name), []


def _slider_only(e):
    return {name for name, _ in e.changes} <= {"opacity"}


def _slider_held(life, e):
    return replace(life, held=""), []


def _slider_key(life, e):
    """An arrow key while the slider is taken: (the Life, effects), or None
    where the slider lets it go."""
    if e.moved_focus:
        life = replace(life, held=life.focus or "")  # the client's answer to this arrow, not the person's choice
    elif life.focus in form.TEXT_FIELDS and life.focus != life.held:
        return None  # the person put the cursor in a field: the arrows are its own now
    dx, dy = ARROWS[e.key]
    now = form.opacity_of(life.fields)
    value = max(form.OPACITY_STEP, min(100, now + (dx - dy) * form.OPACITY_STEP))  # right and up raise it
    if value == now:
        return life, []
    life, effects = touched(put(life, opacity=str(value)), [])
    return life, effects + [remember(life)]


def _blurred(life, e):
    if life.focus == e.name:
        life = replace(life, focus=None)
    if e.name not in form.TEXT_FIELDS:
        return life, []
    # Kept once the person has changed something: a settings file that
    # could not be read is not written over for a mere focus change.
    effects = [remember(life)] if life.touched else []
    if e.name == "image":
        life, read = read_typed_image(life, life.fields.image if e.text is None else e.text)
        effects += read
    return life, effects


def _key(life, e):
    if e.key == ESCAPE and life.dialogs:
        return run_steps.dismissed(life), []
    if e.dialog_open or life.dialogs:
        return life, []  # the dialog's own keys: Enter presses its button
    typing = life.focus in form.TEXT_FIELDS
    if e.key in ARROWS and life.focus == "opacity":
        return life, []  # the slider has the focus: its own
    if life.held is not None:
        held = _slider_key(life, e) if e.key in ARROWS else None
        if held is not None:
            return held
        life = replace(life, held=None)
    if e.key in ENTER_KEYS:
        # Enter runs the stamp where the cursor is in a text field or
        # nothing has the focus; a focused button takes Enter itself.
        if life.focus is not None and not typing:
            return life, []
        return life, [ReadScreen()]  # the image field's text, where it has the cursor, is read then
    if e.key in ARROWS and not typing:
        dx, dy = ARROWS[e.key]
        by = NUDGE_SHIFT if e.shift else NUDGE
        moved = place.nudged(life.fields, dx * by, dy * by)
        if moved is not None:
            return pane_steps.placed(life, *moved)
    return life, []


def _pick_asked(life, e):
    if not e.helper:
        return said(life, NOTICE, NO_HELPER), []
    folder = e.remembered
    if e.kind == OUTPUT and life.fields.folder and life.inputs.folder_is == form.FOLDER_THERE:
        folder = life.fields.folder
    return life, [OpenPicker(e.kind, folder)]


def _settings_loaded(life, e):
    if e.unreadable:
        unread = Notice(SETTINGS_UNREAD, detail=e.unreadable, error=False)
        return replace(said(life, NOTICE, unread), settings_to_write=True), []
    if life.touched:
        return life, []  # arrived late: what the person typed stands
    values = dict(e.values)
    texts = {k: v for k, v in values.items() if k in KEPT_FIELDS and isinstance(v, str)
             and (k != "choice" or v in ranges.CHOICES)}
    image = values.get(IMAGE)
    kept = Kept(image, values.get(IMAGE + "_width", ""), values.get(IMAGE + "_height", "")) if image else None
    life = replace(put(life, **texts) if texts else life, kept=kept or life.kept)
    if "folder" in texts:
        life = replace(life, inputs=replace(life.inputs, folder_is=e.folder_is))
    return seal_steps.kept_seal(life, values, e.day)


def _list_asked(life, e):
    return run_steps.list_asked(life)


STEPS: dict[type, Callable] = {
    Edited: _edited, FolderSet: _folder_set, SizeEdited: _size_edited, RatioKept: _ratio_kept,
    SizesProposed: _sizes_proposed, PdfRead: _pdf_read, BatchRead: _batch_read, PdfsPicked: _pdfs_picked,
    ListAsked: _list_asked, ImageRead: _image_read, ImagePicked: _image_picked, ImageSelected: _image_selected,
    SizeBack: _size_back, Focused: _focused, Blurred: _blurred, Key: _key, PickAsked: _pick_asked,
    SettingsLoaded: _settings_loaded,
    # the preview
    PageStepped: pane_steps.page_stepped, PresetAsked: pane_steps.preset_asked,
    BringBackAsked: pane_steps.bring_back_asked, DragStarted: pane_steps.drag_started, Dragged: pane_steps.dragged,
    DragEnded: pane_steps.drag_ended, Resized: pane_steps.resized, Rendered: pane_steps.page_rendered,
    StampImageRead: pane_steps.stamp_image_read,
    # the run, closing, dialogs
    StampClicked: run_steps.stamp_clicked, StampAsked: run_steps.stamp_asked, FolderMade: run_steps.folder_made,
    StopAsked: run_steps.stop_asked, Counted: run_steps.counted, RunEnded: run_steps.run_ended,
    CloseAsked: run_steps.close_asked, CloseAnswered: run_steps.close_answered,
    CloseTakenBack: run_steps.close_taken_back, Terminated: run_steps.terminated, ClientGone: run_steps.client_gone,
    Notify: run_steps.notify, Answered: run_steps.answered, DialogGone: run_steps.dialog_gone,
    LastAsked: run_steps.last_asked, SliderHeld: _slider_held, PaperJudged: _paper_judged,
    # the date seal
    SealAsked: seal_steps.seal_asked, SealEdited: seal_steps.seal_edited, SealSubmitted: seal_steps.seal_submitted,
    SealDrawn: seal_steps.seal_drawn, SealFailed: seal_steps.seal_failed,
    SealMenuOpened: seal_steps.seal_menu_opened,
}
# What the pointer does elsewhere: the slider it took before has let go of the keys.
ELSEWHERE = {Edited, PickAsked, StampClicked, ListAsked, LastAsked, SizeBack, PageStepped, PresetAsked, SealAsked,
             BringBackAsked, DragStarted, StopAsked, CloseTakenBack}
