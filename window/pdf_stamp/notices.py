"""What the window tells a person, as parts: a Japanese sentence that says
what is wrong, the file or field it is about, and the library's own text
for those who need it. `shown` joins them the one way a notice shows them,
with the "【ERROR】" mark on errors; nothing else adds it.

Every module call that can fail goes through `guarded`: on an exception the
person gets a notice in the window (through the module's own notice
dialog) and the traceback goes to standard error for whoever reads the
terminal."""

import os
import sys
import traceback
from dataclasses import dataclass

import fitz
import pdf_module as pm

from pdf_stamp import document, names

ERROR_MARK = "【ERROR】"


@dataclass(frozen=True)
class Notice:
    sentence_text: str
    subject: str = ""  # the file, folder or field
    detail: str = ""  # the library's text, or what else helps
    error: bool = True

    def sentence(self):
        """The sentence and its subject, on one line, without the mark (a
        newline in a file's name shown as its picture, names.shown)."""
        return f"{self.sentence_text}: {names.shown(self.subject)}" if self.subject else self.sentence_text


def shown(notice):
    """The text of a notice as the window shows it."""
    if isinstance(notice, str):
        return notice
    text = (ERROR_MARK if notice.error else "") + notice.sentence()
    return f"{text}\n（{notice.detail}）" if notice.detail else text


def describe(exc):
    text = str(exc).strip()
    return f"{type(exc).__name__}: {text}" if text else type(exc).__name__


# --- the PDF and the image ------------------------------------------------------

PROBLEMS = {
    document.MISSING: "ファイルが見つかりません",
    document.FOLDER: "フォルダです。PDFファイルを指定してください",
    document.NOT_PDF: "PDFファイルではありません",
    document.DAMAGED: "PDFとして読めません",
}


def document_problem(problem):
    if problem.kind == document.PROTECTED:
        return Notice("このPDFはパスワードで保護されているため、画像を挿入できません", problem.path,
                      "保護を解除したPDFを指定してください")
    why = PROBLEMS.get(problem.kind, problem.detail)
    return Notice("PDFを開けません", problem.path, why)


def pdf_failure(path, exc):
    return document_problem(document.problem_of(path, exc))


def image_failure(path, exc):
    if path and not os.path.exists(path):
        why = "ファイルが見つかりません"
    else:
        why = "画像として読めません: " + describe(exc)
    return Notice("画像を読み込めません", path, why)


RATIO_MISSING = Notice("縦横比を保てません", "画像がまだ選ばれていません",
                       "先に画像を選ぶと、幅と高さが画像の比率でそろいます")


# --- the run's outcome ------------------------------------------------------------

DONE = "PDF出力完了: "
# The run's own notices (process_pdf), by their fixed beginnings.
PAGE_FAILED = ("【ERROR】ページ ", " への画像挿入に失敗: ")
SAVE_FAILED = "【ERROR】PDFの保存に失敗: "
NUMBERS = "【ERROR】数値が正しく入力されていません"


def run_failure(request, exc):
    """The stamping run stopped with an exception instead of a notice.
    Opening the PDF is the one step of the run that raises these."""
    if isinstance(exc, (fitz.FileDataError, fitz.FileNotFoundError, FileNotFoundError, IsADirectoryError)):
        return pdf_failure(request.pdf, exc)
    return Notice("処理を完了できませんでした", describe(exc), f"PDF: {request.pdf} / 画像: {request.image}")


def folder_not_made(folder, exc):
    """The output folder could not be created."""
    return Notice("保存先フォルダを作成できません", folder, describe(exc))


def copy_failure(image, exc):
    """The copy of the stamp image that the run stamps could not be made."""
    return Notice("画像のコピーを作れません", image, describe(exc))


def folder_failure(folder, exc):
    """The output folder refused a batch's file (made, linked or renamed)."""
    return _save_failure_in(folder, describe(exc))


def _save_failure(request, text):
    return _save_failure_in(request.folder, text)


def _save_failure_in(folder, text):
    low = text.lower()
    if not os.path.isdir(folder):
        return Notice("保存先フォルダがありません", folder, text)
    if "read-only" in low or "permission denied" in low or not os.access(folder, os.W_OK):
        return Notice("保存先フォルダに書き込めません", folder, text)
    if "no space" in low:
        return Notice("保存先の空き容量が足りません", folder, text)
    return Notice("PDFを保存できません", folder, text)


def _page_failure(request, page_number, text):
    image, low = request.image, text.lower()
    if not os.path.exists(image):
        return Notice("画像ファイルが見つかりません", image, text)
    if "image" in low and ("format" in low or "unknown" in low or "unsupported" in low):
        return Notice("画像ファイルを画像として読めません", image, text)
    if "rect" in low:
        return Notice("スタンプの位置か大きさを使えません", "X・Y・幅・高さ", text)
    return Notice(f"ページ {page_number} に画像を挿入できません", image, text)


def run_outcome(text, request):
    """The notice for what the run said (its own notice text), worded as
    the window words failures; the run's own text follows as the detail."""
    if text.startswith(DONE):
        return Notice("PDF出力完了", text[len(DONE):], error=False)
    if text.startswith(SAVE_FAILED):
        return _save_failure(request, text[len(ERROR_MARK):])
    head, middle = PAGE_FAILED
    if text.startswith(head) and middle in text:
        page_number = text[len(head):text.index(middle)]
        return _page_failure(request, page_number, text[len(ERROR_MARK):])
    if text == NUMBERS:
        return Notice("位置か大きさが数値ではありません", "X・Y・幅・高さ", text[len(ERROR_MARK):])
    body = text[len(ERROR_MARK):] if text.startswith(ERROR_MARK) else text
    return Notice(body, error=text.startswith(ERROR_MARK))


def stopped(progress):
    return Notice("中止しました。PDFは保存していません", error=False,
                  detail=f"{progress.done:,} / {progress.total:,} ページまで処理したところで中止")


# --- showing them -----------------------------------------------------------------

def notify(page, notice):
    """Shows `notice` in the module's notice dialog; a failure there too
    is logged and left (the dialog is the last way to reach the person)."""
    try:
        pm.show_dialog(page, shown(notice))
    except Exception:
        traceback.print_exc(file=sys.stderr)


def guarded(page, notice_for, func, *args):
    """func(*args); on an exception the notice `notice_for(exc)` and the
    traceback on stderr. Returns (ok, result). `page` is the page, or the
    window's dialogs (pdf_stamp.dialogs.Dialogs), which take the notice off the
    page once it is dismissed."""
    try:
        return True, func(*args)
    except Exception as exc:
        print(f"pdf_stamp: {getattr(func, '__name__', func)} failed:", file=sys.stderr)
        traceback.print_exc(file=sys.stderr)
        show = getattr(page, "notice", None)
        if callable(show):
            show(notice_for(exc))
        else:
            notify(page, notice_for(exc))
        return False, None
