"""Calls of pdf_module as a Flet app makes them, and wrong ones. The type
checkers must flag exactly the lines marked `# wrong`. Never run."""

from pathlib import Path

import flet as ft

import pdf_module as pm


def wire(page: ft.Page) -> None:
    pdf, image, folder = ft.TextField(), ft.TextField(), ft.TextField()
    width, height = ft.TextField(), ft.TextField()
    pages, every = ft.TextField(), ft.TextField()

    picker = ft.FilePicker(on_result=lambda e: pm.select_pdf(e, pdf))
    ft.FilePicker(on_result=lambda e: pm.select_image(e, image, width, height))
    ft.FilePicker(on_result=lambda e: pm.select_directory(e, folder))
    width.on_change = lambda e: pm.update_image_size(e, True, width, height)
    pm.update_image_size(None, False, width, height)
    pm.process_pdf(pdf.value, image.value, folder.value, "10", 10, 10.5, height.value or "",
                   pages.value, every.value, page)
    pm.process_pdf("in.pdf", "stamp.png", "", "1", "1", "1", "1", "1,3", "", page=page)
    pm.process_pdf(Path("in.pdf"), Path("stamp.png"), Path("out"), "1", "1", "1", "1", None, 2, page)
    pm.process_pdf(None, None, None, b"1", 1.5, True, 2, "1", None, page)
    pm.show_dialog(page, "PDF出力完了: output.pdf")
    pm.confirm_exit(page)
    points: float = pm.mm_to_pt(10) + pm.mm_to_pt(2.5)
    path: str = pm.get_unique_filename(".", "output.pdf")
    path = pm.get_unique_filename(Path("."), Path("output.pdf"))
    ratio: float | None = pm.original_ratio
    pm.ft.TextField(value=path)

    pm.mm_to_pt("10")  # wrong
    pm.get_unique_filename(".")  # wrong
    count: int = pm.get_unique_filename(".", "output.pdf")  # wrong
    pm.select_pdf(picker, pdf)  # wrong
    ft.FilePicker(on_result=lambda e: pm.select_pdf(e, pdf.value))  # wrong
    pm.update_image_size(None, True, width.value, height)  # wrong
    pm.process_pdf(pdf, image.value, folder.value, "10", "10", "20", "20", "1", "", page)  # wrong
    pm.process_pdf(pdf.value, image.value, folder.value, "10", "10", "20", "20", 1, "", page)  # wrong
    pm.process_pdf(pdf.value, image.value, folder.value, "10", "10", "20", height.value, "1", "", page)  # wrong
    pm.process_pdf("in.pdf", "stamp.png", "", None, "10", "20", "20", "1", "", page)  # wrong
    pm.process_pdf("in.pdf", "stamp.png", "", "10", "10", "20", "20", "", [2], page)  # wrong
    pm.process_pdf(b"in.pdf", "stamp.png", "", "10", "10", "20", "20", "1", "", page)  # wrong
    pm.get_unique_filename(b".", "output.pdf")  # wrong
    pm.process_pdf(pdf.value, image.value, folder.value, "10", "10", "20", "20", "1", "", page.window)  # wrong
    pm.show_dialog("PDF出力完了", page)  # wrong
    pm.confirm_exit(page, "はい")  # wrong
    pm.confirm_exit()  # wrong
