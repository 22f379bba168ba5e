"""The remembered settings (pdf_stamp.settings): what survives a restart,
and a storage that fails."""

from pdf_stamp.settings import Settings
from support.flet_page import Storage
from support.samples import make_pdf


def test_settings_survive_a_restart_and_forget_vanished_folders(tmp_path):
    storage = Storage()
    s = Settings(storage, folder=str(tmp_path / "data"))
    pdf = make_pdf(tmp_path / "in.pdf", 1)
    gone = tmp_path / "gone"
    gone.mkdir()
    s.remember_folder("pdf_dir", pdf)
    s.remember_folder("output_dir", str(gone))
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
