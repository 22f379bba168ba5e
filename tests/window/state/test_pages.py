"""The page announcement (pdf_stamp.pages) held against what the module
really does: the pages it names are the pages a run stamps, the inputs it
refuses are those the run refuses, and what it warns about and how it
shortens long lists; pages counted from the end (pdf_stamp.ranges) on PDFs
of different lengths, and how a batch says them."""

import pytest

from pdf_stamp.pages import announce, for_each_pdf
from pdf_stamp.ranges import ALL, LISTED, expand
from support.samples import make_pdf, stamped_pages
from support.stamping import run


CASES = [
    # pages, every, page count
    ("1,3,4", "", 5),
    ("1, 3", "", 5),
    ("9", "", 5),
    ("0,6,-1,abc,", "", 5),
    ("1,,3,", "", 5),
    ("03,３", "", 5),
    ("5,5,1", "", 5),
    ("", "2", 5),
    ("", "1", 5),
    ("", "5", 5),
    ("", "6", 5),
    ("", " 2 ", 5),
    ("", "-2", 5),
    ("1", "2", 5),
    ("2,9", "3", 10),
    ("1", "", 1),
]


@pytest.mark.parametrize("target, every, total", CASES)
def test_announcement_names_the_pages_the_run_stamps(tmp_path, png, notice_ft, target, every, total):
    pdf = make_pdf(tmp_path / "in.pdf", total)
    a = announce(target, every, total)
    notes = run(pdf, png, tmp_path, target, every).notices
    assert notes == [f"PDF出力完了: {tmp_path / 'output.pdf'}"]
    assert a.pages == stamped_pages(str(tmp_path / "output.pdf"))
    assert a.can_run == bool(a.pages) and not a.error


@pytest.mark.parametrize("target, every", [("", "abc"), ("", "0"), ("1", " "), ("²", ""), ("1", "2.5")])
def test_inputs_that_stop_the_run_are_announced_and_block_the_button(tmp_path, png, notice_ft, target, every):
    pdf = make_pdf(tmp_path / "in.pdf", 5)
    a = announce(target, every, 5)
    assert a.error and not a.can_run
    with pytest.raises(ValueError):
        run(pdf, png, tmp_path, target, every)
    assert not (tmp_path / "output.pdf").exists()


def test_no_page_input_blocks_the_button_the_run_would_refuse(tmp_path, png, notice_ft):
    pdf = make_pdf(tmp_path / "in.pdf", 5)
    assert not announce("", "", 5).can_run
    assert run(pdf, png, tmp_path, "", "").notices == ["【ERROR】指定ページまたはページ毎を数字で入力してください"]


def test_every_skipped_piece_is_warned_about():
    a = announce("1,9, 3,,4", "", 5)
    assert a.text.split("\n")[0] == "全5ページ中 1, 4 ページに挿入"
    assert len(a.warnings) == 3
    assert "「9」は範囲外" in a.warnings[0] and "1〜5" in a.warnings[0]
    assert "「␣3」は数字だけではない" in a.warnings[1]
    assert "空の項目" in a.warnings[2]
    assert announce("1,3,4", "", 5).text == "全5ページ中 1, 3, 4 ページに挿入"
    assert not announce("9", "", 5).can_run  # nothing left to stamp
    assert "挿入するページがありません" in announce("", "6", 5).text


def test_without_a_page_count_the_run_decides():
    """A PDF that does not open yet: the pieces are still judged, and the
    button stays usable so that the run can say what is wrong."""
    a = announce("1, 3", "", None)
    assert a.can_run and not a.known and len(a.warnings) == 1
    assert not announce(" 3", "", None).can_run
    assert not announce("", "x", None).can_run


def test_long_page_lists_are_shortened():
    a = announce("", "1", 1000)
    assert a.text == "全1000ページ中 1〜1000 ページに挿入"
    assert announce("", "2", 40).text.endswith("…（計20ページ） ページに挿入")


# --- pages counted from the end, each PDF on its own page count ------------------------

FROM_END = [
    # page field, page count, pages stamped
    ("-1", 5, [5]),
    ("最終", 1, [1]),
    ("最終ページ", 7, [7]),
    ("－２", 5, [4]),  # full width
    ("ー１", 3, [3]),  # the long vowel mark people type for a minus
    ("-3--1", 10, [8, 9, 10]),
    ("-3〜-1", 4, [2, 3, 4]),
    ("-3-", 6, [4, 5, 6]),
    ("1, 最終", 4, [1, 4]),
    ("2--2", 6, [2, 3, 4, 5]),
    ("3-最終", 5, [3, 4, 5]),
    ("-2, 5", 5, [4, 5]),
]


@pytest.mark.parametrize("text, total, stamped", FROM_END)
def test_pages_counted_from_the_end_are_the_pages_the_run_stamps(tmp_path, png, notice_ft, text, total, stamped):
    x = expand(text, "", LISTED, total)
    assert x.from_end and not x.warnings and not x.waits_for_pdf
    pdf = make_pdf(tmp_path / "in.pdf", total)
    assert run(pdf, png, tmp_path, x.target_pages, "").notices == [f"PDF出力完了: {tmp_path / 'output.pdf'}"]
    assert stamped_pages(str(tmp_path / "output.pdf")) == stamped == announce(x.target_pages, "", total).pages


@pytest.mark.parametrize("text, total, warned", [
    ("-1--3", 6, "「-1--3」は範囲が逆のため無視されます（-3--1 と書きます）"),
    ("最終-3", 6, "「最終-3」は範囲が逆のため無視されます（3-最終 と書きます）"),
    ("-9", 5, "「-9」は範囲外のため無視されます（1〜5）"),
    ("-9--1", 5, "「-9--1」のうち 1〜5 の外は無視されます"),
    ("-3〜-1", 2, "「-3--1」のうち 1〜2 の外は無視されます"),  # longer than the PDF: what there is, said
    ("9-", 5, "「9-」は範囲外のため無視されます（1〜5）"),
    ("--2", 5, "「--2」はページ番号ではないため無視されます（例: 1-5, 8, 10-, -1, 最終）"),
])
def test_pages_from_the_end_that_do_not_fit_are_said(text, total, warned):
    assert warned in expand(text, "", LISTED, total).warnings


def test_before_the_pdf_is_open_pages_from_the_end_wait_for_it():
    x = expand("1, -1", "", LISTED, None)
    assert x.waits_for_pdf == "「-1」は最後から数えるため、PDFを開くと決まります" and x.target_pages == "1"


@pytest.mark.parametrize("text, every, said", [
    ("-1", "", "最終ページ（各PDFの）に挿入"),
    ("最終", "", "最終ページ（各PDFの）に挿入"),
    ("1, -1", "", "1 ページ、最終ページ（各PDFの）に挿入"),
    ("-3--1", "", "最後の 3 ページ（各PDFの）に挿入"),
    ("-2", "", "最後から 2 ページ目（各PDFの）に挿入"),
    ("2--2", "", "2 ページ〜最後から 2 ページ目（各PDFの）に挿入"),
    ("-1", "3", "最終ページ（各PDFの）と 3 ページ毎に挿入"),
    ("1-3, 5", "", ""),  # the same pages in every PDF: each its own announcement
    ("2-", "", ""),
    # A range written backwards is no page of any PDF (each says so): never announced as stamped.
    ("-1--3", "", ""),
    ("-1--3, -1", "", "最終ページ（各PDFの）に挿入"),
    ("5-3, -1", "", "最終ページ（各PDFの）に挿入"),
])
def test_a_batch_says_what_pages_from_the_end_mean_for_each_pdf(text, every, said):
    assert for_each_pdf(text, every, LISTED) == said
    assert for_each_pdf(text, every, ALL) == ""  # a choice stands for the field
