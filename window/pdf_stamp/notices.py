"""Every module call that can fail goes through `guarded`: on an exception
the user gets a notice in the window (through the module's own notice
dialog) saying what went wrong and with which file, and the traceback goes
to standard error for whoever reads the terminal."""

import os
import sys
import traceback

import fitz
import pdf_module as pm


def describe(exc):
    text = str(exc).strip()
    return f"{type(exc).__name__}: {text}" if text else type(exc).__name__


def pdf_failure(path, exc):
    if isinstance(exc, (FileNotFoundError, fitz.FileNotFoundError)) or (path and not os.path.exists(path)):
        why = "ファイルが見つかりません"
    elif path and os.path.isdir(path):
        why = "フォルダです。PDFファイルを指定してください"
    elif isinstance(exc, fitz.FileDataError):
        why = "PDFとして読めません"
    else:
        why = describe(exc)
    return f"【ERROR】PDFを開けません: {path}\n（{why}）"


def image_failure(path, exc):
    if path and not os.path.exists(path):
        why = "ファイルが見つかりません"
    else:
        why = "画像として読めません: " + describe(exc)
    return f"【ERROR】画像を読み込めません: {path}\n（{why}）"


def run_failure(request, exc):
    """The stamping run stopped with an exception instead of a notice.
    Opening the PDF is the one step of the run that raises these."""
    if isinstance(exc, (fitz.FileDataError, fitz.FileNotFoundError, FileNotFoundError, IsADirectoryError)):
        return pdf_failure(request.pdf, exc)
    return (f"【ERROR】処理を完了できませんでした: {describe(exc)}\n"
            f"PDF: {request.pdf}\n画像: {request.image}")


RATIO_MISSING = "【ERROR】縦横比を保てません: 画像がまだ選ばれていません\n（先に画像を選ぶと、幅と高さが画像の比率でそろいます）"


def notify(page, message):
    """Shows `message` in the module's notice dialog; a failure there too
    is logged and left (the dialog is the last way to reach the user)."""
    try:
        pm.show_dialog(page, message)
    except Exception:
        traceback.print_exc(file=sys.stderr)


def guarded(page, message_for, func, *args):
    """func(*args); on an exception the notice `message_for(exc)` and the
    traceback on stderr. Returns (ok, result)."""
    try:
        return True, func(*args)
    except Exception as exc:
        print(f"pdf_stamp: {getattr(func, '__name__', func)} failed:", file=sys.stderr)
        traceback.print_exc(file=sys.stderr)
        notify(page, message_for(exc))
        return False, None
