"""The remembered settings (pdf_stamp.settings): what survives a restart,
a storage that fails, and what lies where the settings file should be."""

import json
import os
import threading

import pytest

from pdf_stamp.settings import Settings, Unreadable
from support.flet_page import Storage
from support.samples import make_pdf


def test_settings_survive_a_restart_and_forget_vanished_folders(tmp_path):
    storage = Storage()
    s = Settings(storage, folder=str(tmp_path / "data"))
    pdf = make_pdf(tmp_path / "in.pdf", 1)
    gone = tmp_path / "gone"
    gone.mkdir()
    s.remember_folders((("pdf_dir", pdf),))
    s.remember_folders((("output_dir", str(gone)),))
    s.remember_fields({"x": "12.5", "pages": "1,3", "every": ""})
    gone.rmdir()
    kept = Settings(storage, folder=str(tmp_path / "data")).load()
    assert kept == {"x": "12.5", "pages": "1,3", "every": "", "pdf_dir": str(tmp_path)}


def test_a_failing_storage_costs_only_the_memory(capsys, tmp_path):
    class Broken:
        def get(self, key):
            raise TimeoutError("no answer")

        set = get

    blocked = tmp_path / "blocked"
    blocked.write_text("")  # a file where the settings' folder would be: nothing can be kept
    s = Settings(Broken(), folder=str(blocked / "pdf_stamp"))
    assert s.load() == {}
    assert s.load_old() == {}  # the client's old storage, which does not answer, is not waited for
    s.remember_fields({"x": "1"})
    err = capsys.readouterr().err
    assert "the settings cannot be kept" in err and "Traceback" not in err


def beside(folder):
    return sorted(os.listdir(folder))


def test_what_is_not_a_regular_file_is_never_opened_nor_replaced(tmp_path, capfd):
    """A FIFO in its place held the reading thread for ever (the window
    never said ready, and stayed after 閉じる → はい); a folder in its place
    left a settings.json.XXXXXXXX beside it at every save."""
    data = tmp_path / "data"
    data.mkdir()
    for make in (os.mkfifo, os.mkdir):
        path = data / "settings.json"
        make(path)
        s = Settings(folder=str(data))
        done: list = []
        reader = threading.Thread(target=lambda: done.append(pytest.raises(Unreadable, s.load)), daemon=True)
        reader.start()
        reader.join(10)
        assert done, "the settings file was opened and waited on"
        assert "通常のファイルではありません" in str(done[0].value)
        s.remember_fields({"x": "1"})
        s.remember_folders((("pdf_dir", str(tmp_path)),))
        assert beside(data) == ["settings.json"] and not os.path.isfile(path)
        os.rmdir(path) if path.is_dir() else os.unlink(path)
    assert capfd.readouterr().err == ""


def test_a_file_that_is_not_settings_is_moved_aside_and_said_where(tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    for n, junk in enumerate(('{"x": "33.3", "pages": "2-', '["not", "settings"]'), 1):
        (data / "settings.json").write_text(junk)
        with pytest.raises(Unreadable) as said:
            Settings(folder=str(data)).load()
        aside = data / ("settings.json.broken" + (f"-{n}" if n > 1 else ""))
        assert f"元のファイルは {aside} に移しました" in str(said.value)
        assert aside.read_text() == junk and not (data / "settings.json").exists()
    s = Settings(folder=str(data))
    assert s.load() == {}
    s.remember_fields({"x": "12"})
    assert json.loads((data / "settings.json").read_text()) == {"x": "12"}
    assert beside(data) == ["settings.json", "settings.json.broken", "settings.json.broken-2"]


def test_a_write_that_fails_leaves_nothing_and_is_tried_once(tmp_path, monkeypatch, capfd):
    data = tmp_path / "data"
    s = Settings(folder=str(data))

    def refused(src, dst):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(os, "replace", refused)
    for x in ("1", "2", "3"):
        s.remember_fields({"x": x})
    assert beside(data) == []
    assert capfd.readouterr().err.count("the settings cannot be kept") == 1
