"""The window's life as a table: a state, an event, the state it leads to and
the effects the window carries out (pdf_stamp.phases.step). Each row is a
rule a person relies on; the comments say what went wrong before it held."""

import datetime
from dataclasses import replace

import pytest

from pdf_stamp import document, notices, phases
from pdf_stamp.form import FOLDER_THERE, Fields, Inputs, Picture, Request
from pdf_stamp.notices import Notice
from pdf_stamp.phases import (BACK, BACK_UNKEPT, CLOSE, EXIT, FOLDER, LIST, MOVE, NOTICE, RESIZE, RESTORED, RESULT,
                              STOP_AND_QUIT, SUMMARY, WAIT_AND_QUIT, Answered, BatchRead, Blurred, BringBackAsked,
                              Busy, CheckStamp, ClientGone, DrawSeal, CloseAnswered, CloseAsked, CloseTakenBack,
                              Closing, Copy, Counted, CreateFolder, Dialog, DialogGone, Drag, Dragged, DragEnded,
                              DragStarted, Edited, Focused, FolderMade, FolderSet, ImagePicked, ImageRead,
                              ImageSelected, JudgePaper, KeepFolders, Kept, Key, KeepRatio, LastAsked, Life,
                              ListAsked, Notify, OpenPath, OpenPicker, PageImage, PageStepped, PaperJudged, PdfRead,
                              PdfsPicked, Phase, PickAsked, PresetAsked, Quit, RatioKept, ReadImage, ReadPdf,
                              ReadScreen, ReadStamp, Refused, Remember, Rendered, RenderPage, Reselect, Resized,
                              RunEnded, SealAsked, SealDrawn, SealEdited, SealFailed, SealMenuOpened, SealSubmitted,
                              SelectImage, SettingsLoaded, SizeBack, SizeEdited, SliderHeld, SizesProposed, StampAsked,
                              StampClicked, StampImageRead, StartRun, StopAsked, StopRun, Tell, Terminated, Trace,
                              edited, step)
from pdf_stamp.pickers import OUTPUT, PDF
from pdf_stamp.preview import Render
from pdf_stamp.seal import Seal
from pdf_stamp.values import SEAL, SealForm, StampImage
from pdf_stamp.run import FileResult
from pdf_stamp.view import RATIO_HINT

DOC = document.Document("/docs/in.pdf", ((595.0, 842.0),) * 3, (0, 0, 0))
TURNED = Picture((4000, 3000), turn=6)  # a phone's portrait photo, stored landscape
READY = Inputs(Fields(pdf="/docs/in.pdf", image="/img/seal.jpg", folder="/tmp", width="20", height="10",
                      pages="1-"), DOC)
DONE = Notice("PDF出力完了", "/tmp/output.pdf", error=False)
FAILED = Notice("PDFを保存できません", "/tmp", "code=2: …")
STOPPED = Notice("中止しました。PDFは保存していません", error=False)
RATIO = Kept("/img/seal.jpg", "40", "20")

IDLE = Life(inputs=READY)
RUNNING = replace(IDLE, phase=Phase.RUNNING, busy=Busy(3, 1))
SAVING = replace(IDLE, phase=Phase.SAVING, busy=Busy(3, 3, saving=True))
ASKED = replace(RUNNING, dialogs=(Dialog(7, CLOSE),), next_id=8)
WAITING = replace(RUNNING, closing=Closing.AFTER_RUN)

# A batch: three PDFs of a folder, one protected.
SHORT = document.Document("/docs/b.pdf", ((595.0, 842.0),) * 2, (0, 0))
BATCH = document.Batch("/docs", (("/docs/a.pdf", DOC), ("/docs/b.pdf", SHORT),
                                 ("/docs/c.pdf", document.Problem(document.PROTECTED, "/docs/c.pdf"))))
BATCHED = Life(inputs=replace(READY, fields=replace(READY.fields, pdf="/docs", pages="1,3"), batch=BATCH))
# Stamping the second of three PDFs, and saving it.
IN_BATCH = replace(BATCHED, phase=Phase.RUNNING, busy=Busy(4, 3, files=3, file=2))
SAVING_IN_BATCH = replace(IN_BATCH, busy=Busy(4, 3, saving=True, files=3, file=2))
SUMMED = (FileResult("/docs/a.pdf", "saved", "/tmp/a_stamped.pdf"), FileResult("/docs/c.pdf", "failed", reason="x"))


def kinds(life):
    return [d.kind for d in life.dialogs]


# What the pane asks for follows every step; rows that are not about the
# preview leave those asks out.
ASKS = (RenderPage, ReadStamp)


def has(*types):
    return lambda effects: [type(e) for e in effects if type(e) not in ASKS] == list(types)


def asks(*types):
    def match(effects):
        return [type(e) for e in effects] == list(types)
    match.asks = True  # type: ignore[attr-defined]
    return match


# The first page rendered into the pane at half a pixel per point.
ROOM = Life().room
RENDERED = PageImage(DOC, 0, ROOM, Render("png", 298, 421, 0.5, 595.0, 842.0, 0))
SHOWN = replace(IDLE, page=RENDERED)
B_SIZE = replace(READY.fields, image="/img/b.png", width="25.4", height="38.1")
SCAN = Picture((1200, 1200))  # a seal scanned on paper
DAY = datetime.date(2027, 1, 4)
SEAL_KEPT = Seal(top="総務部", bottom="山田")
SEALING = replace(IDLE, seal=SEAL_KEPT, dialogs=(Dialog(3, SEAL, seal=SealForm(SEAL_KEPT, DAY)),), next_id=4)
KEPT_SEAL_VALUES = tuple(SEAL_KEPT.settings().items()) + (("seal_image", "/data/seal-old.png"),
                                                           ("image", "/data/seal-old.png"))
SEAL_MENU = replace(SEALING, dialogs=(Dialog(3, SEAL, seal=SealForm(SEAL_KEPT, DAY, menu=True)),))
SEAL_DRAWING = replace(SEALING, dialogs=(Dialog(3, SEAL, seal=SealForm(SEAL_KEPT, DAY, drawing=True)),))
# Launched with the seal kept as the stamp, set to 20 mm (the image field waits for the seal).
SEAL_LAUNCHED = Life(inputs=Inputs(Fields(width="20", height="20.0")),
                     kept=Kept("/data/seal-old.png", "20", "20.0"), seal=SEAL_KEPT, seal_image="/data/seal-old.png")
WHITE = replace(READY, picture=SCAN, paper=("/img/seal.jpg", SCAN, True))


ROWS = [
    # name, state, event, what the next state holds, the effects

    # --- Enter runs the stamp where the person expects it, and only there.
    # A focused button takes Enter itself: Tab to 「PDFを選択」 and Enter
    # opened the picker and ran a stamp too; on a position preset it moved X
    # on screen and stamped at the old X.
    ("enter on a focused button", replace(IDLE, focus="pick_pdf"), Key("Enter"), {}, has()),
    ("enter on a preset", replace(IDLE, focus="preset-top-left"), Key("Enter"), {}, has()),
    ("enter on the stamp button", replace(IDLE, focus="stamp"), Key("Enter"), {}, has()),
    ("enter in a text field", replace(IDLE, focus="x"), Key("Enter"), {}, has(ReadScreen)),
    ("enter with nothing focused", IDLE, Key("Numpad Enter"), {}, has(ReadScreen)),
    ("enter in the image field reads it first", replace(IDLE, focus="image"), Key("Enter"), {},
     has(ReadScreen)),
    ("enter in the image field: its text on screen read as a pick first", replace(IDLE, focus="image"),
     StampClicked((("image", "/img/other.png"),)), {"image_read": "/img/other.png"},
     lambda fx: fx[-3:] == [ReadImage("/img/other.png"), SelectImage("/img/other.png"), CheckStamp()]),
    ("leaving the image field reads the text it holds", replace(IDLE, focus="image"),
     Blurred("image", "/img/typed.png"), {}, lambda fx: fx == [SelectImage("/img/typed.png")]),
    ("enter belongs to an open dialog", IDLE, Key("Enter", dialog_open=True), {}, has()),
    ("a focus change is known", IDLE, Focused("pick_image"), {"focus": "pick_image"}, has()),
    ("leaving a text field keeps the fields", replace(IDLE, focus="x", touched=True), Blurred("x"),
     {"focus": None}, has(Remember)),
    # A corrupt settings file was written over at the first focus change,
    # before the person had changed anything.
    ("leaving a field before anything changed writes nothing", replace(IDLE, focus="x"), Blurred("x"), {}, has()),
    ("leaving the image field reads it as a pick", replace(IDLE, focus="image", touched=True), Blurred("image"),
     {"image_read": "/img/seal.jpg"}, has(Remember, SelectImage)),
    ("an image read as a pick is not read again", replace(IDLE, focus="image", image_read="/img/seal.jpg"),
     Blurred("image"), {}, has()),
    ("leaving a button keeps nothing", replace(IDLE, focus="stop"), Blurred("stop"), {"focus": None}, has()),
    ("arrows nudge while no field has the cursor", IDLE, Key("Arrow Right", shift=True),
     {"fields.x": "11.0", "written.x": "11.0"}, has(Remember)),
    ("arrows move the cursor in a field", replace(IDLE, focus="y"), Key("Arrow Down"), {"fields.y": "10"}, has()),
    # After a click on the opacity slider's thumb the arrows moved the stamp:
    # the client gives a slider taken by the pointer no focus, and moves the
    # focus between buttons with the arrows. Focused by Tab, it moved both.
    ("the slider focused takes the arrows itself", replace(IDLE, focus="opacity"), Key("Arrow Left"),
     {"fields.x": "10", "fields.opacity": "100"}, has()),
    ("the slider taken by the pointer", IDLE, SliderHeld(), {"held": ""}, has()),
    ("the slider taken takes the arrows", replace(IDLE, held=""), Key("Arrow Left"),
     {"fields.x": "10", "written.opacity": "95"}, has(Remember)),
    # The client answers the arrow by moving the focus first (here into the
    # 余白 field), and then takes that field's arrows as the cursor's.
    ("the slider taken keeps them while the arrows move the focus",
     replace(IDLE, held="", focus="margin"), Key("Arrow Left", moved_focus=True),
     {"held": "margin", "fields.x": "10", "fields.opacity": "95"}, has(Remember)),
    ("and in the field the arrows moved the focus to", replace(IDLE, held="margin", focus="margin"),
     Key("Arrow Left"), {"fields.opacity": "95"}, has(Remember)),
    ("the cursor put in a field lets the slider go", replace(IDLE, held="", focus="x"), Key("Arrow Left"),
     {"held": None, "fields.x": "10", "fields.opacity": "100"}, has()),
    ("the slider's own change keeps them", replace(IDLE, held=""), edited(opacity=50.0), {"held": ""}, has()),
    ("the slider at its top stays", replace(IDLE, held=""), Key("Arrow Up"), {"fields.opacity": "100"}, has()),
    ("a click elsewhere lets the slider go", replace(IDLE, held=""), PresetAsked("top-left"), {"held": None},
     has(Remember)),
    ("Tab lets the slider go", replace(IDLE, held=""), Key("Tab"), {"held": None}, has()),

    # --- the run
    # The settings written beside the run (four writes) waited for the
    # interpreter's lock the run held, and the run for them: one write, first.
    ("the stamp starts the run, the settings kept first", IDLE, StampAsked(DOC, True),
     {"phase": Phase.RUNNING, "busy": Busy(3), "run.pages": "1,2,3"},
     lambda fx: [type(e) for e in fx] == [Remember, StartRun]
     and fx[0].folders == (("output_dir", "/tmp"), ("pdf_dir", "/docs/in.pdf"))),
    # A run stamps what the screen shows: texts whose change handlers have
    # not run yet are taken first.
    ("the texts on screen are taken before the stamp", IDLE, StampClicked((("x", "30"), ("y", "10"))),
     {"fields.x": "30"}, has(CheckStamp)),
    ("a size on screen follows the ratio before the stamp", replace(IDLE, ratio=True),
     StampClicked((("width", "50"),)), {"fields.width": "50"}, has(KeepRatio, CheckStamp)),
    ("a PDF path on screen is read before the stamp", IDLE, StampClicked((("pdf", "/docs/other.pdf"),)),
     {"fields.pdf": "/docs/in.pdf"}, lambda fx: fx[-2:] == [ReadPdf("/docs/other.pdf"), CheckStamp()]),
    ("a second click during the run does nothing", RUNNING, StampAsked(DOC, True), {"phase": Phase.RUNNING},
     has(Refused)),
    ("a blocked form does not run", Life(), StampAsked(None, True), {"phase": Phase.IDLE}, has(Refused)),
    # 5a719cd: a PDF written again since it was read was stamped as it was
    # announced before (a stamp now off every page, reported done).
    ("a PDF written again is read again, and the run waits",
     IDLE, StampAsked(replace(DOC, sizes=((842.0, 595.0),) * 2, rotations=(0, 0)), True),
     {"phase": Phase.IDLE, "doc.pages": 2, "dialogs": [NOTICE]}, has()),
    ("a PDF gone since it was read is said as the preview says it",
     IDLE, StampAsked(document.Problem(document.MISSING, "/docs/in.pdf"), True),
     {"phase": Phase.IDLE, "notice": "PDFを開けません"}, has()),
    ("a missing folder is offered to be created", IDLE, StampAsked(DOC, False), {"dialogs": [FOLDER]}, has()),
    ("created, the run starts", replace(IDLE, dialogs=(Dialog(3, FOLDER, path="/tmp/new"),)),
     Answered(3, phases.CREATE), {"dialogs": []}, has(CreateFolder)),
    ("the folder made", IDLE, FolderMade("/tmp"), {"phase": Phase.RUNNING}, has(Remember, StartRun)),
    ("a folder that is a file is said", IDLE, FolderSet("/tmp/x.txt", "other"),
     {"view.blocked": "保存先がフォルダではありません: /tmp/x.txt"}, has()),
    ("a folder picked is kept", IDLE, FolderSet("/out", FOLDER_THERE, picked=True), {"written.folder": "/out"},
     lambda fx: fx[0] == KeepFolders((("output_dir", "/out"),)) and type(fx[1]) is Remember),
    ("the folder not made", IDLE, FolderMade("/tmp/x", Notice("保存先フォルダを作成できません")),
     {"phase": Phase.IDLE, "dialogs": [NOTICE]}, has()),
    # 01382b7: the run is asked once, at the click; an edit while the copy
    # is made changes the form, not the run already counted.
    ("an edit during the run leaves the run as asked", replace(RUNNING, run=Request(*"abcdefghi")),
     edited(width="", pages="3"), {"run.width": "f", "fields.width": ""}, has()),
    ("the count as heard", RUNNING, Counted(2, False, False), {"busy.done": 2, "phase": Phase.RUNNING}, has()),
    ("the last page counted: saving", RUNNING, Counted(3, True, False), {"phase": Phase.SAVING}, has()),
    ("a count after the end is dropped", IDLE, Counted(3, True, False), {"busy": None}, has()),
    ("stop", RUNNING, StopAsked(), {"phase": Phase.STOPPING, "busy.stop_requested": True}, has(StopRun)),
    ("the save cannot be stopped", SAVING, StopAsked(), {"phase": Phase.SAVING}, has()),
    ("a stop asked twice asks once", replace(RUNNING, phase=Phase.STOPPING, busy=Busy(3, 1, stop_requested=True)),
     StopAsked(), {}, has()),
    ("the run done", RUNNING, RunEnded(DONE, "/tmp/output.pdf"),
     {"phase": Phase.IDLE, "busy": None, "dialogs": [RESULT]}, has()),
    ("the run failed", RUNNING, RunEnded(FAILED), {"phase": Phase.IDLE, "dialogs": [NOTICE]}, has()),
    # Protection removed without a word: the output of a PDF with an owner
    # password and restrictions is not encrypted; said before the run and
    # again in the success notice.
    ("the success notice says the protection is gone", replace(RUNNING, protection="Standard V5 R6 256-bit AES"),
     RunEnded(DONE, "/tmp/output.pdf"), {"notice.detail": phases.PROTECTION_LOST}, has()),
    ("the protection is carried into the run",
     replace(IDLE, inputs=replace(READY, doc=replace(DOC, protection="Standard V5 R6 256-bit AES"))),
     StampAsked(replace(DOC, protection="Standard V5 R6 256-bit AES"), True),
     {"protection": "Standard V5 R6 256-bit AES"}, has(Remember, StartRun)),

    # --- closing
    # 81d3925: a close asks from the very first state, before anything ran.
    ("a close asks", Life(), CloseAsked(), {"dialogs": [EXIT]}, has()),
    ("a close again while asked asks nothing more", replace(IDLE, dialogs=(Dialog(1, EXIT),)), CloseAsked(),
     {"dialogs": [EXIT]}, has()),
    ("a close during a run asks about the run", RUNNING, CloseAsked(), {"dialogs": [CLOSE]}, has()),
    ("a close again while asking", ASKED, CloseAsked(), {"dialogs": [CLOSE]}, has()),
    ("stop and quit", ASKED, CloseAnswered(STOP_AND_QUIT),
     {"dialogs": [], "phase": Phase.STOPPING, "closing": Closing.AFTER_RUN}, has(StopRun)),
    # "完了を待って終了" looked like a normal run: the View says it will close.
    ("wait and quit", ASKED, CloseAnswered(WAIT_AND_QUIT),
     {"dialogs": [], "phase": Phase.RUNNING, "closing": Closing.AFTER_RUN, "view.closing": "after_run"}, has()),
    ("back", ASKED, CloseAnswered(BACK), {"dialogs": [], "closing": Closing.NO}, has()),
    ("the question dismissed is back", ASKED, DialogGone(7), {"dialogs": [], "closing": Closing.NO}, has()),
    ("the close taken back", WAITING, CloseTakenBack(), {"closing": Closing.NO}, has()),
    ("taken back, the run ends as any run", replace(WAITING, closing=Closing.NO), RunEnded(DONE, "/tmp/o.pdf"),
     {"dialogs": [RESULT]}, has()),
    ("waited for, it quits once saved", WAITING, RunEnded(DONE, "/tmp/output.pdf"),
     {"closing": Closing.QUIT, "dialogs": []}, has(Quit)),
    ("stopped for quitting, it quits", replace(WAITING, phase=Phase.STOPPING), RunEnded(STOPPED, stopped=True),
     {"closing": Closing.QUIT}, has(Quit)),
    ("a failed run stays to say so", WAITING, RunEnded(FAILED), {"closing": Closing.NO, "dialogs": [NOTICE]}, has()),
    ("the close question goes with the run", ASKED, RunEnded(DONE, "/tmp/output.pdf"), {"dialogs": [RESULT]}, has()),
    # 4dc7b45: an answer that came after the run ended stayed set and closed
    # the window after the next successful run, unasked.
    ("an answer after the run ended quits now", IDLE, CloseAnswered(WAIT_AND_QUIT), {"closing": Closing.QUIT},
     has(Quit)),
    ("stop and quit after the run ended quits now", IDLE, CloseAnswered(STOP_AND_QUIT), {"closing": Closing.QUIT},
     has(Quit)),
    ("told to end while idle", IDLE, Terminated(), {"closing": Closing.QUIT}, has(Quit)),
    ("told to end during a run stops it", RUNNING, Terminated(),
     {"closing": Closing.ENDING, "phase": Phase.STOPPING}, has(StopRun)),
    # 1efd717: told to end during a save that then failed, the window stayed.
    ("told to end during the save, a failed save ends it too", replace(SAVING, closing=Closing.ENDING),
     RunEnded(FAILED), {"closing": Closing.QUIT, "dialogs": []}, has(Tell, Quit)),
    ("quitting, nothing more is asked", replace(IDLE, closing=Closing.QUIT), CloseAsked(), {"dialogs": []}, has()),
    # 6ce1c61: a client gone during a run let the run go on to its save,
    # each progress draw a traceback.
    ("the client gone during a run stops it", RUNNING, ClientGone(),
     {"client": False, "closing": Closing.ENDING, "phase": Phase.STOPPING}, has(StopRun)),
    ("with the client gone, the run's end shows nothing",
     replace(RUNNING, client=False, closing=Closing.ENDING, phase=Phase.STOPPING),
     RunEnded(STOPPED, stopped=True), {"dialogs": []}, has()),
    ("with the client gone, an error goes to standard error", replace(RUNNING, client=False), RunEnded(FAILED),
     {"dialogs": []}, has(Tell)),
    ("with the client gone, a notice goes to standard error", replace(IDLE, client=False), Notify(FAILED),
     {"dialogs": []}, has(Tell)),

    # --- notices and their buttons
    ("a notice", IDLE, Notify(FAILED), {"dialogs": [NOTICE], "notice": "PDFを保存できません"}, has()),
    ("a notice dismissed", replace(IDLE, dialogs=(Dialog(2, NOTICE, FAILED),)), DialogGone(2), {"dialogs": []},
     has()),
    ("the result opened", replace(IDLE, dialogs=(Dialog(2, RESULT, DONE, "/tmp/output.pdf"),)),
     Answered(2, phases.OPEN_FOLDER), {"dialogs": []}, lambda fx: fx == [OpenPath("/tmp")]),
    ("an answer to a dialog already gone", IDLE, Answered(9, phases.OPEN_PDF), {}, has()),

    # --- sizes
    # A size typed before an image was picked reached the module's keeper,
    # which raised TypeError onto standard error; now it is not called.
    # A notice that opened on the first key of a size typed before an image
    # ate the keys after it: a hint beside the fields needs no answer.
    ("a size before an image: a hint, the keeper not called", IDLE, SizeEdited("width", "50"),
     {"fields.width": "50", "dialogs": [], "ratio_said": True, "view.ratio_hint": RATIO_HINT}, has()),
    ("the hint goes once an image gives the ratio", replace(IDLE, ratio_said=True),
     ImageSelected("/img/seal.jpg", True, "50.8", "25.4", ratio=True), {"view.ratio_hint": ""}, has()),
    ("with a picked image's ratio the keeper runs", replace(IDLE, ratio=True), SizeEdited("width", "50"),
     {"fields.width": "50"}, has(KeepRatio)),
    ("the keeper's answer", replace(IDLE, ratio=True), RatioKept(True, "20", "13.33"),
     {"fields.height": "13.33", "written.height": "13.33", "kept": Kept("/img/seal.jpg", "20", "13.33")}, has()),
    # Handlers run on threads of their own: the answer for "3" may come
    # after "30" was typed, and must not put "3"'s height back.
    ("a keeper's answer to an older text is dropped", replace(IDLE, ratio=True), RatioKept(True, "2", "1.33"),
     {"fields.height": "10", "written": {}}, has()),
    ("the proposal of the image as stamped", IDLE, SizesProposed("50.8", "101.6", True),
     {"fields.width": "50.8", "written.height": "101.6", "ratio": True}, has()),
    ("resizing without a ratio is hinted", SHOWN, DragStarted(RESIZE, 0, 0),
     {"drag": None, "dialogs": [], "ratio_said": True}, has()),
    # A remembered size (40 x 20) was replaced by the image's proposal
    # (50.8 x 25.4) when the same image came back, without a word.
    ("the same image again keeps its size", replace(IDLE, kept=RATIO),
     ImageSelected("/img/seal.jpg", True, "50.8", "25.4", ratio=True),
     {"fields.width": "40", "written.height": "20", "size_offer": None, "ratio": True, "size_note": RESTORED},
     has()),
    ("another image's proposal replaces it, and says so",
     replace(IDLE, kept=RATIO, inputs=replace(READY, fields=replace(READY.fields, width="40", height="20"))),
     ImageSelected("/img/other.png", True, "50.8", "25.4", ratio=True),
     {"fields.width": "50.8", "size_offer": ("40", "20"), "kept": Kept("/img/other.png", "50.8", "25.4"),
      "view.size_back": True}, has()),
    # Pick A, set its size, pick B, pick A again: A's size came back as A's
    # proposal; the session keeps the size set for each image.
    ("an image picked again in the session comes back with its size",
     replace(IDLE, sizes=(Kept("/img/a.png", "40", "20.0"),), inputs=replace(READY, fields=B_SIZE)),
     ImageSelected("/img/a.png", True, "25.4", "12.7", ratio=True),
     {"fields.width": "40", "fields.height": "20.0", "size_note": RESTORED, "view.size_back": False}, has()),
    # 前の大きさに戻す put A's 40 x 20 on B's 2:3 image, without a word.
    ("one click back keeps the new image's ratio",
     replace(IDLE, ratio=True, size_offer=("40", "20.0"), inputs=replace(READY, fields=B_SIZE)), SizeBack(),
     {"fields.width": "40", "size_offer": None, "size_note": BACK},
     lambda fx: fx[0] == KeepRatio(True, "40", "38.1") and type(fx[1]) is Remember),
    ("without a ratio both come back, and the line says so",
     replace(IDLE, size_offer=("40", "20"), inputs=replace(READY, fields=B_SIZE)), SizeBack(),
     {"fields.width": "40", "fields.height": "20", "size_note": BACK_UNKEPT}, has(Remember)),
    ("an edit takes the offer away", replace(IDLE, size_offer=("40", "20")), edited(height="30"),
     {"size_offer": None}, has()),
    ("an image that did not read changes nothing", replace(IDLE, kept=RATIO), ImageSelected("/img/x.png", False),
     {"kept": RATIO}, has()),
    ("a preset places the stamp", IDLE, PresetAsked("top-left"), {"fields.x": "10.0", "written.y": "10.0"},
     has(Remember)),
    ("brought back onto the page shown", replace(IDLE, inputs=replace(READY, fields=replace(READY.fields, x="300"))),
     BringBackAsked(), {"fields.x": "189.9"}, has(Remember)),

    # --- the preview
    ("the PDF's page is asked for", IDLE, Focused("x"), {"page.index": 0, "page.pending": True},
     asks(RenderPage)),
    ("the page rendered is shown", replace(IDLE, page=replace(RENDERED, render=None, pending=True)),
     Rendered(RenderPage(DOC, 0, ROOM), RENDERED.render), {"view.pane.page": ("png", 31.0, 10.0, 298, 421)},
     asks()),
    ("a page rendered that is no longer shown is dropped", replace(SHOWN, shown=2),
     Rendered(RenderPage(DOC, 0, ROOM), None, failed="gone"), {"page.failed": ""}, has()),
    ("a page that cannot be rendered says why, and is not asked for again",
     replace(IDLE, page=replace(RENDERED, render=None, pending=True)),
     Rendered(RenderPage(DOC, 0, ROOM), failed="PDFを開けません"), {"view.pane.message": "PDFを開けません"}, asks()),
    ("› steps to the next page stamped", replace(SHOWN, inputs=replace(READY, fields=replace(READY.fields, pages="1,3"))),
     PageStepped(1), {"shown": 3, "view.pane.status": "ページ 3/3 · 挿入 2/2"}, asks(RenderPage)),
    ("the page shown stays among the stamped ones", replace(SHOWN, shown=2), edited(pages="3"),
     {"view.pane.status": "ページ 3/3 · 挿入 1/1"}, asks(RenderPage)),
    ("the stamp image is asked for", replace(SHOWN, inputs=replace(READY, picture=Picture((60, 40)))),
     edited(x="12"), {"stamp.png": None}, asks(ReadStamp)),
    ("the stamp image read is shown", replace(SHOWN, inputs=replace(READY, picture=Picture((60, 40)))),
     StampImageRead("/img/seal.jpg", False, "seal"), {"view.pane.stamp": None}, asks(ReadStamp)),
    ("the box dragged moves the stamp", replace(SHOWN, drag=Drag(MOVE, 100, 100, (28.34, 28.34))),
     Dragged(110, 100), {"fields.x": "17.1", "fields.y": "10.0"}, has()),
    ("a drag ends: kept", replace(SHOWN, drag=Drag(MOVE, 100, 100, (28.34, 28.34))), DragEnded(), {"drag": None},
     lambda fx: [type(e) for e in fx] == [Remember, Trace]),
    ("the corner pulled sizes the stamp by the ratio", replace(SHOWN, ratio=True), DragStarted(RESIZE, 0, 0),
     {"drag.kind": RESIZE}, has()),
    ("the corner dragged: the size, then the ratio", replace(SHOWN, ratio=True, drag=Drag(RESIZE, 0, 0, (28.34, 14.17))),
     Dragged(28.34, 0), {"fields.width": "40.0"}, has(KeepRatio)),
    ("the window's size moves the pane, rendered afresh before it is said", SHOWN, Resized(1600, 1000),
     {"pane": (965, 820)}, asks(RenderPage, Trace)),

    # --- the image as it will be stamped (a photo turned by its EXIF orientation)
    ("a turned photo is said", IDLE, ImageRead("/img/seal.jpg", TURNED), {"view.turned": 6}, has(JudgePaper)),
    ("the upright copy chosen: the proposal of what is stamped",
     replace(IDLE, inputs=replace(READY, picture=TURNED)), edited(use_upright=True),
     {"fields.use_upright": True}, lambda fx: fx == [Reselect("/img/seal.jpg", True)]),
    ("another image takes the choice away",
     replace(IDLE, inputs=replace(READY, picture=TURNED, fields=replace(READY.fields, use_upright=True))),
     ImageRead("/img/other.png", Picture((10, 10))), {"fields.use_upright": False, "written.use_upright": False},
     has(JudgePaper)),

    # --- a seal scanned on white paper: the paper covered the text under it
    ("an image read is looked at for white paper, once",
     replace(IDLE, inputs=replace(READY, paper=("/img/seal.jpg", SCAN, False))), ImageRead("/img/seal.jpg", SCAN),
     {"view.clear_offer": False}, has()),
    ("on white paper: the paper made transparent is offered", replace(IDLE, inputs=replace(READY, picture=SCAN)),
     PaperJudged("/img/seal.jpg", SCAN, True), {"view.clear_offer": True, "fields.use_clear": False}, has()),
    ("a judgement of an image no longer in the field is dropped", replace(IDLE, inputs=replace(READY, picture=SCAN)),
     PaperJudged("/img/old.jpg", SCAN, True), {"view.clear_offer": False}, has()),
    ("chosen: the preview shows the paper made transparent", replace(SHOWN, inputs=WHITE), edited(use_clear=True),
     {"stamp.clear": True, "stamp.png": None}, asks(ReadStamp)),
    ("and shows it once read", replace(SHOWN, inputs=replace(WHITE, fields=replace(WHITE.fields, use_clear=True)),
                                       stamp=StampImage("/img/seal.jpg", False, SCAN, clear=True)),
     StampImageRead("/img/seal.jpg", False, "cleared", clear=True), {"view.pane.stamp": "cleared"}, asks()),
    ("the run stamps it, with its opacity and at its print size",
     replace(IDLE, inputs=replace(WHITE, fields=replace(WHITE.fields, use_clear=True, opacity="50"))),
     StampAsked(DOC, True), {"phase": Phase.RUNNING},
     lambda fx: fx[1].copy == Copy(None, False, 50, (20.0, 10.0), clear=True)),
    ("another image takes the choice away too",
     replace(IDLE, inputs=replace(WHITE, fields=replace(WHITE.fields, use_clear=True))),
     ImageRead("/img/other.png", Picture((10, 10))), {"fields.use_clear": False, "view.clear_offer": False},
     has(JudgePaper)),
    # Its checkbox stayed ticked on screen: another scan on white paper was
    # offered ticked, and stamped with its paper.
    ("and its checkbox with it", replace(IDLE, inputs=replace(WHITE, fields=replace(WHITE.fields, use_clear=True))),
     ImageRead("/img/other.jpg", SCAN), {"written.use_clear": False, "written.use_upright": None}, has(JudgePaper)),
    ("the run stamps the upright copy",
     replace(IDLE, inputs=replace(READY, picture=TURNED, fields=replace(READY.fields, use_upright=True))),
     StampAsked(DOC, True), {"phase": Phase.RUNNING},
     lambda fx: isinstance(fx[1], StartRun) and fx[1].copy == Copy(None, True, print_mm=(20.0, 10.0))),

    # --- the date seal (a person had to make the image elsewhere)
    ("日付印を作る opens its dialog with the seal last drawn", replace(IDLE, seal=SEAL_KEPT), SealAsked(DAY),
     {"dialogs": [SEAL], "seal_form.seal": SEAL_KEPT, "seal_form.day": DAY}, has()),
    ("a field of the seal edited", SEALING, SealEdited("bottom", "佐藤"), {"seal_form.seal.bottom": "佐藤"}, has()),
    ("the seal dated as written", SEALING, SealEdited("today", False), {"seal_form.seal.today": False}, has()),
    ("作成 draws it, off the window's threads", SEALING, SealSubmitted(), {"seal_form.drawing": True},
     lambda fx: fx == [DrawSeal(SEAL_KEPT, DAY)]),
    # Typed and Enter at once: the seal was drawn with the text the window had heard last.
    ("作成 draws the fields as the screen shows them", SEALING, SealSubmitted((("bottom", "山田花子"),)),
     {"seal_form.seal.bottom": "山田花子"}, lambda fx: fx == [DrawSeal(replace(SEAL_KEPT, bottom="山田花子"), DAY)]),
    ("a seal that cannot be drawn is not asked for",
     replace(SEALING, dialogs=(Dialog(3, SEAL, seal=SealForm(replace(SEAL_KEPT, diameter="40"), DAY)),)),
     SealSubmitted(), {"seal_form.drawing": False}, has()),
    ("drawn, it becomes the stamp, as large as its diameter, and is kept", SEAL_DRAWING,
     SealDrawn(SEAL_KEPT, "/data/seal-15mm.png", DAY),
     {"dialogs": [], "written.image": "/data/seal-15mm.png", "fields.width": "15", "written.height": "15",
      "seal": SEAL_KEPT, "seal_image": "/data/seal-15mm.png", "kept": Kept("/data/seal-15mm.png", "15", "15"),
      "view.image_said": ""},
     lambda fx: fx[0] == SelectImage("/data/seal-15mm.png", picked=True, size=("15", "15"))
     and ("seal_top", "総務部") in fx[1].fields and ("seal_image", "/data/seal-15mm.png") in fx[1].fields),
    # A seal drawn at 600 dpi was said to be too fine (601 dpi: 355 pixels for 15 mm).
    ("a seal's pixels are not too fine", replace(IDLE, inputs=replace(READY, fields=replace(
        READY.fields, image="/data/seal-15mm.png", width="15", height="15"))),
     ImageRead("/data/seal-15mm.png", Picture((355, 355))), {"view.oversize": None}, has(JudgePaper)),
    ("the module's reading of it keeps the diameter", replace(IDLE, ratio=False),
     ImageSelected("/data/seal-15mm.png", True, "14.99", "14.99", ratio=True, picked=True, size=("15", "15")),
     {"fields.width": "15", "ratio": True, "size_note": ""}, has()),
    ("a seal not drawn says why in its dialog", SEALING, SealFailed(Notice("印の書体にない文字があります", "☃")),
     {"seal_form.failed": "印の書体にない文字があります: ☃", "seal_form.drawing": False}, has()),
    # A data folder that takes no file was said with no word of why.
    ("and the library's reason with it", SEALING,
     SealFailed(Notice("日付印を描けません", "/data/stamps", "PermissionError: [Errno 13] Permission denied")),
     {"seal_form.failed": "日付印を描けません: /data/stamps\n（PermissionError: [Errno 13] Permission denied）"}, has()),
    ("Esc takes the seal's dialog away", SEALING, Key("Escape", dialog_open=True), {"dialogs": []}, has()),
    # Esc to close the 色 or 書式 menu took the dialog away, and all typed there.
    ("a dropdown's menu opened over it", SEALING, SealMenuOpened(), {"seal_form.menu": True}, has()),
    ("Esc then closes the menu, not the dialog", SEAL_MENU, Key("Escape", dialog_open=True),
     {"dialogs": [SEAL], "seal_form.menu": False, "seal_form.seal": SEAL_KEPT}, has()),
    ("an option picked closes it too", SEAL_MENU, SealEdited("color", "朱色"), {"seal_form.menu": False}, has()),
    # A seal dated today, the last stamp, on a later day: drawn again for the day, and said.
    ("the seal kept is the stamp again", Life(), SettingsLoaded(KEPT_SEAL_VALUES, day=DAY),
     {"seal": SEAL_KEPT, "seal_image": "/data/seal-old.png"},
     lambda fx: fx == [DrawSeal(SEAL_KEPT, DAY, kept="/data/seal-old.png")]),
    # The size set for it (20 × 20 on a 15 mm seal) went back to the diameter at every launch.
    ("the seal kept comes back as large as it was set", SEAL_LAUNCHED,
     SealDrawn(SEAL_KEPT, "/data/seal-old.png", DAY, "/data/seal-old.png"),
     {"fields.width": "20", "fields.height": "20.0", "view.image_said": ""},
     lambda fx: fx[0] == SelectImage("/data/seal-old.png", picked=True, size=("20", "20.0"))),
    ("drawn again with the day's date, and said", SEAL_LAUNCHED,
     SealDrawn(SEAL_KEPT, "/data/seal-new.png", DAY, "/data/seal-old.png"),
     {"written.image": "/data/seal-new.png", "view.image_said": "日付印を今日の日付で描き直しました（2027.01.04）",
      "kept": Kept("/data/seal-new.png", "20", "20.0")},
     has(SelectImage, Remember)),
    ("the line goes with the seal", replace(IDLE, seal_image="/data/seal-new.png", image_said="描き直しました"),
     ImageRead("/img/other.png", None), {"view.image_said": ""}, has()),
    # Cancelled while it was drawn, the seal still took the image field.
    ("a seal whose dialog was cancelled while it was drawn is not the stamp", IDLE,
     SealDrawn(SEAL_KEPT, "/data/seal-15mm.png", DAY), {"fields.image": "/img/seal.jpg", "seal": None}, has()),
    ("nor the seal kept, once another image is picked", IDLE,
     SealDrawn(SEAL_KEPT, "/data/seal-old.png", DAY, "/data/seal-old.png"), {"fields.image": "/img/seal.jpg"}, has()),
    ("a seal kept that was not the last stamp stays in its dialog only", Life(),
     SettingsLoaded(KEPT_SEAL_VALUES[:-1], day=DAY), {"seal": SEAL_KEPT}, has()),

    # --- settings
    # A damaged settings file kept the window without an announcement for
    # a minute; now it starts from defaults, says so once, and writes good
    # settings at the next change.
    ("settings that cannot be read", Life(), SettingsLoaded(unreadable="settings.json: Expecting value"),
     {"dialogs": [NOTICE], "settings_to_write": True}, has()),
    ("written anew at the next change", replace(IDLE, settings_to_write=True), edited(x="12"),
     {"settings_to_write": False}, has(Remember)),
    ("kept settings fill the form", Life(), SettingsLoaded((("x", "33.3"), ("pages", "2"), ("image", "/img/seal.jpg"),
                                                            ("image_width", "40"), ("image_height", "20"))),
     {"fields.x": "33.3", "written.pages": "2", "kept": RATIO}, has()),
    ("kept settings that come late leave what was typed", replace(IDLE, touched=True),
     SettingsLoaded((("x", "33.3"),)), {"fields.x": "10"}, has()),
    ("the PDF read", Life(), PdfRead("/docs/in.pdf", DOC), {"doc.pages": 3, "touched": True}, has()),

    # --- many PDFs in one run
    ("a folder read: its PDFs announced together", IDLE, BatchRead("/docs", BATCH, DOC),
     {"view.files": 3, "view.headline": "3 個のPDFのうち 2 個に計 5 ページ挿入", "view.can_run": True}, has()),
    ("PDFs picked together are one batch, in name order", IDLE,
     PdfsPicked((("/docs/b.pdf", SHORT), ("/docs/a.pdf", DOC))),
     {"view.files": 2, "written.pdf": "a.pdf, b.pdf"}, lambda fx: KeepFolders((("pdf_dir", "/docs/a.pdf"),)) in fx),
    ("one PDF picked", Life(), PdfsPicked((("/docs/in.pdf", DOC),)), {"written.pdf": "/docs/in.pdf"},
     has(KeepFolders)),
    ("an image picked is read by the module", IDLE, ImagePicked("/img/x.png"), {"image_read": "/img/x.png"},
     lambda fx: SelectImage("/img/x.png", picked=True) in fx),
    ("the typed text of PDFs picked together keeps the batch",
     replace(BATCHED, inputs=replace(BATCHED.inputs, batch=replace(BATCH, source=""))),
     PdfRead("a.pdf, b.pdf, c.pdf", document.Problem(document.MISSING, "a.pdf, b.pdf, c.pdf")),
     {"view.files": 3}, has()),
    ("a picker without a file dialog says so", IDLE, PickAsked(PDF, False), {"dialogs": [NOTICE]}, has()),
    ("the output folder's picker opens in the folder typed",
     replace(IDLE, inputs=replace(READY, folder_is=FOLDER_THERE)), PickAsked(OUTPUT, True, "/kept"), {},
     lambda fx: OpenPicker(OUTPUT, "/tmp") in fx),
    ("one PDF read again: the batch is gone", BATCHED, PdfRead("/docs/in.pdf", DOC), {"view.files": 0}, has()),
    ("the batch starts one run counting files and pages", BATCHED, StampAsked(DOC, True, BATCH),
     {"phase": Phase.RUNNING, "busy": Busy(3, files=2, file=1)},  # the count counts the PDFs it stamps
     # A password is no failure: the protected PDF is left out, and summed up so.
     lambda fx: isinstance(fx[1], StartRun) and [j.pages for j in fx[1].jobs] == [2, 1, 0]
     and fx[1].jobs[2].kind == "skipped"),
    ("a batch's PDF written again since it was read: read again, and the run waits", BATCHED,
     StampAsked(DOC, True, replace(BATCH, files=BATCH.files[:1] + (("/docs/b.pdf", replace(SHORT, sizes=((9.0, 9.0),) * 2)),)
                                   + BATCH.files[2:])),
     {"phase": Phase.IDLE, "notice": "PDFファイルが変更されていたため、読み直しました", "notice.subject": "b.pdf"}, has()),
    ("the count of a batch", IN_BATCH, Counted(4, False, False, file=3),
     {"busy.file": 3, "view.busy.text": None}, has()),
    # A batch's PDF is saved, then the next begins: a stop asked during
    # that save is taken, and the run stops once that PDF is whole.
    ("a PDF of a batch saved: still stoppable", IN_BATCH, Counted(4, True, False, file=2),
     {"phase": Phase.RUNNING, "busy.can_stop": True}, has()),
    ("a stop during a batch's save stops after it", SAVING_IN_BATCH, StopAsked(),
     {"phase": Phase.STOPPING, "busy.stop_requested": True}, has(StopRun)),
    ("the last PDF's save cannot be stopped", replace(IN_BATCH, busy=Busy(4, 3, files=3, file=3)),
     Counted(4, True, False, file=3), {"phase": Phase.SAVING, "busy.can_stop": False}, has()),
    ("the next PDF begun after a save", replace(IN_BATCH, phase=Phase.SAVING), Counted(4, False, False, file=3),
     {"phase": Phase.RUNNING}, has()),
    ("the batch done: one summary", IN_BATCH, RunEnded(Notice("2 個のPDFを処理しました"), results=SUMMED, folder="/tmp"),
     {"phase": Phase.IDLE, "dialogs": [SUMMARY]}, has()),
    # 中止 pressed as the batch ended: the click beside the summary closed it,
    # and 200 lines were lost unseen. It goes by its buttons or Esc, and the
    # last one stays to be seen again until the next run.
    ("the batch done: its summary is kept", IN_BATCH, RunEnded(Notice("2 個のPDFを処理しました"), results=SUMMED,
                                                               folder="/tmp"),
     {"last.kind": SUMMARY, "view.last": True}, has()),
    ("Esc closes the dialog on top", replace(IDLE, dialogs=(Dialog(4, SUMMARY), Dialog(5, NOTICE, FAILED))),
     Key("Escape", dialog_open=True), {"dialogs": [SUMMARY]}, has()),
    ("Esc on the close question is back", ASKED, Key("Escape", dialog_open=True),
     {"dialogs": [], "closing": Closing.NO, "phase": Phase.RUNNING}, has()),
    ("the last summary once more", replace(IDLE, last=Dialog(4, SUMMARY, path="/tmp", results=SUMMED), next_id=9),
     LastAsked(), {"dialogs": [SUMMARY], "dialog.results": ["/docs/a.pdf", "/docs/c.pdf"]}, has()),
    ("the last summary is not shown twice", replace(IDLE, last=Dialog(4, SUMMARY), dialogs=(Dialog(4, SUMMARY),)),
     LastAsked(), {"dialogs": [SUMMARY]}, has()),
    ("the next run forgets the last", replace(IDLE, last=Dialog(4, RESULT, DONE, "/tmp/output.pdf")),
     StampAsked(DOC, True), {"last": None, "view.last": False}, has(Remember, StartRun)),
    ("the summary opens the folder", replace(IDLE, dialogs=(Dialog(4, SUMMARY, path="/tmp", results=SUMMED),)),
     Answered(4, phases.OPEN_FOLDER), {"dialogs": []}, lambda fx: fx == [OpenPath("/tmp")]),
    ("the batch's PDFs listed on demand", BATCHED, ListAsked(),
     {"dialogs": [LIST], "dialog.results": ["/docs/a.pdf", "/docs/b.pdf", "/docs/c.pdf"]}, has()),
    ("no list without a batch", IDLE, ListAsked(), {"dialogs": []}, has()),
    ("a close during a batch says the saved PDFs stay", IN_BATCH, CloseAsked(),
     {"dialogs": [CLOSE], "view.busy.close": "PDFを作成中です（2 / 3 ファイル・3 / 4 ページ）"}, has()),
    ("the opacity asks for a copy", replace(IDLE, inputs=replace(READY, fields=replace(READY.fields, opacity="50"))),
     StampAsked(DOC, True), {"view.opacity": 50},
     lambda fx: isinstance(fx[1], StartRun) and fx[1].copy == Copy(None, False, 50, (20.0, 10.0))),
    ("an opacity off the steps is taken as full", IDLE, edited(opacity="42"), {"view.opacity": 100}, has()),
]


def look(life, path):
    if path == "dialogs":
        return kinds(life)
    if path == "written":
        return {name: text for name, text, _ in life.written}
    if path.startswith("written."):
        return {name: text for name, text, _ in life.written}.get(path.split(".", 1)[1])
    if path.startswith("view.pane."):
        return getattr(phases.view(life).pane, path.split(".", 2)[2])
    if path == "notice":
        return life.dialogs[-1].notice.sentence_text
    if path.startswith("notice."):
        return getattr(life.dialogs[-1].notice, path.split(".", 1)[1])
    head, _, rest = path.partition(".")
    if head == "seal_form":
        value = life.dialog(SEAL).seal
        for part in rest.split("."):
            value = getattr(value, part)
        return value
    if head == "dialog":
        return [getattr(r, "pdf", r) for r in life.dialogs[-1].results]
    if path == "view.busy.text":
        return None if phases.view(life).busy.text() == "処理中… 3 / 3 ファイル・4 / 4 ページ" else phases.view(life).busy
    if path == "view.busy.close":
        return phases.close_title(life.busy)
    if head == "view":
        return getattr(phases.view(life), rest)
    if head == "fields":
        return getattr(life.fields, rest)
    if head == "doc":
        return getattr(life.inputs.doc, rest)
    value = getattr(life, head)
    return getattr(value, rest) if rest else value


@pytest.mark.parametrize("name, before, event, holds, effects", ROWS, ids=[r[0] for r in ROWS])
def test_the_windows_life(name, before, event, holds, effects):
    after, done = step(before, event)
    for path, want in holds.items():
        assert look(after, path) == want, (path, look(after, path))
    if not getattr(effects, "asks", False):
        done = [e for e in done if type(e) not in ASKS]
    assert effects(done), done


def test_every_event_has_its_rows():
    covered = {type(row[2]) for row in ROWS}
    assert set(phases.STEPS) <= covered, set(phases.STEPS) - covered


def test_a_step_changes_nothing_it_was_given():
    """Lives are values: the row's state is the same after the step."""
    for _, before, event, _, _ in ROWS:
        snapshot = repr(before)
        step(before, event)
        assert repr(before) == snapshot


def test_the_view_carries_the_busy_state_and_the_close_question():
    v = phases.view(replace(WAITING, dialogs=(Dialog(1, CLOSE),)))
    assert v.busy.text() == "処理中… 1 / 3 ページ" and not v.can_stamp
    assert v.closing == "after_run" and [d.kind for d in v.dialogs] == [CLOSE]
    assert phases.close_title(Busy(20000, 1234, saving=True)) == "PDFを作成中です（1,234 / 20,000 ページ）。保存しています"
    assert notices.shown(replace(DONE, detail=phases.PROTECTION_LOST)).endswith(f"（{phases.PROTECTION_LOST}）")
    assert isinstance(edited(x="1"), Edited)
