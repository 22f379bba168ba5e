"""The window's own logic held against what the module really does: the
page announcement against the pages a run stamps, the preview's box against
where a run puts the image, the render cache, the remembered settings and
the notices for failures."""

import fitz
import pytest
from PIL import Image, ImageChops

import pdf_module as pm
from pdf_stamp import notices, preview
from pdf_stamp.pages import announce
from pdf_stamp.pickers import NO_HELPER, dialog_helper
from pdf_stamp.run import Request
from pdf_stamp.settings import Settings
from doubles import Field, FilesEvent, NoticePage, Storage, cheap_ft, make_pdf, stamped_pages


@pytest.fixture
def notice_ft(monkeypatch):
    monkeypatch.setattr(pm, "ft", cheap_ft())


def run(pdf, image, folder, pages, every, sizes=("10", "10", "20", "10")):
    page = NoticePage()
    pm.process_pdf(pdf, image, str(folder), *sizes, pages, every, page)
    return page.notices


# --- the page announcement --------------------------------------------------

CASES = [
    # pages, every, page count
    ("1,3,4", "", 5),
    ("1, 3", "", 5),
    ("9", "", 5),
    ("0,6,-1,abc,", "", 5),
    ("1,,3,", "", 5),
    ("03,３", "", 5),
    ("5,5,1", "", 5),
    ("", "2", 5),
    ("", "1", 5),
    ("", "5", 5),
    ("", "6", 5),
    ("", " 2 ", 5),
    ("", "-2", 5),
    ("1", "2", 5),
    ("2,9", "3", 10),
    ("1", "", 1),
]


@pytest.mark.parametrize("target, every, total", CASES)
def test_announcement_names_the_pages_the_run_stamps(tmp_path, png, notice_ft, target, every, total):
    pdf = make_pdf(tmp_path / "in.pdf", total)
    a = announce(target, every, total)
    notes = run(pdf, png, tmp_path, target, every)
    assert notes == [f"PDF出力完了: {tmp_path / 'output.pdf'}"]
    assert a.pages == stamped_pages(str(tmp_path / "output.pdf"))
    assert a.can_run == bool(a.pages) and not a.error


@pytest.mark.parametrize("target, every", [("", "abc"), ("", "0"), ("1", " "), ("²", ""), ("1", "2.5")])
def test_inputs_that_stop_the_run_are_announced_and_block_the_button(tmp_path, png, notice_ft, target, every):
    pdf = make_pdf(tmp_path / "in.pdf", 5)
    a = announce(target, every, 5)
    assert a.error and not a.can_run
    with pytest.raises(ValueError):
        run(pdf, png, tmp_path, target, every)
    assert not (tmp_path / "output.pdf").exists()


def test_no_page_input_blocks_the_button_the_run_would_refuse(tmp_path, png, notice_ft):
    pdf = make_pdf(tmp_path / "in.pdf", 5)
    assert not announce("", "", 5).can_run
    assert run(pdf, png, tmp_path, "", "") == ["【ERROR】指定ページまたはページ毎を数字で入力してください"]


def test_every_skipped_piece_is_warned_about():
    a = announce("1,9, 3,,4", "", 5)
    assert a.text.split("\n")[0] == "全5ページ中 1, 4 ページに挿入"
    assert len(a.warnings) == 3
    assert "「9」は範囲外" in a.warnings[0] and "1〜5" in a.warnings[0]
    assert "「␣3」は数字だけではない" in a.warnings[1]
    assert "空の項目" in a.warnings[2]
    assert announce("1,3,4", "", 5).text == "全5ページ中 1, 3, 4 ページに挿入"
    assert not announce("9", "", 5).can_run  # nothing left to stamp
    assert "挿入するページがありません" in announce("", "6", 5).text


def test_without_a_page_count_the_run_decides():
    """A PDF that does not open yet: the pieces are still judged, and the
    button stays usable so that the run can say what is wrong."""
    a = announce("1, 3", "", None)
    assert a.can_run and not a.known and len(a.warnings) == 1
    assert not announce(" 3", "", None).can_run
    assert not announce("", "x", None).can_run


def test_long_page_lists_are_shortened():
    a = announce("", "1", 1000)
    assert a.text == "全1000ページ中 1〜1000 ページに挿入"
    assert announce("", "2", 40).text.endswith("…（計20ページ） ページに挿入")


# --- the preview against the stamped output -------------------------------------

PAGES = [  # width, height, rotation
    (595, 842, 0),
    (842, 595, 0),
    (200, 300, 0),
    (612, 792, 90),
    (595, 842, 180),
    (300, 500, 270),
]
# Pages whose box does not begin at the origin: MediaBox and CropBox in the
# PDF's own space, as cropping tools, scanners and imposition tools write them.
BOXES = {"CropBox inset": ((0, 0, 595, 842), (50, 60, 545, 782)),
         "MediaBox moved": ((100, 200, 695, 1042), None),
         "both": ((100, 200, 695, 1042), (150, 260, 645, 982)),
         "CropBox beyond": ((0, 0, 595, 842), (-50, -60, 645, 902))}
BOXED = [(name, rot) for name in BOXES for rot in (0, 90, 180, 270)]


def two_tone(path):
    """Red left half, green right half: shows where the image lands and
    that it stands upright."""
    img = Image.new("RGB", (80, 40), (220, 20, 20))
    img.paste((20, 200, 20), (40, 0, 80, 40))
    img.save(path)
    return str(path)


def coloured_bbox(pix, colour, tolerance=60):
    img = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    r, g, b = (ch.point(lambda v, c=c: 255 if abs(v - c) < tolerance else 0) for ch, c in zip(img.split(), colour))
    return ImageChops.multiply(ImageChops.multiply(r, g), b).getbbox()


@pytest.fixture
def mixed_pdf(tmp_path):
    doc = fitz.open()
    for w, h, rot in PAGES:
        page = doc.new_page(width=w, height=h)
        page.insert_text((20, 40), f"{w}x{h} /Rotate {rot}")
        page.set_rotation(rot)
    for name, rot in BOXED:
        page = doc.new_page(width=595, height=842)
        page.insert_text((120, 300), f"{name} /Rotate {rot}")
        for key, box in zip(("MediaBox", "CropBox"), BOXES[name]):
            if box:
                doc.xref_set_key(page.xref, key, "[{} {} {} {}]".format(*box))
        page.set_rotation(rot)
    path = tmp_path / "mixed.pdf"
    doc.save(path)
    return str(path)


@pytest.mark.parametrize("index", range(len(PAGES) + len(BOXED)),
                         ids=[f"{w}x{h}-rot{r}" for w, h, r in PAGES] + [f"{b}-rot{r}" for b, r in BOXED])
def test_preview_box_is_where_the_run_puts_the_image(tmp_path, mixed_pdf, notice_ft, index):
    sizes = ("12.5", "30", "40", "20")
    image = two_tone(tmp_path / "tone.png")
    notes = run(mixed_pdf, image, tmp_path, str(index + 1), "", sizes)
    assert notes[-1].startswith("PDF出力完了: ")
    total = preview.Renderer().page_count(mixed_pdf)
    assert announce(str(index + 1), "", total).pages == stamped_pages(str(tmp_path / "output.pdf")) == [index + 1]
    r = preview.Renderer().render(mixed_pdf, index)
    expect = preview.stamp_rect(*sizes)

    with fitz.open(tmp_path / "output.pdf") as doc:
        page = doc[index]
        assert (r.page_width, r.page_height) == (page.rect.width, page.rect.height)
        (xref, *_), = page.get_images()
        # The library makes a turned page's rotation matrix for its whole
        # CropBox; the image's rectangle lies in the unturned space of the
        # part a viewer shows, so the turn is moved to put that part at 0, 0.
        turn = page.rotation_matrix
        unturned = page.rect * page.derotation_matrix
        corner = (fitz.Rect(0, 0, unturned.width, unturned.height) * turn).tl
        shown = page.get_image_rects(xref)[0] * turn * fitz.Matrix(1, 0, 0, 1, -corner.x, -corner.y)
        mm = 1 / pm.mm_to_pt(1)
        assert max(abs(a - b) for a, b in zip(shown, expect)) * mm < 0.5, (shown, expect)
        # The output rendered at the preview's scale: red and green halves
        # where the preview draws the box, side by side and upright.
        pix = page.get_pixmap(matrix=fitz.Matrix(r.zoom, r.zoom), alpha=False)
    assert (pix.width, pix.height) == (r.width, r.height)
    red, green = coloured_bbox(pix, (220, 20, 20)), coloured_bbox(pix, (20, 200, 20))
    x0, y0, x1, y1 = (v * r.zoom for v in expect)
    assert red and green
    assert abs(red[0] - x0) <= 1.5 and abs(green[2] - x1) <= 1.5
    assert abs(red[1] - y0) <= 1.5 and abs(red[3] - y1) <= 1.5
    assert red[2] <= green[0] + 1  # red on the left: upright


def test_each_page_is_rendered_once_at_pane_size(tmp_path, monkeypatch):
    pdf = make_pdf(tmp_path / "in.pdf", 3)
    renders = []
    real = fitz.Page.get_pixmap
    monkeypatch.setattr(fitz.Page, "get_pixmap", lambda self, **kw: renders.append(self.number) or real(self, **kw))
    r = preview.Renderer()
    first = r.render(pdf, 2)
    assert r.render(pdf, 2) is first and renders == [2]
    assert max(first.width / preview.PANE_W, first.height / preview.PANE_H) == pytest.approx(1, abs=0.01)
    make_pdf(tmp_path / "in.pdf", 4, size=(300, 300))  # the file changed: rendered afresh
    assert r.page_count(pdf) == 4 and r.render(pdf, 2) is not first and renders == [2, 2]


def test_box_follows_the_module_conversion():
    assert preview.stamp_rect("10", "20", "50", "20") == (28.34, 56.68, 170.04000000000002, 113.36)
    assert preview.stamp_rect("", "0", "1", "1") is None
    assert preview.to_mm(pm.mm_to_pt(73.25)) in (73.2, 73.3)


# --- remembered settings -----------------------------------------------------------

def test_settings_survive_a_restart_and_forget_vanished_folders(tmp_path):
    storage = Storage()
    s = Settings(storage, folder=str(tmp_path / "data"))
    pdf = make_pdf(tmp_path / "in.pdf", 1)
    gone = tmp_path / "gone"
    gone.mkdir()
    s.remember_folder("pdf_dir", pdf)
    s.remember_folder("output_dir", str(gone))
    s.remember_fields({"x": "12.5", "pages": "1,3", "every": ""})
    gone.rmdir()
    kept = Settings(storage, folder=str(tmp_path / "data")).load()
    assert kept == {"x": "12.5", "pages": "1,3", "every": "", "pdf_dir": str(tmp_path)}


def test_a_failing_storage_costs_only_the_memory(capsys, tmp_path):
    class Broken:
        def get(self, key):
            raise TimeoutError("no answer")

        set = get

    blocked = tmp_path / "blocked"
    blocked.write_text("")  # a file where the settings' folder would be: nothing can be kept
    s = Settings(Broken(), folder=str(blocked / "pdf_stamp"))
    assert s.load() == {}
    assert s.load_old() == {}  # the client's old storage, which does not answer, is not waited for
    s.remember_fields({"x": "1"})
    err = capsys.readouterr().err
    assert "the settings cannot be kept" in err and "Traceback" not in err


# --- notices --------------------------------------------------------------------------

def test_failures_of_module_calls_become_notices_naming_the_file(tmp_path, notice_ft, capsys):
    page = NoticePage()
    missing = str(tmp_path / "missing.pdf")
    request = Request(missing, "stamp.png", "", "1", "1", "1", "1", "1", "")
    ok, _ = notices.guarded(page, lambda exc: notices.run_failure(request, exc), pm.process_pdf,
                            missing, "stamp.png", "", "1", "1", "1", "1", "1", "", page)
    assert not ok
    assert page.notices == [f"【ERROR】PDFを開けません: {missing}\n（ファイルが見つかりません）"]
    assert "Traceback" in capsys.readouterr().err

    not_image = tmp_path / "notes.txt"
    not_image.write_text("hello")
    fields = [Field(n) for n in ("image", "w", "h")]
    notices.guarded(page, lambda exc: notices.image_failure(str(not_image), exc), pm.select_image,
                    FilesEvent(str(not_image)), *fields)
    assert page.notices[-1].startswith(f"【ERROR】画像を読み込めません: {not_image}\n（画像として読めません: ")

    broken = tmp_path / "broken.pdf"
    broken.write_text("not a pdf")
    # The notices come as parts; shown as a notice shows them:
    shown = notices.shown
    assert shown(notices.pdf_failure(str(broken), fitz.FileDataError("x"))).endswith("（PDFとして読めません）")
    assert shown(notices.pdf_failure(str(tmp_path), fitz.FileDataError("x"))).endswith("PDFファイルを指定してください）")


def test_picker_without_a_dialog_helper_is_detected(monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path))
    assert dialog_helper() is None
    (tmp_path / "zenity").write_text("#!/bin/sh\n")
    (tmp_path / "zenity").chmod(0o755)
    assert dialog_helper() == "zenity"
    said = notices.shown(NO_HELPER)
    assert "zenity" in said and "kdialog" in said and "qarma" in said
    assert said.startswith("【ERROR】") and not NO_HELPER.sentence().startswith("【ERROR】")  # marked only as shown
