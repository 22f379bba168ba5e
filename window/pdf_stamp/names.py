"""A batch's result names: each input's own name with "_stamped" (and "_N"
where that is taken), shortened where it would not fit the folder's file
system. The limit is in bytes of the name as the file system stores it
(NAME_MAX, 255 on most); a long name loses characters from the end of its
stem, whole characters as a person sees them only (a letter with its
marks, an emoji with its modifiers and joined parts, a flag's pair), and
keeps its ending, so that "_stamped_2.pdf" still says what the file is and
which number it took."""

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
    """stem cut between two characters as a person sees them to at most
    `room` bytes; spaces and dots left at the cut go too."""
    if size(stem) <= room:
        return stem
    cut = stem
    while cut and size(cut) > room:
        cut = cut[:-1]
    while 0 < len(cut) and _continues(stem, len(cut)):
        cut = cut[:-1]  # what follows the cut belongs to the character before it
    return cut.rstrip(" .")


ZWJ = "\u200d"
MARKS = ("Mn", "Mc", "Me")  # unicodedata's categories of the marks that go on the character before them


def _continues(text, i):
    """Whether text[i] belongs to the character that text[i - 1] is part of:
    a mark, a variation selector or an emoji's skin tone or tag; what a
    zero-width joiner joins; a Hangul syllable's vowel or final written as
    a letter of its own; a flag's second half."""
    c, before = text[i], text[i - 1]
    if unicodedata.category(c) in MARKS or c == ZWJ or before == ZWJ:
        return True
    code = ord(c)
    if 0x1F3FB <= code <= 0x1F3FF or 0xE0020 <= code <= 0xE007F or 0x1160 <= code <= 0x11FF or \
            0xD7B0 <= code <= 0xD7FF:
        return True
    if _regional(c) and _regional(before):  # a flag is two of these: a cut between pairs, counted from the run's start
        start = i
        while start > 0 and _regional(text[start - 1]):
            start -= 1
        return (i - start) % 2 == 1
    return False


def _regional(c):
    return 0x1F1E6 <= ord(c) <= 0x1F1FF
