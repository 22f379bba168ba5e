"""The form judged: from the inputs, what the form says (`judge`)
and the exact inputs `process_pdf` gets (`request_for`). Everything here is
a function of its arguments; the window's life around it is in phases.

The pages come from the run's own rule applied to what the window will
hand the run. A batch is each of its PDFs judged so, with what all of them
share said once (`judge_batch`), and each PDF as the list of the batch
says it (`job_line`)."""

import math
import os
from dataclasses import replace
from functools import lru_cache

import pdf_module as pm

from pdf_stamp import batch as results, document, names, ranges
from pdf_stamp.form import (BATCH_LINES, ENOUGH_DPI, FAILED, FOLDER_MISSING, INSIDE, MM_PER_INCH, NOT_A_FOLDER,
                            NUMBER_FIELDS, OUTSIDE, PARTLY, SIZES, Job, Judged, Oversize, Request, fit, number,
                            opacity_of, page_inputs, stamp_rect, total_of)
from pdf_stamp.notices import document_problem
from pdf_stamp.pages import LINE_ROOM, for_each_pdf, page_list_text, text_width

ALREADY_STAMPED = "この PDF はすでに押印済みです"
ONLY_RESULTS = "このアプリで押印済みのPDFしかありません"
# A name in a line of the announcement is cut in its middle past this many
# half-width units (the list says it whole).
NAME_ROOM = 40
# An image drawn at 600 dpi for its size has a pixel more where the size is
# no whole number of pixels (a 15 mm seal: 355 pixels, 601 dpi): not finer.
DPI_SLACK = 0.01
NO_PDFS = "フォルダにPDFがありません"


def judge(inputs):
    """What the form says for these inputs."""
    if inputs.batch is not None:
        return judge_batch(inputs)
    f = inputs.fields
    v = _judge_one(f, inputs.doc, inputs.picture)
    warnings, blocked = folder_checks(f, inputs.folder_is)
    return replace(v, warnings=v.warnings + warnings, can_run=v.can_run and not blocked,
                   blocked=v.blocked or blocked, opacity=opacity_of(f))


def folder_checks(f, folder_is):
    """(warnings, why the run cannot start) for the folder field, by what
    it names on disk."""
    if f.folder and folder_is == NOT_A_FOLDER:
        said = f"保存先がフォルダではありません: {f.folder}"
        return (said,), said
    if f.folder and folder_is == FOLDER_MISSING:
        return (f"保存先フォルダがありません（実行時に作成を確かめます）: {f.folder}",), ""
    return (), ""


def _judge_one(f, doc, picture):
    """What the form says for one PDF, but for its folder."""
    total = total_of(doc)
    warnings: list[str] = []
    blocked = ""
    problem = doc if isinstance(doc, document.Problem) else None

    x, a = page_inputs(f.pages, f.every, f.choice, total)
    warnings += x.warnings + a.warnings
    pages: tuple[int, ...] = tuple(a.pages)
    headline, headline_warns = a.headline, bool(a.error)
    typed = f.choice == ranges.LISTED and (f.pages.strip() or f.every)
    if a.error and not typed:
        headline_warns = False  # nothing typed yet is a hint, not a warning
    if a.error and f.choice == ranges.LISTED and f.pages.strip() and not x.target_pages and not f.every:
        # Something was typed and none of it is a page.
        headline = f"全{total}ページ中 挿入するページがありません" if total is not None else a.error
        headline_warns = True
    if x.waits_for_pdf:
        warnings.insert(0, x.waits_for_pdf)
        blocked = x.waits_for_pdf

    if not f.pdf:
        headline, headline_warns, pages = "PDFファイルを指定してください", False, ()
        blocked = headline
    elif problem is not None and not problem.run_decides:
        headline, headline_warns, pages = problem_headline(problem), True, ()
        blocked = headline
    elif a.error or (total is not None and not pages) or (total is None and not a.can_run):
        blocked = blocked or headline

    if isinstance(doc, document.Document):
        warnings += document_warnings(doc)

    # The numbers, named by their fields; said once there is a PDF to stamp.
    for _, said in number_problems(f):
        blocked = blocked or said
        if f.pdf:
            warnings.append(said)
    rect = stamp_rect(f.x, f.y, f.width, f.height)
    if rect is not None and (rect[2] <= rect[0] or rect[3] <= rect[1]):
        rect = None
    if rect is not None and not all(map(math.isfinite, rect)):
        rect = None
        warnings.append("X (mm) と 幅 (mm)、Y (mm) と 高さ (mm) の和が大きすぎます")
        blocked = blocked or warnings[-1]

    if rect is not None and isinstance(doc, document.Document) and pages:
        warnings += placement_warnings(rect, pages, doc)

    if not f.image and f.pdf:
        warnings.append("画像ファイルを指定してください")
        blocked = blocked or warnings[-1]

    picture = picture if f.image else None
    turned = picture.turn if picture is not None and picture.turned else None
    if turned is not None and not f.use_upright:
        warnings.append("写真は保存された向きで挿入されます（見た目の向きはEXIFによる回転）")
    oversize = oversize_of(f, picture)
    if oversize is not None:
        warnings.append(f"画像が細かすぎます: この大きさで約{oversize.dpi:,.0f} dpi"
                        f"（{ENOUGH_DPI} dpi あれば足ります）")

    destination, folder_hint = destination_of(f)
    return Judged(headline=headline, headline_warns=headline_warns, warnings=tuple(warnings), pages=pages,
                rect=rect, can_run=not blocked, blocked=blocked, destination=destination,
                folder_hint=folder_hint, oversize=oversize, problem=problem, turned=turned,
                pages_locked=f.choice != ranges.LISTED)


def number_problems(f):
    """What keeps the four numbers of the fields f from a run: (the
    field's name, a sentence) per field that has a problem, in the fields'
    order."""
    out = []
    for name, label in NUMBER_FIELDS:
        text = getattr(f, name)
        value = number(text)
        if not (text or "").strip():
            out.append((name, f"{label} を入力してください"))
        elif value is None:
            out.append((name, f"{label} が数値ではありません: 「{text}」"))
        elif name in SIZES and value <= 0:
            out.append((name, f"{label} は 0 より大きい数値にしてください"))
        elif not math.isfinite(pm.mm_to_pt(value)):
            # In points it is infinite: the library places such a stamp
            # far off the page and the run reports success.
            out.append((name, f"{label} が大きすぎます: 「{text}」"))
    return out


def problem_headline(problem):
    """A PDF that cannot be stamped, in one line with the reason."""
    said = document_problem(problem)
    if problem.kind == document.PROTECTED or not said.detail:
        return said.sentence()
    return f"{said.sentence()}（{said.detail}）"


def problem_reason(problem):
    """Why a PDF of a batch cannot be stamped, without its path (its name
    stands beside it)."""
    said = document_problem(problem)
    if problem.kind == document.PROTECTED or not said.detail:
        return said.sentence_text
    return f"{said.sentence_text}: {said.detail}"


def document_warnings(doc):
    """What the window says of a PDF that opened but is not whole (repaired
    on opening, or a page whose content the file lacks), is protected in a
    way the output will not keep, or is already one of its results."""
    out = []
    if doc.result:
        out.append(ALREADY_STAMPED)
    if doc.repaired or doc.damaged:
        if doc.repaired and doc.damaged:
            sentence, tail = "壊れたPDFを修復して読みました: ページ", "は欠けているか空の可能性があります"
        elif doc.damaged:
            # Viewers draw such a page blank, the stamp with it.
            sentence, tail = "ページ", "の中身がファイルにありません（表示すると空白になり、スタンプも見えません）"
        if doc.damaged:
            room = LINE_ROOM - text_width(f"{sentence}  {tail}")
            out.append(f"{sentence} {page_list_text(list(doc.damaged), room=room)} {tail}")
        else:
            out.append("壊れたPDFを修復して読みました（欠けたページは見つかりません）")
    if doc.protection:
        out.append("このPDFの保護（パスワードと使用制限）は、出力するPDFには引き継がれません")
    return out


def placement_warnings(rect, pages, doc):
    by_size: dict[tuple[float, float], str] = {}
    off: dict[str, list[int]] = {PARTLY: [], OUTSIDE: []}
    for n in pages:
        size = doc.sizes[n - 1]
        where = by_size.get(size)
        if where is None:
            where = by_size[size] = fit(rect, size)
        if where != INSIDE:
            off[where].append(n)
    out = []
    for where, sentence in ((OUTSIDE, "ページの外に出ます（見えません）"),
                            (PARTLY, "ページからはみ出します（一部が切れます）")):
        if off[where]:
            frame = f"{sentence}:  ページ"
            out.append(f"{sentence}: {page_list_text(off[where], room=LINE_ROOM - text_width(frame))} ページ")
    return out


def oversize_of(f, picture):
    w, h = number(f.width), number(f.height)
    if picture is None or not f.image or w is None or h is None or w <= 0 or h <= 0:
        return None
    pw, ph = picture.shown_pixels(f.use_upright)
    dpi = max(pw / (w / MM_PER_INCH), ph / (h / MM_PER_INCH))
    if dpi <= ENOUGH_DPI * (1 + DPI_SLACK):
        return None
    target = (max(1, round(w / MM_PER_INCH * ENOUGH_DPI)), max(1, round(h / MM_PER_INCH * ENOUGH_DPI)))
    return Oversize(dpi, target)


def destination_of(f):
    if f.folder:
        return f.folder, ""
    if f.pdf:
        folder = os.path.dirname(os.path.abspath(f.pdf))
        return folder, f"空のときはPDFと同じフォルダ: {folder}"
    return "", "空のときはPDFと同じフォルダに保存します"


def request_for(inputs, view, image=None):
    """process_pdf's inputs for the fields as they stand: the page field
    expanded, the folder filled in; `image` replaces the image path (a
    made copy). None while the run cannot start."""
    f = inputs.fields
    if not view.can_run:
        return None
    if view.jobs:
        first = next(j.request for j in view.jobs if j.request is not None)
        return replace(first, image=image or first.image)
    return _request(f, inputs.doc, view.destination, image)


def _request(f, doc, folder, image=None):
    x, _ = page_inputs(f.pages, f.every, f.choice, total_of(doc))
    return Request(f.pdf, image or f.image, folder, f.x, f.y, f.width, f.height, x.target_pages, x.page_interval)



# --- a batch ------------------------------------------------------------------------

def name_shown(path, room=None):
    """The file name of path on one line (names.shown), cut in its middle
    to `room` half-width units where given."""
    name = names.shown(os.path.basename(path))
    if room is None or text_width(name) <= room:
        return name
    stem, ext = os.path.splitext(name)
    keep = room - text_width(ext) - 1
    head = tail = ""
    for c in stem:
        if text_width(head + c) > (keep + 1) // 2:
            break
        head += c
    for c in reversed(stem):
        if text_width(tail + c) > keep // 2:
            break
        tail = c + tail
    return f"{head}…{tail}{ext}"


def _names(paths, limit=1):
    shown = [name_shown(p, NAME_ROOM) for p in paths]
    head = ", ".join(shown[:limit])
    return head if len(shown) <= limit else f"{head} ほか {len(shown) - limit} 個"


def left_out_said(kind, reason):
    """Why a PDF of a batch is not stamped, as the announcement and the list say it."""
    return f"{'処理しません' if kind == FAILED else 'スキップします'}（{reason}）"


def job_line(job):
    """A PDF of a batch as the list says it, whole: (its announcement, or
    why it is left out, with its warnings a line each; whether it warns)."""
    name = name_shown(job.pdf)
    head = f"{name}: {job.headline if job.request is not None else left_out_said(job.kind, job.reason)}"
    warnings = job.warnings + ((f"{SHORTENED}: {names.shown(job.shortened)}",) if job.shortened else ())
    return "\n".join([head] + [f"　⚠ {w}" for w in warnings]), job.request is None or bool(warnings)


def not_read(batch):
    """The line that says once what of a chosen folder is not read, or ""."""
    said = [f"{what} {n:,} 個" for what, n in (("サブフォルダ", batch.subfolders), ("隠しPDF", batch.hidden)) if n]
    return f"{'と'.join(said)}は読みません" if said else ""


SHORTENED = "保存名はファイル名の長さの上限に合わせて短くなります"


def shortened(path, limit):
    """The name of the result for path where it is shortened to fit the
    folder's file system, or ""."""
    name = names.result_name(path, 0, limit)
    return "" if name == names.result_name(path, 0, 10 ** 6) else name


# A batch judges each of its PDFs at each edit: the same PDF and fields are judged alike.
judge_one = lru_cache(maxsize=1024)(_judge_one)


def judge_batch(inputs):
    """What the form says for a batch: each PDF judged as a run of
    its own would judge it; what is alike said once. The window's own
    results are left out, and a file that is no PDF is not counted as one."""
    f, batch = inputs.fields, inputs.batch
    assert batch is not None
    shown = batch.shown
    folder = f.folder or batch.folder
    limit = inputs.name_max if f.folder else batch.name_max
    hint = "" if f.folder else f"空のときはPDFと同じフォルダ: {batch.folder}"
    naming = f"ファイル名は「元の名前{names.SUFFIX}.pdf」、同じ名前があれば番号付き"
    base = judge_one(replace(f, pdf=shown[0]), shown[1], inputs.picture) if shown else \
        judge_one(f, None, inputs.picture)
    unread = not_read(batch)
    if not batch.files:
        said = f"{NO_PDFS}: {batch.source}"
        return replace(base, headline=said, headline_warns=True, warnings=(), pages=(), can_run=False,
                       blocked=said, destination=folder, folder_hint=hint, files=0, naming=naming,
                       lines=(unread,) if unread else (), opacity=opacity_of(f), problem=None)
    own = set(batch.own_results)
    views = [(path, doc, judge_one(replace(f, pdf=path), doc, inputs.picture)) for path, doc in batch.files]
    # Warnings every PDF has are the form's: said once, the others with their file's name.
    # A batch of the window's results alone stamps none of them: none of their warnings applies.
    judged = [v for path, _, v in views if path not in own]
    common = set(judged[0].warnings) if judged else set()
    for v in judged[1:]:
        common &= set(v.warnings)
    jobs: list[Job] = []
    warnings = [w for w in judged[0].warnings if w in common] if judged else []
    groups: dict[str, list[str]] = {}
    for path, doc, v in views:
        if path in own:
            jobs.append(Job(path, None, 0, results.OWN_RESULT, results.left_out_kind(doc), v.headline))
            continue
        own_warnings = tuple(w for w in v.warnings if w not in common)
        name = _names([path])
        if v.can_run:
            short = shortened(path, limit)
            if short:  # the list says the name whole
                warnings.append(f"{name}: {SHORTENED}（一覧で確かめられます）")
            # A PDF that did not open is still tried, as one PDF is: the run says what is wrong.
            said = f"{problem_reason(doc)}（実行して確かめます）" if isinstance(doc, document.Problem) else v.headline
            jobs.append(Job(path, _request(replace(f, pdf=path), doc, folder), len(v.pages),
                            headline=said, warnings=own_warnings,
                            protection=doc.protection if isinstance(doc, document.Document) else "",
                            shortened=short))
            groups.setdefault(said, []).append(path)
        else:
            # A PDF that opened is left out only for want of a page; one that did not, for what it is,
            # and what its pages would be goes without saying.
            if isinstance(doc, document.Problem):
                own_warnings = ()
            reason = problem_reason(doc) if isinstance(doc, document.Problem) else v.blocked
            jobs.append(Job(path, None, 0, reason, results.left_out_kind(doc), v.headline, own_warnings,
                            counted=not (isinstance(doc, document.Problem) and doc.kind == document.NOT_PDF)))
        warnings += [f"{name}: {w}" for w in own_warnings]
    stamped = [j for j in jobs if j.request is not None]
    pages = sum(j.pages for j in stamped)
    # A file that is no PDF at all is listed as left out, but not counted among the PDFs.
    n = sum(j.counted for j in jobs)
    left_out: dict[tuple[str, str], list[str]] = {}
    for j in jobs:
        if j.request is None:
            left_out.setdefault((j.kind, j.reason), []).append(j.pdf)
    each = for_each_pdf(f.pages, f.every, f.choice) if len(stamped) > 1 else ""
    if each:
        # Pages counted from the end are other pages in PDFs of other lengths: said once for all.
        groups = {each: [j.pdf for j in stamped]}
    if len(groups) == 1 and not left_out:
        headline = f"{n} 個のPDF: {next(iter(groups))}"
        lines: list[str] = []
    else:
        headline = f"{n} 個のPDFのうち {len(stamped)} 個に計 {pages:,} ページ挿入"
        stamping = [f"{_names(paths)}: {said}" for said, paths in groups.items()]
        leaving = [f"{_names(paths)}: {left_out_said(kind, reason)}" for (kind, reason), paths in left_out.items()]
        lines = stamping + leaving
        if len(lines) > BATCH_LINES:
            # What is left out stays in sight; the pages of the others are in the list.
            shown = max(0, BATCH_LINES - 1 - len(leaving))
            kept = stamping[:shown] + leaving[:BATCH_LINES - 1 - shown]
            lines = kept + [f"…ほか {len(lines) - len(kept)} 行（一覧で確かめられます）"]
    if unread:
        lines.append(unread)
    if len(warnings) > BATCH_LINES:
        warnings = warnings[:BATCH_LINES - 1] + [f"…ほか {len(warnings) - BATCH_LINES + 1} 件の注意（一覧で確かめられます）"]
    folder_warnings, blocked = folder_checks(f, inputs.folder_is)
    warnings = list(folder_warnings) + warnings
    if not stamped and not blocked:
        # Nothing to stamp: the reason of the first PDF that opened, which is the form's where the form blocks.
        docs = dict(batch.files)
        opened = [j for j in jobs if isinstance(docs[j.pdf], document.Document)]
        first = next((j for j in opened if j.pdf not in own), opened[0] if opened else jobs[0])
        blocked = ONLY_RESULTS if first.pdf in own else first.reason or "挿入できるPDFがありません"
        headline = f"{n} 個のPDFのどれにも挿入できません" if len(jobs) > 1 else headline
    return replace(base, headline=headline, headline_warns=bool(blocked or left_out), warnings=tuple(warnings),
                   can_run=not blocked, blocked=blocked, destination=folder, folder_hint=hint, files=n,
                   jobs=tuple(jobs), lines=tuple(lines), naming=naming, opacity=opacity_of(f), problem=None)
