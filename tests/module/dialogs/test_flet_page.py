"""The dialogs on a real Flet page whose connection answers the page's
protocol commands itself, so that no client or display is needed."""

import asyncio
import concurrent.futures
import time

import pytest
from flet.core.event import Event
from flet.core.page import Page

import pdf_module
from support.flet_page import RecordingConnection


@pytest.fixture
def page(monkeypatch):
    import flet
    monkeypatch.setattr(pdf_module, "ft", flet)
    loop = asyncio.new_event_loop()
    executor = concurrent.futures.ThreadPoolExecutor(max_workers=2)
    conn = RecordingConnection()
    page = Page(conn, "session", loop, executor=executor)
    page.update()  # the page itself must be known to the client before a dialog opens on it
    yield page
    executor.shutdown(wait=True)
    loop.close()


def dialogs(conn):
    return [c for c in conn.added().values() if c["t"] == "alertdialog"]


def children(conn, control):
    controls = conn.added()
    return [controls[i] for i in control["c"]]


def test_notice_opens_an_alert_dialog_with_its_title(page):
    conn = page.connection
    assert pdf_module.show_dialog(page, "PDF出力完了: /tmp/output.pdf") is None
    [dialog] = dialogs(conn)
    assert dialog["open"] == "true"
    [title] = children(conn, dialog)
    assert (title["t"], title["value"]) == ("text", "PDF出力完了: /tmp/output.pdf")
    assert page.dialog.open is True and page.dialog.uid == dialog["i"]


def run_click(page, control_id):
    loop = page._Page__loop
    loop.run_until_complete(page.on_event_async(Event(target=control_id, name="click", data="")))


def wait_for(condition, page, timeout=10.0):
    loop = page._Page__loop
    deadline = time.monotonic() + timeout
    while not condition():
        assert time.monotonic() < deadline, "timed out"
        loop.run_until_complete(asyncio.sleep(0.02))


def test_exit_question_and_no_closes_it(page):
    conn = page.connection
    pdf_module.confirm_exit(page)
    [dialog] = dialogs(conn)
    assert dialog["open"] == "true"
    title, *buttons = children(conn, dialog)
    assert title["value"] == "アプリを終了しますか？"
    assert [(b["t"], b["text"]) for b in buttons] == [("textbutton", "はい"), ("textbutton", "いいえ")]

    before = len(conn.props())
    run_click(page, buttons[1]["i"])
    wait_for(lambda: page.dialog.open is False, page)
    closed = [p for p in conn.props()[before:] if p["i"] == dialog["i"]]
    assert closed and closed[-1]["open"] == "false"


def test_yes_destroys_the_window(page):
    conn = page.connection
    pdf_module.confirm_exit(page)
    [dialog] = dialogs(conn)
    yes = children(conn, dialog)[1]
    run_click(page, yes["i"])
    wait_for(lambda: any(p.get("windowdestroy") == "true" for p in conn.props()), page)
    assert page.dialog.open is False


def test_no_closes_a_notice_shown_after_the_question(page):
    conn = page.connection
    pdf_module.confirm_exit(page)
    question = dialogs(conn)[0]
    no = children(conn, question)[2]
    pdf_module.show_dialog(page, "notice")
    notice = page.dialog
    run_click(page, no["i"])
    wait_for(lambda: notice.open is False, page)
    assert [p for p in conn.props() if p["i"] == notice.uid][-1]["open"] == "false"
