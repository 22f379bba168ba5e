"""The file pickers. On Linux the desktop client opens its file
dialogs by running zenity, kdialog or qarma; without one the pickers would
do nothing at all, so the button says so instead."""

import os
import shutil
import sys

from pdf_stamp.notices import Notice

HELPERS = ("zenity", "kdialog", "qarma")

# The pickers: PDFs (one or several), a folder of PDFs, the stamp image, the
# output folder; each opens in the folder that settings remember for it.
PDF, PDFS, IMAGE, OUTPUT = "pdf", "pdfs", "image", "output"
REMEMBERED = {PDF: "pdf_dir", PDFS: "pdf_dir", IMAGE: "image_dir", OUTPUT: "output_dir"}

NO_HELPER = Notice("ファイル選択ダイアログを開けません", "zenity、kdialog または qarma が見つかりません",
                   "どれかをインストールしてください。パスは入力欄に直接入力できます")


def dialog_helper():
    """The helper the desktop client would use, or None; always "native"
    where the platform has its own dialogs."""
    if not sys.platform.startswith("linux"):
        return "native"
    for name in HELPERS:
        if shutil.which(name):
            return name
    return None


def inside(folder):
    """The initial folder as the pickers are given it. The desktop client
    passes it to zenity as --filename, and zenity opens a path without a
    trailing separator in its parent, with the folder only highlighted."""
    if not folder:
        return None
    return folder.rstrip(os.sep) + os.sep
