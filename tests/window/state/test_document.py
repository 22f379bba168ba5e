"""What the window reads of a PDF and of a folder (pdf_stamp.document), on
real files: a page whose content the file lacks (which viewers draw
blank, stamp and all), a file named .pdf that is no PDF at all, and what
of a chosen folder is not read."""

import os

import fitz
import pytest

from pdf_stamp import document
from support.samples import cut_pdf, make_pdf


def lacking(path, pages, refs):
    """A PDF of `pages` pages whose page n (1-based) has the content refs[n]."""
    doc = fitz.open(make_pdf(path.with_suffix(".src.pdf"), pages))
    for n, ref in refs.items():
        doc.xref_set_key(doc[n - 1].xref, "Contents", ref)
    doc.save(path)
    return str(path)


@pytest.mark.parametrize("refs, damaged", [
    ({2: "9999 0 R"}, (2,)),  # an object beyond the file's
    ({1: "[4 0 R 9998 0 R]"}, (1,)),  # one of several
    ({3: "2 0 R"}, (3,)),  # an object that is no content (the page tree)
    ({2: "[]"}, ()),  # a page with nothing on it is whole
])
def test_a_page_whose_content_the_file_lacks_is_named_with_the_damaged_ones(tmp_path, refs, damaged):
    d = document.Shelf().read(lacking(tmp_path / "in.pdf", 3, refs))
    assert isinstance(d, document.Document) and not d.repaired
    assert d.damaged == damaged


def test_a_page_whose_content_the_file_lacks_is_said_before_the_run(tmp_path, opened):
    """Stamped without a word, and then drawn blank, stamp and all."""
    o = opened()
    o.type(pdf=lacking(tmp_path / "in.pdf", 3, {2: "9999 0 R"}), pages="1-")
    assert "ページ 2 の中身がファイルにありません（表示すると空白になり、スタンプも見えません）" in o.w.state.view().warnings


def test_a_repaired_pdf_names_its_lost_pages_as_before(tmp_path):
    path, damaged = cut_pdf(tmp_path / "cut.pdf", 10)
    d = document.Shelf().read(path)
    assert d.repaired and d.damaged == damaged


@pytest.mark.parametrize("data, kind", [
    (b"meeting notes, 3 May", document.NOT_PDF),
    (b"", document.NOT_PDF),
    (b"%PDF-1.7\nnothing a reader can use\n", document.DAMAGED),  # a PDF that does not read: the run tries it
    (b"\x00" * 100 + b"%PDF-1.4 header after some junk", document.DAMAGED),
])
def test_a_file_named_pdf_is_a_pdf_only_by_its_header(tmp_path, data, kind):
    path = tmp_path / "x.pdf"
    path.write_bytes(data)
    p = document.Shelf().read(str(path))
    assert isinstance(p, document.Problem) and p.kind == kind
    assert p.run_decides == (kind == document.DAMAGED)


def test_a_folder_lists_its_pdfs_and_counts_what_it_does_not_read(tmp_path):
    for name in ("b.pdf", "a.PDF", ".hidden.pdf", ".also hidden.pdf"):
        make_pdf(tmp_path / name, 1)
    (tmp_path / "notes.txt").write_text("not a PDF")
    (tmp_path / ".DS_Store").write_bytes(b"\0")  # hidden, but no PDF: not worth a word
    for folder in ("2025", "archive"):
        (tmp_path / folder).mkdir()
        make_pdf(tmp_path / folder / "deeper.pdf", 1)
    (tmp_path / ".pdf_stamp-x1y2z3").mkdir()  # a run's private folder
    listing = document.listing(str(tmp_path))
    assert [os.path.basename(p) for p in listing.pdfs] == ["a.PDF", "b.pdf"]
    assert (listing.hidden, listing.subfolders) == (2, 2)
