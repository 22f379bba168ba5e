"""The effects carried out: a run started or stopped, the module's
handlers called, settings kept, a page rendered, a file dialog opened, the
window closed. Whatever an effect learns comes back as an event; none of
them decides what the window does next."""

import os
import sys
import threading
import traceback
from dataclasses import replace

import flet as ft
import pdf_module as pm

from pdf_stamp import copies, downscale, names, notices, opener, paper, seal
from pdf_stamp.effects import (CheckStamp, CreateFolder, DrawSeal, JudgePaper, KeepFolders, KeepRatio, OpenPath,
                               OpenPicker, Quit, ReadImage, ReadPdf, ReadScreen, ReadStamp, Refused, Remember,
                               RenderPage, Reselect, SelectImage, StartRun, StopRun, Tell, Trace)
from pdf_stamp.events import (FolderMade, ImageSelected, PaperJudged, RatioKept, Rendered, RunEnded, SealDrawn,
                              SealFailed, SizesProposed, StampAsked, StampImageRead)
from pdf_stamp.notices import Notice, guarded
from pdf_stamp.pickers import IMAGE, OUTPUT, PDF, PDFS, inside
from pdf_stamp.preview import picture_of
from pdf_stamp.run import Outcome
from pdf_stamp.stand_ins import Holder, Picked
from pdf_stamp.trace import trace


class Runtime:
    def __init__(self, window):
        self.w = window
        self.actions = {
            StartRun: self.start_run, StopRun: lambda e: window.run.stop(), Quit: lambda e: window.page.window.destroy(),
            KeepRatio: self.keep_ratio, Reselect: self.reselect, SelectImage: self.select_image,
            Remember: self.remember, KeepFolders: self.keep_folders, OpenPicker: self.open_picker,
            CreateFolder: self.create_folder, OpenPath: self.open_path, Tell: self.tell,
            ReadPdf: lambda e: window.send(window.sense.read_pdf(e.text)),
            ReadImage: lambda e: window.send(window.sense.read_image(e.text)),
            ReadScreen: lambda e: window.sense.stamp_clicked(), CheckStamp: self.check_stamp,
            RenderPage: self.render_page, ReadStamp: self.read_stamp, JudgePaper: self.judge_paper,
            DrawSeal: self.draw_seal,
            Trace: lambda e: trace(e.event, **dict(e.data)), Refused: lambda e: trace("run", state="refused"),
        }

    def carry_out(self, effect):
        self.actions[type(effect)](effect)

    # --- the run ------------------------------------------------------------------

    def start_run(self, e):
        if not self.w.run.start(e.request, e.total, self._prepare(e), e.jobs):
            self.w.send(RunEnded(Notice("処理を始められませんでした", e.request.pdf)))

    @staticmethod
    def _prepare(start):
        """What runs first on the run's thread: the copy the run stamps."""
        copy, request = start.copy, start.request
        if copy is None:
            return None
        original = request.image

        def prepare():
            # The request as it stood at the click, which was announced and
            # is counted: the fields may change while the copy is made.
            try:
                # The paper made transparent first: the other copies are made from that as from the file.
                source = paper.clear_copy(original) if copy.clear else original
                made = downscale.copy_for(source, copy.pixels, upright=copy.upright, opacity=copy.opacity,
                                          print_mm=copy.print_mm)
                return replace(request, image=made)
            except Exception as exc:
                traceback.print_exc(file=sys.stderr)
                return Outcome(notices.copy_failure(original, exc))
        return prepare

    def check_stamp(self, e):
        w = self.w
        with w.state.lock:
            life, v = w.state.life, w.state.view()
            batch = life.inputs.batch
            if batch is not None:
                batch = replace(batch, files=tuple((p, w.shelf.read(p)) for p in batch.paths))
                shown = batch.shown
                doc = shown[1] if shown else None
            else:
                doc = w.renderer.describe(life.fields.pdf)
            there = os.path.isdir(v.destination)
            w.send(StampAsked(doc, there, batch, names.name_max(v.destination) if there else 0))

    def create_folder(self, e):
        try:
            os.makedirs(e.folder, exist_ok=True)
            failure = None
        except OSError as exc:
            failure = notices.folder_not_made(e.folder, exc)
        self.w.send(FolderMade(e.folder, failure))

    # --- the module's handlers ---------------------------------------------------------

    def keep_ratio(self, e):
        width, height = Holder(e.width), Holder(e.height)
        ok, _ = guarded(self.w, lambda exc: notices.RATIO_MISSING, pm.update_image_size, None, e.is_width,
                        width, height)
        if ok:
            source, other = (width, height) if e.is_width else (height, width)
            self.w.send(RatioKept(e.is_width, source.value, other.value))

    def select_image(self, e):
        f = self.w.state.fields
        path, width, height = e.path, Holder(f.width), Holder(f.height)
        ok, _ = guarded(self.w, lambda exc: notices.image_failure(path, exc), pm.select_image, Picked(path), Holder(),
                        width, height)
        trace("image", path=path, ok=ok)
        picture = picture_of(path) if path and os.path.isfile(path) else None
        self.w.send(ImageSelected(path, ok and bool(path), width.value or "", height.value or "",
                                  pm.original_ratio is not None, picture, e.picked, e.size))

    def draw_seal(self, e):
        """Off the window's threads: a seal takes a moment to draw."""
        def draw():
            try:
                path = seal.seal_file(e.seal, day=e.day)
            except seal.SealError as exc:
                self.w.send(SealFailed(notices.Notice(exc.sentence, exc.subject)))
                return
            except Exception as exc:
                traceback.print_exc(file=sys.stderr)
                self.w.send(SealFailed(notices.Notice(seal.NOT_DRAWN, copies.stamps_folder(), notices.describe(exc))))
                return
            self.w.send(SealDrawn(e.seal, path, e.day, e.kept))
        threading.Thread(target=draw, name="seal", daemon=True).start()

    def reselect(self, e):
        """The module's image handler on the image as it will be stamped
        (the upright copy, or the file as stored): its size proposal and its
        aspect ratio are then those of what the run stamps."""
        try:
            source = downscale.copy_for(e.path, None, upright=True) if e.upright else e.path
        except Exception as exc:
            traceback.print_exc(file=sys.stderr)
            self.w.notice(Notice("向きを直したコピーを作れません", e.path, notices.describe(exc)))
            return
        f = self.w.state.fields
        width, height = Holder(f.width), Holder(f.height)
        ok, _ = guarded(self.w, lambda exc: notices.image_failure(e.path, exc), pm.select_image, Picked(source),
                        Holder(), width, height)
        if ok:
            self.w.send(SizesProposed(width.value or "", height.value or "", pm.original_ratio is not None))

    # --- settings, pickers, the desktop ------------------------------------------------

    def remember(self, e):
        values = dict(e.fields)
        self.w.settings.remember_fields(values, e.kept, e.folders)
        trace("kept", fields=values)

    def keep_folders(self, e):
        self.w.settings.remember_folders(e.folders)

    def open_picker(self, e):
        f, start = self.w.form, inside(e.folder)
        if e.kind == PDF:
            f.pdf_picker.pick_files(dialog_title="PDFを選択（複数可）", allowed_extensions=["pdf"],
                                    allow_multiple=True, initial_directory=start)
        elif e.kind == IMAGE:
            f.image_picker.pick_files(dialog_title="画像を選択", file_type=ft.FilePickerFileType.IMAGE,
                                      initial_directory=start)
        elif e.kind == OUTPUT:
            f.folder_picker.get_directory_path(dialog_title="保存先フォルダを選択", initial_directory=start)
        elif e.kind == PDFS:
            f.pdfs_picker.get_directory_path(dialog_title="PDFのあるフォルダを選択", initial_directory=start)

    def open_path(self, e):
        path = e.path
        opener.open_path(path, lambda why: self.w.notice(Notice("開けません", path, why)))

    @staticmethod
    def tell(e):
        print("pdf_stamp:", notices.shown(e.notice), file=sys.stderr)

    # --- the preview's images ----------------------------------------------------------

    def render_page(self, e):
        w = self.w
        with w.state.lock:  # the renderer keeps one document open
            path = e.doc.path
            try:
                render = w.renderer.render(path, e.index, *e.room)
            except Exception as exc:  # the PDF went away or broke since it was opened
                if not isinstance(exc, FileNotFoundError):
                    traceback.print_exc(file=sys.stderr)
                w.renderer.doc_key = None
                problem = notices.pdf_failure(path, exc)
                w.send(Rendered(e, failed=f"{problem.sentence()}\n（{problem.detail}）",
                                doc=w.renderer.describe(path) or None))
                return
            w.send(Rendered(e, render))

    def read_stamp(self, e):
        png = None
        if os.path.isfile(e.path):
            try:
                # Made before the lock is taken: clearing a large scan takes a moment.
                source = paper.clear_copy(e.path) if e.clear else e.path
                with self.w.state.lock:
                    png = self.w.renderer.stamp_image(source, e.upright)
            except Exception:  # an unreadable image shows as an empty box; the pick or run says why
                png = None
        self.w.send(StampImageRead(e.path, e.upright, png, e.clear))

    def judge_paper(self, e):
        """Off the window's threads: a large scan takes a moment to read."""
        def judge():
            try:
                white = paper.white_backed_file(e.path)
            except Exception:  # an image that does not read is said by its pick
                white = False
            self.w.send(PaperJudged(e.path, e.picture, white))
        threading.Thread(target=judge, name="paper", daemon=True).start()
