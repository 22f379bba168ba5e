# Type stub of the native pdf_module extension, shipped as the stub-only
# package pdf_module-stubs so that type checkers find it in an installed
# environment. Parameters are typed as the window passes them: the texts of
# its fields and flet's own field, event and page objects.
#
# flet and PyMuPDF ship no py.typed marker: mypy sees their classes only with
# follow_untyped_imports (or an equivalent setting); pyright reads them as is.

from typing import Any

import flet
import fitz as fitz
import os as os
from PIL import Image as Image

# The module binds flet under this name.
ft = flet

# The last picked image's pixel size and its width per height; None until
# an image has been picked.
original_width: int | None
original_height: int | None
original_ratio: float | None

__test__: dict[str, Any]

def select_image(
    e: flet.FilePickerResultEvent,
    image_field: flet.TextField,
    width_field: flet.TextField,
    height_field: flet.TextField,
) -> None:
    """画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力"""

def select_pdf(e: flet.FilePickerResultEvent, pdf_field: flet.TextField) -> None:
    """PDFを選択したとき、パスを入力欄にセット"""

def select_directory(e: flet.FilePickerResultEvent, save_field: flet.TextField) -> None:
    """directoryを選択したとき、パスを入力欄にセット"""

def mm_to_pt(mm: float) -> float:
    """ミリメートルをポイント（pt）に変換"""

def get_unique_filename(directory: str, base_name: str) -> str:
    """既存の output.pdf がある場合、連番をつけて保存"""

# The event is never read, so a direct call may pass None.
def update_image_size(
    e: flet.ControlEvent | None,
    is_width: bool,
    image_width: flet.TextField,
    image_height: flet.TextField,
) -> None:
    """幅または高さの変更時にアスペクト比を維持"""

def show_dialog(page: flet.Page, message: str) -> None:
    """エラーダイアログを表示する共通関数"""

def confirm_exit(page: flet.Page) -> None:
    """アプリ終了の確認ダイアログを表示"""

# A Flet field's value is typed Optional[str], so every text accepts None as
# the window passes it. None as a path or page choice is a notice, like an
# empty text; as a size it raises TypeError from float(), but a field never
# gives None at run time (it reads back as "").
def process_pdf(
    pdf_path: str | None,
    image_path: str | None,
    save_path: str | None,
    x_mm: str | float | None,
    y_mm: str | float | None,
    width_mm: str | float | None,
    height_mm: str | float | None,
    target_pages: str | None,
    page_interval: str | None,
    page: flet.Page,
) -> None:
    """指定したPDFに画像を挿入"""
