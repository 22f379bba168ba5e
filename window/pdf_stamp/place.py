"""The stamp's place moved by the window: nudged by the arrow keys, put in
a corner or the centre of the page shown, brought back onto it. Each is a
function of the fields and the page, in the texts the fields show."""

import math

import pdf_module as pm

from pdf_stamp import document
from pdf_stamp.form import mm_text, number


def floor_tenth(mm):
    return math.floor(mm * 10 + 1e-9) / 10



def shown_size_mm(doc, shown):
    if not isinstance(doc, document.Document) or not doc.pages:
        return None
    w, h = doc.sizes[max(1, min(doc.pages, shown)) - 1]
    per_mm = pm.mm_to_pt(1.0)
    return w / per_mm, h / per_mm


def nudged(f, dx_mm, dy_mm):
    """(x, y) texts moved by the given millimetres, or None."""
    x, y = number(f.x), number(f.y)
    if x is None or y is None:
        return None
    return mm_text(x + dx_mm), mm_text(y + dy_mm)


def preset_place(f, doc, shown, where):
    """(x, y) texts that put the stamp in a corner ("top-left", "top-right",
    "bottom-left", "bottom-right") or the centre ("centre") of the shown
    page, `margin` millimetres from its edges. None when the page or the
    size is not known."""
    page, w, h, m = shown_size_mm(doc, shown), number(f.width), number(f.height), number(f.margin)
    if page is None or w is None or h is None:
        return None
    m = max(0.0, m or 0.0)
    pw, ph = page
    if where == "centre":
        return mm_text((pw - w) / 2), mm_text((ph - h) / 2)
    x = {"left": m, "right": floor_tenth(pw - w - m)}
    y = {"top": m, "bottom": floor_tenth(ph - h - m)}
    row, column = where.split("-")
    return mm_text(x[column]), mm_text(y[row])


def brought_back(f, doc, shown):
    """(x, y) texts of the nearest place on the shown page where the stamp
    fits whole (its top-left corner on the page when it is larger)."""
    page, x, y, w, h = shown_size_mm(doc, shown), number(f.x), number(f.y), number(f.width), number(f.height)
    if page is None or None in (x, y, w, h):
        return None
    pw, ph = page
    # Down to the 0.1 mm the fields show: rounded up, it would stick out again.
    return mm_text(max(0.0, min(x, floor_tenth(pw - w)))), mm_text(max(0.0, min(y, floor_tenth(ph - h))))
