"""A batch's result names that fit the file system: inputs named with 247
and 255 bytes, in ASCII and in Japanese, stamped again and again on a real
file system (NAME_MAX 255), each result shortened on a character with its
"_stamped"/"_N" ending kept; a file system that refuses a name it should
take; and the cut itself (pdf_stamp.names)."""

import os
from pathlib import Path

import pytest

from pdf_stamp import batch, names, run as stamp_run
from pdf_stamp.form import SAVED, Job, Request
from pdf_stamp.state import Progress
from support.samples import make_image, make_pdf, stamped_pages

pytestmark = pytest.mark.usefixtures("notice_ft")


def named(length, alphabet):
    """A PDF's file name of `length` bytes in UTF-8, ".pdf" included."""
    stem = alphabet * ((length - 4) // len(alphabet.encode()))
    return stem + "x" * (length - 4 - len(stem.encode())) + ".pdf"


@pytest.mark.parametrize("length", [247, 255])
@pytest.mark.parametrize("alphabet", ["a", "請求書"], ids=["ASCII", "Japanese"])
def test_long_names_are_stamped_run_after_run_under_names_that_fit(tmp_path, length, alphabet):
    if names.name_max(str(tmp_path)) != 255:
        pytest.skip("the file system's names are not limited to 255 bytes")
    name = named(length, alphabet)
    assert len(name.encode()) == length
    src, out = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    out.mkdir()
    pdf = make_pdf(src / name, 2)
    job = Job(pdf, Request(pdf, make_image(tmp_path / "seal.png"), "", "10", "10", "20", "10", "2", ""), 1)
    placed = []
    for run in range(3):
        [r] = stamp_run.counted_batch([job], str(out), Progress(total=1, files=1)).results
        assert r.kind == SAVED, r.line()
        placed.append(os.path.basename(r.output))
        assert stamped_pages(r.output) == [2]
    endings = ["_stamped.pdf", "_stamped_1.pdf", "_stamped_2.pdf"]
    for got, ending in zip(placed, endings):
        assert got.endswith(ending) and len(got.encode()) <= 255, got
        assert name.startswith(got[:-len(ending)])  # the stem's beginning, whole characters
    assert sorted(os.listdir(out)) == sorted(placed)


def test_a_file_system_that_takes_fewer_bytes_than_it_says_gets_a_shorter_name(tmp_path, monkeypatch):
    """As where a name's limit counts characters: the refusal is the real one."""
    monkeypatch.setattr(names, "name_max", lambda folder: 1000)
    staged = tmp_path / "output.pdf"
    staged.write_bytes(b"%PDF whole")
    placed = batch.place(str(staged), str(tmp_path), "/docs/" + "請" * 200 + ".pdf")
    assert os.path.basename(placed).endswith("_stamped.pdf") and len(os.path.basename(placed).encode()) <= 255
    assert Path(placed).read_bytes() == b"%PDF whole"


@pytest.mark.parametrize("stem, number, limit, want", [
    ("請求書", 0, 255, "請求書_stamped.pdf"),
    ("a" * 300, 0, 255, "a" * 243 + "_stamped.pdf"),
    ("a" * 300, 12, 255, "a" * 240 + "_stamped_12.pdf"),
    ("請" * 100, 0, 255, "請" * 81 + "_stamped.pdf"),  # 243 bytes of room: 81 whole characters
    ("ab" + "\u304b\u3099" * 3, 0, 12 + 3 + 3 + 3, "ab\u304b\u3099_stamped.pdf"),  # が as か and its mark: kept together
    ("report. final  .x", 0, 12 + 15, "report. final_stamped.pdf"),  # no space or dot left at the cut
    # An emoji as a person sees it stays whole: a family joined by zero-width joiners, a flag's
    # pair, a skin tone; and so does a Hangul syllable written as its letters (as macOS names it).
    ("👨‍👩‍👧" * 3, 0, 12 + 18 * 2 + 10, "👨‍👩‍👧" * 2 + "_stamped.pdf"),
    ("🇯🇵" * 3, 0, 12 + 12, "🇯🇵_stamped.pdf"),
    ("x" + "🇯🇵" * 3, 0, 12 + 13, "x🇯🇵_stamped.pdf"),
    ("👍🏽" * 3, 0, 12 + 12, "👍🏽_stamped.pdf"),
    ("\u1112\u1161\u11ab\u1100\u1173\u11af", 0, 12 + 12, "\u1112\u1161\u11ab_stamped.pdf"),  # 한글
])
def test_a_name_is_cut_on_a_character_and_keeps_its_ending(stem, number, limit, want):
    got = names.result_name(f"/docs/{stem}.pdf", number, limit)
    assert got == want and names.size(got) <= limit
