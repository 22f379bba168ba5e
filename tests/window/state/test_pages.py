"""The page announcement (pdf_stamp.pages) held against what the module
really does: the pages it names are the pages a run stamps, the inputs it
refuses are those the run refuses, and what it warns about and how it
shortens long lists."""

import pytest

from pdf_stamp.pages import announce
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
