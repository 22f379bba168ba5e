"""Which pages a stamping run will touch, said before the run.

`announce` follows the stamping run's own rule step by step (split on ",",
a piece counts only if `str.isdigit` holds and 1 <= n <= total; the interval
N adds pages N, 2N, ...; the union of both), so that what the window says and
what the run does cannot drift apart. It also says why a piece is skipped,
which the run never does."""

import unicodedata
from dataclasses import dataclass, field

from pdf_stamp import ranges


@dataclass
class Announcement:
    pages: list = field(default_factory=list)  # 1-based, ascending; empty when unknown
    warnings: list = field(default_factory=list)
    # Set when the run itself would stop with an exception on these inputs.
    error: str = ""
    # False when the page count is not known (no PDF opened yet).
    known: bool = True
    headline: str = ""

    @property
    def text(self):
        """The headline and the warnings as one text, a line each."""
        return "\n".join([self.headline] + ["⚠ " + w for w in self.warnings])

    @property
    def can_run(self):
        """False while the run would stamp nothing or stop on the inputs."""
        if self.error:
            return False
        return bool(self.pages) if self.known else self.could_stamp

    could_stamp: bool = False  # some page input that might select a page once the count is known


# The headline and each warning stay on one line of the form (560 px; the
# headline at 14 px, a warning at 13 px after its mark): a page list that
# wrapped would break inside a word. In half-width units.
HEADLINE_ROOM = 66
LINE_ROOM = 78


def text_width(text):
    """Width in half-width units: a full-width character counts two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def page_list_text(pages, limit=12, room=None):
    """"1, 3, 4"; in a long list, runs of consecutive pages are shortened
    ("2〜200") and the tail is cut, to `limit` pieces and, when given, to
    `room` half-width units."""
    whole = ", ".join(map(str, pages))
    if len(pages) <= limit and (room is None or text_width(whole) <= room):
        return whole
    runs: list[list[int]] = []
    for n in pages:
        if runs and n == runs[-1][1] + 1:
            runs[-1][1] = n
        else:
            runs.append([n, n])
    parts = []
    for first, last in runs:
        if last - first >= 2:
            parts.append(f"{first}〜{last}")
        else:
            parts.extend(str(n) for n in range(first, last + 1))
    tail = f"…（計{len(pages)}ページ）"
    if len(parts) > limit:
        parts = parts[:limit] + [tail]
    if room is not None:
        while len(parts) > 1 and text_width(", ".join(parts)) > room:
            parts = parts[:-2] + [tail] if parts[-1] == tail else parts[:-1] + [tail]
    return ", ".join(parts)


def announce(target_pages, page_interval, total):
    """What a run with these two page fields does on a PDF of `total`
    pages (None when the PDF is not open)."""
    a = Announcement(known=total is not None)
    chosen = set()
    if not target_pages and not page_interval:
        a.error = "指定ページまたはページ毎を入力してください"
        a.headline = a.error
        return a

    if target_pages:
        for p in target_pages.split(","):
            if p == "":
                a.warnings.append("空の項目は無視されます（カンマの前後）")
                continue
            if not p.isdigit():
                shown = p.replace(" ", "␣").replace("\u3000", "␣")
                a.warnings.append(f"「{shown}」は数字だけではないため無視されます（空白・記号も不可）")
                continue
            try:
                n = int(p)
            except ValueError:
                a.error = f"「{p}」はページ番号として読めません（処理が止まります）"
                continue
            a.could_stamp = True
            if total is None:
                chosen.add(n)
            elif 1 <= n <= total:
                chosen.add(n)
            else:
                a.warnings.append(f"「{p}」は範囲外のため無視されます（1〜{total}）")

    if page_interval:
        try:
            interval = int(page_interval)
        except ValueError:
            a.error = f"ページ毎「{page_interval}」は整数ではありません（処理が止まります）"
        else:
            if interval == 0:
                a.error = "ページ毎に 0 は使えません（処理が止まります）"
            elif interval < 0:
                a.warnings.append(f"ページ毎「{page_interval}」は負の数のため該当ページがありません")
            else:
                a.could_stamp = True
                if total is not None:
                    if interval > total:
                        a.warnings.append(f"ページ毎「{page_interval}」は全{total}ページを超えるため該当ページがありません")
                    chosen.update(range(interval, total + 1, interval))

    if total is None:
        a.pages = []
        head = "PDFを開くと挿入するページを確認できます"
    else:
        a.pages = sorted(n for n in chosen if 1 <= n <= total)
        if a.pages:
            frame = f"全{total}ページ中  ページに挿入"
            head = f"全{total}ページ中 {page_list_text(a.pages, room=HEADLINE_ROOM - text_width(frame))} ページに挿入"
        else:
            head = f"全{total}ページ中 挿入するページがありません"
    a.headline = a.error or head
    return a


# --- pages counted from the end, said for every PDF of a batch ----------------------

EACH_PDF = "（各PDFの）"


def _end_words(n):
    if n == -1:
        return "最終ページ"
    return f"最後から {-n} ページ目" if n < 0 else f"{n} ページ"


def _piece_words(p):
    if p.last == p.first:
        return _end_words(p.first)
    if p.last == -1 or p.last is None:
        return f"最後の {-p.first} ページ" if p.first < 0 else f"{p.first} ページ〜最終ページ"
    if p.first < 0 and p.last < 0:
        return f"最後から {-p.first}〜{-p.last} ページ目"
    if p.first > 0 and p.last > 0:
        return f"{p.first}〜{p.last} ページ"
    return f"{_end_words(p.first)}〜{_end_words(p.last)}"


def for_each_pdf(text, every, choice):
    """What the page field asks of every PDF of a batch, where it counts
    pages from the end and so picks other pages in PDFs of other lengths:
    "最終ページ（各PDFの）に挿入". "" where the pages are the same numbers
    in every PDF."""
    if choice != ranges.LISTED:
        return ""
    found, _ = ranges.pieces(text)
    # A range written backwards in one count ("-1--3", "5-3") is reversed in
    # every PDF, and each PDF's own warnings say it is ignored.
    found = [p for p in found if p.last is None or (p.first < 0) != (p.last < 0) or p.first <= p.last]
    if not any(p.from_end for p in found):
        return ""
    said = "、".join(dict.fromkeys(_piece_words(p) for p in found))
    interval = f"と {every.strip()} ページ毎" if (every or "").strip() else ""
    return f"{said}{EACH_PDF}{interval}に挿入"
