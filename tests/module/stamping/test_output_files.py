"""No file is overwritten and the input is only read, whatever the paths hold
and however runs overlap: a path with a NUL never reaches the C library, the
output name is claimed before the save, and a save cut short leaves nothing
of itself."""

import os
import sys
import threading

import fitz
import pytest

import pdf_module
from support.doubles import NoticePage
from support.procs import clean_output, run_python
from support.samples import make_image, make_pdf, stamped_pages

SAVE_FAILED = "【ERROR】PDFの保存に失敗: "
SAVED = "PDF出力完了: "


def tree(folder):
    """Every entry under folder with its bytes (None for a folder)."""
    found = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs:
            found[os.path.relpath(os.path.join(root, name), folder)] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


NUL_CASES = [
    # (label, pdf, image, output folder, what the run ends in)
    ("the output folder", "{pdf}", "{png}", "{chosen}\0junk", SAVE_FAILED + "embedded null byte"),
    ("the output folder, the input PDF's path before the NUL", "{pdf}", "{png}", "{pdf}\0",
     SAVE_FAILED + "embedded null byte"),
    ("the PDF path", "{pdf}\0junk", "{png}", "{chosen}", fitz.FileNotFoundError),
    ("the image path", "{pdf}", "{png}\0junk", "{chosen}", "【ERROR】ページ 1 への画像挿入に失敗: "),
]


@pytest.mark.parametrize("label, pdf, image, folder, outcome", NUL_CASES, ids=[c[0] for c in NUL_CASES])
def test_a_nul_in_a_path_writes_and_replaces_nothing(tmp_path, label, pdf, image, folder, outcome):
    work = tmp_path / "work"
    (work / "chosen").mkdir(parents=True)
    (work / "full" / "kept").mkdir(parents=True)
    (work / "full" / "kept" / "note.txt").write_text("mine")
    paths = {"pdf": make_pdf(work / "in.pdf", 3), "png": make_image(work / "stamp.png"),
             "chosen": str(work / "chosen")}
    before = tree(work)
    page = NoticePage()
    args = [p.format(**paths) for p in (pdf, image, folder)]
    if isinstance(outcome, type):
        with pytest.raises(outcome):
            pdf_module.process_pdf(*args, "10", "10", "20", "20", "1", "", page)
        assert page.notices == []
    else:
        pdf_module.process_pdf(*args, "10", "10", "20", "20", "1", "", page)
        assert len(page.notices) == 1 and page.notices[0].startswith(outcome), page.notices
    assert tree(work) == before


def test_runs_that_overlap_into_one_folder_each_keep_their_own_file(tmp_path):
    # Eight threads, three rounds each, each run stamping its own page of a
    # 40-page PDF: every success names a file of its own, and that file holds
    # that run's page and no other.
    pdf, png = make_pdf(tmp_path / "in.pdf", 40), make_image(tmp_path / "stamp.png")
    folder = tmp_path / "out"
    folder.mkdir()
    results, errors = [], []

    def stamp(worker):
        try:
            for round_ in range(3):
                page_number = worker * 3 + round_ + 1
                page = NoticePage()
                pdf_module.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", str(page_number), "", page)
                results.append((page_number, page.notices))
        except BaseException as exc:  # noqa: BLE001  (reported below, with the thread's own traceback)
            errors.append(exc)

    switching = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # threads switch as often as they can
    try:
        threads = [threading.Thread(target=stamp, args=(k,)) for k in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(switching)
    assert not errors, errors
    named = {}
    for page_number, notices in results:
        assert len(notices) == 1 and notices[0].startswith(SAVED), notices
        named[notices[0].removeprefix(SAVED)] = page_number
    assert len(named) == 24
    assert sorted(os.listdir(folder)) == sorted(os.path.basename(p) for p in named)
    for path, page_number in named.items():
        assert stamped_pages(path) == [page_number], path


def test_a_name_taken_since_it_was_chosen_goes_to_the_next_free_one(tmp_path, monkeypatch, capsys):
    # Another program writes output.pdf between the choice of the name and the
    # save: its file stays as it is, and the run saves and reports the next
    # free name.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "output.pdf_1.pdf").write_bytes(b"kept too")
    choose = pdf_module.get_unique_filename

    def chosen_then_taken(directory, base_name):
        path = choose(directory, base_name)
        with open(path, "wb") as f:
            f.write(b"someone else's")
        return path

    monkeypatch.setattr(pdf_module, "get_unique_filename", chosen_then_taken)
    page = NoticePage()
    pdf_module.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", "2", "", page)
    result = str(folder / "output.pdf_2.pdf")
    assert page.notices == [SAVED + result]
    assert capsys.readouterr().out.splitlines()[-1] == "処理完了: " + result
    assert (folder / "output.pdf").read_bytes() == b"someone else's"
    assert (folder / "output.pdf_1.pdf").read_bytes() == b"kept too"
    assert stamped_pages(result) == [2]
    assert sorted(os.listdir(folder)) == ["output.pdf", "output.pdf_1.pdf", "output.pdf_2.pdf"]


CUT_SHORT = """
import os, resource, signal, types
import fitz
import pdf_module
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG instead
doc = fitz.open({pdf!r})
doc.embfile_add("noise.bin", os.urandom(400_000))  # too big to compress below the limit
doc.save({big!r})
notices = []
page = types.SimpleNamespace(dialog=None, open=lambda d: notices.append(d.title.value), update=lambda: None)
resource.setrlimit(resource.RLIMIT_FSIZE, (200_000, resource.RLIM_INFINITY))
pdf_module.process_pdf({big!r}, {png!r}, {folder!r}, "10", "10", "20", "20", "1", "", page)
print(*notices, sep="\\n")
print(*sorted(os.listdir({folder!r})), sep="\\n")
"""


def test_a_save_cut_short_leaves_nothing_of_itself(tmp_path):
    # Under a file-size limit the save fails part way: the notice says so,
    # and neither a cut output.pdf_1.pdf nor the file it was written into is
    # left; the earlier output.pdf stays as it was.
    folder = tmp_path / "out"
    folder.mkdir()
    earlier = folder / "output.pdf"
    earlier.write_bytes(b"an earlier result")
    code = CUT_SHORT.format(pdf=make_pdf(tmp_path / "in.pdf", 2), big=str(tmp_path / "big.pdf"),
                            png=make_image(tmp_path / "stamp.png"), folder=str(folder))
    lines = clean_output(run_python(code)).splitlines()
    assert lines[0].startswith(SAVE_FAILED) and "File too large" in lines[0], lines
    assert lines[1:] == ["output.pdf"]
    assert earlier.read_bytes() == b"an earlier result"


def test_an_output_folder_that_cannot_hold_a_file_fails_as_before(tmp_path, monkeypatch):
    # Where no name can be claimed (the folder is missing), the library's
    # own error is what the notice says, naming the path it was given.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    page = NoticePage()
    missing = tmp_path / "missing"
    pdf_module.process_pdf(pdf, png, str(missing), "10", "10", "20", "20", "1", "", page)
    assert len(page.notices) == 1
    assert page.notices[0].startswith(SAVE_FAILED) and str(missing / "output.pdf") in page.notices[0]
    assert not missing.exists()


def test_a_save_to_what_is_not_a_text_path_is_left_to_the_library(tmp_path, monkeypatch):
    # A host's own naming may hand the save a file object: nothing is
    # claimed, and the document is saved as the library saves to it.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    import io

    class Sink(io.BytesIO):
        def __format__(self, spec):
            return "memory"

    sink = Sink()
    monkeypatch.setattr(pdf_module, "get_unique_filename", lambda directory, base_name: sink)
    page = NoticePage()
    pdf_module.process_pdf(pdf, png, str(tmp_path), "10", "10", "20", "20", "1", "", page)
    assert page.notices == [SAVED + "memory"]
    assert fitz.open("pdf", sink.getvalue()).page_count == 2
    assert sorted(os.listdir(tmp_path)) == ["in.pdf", "stamp.png"]
