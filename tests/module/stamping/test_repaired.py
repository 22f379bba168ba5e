"""A PDF that the library repairs on opening, whose page tree names pages
that no object holds: the run saves a result whose page tree holds only
pages, as many as the library counted, the lost ones empty, and the window
says of it before the run what the result then is. The plain-Python twin
does the same."""

import fitz
import pytest

import pdf_module
import twins
from pdf_stamp import document
from support.doubles import NoticePage, cheap_ft
from support.samples import make_image

SAVED = "PDF出力完了: "


def seven_pages():
    doc = fitz.open()
    for number in range(1, 8):
        doc.new_page().insert_text((72, 72), f"page {number} " * 20)
    return doc


def cut_at_the_end(tmp_path):
    """Seven pages, cut where the objects of pages 5 to 7 are lost: the
    library still counts seven, and the page tree names three objects
    beyond those it found."""
    data = seven_pages().tobytes()
    path = tmp_path / "cut.pdf"
    for percent in range(30, 100):
        path.write_bytes(data[:len(data) * percent // 100])
        try:
            with fitz.open(path) as opened:
                beyond = [k + 1 for k in range(opened.page_count)
                          if not 0 < opened.page_xref(k) < opened.xref_length()]
                if opened.is_repaired and opened.page_count == 7 and beyond == [5, 6, 7]:
                    return path, [5, 6, 7]
        except fitz.FileDataError:
            continue
    raise AssertionError("no cut of the sample loses exactly pages 5 to 7")


def lost_in_the_middle(tmp_path):
    """Seven pages whose cross-reference is lost, and the objects of pages 3
    and 4 with it (their headers are unreadable): the library repairs it
    and counts seven, and the page tree names two numbers below the last it
    found that hold no object."""
    doc = seven_pages()
    numbers = [doc.page_xref(k) for k in (2, 3)]
    data = doc.tobytes()
    for number in numbers:
        header = b"\n%d 0 obj" % number
        data = data.replace(header, b"\n" + b"x" * (len(header) - 1), 1)
    at = data.rindex(b"startxref") + len(b"startxref\n")
    end = data.index(b"\n", at)
    data = data[:at] + b"9" * (end - at) + data[end:]
    path = tmp_path / "middle.pdf"
    path.write_bytes(data)
    with fitz.open(path) as opened:
        assert opened.is_repaired and opened.page_count == 7
        assert all(0 < opened.page_xref(k) < opened.xref_length() for k in range(7))
        assert [k + 1 for k in range(7) if not opened.xref_get_keys(opened.page_xref(k))] == [3, 4]
    return path, [3, 4]


@pytest.fixture(params=[cut_at_the_end, lost_in_the_middle], ids=["cut at the end", "lost in the middle"])
def cut(request, tmp_path):
    """A repaired PDF and the pages whose objects it lost."""
    return request.param(tmp_path)


def page_tree(path):
    """The /Type of every object the result's page tree names, leaf by leaf."""
    with fitz.open(path) as doc:
        def leaves(xref):
            kind = doc.xref_get_key(xref, "Type")[1]
            if kind != "/Pages":
                return [kind]
            kids = doc.xref_get_key(xref, "Kids")[1].strip("[]").split(" R")
            return [leaf for kid in kids if kid.strip() for leaf in leaves(int(kid.split()[0]))]
        return leaves(int(doc.xref_get_key(doc.pdf_catalog(), "Pages")[1].split()[0]))


@pytest.mark.parametrize("impl", [pdf_module, twins], ids=["module", "twin"])
@pytest.mark.parametrize("pages", ["1", "1,2,3,4,5,6,7"], ids=["page 1", "pages 1 to 7"])
def test_a_result_of_a_repaired_pdf_holds_only_pages(tmp_path, monkeypatch, cut, impl, pages):
    # Before, the stamp's image took the number of page 5's lost object: the
    # result's page tree named it as page 5, and two nulls after it, and
    # viewers showed copies of page 4 or refused the pages, while the run
    # said it was saved. Objects lost below the last one found stayed in the
    # tree as nulls: the run refused to stamp them, or saved a result whose
    # page tree held them.
    cut, lost = cut
    monkeypatch.setattr(impl, "ft", cheap_ft())
    with fitz.open(cut) as opened:
        announced = document.describe(opened, str(cut))
    assert set(lost) <= set(announced.damaged)
    out = tmp_path / "out"
    out.mkdir()
    page = NoticePage()
    impl.process_pdf(str(cut), make_image(tmp_path / "stamp.png"), str(out), "10", "10", "20", "20", pages, "", page)
    result = out / "output.pdf"
    assert page.notices == [SAVED + str(result)]
    assert page_tree(result) == ["/Page"] * 7
    fitz.TOOLS.mupdf_warnings(reset=True)
    with fitz.open(result) as doc:
        assert not doc.is_repaired
        stamped = [p.number + 1 for p in doc if p.get_images()]
        texts = [p.get_text().strip() for p in doc]
        sizes = tuple((p.rect.width, p.rect.height) for p in doc)
    assert "page tree" not in fitz.TOOLS.mupdf_warnings()
    assert stamped == [int(p) for p in pages.split(",")]
    # What the window announced holds of the result: as many pages, of the
    # sizes it showed, and those it named as lost are there, empty.
    assert sizes == announced.sizes
    assert [n for n, text in enumerate(texts, 1) if not text] == list(announced.damaged)
    assert all(texts[n - 1].startswith(f"page {n} ") for n in range(1, 8) if n not in announced.damaged)
