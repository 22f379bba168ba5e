"""The window state (pdf_stamp.state) by itself, held against real runs: what it
announces against the pages a run stamps with exactly the inputs the state
hands it, what it refuses against what the run would do with those fields,
and where it says the stamp leaves the page against the stamped output."""

import fitz
import pytest
from PIL import Image, ImageChops

import pdf_module as pm
from pdf_stamp import document, preview, ranges
from pdf_stamp.form import INSIDE, OUTSIDE, PARTLY, fit
from pdf_stamp.state import State
from support.doubles import NoticePage
from support.samples import cut_pdf, make_pdf, stamped_pages
from support.stamping import run_request


pytestmark = pytest.mark.usefixtures("notice_ft")


def state_for(pdf, image, folder, **fields):
    s = State()
    s.edit(**{**dict(pdf=pdf, image=image, folder=str(folder), width="20", height="10"), **fields})
    s.set_document(preview.Renderer().describe(pdf))
    return s


# --- pages: what is announced is what the run stamps --------------------------------

L, A, O, E = ranges.LISTED, ranges.ALL, ranges.ODD, ranges.EVEN
PAGE_CASES = [
    # page field, interval, choice, page count, pages stamped, warned about
    ("1-3", "", L, 5, [1, 2, 3], ""),
    ("1, 3", "", L, 5, [1, 3], ""),
    ("2-", "", L, 5, [2, 3, 4, 5], ""),
    ("-2, 5", "", L, 5, [4, 5], ""),  # -2: the page before the last
    ("１－３、５", "", L, 6, [1, 2, 3, 5], ""),
    ("4 - 6 ,1", "", L, 6, [1, 4, 5, 6], ""),
    ("3-9", "", L, 5, [3, 4, 5], "「3-9」のうち 1〜5 の外は無視"),
    ("abc, 2", "", L, 5, [2], "「abc」はページ番号ではない"),
    ("0, 7, 2", "", L, 5, [2], "「7」は範囲外"),
    ("1", "2", L, 5, [1, 2, 4], ""),
    ("9", "3", L, 10, [3, 6, 9], ""),
    ("", "", A, 5, [1, 2, 3, 4, 5], ""),
    ("", "", O, 5, [1, 3, 5], ""),
    ("", "", E, 5, [2, 4], ""),
    ("9", "3", O, 4, [1, 3], ""),  # a choice stands for both fields
]


@pytest.mark.parametrize("text, every, choice, total, stamped, warned", PAGE_CASES)
def test_the_pages_announced_are_the_pages_the_run_stamps(tmp_path, png, text, every, choice, total,
                                                          stamped, warned):
    pdf = make_pdf(tmp_path / "in.pdf", total)
    s = state_for(pdf, png, tmp_path, pages=text, every=every, choice=choice)
    v = s.view()
    assert v.can_run, v.blocked
    assert list(v.pages) == stamped
    assert v.headline == f"全{total}ページ中 {', '.join(map(str, stamped))} ページに挿入"
    assert all(w.startswith("「") for w in v.warnings) and (warned in " ".join(v.warnings)) and \
        (bool(v.warnings) == bool(warned)), v.warnings
    assert run_request(s.request()).notices == [f"PDF出力完了: {tmp_path / 'output.pdf'}"]
    assert stamped_pages(str(tmp_path / "output.pdf")) == stamped


def test_without_a_page_count_only_what_needs_one_waits(tmp_path, png):
    broken = tmp_path / "broken.pdf"
    broken.write_bytes(b"%PDF-1.7\nnothing a reader can use\n")
    s = State()
    s.edit(pdf=str(broken), image=png, width="20", height="10", pages="1-3, 7")
    s.set_document(preview.Renderer().describe(str(broken)))
    assert s.view().can_run  # the run itself says what is wrong with the file
    assert s.request().pages == "1,2,3,7"
    for waits in ("2-", "1-200000"):
        assert not s.edit(pages=waits).can_run
    assert not s.edit(pages="", choice=O).can_run
    assert s.edit(choice=E).can_run and s.request().every == "2"


# --- what the state refuses, and what the run does with it -------------------------

REFUSED = [
    # field changes, what the window says (the run's own outcome follows)
    (dict(width=""), "幅 (mm) を入力してください"),
    (dict(width="-5"), "幅 (mm) は 0 より大きい数値にしてください"),
    (dict(height="0"), "高さ (mm) は 0 より大きい数値にしてください"),
    (dict(x="abc"), "X (mm) が数値ではありません: 「abc」"),
    (dict(y="nan"), "Y (mm) が数値ではありません: 「nan」"),
    (dict(x="1e999"), "X (mm) が数値ではありません: 「1e999」"),
    (dict(width="1e308"), "幅 (mm) が大きすぎます: 「1e308」"),  # finite, but not in points
    (dict(x="5e307", width="5e307"), "X (mm) と 幅 (mm)、Y (mm) と 高さ (mm) の和が大きすぎます"),
]


@pytest.mark.parametrize("changes, said", REFUSED, ids=[str(c) for c, _ in REFUSED])
def test_numbers_the_run_cannot_use_are_refused_naming_the_field(tmp_path, png, changes, said):
    pdf = make_pdf(tmp_path / "in.pdf", 2)
    s = state_for(pdf, png, tmp_path, pages="1")
    assert s.view().can_run
    v = s.edit(**changes)
    assert not v.can_run and v.blocked == said and said in v.warnings
    assert s.request() is None
    # The same fields handed to the run as they stand: it stops with an
    # error notice and writes nothing, or it says it is done and the page
    # shows no stamp.
    fields = {**dict(x="10", y="10", width="20", height="10"), **changes}
    notes = NoticePage()
    pm.process_pdf(pdf, png, str(tmp_path), fields["x"], fields["y"], fields["width"], fields["height"], "1", "",
                   notes)
    if notes.notices[-1].startswith("【ERROR】"):
        assert not (tmp_path / "output.pdf").exists()
    else:
        with fitz.open(tmp_path / "output.pdf") as out:
            assert red_bbox(out[0])[0] is None


def test_what_else_keeps_the_button_disabled(tmp_path, png):
    pdf = make_pdf(tmp_path / "in.pdf", 5)
    s = State()
    v = s.view()
    assert not v.can_run and v.headline == "PDFファイルを指定してください" and not v.warnings
    s = state_for(pdf, png, tmp_path, pages="1")
    cases = [
        (dict(image=""), "画像ファイルを指定してください"),
        (dict(pages="9"), "全5ページ中 挿入するページがありません"),
        (dict(pages="5-2"), "全5ページ中 挿入するページがありません"),
        (dict(pages="", every="0"), "ページ毎に 0 は使えません（処理が止まります）"),
        (dict(pages="", every="x"), "ページ毎「x」は整数ではありません（処理が止まります）"),
        (dict(folder=str(png)), f"保存先がフォルダではありません: {png}"),
    ]
    for changes, said in cases:
        v = s.edit(**changes)
        assert not v.can_run and v.blocked == said, (changes, v)
        s.edit(image=png, pages="1", every="", folder=str(tmp_path))
    assert s.view().can_run


def test_a_protected_pdf_is_said_to_be_protected_and_cannot_run(tmp_path, png):
    doc = fitz.open()
    doc.new_page()
    path = str(tmp_path / "locked.pdf")
    doc.save(path, encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="user", owner_pw="owner")
    s = state_for(path, png, tmp_path, pages="1")
    v = s.view()
    assert isinstance(v.problem, document.Problem) and v.problem.kind == document.PROTECTED
    assert not v.can_run and not v.pages
    assert v.headline == f"このPDFはパスワードで保護されているため、画像を挿入できません: {path}"


def test_an_empty_folder_field_means_the_pdfs_folder(tmp_path, png, monkeypatch):
    (tmp_path / "docs").mkdir()
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")
    pdf = make_pdf(tmp_path / "docs" / "in.pdf", 2)
    s = state_for(pdf, png, "", pages="2")
    v = s.view()
    assert v.destination == str(tmp_path / "docs")
    assert v.folder_hint == f"空のときはPDFと同じフォルダ: {tmp_path / 'docs'}"
    assert run_request(s.request()).notices == [f"PDF出力完了: {tmp_path / 'docs' / 'output.pdf'}"]
    assert list((tmp_path / "elsewhere").iterdir()) == []


def test_a_missing_folder_is_said_before_the_run(tmp_path, png):
    pdf = make_pdf(tmp_path / "in.pdf", 1)
    s = state_for(pdf, png, tmp_path / "new", pages="1")
    v = s.view()
    assert v.can_run  # the window offers to create it when the run starts
    assert f"保存先フォルダがありません（実行時に作成を確かめます）: {tmp_path / 'new'}" in v.warnings


# --- where the stamp sits on pages of every size and turn ---------------------------

SHEETS = [  # width, height, /Rotate, CropBox (None: the MediaBox)
    (595, 842, 0, None),
    (842, 595, 0, None),
    (595, 842, 90, None),
    (612, 792, 180, None),
    (595, 842, 270, None),
    (600, 800, 0, (50, 100, 550, 700)),
    (600, 800, 90, (50, 100, 550, 700)),
    (600, 800, 270, (50, 100, 550, 700)),
]


def sheets_pdf(path, sheets):
    doc = fitz.open()
    for w, h, rot, crop in sheets:
        page = doc.new_page(width=w, height=h)
        if crop:
            page.set_cropbox(fitz.Rect(*crop))
        page.set_rotation(rot)
    doc.save(path)
    return str(path)


def red_bbox(page):
    pix = page.get_pixmap(alpha=False)
    img = Image.frombytes("RGB", (pix.width, pix.height), pix.samples)
    r, g, b = img.split()
    mask = ImageChops.multiply(r.point(lambda v: 255 if v > 150 else 0), g.point(lambda v: 255 if v < 90 else 0))
    return mask.getbbox(), (pix.width, pix.height)


def check_placement(tmp_path, sheets, position):
    """The fit the state gives each page, against the stamped output
    rendered as a viewer shows it."""
    pdf = sheets_pdf(tmp_path / "sheets.pdf", sheets)
    image = str(tmp_path / "red.png")
    Image.new("RGB", (40, 20), (220, 20, 20)).save(image)
    x, y = position
    s = state_for(pdf, image, tmp_path, pages="1-", x=x, y=y, width="40", height="20")
    v = s.view()
    fits = [s.placement(n)[1] for n in v.pages]
    done = run_request(s.request()).notices[-1]
    assert done.startswith("PDF出力完了: ")
    rect = [t * 1.0 for t in v.rect]
    with fitz.open(done[len("PDF出力完了: "):]) as out:
        for page, where in zip(out, fits):
            found, (w, h) = red_bbox(page)
            if where == OUTSIDE:
                assert found is None, (page.number, found)
                continue
            assert found is not None, page.number
            seen = [max(0, rect[0]), max(0, rect[1]), min(w, rect[2]), min(h, rect[3])]
            assert max(abs(a - b) for a, b in zip(found, seen)) <= 1.5, (page.number, where, found, seen)
            assert (where == INSIDE) == (seen == rect), (page.number, where)
    return v, fits


POSITIONS = [("10", "10"), ("150", "250"), ("190", "200"), ("200", "100"), ("-10", "5"), ("180", "180")]


@pytest.mark.parametrize("position", POSITIONS, ids=["-".join(p) for p in POSITIONS])
def test_off_page_warnings_name_the_pages_where_the_stamp_leaves_the_page(tmp_path, position):
    v, fits = check_placement(tmp_path, SHEETS, position)
    for where, sentence in ((OUTSIDE, "ページの外に出ます（見えません）: "),
                            (PARTLY, "ページからはみ出します（一部が切れます）: ")):
        pages = [n for n, f in zip(v.pages, fits) if f == where]
        said = [w for w in v.warnings if w.startswith(sentence)]
        assert said == ([f"{sentence}{', '.join(map(str, pages))} ページ"] if pages else []), v.warnings


def test_one_position_meets_every_kind_of_page(tmp_path):
    _, fits = check_placement(tmp_path, SHEETS, ("150", "250"))
    assert fits == [INSIDE, OUTSIDE, OUTSIDE, INSIDE, OUTSIDE, OUTSIDE, OUTSIDE, OUTSIDE]
    _, fits = check_placement(tmp_path, SHEETS, ("190", "200"))
    assert fits == [PARTLY] * 5 + [OUTSIDE] * 3
    _, fits = check_placement(tmp_path, SHEETS[-3:], ("160", "150"))  # the CropBox's pages, shown 500 x 600 and 600 x 500
    assert fits == [PARTLY, INSIDE, INSIDE]


def test_fit_at_the_edges():
    page = (100.0, 50.0)
    assert fit((0, 0, 100, 50), page) == INSIDE
    assert fit((0.005, 0, 100.005, 50), page) == INSIDE  # rounding, not a miss
    assert fit((-1, 0, 99, 50), page) == PARTLY
    assert fit((100, 0, 120, 50), page) == OUTSIDE  # touching the edge shows nothing
    assert fit((20, -30, 40, -0.5), page) == OUTSIDE


def test_long_page_lists_stay_on_one_line(tmp_path):
    """A list that wrapped would break inside a word ("…（計1002ペー / ジ）")."""
    from pdf_stamp.pages import HEADLINE_ROOM, LINE_ROOM, text_width
    pdf = make_pdf(tmp_path / "long.pdf", 2500, size=(200, 200))
    s = state_for(pdf, str(tmp_path / "x.png"), tmp_path, pages=",".join(map(str, range(1, 2500, 7))),
                  x="60", y="5")
    v = s.view()
    assert len(v.pages) == 357
    assert text_width(v.headline) <= HEADLINE_ROOM, v.headline
    for line in v.warnings:
        assert text_width(line) <= LINE_ROOM, line
    assert v.headline.endswith("…（計357ページ） ページに挿入")
    assert v.warnings[0].startswith("ページからはみ出します（一部が切れます）: 1, 8, 15")
    assert v.warnings[0].endswith("…（計357ページ） ページ")


def test_a_pdf_repaired_on_opening_names_the_pages_it_may_have_lost(tmp_path, png):
    pdf, damaged = cut_pdf(tmp_path / "cut.pdf")
    s = state_for(pdf, png, tmp_path, pages="1-")
    v = s.view()
    from pdf_stamp.pages import LINE_ROOM, page_list_text, text_width
    [said] = [w for w in v.warnings if w.startswith("壊れたPDFを修復して読みました")]
    assert said.startswith(f"壊れたPDFを修復して読みました: ページ {page_list_text(list(damaged[:1]))}")
    assert said.endswith(" は欠けているか空の可能性があります") and text_width(said) <= LINE_ROOM, said
    assert damaged[-1] == 6 and v.can_run
    # What the run makes of those pages: nothing of the original is left on
    # them, or (PyMuPDF 1.28) the library refuses to stamp one of them.
    [notice] = run_request(s.request()).notices
    if notice.startswith("【ERROR】ページ "):
        assert int(notice.split()[1]) in damaged, notice
        assert not (tmp_path / "output.pdf").exists()
        return
    with fitz.open(tmp_path / "output.pdf") as out:
        assert all("page" not in out[n - 1].get_text() for n in damaged)
        assert "page 1" in out[0].get_text()


def test_a_path_that_names_no_file_is_said_before_the_run(tmp_path, png):
    missing = str(tmp_path / "missing.pdf")
    s = state_for(missing, png, tmp_path, pages="1")
    v = s.view()
    assert not v.can_run and v.blocked == v.headline == f"PDFを開けません: {missing}（ファイルが見つかりません）"
    assert s.request() is None
