"""The window's state, in one place and without Flet: the window's Life
(pdf_stamp.values) behind one lock, moved on only by events. The fields'
texts, what is known of the PDF and the image, the run under way go in;
what the window draws comes out (`view()`, a View: the announcement as a
headline and a list of warnings, the stamp's rectangle and how it sits on
each page, the folder the run writes to, whether the run can start and why
not, the run's count, the questions and notices on screen), and the exact
inputs `process_pdf` gets (`request`).

Beside the Life it keeps the run's own live count, which the run's thread
writes page by page."""

import threading
from dataclasses import dataclass

from pdf_stamp import document, form, judging, steps, values
from pdf_stamp.events import FolderSet, ImageRead, PdfRead, edited
from pdf_stamp.form import Picture, fit
from pdf_stamp.values import Counting, Phase
from pdf_stamp.view import Memo


@dataclass
class Progress(Counting):
    """The live count of a run: written by the run's thread at each page."""
    total: int  # pages the run stamps
    done: int = 0
    saving: bool = False  # the PDF under way is past its last page
    stop_requested: bool = False
    stopped: bool = False
    files: int = 0  # the PDFs of a batch (0: one PDF)
    file: int = 0  # the PDF under way, 1-based
    end: int | None = None  # the count at which the PDF under way has had its pages (None: total)


class State:
    """The Life behind one lock, its one memo of what it shows, and the
    live count of the run under way."""

    def __init__(self):
        self.lock = threading.RLock()
        self.life = values.Life()
        self.memo = Memo()
        self.progress: Progress | None = None

    def send(self, event):
        """Moves the Life on by event; returns the effects to carry out."""
        with self.lock:
            self.life, effects = steps.step(self.life, event)
            return effects

    def view(self):
        with self.lock:
            return self.memo.view(self.life)

    @property
    def fields(self):
        return self.life.inputs.fields

    @property
    def doc(self):
        return self.life.inputs.doc

    # --- for those who hold the state without a window (tests, benchmarks) ---

    def edit(self, **texts):
        """Sets fields (by name, as in Fields), the folder looked at as the
        window looks at it; returns the new View."""
        with self.lock:
            if "folder" in texts:
                folder = texts.pop("folder")
                self.send(FolderSet(folder, form.folder_kind(folder)))
            if texts:
                self.send(edited(**texts))
            return self.view()

    def set_document(self, doc):
        """The Document of the PDF in the field, its Problem, or None."""
        with self.lock:
            self.send(PdfRead(self.fields.pdf, doc))
            return self.view()

    def set_image_pixels(self, pixels):
        with self.lock:
            self.send(ImageRead(self.fields.image, Picture(pixels) if pixels else None))
            return self.view()

    def request(self, image=None):
        """process_pdf's inputs for the fields as they stand: the page field
        expanded, the folder filled in; `image` replaces the image path (a
        downscaled copy). None while the run cannot start."""
        with self.lock:
            return judging.request_for(self.life.inputs, self.memo.judged(self.life.inputs), image)

    def placement(self, page):
        """(rect, fit) of the stamp on a 1-based page, or None where either
        is unknown."""
        with self.lock:
            v, doc = self.view(), self.doc
            if v.rect is None or not isinstance(doc, document.Document) or not 1 <= page <= doc.pages:
                return None
            return v.rect, fit(v.rect, doc.sizes[page - 1])

    # --- the run ------------------------------------------------------------------

    def begin_run(self, total, files=0):
        with self.lock:
            self.progress = Progress(total, files=files, file=1 if files else 0)
            return self.progress

    def end_run(self):
        with self.lock:
            done, self.progress = self.progress, None
            return done

    @property
    def running(self):
        return self.life.phase is not Phase.IDLE
