"""A batch's results on disk. Each PDF's run saves into a private folder
beside the results (so on the same file system), as process_pdf always
saves: its file is then linked to the PDF's own result name, which never
replaces a file. A taken name gives way to the next free number, and the
link claims it whole in one step, as the module claims its own name: two
windows, or a file made meanwhile, never lose a file, and nothing of a
result is ever seen half written under its name."""

import errno
import itertools
import os
import shutil
import tempfile

from pdf_stamp.form import result_name

STAGING = ".pdf_stamp-"  # the private folder's prefix: hidden, and never listed as a PDF
# A file system without hard links (FAT, some network shares) says one of these.
NO_LINKS = {errno.EPERM, errno.EOPNOTSUPP, errno.ENOTSUP, errno.ENOSYS}


def staging(folder):
    """A new private folder in folder for the runs to save into; raises
    what making it raises (a folder that is missing or read-only)."""
    return tempfile.mkdtemp(prefix=STAGING, dir=folder)


def place(staged, folder, pdf):
    """Moves the saved file `staged` to the first free result name for pdf
    in folder, without ever replacing a file; returns its path."""
    for number in itertools.count():
        target = os.path.join(folder, result_name(pdf, number))
        try:
            os.link(staged, target)
        except FileExistsError:
            continue
        except OSError as exc:
            if exc.errno not in NO_LINKS:
                raise
            if not _claim_and_rename(staged, target):
                continue
            return target
        os.unlink(staged)
        return target
    raise AssertionError("unreachable")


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
