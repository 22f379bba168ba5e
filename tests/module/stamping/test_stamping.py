"""The stamping run on real PDFs made by the tests."""

import os

import fitz
import pytest

import pdf_module
from support.doubles import FitzDouble, NoticePage
from support.samples import make_image, make_pdf, stamped_pages
from support.stamping import run
from support.tracebacks import raises_at

PATHS_MISSING = "【ERROR】PDFと画像の両方を指定してください"
NOT_NUMBERS = "【ERROR】数値が正しく入力されていません"
NO_PAGES = "【ERROR】指定ページまたはページ毎を数字で入力してください"
DEBUG = "DEBUG: Inserting image at "


@pytest.fixture
def spy(monkeypatch):
    spy = FitzDouble()
    monkeypatch.setattr(pdf_module, "fitz", spy)
    return spy


@pytest.fixture
def out(tmp_path):
    folder = tmp_path / "out"
    folder.mkdir()
    return folder


def printed(capsys):
    return capsys.readouterr().out.splitlines()


@pytest.mark.parametrize(
    "target, interval, pages",
    [
        ("1,3,3", "", [1, 3]),
        ("1, 3", "", [1]),
        ("0,6,-1,abc,", "", []),
        ("", "2", [2, 4]),
        ("", "1", [1, 2, 3, 4, 5]),
        ("", "5", [5]),
        ("", "6", []),
        ("", "-2", []),
        ("1", "2", [1, 2, 4]),
        ("", " 2 ", [2, 4]),
        ("03", "", [3]),
        ("３", "", [3]),
        ("5,1", "5", [1, 5]),
    ],
)
def test_page_selection(pdf5, png, out, capsys, target, interval, pages):
    page = run(pdf5, png, out, target, interval)
    lines = printed(capsys)
    result = os.path.join(str(out), "output.pdf")
    assert stamped_pages(result) == pages
    assert sum(line.startswith(DEBUG) for line in lines) == len(pages)
    assert lines[-1] == "処理完了: " + result
    assert page.notices == ["PDF出力完了: " + result]


@pytest.mark.parametrize("sizes, rect", [
    (("0", "0", "10", "20"), (0.0, 0.0, 28.34, 56.68)),
    (("10", "20", "50", "20"), (28.34, 56.68, 170.04000000000002, 113.36)),
    (("1e1", "-5", 10.0, " 20 "), (28.34, -14.17, 56.68, 42.51)),
])
def test_worked_geometry(pdf5, png, out, spy, capsys, sizes, rect):
    run(pdf5, png, out, "1,2", sizes=sizes)
    assert spy.rects == [rect, rect]
    lines = [line for line in printed(capsys) if line.startswith(DEBUG)]
    assert lines == [DEBUG + format(fitz.Rect(*rect), "")] * 2


def test_pages_are_visited_in_the_sets_own_order(tmp_path, png, out, spy):
    pdf10 = make_pdf(tmp_path / "ten.pdf", 10)
    run(pdf10, png, out, "2,9")
    assert spy.visits == [8, 1]
    assert spy.closes == 1
    assert stamped_pages(os.path.join(str(out), "output.pdf")) == [2, 9]

    # When the image fails, the notice names the first page visited.
    page = run(pdf10, str(tmp_path / "missing.png"), out, "2,9")
    assert page.notices[0].startswith("【ERROR】ページ 9 への画像挿入に失敗: ")


class Untestable:
    def __bool__(self):
        raise AssertionError("should not be truth-tested")


@pytest.mark.parametrize("args, notice", [
    (("", Untestable(), "1", "1", "1", "1", "1", ""), PATHS_MISSING),
    (("{pdf}", "", "1", "1", "1", "1", "1", ""), PATHS_MISSING),
    (("{pdf}", "{png}", "", "", "", "", "", ""), NOT_NUMBERS),
    (("{pdf}", "{png}", "", "1", "1", "1", "1", ""), NOT_NUMBERS),
    (("{pdf}", "{png}", "abc", "1", "1", "1", "1", ""), NOT_NUMBERS),
    (("{pdf}", "{png}", "1", "1", "1", "1,5", "1", ""), NOT_NUMBERS),
    (("{pdf}", "{png}", "1", "1", "1", "1", "", ""), NO_PAGES),
    (("{pdf}", "{png}", "1", "1", "1", "1", None, 0), NO_PAGES),
])
def test_user_errors_show_one_notice_and_write_nothing(pdf5, png, out, capsys, args, notice):
    values = [a.format(pdf=pdf5, png=png) if isinstance(a, str) else a for a in args]
    pdf_path, image_path, *sizes, target, interval = values
    page = NoticePage()
    assert pdf_module.process_pdf(pdf_path, image_path, str(out), *sizes, target, interval, page) is None
    assert page.notices == [notice]
    assert os.listdir(out) == [] and printed(capsys) == []


@pytest.mark.parametrize("image", ["missing.png", "not-an-image.png"])
def test_a_refused_image_names_the_page_and_writes_nothing(tmp_path, pdf5, out, capsys, image):
    path = tmp_path / image
    if image.startswith("not"):
        path.write_text("this is not an image")
    page = run(pdf5, str(path), out, "3,4")
    with pytest.raises(Exception) as library:
        with fitz.open(pdf5) as doc:
            doc[0].insert_image(fitz.Rect(0, 0, 1, 1), filename=str(path))
    lines = printed(capsys)
    assert page.notices == [f"【ERROR】ページ 3 への画像挿入に失敗: {library.value}"]
    assert len(lines) == 1 and lines[0].startswith(DEBUG)
    assert os.listdir(out) == []


def test_save_folder_that_does_not_exist(tmp_path, pdf5, png, spy, capsys):
    missing = tmp_path / "nowhere"
    page = run(pdf5, png, missing, "1")
    assert len(page.notices) == 1 and page.notices[0].startswith("【ERROR】PDFの保存に失敗: ")
    assert str(missing / "output.pdf") in page.notices[0]
    assert spy.closes == 0
    assert not any(line.startswith("処理完了: ") for line in printed(capsys))
    assert not missing.exists()


def test_empty_save_path_writes_to_the_current_folder(tmp_path, pdf5, png, monkeypatch):
    monkeypatch.chdir(tmp_path)
    page = run(pdf5, png, None, "2")
    result = os.path.join(str(tmp_path), "output.pdf")
    assert page.notices == ["PDF出力完了: " + result]
    assert stamped_pages(result) == [2]


def test_existing_output_is_never_overwritten(pdf5, png, out, capsys):
    existing = out / "output.pdf"
    existing.write_bytes(b"keep me")
    with open(pdf5, "rb") as f:
        source = f.read()
    page = run(pdf5, png, out, "1")
    result = str(out / "output.pdf_1.pdf")
    assert page.notices == ["PDF出力完了: " + result]
    assert printed(capsys)[-1] == "処理完了: " + result
    assert existing.read_bytes() == b"keep me"
    assert stamped_pages(result) == [1]
    with open(pdf5, "rb") as f:
        assert f.read() == source


@pytest.mark.parametrize("sizes, target, interval, exc_type, line", [
    (("1", "1", "1", "1"), "1", "abc", ValueError, 137),
    (("1", "1", "1", "1"), "1", "2.5", ValueError, 137),
    (("1", "1", "1", "1"), "", "0", ValueError, 138),
    (("1", "1", "1", "1"), "²", "", ValueError, 135),
    (("1", "1", "1", "1"), 12, "", AttributeError, 135),
    ((None, "1", "1", "1"), "1", "", TypeError, 123),
    (("1", None, "1", "1"), "1", "", TypeError, 123),
    (("1", "1", "1", None), "1", "", TypeError, 124),
])
def test_exceptions_that_leave_the_run(pdf5, png, out, sizes, target, interval, exc_type, line):
    page = NoticePage()
    raises_at(exc_type, "process_pdf", line, pdf_module.process_pdf,
              pdf5, png, str(out), *sizes, target, interval, page)
    assert page.notices == [] and os.listdir(out) == []


def test_unopenable_pdf_raises_before_any_notice(tmp_path, png, out):
    page = NoticePage()
    raises_at(Exception, "process_pdf", 119, pdf_module.process_pdf,
              str(tmp_path / "missing.pdf"), png, str(out), "", "", "", "", "", "", page)
    assert page.notices == []


def test_replaced_show_dialog_is_used(pdf5, png, out, monkeypatch):
    seen = []
    monkeypatch.setattr(pdf_module, "show_dialog", lambda page, text: seen.append((page, text)))
    marker = object()
    pdf_module.process_pdf(pdf5, png, str(out), "1", "1", "1", "1", "1", "", marker)
    assert seen == [(marker, "PDF出力完了: " + str(out / "output.pdf"))]


def test_failing_success_notice_is_followed_by_the_save_notice(pdf5, png, out, monkeypatch):
    seen = []

    def show(page, text):
        seen.append(text)
        if text.startswith("PDF出力完了"):
            raise RuntimeError("dialog broke")

    monkeypatch.setattr(pdf_module, "show_dialog", show)
    pdf_module.process_pdf(pdf5, png, str(out), "1", "1", "1", "1", "1", "", None)
    assert seen == ["PDF出力完了: " + str(out / "output.pdf"), "【ERROR】PDFの保存に失敗: dialog broke"]
    assert (out / "output.pdf").exists()


def test_notice_failure_inside_a_handler_leaves_with_the_handlers_line(tmp_path, pdf5, out, monkeypatch):
    def show(page, text):
        raise KeyError(text)

    monkeypatch.setattr(pdf_module, "show_dialog", show)
    exc = raises_at(KeyError, "process_pdf", 126, pdf_module.process_pdf,
                    pdf5, "x.png", str(out), "x", "1", "1", "1", "1", "", None)
    assert isinstance(exc.__context__, ValueError)
    exc = raises_at(KeyError, "process_pdf", 147, pdf_module.process_pdf,
                    pdf5, str(tmp_path / "none.png"), str(out), "1", "1", "1", "1", "1", "", None)
    assert exc.__context__ is not None
    raises_at(KeyError, "process_pdf", 161, pdf_module.process_pdf,
              pdf5, make_image(tmp_path / "i.png"), str(out), "1", "1", "1", "1", "1", "", None)


def test_interrupts_pass_every_handler(pdf5, png, out, monkeypatch):
    class Interrupting:
        def __getattr__(self, name):
            return getattr(fitz, name)

        def Rect(self, *args):
            raise KeyboardInterrupt

    monkeypatch.setattr(pdf_module, "fitz", Interrupting())
    page = NoticePage()
    raises_at(KeyboardInterrupt, "process_pdf", 143, pdf_module.process_pdf,
              pdf5, png, str(out), "1", "1", "1", "1", "1", "", page)
    assert page.notices == []
