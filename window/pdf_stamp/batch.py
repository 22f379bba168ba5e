"""A batch's results on disk. Each PDF's run saves into a private folder
beside the results (so on the same file system), as process_pdf always
saves: its file is then linked to the PDF's own result name, which never
replaces a file. A taken name gives way to the next free number, and the
link claims it whole in one step, as the module claims its own name: two
windows, or a file made meanwhile, never lose a file, and nothing of a
result is ever seen half written under its name. A name too long for the
folder's file system is shortened to fit (names.py), and what a failure
says never names the private folder.

A batch holds a lock on its private folder while it runs, which the
kernel drops with the process however it ends: a later batch in the same
folder takes away each private folder that no batch holds and that
nothing has changed for a while, with what a killed batch left in it."""

import contextlib
import errno
import fcntl
import os
import shutil
import tempfile
import time

from pdf_stamp import document, names
from pdf_stamp.form import FAILED, SKIPPED

STAGING = ".pdf_stamp-"  # the private folder's prefix: hidden, and never listed as a PDF
# A file system without hard links (FAT, some network shares) says one of these.
NO_LINKS = {errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.ENOSYS}
# A name the file system refuses as too long although it fits the limit it
# states (one that counts characters, not bytes) is shortened again, down to this.
SHORTEST = 32
# Why a PDF of a batch is left out: it is one of the window's own results.
OWN_RESULT = "このアプリの出力"
# Left out for what it is, not failed: nothing went wrong with them.
LEFT_OUT = (document.PROTECTED, document.NOT_PDF)
# A private folder unchanged this long is not one that a batch has just
# made and is about to lock (where the file system keeps no locks, the age
# alone tells: no PDF's run takes that long).
LEFT_AFTER = 600  # seconds
_held: dict[str, int] = {}  # each private folder of this process, and the descriptor that holds its lock


def staging(folder):
    """A new private folder in folder for the runs to save into, locked
    until clear(); first takes away those that killed batches left there.
    Raises what making it raises (a folder that is missing or read-only)."""
    take_away_leftovers(folder)
    made = tempfile.mkdtemp(prefix=STAGING, dir=folder)
    with contextlib.suppress(OSError):
        fd = os.open(made, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        _held[made] = fd
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    return made


def take_away_leftovers(folder):
    """Takes away each private folder in folder that no live batch holds
    and that nothing has changed for LEFT_AFTER; where anything cannot be
    told, it stays."""
    now = time.time()
    with contextlib.suppress(OSError), os.scandir(folder) as entries:
        for e in entries:
            if not e.name.startswith(STAGING) or not e.is_dir(follow_symlinks=False):
                continue
            with contextlib.suppress(OSError):
                if now - e.stat(follow_symlinks=False).st_mtime <= LEFT_AFTER:
                    continue
                fd = os.open(e.path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
                try:
                    fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)  # raises while a batch holds it
                    shutil.rmtree(e.path)
                finally:
                    os.close(fd)


def place(staged, folder, pdf):
    """Moves the saved file `staged` to the first free result name for pdf
    in folder, without ever replacing a file; returns its path. What it
    raises names neither file (bare)."""
    limit = names.name_max(folder)
    number = 0
    while True:
        name = names.result_name(pdf, number, limit)
        target = os.path.join(folder, name)
        try:
            placed = _put(staged, target)
        except OSError as exc:
            if exc.errno == errno.ENAMETOOLONG and names.size(name) > SHORTEST:
                limit = max(SHORTEST, names.size(name) * 3 // 4)
                continue
            raise bare(exc) from None
        if placed:
            return target
        number += 1


def planned(folder, pdf, taken=()):
    """The name that place() would give pdf's result in folder as it holds
    now, with the names in `taken` (a plan's earlier results) taken too;
    a file made meanwhile may take it before the run does."""
    limit = names.name_max(folder)
    number = 0
    while True:
        name = names.result_name(pdf, number, limit)
        if name not in taken and not os.path.lexists(os.path.join(folder, name)):
            return name
        number += 1


def _put(staged, target):
    """staged linked to target and unlinked, or renamed over a claim where
    the file system has no links; False when target is taken."""
    try:
        os.link(staged, target)
    except FileExistsError:
        return False
    except OSError as exc:
        if exc.errno not in NO_LINKS:
            raise
        return _claim_and_rename(staged, target)
    os.unlink(staged)
    return True


def bare(exc):
    """The OSError exc without its file names: a batch's failure names the
    folder, never the private folder inside it."""
    if not isinstance(exc, OSError) or exc.errno is None:
        return exc
    return type(exc)(exc.errno, exc.strerror)


def left_out_kind(doc):
    """How a batch's summary counts a PDF that is not stamped for what it
    is (doc, its Document or Problem): SKIPPED where nothing went wrong (no
    page to stamp, one of the window's own results, a password, not a PDF
    at all), FAILED where it could not be read."""
    if isinstance(doc, document.Document) or doc.kind in LEFT_OUT:
        return SKIPPED
    return FAILED


def _claim_and_rename(staged, target):
    """Without hard links: the name is created empty and exclusively, and
    the whole file renamed over that claim. False when the name is taken."""
    try:
        fd = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    except FileExistsError:
        return False
    os.close(fd)
    try:
        os.replace(staged, target)
    except BaseException:
        os.unlink(target)
        raise
    return True


def clear(folder):
    """Takes the private folder away with whatever a run left in it."""
    shutil.rmtree(folder, ignore_errors=True)
    fd = _held.pop(folder, None)
    if fd is not None:
        os.close(fd)
