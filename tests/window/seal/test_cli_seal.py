"""The seal command (`python -m pdf_stamp seal`) run as a terminal runs it: the
file written and its path alone on standard output, today's date in each
form, usage errors as argparse reports them (status 2) and a file that
cannot be written (status 1), nothing on standard output then."""

import datetime
import os
import sys

import pytest
from PIL import Image, ImageChops

from pdf_stamp import dates, seal
from support.procs import run

NAMES = ["--top", "総務部", "--bottom", "山田"]


def seal_command(*args, cwd):
    return run([sys.executable, "-m", "pdf_stamp", "seal", *args], cwd=cwd, timeout=60)


def same_image(path, expected):
    with Image.open(path) as img:
        return img.size == expected.size and ImageChops.difference(img, expected).getbbox() is None


def test_seal_is_written_and_its_path_is_all_of_standard_output(tmp_path):
    done = seal_command(*NAMES, "--date", "令和9.1.3", "--diameter", "18", "--color", "#165E83",
                        "--out", "seal.png", cwd=tmp_path)
    assert (done.returncode, done.stdout, done.stderr) == (0, f"{tmp_path / 'seal.png'}\n", "")
    assert same_image(tmp_path / "seal.png", seal.render("総務部", "令和9.1.3", "山田", 18, "#165E83"))
    assert os.listdir(tmp_path) == ["seal.png"]


@pytest.mark.parametrize("form", [None, *dates.FORMS])
def test_today_in_each_form(tmp_path, form):
    before = datetime.date.today()
    done = seal_command(*NAMES, "--today", *([form] if form else []), "--out", "today.png", cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    drawn = [seal.render("総務部", dates.date_text(day, form or dates.WESTERN), "山田")
             for day in {before, datetime.date.today()}]
    assert any(same_image(tmp_path / "today.png", expected) for expected in drawn)


@pytest.mark.parametrize("args, said", [
    (["--bottom", "山田", "--date", "2027.01.03", "--out", "s.png"], "--top"),
    ([*NAMES, "--out", "s.png"], "--date"),
    ([*NAMES, "--date", "2027.01.03", "--today", "--out", "s.png"], "not allowed with"),
    ([*NAMES, "--today", "heisei", "--out", "s.png"], "invalid choice"),
    ([*NAMES, "--date", "2027.01.03", "--diameter", "40", "--out", "s.png"], seal.BAD_DIAMETER),
    ([*NAMES, "--date", "2027.01.03", "--color", "pink", "--out", "s.png"], seal.BAD_COLOR),
    (["--top", "総務部", "--bottom", "𠮷野", "--date", "2027.01.03", "--out", "s.png"], f"{seal.GLYPHS_MISSING}: 𠮷"),
    ([*NAMES, "--date", "2027.01.03", "--out", "s.jpg"], "PNG"),
    ([*NAMES, "--date", "2027.01.03", "--out", "."], "PNG"),
    ([*NAMES, "--date", "2027.01.03", "--out", "folder.png"], "folder"),
])
def test_usage_errors_are_argparses_and_write_nothing(tmp_path, args, said):
    (tmp_path / "folder.png").mkdir()
    done = seal_command(*args, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith("usage: python -m pdf_stamp seal") and said in done.stderr, done.stderr
    assert os.listdir(tmp_path) == ["folder.png"]


def test_a_file_that_cannot_be_written_is_said_with_status_1(tmp_path):
    done = seal_command(*NAMES, "--date", "2027.01.03", "--out", "missing/seal.png", cwd=tmp_path)
    assert (done.returncode, done.stdout) == (1, "")
    assert done.stderr == "python -m pdf_stamp seal: missing/seal.png: No such file or directory\n"
    assert os.listdir(tmp_path) == []


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="no /dev/full")
def test_a_path_that_cannot_be_said_is_status_1_not_a_traceback(tmp_path):
    """Standard output on a full disk: the seal is written, but a script
    would not learn where; said, with status 1."""
    with open("/dev/full", "w") as full:
        done = run([sys.executable, "-m", "pdf_stamp", "seal", *NAMES, "--date", "2027.01.03", "--out", "s.png"],
                   cwd=tmp_path, timeout=60, stdout=full)
    assert done.returncode == 1 and "Traceback" not in done.stderr and "Exception" not in done.stderr, done.stderr
    assert done.stderr == "python -m pdf_stamp seal: 標準出力に書き込めません（No space left on device）\n"


def test_a_long_name_that_fits_is_written(tmp_path):
    """244 bytes: the name fits, and so must the file written before it takes it."""
    name = f"{'印' * 80}.png"
    done = seal_command(*NAMES, "--date", "2027.01.03", "--out", name, cwd=tmp_path)
    assert (done.returncode, done.stdout) == (0, f"{tmp_path / name}\n"), done.stderr
    assert os.listdir(tmp_path) == [name]
