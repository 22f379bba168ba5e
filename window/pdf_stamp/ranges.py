"""The page field as people write it ("1-5", "1, 3", "2-", full-width
digits, 、 between pieces, pages counted from the end: 最終 or -1 for the
last, -2 for the one before, "-3--1") and the page choices all / odd /
even, turned into the comma list and the interval that the stamping run
reads. A page counted from the end is resolved on each PDF's own page
count. The run's own rule (pages.announce) then says what it stamps, so the
announcement is the run's answer to exactly what the window hands it."""

import re
import unicodedata
from dataclasses import dataclass, field

LISTED, ALL, ODD, EVEN = "list", "all", "odd", "even"
CHOICES = {LISTED: "指定ページ", ALL: "全ページ", ODD: "奇数ページ", EVEN: "偶数ページ"}

# The last page in words; "ページ" is taken off before its "ー" could read as a dash.
_LAST_WORDS = re.compile(r"最終(?:ページ)?|最後(?:のページ)?")
LAST = "最終"
_DASHES = str.maketrans({c: "-" for c in "‐‑‒–—―−－ー〜～~"})
_SEPARATORS = re.compile(r"[,、，;；\s]+")
# A page is a number, a number from the end (-1 the last) or 最終; a piece
# is a page, or two with a dash between them, the second left out for "to the end".
_END = rf"(-?\d+|{LAST})"
_PIECE = re.compile(rf"{_END}(?:(-){_END}?)?")
# A range this long is not spelled out while the page count is unknown.
UNKNOWN_SPAN = 100_000


@dataclass(frozen=True)
class Piece:
    """One piece of the page field, its pages as written: a number from
    the start (1 the first) or from the end (-1 the last); `last` None for
    a range open to the end."""
    text: str
    first: int
    last: int | None

    @property
    def from_end(self):
        return self.first < 0 or (self.last is not None and self.last < 0)


@dataclass
class Expansion:
    target_pages: str = ""  # what process_pdf gets as target_pages
    page_interval: str = ""  # and as page_interval
    warnings: list = field(default_factory=list)
    # Set when the pages cannot be known before the PDF is open.
    waits_for_pdf: str = ""
    # Some piece counts from the end: each PDF has its own pages for it.
    from_end: bool = False


def _number(text):
    return -1 if text == LAST else int(text)


def pieces(text):
    """The pieces of the page field, and the warnings for the parts that
    are no page: ([Piece], [str])."""
    found, warnings = [], []
    normal = _LAST_WORDS.sub(LAST, unicodedata.normalize("NFKC", text or ""))
    normal = re.sub(r"\s*-\s*", "-", normal.translate(_DASHES))
    for piece in _SEPARATORS.split(normal.strip()):
        if not piece:
            continue
        m = _PIECE.fullmatch(piece)
        if not m:
            warnings.append(f"「{piece}」はページ番号ではないため無視されます（例: 1-5, 8, 10-, -1, 最終）")
            continue
        first = _number(m.group(1))
        last = first if m.group(2) is None else (_number(m.group(3)) if m.group(3) else None)
        found.append(Piece(piece, first, last))
    return found, warnings


def expand(text, every, choice, total):
    """The run's two page inputs for the page field `text`, the interval
    field `every` and the page choice, on a PDF of `total` pages (None while
    it is not open)."""
    x = Expansion()
    if choice == ALL:
        x.page_interval = "1"
        return x
    if choice == EVEN:
        x.page_interval = "2"
        return x
    if choice == ODD:
        if total is None:
            x.waits_for_pdf = "奇数ページはPDFを開くと決まります"
        else:
            x.target_pages = ",".join(map(str, range(1, total + 1, 2)))
        return x

    x.page_interval = every or ""
    chosen: list[int] = []
    seen = set()
    found, x.warnings = pieces(text)
    for p in found:
        piece = p.text
        if p.from_end:
            x.from_end = True
            if total is None:
                x.waits_for_pdf = f"「{piece}」は最後から数えるため、PDFを開くと決まります"
                continue
        if p.last is None and total is None:
            x.waits_for_pdf = f"「{piece}」の終わりはPDFを開くと決まります"
            continue
        first = total + 1 + p.first if p.first < 0 else p.first
        last = total if p.last is None else (total + 1 + p.last if p.last < 0 else p.last)
        if p.last is not None and first > last:
            x.warnings.append(f"「{piece}」は範囲が逆のため無視されます（{_reversed(p)} と書きます）")
            continue
        if total is not None:
            if first > total or last < 1:
                x.warnings.append(f"「{piece}」は範囲外のため無視されます（1〜{total}）")
                continue
            if first < 1 or last > total:
                x.warnings.append(f"「{piece}」のうち 1〜{total} の外は無視されます")
            first, last = max(first, 1), min(last, total)
        else:
            if first < 1:
                x.warnings.append(f"「{piece}」の 0 は無視されます（ページは 1 から）")
                first = 1
            if last - first >= UNKNOWN_SPAN:
                x.waits_for_pdf = f"「{piece}」はPDFを開くと確かめられます"
                continue
        for n in range(first, last + 1):
            if n not in seen:
                seen.add(n)
                chosen.append(n)
    x.target_pages = ",".join(map(str, chosen))
    return x


def _reversed(p):
    """The piece written the right way round, each end as it was written."""
    first, last = (LAST if n == -1 and LAST in p.text else str(n) for n in (p.first, p.last))
    return f"{last}-{first}"
