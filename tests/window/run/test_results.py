"""The results as the window saves them, on real PDFs and real process_pdf
runs: compact (within 1.2x the same stamped document saved with
garbage=3, deflate=True), every page drawn as the module's own save draws
it (MuPDF and Poppler at 100 dpi), marked as the window's own so that a
renamed one is still known, whole or not at all; through a single run and
a batch. And how a batch counts the PDFs it leaves out."""

import os
import re
import shutil
import stat

import fitz
import pytest
from PIL import Image

import pdf_module as pm
from pdf_stamp import batch, compact, document, downscale, run as stamp_run
from pdf_stamp.form import FAILED, SAVED, SKIPPED, Job, Request
from pdf_stamp.state import Progress
from support import procs
from support.samples import cut_pdf, make_pdf, seal_png, stamped_pages

pytestmark = pytest.mark.usefixtures("notice_ft")

SIZE_GOAL = 1.2  # a result against the same stamped document saved with garbage=3, deflate=True


def photo(path, size=(400, 300)):
    Image.effect_noise(size, 48).convert("RGB").save(path, quality=85)
    return str(path)


def tree_with_a_missing_page(path):
    """Three pages, and a page tree that also lists an object the file lacks."""
    doc = fitz.open(make_pdf(path.with_suffix(".src.pdf"), 3))
    root = int(doc.xref_get_key(doc.pdf_catalog(), "Pages")[1].split()[0])
    kids = doc.xref_get_key(root, "Kids")[1]
    doc.xref_set_key(root, "Kids", kids[:-1] + " 9999 0 R]")
    doc.xref_set_key(root, "Count", "4")
    doc.save(path)
    return str(path)


def contents_missing(path):
    """Three pages; the second's content is an object the file lacks."""
    doc = fitz.open(make_pdf(path.with_suffix(".src.pdf"), 3))
    doc.xref_set_key(doc[1].xref, "Contents", "9999 0 R")
    doc.save(path)
    return str(path)


# name: (the PDF, the image, the pages)
INPUTS = {
    "a 20-page invoice and a seal": (lambda t: make_pdf(t / "in.pdf", 20), lambda t: seal_png(t / "seal.png"), ""),
    "turned pages with an inset CropBox, a photo": (
        lambda t: make_pdf(t / "in.pdf", 4, rotation=90, mediabox=(0, 0, 595, 842), cropbox=(50, 60, 545, 782)),
        lambda t: photo(t / "photo.jpg"), "1,3"),
    "a seal at half opacity": (lambda t: make_pdf(t / "in.pdf", 3),
                               lambda t: downscale.copy_for(seal_png(t / "seal.png"), None, folder=str(t), opacity=50),
                               ""),
    "a photo at half opacity, at the print size's 600 dpi": (
        lambda t: make_pdf(t / "in.pdf", 5),
        lambda t: downscale.copy_for(photo(t / "photo.jpg", (1600, 1200)), None, folder=str(t), opacity=50,
                                     print_mm=(40, 20)), ""),
    "repaired on opening": (lambda t: cut_pdf(t / "in.pdf", 10)[0], lambda t: seal_png(t / "seal.png", (60, 40)),
                            "1,3"),
    "a page tree that lists a missing page": (lambda t: tree_with_a_missing_page(t / "in.pdf"),
                                              lambda t: seal_png(t / "seal.png", (60, 40)), "1,3"),
    "a page whose content is missing": (lambda t: contents_missing(t / "in.pdf"),
                                        lambda t: seal_png(t / "seal.png", (60, 40)), ""),
}


def plain_result(tmp_path, pdf, image, pages):
    """The module's own result, saved plainly."""
    out = tmp_path / "plain"
    out.mkdir()
    page = stamp_run.RunPage()
    pm.process_pdf(pdf, image, str(out), "10", "10", "40", "20", pages, "" if pages else "1", page)
    assert page.texts == [f"PDF出力完了: {out / 'output.pdf'}"], page.texts
    return str(out / "output.pdf")


def mupdf_pages(path):
    with fitz.open(path) as doc:
        return [doc[i].get_pixmap(dpi=100, alpha=False).samples for i in range(doc.page_count)]


def poppler_pages(path, folder):
    folder.mkdir()
    done = procs.run(["pdftoppm", "-r", "100", "-png", path, str(folder / "p")], timeout=120)
    assert done.returncode == 0, done.stderr
    return [Image.open(folder / name).tobytes() for name in sorted(os.listdir(folder))]


@pytest.mark.parametrize("kind", INPUTS)
def test_a_result_is_compact_and_every_page_draws_as_before(tmp_path, kind):
    make, image, pages = INPUTS[kind]
    plain = plain_result(tmp_path, make(tmp_path), image(tmp_path), pages)
    result = str(tmp_path / "result.pdf")
    shutil.copy(plain, result)
    compact.compact(result)

    with fitz.open(plain) as doc:
        doc.save(str(tmp_path / "reference.pdf"), garbage=3, deflate=True)
    size, reference = os.path.getsize(result), os.path.getsize(tmp_path / "reference.pdf")
    assert size <= SIZE_GOAL * reference, (size, reference, os.path.getsize(plain))
    assert stamped_pages(result) == stamped_pages(plain)
    assert mupdf_pages(result) == mupdf_pages(plain)
    if shutil.which("pdftoppm"):
        assert poppler_pages(result, tmp_path / "r") == poppler_pages(plain, tmp_path / "p")
    assert not [n for n in os.listdir(tmp_path) if n.startswith(compact.PART)]


def test_a_long_pdf_that_holds_one_large_object_again_on_every_page_is_compact(tmp_path):
    """A font's widths (40 KB, no stream) copied onto each of 200 pages: past the objects merged always."""
    widths = "[" + " ".join(str(n * 7919 % 99991) for n in range(7000)) + "]"
    doc = fitz.open()
    for _ in range(200):
        page = doc.new_page()
        array, font = an_object(doc, widths), doc.get_new_xref()
        doc.update_object(font, f"<< /Type /Font /Subtype /Type0 /BaseFont /X /W {array} 0 R >>")
        doc.xref_set_key(page.xref, "Resources", f"<< /Font << /FX {font} 0 R >> >>")
    doc.save(tmp_path / "in.pdf")
    plain = plain_result(tmp_path, str(tmp_path / "in.pdf"), seal_png(tmp_path / "s.png"), "")
    with fitz.open(plain) as doc:
        assert doc.xref_length() > compact.MERGE_UP_TO
        doc.save(str(tmp_path / "reference.pdf"), garbage=3, deflate=True)
    compact.compact(plain)
    assert os.path.getsize(plain) <= SIZE_GOAL * os.path.getsize(tmp_path / "reference.pdf")


def test_a_seal_on_twenty_pages_is_a_fiftieth_of_the_plain_save(tmp_path):
    """The case people met: the seal's pixels stored unpacked in the plain save."""
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 20), seal_png(tmp_path / "seal.png"), "")
    result = shutil.copy(plain, tmp_path / "result.pdf")
    compact.compact(str(result))
    assert os.path.getsize(result) * 20 < os.path.getsize(plain)


def test_a_result_is_marked_as_the_windows_own_and_a_rename_keeps_it_so(tmp_path):
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 2), seal_png(tmp_path / "seal.png"), "")
    os.chmod(plain, 0o640)
    renamed = tmp_path / "請求書 2026年.pdf"
    shelf = document.Shelf()
    assert shelf.read(plain).result is False
    compact.compact(plain)
    assert stat.S_IMODE(os.stat(plain).st_mode) == 0o640  # as the result was made
    os.rename(plain, renamed)
    assert shelf.read(str(renamed)).result is True
    # A result saved again by another program keeps its information dictionary.
    with fitz.open(renamed) as doc:
        doc.set_metadata({**{k: v for k, v in doc.metadata.items() if k not in ("format", "encryption")},
                          "title": "edited"})
        doc.save(tmp_path / "edited.pdf")
    assert shelf.read(str(tmp_path / "edited.pdf")).result is True


def test_a_compaction_that_fails_leaves_the_result_as_the_module_saved_it(tmp_path, monkeypatch):
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 3), seal_png(tmp_path / "seal.png"), "")
    before = open(plain, "rb").read()

    real = fitz.Document.save

    def disk_full(self, filename, **options):
        if not os.path.basename(filename).startswith(compact.PART):
            return real(self, filename, **options)
        with open(filename, "wb") as f:
            f.write(b"%PDF-1.7 half")
        raise OSError(28, "No space left on device", filename)
    monkeypatch.setattr(fitz.Document, "save", disk_full)
    with pytest.raises(OSError):
        compact.compact(plain)
    assert open(plain, "rb").read() == before
    assert os.listdir(tmp_path / "plain") == ["output.pdf"]  # nothing of the half file

    # As the run says it: saved, whole, and why it is not compact, naming no file.
    pdf = make_pdf(tmp_path / "again.pdf", 2)
    out = tmp_path / "out"
    out.mkdir()
    outcome = stamp_run.counted_run(Request(pdf, seal_png(tmp_path / "s.png"), str(out), "10", "10", "20", "10",
                                            "1", ""), Progress(total=1))
    assert outcome.output == str(out / "output.pdf") and stamped_pages(outcome.output) == [1]
    assert outcome.plain == f"{stamp_run.NOT_COMPACT}（OSError: [Errno 28] No space left on device）"
    assert outcome.notice.detail == outcome.plain and not outcome.notice.error
    assert os.listdir(out) == ["output.pdf"]


def during_the_compaction(monkeypatch, act):
    """Runs act() as soon as the compaction's save has written its part."""
    real = fitz.Document.save

    def save(self, filename, **options):
        real(self, filename, **options)
        if os.path.basename(filename).startswith(compact.PART):
            act()
    monkeypatch.setattr(fitz.Document, "save", save)


def test_a_result_that_another_program_replaced_meanwhile_is_left_to_it(tmp_path, monkeypatch):
    out = tmp_path / "out"
    pdf, seal = make_pdf(tmp_path / "in.pdf", 2), seal_png(tmp_path / "s.png")
    theirs = tmp_path / "theirs.pdf"

    def replace():
        theirs.write_bytes(b"%PDF-1.7 another program's file")
        os.replace(theirs, out / "output.pdf")
    during_the_compaction(monkeypatch, replace)
    out.mkdir()
    outcome = stamp_run.counted_run(Request(pdf, seal, str(out), "10", "10", "20", "10", "1", ""), Progress(total=1))
    assert (out / "output.pdf").read_bytes() == b"%PDF-1.7 another program's file"
    assert outcome.plain == stamp_run.REPLACED and os.listdir(out) == ["output.pdf"]


def test_a_result_whose_folder_is_renamed_during_the_compaction_is_compacted_where_it_went(tmp_path, monkeypatch):
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 3), seal_png(tmp_path / "s.png"), "")
    size = os.path.getsize(plain)
    during_the_compaction(monkeypatch, lambda: os.rename(tmp_path / "plain", tmp_path / "moved"))
    compact.compact(plain)
    moved = tmp_path / "moved" / "output.pdf"
    assert os.listdir(tmp_path / "moved") == ["output.pdf"]
    assert os.path.getsize(moved) * 10 < size and document.Shelf().read(str(moved)).result


def test_a_part_that_a_killed_compaction_left_is_taken_away_by_the_next(tmp_path):
    """A killed run leaves its part; a live one's part, in another window, is written to."""
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 1), seal_png(tmp_path / "s.png"), "")
    folder = tmp_path / "plain"
    left, live, link = (folder / f"{compact.PART}{n}{compact.PART_END}" for n in ("left", "live", "x"))
    for part in (left, live):
        part.write_bytes(b"%PDF-1.7 half")
    os.mkdir(folder / f"{compact.PART}batch")  # a batch's private folder is not a part
    hour_ago = os.stat(left).st_mtime - 3600
    os.utime(left, (hour_ago, hour_ago))
    os.symlink(left, link)
    os.utime(link, (hour_ago, hour_ago), follow_symlinks=False)
    compact.compact(plain)
    assert sorted(os.listdir(folder)) == sorted(["output.pdf", live.name, link.name, f"{compact.PART}batch"])


def test_a_file_system_that_keeps_no_modes_still_gets_a_compact_result(tmp_path, monkeypatch):
    plain = plain_result(tmp_path, make_pdf(tmp_path / "in.pdf", 2), seal_png(tmp_path / "s.png"), "")

    def no_modes(*args, **kwargs):
        raise OSError(38, "Function not implemented")
    monkeypatch.setattr(os, "chmod", no_modes)
    size = os.path.getsize(plain)
    compact.compact(plain)
    assert os.path.getsize(plain) * 10 < size and document.Shelf().read(plain).result


def an_object(doc, text):
    xref = doc.get_new_xref()
    doc.update_object(xref, text)
    return xref


@pytest.mark.parametrize("info", [
    lambda doc: "9999 0 R",  # an object the file lacks
    lambda doc: f"{an_object(doc, '[(a)]')} 0 R",  # an object that is an array
    lambda doc: "[1 2]",
    lambda doc: "null",
], ids=["missing", "array object", "array", "none"])
def test_a_result_whose_information_dictionary_is_amiss_is_compacted_and_marked(tmp_path, info):
    doc = fitz.open(make_pdf(tmp_path / "src.pdf", 2))
    doc.xref_set_key(-1, "Info", info(doc))
    doc.save(tmp_path / "in.pdf")
    plain = plain_result(tmp_path, str(tmp_path / "in.pdf"), seal_png(tmp_path / "s.png"), "")
    size = os.path.getsize(plain)
    compact.compact(plain)
    assert os.path.getsize(plain) * 10 < size and document.Shelf().read(plain).result


def test_the_runs_save_their_results_compact_and_marked(tmp_path):
    src, out = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    out.mkdir()
    seal = seal_png(tmp_path / "seal.png")
    pdfs = [make_pdf(src / f"{name}.pdf", n) for name, n in (("a", 20), ("b", 3))]

    one = stamp_run.counted_run(Request(pdfs[0], seal, str(out), "10", "10", "40", "20", "", "1"),
                                Progress(total=20))
    assert one.output == str(out / "output.pdf") and not one.plain
    assert document.Shelf().read(one.output).result and os.path.getsize(one.output) < 40_000
    assert stamped_pages(one.output) == list(range(1, 21))

    jobs = [Job(p, Request(p, seal, "", "10", "10", "40", "20", "", "1"), n) for p, n in zip(pdfs, (20, 3))]
    outcome = stamp_run.counted_batch(jobs, str(out), Progress(total=23, files=2))
    assert [(r.kind, os.path.basename(r.output), r.reason) for r in outcome.results] == [
        (SAVED, "a_stamped.pdf", ""), (SAVED, "b_stamped.pdf", "")]
    shelf = document.Shelf()
    for r in outcome.results:
        assert shelf.read(r.output).result and stamped_pages(r.output) == list(range(1, shelf.read(r.pdf).pages + 1))
    assert os.path.getsize(out / "a_stamped.pdf") < 40_000

    # The folder chosen again: its PDFs are the two inputs' results and the run's, all known as the window's own.
    listing = document.listing(str(out))
    again = document.Batch(str(out), tuple((p, shelf.read(p)) for p in listing.pdfs))
    assert again.own_results == again.paths and len(again.paths) == 3
    assert document.Batch(str(src), tuple((p, shelf.read(p)) for p in pdfs)).own_results == ()


def locked(path):
    doc = fitz.open()
    doc.new_page()
    doc.save(path, encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="u", owner_pw="o")
    return str(path)


def written(path, data):
    path.write_bytes(data)
    return str(path)


def own_result(path):
    shutil.copy(make_pdf(path.with_suffix(".src.pdf"), 1), path)
    compact.compact(str(path))
    return str(path)


@pytest.mark.parametrize("make, kind", [
    (own_result, SKIPPED),  # the window's own result
    (locked, SKIPPED),  # a password it does not have: nothing went wrong
    (lambda p: written(p, b"meeting notes"), SKIPPED),  # named .pdf, no PDF at all
    (lambda p: make_pdf(p, 3), SKIPPED),  # opened, no page to stamp
    (lambda p: written(p, b"%PDF-1.4 cut short"), FAILED),  # a PDF that does not read
    (lambda p: str(p), FAILED),  # gone
])
def test_a_batch_counts_what_it_leaves_out_as_skipped_and_what_it_cannot_read_as_failed(tmp_path, make, kind):
    path = make(tmp_path / "x.pdf")
    assert batch.left_out_kind(document.Shelf().read(path)) == kind


def test_a_failure_to_place_a_result_never_names_the_private_folder(tmp_path, monkeypatch):
    pdf = make_pdf(tmp_path / "in.pdf", 1)
    out = tmp_path / "out"
    out.mkdir()

    def refuse(staged, target):
        raise OSError(28, "No space left on device", staged, target)
    monkeypatch.setattr(os, "link", refuse)
    job = Job(pdf, Request(pdf, seal_png(tmp_path / "seal.png"), "", "10", "10", "20", "10", "1", ""), 1)
    [r] = stamp_run.counted_batch([job], str(out), Progress(total=1, files=1)).results
    assert r.kind == FAILED and "No space left" in r.detail, r
    assert batch.STAGING not in r.line() and not re.search(r"output\.pdf", r.line()), r.line()
    assert os.listdir(out) == []
