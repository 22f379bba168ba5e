import fitz  # The module as plain Python: every line that src/ names for a traceback entry is the line of
from PIL import Image  # the same statement here, so the twins' entries are the module's. The tests hold each
import os  # entry and notice against them, the benchmarks time the module beside them. Their globals
import flet as ft  # mirror the module's namespace.


original_width = None
original_height = None
original_ratio = None

def select_image(e, image_field, width_field, height_field):
    global original_width, original_height, original_ratio

    if e.files:
        image_path = e.files[0].path
        image_field.value = image_path


        with Image.open(image_path) as img:
            original_width, original_height = img.size
            dpi = img.info.get("dpi", (72, 72))[0]

            width_mm = round(original_width / dpi * 25.4, 2)
            height_mm = round(original_height / dpi * 25.4, 2)

            original_ratio = original_width / original_height

            width_field.value = str(width_mm)
            height_field.value = str(height_mm)

    image_field.update()
    width_field.update()
    height_field.update()


def select_pdf(e, pdf_field):

    if e.files:
        pdf_field.value = e.files[0].path
    pdf_field.update()

def select_directory(e, save_field):

    if e.path:
        save_field.value = e.path
    save_field.update()


def mm_to_pt(mm):

    return mm * 2.834


def get_unique_filename(directory, base_name):

    base_path = os.path.join(directory, base_name)
    if not os.path.exists(base_path):
        return base_path
    i = 1
    while os.path.exists(os.path.join(directory, f"{base_name}_{i}.pdf")):
        i += 1
    return os.path.join(directory, f"{base_name}_{i}.pdf")


def update_image_size(e, is_width, image_width, image_height):

    try:

        if is_width and image_width.value:
            width_mm = float(image_width.value)
            image_height.value = str(round(width_mm / original_ratio, 2))
        elif not is_width and image_height.value:
            height_mm = float(image_height.value)
            image_width.value = str(round(height_mm * original_ratio, 2))
    except ValueError:
        pass

    image_width.update()
    image_height.update()


def show_dialog(page, message):

    dlg = ft.AlertDialog(title=ft.Text(message))
    page.dialog = dlg
    page.open(page.dialog)
    page.update()

def confirm_exit(page):

    def on_yes(e):
        page.close(page.dialog)

        page.window.destroy()

    def on_no(e):
        page.close(page.dialog)
        page.update()

    dlg = ft.AlertDialog(
        title=ft.Text("アプリを終了しますか？"),
        actions=[
            ft.TextButton("はい", on_click=on_yes),
            ft.TextButton("いいえ", on_click=on_no),
        ],
    )

    page.dialog = dlg
    page.open(page.dialog)
    page.update()


def process_pdf(pdf_path, image_path, save_path, x_mm, y_mm, width_mm, height_mm, target_pages, page_interval, page):

    if not pdf_path or not image_path:
        show_dialog(page, "【ERROR】PDFと画像の両方を指定してください")
        return

    doc = fitz.open(pdf_path)
    total_pages = len(doc)

    try:
        x, y = mm_to_pt(float(x_mm)), mm_to_pt(float(y_mm))
        width, height = mm_to_pt(float(width_mm)), mm_to_pt(float(height_mm))
    except ValueError:
        show_dialog(page, "【ERROR】数値が正しく入力されていません")
        return

    pages_to_insert = set()
    if not target_pages and not page_interval:
        show_dialog(page, "【ERROR】指定ページまたはページ毎を数字で入力してください")
        return
    if target_pages:
        pages_to_insert.update(
            [int(p) - 1 for p in target_pages.split(",") if p.isdigit() and 1 <= int(p) <= total_pages])
    if page_interval:
        interval = int(page_interval)
        pages_to_insert.update(range(interval - 1, total_pages, interval))

    for page_num in pages_to_insert:
        try:
            pdf_page = doc[page_num]
            rect = fitz.Rect(x, y, x + width, y + height)
            print(f"DEBUG: Inserting image at {rect}")
            _insert_upright(pdf_page, rect, image_path)
        except Exception as e:
            show_dialog(page, f"【ERROR】ページ {page_num + 1} への画像挿入に失敗: {e}")
            return

    directory = save_path if save_path else os.getcwd()
    base_name = "output.pdf"
    unique_filename = get_unique_filename(directory, base_name)

    try:
        unique_filename = _claimed_save(doc, unique_filename, directory, base_name)
        doc.close()
        print(f"処理完了: {unique_filename}")

        show_dialog(page, f"PDF出力完了: {unique_filename}")
    except Exception as e:
        show_dialog(page, f"【ERROR】PDFの保存に失敗: {e}")


def _insert_upright(pdf_page, rect, image_path):
    """Step 145 of process_pdf: on a turned page the rectangle, asked for as a
    viewer shows the page, is mapped back and moved onto the part of the page
    that a viewer shows, and the image turned with the page."""
    rotation = getattr(pdf_page, "rotation", 0)
    if rotation:
        pdf_page.insert_image(_unturned(pdf_page, rect), filename=image_path, rotate=rotation)
    else:
        pdf_page.insert_image(rect, filename=image_path)


def _unturned(pdf_page, rect):
    unturn, box, media = pdf_page.derotation_matrix, pdf_page.cropbox, pdf_page.mediabox
    seen = pdf_page.rect * unturn
    shown = box & fitz.Rect(media.x0, 0, media.x1, media.height)
    shift = fitz.Matrix(1, 0, 0, 1, shown.x0 - seen.x0, shown.y0 + box.height - media.y1 - seen.y0)
    return rect * unturn * shift


def _claimed_save(doc, path, directory, base_name):
    """Step 155 of process_pdf: the document saved beside a name claimed
    first (created empty, exclusively), then renamed over the claim; a name
    taken since it was chosen gives way to the first free one now, and a
    failed save leaves nothing. Returns the path that holds the result."""
    if not isinstance(path, str):
        doc.save(path)
        return path
    if "\0" in path:
        raise ValueError("embedded null byte")
    try:
        held = _fs.open(path, _fs.O_WRONLY | _fs.O_CREAT | _fs.O_EXCL | _fs.O_CLOEXEC, 0o666)
    except FileExistsError:
        path, held = _claim_free(directory, base_name)
    except OSError:
        doc.save(path)
        return path
    folder, name = _fs.path.split(path)
    beside = _fs.path.join(folder, f".{name}.{_fs.getpid():x}-{next(_saves):x}-{_time.time_ns():x}.part")
    try:
        doc.save(beside)
        if _fs.path.lexists(beside):
            _fs.rename(beside, path)
        else:
            _release(path, held)
    except BaseException:
        if _fs.path.lexists(beside):
            _fs.unlink(beside)
        _release(path, held)
        raise
    finally:
        _fs.close(held)
    return path


def _claim_free(directory, base_name):
    i = 0
    while True:
        path = os.path.join(directory, f"{base_name}_{i}.pdf" if i else base_name)
        try:
            return path, _fs.open(path, _fs.O_WRONLY | _fs.O_CREAT | _fs.O_EXCL | _fs.O_CLOEXEC, 0o666)
        except FileExistsError:
            i += 1


def _release(path, held):
    try:
        if _fs.path.samestat(_fs.lstat(path), _fs.fstat(held)):
            _fs.unlink(path)
    except OSError:
        pass


import itertools as _itertools  # noqa: E402  (below the twins, whose lines are the module's)
import os as _fs  # noqa: E402  (the file system itself, not the module-level os a host may replace)
import time as _time  # noqa: E402

_saves = _itertools.count(1)
