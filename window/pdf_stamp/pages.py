"""Which pages a stamping run will touch, said before the run.

`announce` follows the stamping run's own rule step by step (split on ",",
a piece counts only if `str.isdigit` holds and 1 <= n <= total; the interval
N adds pages N, 2N, ...; the union of both), so that what the window says and
what the run does cannot drift apart. It also says why a piece is skipped,
which the run never does."""

from dataclasses import dataclass, field


@dataclass
class Announcement:
    pages: list = field(default_factory=list)  # 1-based, ascending; empty when unknown
    warnings: list = field(default_factory=list)
    # Set when the run itself would stop with an exception on these inputs.
    error: str = ""
    # False when the page count is not known (no PDF opened yet).
    known: bool = True
    text: str = ""

    @property
    def can_run(self):
        """False while the run would stamp nothing or stop on the inputs."""
        if self.error:
            return False
        return bool(self.pages) if self.known else self.could_stamp

    could_stamp: bool = False  # some page input that might select a page once the count is known


def page_list_text(pages, limit=12):
    """"1, 3, 4"; in a long list, runs of consecutive pages are
    shortened ("2〜200") and the tail is cut."""
    if len(pages) <= limit:
        return ", ".join(map(str, pages))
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
    if len(parts) > limit:
        parts = parts[:limit] + [f"…（計{len(pages)}ページ）"]
    return ", ".join(parts)


def announce(target_pages, page_interval, total):
    """What a run with these two page fields does on a PDF of `total`
    pages (None when the PDF is not open)."""
    a = Announcement(known=total is not None)
    chosen = set()
    if not target_pages and not page_interval:
        a.error = "指定ページまたはページ毎を入力してください"
        a.text = a.error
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
            head = f"全{total}ページ中 {page_list_text(a.pages)} ページに挿入"
        else:
            head = f"全{total}ページ中 挿入するページがありません"
    lines = [a.error or head] if a.error else [head]
    lines += ["⚠ " + w for w in a.warnings]
    a.text = "\n".join(lines)
    return a
