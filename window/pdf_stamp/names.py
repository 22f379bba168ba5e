"""A batch's result names: each input's own name with "_stamped" (and "_N"
where that is taken), shortened where it would not fit the folder's file
system. The limit is in bytes of the name as the file system stores it
(NAME_MAX, 255 on most); a long name loses characters from the end of its
stem, whole characters only, and keeps its ending, so that "_stamped_2.pdf"
still says what the file is and which number it took."""

import os
import unicodedata

SUFFIX = "_stamped"
EXTENSION = ".pdf"
# Where the file system does not say its limit: that of nearly all of them.
DEFAULT_NAME_MAX = 255


def name_max(folder):
    """The longest file name, in bytes, that folder's file system takes."""
    try:
        limit = os.pathconf(folder, "PC_NAME_MAX")
    except (OSError, ValueError):
        return DEFAULT_NAME_MAX
    return limit if limit and limit > 0 else DEFAULT_NAME_MAX


def size(name):
    """The name's length in bytes as the file system gets it."""
    return len(os.fsencode(name))


def result_name(pdf, number=0, limit=DEFAULT_NAME_MAX):
    """The name of a batch's result for the PDF at pdf: its own name with
    SUFFIX, and `number` when that is taken ("請求書_stamped_2.pdf"), no
    longer than `limit` bytes."""
    stem = os.path.splitext(os.path.basename(pdf))[0]
    ending = f"{SUFFIX}{f'_{number}' if number else ''}{EXTENSION}"
    return fitted(stem, limit - size(ending)) + ending


def fitted(stem, room):
    """stem cut at a character to at most `room` bytes; a mark that
    combines with the character before it goes with that character, and
    spaces and dots left at the cut go too."""
    if size(stem) <= room:
        return stem
    cut = stem
    while cut and size(cut) > room:
        cut = cut[:-1]
    while cut and unicodedata.combining(stem[len(cut)]):
        cut = cut[:-1]  # the mark that follows the cut belongs to the character before it
    return cut.rstrip(" .")
