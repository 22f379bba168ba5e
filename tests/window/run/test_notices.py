"""The notices (pdf_stamp.notices) for the module's calls that fail: a run,
an image pick and a PDF that cannot be read, each named in a sentence."""

import fitz

import pdf_module as pm
from pdf_stamp import notices
from pdf_stamp.form import Request
from support.doubles import Field, FilesEvent, NoticePage


def test_failures_of_module_calls_become_notices_naming_the_file(tmp_path, notice_ft, capsys):
    page = NoticePage()
    missing = str(tmp_path / "missing.pdf")
    request = Request(missing, "stamp.png", "", "1", "1", "1", "1", "1", "")
    ok, _ = notices.guarded(page, lambda exc: notices.run_failure(request, exc), pm.process_pdf,
                            missing, "stamp.png", "", "1", "1", "1", "1", "1", "", page)
    assert not ok
    assert page.notices == [f"【ERROR】PDFを開けません: {missing}\n（ファイルが見つかりません）"]
    assert "Traceback" in capsys.readouterr().err

    not_image = tmp_path / "notes.txt"
    not_image.write_text("hello")
    fields = [Field(n) for n in ("image", "w", "h")]
    notices.guarded(page, lambda exc: notices.image_failure(str(not_image), exc), pm.select_image,
                    FilesEvent(str(not_image)), *fields)
    assert page.notices[-1].startswith(f"【ERROR】画像を読み込めません: {not_image}\n（画像として読めません: ")

    broken, other = tmp_path / "broken.pdf", tmp_path / "notes.pdf"
    broken.write_text("%PDF-1.7 cut short")
    other.write_text("not a pdf")  # no PDF header: named .pdf, but no PDF at all
    # The notices come as parts; shown as a notice shows them:
    shown = notices.shown
    assert shown(notices.pdf_failure(str(broken), fitz.FileDataError("x"))).endswith("（PDFとして読めません）")
    assert shown(notices.pdf_failure(str(other), fitz.FileDataError("x"))).endswith("（PDFファイルではありません）")
    assert shown(notices.pdf_failure(str(tmp_path), fitz.FileDataError("x"))).endswith("PDFファイルを指定してください）")
