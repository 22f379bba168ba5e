"""The page field as people write it ("1-5", "1, 3", "2-", full-width
digits, 、 between pieces) and the page choices all / odd / even, turned into
the comma list and the interval that the stamping run reads. The run's own
rule (pages.announce) then says what it stamps, so the announcement is the
run's answer to exactly what the window hands it."""

import re
import unicodedata
from dataclasses import dataclass, field

LISTED, ALL, ODD, EVEN = "list", "all", "odd", "even"
CHOICES = {LISTED: "指定ページ", ALL: "全ページ", ODD: "奇数ページ", EVEN: "偶数ページ"}

_DASHES = str.maketrans({c: "-" for c in "‐‑‒–—―−－ー〜～~"})
_SEPARATORS = re.compile(r"[,、，;；\s]+")
_PIECE = re.compile(r"(\d+)?(-)?(\d+)?")
# A range this long is not spelled out while the page count is unknown.
UNKNOWN_SPAN = 100_000


@dataclass
class Expansion:
    target_pages: str = ""  # what process_pdf gets as target_pages
    page_interval: str = ""  # and as page_interval
    warnings: list = field(default_factory=list)
    # Set when the pages cannot be known before the PDF is open.
    waits_for_pdf: str = ""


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
    normal = re.sub(r"\s*-\s*", "-", unicodedata.normalize("NFKC", text or "").translate(_DASHES))
    for piece in _SEPARATORS.split(normal.strip()):
        if not piece:
            continue
        m = _PIECE.fullmatch(piece)
        if not m or not (m.group(1) or m.group(3)) or (m.group(2) is None and m.group(3) and m.group(1)):
            x.warnings.append(f"「{piece}」はページ番号ではないため無視されます（例: 1-5, 8, 10-）")
            continue
        first = int(m.group(1)) if m.group(1) else 1
        if m.group(2) is None:
            last = first
        elif m.group(3):
            last = int(m.group(3))
        elif total is None:
            x.waits_for_pdf = f"「{piece}」の終わりはPDFを開くと決まります"
            continue
        else:
            last = total
        if first > last:
            x.warnings.append(f"「{piece}」は範囲が逆のため無視されます（{last}-{first} と書きます）")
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
