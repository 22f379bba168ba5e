"""The smallest window around pdf_module: a Flet app (0.28 line) whose form
hands its fields and page to the module's handlers. Run it with
`.venv/bin/python examples/app.py`; the full window (preview, announced
pages, notices for failures) is the package pdf_stamp in window/, started
by `make app`."""

import flet as ft

import pdf_module as pm


def main(page: ft.Page):
    page.title = "PDF画像挿入"
    page.window.width, page.window.height = 760, 520

    pdf = ft.TextField(label="PDFファイル", expand=True, autofocus=True)
    image = ft.TextField(label="画像ファイル", expand=True)
    folder = ft.TextField(label="保存先フォルダ（空なら作業フォルダ）", expand=True)
    x = ft.TextField(label="X (mm)", value="10", width=110)
    y = ft.TextField(label="Y (mm)", value="10", width=110)
    width = ft.TextField(label="幅 (mm)", width=110)
    height = ft.TextField(label="高さ (mm)", width=110)
    pages = ft.TextField(label="指定ページ（例: 1,3）", width=220)
    every = ft.TextField(label="ページ毎（例: 2）", width=200)

    # Editing one size keeps the picked image's aspect ratio.
    width.on_change = lambda e: pm.update_image_size(e, True, width, height)
    height.on_change = lambda e: pm.update_image_size(e, False, width, height)

    pdf_picker = ft.FilePicker(on_result=lambda e: pm.select_pdf(e, pdf))
    image_picker = ft.FilePicker(on_result=lambda e: pm.select_image(e, image, width, height))
    folder_picker = ft.FilePicker(on_result=lambda e: pm.select_directory(e, folder))
    page.overlay.extend([pdf_picker, image_picker, folder_picker])

    def stamp(e):
        # A field's value is typed str | None; the sizes take a text (empty,
        # it is the module's notice for a size that is not a number).
        x_mm, y_mm, w_mm, h_mm = (f.value or "" for f in (x, y, width, height))
        pm.process_pdf(pdf.value, image.value, folder.value, x_mm, y_mm, w_mm, h_mm,
                       pages.value, every.value, page)

    # Closing the window asks first; the module's handlers close it or not.
    page.window.prevent_close = True
    page.window.on_event = lambda e: pm.confirm_exit(page) if e.type == ft.WindowEventType.CLOSE else None

    page.add(
        ft.Row([pdf, ft.ElevatedButton("PDFを選択", on_click=lambda _: pdf_picker.pick_files(
            allowed_extensions=["pdf"]))]),
        ft.Row([image, ft.ElevatedButton("画像を選択", on_click=lambda _: image_picker.pick_files(
            file_type=ft.FilePickerFileType.IMAGE))]),
        ft.Row([folder, ft.ElevatedButton("フォルダを選択", on_click=lambda _: folder_picker.get_directory_path())]),
        ft.Row([x, y, width, height]),
        ft.Row([pages, every]),
        ft.FilledButton("PDFに画像を挿入", on_click=stamp),
    )


if __name__ == "__main__":
    ft.app(main)
