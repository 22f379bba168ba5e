"""Many PDFs in one run, on real PDFs and real process_pdf runs: what is
announced before the run, the result named after each input without ever
replacing a file, a bad PDF listed while the others go on, the summary,
Stop leaving only whole files; and the stamp's opacity."""

import errno
import os
import re
import threading
from pathlib import Path
from types import SimpleNamespace

import fitz
import pytest
from PIL import Image

import pdf_module as pm
from pdf_stamp import batch, compact, downscale, judging, names, paper, run as stamp_run
from pdf_stamp.names import result_name
from pdf_stamp.run import PAGE_LINE, PageCounter
from pdf_stamp.pages import text_width
from support import procs
from support.samples import cut_pdf, make_image, make_pdf, stamped_pages


def folder_of_pdfs(tmp_path, pages):
    """A folder holding a PDF per {name: page count}, and an output folder."""
    src, out = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    out.mkdir()
    for name, count in pages.items():
        make_pdf(src / name, count)
    return src, out


def locked(path):
    doc = fitz.open()
    doc.new_page()
    doc.save(path, encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="u", owner_pw="o")


def summary_lines(o):
    [dlg] = o.w.dialogs.open_now
    return dlg.title.value, [t.value for t in dlg.content.content.controls], [b.text for b in dlg.actions]


def test_a_folder_of_pdfs_is_stamped_each_under_its_own_name(tmp_path, opened):
    src, out = folder_of_pdfs(tmp_path, {"請求書 2026年01.pdf": 5, "請求書 2026年02.pdf": 3, "b.pdf": 2})
    locked(src / "locked.pdf")
    (src / "broken.pdf").write_bytes(b"%PDF-1.4 not a PDF after all")
    _, damaged = cut_pdf(src / "cut.pdf", 10)  # repaired on opening: stamped, and said so
    assert min(damaged) > 3, damaged  # its lost pages are not those stamped
    (src / "sub").mkdir()
    make_pdf(src / "sub" / "deeper.pdf", 1)  # a subfolder's PDFs are not the folder's
    (src / "notes.txt").write_text("not a PDF")
    (src / "notes.pdf").write_text("not a PDF either, whatever its name")  # left out, and not counted as a PDF
    make_pdf(src / ".hidden.pdf", 1)  # a hidden PDF is not read, and said so once with the subfolders
    taken = out / "請求書 2026年01_stamped.pdf"
    taken.write_bytes(b"someone else's")
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10",
           pages="1,3")

    # Before the run: each PDF with its pages, what is left out and why.
    v = o.w.state.view()
    assert v.can_run and v.files == 6 and o.form.pdf.label == "PDFファイル（6 個のPDF）"
    assert v.headline == "6 個のPDFのうち 5 個に計 7 ページ挿入", v.headline
    assert "b.pdf: 全2ページ中 1 ページに挿入" in v.lines
    # Past six lines the announcement keeps what is left out in sight; the list holds every PDF.
    assert v.lines[-2] == "…ほか 2 行（一覧で確かめられます）", v.lines
    assert ("請求書 2026年01.pdf: 全5ページ中 1, 3 ページに挿入", False) in [judging.job_line(j) for j in v.jobs]
    # A password is no failure: left out, and summed up so.
    assert "locked.pdf: スキップします（このPDFはパスワードで保護されているため、画像を挿入できません）" in v.lines
    assert "notes.pdf: スキップします（PDFを開けません: PDFファイルではありません）" in v.lines
    assert any(line.startswith("broken.pdf: PDFを開けません") for line in v.lines), v.lines
    assert v.lines[-1] == "サブフォルダ 1 個と隠しPDF 1 個は読みません"
    assert "b.pdf: 「3」は範囲外のため無視されます（1〜2）" in v.warnings
    assert any(w.startswith("cut.pdf: 壊れたPDFを修復して読みました") for w in v.warnings), v.warnings
    assert [os.path.basename(j.pdf) for j in v.jobs] == sorted(
        ["b.pdf", "broken.pdf", "cut.pdf", "locked.pdf", "notes.pdf", "請求書 2026年01.pdf", "請求書 2026年02.pdf"])
    assert o.form.naming.value == "ファイル名は「元の名前_stamped.pdf」、同じ名前があれば番号付き"

    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    # Named after the inputs; the taken name kept, the result under the next number.
    assert sorted(os.listdir(out)) == sorted(["b_stamped.pdf", "cut_stamped.pdf", "請求書 2026年01_stamped.pdf",
                                              "請求書 2026年01_stamped_1.pdf", "請求書 2026年02_stamped.pdf"])
    assert taken.read_bytes() == b"someone else's"
    assert stamped_pages(str(out / "請求書 2026年01_stamped_1.pdf")) == [1, 3]
    assert stamped_pages(str(out / "請求書 2026年02_stamped.pdf")) == [1, 3]
    assert stamped_pages(str(out / "b_stamped.pdf")) == [1]
    assert stamped_pages(str(out / "cut_stamped.pdf")) == [1, 3]

    title, lines, buttons = summary_lines(o)
    # The file that is no PDF is not one of the 6: said beside them, never counted among them.
    assert title == "6 個のPDFを処理しました: 保存 4 個・失敗 1 個・スキップ 1 個（ほかにPDFではないファイル 1 個）"
    assert lines[:2] == ["保存: b.pdf → b_stamped.pdf", "失敗: broken.pdf（PDFを開けません、PDFとして読めません）"]
    assert "スキップ: locked.pdf（このPDFはパスワードで保護されているため、画像を挿入できません）" in lines
    assert "スキップ: notes.pdf（PDFを開けません: PDFファイルではありません）" in lines
    assert "保存: 請求書 2026年01.pdf → 請求書 2026年01_stamped_1.pdf" in lines
    assert lines[-1] == f"保存先: {out}" and buttons == ["フォルダを開く", "閉じる"]
    assert "PDF出力完了" not in " ".join(o.dialog_titles())  # no notice per PDF
    o.w.dialogs.close_all()

    # Again: every name is taken now, and each result takes the next number.
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert (out / "請求書 2026年01_stamped_2.pdf").exists() and (out / "b_stamped_1.pdf").exists()
    assert len(os.listdir(out)) == 9 and not [n for n in os.listdir(out) if n.startswith(".")]


def test_pdfs_picked_together_are_one_run_and_the_field_says_how_many(tmp_path, opened):
    src, out = folder_of_pdfs(tmp_path, {"c.pdf": 2, "a.pdf": 3, "b.pdf": 1})
    o = opened()
    o.type(image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10")
    o.type(choice="all")
    o.form.pdf_picker.on_result(type("Picked", (), {"files": [type("F", (), {"path": str(src / n)}) for n in
                                                             ("c.pdf", "a.pdf")]})())
    assert o.form.pdf.value == "a.pdf, c.pdf" and o.form.pdf.label == "PDFファイル（2 個のPDF）"
    v = o.w.state.view()
    assert v.headline == "2 個のPDFのうち 2 個に計 5 ページ挿入" and v.destination == str(out)
    o.form.pdf.on_change(None)  # the client's echo of the same text keeps the batch
    assert o.w.state.view().files == 2
    o.form.list_button.on_click(None)
    [listed] = o.w.dialogs.open_now
    assert [t.value for t in listed.content.content.controls] == [
        "a.pdf: 全3ページ中 1, 2, 3 ページに挿入", "c.pdf: 全2ページ中 1, 2 ページに挿入"]
    o.w.dialogs.close_all()
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert sorted(os.listdir(out)) == ["a_stamped.pdf", "c_stamped.pdf"]
    o.w.dialogs.close_all()
    o.type(pdf=str(src / "b.pdf"))  # one PDF typed: no batch any more
    assert o.w.state.view().files == 0 and o.form.pdf.label == "PDFファイル"


def picked(o, *paths):
    """The PDF picker's answer: these files."""
    o.form.pdf_picker.on_result(SimpleNamespace(files=[SimpleNamespace(path=str(p)) for p in paths]))


def test_a_name_with_a_newline_shows_whole_in_the_field_and_on_one_line_in_the_summary(tmp_path, opened):
    """The field showed only its first line, and the summary split it."""
    src, out = folder_of_pdfs(tmp_path, {"請求書\n2026年.pdf": 1, "b.pdf": 1})
    o = opened()
    o.type(image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10", pages="1")
    picked(o, src / "請求書\n2026年.pdf")
    assert o.form.pdf.value == str(src / "請求書␤2026年.pdf") and o.w.state.fields.pdf == str(src / "請求書\n2026年.pdf")
    o.form.pdf.on_change(None)  # the client's echo of the text it shows
    assert o.w.state.view().can_run and o.w.state.view().headline == "全1ページ中 1 ページに挿入"
    picked(o, src / "b.pdf", src / "請求書\n2026年.pdf")
    assert o.form.pdf.value == "b.pdf, 請求書␤2026年.pdf"
    o.form.pdf.on_change(None)
    assert o.w.state.view().files == 2
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    _, lines, _ = summary_lines(o)
    assert "保存: 請求書␤2026年.pdf → 請求書␤2026年_stamped.pdf" in lines and not any("\n" in line for line in lines)
    assert sorted(os.listdir(out)) == ["b_stamped.pdf", "請求書\n2026年_stamped.pdf"]


@pytest.mark.parametrize("pages, stamped, said", [
    ("-1", {"a": [1], "b": [4], "c": [7]}, "最終ページ（各PDFの）に挿入"),
    ("最終", {"a": [1], "b": [4], "c": [7]}, "最終ページ（各PDFの）に挿入"),
    ("1, -3--1", {"a": [1], "b": [1, 2, 3, 4], "c": [1, 5, 6, 7]}, "1 ページ、最後の 3 ページ（各PDFの）に挿入"),
])
def test_pages_from_the_end_are_each_pdfs_own(tmp_path, opened, pages, stamped, said):
    src, out = folder_of_pdfs(tmp_path, {"a.pdf": 1, "b.pdf": 4, "c.pdf": 7})
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10",
           pages=pages)
    v = o.w.state.view()
    assert v.can_run and [j.request.pages for j in v.jobs] == [",".join(map(str, p)) for p in stamped.values()]
    # Said once for all, not a line per length; each PDF's own pages are in the list.
    assert (v.headline, v.lines) == (f"3 個のPDF: {said}", ())
    assert [judging.job_line(j)[0] for j in v.jobs][1] == f"b.pdf: 全4ページ中 {', '.join(map(str, stamped['b']))} ページに挿入"
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert {name: stamped_pages(str(out / f"{name}_stamped.pdf")) for name in stamped} == stamped


def test_a_folder_chosen_again_leaves_the_windows_own_results_out(tmp_path, opened):
    """Results beside their inputs, the folder chosen again: its 4 PDFs
    were listed as 4 to stamp, and each result was stamped a second time."""
    src, _ = folder_of_pdfs(tmp_path, {"a.pdf": 2, "b.pdf": 3})
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), width="20", height="10", pages="1")
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    o.w.dialogs.close_all()
    os.rename(src / "b_stamped.pdf", src / "renamed.pdf")  # the mark is in the file: a new name hides nothing
    o.type(pdf=str(src))
    v = o.w.state.view()
    assert v.headline == "4 個のPDFのうち 2 個に計 2 ページ挿入" and o.form.pdf.label == "PDFファイル（4 個のPDF）"
    assert v.lines == ("a.pdf: 全2ページ中 1 ページに挿入", "b.pdf: 全3ページ中 1 ページに挿入",
                       "a_stamped.pdf ほか 1 個: スキップします（このアプリの出力）"), v.lines
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    title, lines, _ = summary_lines(o)
    assert title == "4 個のPDFを処理しました: 保存 2 個・スキップ 2 個"
    assert "スキップ: renamed.pdf（このアプリの出力）" in lines
    assert sorted(os.listdir(src)) == ["a.pdf", "a_stamped.pdf", "a_stamped_1.pdf", "b.pdf", "b_stamped.pdf",
                                       "renamed.pdf"]
    assert stamped_pages(str(src / "a_stamped.pdf")) == [1]  # one stamp, not two
    o.w.dialogs.close_all()
    # One result chosen alone may be meant to take a second stamp: said, not refused.
    o.type(pdf=str(src / "renamed.pdf"))
    v = o.w.state.view()
    assert v.can_run and v.warnings[0] == "この PDF はすでに押印済みです", v.warnings
    results = tmp_path / "results"  # a folder of results alone: nothing to stamp, and why
    results.mkdir()
    for name in ("a_stamped.pdf", "renamed.pdf"):
        os.rename(src / name, results / name)
    o.type(pdf=str(results))
    v = o.w.state.view()
    assert not v.can_run and v.blocked == "このアプリで押印済みのPDFしかありません"
    assert v.headline == "2 個のPDFのどれにも挿入できません"
    # Left out, so not to be stamped again: the one PDF's warning that it would be does not apply.
    assert "この PDF はすでに押印済みです" not in v.warnings, v.warnings


@pytest.mark.parametrize("length, said", [(247, False), (255, True)])
@pytest.mark.parametrize("alphabet", ["a", "請求書"], ids=["ASCII", "Japanese"])
def test_a_result_name_too_long_is_said_shortened_before_the_run(tmp_path, opened, length, alphabet, said):
    """A 255-byte name was stamped, then failed to save, naming the
    private folder; a 247-byte one saved once ("_stamped" takes 8 bytes)."""
    stem = alphabet * ((length - 4) // len(alphabet.encode()))
    name = stem + "x" * (length - 4 - len(stem.encode())) + ".pdf"
    src, out = folder_of_pdfs(tmp_path, {name: 1, "b.pdf": 1})
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10",
           pages="1")
    v = o.w.state.view()
    [job] = [j for j in v.jobs if j.pdf.endswith(name)]
    listed, _ = judging.job_line(job)
    shortened = [w for w in v.warnings if "短くなります" in w]
    assert bool(shortened) == said and ("短くなります" in listed) == said, (v.warnings, listed)
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    [result] = [n for n in os.listdir(out) if n != "b_stamped.pdf"]
    assert len(result.encode()) <= 255 and result.endswith("_stamped.pdf")
    if said:
        assert listed.endswith(f"短くなります: {result}") and shortened[0].startswith(name[:5])
        assert text_width(shortened[0].split(":")[0]) <= judging.NAME_ROOM  # the input's name cut in its middle


def stop_at(monkeypatch, when):
    """A stop asked for once when(progress) holds after a page is counted
    (at a PDF's last page: while it is saved)."""
    real = PageCounter.write

    def write(self, text):
        written = real(self, text)
        if text.startswith(PAGE_LINE) and when(self.progress):
            self.progress.stop_requested = True
        return written
    monkeypatch.setattr(PageCounter, "write", write)


@pytest.mark.parametrize("when, saved, said", [
    # Mid-PDF: the PDF under way is dropped whole, the rest not begun.
    (lambda p: p.file == 2 and p.done == 300 + 40, ["a_stamped.pdf"], ["保存", "中止したため保存していません",
                                                                       "中止したため処理していません"]),
    # At a PDF's last page its save is under way: it is finished, then the run stops.
    (lambda p: p.file == 2 and p.done == 600, ["a_stamped.pdf", "b_stamped.pdf"],
     ["保存", "保存", "中止したため処理していません"]),
])
def test_stop_leaves_only_whole_files(tmp_path, opened, monkeypatch, when, saved, said):
    src, out = folder_of_pdfs(tmp_path, {"a.pdf": 300, "b.pdf": 300, "c.pdf": 300})
    stop_at(monkeypatch, when)
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10",
           pages="1-")
    o.click(o.form.stamp_button)
    o.w.run.wait(120)
    assert sorted(os.listdir(out)) == saved  # nothing cut short, no private folder left
    for name in saved:
        assert stamped_pages(str(out / name)) == list(range(1, 301))
    title, lines, _ = summary_lines(o)
    assert title == f"中止しました: 3 個のPDFのうち {len(saved)} 個を保存しました"
    assert [("保存" if line.startswith("保存:") else re.search(r"（(.*)）", line).group(1)) for line in lines[:3]] == said


def test_a_protection_the_results_lose_is_said_before_and_again_in_the_summary(tmp_path, opened):
    src, out = folder_of_pdfs(tmp_path, {"plain.pdf": 2})
    doc = fitz.open()
    doc.new_page()
    # Opens without a password; only its restrictions are the owner's.
    doc.save(src / "owner.pdf", encryption=fitz.PDF_ENCRYPT_AES_256, owner_pw="o", user_pw="",
             permissions=fitz.PDF_PERM_PRINT)
    o = opened()
    o.type(pdf=str(src), image=make_image(tmp_path / "seal.png"), folder=str(out), width="20", height="10",
           pages="1")
    v = o.w.state.view()
    assert v.can_run and "owner.pdf: このPDFの保護（パスワードと使用制限）は、出力するPDFには引き継がれません" in v.warnings
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert stamped_pages(str(out / "owner_stamped.pdf")) == [1]
    _, lines, _ = summary_lines(o)
    assert lines[:2] == ["保存: owner.pdf → owner_stamped.pdf（元のPDFの保護は引き継がれていません）",
                         "保存: plain.pdf → plain_stamped.pdf"], lines


@pytest.mark.parametrize("existing, want", [
    ((), "in_stamped.pdf"),
    (("in_stamped.pdf",), "in_stamped_1.pdf"),
    (("in_stamped.pdf", "in_stamped_1.pdf", "in_stamped_3.pdf"), "in_stamped_2.pdf"),  # the first free number
    (("in_stamped.pdf/",), "in_stamped_1.pdf"),  # a folder of that name is taken too
])
@pytest.mark.parametrize("links", [True, False])
def test_a_result_never_replaces_a_file(tmp_path, monkeypatch, existing, want, links):
    if not links:  # a file system without hard links: claimed empty, then renamed over the claim
        def no_link(src, dst):
            raise OSError(errno.EPERM, "Operation not permitted")
        monkeypatch.setattr(os, "link", no_link)
    for name in existing:
        if name.endswith("/"):
            (tmp_path / name).mkdir()
        else:
            (tmp_path / name).write_text(name)
    staged = tmp_path / "staging" / "output.pdf"
    staged.parent.mkdir()
    staged.write_bytes(b"%PDF whole")
    assert batch.place(str(staged), str(tmp_path), "/docs/in.pdf") == str(tmp_path / want)
    assert (tmp_path / want).read_bytes() == b"%PDF whole" and not staged.exists()
    for name in existing:
        assert name.endswith("/") or (tmp_path / name).read_text() == name


def test_results_placed_at_once_take_a_name_each(tmp_path):
    """Eight runs of other windows finishing together, for PDFs of one name."""
    files = []
    for i in range(8):
        (tmp_path / f"s{i}").mkdir()
        files.append(tmp_path / f"s{i}" / "output.pdf")
        files[-1].write_bytes(f"result {i}".encode())
    go, placed = threading.Barrier(8), []

    def one(staged):
        go.wait()
        placed.append(batch.place(str(staged), str(tmp_path), "in.pdf"))
    threads = [threading.Thread(target=one, args=(f,)) for f in files]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert sorted(os.path.basename(p) for p in placed) == sorted(result_name("in.pdf", n) for n in range(8))
    assert sorted((tmp_path / os.path.basename(p)).read_text() for p in placed) == [f"result {i}" for i in range(8)]


def test_a_private_folder_that_a_killed_batch_left_is_taken_away_by_the_next(tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    killed = procs.run_python(f"""
        import os, signal
        from pdf_stamp import batch
        made = batch.staging({str(out)!r})
        open(os.path.join(made, "output.pdf"), "wb").write(b"%PDF-1.7 half")
        os.kill(os.getpid(), signal.SIGKILL)
    """)
    assert killed.returncode == -9, killed.stderr
    [left] = os.listdir(out)
    live = batch.staging(str(out))  # another window's, a long PDF under way
    fresh = out / f"{batch.STAGING}fresh"  # just made, its lock not yet taken
    fresh.mkdir()
    hour_ago = os.stat(out).st_mtime - 3600
    for old in (out / left, live):
        os.utime(old, (hour_ago, hour_ago))
    try:
        mine = batch.staging(str(out))
        batch.clear(mine)
        assert sorted(os.listdir(out)) == sorted([os.path.basename(live), fresh.name])
    finally:
        batch.clear(live)


# --- opacity -------------------------------------------------------------------------

TEXT_PDF_BLACK = (0, 0, 0)


def text_pdf(path):
    """One page with a black bar of 'text' where the stamp will go."""
    doc = fitz.open()
    page = doc.new_page(width=200, height=200)
    page.draw_rect(fitz.Rect(20, 40, 120, 50), color=TEXT_PDF_BLACK, fill=TEXT_PDF_BLACK)
    page.insert_text((20, 80), "INVOICE 2026", fontsize=14)
    doc.save(path)
    return str(path)


def render(path):
    with fitz.open(path) as doc:
        pix = doc[0].get_pixmap(matrix=fitz.Matrix(2, 2), alpha=False)
        return Image.frombytes("RGB", (pix.width, pix.height), pix.samples)


def test_a_stamp_at_half_opacity_lets_the_text_show_and_at_full_opacity_is_stamped_as_before(tmp_path, opened,
                                                                                            monkeypatch):
    seal = make_image(tmp_path / "seal.png", (60, 60), color=(200, 30, 30))
    before = Path(seal).read_bytes()
    pdf = text_pdf(tmp_path / "invoice.pdf")
    out = tmp_path / "out"
    out.mkdir()
    stamped = []
    real = pm.process_pdf
    monkeypatch.setattr(pm, "process_pdf", lambda *a: (stamped.append(a[1]), real(*a))[1])
    o = opened()
    # A 40 mm square from (5, 10) mm: over the bar (at 20..120 x 40..50 pt) and the text.
    o.type(pdf=pdf, image=seal, folder=str(out), x="5", y="10", width="40", height="40", pages="1")
    o.type(opacity=50)
    assert o.form.opacity_said.value == "50%" and o.form.preview.box_image.opacity == 0.5
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    half = render(out / "output.pdf")
    red_on_white, red_on_black = half.getpixel((2 * 110, 2 * 100)), half.getpixel((2 * 70, 2 * 45))
    # The bar shows through the stamp, the paper through it too.
    assert red_on_black[0] < 130 and red_on_white[0] > 200 and red_on_white[1] > 120, (red_on_black, red_on_white)
    [copy] = stamped
    assert copy != seal and os.path.dirname(copy) == str(tmp_path / "data" / "pdf_stamp" / "stamps")
    with Image.open(copy) as img:
        assert img.mode == "RGBA" and img.getpixel((30, 30))[3] == 128
    assert Path(seal).read_bytes() == before
    o.w.dialogs.close_all()

    o.type(opacity=100)
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert stamped[-1] == seal  # no copy: the person's file, as before
    full = render(out / "output.pdf_1.pdf")
    assert full.getpixel((2 * 70, 2 * 45)) == (200, 30, 30)
    (tmp_path / "plain").mkdir()
    real(pdf, seal, str(tmp_path / "plain"), "5", "10", "40", "40", "1", "", stamp_run.RunPage())
    compact.compact(str(tmp_path / "plain" / "output.pdf"))  # as the window saves every result

    def objects(p):
        # Object by object, the trailer's left out: its /ID is new on every
        # save, and MuPDF writes the ID as hex or as a literal string by its bytes.
        with fitz.open(p) as doc:
            return [(doc.xref_object(x), doc.xref_stream_raw(x) if doc.xref_is_stream(x) else None)
                    for x in range(1, doc.xref_length()) if doc.xref_get_key(x, "Type") != ("name", "/XRef")]
    assert objects(out / "output.pdf_1.pdf") == objects(tmp_path / "plain" / "output.pdf")


def test_the_opacity_copy_is_made_once_beside_the_others(tmp_path):
    jpeg = tmp_path / "seal.jpg"
    Image.new("RGB", (40, 20), (200, 30, 30)).save(jpeg)
    made = downscale.copy_for(str(jpeg), None, folder=str(tmp_path), opacity=35)
    assert made.endswith(".png") and "-35pct-" in made  # JPEG keeps no alpha
    with Image.open(made) as img:
        red = img.getpixel((0, 0))
        assert img.mode == "RGBA" and red[3] == 89 and abs(red[0] - 200) < 8, red
    assert downscale.copy_for(str(jpeg), None, folder=str(tmp_path), opacity=35) == made
    both = downscale.copy_for(str(jpeg), (20, 10), folder=str(tmp_path), opacity=50)
    with Image.open(both) as img:
        assert img.size == (20, 10) and img.getpixel((5, 5))[3] == 128



@pytest.mark.parametrize("make", [
    lambda path, folder: downscale.copy_for(path, None, folder=folder, opacity=50),
    lambda path, folder: downscale.copy_for(path, (20, 10), folder=folder, upright=True, opacity=50),
    lambda path, folder: paper.clear_copy(path, folder=folder),
], ids=["opacity", "sized-upright", "cleared"])
def test_a_copy_of_an_image_with_a_long_name_is_made(tmp_path, make):
    """An image whose own name fits (244 bytes) made no copy: the copy's
    name, its own name and more, did not fit the file system."""
    if names.name_max(str(tmp_path)) != 255:
        pytest.skip("the file system's names are not limited to 255 bytes")
    image = tmp_path / f"{'印' * 80}.png"
    Image.new("RGB", (40, 20), (255, 255, 255)).save(image)
    made = make(str(image), str(tmp_path / "data"))
    assert os.path.isfile(made) and made.startswith(str(tmp_path / "data"))
    assert make(str(image), str(tmp_path / "data")) == made  # found again, not made anew
    assert [n for n in os.listdir(os.path.dirname(made)) if n.endswith(".part")] == []

def test_two_windows_making_the_same_copy_at_once_each_get_it_whole(tmp_path, monkeypatch):
    jpeg = tmp_path / "seal.jpg"
    Image.new("RGB", (40, 20), (200, 30, 30)).save(jpeg)
    real, made = Image.Image.save, []

    def save(self, fp, *args, **kwargs):
        real(self, fp, *args, **kwargs)
        if str(getattr(fp, "name", fp)).endswith(".part") and not made:  # the other window makes it while this one's is written
            made.append(None)
            made[0] = downscale.copy_for(str(jpeg), None, folder=str(tmp_path), opacity=50)
    monkeypatch.setattr(Image.Image, "save", save)
    mine = downscale.copy_for(str(jpeg), None, folder=str(tmp_path), opacity=50)
    assert made == [mine] and os.listdir(tmp_path / "stamps") == [os.path.basename(mine)]
    with Image.open(mine) as img:
        assert img.size == (40, 20) and img.getpixel((5, 5))[3] == 128


@pytest.mark.parametrize("stored, turn, upright, print_mm, made", [
    ((3000, 2000), 1, False, (50.8, 33.9), (1200, 800)),  # 600 dpi at 2 inches wide
    ((3000, 2000), 1, False, (50.8, 100), (1200, 800)),  # drawn in its own proportions: the width decides
    ((300, 200), 1, False, (50.8, 33.9), (300, 200)),  # coarser than that already: as it is
    ((2000, 3000), 6, True, (50.8, 33.9), (1200, 800)),  # stored turned: upright first
    ((2000, 3000), 6, False, (50.8, 33.9), (534, 801)),  # as stored, upright in a wide box: the height decides
])
def test_a_copy_is_never_finer_than_its_print_size_needs(tmp_path, stored, turn, upright, print_mm, made):
    jpeg = tmp_path / "photo.jpg"
    exif = Image.Exif()
    exif[0x0112] = turn
    Image.new("RGB", stored, (200, 30, 30)).save(jpeg, exif=exif)
    copy = downscale.copy_for(str(jpeg), None, folder=str(tmp_path), upright=upright, opacity=50,
                              print_mm=print_mm)
    with Image.open(copy) as img:
        assert img.format == "PNG" and img.mode == "RGBA" and img.size == made
        assert img.getpixel((made[0] // 2, made[1] // 2))[3] == 128
    assert downscale.copy_for(str(jpeg), None, folder=str(tmp_path), upright=upright, opacity=50,
                              print_mm=print_mm) == copy  # made once
