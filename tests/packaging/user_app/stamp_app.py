"""A Flet developer's own app around pdf_module, as small as one gets: it
imports flet and pdf_module and nothing of this repository, and is packed
by `flet pack stamp_app.py` with no flags (tests/packaging/test_pack_hook.py). Only
the module's PyInstaller hook can bring what the module imports from C.

For whoever drives it from outside it appends one JSON line per field
change, focus change, stamping run and close request to the file
PDF_STAMP_TRACE names, as the window does."""

import json
import os

import flet as ft
import pdf_module as pm

READY = "#2E7D32"  # a block of this colour shows once the form is up


def trace(event, **data):
    path = os.environ.get("PDF_STAMP_TRACE")
    if path:
        with open(path, "a", encoding="utf-8") as f:
            f.write(json.dumps({"event": event, **data}, ensure_ascii=False) + "\n")


def main(page: ft.Page):
    page.title = "stamp"
    page.window.width, page.window.height = 1000, 720

    def field(name, label):
        return ft.TextField(label=label, width=600,
                            on_change=lambda e: trace("field", name=name, value=e.control.value),
                            on_focus=lambda e: trace("focus", name=name))

    pdf, image, folder = field("pdf", "PDF"), field("image", "Image"), field("folder", "Folder")

    def stamp(e):
        trace("run", state="start")
        pm.process_pdf(pdf.value, image.value, folder.value, "10", "10", "30", "20", "1", "", page)
        trace("run", state="end")

    def window_event(e):
        if e.type == ft.WindowEventType.CLOSE:
            trace("close")
            pm.confirm_exit(page)

    page.window.prevent_close = True
    page.window.on_event = window_event
    page.add(pdf, image, folder, ft.FilledButton("Stamp", on_click=stamp),
             ft.Container(bgcolor=READY, width=80, height=80))
    trace("ready")


ft.app(main)
