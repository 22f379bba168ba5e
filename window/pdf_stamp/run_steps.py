"""How the run, the closing and the dialogs move the window's life on: the
stamp asked for (with the texts on screen taken first), started, counted,
stopped and ended; closing before, during and after a run; the answers of
the dialogs."""

import os
from dataclasses import replace

from pdf_stamp import document, form, judging, seal_steps
from pdf_stamp.changes import field_text, judged, read_typed_image, remember, said, size_set, touched, with_fields, without
from pdf_stamp.effects import (CheckStamp, CreateFolder, KeepRatio, OpenPath, Quit, ReadImage, ReadPdf, Refused,
                               StartRun, StopRun, Tell)
from pdf_stamp.form import stamped_count
from pdf_stamp.notices import Notice, document_problem
from pdf_stamp.values import (BACK, CLOSE, CREATE, EXIT, FOLDER, LIST, NOTICE, OPEN_FOLDER, OPEN_PDF, PROTECTION_LOST,
                              RESULT, STOP_AND_QUIT, SUMMARY, Busy, Closing, Copy, Phase)
from pdf_stamp.view import clearing

READ_AGAIN = "PDFファイルが変更されていたため、読み直しました"
CHECK_AGAIN = "ページの表示と注意を確かめてから、もう一度実行してください"


def stamp_clicked(life, e):
    """The stamp asked for: the texts the screen shows that the state has
    not heard yet (their change handlers run on threads of their own, in
    any order) are taken first, so that a run stamps what the screen shows."""
    f = life.fields
    pending = {name: field_text(name, value) for name, value in e.texts}
    pending = {name: text for name, text in pending.items() if text != getattr(f, name)}
    effects: list = []
    plain = {name: text for name, text in pending.items() if name not in ("pdf", "image")}
    if plain:
        life = with_fields(life, **plain)
        if "folder" in plain:
            life = replace(life, inputs=replace(life.inputs, folder_is=e.folder_is))
        if any(name in form.SIZES for name in plain):
            life = size_set(replace(life, size_offer=None, size_note=""))
            if life.ratio:
                edited_side = "width" if "width" in plain else "height"
                effects.append(KeepRatio(edited_side == "width", life.fields.width, life.fields.height))
        life, effects = touched(life, effects)
    if "pdf" in pending:
        effects.append(ReadPdf(pending["pdf"]))
    if "image" in pending:
        effects.append(ReadImage(pending["image"]))
    if life.focus == "image":  # Enter in the image field: its path is read as a pick first
        life, read = read_typed_image(life, pending.get("image", f.image))
        effects += read
    return life, effects + [CheckStamp()]


def _start(life):
    """The run for the form as it stands, or why not."""
    v = judged(life)
    request = judging.request_for(life.inputs, v)
    if request is None:
        return life, [Refused()]
    f, doc = life.fields, life.inputs.doc
    copy = None
    pixels = v.oversize.pixels if v.oversize is not None and f.use_copy else None
    upright = bool(v.turned) and f.use_upright
    clear = clearing(life.inputs)
    if pixels or upright or v.opacity < 100 or clear:
        size = (form.number(request.width), form.number(request.height))
        copy = Copy(pixels, upright, v.opacity, size if None not in size else None, clear)
    # The pickers open next where this run's files are.
    folders: list = [("output_dir", request.folder)]
    if isinstance(doc, document.Document) and life.inputs.batch is None:
        folders.append(("pdf_dir", request.pdf))
    if life.inputs.picture is not None:
        folders.append(("image_dir", request.image))
    life = replace(life, last=None)  # what the last run ended with is gone with the next
    # Kept before the run begins, in one write: written beside the run, the
    # settings waited for the interpreter's lock that the run holds, and the
    # run for them.
    if v.jobs:
        total = sum(j.pages for j in v.jobs if j.request is not None)
        life = replace(life, phase=Phase.RUNNING, busy=Busy(total, files=stamped_count(v.jobs), file=1), run=request,
                       protection="")
        return life, [remember(life, folders), StartRun(request, total, copy, v.jobs)]
    life = replace(life, phase=Phase.RUNNING, busy=Busy(len(v.pages)), run=request,
                   protection=doc.protection if isinstance(doc, document.Document) else "")
    return life, [remember(life, folders), StartRun(request, len(v.pages), copy)]


def stamp_asked(life, e):
    if life.fields.folder and life.inputs.folder_is != form.NOT_A_FOLDER:
        life = replace(life, inputs=replace(life.inputs, folder_is=form.FOLDER_THERE if e.folder_exists
                                            else form.FOLDER_MISSING))
    if e.name_max and life.fields.folder:  # a batch's result names fit the folder as it is now
        life = replace(life, inputs=replace(life.inputs, name_max=e.name_max))
    v = judged(life)
    if life.phase is not Phase.IDLE or life.closing is not Closing.NO or not v.can_run:
        return life, [Refused()]  # a run is under way: a second click does nothing
    batch = life.inputs.batch
    if batch is not None and e.batch is not None and e.batch != batch:
        # A batch's PDFs, each read again: the same rule as for one.
        changed = [p for (p, d), (_, now) in zip(batch.files, e.batch.files) if d != now]
        life = replace(life, inputs=replace(life.inputs, doc=e.doc, batch=e.batch))
        notice = Notice(READ_AGAIN, ", ".join(map(os.path.basename, changed)), CHECK_AGAIN, error=False)
        return said(life, NOTICE, notice), []
    if batch is None and e.doc != life.inputs.doc:
        # Written again since it was read (exported anew under the same
        # name), or gone: the pages and sizes announced may be gone too.
        life = replace(life, inputs=replace(life.inputs, doc=e.doc))
        notice = document_problem(e.doc) if isinstance(e.doc, document.Problem) else Notice(
            READ_AGAIN, life.fields.pdf, CHECK_AGAIN, error=False)
        return said(life, NOTICE, notice), []
    if not e.folder_exists:
        return said(life, FOLDER, path=v.destination), []
    return _start(life)


def folder_made(life, e):
    if e.failure is not None:
        return said(life, NOTICE, e.failure), []
    if life.fields.folder:
        life = replace(life, inputs=replace(life.inputs, folder_is=form.FOLDER_THERE))
    if life.phase is not Phase.IDLE or life.closing is not Closing.NO:
        return life, []
    return _start(life)


def _stop(life):
    """A stop asked for, where the run can still stop."""
    if life.phase is Phase.RUNNING and life.busy is not None and life.busy.can_stop:
        return replace(life, phase=Phase.STOPPING, busy=replace(life.busy, stop_requested=True)), [StopRun()]
    return life, []


def stop_asked(life, e):
    return _stop(life)


def counted(life, e):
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


def run_ended(life, e):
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
        life = said(life, SUMMARY, notice, e.folder, e.results)
    elif e.output:
        life = said(life, RESULT, notice, e.output)
    else:
        life = said(life, NOTICE, notice)
    return replace(life, last=life.dialogs[-1]), []


def close_asked(life, e):
    if life.closing is Closing.QUIT:
        return life, []
    if life.phase is Phase.IDLE:
        # Pressed again while asked: the question on screen stands.
        return (life if life.dialog(EXIT) else said(life, EXIT)), []
    return (life if life.dialog(CLOSE) else said(life, CLOSE)), []


def close_answered(life, e):
    question = life.dialog(CLOSE)
    if question is not None:
        life = without(life, question.id)
    if e.answer == BACK or life.closing is Closing.QUIT:
        return life, []
    if life.phase is Phase.IDLE:
        # The run ended while the answer was on its way: it quits now; left
        # for later, it would close the window after the next run, unasked.
        return replace(life, closing=Closing.QUIT), [Quit()]
    if life.closing is Closing.NO:
        life = replace(life, closing=Closing.AFTER_RUN)
    return _stop(life) if e.answer == STOP_AND_QUIT else (life, [])


def close_taken_back(life, e):
    if life.closing is Closing.AFTER_RUN:
        return replace(life, closing=Closing.NO), []
    return life, []


def terminated(life, e):
    if life.closing is Closing.QUIT:
        return life, []
    if life.phase is Phase.IDLE:
        return replace(life, closing=Closing.QUIT), [Quit()]
    return _stop(replace(life, closing=Closing.ENDING))


def client_gone(life, e):
    """No one sees the window any more: a run under way is stopped, as when
    the program is told to end; nothing is drawn from here on."""
    life = replace(life, client=False)
    if life.phase is Phase.IDLE:
        return life, []
    return _stop(replace(life, closing=Closing.ENDING))


def notify(life, e):
    if not life.client:
        return life, [Tell(e.notice)] if e.notice.error else []
    return said(life, NOTICE, e.notice), []


def answered(life, e):
    d = next((d for d in life.dialogs if d.id == e.id), None)
    if d is None:
        return life, []
    life = without(life, e.id)
    if d.kind == RESULT and e.answer == OPEN_PDF:
        return life, [OpenPath(d.path)]
    if d.kind == RESULT and e.answer == OPEN_FOLDER:
        return life, [OpenPath(os.path.dirname(d.path))]
    if d.kind == SUMMARY and e.answer == OPEN_FOLDER:
        return life, [OpenPath(d.path)]
    if d.kind == FOLDER and e.answer == CREATE:
        return life, [CreateFolder(d.path)]
    return life, []


def dialog_gone(life, e):
    return without(life, e.id), []


def dismissed(life):
    """Esc: the dialog on top goes, as its way out says (the close question:
    back to the run; the others: dismissed), unless the Esc was a menu's."""
    escaped = seal_steps.menu_escaped(life)
    return escaped if escaped is not None else without(life, life.dialogs[-1].id)


def last_asked(life, e):
    if life.last is None or life.phase is not Phase.IDLE or any(d.kind == life.last.kind for d in life.dialogs):
        return life, []
    d = life.last
    return said(life, d.kind, d.notice, d.path, d.results), []


def list_asked(life):
    v = judged(life)
    if not v.jobs or life.dialog(LIST):
        return life, []
    return said(life, LIST, path=v.destination, results=v.jobs), []
