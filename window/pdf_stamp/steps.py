"""How the window's life moves on: `step(life, event)` returns the next
Life and the effects for the window to carry out. Nothing here touches
Flet, a file or a thread: every rule of the window's life can be checked as
a table of (life, event) -> (life, effects).

A new kind of event is a dataclass in events and one function in STEPS; a
new phase is a value of Phase and the rows that enter and leave it."""

import os
from dataclasses import replace

from pdf_stamp import document, form, judging, notices, place
from pdf_stamp.events import (Answered, AskStamp, BatchRead, Blurred, ClientGone, CloseAnswered, CloseAsked,
    CloseTakenBack, Counted, CreateFolder, DialogGone, Edited, Focused, FolderMade, ImageRead, ImageSelected,
    KeepRatio, Key, ListAsked, Notify, OpenPath, PdfRead, Placed, PutFields, Quit, RatioKept, ReadImage, Refused,
    Remember, RememberFolders, Reselect, ResizeAsked, RunEnded, SettingsLoaded, SizeBack, SizeEdited, StampAsked,
    StartRun, StopAsked, StopRun, Tell, Terminated)
from pdf_stamp.notices import Notice
from pdf_stamp.values import (ARROWS, BACK, Busy, CLOSE, CREATE, Closing, Copy, Dialog, ENTER_KEYS, EXIT, FOLDER,
    KEPT_FIELDS, Kept, LIST, NOTICE, NUDGE, NUDGE_SHIFT, OPEN_FOLDER, OPEN_PDF, PROTECTION_LOST, Phase, RESULT,
    SETTINGS_UNREAD, STOP_AND_QUIT, SUMMARY)
from pdf_stamp.view import judged


def step(life, event):
    """(the next Life, the effects) for event."""
    return STEPS[type(event)](life, event)


def _with_fields(life, **changes):
    return replace(life, inputs=replace(life.inputs, fields=replace(life.fields, **changes)))


def _said(life, kind, notice=None, path="", results=()):
    d = Dialog(life.next_id, kind, notice, path, results)
    return replace(life, dialogs=life.dialogs + (d,), next_id=life.next_id + 1)


def _without(life, dialog_id):
    return replace(life, dialogs=tuple(d for d in life.dialogs if d.id != dialog_id))


def remember(life):
    """The effect that keeps the fields as they stand."""
    f = life.fields
    return Remember(tuple((name, getattr(f, name)) for name in KEPT_FIELDS), life.kept)


def _kept_for(life):
    """The kept size, following the sizes of the image in the field."""
    f = life.fields
    if not f.image:
        return life.kept
    return Kept(os.path.abspath(f.image), f.width, f.height)


def _touched(life, effects):
    """The person changed something: settings that could not be read are
    written anew."""
    if life.settings_to_write:
        life = replace(life, settings_to_write=False, touched=True)
        return life, effects + [remember(life)]
    return replace(life, touched=True), effects


def _edited(life, e):
    changes = {k: ("" if v is None and k not in ("use_copy", "use_upright") else v) for k, v in e.changes}
    before = life.fields
    life = _with_fields(life, **changes)
    effects: list = []
    if any(k in form.SIZES for k in changes):
        life = replace(life, size_offer=None, kept=_kept_for(life))
    if "use_upright" in changes and changes["use_upright"] != before.use_upright:
        effects.append(Reselect(bool(changes["use_upright"])))
    return _touched(life, effects)


def _size_edited(life, e):
    life = replace(_with_fields(life, **{e.name: e.value or ""}), size_offer=None)
    life = replace(life, kept=_kept_for(life))
    effects: list = [PutFields(((e.name, e.value),))] if e.put else []
    if life.ratio:
        effects.append(KeepRatio(e.name == "width"))
    elif not life.ratio_said:
        # Without a picked image the module cannot keep the ratio (it would
        # raise); said once, then a hint stays on screen.
        life = replace(_said(life, NOTICE, notices.RATIO_MISSING), ratio_said=True)
    return _touched(life, effects)


def _ratio_kept(life, e):
    life = _with_fields(life, width=e.width, height=e.height)
    return replace(life, kept=_kept_for(life)), []


def _pdf_read(life, e):
    life = replace(life, inputs=replace(life.inputs, fields=replace(life.fields, pdf=e.path), doc=e.doc,
                                        batch=None))
    return _touched(life, [])


def _batch_read(life, e):
    life = replace(life, inputs=replace(life.inputs, fields=replace(life.fields, pdf=e.text), doc=e.doc,
                                        batch=e.batch))
    return _touched(life, [])


def _list_asked(life, e):
    v = judged(life.inputs)
    if not v.jobs or life.dialog(LIST):
        return life, []
    return _said(life, LIST, path=judged(life.inputs).destination, results=v.jobs), []


def _image_read(life, e):
    before = life.inputs
    upright = before.fields.use_upright and before.picture == e.picture and before.fields.image == e.path
    life = replace(life, inputs=replace(before, fields=replace(before.fields, image=e.path, use_upright=upright),
                                        picture=e.picture))
    return _touched(life, [])


def _image_selected(life, e):
    if not e.ok:
        return life, []
    path = os.path.abspath(e.path)
    life = replace(life, ratio=e.ratio, ratio_said=False if e.ratio else life.ratio_said)
    kept, proposal = life.kept, (e.width, e.height)
    effects: list = []
    if kept is not None and kept.image == path and (kept.width or kept.height):
        # The same image again: its size stays as it was set.
        life = _with_fields(life, width=kept.width, height=kept.height)
        if proposal != (kept.width, kept.height):
            effects.append(PutFields((("width", kept.width), ("height", kept.height))))
        return replace(life, size_offer=None), effects
    offer = None
    if kept is not None and (kept.width or kept.height) and (kept.width, kept.height) != proposal:
        offer = (kept.width, kept.height)
    life = _with_fields(life, width=e.width, height=e.height)
    return replace(life, size_offer=offer, kept=Kept(path, e.width, e.height)), effects


def _size_back(life, e):
    if life.size_offer is None:
        return life, []
    w, h = life.size_offer
    life = _with_fields(life, width=w, height=h)
    life = replace(life, size_offer=None, kept=_kept_for(life))
    return life, [PutFields((("width", w), ("height", h))), remember(life)]


def _focused(life, e):
    return replace(life, focus=e.name), []


def _blurred(life, e):
    if life.focus == e.name:
        life = replace(life, focus=None)
    if e.name not in form.TEXT_FIELDS:
        return life, []
    return life, [remember(life)] + ([ReadImage()] if e.name == "image" else [])


def _key(life, e):
    if e.dialog_open or life.dialogs:
        return life, []  # the dialog's own keys: Esc closes it, Enter presses its button
    typing = life.focus in form.TEXT_FIELDS
    if e.key in ENTER_KEYS:
        # Enter runs the stamp where the cursor is in a text field or
        # nothing has the focus; a focused button takes Enter itself.
        if life.focus is not None and not typing:
            return life, []
        return life, ([ReadImage()] if life.focus == "image" else []) + [AskStamp()]
    if e.key in ARROWS and not typing:
        dx, dy = ARROWS[e.key]
        by = NUDGE_SHIFT if e.shift else NUDGE
        moved = place.nudged(life.fields, dx * by, dy * by)
        if moved is not None:
            return _placed(life, Placed(*moved))
    return life, []


def _placed(life, e):
    life = _with_fields(life, x=e.x, y=e.y)
    effects: list = [PutFields((("x", e.x), ("y", e.y)))]
    life, effects = _touched(life, effects)
    return life, effects + ([remember(life)] if e.keep else [])


def _start(life):
    """The run for the form as it stands, or why not."""
    v = judged(life.inputs)
    request = judging.request_for(life.inputs, v)
    if request is None:
        return life, [Refused()]
    f = life.fields
    copy = None
    pixels = v.oversize.pixels if v.oversize is not None and f.use_copy else None
    upright = bool(v.turned) and f.use_upright
    if pixels or upright or v.opacity < 100:
        copy = Copy(pixels, upright, v.opacity)
    if v.jobs:
        total = sum(j.pages for j in v.jobs if j.request is not None)
        life = replace(life, phase=Phase.RUNNING, busy=Busy(total, files=len(v.jobs), file=1), run=request,
                       protection="")
        return life, [StartRun(request, total, copy, v.jobs), remember(life), RememberFolders(request)]
    doc = life.inputs.doc
    life = replace(life, phase=Phase.RUNNING, busy=Busy(len(v.pages)), run=request,
                   protection=doc.protection if isinstance(doc, document.Document) else "")
    return life, [StartRun(request, len(v.pages), copy), remember(life), RememberFolders(request)]


def _stamp_asked(life, e):
    if life.phase is not Phase.IDLE or life.closing is not Closing.NO or not judged(life.inputs).can_run:
        return life, [Refused()]  # a run is under way: a second click does nothing
    batch = life.inputs.batch
    if batch is not None and e.batch is not None and e.batch != batch:
        # A batch's PDFs, each read again: the same rule as for one.
        changed = [p for (p, d), (_, now) in zip(batch.files, e.batch.files) if d != now]
        life = replace(life, inputs=replace(life.inputs, doc=e.doc, batch=e.batch))
        said = Notice("PDFファイルが変更されていたため、読み直しました", ", ".join(map(os.path.basename, changed)),
                      "ページの表示と注意を確かめてから、もう一度実行してください", error=False)
        return _said(life, NOTICE, said), []
    if batch is None and e.doc != life.inputs.doc:
        # Written again since it was read (exported anew under the same
        # name), or gone: the pages and sizes announced may be gone too.
        life = replace(life, inputs=replace(life.inputs, doc=e.doc))
        said = notices.document_problem(e.doc) if isinstance(e.doc, document.Problem) else Notice(
            "PDFファイルが変更されていたため、読み直しました", life.fields.pdf,
            "ページの表示と注意を確かめてから、もう一度実行してください", error=False)
        return _said(life, NOTICE, said), []
    if not e.folder_exists:
        return _said(life, FOLDER, path=judged(life.inputs).destination), []
    return _start(life)


def _folder_made(life, e):
    if e.failure is not None:
        return _said(life, NOTICE, e.failure), []
    if life.phase is not Phase.IDLE or life.closing is not Closing.NO:
        return life, []
    # Judged again: the folder is there now.
    return _start(replace(life, inputs=replace(life.inputs)))


def _stop(life):
    """A stop asked for, where the run can still stop."""
    if life.phase is Phase.RUNNING and life.busy is not None and life.busy.can_stop:
        return replace(life, phase=Phase.STOPPING, busy=replace(life.busy, stop_requested=True)), [StopRun()]
    return life, []


def _stop_asked(life, e):
    return _stop(life)


def _counted(life, e):
    if life.busy is None:
        return life, []  # the run has ended already
    busy = replace(life.busy, done=e.done, saving=e.saving,
                   stop_requested=e.stop_requested or life.busy.stop_requested, file=e.file or life.busy.file)
    # Only the last save cannot be stopped; a batch stops after the PDF it saves.
    phase = life.phase
    if e.saving and busy.file >= busy.files:
        phase = Phase.SAVING
    elif phase is Phase.SAVING:
        phase = Phase.STOPPING if busy.stop_requested else Phase.RUNNING
    return replace(life, busy=busy, phase=phase), []


def _run_ended(life, e):
    closing, protection = life.closing, life.protection
    life = replace(life, phase=Phase.IDLE, busy=None, run=None, protection="",
                   dialogs=tuple(d for d in life.dialogs if d.kind != CLOSE))
    notice = e.notice
    if e.output and protection:
        notice = replace(notice, detail=PROTECTION_LOST)
    if not life.client:
        return life, [Tell(notice)] if notice.error else []
    if closing is Closing.ENDING:
        return replace(life, closing=Closing.QUIT), ([Tell(notice)] if notice.error else []) + [Quit()]
    if closing is Closing.AFTER_RUN and (e.stopped or not notice.error):
        return replace(life, closing=Closing.QUIT), [Quit()]
    life = replace(life, closing=Closing.NO)
    if e.results:
        return _said(life, SUMMARY, notice, e.folder, e.results), []
    if e.output:
        return _said(life, RESULT, notice, e.output), []
    return _said(life, NOTICE, notice), []


def _close_asked(life, e):
    if life.closing is Closing.QUIT:
        return life, []
    if life.phase is Phase.IDLE:
        # Pressed again while asked: the question on screen stands.
        return (life if life.dialog(EXIT) else _said(life, EXIT)), []
    return (life if life.dialog(CLOSE) else _said(life, CLOSE)), []


def _close_answered(life, e):
    question = life.dialog(CLOSE)
    if question is not None:
        life = _without(life, question.id)
    if e.answer == BACK or life.closing is Closing.QUIT:
        return life, []
    if life.phase is Phase.IDLE:
        # The run ended while the answer was on its way: it quits now; left
        # for later, it would close the window after the next run, unasked.
        return replace(life, closing=Closing.QUIT), [Quit()]
    if life.closing is Closing.NO:
        life = replace(life, closing=Closing.AFTER_RUN)
    return _stop(life) if e.answer == STOP_AND_QUIT else (life, [])


def _close_taken_back(life, e):
    if life.closing is Closing.AFTER_RUN:
        return replace(life, closing=Closing.NO), []
    return life, []


def _ending(life):
    if life.phase is Phase.IDLE:
        return replace(life, closing=Closing.QUIT), [Quit()]
    return _stop(replace(life, closing=Closing.ENDING))


def _terminated(life, e):
    if life.closing is Closing.QUIT:
        return life, []
    return _ending(life)


def _client_gone(life, e):
    """No one sees the window any more: a run under way is stopped, as when
    the program is told to end; nothing is drawn from here on."""
    life = replace(life, client=False)
    if life.phase is Phase.IDLE:
        return life, []
    return _stop(replace(life, closing=Closing.ENDING))


def _notify(life, e):
    if not life.client:
        return life, [Tell(e.notice)] if e.notice.error else []
    return _said(life, NOTICE, e.notice), []


def _answered(life, e):
    d = next((d for d in life.dialogs if d.id == e.id), None)
    if d is None:
        return life, []
    life = _without(life, e.id)
    if d.kind == RESULT and e.answer == OPEN_PDF:
        return life, [OpenPath(d.path)]
    if d.kind == RESULT and e.answer == OPEN_FOLDER:
        return life, [OpenPath(os.path.dirname(d.path))]
    if d.kind == SUMMARY and e.answer == OPEN_FOLDER:
        return life, [OpenPath(d.path)]
    if d.kind == FOLDER and e.answer == CREATE:
        return life, [CreateFolder(d.path)]
    return life, []


def _dialog_gone(life, e):
    return _without(life, e.id), []


def _resize_asked(life, e):
    if life.ratio:
        return life, []
    return _said(life, NOTICE, notices.RATIO_MISSING), []


def _settings_loaded(life, e):
    if e.unreadable:
        unread = Notice(SETTINGS_UNREAD, detail=e.unreadable, error=False)
        return replace(_said(life, NOTICE, unread), settings_to_write=True), []
    if life.touched:
        return life, []  # arrived late: what the person typed stands
    values = dict(e.values)
    life = replace(_with_fields(life, **values), kept=e.kept or life.kept)
    return life, [PutFields(e.values)] if values else []


STEPS = {
    Edited: _edited, SizeEdited: _size_edited, RatioKept: _ratio_kept, PdfRead: _pdf_read,
    ImageRead: _image_read, ImageSelected: _image_selected, SizeBack: _size_back, Focused: _focused,
    Blurred: _blurred, Key: _key, Placed: _placed, StampAsked: _stamp_asked, FolderMade: _folder_made,
    StopAsked: _stop_asked, Counted: _counted, RunEnded: _run_ended, CloseAsked: _close_asked,
    CloseAnswered: _close_answered, CloseTakenBack: _close_taken_back, Terminated: _terminated,
    ClientGone: _client_gone, Notify: _notify, Answered: _answered, DialogGone: _dialog_gone,
    ResizeAsked: _resize_asked, SettingsLoaded: _settings_loaded, BatchRead: _batch_read, ListAsked: _list_asked,
}
