"""A Flet developer's own app (packaging/user_app/stamp_app.py), which
imports only flet and pdf_module, driven on the virtual screen: where its
form lies, and one stamping of a PDF with it, closed as a person closes it."""

import os

from support import ROOT
from support.samples import make_image, make_pdf, stamped_pages
from support.screen import colour_bbox, dialog_box, ocr, path_in

APP = os.path.join(ROOT, "tests", "packaging", "user_app", "stamp_app.py")
WINDOW = (0, 0, 1000, 720)
READY = (0x2E, 0x7D, 0x32)  # stamp_app.READY
BUTTON = (54, 97, 142)  # a FilledButton in Flet's default theme
# The form as Flet lays it out: three fields and the button under them.
FIELDS = {"pdf": (300, 34), "image": (300, 92), "folder": (300, 150)}
BELOW_FIELDS = (0, 176, 600, 226)  # a focused field's border has the button's colour too


def stamp_and_close(launch, tmp_path, name, command, env=None):
    """Starts the user's app, stamps page 1 of a PDF with it, reads the
    notice, and closes it, answering the question."""
    pdf = make_pdf(tmp_path / "input.pdf", 3)
    image = make_image(tmp_path / "stamp.png", (120, 60), color=(200, 30, 30))
    out = tmp_path / "out"
    out.mkdir()
    s = launch(name, lambda img: colour_bbox(img, READY, WINDOW, 6), command=command, env=env)
    for field, value in (("pdf", pdf), ("image", image), ("folder", str(out))):
        s.fill(field, FIELDS[field], value)
    button = colour_bbox(s.screenshot("filled"), BUTTON, BELOW_FIELDS, 6)
    assert button, "no stamp button on the screen"
    s.click((button[0] + button[2]) / 2, (button[1] + button[3]) / 2)
    s.wait_event("run", timeout=60, state="end")
    box = s.wait_dialog(20, f"{s.name}-notice")
    assert box, f"no notice after the run:\n{s.output()[-3000:]}"
    text = ocr(s.last, box, name=f"{s.name}-notice-ocr")
    assert "PDF出力完了:" in text and path_in(str(out / "output.pdf"), text), text
    assert stamped_pages(str(out / "output.pdf")) == [1]
    s.keys("Escape")
    assert s.wait_shot(lambda img: dialog_box(img) is None, 20, f"{s.name}-dismissed")
    s.quit(check_question=True)
