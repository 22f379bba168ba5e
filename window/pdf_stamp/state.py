"""The window's state, in one place and without Flet: the window's Life
(pdf_stamp.phases) behind one lock, moved on only by events. The fields'
texts, what is known of the PDF and the image, the run under way go in;
what the window draws comes out (`view()`, a View: the announcement as a
headline and a list of warnings, the stamp's rectangle and how it sits on
each page, the folder the run writes to, whether the run can start and why
not, the run's count, the questions and notices on screen), and the exact
inputs `process_pdf` gets (`request`).

Beside the Life it keeps what is not the window's life but the preview's
and the run's own: the page shown in the preview, and the live count of
the run under way, which the run's thread writes page by page."""

import threading
from dataclasses import dataclass

from pdf_stamp import document, form, judging, phases
from pdf_stamp.form import Picture, fit
from pdf_stamp.phases import Phase, edited


@dataclass
class Progress:
    """The live count of a run: written by the run's thread at each page."""
    total: int  # pages the run stamps
    done: int = 0
    saving: bool = False  # the PDF under way is past its last page
    stop_requested: bool = False
    stopped: bool = False
    files: int = 0  # the PDFs of a batch (0: one PDF)
    file: int = 0  # the PDF under way, 1-based
    end: int | None = None  # the count at which the PDF under way has had its pages (None: total)

    def text(self):
        return phases.progress_text(self.done, self.total, self.saving, self.stop_requested, self.file, self.files)

    @property
    def can_stop(self):
        """Until the last save: once the run saves its last PDF, it
        finishes. A batch stops after the PDF it saves."""
        return not self.stop_requested and not (self.saving and self.file >= self.files)


class State:
    def __init__(self):
        self.lock = threading.RLock()
        self.life = phases.Life()
        self.shown = 1  # the page in the preview, 1-based
        self.progress: Progress | None = None
        self._view: tuple = (None, None)

    def send(self, event):
        """Moves the Life on by event; returns the effects to carry out."""
        with self.lock:
            self.life, effects = phases.step(self.life, event)
            return effects

    # --- what goes in ---------------------------------------------------------

    @property
    def fields(self):
        return self.life.inputs.fields

    @property
    def doc(self):
        return self.life.inputs.doc

    def edit(self, **texts):
        """Sets fields (by name, as in Fields); returns the new View."""
        with self.lock:
            self.send(edited(**texts))
            return self.view()

    def read_pdf(self, path, doc):
        """The PDF field's path and its Document, its Problem, or None;
        returns the effects."""
        with self.lock:
            old = self.doc
            if not isinstance(old, document.Document) or not isinstance(doc, document.Document) \
                    or doc.path != old.path:
                self.shown = 1
            return self.send(phases.PdfRead(path, doc))

    def read_batch(self, text, batch):
        """The PDF field's text for a batch (document.Batch); returns the effects."""
        with self.lock:
            shown = batch.shown
            doc = shown[1] if shown else None
            old = self.doc
            if not isinstance(old, document.Document) or not isinstance(doc, document.Document) \
                    or doc.path != old.path:
                self.shown = 1
            return self.send(phases.BatchRead(text or batch.label, batch, doc))

    def set_document(self, doc):
        """The Document of the PDF in the field, its Problem, or None."""
        with self.lock:
            self.read_pdf(self.fields.pdf, doc)
            return self.view()

    def set_image_pixels(self, pixels):
        with self.lock:
            self.send(phases.ImageRead(self.fields.image, Picture(pixels) if pixels else None))
            return self.view()

    # --- what comes out ---------------------------------------------------------

    @property
    def total(self):
        return form.total_of(self.doc)

    def view(self):
        with self.lock:
            life, v = self._view
            if life is not self.life:
                v = phases.view(self.life)
                self._view = (self.life, v)
            return v

    def request(self, image=None):
        """process_pdf's inputs for the fields as they stand: the page field
        expanded, the folder filled in; `image` replaces the image path (a
        downscaled copy). None while the run cannot start."""
        with self.lock:
            return judging.request_for(self.life.inputs, phases.judged(self.life.inputs), image)

    def placement(self, page):
        """(rect, fit) of the stamp on a 1-based page, or None where either
        is unknown."""
        with self.lock:
            v, doc = self.view(), self.doc
            if v.rect is None or not isinstance(doc, document.Document) or not 1 <= page <= doc.pages:
                return None
            return v.rect, fit(v.rect, doc.sizes[page - 1])

    # --- the preview's page ---------------------------------------------------------

    def browsable(self):
        """The pages ‹ › step through: those stamped, else all."""
        with self.lock:
            v = self.view()
            return list(v.pages) if v.pages else list(range(1, (self.total or 0) + 1))

    def step(self, direction):
        with self.lock:
            pages = self.browsable()
            if not pages:
                return self.shown
            i = pages.index(self.shown) + direction if self.shown in pages else 0
            self.shown = pages[max(0, min(len(pages) - 1, i))]
            return self.shown

    def settle_shown(self):
        """Keeps the shown page among the stamped ones (the first when it
        left them) and within the document."""
        with self.lock:
            v, total = self.view(), self.total or 0
            if v.pages and self.shown not in v.pages:
                self.shown = v.pages[0]
            self.shown = max(1, min(total, self.shown)) if total else 1
            return self.shown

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

