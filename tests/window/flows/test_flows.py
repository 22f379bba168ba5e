"""The window on a real Flet page whose connection keeps what would go to
the desktop client (no client, no display): closing during a run, the
progress and Stop, dialogs taken off the page once dismissed, keys, the
pickers' folders, the preview's box off the page, opening the result.
The screen itself is tested under Xvfb (tests/window/screen/)."""

import os
import threading
import time
from types import SimpleNamespace

import flet as ft
import pytest

import pdf_module as pm
from pdf_stamp import preview, run
from pdf_stamp.effects import OpenPath
from pdf_stamp.events import SettingsLoaded, Terminated
from pdf_stamp.values import Closing
from support.flet_page import Storage, wait_until
from support.samples import make_image, make_pdf, stamped_pages

def ready(o, tmp_path, pages, total):
    pdf = make_pdf(tmp_path / "in.pdf", total, size=(200, 200))
    image = make_image(tmp_path / "stamp.png", (60, 30))  # 2:1: a width of 20 gives the height 10
    out = tmp_path / "out"
    out.mkdir(exist_ok=True)
    o.type(pdf=pdf, image=image, folder=str(out), width="20", height="10", pages=pages)
    assert o.w.state.view().can_run, o.w.state.view()
    return out


def running(o, tmp_path, total, past):
    """A run of every page of a `total`-page PDF, started and past page `past`."""
    out = ready(o, tmp_path, "1-", total)
    o.click(o.form.stamp_button)
    wait_until(lambda: o.w.state.progress and o.w.state.progress.done > past)
    return out


def held_at(monkeypatch, page):
    """Holds the run's thread after its page `page` until the event returned
    is set: PyMuPDF may keep the interpreter's lock through a whole short
    run, so a run left to itself can end before the test has acted."""
    go = threading.Event()
    write = run.PageCounter.write

    def holding(self, text):
        written = write(self, text)
        if text.startswith(run.PAGE_LINE) and self.progress.done == page:
            go.wait(60)
        return written

    monkeypatch.setattr(run.PageCounter, "write", holding)
    return go


# --- closing during a run -------------------------------------------------------------

def test_closing_during_a_run_asks_and_stopping_saves_nothing(tmp_path, opened, capfd):
    o = opened()
    out = running(o, tmp_path, 3000, 20)
    assert o.form.busy.visible and o.form.stop_button.visible and not o.form.stop_button.disabled
    o.close_window()
    [title] = o.dialog_titles()
    assert title.startswith("PDFを作成中です（") and title.endswith(" / 3,000 ページ）")
    q = o.close_question()
    assert [b.text for b in q.actions] == ["中止して終了", "完了を待って終了", "戻る"]
    assert q.content.value == "終了する前に、完了を待つか中止してください。中止すると何も保存されません。"
    o.button(q, "中止して終了").on_click(None)
    wait_until(lambda: o.destroyed)
    o.w.run.wait(30)
    assert os.listdir(out) == [] and o.w.state.progress is None
    assert o.dialog_titles() == []  # the window goes without a notice
    err = capfd.readouterr().err
    assert "Traceback" not in err and "Event loop is closed" not in err


def test_waiting_for_the_run_closes_once_it_is_saved(tmp_path, opened):
    o = opened()
    out = running(o, tmp_path, 1500, 5)
    o.close_window()
    o.close_window()  # a second request while asking asks nothing more
    assert len(o.dialog_titles()) == 1
    o.button(o.close_question(), "完了を待って終了").on_click(None)
    assert o.dialog_titles() == [] and not o.destroyed
    wait_until(lambda: o.destroyed)
    assert stamped_pages(str(out / "output.pdf")) == list(range(1, 1501))


def test_going_back_keeps_the_run_and_its_notice(tmp_path, opened):
    o = opened()
    out = running(o, tmp_path, 600, 5)
    o.close_window()
    o.button(o.close_question(), "戻る").on_click(None)
    o.w.run.wait(60)
    assert not o.destroyed and (out / "output.pdf").exists()
    assert o.dialog_titles() == [f"PDF出力完了: {out / 'output.pdf'}"]


@pytest.mark.parametrize("answer", ["中止して終了", "完了を待って終了"])
def test_an_answer_that_comes_after_the_run_ended_quits_now(tmp_path, opened, answer, monkeypatch):
    """The run may end while the question is on its way down; the click
    already made must not stay behind to close the window after a later
    run, unasked."""
    o = opened()
    go = held_at(monkeypatch, 3)
    out = running(o, tmp_path, 400, 2)
    o.close_window()
    q = o.close_question()
    go.set()
    o.w.run.wait(60)
    assert o.close_question() is None and not o.destroyed
    o.button(q, answer).on_click(None)
    assert o.destroyed == [True] and o.w.state.life.closing is Closing.QUIT
    assert (out / "output.pdf").exists()


def test_ended_from_outside_during_the_save_the_window_goes_even_when_the_save_fails(tmp_path, opened,
                                                                                     monkeypatch, capfd):
    """A save cannot be stopped; whatever it ends in, a program told to end
    (a logout, a kill) ends, and does not stay behind with a notice."""
    o = opened()
    out = ready(o, tmp_path, "1-", 5)
    saving, go_on = __import__("threading").Event(), __import__("threading").Event()
    names = []
    real = pm.get_unique_filename

    def unique(folder, name):
        names.append(name)
        if len(names) == 1:  # the run's own call, after its pages
            saving.set()
            go_on.wait(30)
            return str(tmp_path / "gone" / name)  # a folder taken away meanwhile
        return real(folder, name)
    monkeypatch.setattr(pm, "get_unique_filename", unique)
    o.click(o.form.stamp_button)
    assert saving.wait(30)
    o.w.send(Terminated())
    go_on.set()
    o.w.run.wait(30)
    assert o.destroyed == [True]
    assert os.listdir(out) == []
    assert "【ERROR】PDFを保存できません" in capfd.readouterr().err  # said where someone may still read it


def test_a_client_gone_during_a_run_stops_it_quietly(tmp_path, opened, capfd, monkeypatch):
    """The desktop client ended on its own (killed, crashed): no one sees the
    window any more, so the run stops and saves nothing, and the window
    draws nothing on the connection that went with it (each draw was a
    traceback, "Event loop is closed", every 0.2 s until the run's end)."""
    o = opened()
    out = running(o, tmp_path, 3000, 20)

    def closed(*args, **kwargs):
        raise RuntimeError("Event loop is closed")
    o.loop.run_until_complete(o.page._disconnect(0))  # what the connection does as it closes
    monkeypatch.setattr(o.conn, "send_commands", closed)
    monkeypatch.setattr(o.conn, "send_command", closed)
    o.w.run.wait(30)
    assert not o.w.run.thread.is_alive() and o.w.state.progress is None
    assert os.listdir(out) == []
    err = capfd.readouterr().err
    assert "Traceback" not in err and "Event loop is closed" not in err, err[-2000:]


def test_without_a_run_closing_asks_the_modules_question(tmp_path, opened):
    o = opened()
    o.close_window()
    assert o.dialog_titles() == ["アプリを終了しますか？"]
    [no] = [b for b in o.w.dialogs.open_now[0].actions if b.text == "いいえ"]
    no.on_click(None)
    assert o.dialog_titles() == [] and not o.destroyed
    o.close_window()
    [yes] = [b for b in o.w.dialogs.open_now[0].actions if b.text == "はい"]
    yes.on_click(None)
    assert o.destroyed


def test_an_answered_question_stays_closed_when_another_thread_draws_meanwhile(opened):
    # The question's button runs off the state's lock: a step from another
    # thread (here the settings arriving) can draw after the dialog has left
    # the page and before its leaving is stepped. Under load this reopened
    # the question one time in three.
    o = opened()
    o.close_window()
    gone = o.w.on_screen.gone

    def drawn_meanwhile(i):
        other = threading.Thread(target=lambda: o.w.send(SettingsLoaded()))
        other.start()
        other.join(0.5)
        gone(i)
    o.w.on_screen.gone = drawn_meanwhile
    [no] = [b for b in o.w.dialogs.open_now[0].actions if b.text == "いいえ"]
    no.on_click(None)
    assert o.dialog_titles() == [] and not o.destroyed
    o.w.on_screen.gone = gone
    o.close_window()
    assert o.dialog_titles() == ["アプリを終了しますか？"]

def test_stop_ends_the_run_and_the_window_says_so(tmp_path, opened):
    o = opened()
    out = running(o, tmp_path, 3000, 10)
    progress = o.form.progress.value
    assert progress.startswith("処理中… ") and progress.endswith(" / 3,000 ページ"), progress
    o.click(o.form.stop_button)
    o.w.run.wait(30)
    assert os.listdir(out) == []
    [said] = o.dialog_titles()
    assert said.startswith("中止しました。PDFは保存していません\n（") and said.endswith(" / 3,000 ページまで処理したところで中止）")
    assert not o.form.busy.visible and not o.form.stop_button.visible and not o.form.stamp_button.disabled


# --- dialogs do not pile up ------------------------------------------------------------

def test_dismissed_notices_leave_the_page(tmp_path, opened):
    o = opened()
    pickers = list(o.page.overlay)
    shown = [o.w.dialogs.notice(f"notice {i}") for i in range(5)]
    assert len(o.page.overlay) == len(pickers) + 5
    shown[4].on_dismiss(None)  # Esc or a click beside it, as the client reports it
    assert o.page.dialog is shown[3]  # the exit question's buttons would close this one, still open
    for dlg in shown[:4]:
        dlg.actions[0].on_click(None)  # 閉じる
        assert dlg.open is False and dlg in o.page.overlay  # fading out: the client still draws it
        dlg.on_dismiss(None)  # and then reports it down
    assert o.page.overlay == pickers and o.w.dialogs.open_now == [] and o.page.dialog is None
    shown[0].on_dismiss(None)  # a report of a dialog already gone
    assert o.page.overlay == pickers


def test_every_dialog_goes_only_by_its_buttons_or_esc_and_the_last_result_comes_back(tmp_path, opened,
                                                                                     monkeypatch):
    """中止 pressed as a batch ended: the click landed beside the summary,
    which closed it, and its 200 lines were lost unseen."""
    o = opened()
    out = ready(o, tmp_path, "1", 2)
    whole = []
    real = o.page.update
    monkeypatch.setattr(o.page, "update", lambda *controls: (whole.append(True) if not controls else None,
                                                             real(*controls))[1])
    assert not o.form.last_button.visible
    o.click(o.form.stamp_button)
    o.w.run.wait(30)
    [done] = o.w.dialogs.open_now
    o.close_window()  # the module's own exit question over it
    [_, question] = o.w.dialogs.open_now
    o.w.notice("something")
    assert all(d.modal for d in o.w.dialogs.open_now) and len(o.w.dialogs.open_now) == 3
    assert whole == []  # a dialog is sent alone as it opens, never the whole page
    for _ in range(3):
        o.key("Escape")
    assert o.w.dialogs.open_now == [] and o.w.state.life.dialogs == () and not o.destroyed
    for dlg in (done, question):
        dlg.on_dismiss(None)  # the client's report that it is down
    assert whole == []
    assert o.form.last_button.visible
    o.click(o.form.last_button)
    o.click(o.form.last_button)  # once on screen, not twice
    [again] = o.w.dialogs.open_now
    assert again.title.value == f"PDF出力完了: {out / 'output.pdf'}" and again.modal
    assert [b.text for b in again.actions] == ["PDFを開く", "フォルダを開く", "閉じる"]
    o.button(again, "閉じる").on_click(None)
    o.click(o.form.stamp_button)  # the next run: the last result is this one's
    assert not o.form.last_button.visible
    o.w.run.wait(30)
    assert o.form.last_button.visible


# --- keys ----------------------------------------------------------------------------------

def key(name, shift=False):
    return SimpleNamespace(key=name, shift=shift, ctrl=False, alt=False, meta=False)


def test_keys_nudge_the_stamp_and_enter_runs(tmp_path, opened):
    o = opened()
    out = ready(o, tmp_path, "2", 3)
    o.focus("x")
    o.w.sense.key(key("Arrow Right"))
    assert o.form.x.value == "10"  # the cursor moves in the field, not the stamp
    o.blur("x")
    for name, shift in (("Arrow Right", False), ("Arrow Right", False), ("Arrow Down", True), ("Arrow Up", False)):
        o.w.sense.key(key(name, shift))
    assert (o.form.x.value, o.form.y.value) == ("10.2", "10.9")
    assert o.w.state.view().rect[0] == pytest.approx(pm.mm_to_pt(10.2))
    o.w.dialogs.notice("something")
    o.w.sense.key(key("Enter"))
    assert not o.w.state.running  # Enter belongs to the open notice
    o.w.dialogs.close_all()
    o.w.sense.key(key("Enter"))
    o.w.run.wait(30)
    assert stamped_pages(str(out / "output.pdf")) == [2]
    o.type(pages="")
    o.w.sense.key(key("Enter"))
    o.w.run.wait(30)
    assert os.listdir(out) == ["output.pdf"]  # the button is disabled: Enter does nothing


def test_presets_and_bringing_the_stamp_back(tmp_path, opened):
    o = opened()
    ready(o, tmp_path, "1", 1)  # a 200 x 200 pt page: 70.6 mm square
    side = 200 / pm.mm_to_pt(1)
    o.type(margin="5")
    o.click(o.form.preview.presets["bottom-right"])
    assert (o.form.x.value, o.form.y.value) == ("45.5", "55.5")  # 70.56 - 20 - 5, 70.56 - 10 - 5, kept on the page
    o.click(o.form.preview.presets["centre"])
    assert float(o.form.x.value) == round((side - 20) / 2, 1)
    o.click(o.form.preview.presets["top-left"])
    assert (o.form.x.value, o.form.y.value) == ("5.0", "5.0")
    o.type(x="300", y="-80")
    p = o.form.preview
    assert p.box.visible and p.marker.visible and p.bring_back.visible
    assert o.w.state.view().warnings == ("ページの外に出ます（見えません）: 1 ページ",)
    o.click(o.form.preview.bring_back_button)
    assert (o.form.x.value, o.form.y.value) == ("50.5", "0.0")
    assert not p.marker.visible and not p.bring_back.visible and o.w.state.view().warnings == ()
    o.type(x="60")  # partly off: the box shows beside the page, in the pane
    pane = o.w.state.view().pane
    _, page_left, _, page_width, _ = pane.page
    left, top, w, h = pane.box
    assert p.box.visible and not p.marker.visible and left + w > page_left + page_width
    assert (p.box.left, p.box.width) == (left, w)
    assert o.form.preview.status.value.endswith(" · はみ出し")


# --- what is shown and remembered ---------------------------------------------------------

def test_a_pdf_written_again_since_it_was_read_is_read_again_before_the_run(tmp_path, opened):
    """Exported again under the same name while the window is open: the
    pages and their sizes the announcement was made for are gone."""
    o = opened()
    pdf = make_pdf(tmp_path / "in.pdf", 5, size=(842, 595))
    image = make_image(tmp_path / "stamp.png", (60, 40))
    o.type(pdf=pdf, image=image, folder=str(tmp_path), width="20", height="10", pages="1-", x="250")
    assert o.w.state.view().warnings == ()
    make_pdf(tmp_path / "in.pdf", 2, size=(595, 842))
    os.utime(pdf, ns=(time.time_ns() + 10 ** 9,) * 2)  # a later write, whatever the clock's grain
    o.click(o.form.stamp_button)
    assert o.w.run.thread is None and not (tmp_path / "output.pdf").exists()
    [said] = o.dialog_titles()
    assert said.startswith(f"PDFファイルが変更されていたため、読み直しました: {pdf}"), said
    v = o.w.state.view()
    assert v.headline == "全2ページ中 1, 2 ページに挿入"
    assert v.warnings == ("ページの外に出ます（見えません）: 1, 2 ページ",)
    assert o.form.announce_line.value == v.headline
    o.w.dialogs.close_all()
    o.click(o.form.stamp_button)  # read as it is now: the run goes
    o.w.run.wait(30)
    assert stamped_pages(str(tmp_path / "output.pdf")) == [1, 2]
    o.w.dialogs.close_all()
    os.remove(pdf)  # taken away: said as the preview says it
    o.click(o.form.stamp_button)
    assert o.dialog_titles() == [f"【ERROR】PDFを開けません: {pdf}\n（ファイルが見つかりません）"]


def test_pickers_open_inside_their_folder(tmp_path, opened, monkeypatch):
    asked = []
    monkeypatch.setattr(ft.FilePicker, "pick_files", lambda self, **kw: asked.append(kw["initial_directory"]))
    monkeypatch.setattr(ft.FilePicker, "get_directory_path", lambda self, **kw: asked.append(kw["initial_directory"]))
    monkeypatch.setattr("pdf_stamp.sense.dialog_helper", lambda: "zenity")
    o = opened()
    out = ready(o, tmp_path, "1", 1)
    o.w.settings.remember_folders((("pdf_dir", str(tmp_path / "in.pdf")),))
    o.w.settings.remember_folders((("image_dir", str(tmp_path)),))
    o.click(o.form.pick_pdf)
    o.click(o.form.pick_image)
    o.click(o.form.pick_folder)
    assert asked == [f"{tmp_path}/", f"{tmp_path}/", f"{out}/"]


def test_the_output_folder_is_remembered_and_empty_means_the_pdfs(tmp_path, opened):
    storage = Storage()
    o = opened(storage)
    out = ready(o, tmp_path, "1", 2)
    o.blur("folder")
    again = opened(storage)
    assert again.form.folder.value == str(out) and again.w.state.fields.folder == str(out)
    again.type(folder="", pdf=str(tmp_path / "in.pdf"))
    assert again.form.destination.value == f"保存先: {tmp_path}"
    assert again.form.folder.hint_text == f"空のときはPDFと同じフォルダ: {tmp_path}"


def test_a_protected_pdf_disables_the_button_and_says_why(tmp_path, opened):
    import fitz
    doc = fitz.open()
    doc.new_page()
    locked = str(tmp_path / "locked.pdf")
    doc.save(locked, encryption=fitz.PDF_ENCRYPT_AES_256, user_pw="u", owner_pw="o")
    o = opened()
    o.type(pdf=locked, image=make_image(tmp_path / "s.png"), width="10", height="10", pages="1")
    assert o.form.stamp_button.disabled
    assert "パスワードで保護されている" in o.form.announce_line.value
    assert "パスワードで保護されている" in o.form.preview.message.value and o.form.preview.message.visible
    o.click(o.form.stamp_button)
    assert not o.w.state.running


def test_opening_the_result_says_when_it_cannot(tmp_path, opened, monkeypatch):
    o = opened()
    out = ready(o, tmp_path, "1", 1)
    o.click(o.form.stamp_button)
    o.w.run.wait(30)
    [done] = o.w.dialogs.open_now
    assert [b.text for b in done.actions] == ["PDFを開く", "フォルダを開く", "閉じる"]
    monkeypatch.setenv("PATH", str(tmp_path / "nothing"))
    o.button(done, "PDFを開く").on_click(None)
    assert o.dialog_titles() == [f"【ERROR】開けません: {out / 'output.pdf'}\n（開くためのプログラム（xdg-open）が見つかりません）"]
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "xdg-open").write_text("#!/bin/sh\necho 'no application for this' >&2\nexit 3\n")
    (bin_dir / "xdg-open").chmod(0o755)
    monkeypatch.setenv("PATH", str(bin_dir))
    o.w.dialogs.close_all()
    o.w.carry_out([OpenPath(str(out))])
    wait_until(lambda: o.dialog_titles())
    assert o.dialog_titles() == [f"【ERROR】開けません: {out}\n（xdg-open が終了コード 3 で終わりました: no application for this）"]


def test_the_render_cache_and_mupdfs_store_stay_bounded(tmp_path, monkeypatch):
    import fitz
    emptied = []
    monkeypatch.setattr(fitz.TOOLS, "store_shrink", lambda percent: emptied.append(percent))
    sizes = iter([100, 120, 100 + 41 * 2 ** 20, 100 + 41 * 2 ** 20, 100 + 50 * 2 ** 20])
    monkeypatch.setattr(preview, "resident_bytes", lambda: next(sizes))
    trim = preview.StoreTrim(growth=40 * 2 ** 20)
    trim.after_render()
    assert emptied == []
    trim.after_render()  # grown 41 MiB since the start: emptied, and counted from here
    assert emptied == [100]
    trim.after_render()  # 9 MiB since then
    assert emptied == [100]
    monkeypatch.setattr(preview, "resident_bytes", lambda: None)
    counted = preview.StoreTrim(every=4)
    for _ in range(8):
        counted.after_render()
    assert counted.emptied == 2

    pdf = make_pdf(tmp_path / "many.pdf", 30)
    one = len(preview.Renderer().render(pdf, 0).png)
    r = preview.Renderer(capacity=64, max_bytes=4 * one)
    for i in range(30):
        r.render(pdf, i)
    assert 2 <= len(r.renders) <= 4 and r.cached_bytes <= r.max_bytes
    assert r.render(pdf, 29) is r.render(pdf, 29)


def test_an_oversized_image_is_offered_smaller_and_the_original_stays_the_default(tmp_path, opened):
    from PIL import Image
    o = opened()
    big = tmp_path / "seal.jpg"
    Image.effect_noise((3000, 3000), 60).convert("RGB").save(big, quality=95)
    before = big.read_bytes()
    out = tmp_path / "out"
    out.mkdir()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 2), image=str(big), folder=str(out), width="25", height="25", pages="1-")
    assert o.form.use_copy.visible and o.form.use_copy.value is False
    assert o.form.use_copy.label == "591×591 ピクセルに縮小したコピーで挿入する（元の画像は変更しません）"
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    full = os.path.getsize(out / "output.pdf")
    o.w.dialogs.close_all()
    o.type(use_copy=True)
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    [copy] = os.listdir(tmp_path / "data" / "pdf_stamp" / "stamps")
    assert copy.startswith("seal-591x591-") and copy.endswith(".jpg")
    assert os.path.getsize(out / "output.pdf_1.pdf") * 5 < full
    assert stamped_pages(str(out / "output.pdf_1.pdf")) == [1, 2] and big.read_bytes() == before


def test_a_copy_made_for_the_opacity_is_no_finer_than_its_print_size_needs(tmp_path, opened):
    """The 50 % copy of a large photo carried every pixel into every result."""
    from PIL import Image
    import fitz
    big = tmp_path / "seal.png"
    Image.new("RGB", (3000, 3000), (200, 30, 30)).save(big)
    out = tmp_path / "out"
    out.mkdir()
    o = opened()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 1), image=str(big), folder=str(out), width="25.4", height="25.4",
           pages="1", opacity=50)
    assert not o.form.use_copy.value  # the 600 dpi copy not asked for: the opacity's copy is that fine anyway
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    with fitz.open(out / "output.pdf") as doc:
        [info] = doc[0].get_images()
        assert (info[2], info[3]) == (600, 600)  # an inch at 600 dpi


def test_the_copy_is_stamped_with_the_fields_as_they_stood_at_the_click(tmp_path, opened, monkeypatch, capfd):
    """The copy takes a moment to make; a field edited meanwhile does not
    change the run already announced and counted, nor break it."""
    from PIL import Image
    from pdf_stamp import downscale
    o = opened()
    big = tmp_path / "seal.png"
    Image.new("RGB", (3000, 3000), (200, 30, 30)).save(big)
    out = tmp_path / "out"
    out.mkdir()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 3), image=str(big), folder=str(out), width="25", height="25",
           pages="1-2")
    o.type(use_copy=True)
    real = downscale.copy_for

    def slow_copy(path, pixels, **kw):
        o.w.state.edit(width="", pages="3")  # the person, while the copy is made
        return real(path, pixels, **kw)
    monkeypatch.setattr(downscale, "copy_for", slow_copy)
    o.click(o.form.stamp_button)
    o.w.run.wait(60)
    assert o.dialog_titles() == [f"PDF出力完了: {out / 'output.pdf'}"]
    assert stamped_pages(str(out / "output.pdf")) == [1, 2]
    assert "Traceback" not in capfd.readouterr().err


# --- what a person hit ------------------------------------------------------------------

def test_a_run_stamps_what_the_screen_shows_with_every_pending_edit(tmp_path, opened):
    """The client has the new text (its change handler has not run yet, as
    handlers run on threads of their own): Enter stamps at that text."""
    o = opened()
    out = ready(o, tmp_path, "1", 1)
    o.form.x.value = "30"  # on screen, not yet heard
    o.focus("x")
    o.w.sense.key(key("Enter"))
    o.w.run.wait(30)
    import fitz
    with fitz.open(out / "output.pdf") as doc:
        rect = doc[0].get_image_rects(doc[0].get_images()[0][0])[0]
    # The image keeps its proportions inside the 20 x 10 mm box: its centre is the box's.
    assert (rect.x0 + rect.x1) / 2 == pytest.approx(pm.mm_to_pt(30) + pm.mm_to_pt(20) / 2, abs=0.01)
    assert o.w.state.fields.x == "30"


def test_enter_on_a_focused_button_leaves_the_run_to_the_button(tmp_path, opened):
    o = opened()
    out = ready(o, tmp_path, "1", 1)
    o.focus("pick_pdf")
    o.w.sense.key(key("Enter"))
    assert o.w.run.thread is None and os.listdir(out) == []
    o.blur("pick_pdf")
    o.w.sense.key(key("Enter"))
    o.w.run.wait(30)
    assert os.listdir(out) == ["output.pdf"]


def test_an_owner_protected_pdf_is_said_to_lose_its_protection(tmp_path, opened):
    import fitz
    doc = fitz.open()
    doc.new_page()
    locked = str(tmp_path / "owner.pdf")
    doc.save(locked, encryption=fitz.PDF_ENCRYPT_AES_256, owner_pw="o", permissions=fitz.PDF_PERM_PRINT)
    o = opened()
    out = tmp_path / "out"
    out.mkdir()
    o.type(pdf=locked, image=make_image(tmp_path / "s.png"), folder=str(out), width="10", height="10", pages="1")
    said = "このPDFの保護（パスワードと使用制限）は、出力するPDFには引き継がれません"
    assert said in o.w.state.view().warnings and o.w.state.view().can_run
    assert any(said in c.value for c in o.form.announce_warnings.controls)
    o.click(o.form.stamp_button)
    o.w.run.wait(30)
    [done] = o.dialog_titles()
    assert done == f"PDF出力完了: {out / 'output.pdf'}\n（元のPDFの保護（パスワードと使用制限）は、出力したPDFには引き継がれていません）"
    with fitz.open(out / "output.pdf") as stamped:
        assert not stamped.metadata.get("encryption")  # the module's save, as it is


def test_a_photo_turned_by_its_exif_orientation_is_offered_upright(tmp_path, opened):
    from PIL import Image
    import fitz
    photo = tmp_path / "phone.jpg"
    exif = Image.Exif()
    exif[0x0112] = 6  # stored landscape, shown portrait
    Image.new("RGB", (400, 200), (200, 30, 30)).save(photo, dpi=(100, 100), exif=exif)
    before = photo.read_bytes()
    o = opened()
    out = tmp_path / "out"
    out.mkdir()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 1), image=str(photo), folder=str(out), pages="1")
    assert (o.form.width.value, o.form.height.value) == ("101.6", "50.8")  # the module's proposal, as stored
    assert o.form.use_upright.visible and any("EXIF" in w for w in o.w.state.view().warnings)
    o.type(use_upright=True)
    assert (o.form.width.value, o.form.height.value) == ("50.8", "101.6")  # the proposal of what is stamped
    assert not any("EXIF" in w for w in o.w.state.view().warnings)
    o.click(o.form.stamp_button)
    o.w.run.wait(30)
    with fitz.open(out / "output.pdf") as doc:
        [info] = doc[0].get_images()
        assert (info[2], info[3]) == (200, 400)  # upright
    assert photo.read_bytes() == before


def test_a_damaged_settings_file_is_set_aside_said_where_and_written_anew_at_a_change(tmp_path, opened):
    """It was written over at the first focus change, before the person had
    changed anything, and its content was gone."""
    import json
    kept = tmp_path / "data" / "pdf_stamp" / "settings.json"
    kept.parent.mkdir(parents=True)
    kept.write_text('{"x": "33.3", "pages": "2-')  # cut mid-value
    started = time.monotonic()
    o = opened()
    assert time.monotonic() - started < 2
    [said] = o.dialog_titles()
    assert said.startswith("保存されていた設定を読めなかったため、初期の値で始めます")
    assert f"元のファイルは {kept}.broken に移しました" in said
    assert (tmp_path / "data" / "pdf_stamp" / "settings.json.broken").read_text() == '{"x": "33.3", "pages": "2-'
    assert o.form.x.value == "10"
    o.w.dialogs.close_all()
    o.focus("x")
    o.blur("x")
    assert not kept.exists()  # nothing changed, nothing written
    o.type(x="12")
    assert json.loads(kept.read_text())["x"] == "12"
    assert opened().dialog_titles() == []


def test_a_fifo_for_the_settings_file_costs_the_settings_only(tmp_path, opened):
    """A FIFO there held a thread in its open for ever: no notice, no
    "ready", and the process alive after 閉じる → はい."""
    folder = tmp_path / "data" / "pdf_stamp"
    folder.mkdir(parents=True)
    os.mkfifo(folder / "settings.json")
    o = opened()
    [said] = o.dialog_titles()
    assert said.startswith("保存されていた設定を読めなかったため、初期の値で始めます") and "通常のファイルではありません" in said
    o.w.dialogs.close_all()
    o.type(x="12")
    o.blur("x")
    assert sorted(os.listdir(folder)) == ["settings.json"] and not (folder / "settings.json").is_file()
    o.close_window()
    [yes] = [b for b in o.w.dialogs.open_now[0].actions if b.text == "はい"]
    yes.on_click(None)
    assert o.destroyed


def sizes(o):
    return o.form.width.value, o.form.height.value


def test_a_size_set_for_an_image_comes_back_with_it_in_the_session_and_across_launches(tmp_path, opened):
    """Pick A, set 幅 40 (高さ 20.0 by its ratio), pick B (its proposal
    replaces the size, said), pick A again: A's size came back as A's
    proposal, "画像に合わせて…50.8 × 25.4 mm"; now it is A's own again."""
    a = make_image(tmp_path / "a.png", (80, 40), dpi=(80, 80))  # 2:1, proposed 25.4 x 12.7 mm
    b = make_image(tmp_path / "b.png", (60, 90), dpi=(60, 60))  # 2:3, proposed 25.4 x 38.1 mm
    o = opened()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 1), image=a)
    o.type(width="40")
    assert sizes(o) == ("40", "20.0")
    o.type(image=b)
    assert sizes(o) == ("25.4", "38.1")
    assert o.form.size_offer.visible and o.form.size_said.value.endswith("（前は 40 × 20.0 mm）")
    o.type(image=a)
    assert sizes(o) == ("40", "20.0")
    assert o.form.size_said.value == "この画像に前に設定した大きさ 40 × 20.0 mm に戻しました"
    assert not o.form.size_back.visible
    o.blur("width")
    again = opened()  # the next launch: the last size set comes back with its image
    assert sizes(again) == ("40", "20.0")
    again.type(image=a)
    assert sizes(again) == ("40", "20.0") and not again.form.size_offer.visible


def test_the_size_brought_back_onto_another_image_keeps_that_images_ratio(tmp_path, opened):
    """前の大きさに戻す on B put A's 40 x 20.0 on B's 2:3 image without a
    word; now the width comes back and B's ratio gives the height, said."""
    a = make_image(tmp_path / "a.png", (80, 40), dpi=(80, 80))
    b = make_image(tmp_path / "b.png", (60, 90), dpi=(60, 60))
    o = opened()
    o.type(pdf=make_pdf(tmp_path / "in.pdf", 1), image=a)
    o.type(width="40")
    o.type(image=b)
    o.click(o.form.size_back)
    assert sizes(o) == ("40", "60.0")
    assert o.form.size_said.value == "幅を前の 40 mm に戻しました（高さは画像の縦横比で 60.0 mm）"
    assert not o.form.size_back.visible
    v = o.w.state.view()
    assert (v.rect[2] - v.rect[0], v.rect[3] - v.rect[1]) == pytest.approx((pm.mm_to_pt(40), pm.mm_to_pt(60)))


def test_a_size_typed_before_an_image_is_hinted_beside_the_fields_and_no_key_is_lost(tmp_path, opened, capfd):
    """Fresh start, 幅 "30", then 高さ "12": a notice opened on the first key
    and took the rest (幅 ended 12, 高さ empty). A hint beside the fields
    needs no answer."""
    o = opened()
    o.focus("width")
    for text in ("3", "30"):
        o.type(width=text)
    o.blur("width")
    o.focus("height")
    for text in ("1", "12"):
        o.type(height=text)
    assert sizes(o) == ("30", "12") and o.dialog_titles() == []
    assert o.form.ratio_hint.visible and o.form.ratio_hint.value == "幅と高さの比率は、画像を選ぶと保たれます"
    assert "Traceback" not in capfd.readouterr().err


def test_a_missing_pdf_disables_the_button_with_the_reason(tmp_path, opened, capfd):
    o = opened()
    missing = str(tmp_path / "missing.pdf")
    o.type(pdf=missing, image=make_image(tmp_path / "s.png"), width="10", height="10", pages="1")
    assert o.form.stamp_button.disabled
    assert o.form.stamp_button.tooltip == f"PDFを開けません: {missing}（ファイルが見つかりません）"
    assert o.form.announce_line.value == o.form.stamp_button.tooltip
    assert "Traceback" not in capfd.readouterr().err


def test_waiting_to_close_is_shown_and_can_be_taken_back(tmp_path, opened):
    o = opened()
    out = running(o, tmp_path, 1500, 5)
    o.close_window()
    o.button(o.close_question(), "完了を待って終了").on_click(None)
    assert o.form.closing.visible and o.form.closing_said.value == "処理が終わると、このウィンドウを閉じます"
    o.form.keep_open.on_click(None)
    assert not o.form.closing.visible
    o.w.run.wait(120)
    assert not o.destroyed and o.dialog_titles() == [f"PDF出力完了: {out / 'output.pdf'}"]
