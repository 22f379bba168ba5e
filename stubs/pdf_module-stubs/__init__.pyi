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
    """Handles the image picker's result: proposes a print size and records the aspect ratio.

    The path of the first picked file goes into ``image_field.value`` as it
    is. The image is opened with Pillow; its pixel size and width per height
    are stored in ``original_width``, ``original_height`` and
    ``original_ratio``, and the fields get the print size in millimetres at
    the image's recorded resolution (its horizontal dpi for both sides, 72
    where none is recorded), rounded to 0.01 and written as text: 600 x 300
    pixels at 300 dpi give "50.8" and "25.4". The three fields are refreshed
    (``update()``), also after a cancelled pick, which changes nothing else.

    Shows no notice: a file Pillow cannot read raises its exception, with
    the path already in ``image_field``.
    """

def select_pdf(e: flet.FilePickerResultEvent, pdf_field: flet.TextField) -> None:
    """Handles the PDF picker's result: the first picked file's path goes into ``pdf_field.value``.

    The path is copied as it is, unchecked; the field is refreshed
    (``update()``), also after a cancelled pick, which leaves its value.
    Shows no notice; a failure raises.
    """

def select_directory(e: flet.FilePickerResultEvent, save_field: flet.TextField) -> None:
    """Handles the folder picker's result: the picked folder (``e.path``) goes into ``save_field.value``.

    The path is copied as it is, unchecked; the field is refreshed
    (``update()``), also after a cancelled pick, which leaves its value.
    Shows no notice; a failure raises.
    """

def mm_to_pt(mm: float) -> float:
    """Millimetres to PDF points: ``mm * 2.834`` (10 mm give 28.34 pt).

    The factor is 2.834, not 72 / 25.4. No check or rounding: a negative
    length gives a negative result; a str raises ``TypeError``.
    """

def get_unique_filename(directory: _Path, base_name: _Path) -> str:
    """The path to write in ``directory``: ``base_name`` where it is free, else the first free numbered name.

    Numbered names keep the base name whole: "output.pdf" is followed by
    "output.pdf_1.pdf", "output.pdf_2.pdf", ... The file is neither created
    nor reserved here; another writer may take the name before the caller
    saves (``process_pdf`` claims it before its save).
    """

# The event is never read, so a direct call may pass None.
def update_image_size(
    e: flet.ControlEvent | None,
    is_width: bool,
    image_width: flet.TextField,
    image_height: flet.TextField,
) -> None:
    """Keeps the two size fields in the picked image's aspect ratio.

    With ``is_width`` true, ``image_height.value`` becomes the width text
    divided by ``original_ratio``; with it false, ``image_width.value``
    becomes the height text times the ratio; rounded to 0.01 and written as
    text (ratio 1.5, width "100": height "66.67"). An empty edited field
    computes nothing; a text that is not a number is ignored silently. Both
    fields are refreshed (``update()``). Before any image was picked the
    ratio is None, and a number raises ``TypeError``.
    """

def show_dialog(page: flet.Page, message: str) -> None:
    """Shows ``message`` as the title of a new ``ft.AlertDialog`` on ``page``.

    Sets ``page.dialog``, calls ``page.open(page.dialog)`` and
    ``page.update()``. The dialog has no buttons; an earlier dialog is not
    closed. ``message`` goes to ``ft.Text`` unchanged. Needs a page with
    flet 0.26 to 0.28's ``open``: on flet 0.80 and later the
    ``AttributeError`` carries a note naming that range.
    """

def confirm_exit(page: flet.Page) -> None:
    """Asks "アプリを終了しますか？" in a dialog on ``page`` with the buttons "はい" and "いいえ".

    "はい" closes the page's current dialog and calls
    ``page.window.destroy()``; "いいえ" closes it and refreshes the page.
    Both act on ``page.dialog`` as it is when pressed. Typically called
    from the window's close event with ``page.window.prevent_close = True``.
    Needs flet 0.26 to 0.28's ``page.open`` and ``page.close``.
    """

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
    """Stamps the image file onto the chosen pages of the PDF and saves a new PDF.

    Position and size are millimetre texts (``float()`` reads them) from the
    top-left corner of the page as a viewer shows it, turned pages
    included. Pages: ``target_pages`` lists 1-based numbers separated by
    commas without spaces ("1,3"; a piece with a space, or beyond the
    document, is skipped); ``page_interval`` N stamps pages N, 2N, 3N, ...
    ("2": 2, 4, 6, ...); both together stamp the union. The result goes to
    ``save_path`` (the working folder when empty) under the name that
    ``get_unique_filename(folder, "output.pdf")`` gives, claimed before the
    save (a name another run takes meanwhile gives way to the next free
    one), in the folder as the save opened it, whatever happens to its path
    meanwhile; a failed save leaves nothing, and what a killed run left in
    the folder goes with the next run there. A PDF that PyMuPDF repairs on
    opening keeps its page count: a page whose object was lost is an empty
    page in the result. The input is only read.

    Every outcome is a notice through ``show_dialog(page, ...)``, and the
    call returns None: "PDF出力完了: <path>" after a save;
    "【ERROR】PDFと画像の両方を指定してください" (a path missing),
    "【ERROR】数値が正しく入力されていません" (a size that is not a number),
    "【ERROR】指定ページまたはページ毎を数字で入力してください" (no page choice),
    "【ERROR】ページ <n> への画像挿入に失敗: <error>" (an image PyMuPDF
    refuses), "【ERROR】PDFの保存に失敗: <error>". Standard output gets
    "DEBUG: Inserting image at <rect>" per page and "処理完了: <path>".

    Raises instead: a PDF that cannot be opened, an interval that is not an
    integer or is 0 (``ValueError``), a size of None (``TypeError``: pass a
    field's value as ``field.value or ""``).
    """
