# Type stub of the native pdf_module extension, shipped as the stub-only
# package pdf_module-stubs so that type checkers find it in an installed
# environment. Parameters take what the module accepts at run time: the
# texts of a form's fields, paths as str or os.PathLike, sizes and the page
# interval as float() and int() read them, and flet's own field, event and
# page objects.
#
# flet and PyMuPDF ship no py.typed marker: mypy sees their classes only with
# follow_untyped_imports (or an equivalent setting); pyright reads them as is.

from collections.abc import Buffer
from typing import Any, SupportsFloat, SupportsIndex, SupportsInt, TypeAlias

import flet
import fitz as fitz
import os as os
from PIL import Image as Image

# A path the module hands on as it is, to PyMuPDF and to os.path.
_Path: TypeAlias = str | os.PathLike[str]
# A size as the run reads it, through float(): a text, a number, bytes.
_Millimetres: TypeAlias = str | Buffer | SupportsFloat | SupportsIndex
# The page interval as the run reads it once it is not empty, through int().
_Interval: TypeAlias = str | Buffer | SupportsInt | SupportsIndex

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

def get_unique_filename(directory: _Path, base_name: _Path) -> str:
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

# A Flet field's value is typed Optional[str]. None as a path or a page
# choice is a notice, like an empty text, so those accept a field's value as
# it is; a size of None raises TypeError from float(), so a size takes a
# field's value only once it is known to be a text (`field.value or ""`: an
# empty size is the notice for a size that is not a number).
def process_pdf(
    pdf_path: _Path | None,
    image_path: _Path | None,
    save_path: _Path | None,
    x_mm: _Millimetres,
    y_mm: _Millimetres,
    width_mm: _Millimetres,
    height_mm: _Millimetres,
    target_pages: str | None,
    page_interval: _Interval | None,
    page: flet.Page,
) -> None:
    """指定したPDFに画像を挿入"""
