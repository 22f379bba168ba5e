"""The stamping run as the window starts it: counted page by page from the
run's own output lines, stopped from inside one of them, and what a stopped
or failed run leaves behind; the run's notices worded for a person. Real
process_pdf runs throughout."""

import io
import os
import sys
import threading

import pytest
from PIL import Image

import pdf_module as pm
from pdf_stamp import notices, run as stamp_run
from pdf_stamp.run import PAGE_LINE, PageCounter, Stopped, counted_run
from pdf_stamp.form import Request
from pdf_stamp.state import Progress
from support.samples import make_pdf, stamped_pages


pytestmark = pytest.mark.usefixtures("notice_ft")


def request(pdf, image, folder, pages, **changes):
    fields = dict(pdf=pdf, image=image, folder=str(folder), x="10", y="10", width="20", height="10",
                  pages=pages, every="")
    fields.update(changes)
    return Request(**fields)


# --- counting and stopping ----------------------------------------------------------

def test_every_page_line_counts_and_the_last_one_starts_the_save(tmp_path, png, capsys):
    pdf = make_pdf(tmp_path / "in.pdf", 30)
    progress = Progress(total=12)
    outcome = counted_run(request(pdf, png, tmp_path, pages=",".join(map(str, range(1, 13)))), progress)
    assert (progress.done, progress.saving, progress.stopped) == (12, True, False)
    assert outcome.output == str(tmp_path / "output.pdf") and not outcome.notice.error
    assert stamped_pages(outcome.output) == list(range(1, 13))
    out = capsys.readouterr().out
    assert out.count(PAGE_LINE) == 12 and "処理完了: " in out  # the lines still reach standard output
    assert not isinstance(sys.stdout, PageCounter)


@pytest.mark.parametrize("stop_after", [0, 1, 250])
def test_a_stopped_run_saves_nothing_and_says_so(tmp_path, png, stop_after, capsys):
    pdf = make_pdf(tmp_path / "in.pdf", 400)
    progress = Progress(total=400)
    real = PageCounter.write

    def write(self, text):
        if text.startswith(PAGE_LINE) and self.progress.done == stop_after:
            self.progress.stop_requested = True
        return real(self, text)
    PageCounter.write = write
    try:
        outcome = counted_run(request(pdf, png, tmp_path, pages=",".join(map(str, range(1, 401)))), progress)
    finally:
        PageCounter.write = real
    assert outcome.stopped and progress.stopped and progress.done == stop_after
    assert sorted(os.listdir(tmp_path)) == ["in.pdf", "stamp.png"]
    assert notices.shown(outcome.notice) == (f"中止しました。PDFは保存していません\n"
                                            f"（{stop_after:,} / 400 ページまで処理したところで中止）")
    captured = capsys.readouterr()
    assert "処理完了" not in captured.out and "Traceback" not in captured.err
    assert captured.out.count(PAGE_LINE) == stop_after


def test_the_stop_passes_every_handler_of_the_run(tmp_path, png):
    """Stopped derives from BaseException: the run's handlers for Exception
    (around each page and around the save) let it through, so no notice is
    shown for it and the save never starts."""
    assert not issubclass(Stopped, Exception)
    pdf = make_pdf(tmp_path / "in.pdf", 3)
    page = stamp_run.RunPage()
    progress = Progress(total=3, stop_requested=True)
    sys.stdout, real = PageCounter(io.StringIO(), progress, threading.get_ident()), sys.stdout
    try:
        with pytest.raises(Stopped):
            pm.process_pdf(pdf, png, str(tmp_path), "1", "1", "5", "5", "1,2,3", "", page)
    finally:
        sys.stdout = real
    assert page.texts == [] and not (tmp_path / "output.pdf").exists()


def test_only_the_runs_own_lines_count(tmp_path):
    progress = Progress(total=5, stop_requested=False)
    sink = io.StringIO()
    counter = PageCounter(sink, progress, threading.get_ident())
    other = threading.Thread(target=lambda: counter.write(PAGE_LINE + "elsewhere\n"))
    other.start()
    other.join()
    counter.write("hello\n")
    counter.write(PAGE_LINE + "Rect(0, 0, 1, 1)")
    assert progress.done == 1 and sink.getvalue().count(PAGE_LINE) == 2
    assert PageCounter(None, progress, threading.get_ident()).write(PAGE_LINE) == len(PAGE_LINE)  # no console


def test_progress_texts():
    p = Progress(total=20000, done=1234)
    assert p.text() == "処理中… 1,234 / 20,000 ページ" and p.can_stop
    p.saving = True
    assert p.text() == "保存中… 1,234 / 20,000 ページ" and not p.can_stop
    assert Progress(total=3, done=1, stop_requested=True).text() == "中止しています… 1 / 3 ページ"


# --- the run's notices, worded ------------------------------------------------------

def test_library_texts_become_sentences_naming_the_file_or_folder(tmp_path, png):
    pdf = make_pdf(tmp_path / "in.pdf", 2)
    text_png = tmp_path / "notes.png"
    text_png.write_text("not an image")
    outcome = counted_run(request(pdf, str(text_png), tmp_path, pages="1"), Progress(total=1))
    n = outcome.notice
    assert (n.sentence_text, n.subject) == ("画像ファイルを画像として読めません", str(text_png))
    assert n.detail.startswith("ページ 1 への画像挿入に失敗: ") and "unknown image file format" in n.detail.lower()
    assert notices.shown(n).startswith(f"【ERROR】画像ファイルを画像として読めません: {text_png}\n（ページ 1 ")

    gone = tmp_path / "gone"
    outcome = counted_run(request(pdf, png, gone, pages="1"), Progress(total=1))
    n = outcome.notice
    assert (n.sentence_text, n.subject) == ("保存先フォルダがありません", str(gone))
    assert n.detail.startswith("PDFの保存に失敗: ") and "No such file or directory" in n.detail

    os.remove(png)
    n = counted_run(request(pdf, png, tmp_path, pages="1"), Progress(total=1)).notice
    assert (n.sentence_text, n.subject) == ("画像ファイルが見つかりません", png)


@pytest.mark.parametrize("text, sentence, subject", [
    ("【ERROR】PDFの保存に失敗: code=2: cannot remove file '{f}/output.pdf': Read-only file system",
     "保存先フォルダに書き込めません", "{f}"),
    ("【ERROR】PDFの保存に失敗: code=2: cannot open file '{f}/output.pdf': Permission denied",
     "保存先フォルダに書き込めません", "{f}"),
    ("【ERROR】PDFの保存に失敗: code=2: No space left on device", "保存先の空き容量が足りません", "{f}"),
    ("【ERROR】ページ 4 への画像挿入に失敗: rect must be finite and not empty",
     "スタンプの位置か大きさを使えません", "X・Y・幅・高さ"),
    ("【ERROR】ページ 4 への画像挿入に失敗: code=2: something else", "ページ 4 に画像を挿入できません", "{i}"),
    ("【ERROR】数値が正しく入力されていません", "位置か大きさが数値ではありません", "X・Y・幅・高さ"),
    ("PDF出力完了: {f}/output.pdf", "PDF出力完了", "{f}/output.pdf"),
])
def test_the_runs_notices_are_worded_per_case(tmp_path, png, text, sentence, subject):
    """Texts the run gives where a test cannot make the fault itself (a
    read-only file system, a full disk; as root, no folder refuses)."""
    req = request("in.pdf", png, tmp_path, pages="1")
    fill = dict(f=tmp_path, i=png)
    n = notices.run_outcome(text.format(**fill), req)
    assert (n.sentence_text, n.subject) == (sentence, subject.format(**fill))
    assert n.error == text.startswith("【ERROR】")
    if n.error:
        assert n.detail == text.format(**fill)[len("【ERROR】"):]


def test_a_failed_save_leaves_no_partial_file(tmp_path, png, monkeypatch):
    pdf = make_pdf(tmp_path / "in.pdf", 2)
    import fitz

    def half_write(self, path, *args, **kwargs):
        with open(path, "wb") as f:
            f.write(b"%PDF-1.7\n% half")
        raise RuntimeError("code=2: No space left on device")
    monkeypatch.setattr(fitz.Document, "save", half_write)
    outcome = counted_run(request(pdf, png, tmp_path, pages="1,2"), Progress(total=2))
    assert outcome.notice.sentence_text == "保存先の空き容量が足りません"
    assert outcome.notice.detail == "PDFの保存に失敗: code=2: No space left on device"
    assert sorted(os.listdir(tmp_path)) == sorted(["in.pdf", os.path.basename(png)])


def test_a_failed_save_keeps_a_complete_pdf_under_the_name_it_guessed(tmp_path, png, monkeypatch):
    """Another window saved output.pdf into the same folder while this run
    worked; this run's save then failed under the next name."""
    pdf = make_pdf(tmp_path / "in.pdf", 2)
    import fitz
    real_save = fitz.Document.save

    def other_window_first(self, path, *args, **kwargs):
        with fitz.open() as other:
            other.new_page()
            real_save(other, str(tmp_path / "output.pdf"))
        raise RuntimeError("code=2: No space left on device")
    monkeypatch.setattr(fitz.Document, "save", other_window_first)
    outcome = counted_run(request(pdf, png, tmp_path, pages="1,2"), Progress(total=2))
    assert outcome.notice.sentence_text == "保存先の空き容量が足りません"
    assert "書きかけ" not in outcome.notice.detail
    with fitz.open(tmp_path / "output.pdf") as kept:
        assert kept.page_count == 1


def test_an_oversized_image_is_copied_smaller_and_never_replaced(tmp_path):
    from pdf_stamp import downscale
    from pdf_stamp.state import State
    big = tmp_path / "seal.png"
    Image.effect_noise((3000, 3000), 60).convert("RGBA").save(big)
    before = big.read_bytes()
    pdf = make_pdf(tmp_path / "in.pdf", 3)
    s = State()
    s.edit(pdf=pdf, image=str(big), folder=str(tmp_path), width="30", height="30", pages="1-3")
    from pdf_stamp.preview import Renderer, image_pixels
    s.set_document(Renderer().describe(pdf))
    v = s.set_image_pixels(image_pixels(str(big)))
    assert v.oversize is not None and round(v.oversize.dpi) == 2540 and v.oversize.pixels == (709, 709)
    assert any("約2,540 dpi" in w for w in v.warnings) and v.can_run
    assert s.request().image == str(big)  # the original unless the person asks for the copy
    copy = downscale.copy_for(str(big), v.oversize.pixels, folder=str(tmp_path / "data"))
    assert os.path.dirname(copy) == str(tmp_path / "data" / "stamps") and copy.endswith(".png")
    with Image.open(copy) as img:
        assert img.size == (709, 709) and img.mode == "RGBA"
    assert big.read_bytes() == before
    assert downscale.copy_for(str(big), v.oversize.pixels, folder=str(tmp_path / "data")) == copy  # made once
    small = counted_run(s.request(image=copy), Progress(total=3))
    os.rename(small.output, tmp_path / "small.pdf")
    full = counted_run(s.request(), Progress(total=3))
    assert stamped_pages(str(tmp_path / "small.pdf")) == [1, 2, 3]
    assert os.path.getsize(tmp_path / "small.pdf") * 4 < os.path.getsize(full.output)
    assert s.edit(width="300", height="300").oversize is None  # 254 dpi: nothing to say
