# Type stub of the native pdf_module extension.
from types import ModuleType
from typing import Any

fitz: ModuleType
Image: ModuleType
os: ModuleType
ft: ModuleType

original_width: Any
original_height: Any
original_ratio: Any

def select_image(e: Any, image_field: Any, width_field: Any, height_field: Any) -> None:
    """画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力"""

def select_pdf(e: Any, pdf_field: Any) -> None:
    """PDFを選択したとき、パスを入力欄にセット"""

def select_directory(e: Any, save_field: Any) -> None:
    """directoryを選択したとき、パスを入力欄にセット"""

def mm_to_pt(mm: Any) -> Any:
    """ミリメートルをポイント（pt）に変換"""

def get_unique_filename(directory: Any, base_name: Any) -> Any:
    """既存の output.pdf がある場合、連番をつけて保存"""

def update_image_size(e: Any, is_width: Any, image_width: Any, image_height: Any) -> None:
    """幅または高さの変更時にアスペクト比を維持"""

def show_dialog(page: Any, message: Any) -> None:
    """エラーダイアログを表示する共通関数"""

def confirm_exit(page: Any) -> None:
    """アプリ終了の確認ダイアログを表示"""

def process_pdf(
    pdf_path: Any,
    image_path: Any,
    save_path: Any,
    x_mm: Any,
    y_mm: Any,
    width_mm: Any,
    height_mm: Any,
    target_pages: Any,
    page_interval: Any,
    page: Any,
) -> None:
    """指定したPDFに画像を挿入"""
