"""What the window shows of a Life: the form judged (form.judge) with the
window's life around it (the run's count, the dialogs, the hints), and the
texts of the close question."""

from dataclasses import replace

from pdf_stamp import judging


_judged: tuple = (None, None)


def judged(inputs):
    """form.judge(inputs), once per Inputs object."""
    global _judged
    last = _judged
    if last[0] is inputs:
        return last[1]
    v = judging.judge(inputs)
    _judged = (inputs, v)
    return v


def view(life):
    return replace(judged(life.inputs), busy=life.busy, closing=life.closing.value, dialogs=life.dialogs,
                   ratio_hint=not life.ratio and life.ratio_said,
                   size_offer=life.size_offer)


def close_title(busy):
    if busy is None:
        return "PDFを作成中です"
    count = f"{busy.done:,} / {busy.total:,} ページ"
    if busy.files:
        count = f"{busy.file:,} / {busy.files:,} ファイル・{count}"
    return f"PDFを作成中です（{count}）" + ("。保存しています" if busy.saving else "")


def close_question(busy):
    if busy is not None and busy.files:
        return "終了する前に、完了を待つか中止してください。中止すると、処理中のPDFは保存されません（保存済みのPDFは残ります）。"
    return "終了する前に、完了を待つか中止してください。中止すると何も保存されません。"

