"""The stamp command run as a terminal or a scheduled job runs it, in a
subprocess on real PDFs: a folder of mixed PDFs (each left out named with
why, standard output the results' paths and nothing else), the same folder
a second time (its own results left out, no file replaced), --dry-run
(nothing written, the names said), --json, an image or an input that is
not there, usage errors as argparse reports them, the size proposed from
the image's resolution, and Ctrl+C or SIGTERM mid-batch leaving only whole
results."""

import fcntl
import hashlib
import json
import os
import pty
import re
import select
import signal
import struct
import subprocess
import sys
import termios

import fitz
import pytest

from pdf_stamp import document
from support import procs
from support.samples import cut_pdf, make_image, make_pdf, stamped_pages

FAR = 0.1 * 2.834  # 0.1 mm in the module's own points


def command(*args, env=None, timeout=120, **popen):
    full = dict(os.environ, **(env or {}))
    return procs.run([sys.executable, "-m", "pdf_stamp", *map(str, args)], env=full, timeout=timeout, **popen)


def digests(folder):
    """{name: sha256} of every file in folder, hidden ones and subfolders' too."""
    out = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


def locked(path):
    doc = fitz.open()
    doc.new_page()
    doc.save(path, encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="u", owner_pw="o")


def marked(path):
    with fitz.open(path) as doc:
        return document.is_result(doc)


@pytest.fixture
def mixed(tmp_path):
    """A folder as a person's invoices folder holds it: two PDFs of other
    lengths, a password-protected one, a file named .pdf that is none, a
    result of an earlier run renamed, a hidden PDF and a subfolder; and the
    stamp."""
    src = tmp_path / "請求書"
    src.mkdir()
    make_pdf(src / "a.pdf", 3)
    make_pdf(src / "b 2027年1月.pdf", 5)
    locked(src / "locked.pdf")
    (src / "notes.pdf").write_text("not a PDF")
    (src / ".hidden.pdf").write_bytes((src / "a.pdf").read_bytes())
    (src / "old").mkdir()
    make_pdf(src / "old" / "deeper.pdf", 1)
    image = make_image(tmp_path / "seal.png", (60, 60))
    first = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1",
                    "--out", tmp_path / "earlier", src / "a.pdf")
    assert first.returncode == 0, first.stderr
    os.rename(tmp_path / "earlier" / "a_stamped.pdf", src / "renamed result.pdf")
    return src, image


def stamp_mixed(src, image, *more):
    return command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "最終", *more, src)


def test_a_folder_of_mixed_pdfs(mixed):
    src, image = mixed
    before = digests(src)
    done = stamp_mixed(src, image)
    assert done.returncode == 1, done.stderr  # some were left out
    made = [str(src / "a_stamped.pdf"), str(src / "b 2027年1月_stamped.pdf")]
    assert done.stdout.splitlines() == made
    # Each result whole, marked, and stamped on its own last page only.
    assert [stamped_pages(p) for p in made] == [[3], [5]]
    assert all(marked(p) for p in made)
    # Nothing replaced, nothing left beside the results.
    after = digests(src)
    assert {k: v for k, v in after.items() if k in before} == before
    assert set(after) - set(before) == {"a_stamped.pdf", "b 2027年1月_stamped.pdf"}
    said = done.stderr
    for name, why in (("renamed result.pdf", "このアプリの出力"), ("locked.pdf", "パスワード"),
                      ("notes.pdf", "PDFファイルではありません")):
        assert any(name in line and why in line for line in said.splitlines()), (name, said)
    assert "最終ページ（各PDFの）" in said
    assert "サブフォルダ 1 個と隠しPDF 1 個は読みません" in said
    assert "4 個のPDFを処理しました: 保存 2 個・スキップ 2 個（ほかにPDFではないファイル 1 個）" in said.splitlines(), said
    # Standard error is no terminal here: a line per PDF as it is done with, out of all of them.
    assert [line.split("]")[0] for line in said.splitlines() if line.startswith("[")] == \
        [f"[{i}/5" for i in range(1, 6)]


def test_a_second_run_leaves_its_results_out_and_replaces_nothing(mixed):
    src, image = mixed
    stamp_mixed(src, image)
    before = digests(src)
    again = stamp_mixed(src, image)
    assert again.returncode == 1
    assert again.stdout.splitlines() == [str(src / "a_stamped_1.pdf"), str(src / "b 2027年1月_stamped_1.pdf")]
    assert [stamped_pages(p) for p in again.stdout.splitlines()] == [[3], [5]]  # one stamp, not two
    after = digests(src)
    assert {k: v for k, v in after.items() if k in before} == before
    for name in ("a_stamped.pdf", "b 2027年1月_stamped.pdf", "renamed result.pdf"):
        assert any(name in line and "このアプリの出力" in line for line in again.stderr.splitlines()), name


def test_a_dry_run_writes_nothing_and_says_what_it_would_do(mixed, tmp_path):
    src, image = mixed
    (src / "a_stamped.pdf").write_bytes(b"someone else's file")  # taken: the result would be numbered
    before = digests(tmp_path)
    done = stamp_mixed(src, image, "--dry-run", "--out", tmp_path / "new folder")
    assert (done.returncode, done.stdout) == (1, "")
    assert digests(tmp_path) == before and not (tmp_path / "new folder").exists()
    said = done.stderr
    assert f"→ {tmp_path / 'new folder' / 'a_stamped.pdf'}" in said
    assert f"→ {tmp_path / 'new folder' / 'b 2027年1月_stamped.pdf'}" in said
    assert "ないため作成します" in said and "何も書き込んでいません" in said
    beside = stamp_mixed(src, image, "--dry-run", "--json")
    plan = json.loads(beside.stdout)
    assert plan["dry_run"] is True and plan["counts"]["planned"] == 2
    assert {os.path.basename(f["pdf"]): os.path.basename(f["output"] or "") for f in plan["files"]
            if f["status"] == "planned"} == {"a.pdf": "a_stamped_1.pdf", "b 2027年1月.pdf": "b 2027年1月_stamped.pdf"}
    assert digests(tmp_path) == before



def test_a_dry_run_says_a_name_with_a_newline_on_one_line(tmp_path):
    """The plan is for a person: each name whole on its line, as the window
    shows it; the JSON keeps the path as it is."""
    make_pdf(tmp_path / "1月\n請求書.pdf", 1)
    image = make_image(tmp_path / "seal.png")
    args = ("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1", "--dry-run")
    done = command(*args, tmp_path / "1月\n請求書.pdf")
    assert done.returncode == 0, done.stderr
    assert f"　→ {tmp_path}/1月␤請求書_stamped.pdf" in done.stderr.splitlines(), done.stderr
    plan = json.loads(command(*args, "--json", tmp_path / "1月\n請求書.pdf").stdout)
    assert plan["files"][0]["output"] == str(tmp_path / "1月\n請求書_stamped.pdf")

def test_json_is_the_summary_and_all_of_standard_output(mixed):
    src, image = mixed
    done = stamp_mixed(src, image, "--json")
    assert done.returncode == 1
    summary = json.loads(done.stdout)
    assert set(summary) == {"summary", "stopped", "dry_run", "counts", "files"}
    assert (summary["stopped"], summary["dry_run"]) == (False, False)
    # Counted as the summary counts them: each file once, the one that is no PDF apart.
    assert summary["counts"] == {"saved": 2, "failed": 0, "skipped": 2, "not_pdf": 1}
    assert sum(summary["counts"].values()) == len(summary["files"])
    files = {os.path.basename(f["pdf"]): f for f in summary["files"]}
    assert set(files) == {"a.pdf", "b 2027年1月.pdf", "locked.pdf", "notes.pdf", "renamed result.pdf"}
    for name in ("a.pdf", "b 2027年1月.pdf"):
        assert files[name]["status"] == "saved" and marked(files[name]["output"])
    assert files["renamed result.pdf"]["reason"] == "このアプリの出力"
    assert all(f["output"] is None and f["reason"] for f in summary["files"] if f["status"] != "saved")
    # Standard error says it in words as before.
    assert "スキップ" in done.stderr


@pytest.mark.parametrize("more", [(), ("--json",), ("--dry-run", "--json")], ids=["paths", "json", "dry-run-json"])
def test_a_damaged_pdfs_library_messages_stay_off_standard_output(tmp_path, more):
    """MuPDF says what it repairs while the PDFs are first read, before the
    run: a script reading the paths, or the JSON, must get nothing else."""
    cut, _ = cut_pdf(tmp_path / "cut.pdf")
    make_pdf(tmp_path / "whole.pdf", 2)
    image = make_image(tmp_path / "seal.png")
    done = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1", *more,
                   "--out", tmp_path / "out", cut, tmp_path / "whole.pdf")
    assert done.returncode == 0, done.stderr
    assert "MuPDF" in done.stderr and "MuPDF" not in done.stdout
    if "--json" in more:
        assert len(json.loads(done.stdout)["files"]) == 2
    else:
        assert done.stdout.splitlines() == [str(tmp_path / "out" / n) for n in ("cut_stamped.pdf", "whole_stamped.pdf")]


def test_every_pdf_stamped_is_status_0_and_the_size_comes_from_the_image(tmp_path):
    """Without --size the stamp is the image's own size at its recorded
    resolution, as the window proposes it; --out is made where it is missing."""
    make_pdf(tmp_path / "one.pdf", 2)
    image = make_image(tmp_path / "seal.png", (600, 300), dpi=(300, 300))
    out = tmp_path / "made" / "here"
    done = command("stamp", "--image", image, "--at", "10,20", "--every", "1", "--out", out, tmp_path / "one.pdf")
    assert (done.returncode, done.stdout) == (0, f"{out / 'one_stamped.pdf'}\n"), done.stderr
    # Said before the run, as the window's fields show it: a dry run is where a person checks it.
    assert "大きさ: 50.8 × 25.4 mm（画像の解像度から）" in done.stderr.splitlines(), done.stderr
    with fitz.open(out / "one_stamped.pdf") as doc:
        for page in doc:
            [info] = page.get_image_info()
            x0, y0, x1, y1 = info["bbox"]
            assert (x0, y0, x1 - x0, y1 - y0) == pytest.approx((10 * 2.834, 20 * 2.834, 50.8 * 2.834, 25.4 * 2.834),
                                                               abs=FAR)



@pytest.mark.parametrize("at", ["10,20", " 10 , 20 ", "１０，２０", "10、20"])
def test_the_place_as_people_type_it(tmp_path, at):
    """Full-width digits are read as elsewhere, and so is the comma an IME types."""
    make_pdf(tmp_path / "one.pdf", 1)
    done = command("stamp", "--image", make_image(tmp_path / "seal.png", (60, 60)), f"--at={at}", "--size", "20,20",
                   "--pages", "1", tmp_path / "one.pdf")
    assert done.returncode == 0, done.stderr
    with fitz.open(tmp_path / "one_stamped.pdf") as doc:
        [info] = doc[0].get_image_info()
    assert info["bbox"][:2] == pytest.approx((10 * 2.834, 20 * 2.834), abs=FAR)

@pytest.mark.parametrize("pages, stamped", [
    (["--pages", "odd"], [1, 3, 5]),
    (["--pages", "偶数ページ"], [2, 4]),
    (["--pages", "１、-2--1"], [1, 4, 5]),
    (["--pages", "最終", "--every", "2"], [2, 4, 5]),
    (["--every", "3"], [3]),
])
def test_the_pages_as_the_window_takes_them(tmp_path, pages, stamped):
    make_pdf(tmp_path / "five.pdf", 5)
    image = make_image(tmp_path / "seal.png")
    done = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", *pages, tmp_path / "five.pdf")
    assert done.returncode == 0, done.stderr
    assert stamped_pages(done.stdout.strip()) == stamped


def test_opacity_stamps_a_copy_and_leaves_the_image_as_it_was(tmp_path):
    make_pdf(tmp_path / "one.pdf", 1)
    image = make_image(tmp_path / "seal.png", (60, 60))
    with open(image, "rb") as f:
        original = f.read()
    done = command("stamp", "--image", image, "--at", "0,0", "--size", "20,20", "--pages", "1", "--opacity", "50",
                   tmp_path / "one.pdf", env={"XDG_DATA_HOME": str(tmp_path / "data")})
    assert done.returncode == 0, done.stderr
    with fitz.open(done.stdout.strip()) as doc:
        [(xref, smask, *_)] = doc[0].get_images(full=True)
        alpha = fitz.Pixmap(doc, smask)
        assert smask and set(alpha.samples) == {round(255 * 0.5)}
    with open(image, "rb") as f:
        assert f.read() == original
    assert os.listdir(tmp_path / "data" / "pdf_stamp" / "stamps")


@pytest.mark.parametrize("make, why", [
    (lambda path: None, "ファイルが見つかりません"),
    (lambda path: path.write_text("not an image"), "画像として読めません"),
], ids=["missing", "not-an-image"])
def test_an_image_that_does_not_read_stamps_nothing(tmp_path, make, why):
    make_pdf(tmp_path / "one.pdf", 1)
    make(tmp_path / "seal.png")
    before = digests(tmp_path)
    done = command("stamp", "--image", tmp_path / "seal.png", "--at", "10,10", "--size", "20,20", "--pages", "1",
                   tmp_path / "one.pdf")
    assert (done.returncode, done.stdout) == (1, "")
    assert "画像を読み込めません" in done.stderr and str(tmp_path / "seal.png") in done.stderr and why in done.stderr
    assert digests(tmp_path) == before


@pytest.mark.parametrize("missing", ["no such folder", "no such folder/"], ids=["plain", "slash"])
def test_an_input_that_is_not_there_is_named_and_the_others_go_on(tmp_path, missing):
    make_pdf(tmp_path / "one.pdf", 1)
    image = make_image(tmp_path / "seal.png")
    done = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1",
                   f"{tmp_path}/{missing}", tmp_path / "one.pdf")
    assert (done.returncode, done.stdout) == (1, f"{tmp_path / 'one_stamped.pdf'}\n")
    failed = [line for line in done.stderr.splitlines() if "見つかりません" in line]
    assert failed and all("no such folder" in line for line in failed), done.stderr


def test_an_out_that_is_a_file_stamps_nothing(tmp_path):
    make_pdf(tmp_path / "one.pdf", 1)
    image = make_image(tmp_path / "seal.png")
    (tmp_path / "out").write_text("someone's file")
    before = digests(tmp_path)
    done = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1",
                   "--out", tmp_path / "out", tmp_path / "one.pdf")
    assert (done.returncode, done.stdout) == (1, "")
    assert f"保存先がフォルダではありません: {tmp_path / 'out'}" in done.stderr
    assert digests(tmp_path) == before


@pytest.mark.parametrize("args, said", [
    (["--at", "10"], "--at"),
    (["--at", "10,x"], "--at: Y (mm) が数値ではありません: 「x」"),
    (["--size", "0,5"], "--size: 幅 (mm) は 0 より大きい数値にしてください"),
    (["--opacity", "33"], "--opacity"),
    (["--pages", "abc"], "--pages: 「abc」はページ番号ではない"),
    (["--pages", ""], "--pages: 指定ページまたはページ毎を入力してください"),
    (["--pages", "", "--every", "0"], "--every: ページ毎に 0 は使えません"),
    (["--pages", "odd", "--every", "2"], "--every"),
    (["--image"], "--image"),
], ids=["one-number", "not-a-number", "no-size", "opacity", "no-page", "nothing", "every-0", "odd-and-every",
        "no-image"])
def test_usage_errors_are_argparses_and_write_nothing(tmp_path, args, said):
    make_pdf(tmp_path / "one.pdf", 1)
    image = make_image(tmp_path / "seal.png")
    given = {"--image": [image], "--at": ["10,10"], "--size": ["20,20"], "--pages": ["1"]}
    for i in range(0, len(args), 2):
        given[args[i]] = args[i + 1:i + 2]
    flat = [part for option, values in given.items() if values for part in (option, *values)]
    before = digests(tmp_path)
    done = command("stamp", *flat, tmp_path / "one.pdf")
    assert (done.returncode, done.stdout) == (2, ""), done.stderr
    assert done.stderr.startswith("usage: python -m pdf_stamp stamp") and said in done.stderr, done.stderr
    assert digests(tmp_path) == before


def drained(controller):
    """All that a terminal's other end was sent, once its writers are gone."""
    drawn = b""
    while select.select([controller], [], [], 0.5)[0]:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not chunk:
            break
        drawn += chunk
    return drawn


def on_terminal(args, both=False):
    """The command run with standard error on a terminal (standard output
    too where `both`, as a person at a terminal runs it): the finished
    process, and all that the terminal was sent."""
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))  # a terminal's size
    try:
        done = command(*args, stderr=terminal, **({"stdout": terminal} if both else {}))
        os.close(terminal)
        terminal = None
        drawn = drained(controller)
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(controller)
    return done, drawn.decode()


def test_progress_is_a_bar_on_a_terminal_and_a_line_per_pdf_otherwise(tmp_path):
    for name in ("a.pdf", "b.pdf"):
        make_pdf(tmp_path / name, 2)
    image = make_image(tmp_path / "seal.png")
    args = ["stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--every", "1", "--out"]
    plain = command(*args, tmp_path / "plain", tmp_path / "a.pdf", tmp_path / "b.pdf")
    assert plain.returncode == 0
    assert [line for line in plain.stderr.splitlines() if line.startswith("[")] == [
        "[1/2] 保存: a.pdf → a_stamped.pdf", "[2/2] 保存: b.pdf → b_stamped.pdf"]
    shown, text = on_terminal([*args, tmp_path / "bar", tmp_path / "a.pdf", tmp_path / "b.pdf"])
    assert shown.returncode == 0 and len(shown.stdout.splitlines()) == 2
    assert "4/4" in text and "ページ" in text and "100%" in text, text
    assert "[1/2]" not in text
    # Both on one terminal: each path on a line of its own, never run on from the bar.
    both, text = on_terminal([*args, tmp_path / "both", tmp_path / "a.pdf", tmp_path / "b.pdf"], both=True)
    assert both.returncode == 0
    for name in ("a_stamped.pdf", "b_stamped.pdf"):
        path = str(tmp_path / "both" / name)
        assert text.count(path) == 1 and text[text.index(path) - 1] in "\r\n", text


def long_batch(tmp_path):
    """A folder of 12 PDFs of 150 pages, and the command that stamps every page of each into out/."""
    src, out = tmp_path / "in", tmp_path / "out"
    src.mkdir()
    first = make_pdf(src / "doc 00.pdf", 150)
    for i in range(1, 12):
        os.link(first, src / f"doc {i:02d}.pdf")
    image = make_image(tmp_path / "seal.png")
    return out, [sys.executable, "-m", "pdf_stamp", "stamp", "--image", image, "--at", "10,10", "--size", "20,20",
                 "--every", "1", "--out", str(out), str(src)]


def whole_results_only(out, printed):
    """What is in out is whole results, and no private folder or part beside them."""
    for name in os.listdir(out):
        with fitz.open(out / name) as doc:
            assert doc.page_count == 150 and document.is_result(doc), name
    assert {os.path.basename(p) for p in printed} <= set(os.listdir(out))


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["ctrl-c", "sigterm"])
def test_a_signal_mid_batch_stops_it_leaving_only_whole_results(tmp_path, sig):
    out, stamp = long_batch(tmp_path)
    # Unbuffered: a line read ahead of the first would be lost to communicate(), which reads the pipe itself.
    with procs.Group(stamp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, bufsize=0) as run:
        line = run.proc.stdout.readline().decode()  # the first result has landed: the batch is under way
        assert line, run.proc.stderr.read().decode()
        os.killpg(run.sid, sig)
        rest, said = (out.decode() for out in run.proc.communicate(timeout=120))
    assert run.proc.returncode == 128 + sig, said
    printed = [line.strip()] + rest.splitlines()
    assert 1 <= len(printed) < 12, said
    # Exactly what was said is there, each whole.
    assert sorted(os.listdir(out)) == sorted(os.path.basename(p) for p in printed)
    whole_results_only(out, printed)
    assert "中止しました" in said and "中止したため" in said



def test_a_stopped_batchs_bar_counts_the_pdfs_it_reached(tmp_path):
    """Ctrl+C at a terminal: the bar left on screen said "12 / 12 ファイル"
    with one PDF saved."""
    out, stamp = long_batch(tmp_path)
    controller, terminal = pty.openpty()
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 150, 0, 0))
    try:
        with procs.Group(stamp, stdout=subprocess.PIPE, stderr=terminal, bufsize=0) as run:
            os.close(terminal)
            terminal = None
            assert run.proc.stdout.readline()  # the first result has landed
            os.killpg(run.sid, signal.SIGINT)
            printed = run.proc.stdout.read().decode().splitlines()
            run.proc.wait(timeout=120)
        drawn = drained(controller)
    finally:
        if terminal is not None:
            os.close(terminal)
        os.close(controller)
    assert run.proc.returncode == 130
    counts = re.findall(r"(\d+) / 12 ファイル", drawn.decode())
    assert counts and int(counts[-1]) <= 2 + len(printed), drawn.decode()[-600:]

def test_no_one_reading_the_paths_stops_the_batch(tmp_path):
    """`… | head -1`: once standard output is closed, the rest would be
    written unseen; the batch stops as Ctrl+C stops it, and says why."""
    out, stamp = long_batch(tmp_path)
    with procs.Group(stamp, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) as run:
        line = run.proc.stdout.readline()
        run.proc.stdout.close()
        said = run.proc.stderr.read()
        run.proc.wait(timeout=120)
    assert run.proc.returncode == 1, said
    assert "標準出力が閉じられたため中止しました" in said and "中止したため処理していません" in said
    whole_results_only(out, [line.strip()])
    assert len(os.listdir(out)) < 12



@pytest.mark.parametrize("more, said", [((), "標準出力に書き込めないため中止しました"),
                                        (("--json",), "標準出力に書き込めません")], ids=["paths", "json"])
def test_a_standard_output_that_takes_nothing_is_said_not_a_traceback(tmp_path, more, said):
    """Standard output on a full disk (/dev/full): the paths, or the
    summary, cannot be written; that is said, with status 1, and the
    results already written stay whole."""
    make_pdf(tmp_path / "a.pdf", 2)
    make_pdf(tmp_path / "b.pdf", 2)
    image = make_image(tmp_path / "seal.png")
    with open(os.devnull if not os.path.exists("/dev/full") else "/dev/full", "w") as full:
        done = command("stamp", "--image", image, "--at", "10,10", "--size", "20,20", "--pages", "1", *more,
                       "--out", tmp_path / "out", tmp_path / "a.pdf", tmp_path / "b.pdf", stdout=full)
    assert done.returncode == 1 and "Traceback" not in done.stderr and "Exception" not in done.stderr, done.stderr
    assert said in done.stderr and "No space left on device" in done.stderr, done.stderr
    for name in os.listdir(tmp_path / "out"):
        assert marked(tmp_path / "out" / name), name


def test_a_closed_standard_error_leaves_standard_output_the_paths(tmp_path):
    """`2>&-`: what is said to a person is said to no one, never among the paths."""
    cut, _ = cut_pdf(tmp_path / "cut.pdf")  # MuPDF has its say too
    done = command("stamp", "--image", make_image(tmp_path / "seal.png"), "--at", "10,10", "--size", "20,20",
                   "--pages", "1", cut, preexec_fn=lambda: os.close(2))
    assert (done.returncode, done.stdout) == (0, f"{tmp_path / 'cut_stamped.pdf'}\n")

def test_the_launchers(tmp_path):
    """`pdf-stamp-cli` and the window's own launcher, given a command, are
    the command line; `python -m pdf_stamp --help` names both commands;
    the window's launcher alone, with no screen, says so and fails."""
    scripts = os.path.dirname(sys.executable)
    make_pdf(tmp_path / "one.pdf", 1)
    image = make_image(tmp_path / "seal.png")
    for launcher in ("pdf-stamp-cli", "pdf-stamp"):
        done = procs.run([os.path.join(scripts, launcher), "stamp", "--image", image, "--at", "1,1", "--size", "5,5",
                          "--pages", "1", "--out", str(tmp_path / launcher), str(tmp_path / "one.pdf")],
                         timeout=120)
        assert (done.returncode, done.stdout) == (0, f"{tmp_path / launcher / 'one_stamped.pdf'}\n"), done.stderr
    helped = command("--help")
    assert helped.returncode == 0 and "stamp" in helped.stdout and "seal" in helped.stdout
    # With no screen to open the window on, the launcher says so and fails.
    bare = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    alone = procs.run([os.path.join(scripts, "pdf-stamp")], env=bare, timeout=120)
    assert alone.returncode == 1 and "DISPLAY" in alone.stderr and alone.stdout == "", alone.stderr
