"""The pickers (pdf_stamp.pickers) without a desktop file dialog helper:
found missing, and said so."""

from pdf_stamp import notices
from pdf_stamp.pickers import NO_HELPER, dialog_helper


def test_picker_without_a_dialog_helper_is_detected(monkeypatch, tmp_path):
    monkeypatch.setenv("PATH", str(tmp_path))
    assert dialog_helper() is None
    (tmp_path / "zenity").write_text("#!/bin/sh\n")
    (tmp_path / "zenity").chmod(0o755)
    assert dialog_helper() == "zenity"
    said = notices.shown(NO_HELPER)
    assert "zenity" in said and "kdialog" in said and "qarma" in said
    assert said.startswith("【ERROR】") and not NO_HELPER.sentence().startswith("【ERROR】")  # marked only as shown
