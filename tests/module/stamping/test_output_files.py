"""No file is overwritten and the input is only read, whatever the paths hold
and however runs overlap: a path with a NUL never reaches the C library, the
output name is claimed before the save, and a save cut short leaves nothing
of itself."""

import os
import signal
import subprocess
import sys
import threading
import time

import fitz
import pytest

import pdf_module
import twins
from support.doubles import NoticePage
from support import procs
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


# --- the folder as the save meets it ------------------------------------------
# Every step of the save is taken in the folder as the run opened it: what
# happens to the folder's path meanwhile, and how long that path is, changes
# nothing.


class WrittenThen:
    """fitz whose documents, once written by the real library, run `then`:
    another program's work between the write and the file's placing."""

    def __init__(self, then):
        self.then = then

    def __getattr__(self, name):
        return getattr(fitz, name)

    def open(self, path):
        return _WrittenThen(fitz.open(path), self.then)


class _WrittenThen:
    def __init__(self, doc, then):
        self.doc, self.then = doc, then

    def __len__(self):
        return len(self.doc)

    def __getitem__(self, index):
        return self.doc[index]

    def save(self, path):
        self.doc.save(path)
        self.then()

    def close(self):
        self.doc.close()


def whole(path, pages):
    """Whether path holds a whole PDF of `pages` pages."""
    with fitz.open(path) as doc:
        return not doc.is_repaired and doc.page_count == pages


def test_a_folder_renamed_during_the_save_still_gets_the_whole_result(tmp_path, monkeypatch):
    # A file manager renames the folder after the document is written: the
    # result is output.pdf in that folder, whole, with nothing hidden beside
    # it, as a plain save would have left it. Before, the run reported
    # success while the folder held an empty output.pdf and the result hid
    # in a .part file.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    folder, moved = tmp_path / "out", tmp_path / "out_moved"
    folder.mkdir()
    monkeypatch.setattr(pdf_module, "fitz", WrittenThen(lambda: os.rename(folder, moved)))
    page = NoticePage()
    pdf_module.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", "2", "", page)
    assert page.notices == [SAVED + str(folder / "output.pdf")]
    assert os.listdir(moved) == ["output.pdf"] and not folder.exists()
    assert whole(moved / "output.pdf", 2) and stamped_pages(moved / "output.pdf") == [2]


def test_a_working_directory_changed_during_the_save_still_gets_the_whole_result(tmp_path, monkeypatch):
    # A relative output folder, and another thread changes the working
    # directory after the document is written: the result goes where the
    # run named it, not to the folder of that name under the new one.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    for name in ("first/out", "then/out"):
        (tmp_path / name).mkdir(parents=True)
    monkeypatch.chdir(tmp_path / "first")
    monkeypatch.setattr(pdf_module, "fitz", WrittenThen(lambda: os.chdir(tmp_path / "then")))
    page = NoticePage()
    pdf_module.process_pdf(pdf, png, "out", "10", "10", "20", "20", "1", "", page)
    assert page.notices == [SAVED + os.path.join("out", "output.pdf")]
    assert os.listdir(tmp_path / "first/out") == ["output.pdf"] and os.listdir(tmp_path / "then/out") == []
    assert whole(tmp_path / "first/out/output.pdf", 2)


def test_runs_into_a_relative_folder_while_the_working_directory_changes_each_keep_their_file(
        tmp_path, monkeypatch):
    # Real saves into "out" while another thread moves the working directory
    # between two folders that each have an "out": every run reports a save,
    # and each leaves one whole file in one of them, nothing hidden. Before,
    # about half of the results were left as hidden parts.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    places = [tmp_path / "first", tmp_path / "then"]
    for place in places:
        (place / "out").mkdir(parents=True)
    monkeypatch.chdir(places[0])
    done, notices, errors = threading.Event(), [], []

    def move():
        while not done.is_set():
            for place in places:
                os.chdir(place)

    def stamp():
        try:
            for _ in range(15):
                page = NoticePage()
                pdf_module.process_pdf(pdf, png, "out", "10", "10", "20", "20", "1", "", page)
                notices.extend(page.notices)
        except BaseException as exc:  # noqa: BLE001  (reported below)
            errors.append(exc)

    mover = threading.Thread(target=move)
    stampers = [threading.Thread(target=stamp) for _ in range(4)]
    switching = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # threads switch as often as they can
    mover.start()
    try:
        for t in stampers:
            t.start()
        for t in stampers:
            t.join()
    finally:
        done.set()
        mover.join()
        sys.setswitchinterval(switching)
    assert not errors, errors
    assert len(notices) == 60 and all(text.startswith(SAVED) for text in notices), notices
    results = [place / "out" / name for place in places for name in os.listdir(place / "out")]
    assert len(results) == 60 and all(whole(path, 2) for path in results), sorted(map(str, results))


PATH_MAX = os.pathconf("/", "PC_PATH_MAX")


@pytest.mark.parametrize("length", [PATH_MAX - 30, PATH_MAX - 1], ids=["30 bytes short", "the longest"])
def test_an_output_path_near_the_systems_limit_is_saved(tmp_path, length):
    # The output path as long as the system takes one: the run saves there,
    # as a plain save does, and its part never needs a longer path.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    folder = str(tmp_path)
    while length - len(folder) - len("/output.pdf") > 200:
        folder = os.path.join(folder, "d" * 199)
    folder = os.path.join(folder, "e" * (length - len(folder) - len("/output.pdf") - 1))
    os.makedirs(folder)
    result = os.path.join(folder, "output.pdf")
    assert len(result) == length
    page = NoticePage()
    pdf_module.process_pdf(pdf, png, folder, "10", "10", "20", "20", "1", "", page)
    assert page.notices == [SAVED + result]
    assert os.listdir(folder) == ["output.pdf"] and whole(result, 2)


# The run in a process with `free` descriptors left to open: the document
# was opened before the limit, so that the run itself opens only the image,
# and then what the save needs.
FEW_DESCRIPTORS = """
import os, resource, types
import fitz
import pdf_module
doc = fitz.open({pdf!r})
pdf_module.fitz = types.SimpleNamespace(open=lambda path: doc, Rect=fitz.Rect, Matrix=fitz.Matrix)
notices = []
page = types.SimpleNamespace(dialog=None, open=lambda d: notices.append(d.title.value), update=lambda: None)
highest = max(int(fd) for fd in os.listdir("/proc/self/fd"))
while (lowest := os.open(os.devnull, os.O_RDONLY)) < highest:
    pass  # a gap below, which a new descriptor would take first, now filled
os.close(lowest)
resource.setrlimit(resource.RLIMIT_NOFILE, (lowest + {free}, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
pdf_module.process_pdf("in.pdf", {png!r}, {folder!r}, "10", "10", "20", "20", "1", "", page)
print(*notices, sep="\\n")
print(*sorted(os.listdir({folder!r})), sep="\\n")
"""


@pytest.mark.parametrize("free", [1, 2], ids=["one", "two"])
def test_a_process_with_few_descriptors_left_saves_as_a_plain_save_would(tmp_path, free):
    # One descriptor is all that a plain save needs; the run needs more to
    # hold its folder and its claim and to make a part beside it. With too
    # few it claims nothing, or gives up its claim, and saves as a plain save
    # would, leaving nothing else behind.
    folder = tmp_path / "out"
    folder.mkdir()
    code = FEW_DESCRIPTORS.format(pdf=make_pdf(tmp_path / "in.pdf", 2), png=make_image(tmp_path / "stamp.png"),
                                  folder=str(folder), free=free)
    assert clean_output(run_python(code)).splitlines() == [SAVED + str(folder / "output.pdf"), "output.pdf"]
    assert whole(folder / "output.pdf", 2) and stamped_pages(folder / "output.pdf") == [1]


def own_tmpfs(mount, options):
    """The start of a child's code that mounts a tmpfs at mount in a mount
    namespace of the child's own, which goes with the child; where the
    machine refuses, the child prints "refused: <why>" and ends."""
    return f"""
import ctypes, os, types
libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNS, MS_REC, MS_PRIVATE = 0x20000, 0x4000, 0x40000
if (libc.unshare(CLONE_NEWNS) != 0 or libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None) != 0
        or libc.mount(b"tmpfs", {os.fsencode(mount)!r}, b"tmpfs", 0, {options!r}) != 0):
    print("refused:", os.strerror(ctypes.get_errno()))
    raise SystemExit
"""


def refused(lines):
    """Skips the test where the child could not mount its own file system."""
    if lines and lines[0].startswith("refused:"):
        pytest.skip("this machine lets no test mount a file system of its own: " + lines[0])


# A tmpfs with one inode left.
ONE_INODE = """
folder = os.path.join({mount!r}, "out")
os.mkdir(folder)
filler = 0
while os.statvfs({mount!r}).f_ffree > 1:
    open(os.path.join({mount!r}, f"filler{{filler}}"), "w").close()
    filler += 1
import pdf_module
notices = []
page = types.SimpleNamespace(dialog=None, open=lambda d: notices.append(d.title.value), update=lambda: None)
pdf_module.process_pdf({pdf!r}, {png!r}, folder, "10", "10", "20", "20", "2", "", page)
print(*notices, sep="\\n")
print(*sorted(os.listdir(folder)), sep="\\n")
import fitz
with fitz.open(os.path.join(folder, "output.pdf")) as doc:
    print(doc.page_count, [p.number + 1 for p in doc if p.get_images()])
"""


def test_a_folder_with_room_for_one_more_file_saves_as_a_plain_save_would(tmp_path):
    # The claim takes the file system's last inode, so no part can be made
    # beside it: the claim is given up for the document, which takes that
    # name as a plain save would, and nothing else is left. Before, the save
    # failed with "No space left on device" naming the part.
    mount = tmp_path / "small"
    mount.mkdir()
    code = own_tmpfs(mount, b"size=4m,nr_inodes=16") + ONE_INODE.format(
        mount=str(mount), pdf=make_pdf(tmp_path / "in.pdf", 2), png=make_image(tmp_path / "stamp.png"))
    lines = clean_output(run_python(code)).splitlines()
    refused(lines)
    assert lines == [SAVED + str(mount / "out" / "output.pdf"), "output.pdf", "2 [2]"]


FS_IOC_GETFLAGS, FS_IOC_SETFLAGS, FS_APPEND_FL = 0x80086601, 0x40086602, 0x20


@pytest.fixture
def append_only(tmp_path):
    """A folder that lets files be added but none renamed or removed
    (chattr +a), made so again after the test; skipped where the file
    system or the machine keeps no such flag."""
    import fcntl
    import struct
    folder = tmp_path / "append_only"
    folder.mkdir()

    def set_flag(on):
        fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            flags = struct.unpack("i", fcntl.ioctl(fd, FS_IOC_GETFLAGS, b"\0" * 4))[0]
            flags = flags | FS_APPEND_FL if on else flags & ~FS_APPEND_FL
            fcntl.ioctl(fd, FS_IOC_SETFLAGS, struct.pack("i", flags))
        finally:
            os.close(fd)

    try:
        set_flag(True)
    except OSError as exc:
        pytest.skip(f"the folder cannot be made append-only here: {exc}")
    try:
        yield folder
    finally:
        set_flag(False)


def test_an_append_only_folder_saves_as_a_plain_save_would(tmp_path, append_only):
    # Nothing can be renamed over a claim there, nor taken away: the run
    # claims nothing and saves as a plain save does, twice, each under its
    # own name, and leaves nothing hidden. Before, each save failed and left
    # the whole document as a hidden part.
    pdf, png = make_pdf(tmp_path / "in.pdf", 3), make_image(tmp_path / "stamp.png")
    for page_number, name in ((1, "output.pdf"), (3, "output.pdf_1.pdf")):
        page = NoticePage()
        pdf_module.process_pdf(pdf, png, str(append_only), "10", "10", "20", "20", str(page_number), "", page)
        assert page.notices == [SAVED + str(append_only / name)]
        assert whole(append_only / name, 3) and stamped_pages(append_only / name) == [page_number]
    assert sorted(os.listdir(append_only)) == ["output.pdf", "output.pdf_1.pdf"]


# --- what a killed run leaves -------------------------------------------------

# A run whose document is written half, through the real library's bytes,
# and then {after}.
SAVE_THEN = """
import os, signal, sys, types
import fitz
import pdf_module
real = fitz.open({pdf!r})

class Doc:
    def __len__(self):
        return len(real)
    def __getitem__(self, index):
        return real[index]
    def save(self, path):
        data = real.tobytes()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2])
        {after}
        with open(path, "wb") as f:
            f.write(data)
    def close(self):
        real.close()

pdf_module.fitz = types.SimpleNamespace(open=lambda path: Doc(), Rect=fitz.Rect, Matrix=fitz.Matrix)
notices = []
page = types.SimpleNamespace(dialog=None, open=lambda d: notices.append(d.title.value), update=lambda: None)
pdf_module.process_pdf("in.pdf", {png!r}, {folder!r}, "10", "10", "20", "20", {page!r}, "", page)
print(*notices, sep="\\n")
"""
KILLED = "os.kill(os.getpid(), signal.SIGKILL)"
WAITS = 'print("saving", flush=True); sys.stdin.readline()'


def hidden(folder):
    return sorted(name for name in os.listdir(folder) if name.startswith("."))


def test_what_a_killed_run_left_goes_with_the_next_run_and_nothing_else(tmp_path):
    # A run killed during its save leaves its claim, empty, and its part.
    # The next run in the folder, itself still saving, takes both away; a
    # third run leaves that one's claim and part alone while it saves, and
    # everything else in the folder as it was: results, files of other
    # programs, parts that look like a run's but whose claim is gone, or is
    # another file, or that an older release named.
    pdf, png = make_pdf(tmp_path / "in.pdf", 3), make_image(tmp_path / "stamp.png")
    folder = tmp_path / "out"
    folder.mkdir()
    (folder / "output.pdf_5.pdf").write_bytes(b"an earlier result")
    (folder / ".notes").write_bytes(b"another program's")
    (folder / ".output.pdf_5.pdf.1a-1-2b.part").write_bytes(b"an older release's")
    (folder / "output.pdf_7.pdf").write_bytes(b"")
    (folder / ".output.pdf_7.pdf.1a-1-2b-1.part").write_bytes(b"its claim is another file")
    (folder / ".output.pdf_8.pdf.1a-1-2b-1.part").write_bytes(b"its claim is gone")
    kept = tree(folder)

    def run(page_number, after):
        return SAVE_THEN.format(pdf=pdf, png=png, folder=str(folder), page=str(page_number), after=after)

    killed = run_python(run(1, KILLED), cwd=tmp_path)
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    assert set(tree(folder)) - set(kept) == {"output.pdf"} | {name for name in hidden(folder)
                                                               if name.startswith(".output.pdf.")}
    assert (folder / "output.pdf").read_bytes() == b""

    with procs.Group([sys.executable, "-c", run(2, WAITS)], cwd=tmp_path, stdin=subprocess.PIPE,
                     stdout=subprocess.PIPE, text=True) as saving:
        assert next(line for line in saving.proc.stdout if not line.startswith("DEBUG:")) == "saving\n"
        # The killed run's claim and part are gone; the saving run's are there.
        now = tree(folder)
        theirs = set(now) - set(kept)
        assert {name for name in theirs if not name.startswith(".")} == {"output.pdf_1.pdf"}
        assert len(theirs) == 2 and any(name.startswith(".output.pdf_1.pdf.") for name in theirs)

        page = NoticePage()
        pdf_module.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", "3", "", page)
        assert page.notices == [SAVED + str(folder / "output.pdf")]
        assert {name: data for name, data in tree(folder).items() if name != "output.pdf"} == now

        out, _ = saving.proc.communicate("\n", timeout=120)
    assert [line for line in out.splitlines() if line.startswith(SAVED)] == [SAVED + str(folder / "output.pdf_1.pdf")]
    final = tree(folder)
    assert {name: final[name] for name in kept} == kept
    assert set(final) - set(kept) == {"output.pdf", "output.pdf_1.pdf"}
    assert stamped_pages(folder / "output.pdf") == [3] and stamped_pages(folder / "output.pdf_1.pdf") == [2]


@pytest.mark.parametrize("impl", [pdf_module, twins], ids=["module", "twin"])
def test_a_claims_name_taken_since_by_another_programs_file_on_the_same_inode_stays(tmp_path, impl):
    # A killed run's claim was deleted, and another program made a file of
    # that name, empty, on the inode the claim had had (ext4 gives a freed
    # inode out again at once): its part names the name and that inode, but
    # the file came after the part. Before, the next run removed it.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    folder = tmp_path / "out"
    folder.mkdir()
    part_named = time.time_ns() - 10 ** 9  # a second before the file was made
    theirs = folder / "output.pdf"
    theirs.write_bytes(b"")
    part = folder / f".output.pdf.1a-1-{part_named:x}-{theirs.stat().st_ino:x}.part"
    part.write_bytes(b"a killed run's half")
    page = NoticePage()
    impl.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", "1", "", page)
    assert page.notices == [SAVED + str(folder / "output.pdf_1.pdf")]
    assert sorted(os.listdir(folder)) == sorted([part.name, "output.pdf", "output.pdf_1.pdf"])
    assert theirs.read_bytes() == b""


def write_into(path, then=None):
    """Another program writes into the file at path, as one that opens an
    existing file to replace what it holds; then `then`."""
    def write():
        with open(path, "wb") as f:
            f.write(b"another program's")
        if then:
            then()
    return write


def fails():
    raise RuntimeError("the save failed")


@pytest.mark.parametrize("impl", [pdf_module, twins], ids=["module", "twin"])
@pytest.mark.parametrize("then, outcome", [(None, SAVED), (fails, SAVE_FAILED)], ids=["saved", "failed"])
def test_what_another_program_wrote_into_the_claim_during_the_save_stays(tmp_path, monkeypatch, then, outcome,
                                                                         impl):
    # The claim is an empty file under the output's name, and another program
    # may take it for one to write into: what it wrote stays, and the result
    # goes to the next free name. Before, the result was renamed over it, or
    # a failed save removed it.
    pdf, png = make_pdf(tmp_path / "in.pdf", 2), make_image(tmp_path / "stamp.png")
    folder = tmp_path / "out"
    folder.mkdir()
    monkeypatch.setattr(impl, "fitz", WrittenThen(write_into(folder / "output.pdf", then)))
    page = NoticePage()
    impl.process_pdf(pdf, png, str(folder), "10", "10", "20", "20", "1", "", page)
    assert len(page.notices) == 1 and page.notices[0].startswith(outcome), page.notices
    assert (folder / "output.pdf").read_bytes() == b"another program's"
    if then is None:
        assert page.notices == [SAVED + str(folder / "output.pdf_1.pdf")]
        assert whole(folder / "output.pdf_1.pdf", 2)
    assert sorted(os.listdir(folder)) == ["output.pdf"] + (["output.pdf_1.pdf"] if then is None else [])


# A process that cannot reach its open folders through /proc (a tmpfs over
# it): the save goes to the part by the folder's path, and the working
# directory changes during the save.
NO_PROC = """
import sys
sys.path.insert(0, {twin!r})
import fitz
import {impl} as pdf_module
real = fitz.open({pdf!r})

class Doc:
    def __len__(self):
        return len(real)
    def __getitem__(self, index):
        return real[index]
    def save(self, path):
        os.chdir({then!r})
        real.save(path)
    def close(self):
        real.close()

pdf_module.fitz = types.SimpleNamespace(open=lambda path: Doc(), Rect=fitz.Rect, Matrix=fitz.Matrix)
notices = []
page = types.SimpleNamespace(dialog=None, open=lambda d: notices.append(d.title.value), update=lambda: None)
os.chdir({first!r})
pdf_module.process_pdf("in.pdf", {png!r}, "out", "10", "10", "20", "20", "1", "", page)
print(*notices, sep="\\n")
"""


@pytest.mark.parametrize("impl", ["pdf_module", "twins"], ids=["module", "twin"])
def test_without_proc_a_save_that_went_elsewhere_is_no_success(tmp_path, impl):
    # Without /proc the part is reached by the folder's path, and the working
    # directory changed before the library opened it: the document went to
    # the other folder's "out". The run says the save failed and leaves
    # nothing in either. Before, it reported success, and the result lay
    # hidden as a part in the other folder.
    places = [tmp_path / "first", tmp_path / "then"]
    for place in places:
        (place / "out").mkdir(parents=True)
    code = own_tmpfs("/proc", b"size=1m") + NO_PROC.format(
        pdf=make_pdf(tmp_path / "in.pdf", 2), png=make_image(tmp_path / "stamp.png"), first=str(places[0]),
        then=str(places[1]), impl=impl, twin=os.path.dirname(twins.__file__))
    lines = clean_output(run_python(code)).splitlines()
    refused(lines)
    assert len(lines) == 1 and lines[0].startswith(SAVE_FAILED), lines
    assert [os.listdir(place / "out") for place in places] == [[], []]
