"""The plain runs the window's and the command's figures are set against:
process_pdf on a PDF, its result then compacted as the window compacts
every result, with nothing of the window around it."""

import os
import shutil

import pdf_module as pm
from pdf_stamp import compact, run as stamp_run


def fresh(folder):
    """folder made anew, empty."""
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)


def stamped(pdf, image, out, size=("10", "10"), pages="", every="1", compacted=True):
    """The stamp at 10, 10 mm, `size` large, into out; the result's path."""
    page = stamp_run.RunPage()
    pm.process_pdf(pdf, image, out, "10", "10", *size, pages, every, page)
    assert page.texts[-1].startswith("PDF出力完了"), page.texts
    result = page.texts[-1].split(": ", 1)[1]
    if compacted:
        compact.compact(result)
    return result
