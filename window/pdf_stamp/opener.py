"""Opening the stamped PDF, or the folder that holds it, with the desktop's
own opener (xdg-open on Linux, `open` on macOS, the shell on Windows)."""

import os
import shutil
import subprocess
import sys
import threading

# xdg-open hands the file to its application and ends; one still running
# after this long has found its application.
SETTLE = 10.0


def opener():
    """The command that opens a path, or None where there is none."""
    if sys.platform == "darwin":
        return "open"
    if sys.platform.startswith("win"):
        return "start"
    return "xdg-open" if shutil.which("xdg-open") else None


def open_path(path, on_failure):
    """Opens path; on_failure(reason) is called (from another thread, or
    at once) when that cannot be done."""
    if not os.path.exists(path):
        on_failure("ファイルが見つかりません")
        return
    command = opener()
    if command is None:
        on_failure("開くためのプログラム（xdg-open）が見つかりません")
        return
    if command == "start":
        try:
            os.startfile(path)  # type: ignore[attr-defined]
        except OSError as exc:
            on_failure(str(exc))
        return
    try:
        child = subprocess.Popen([command, path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, start_new_session=True)
    except OSError as exc:
        on_failure(f"{command}: {exc}")
        return

    def watch():
        try:
            _, err = child.communicate(timeout=SETTLE)
        except subprocess.TimeoutExpired:
            threading.Thread(target=child.wait, daemon=True).start()
            return
        if child.returncode:
            text = err.decode(errors="replace").strip().splitlines()
            on_failure(f"{command} が終了コード {child.returncode} で終わりました" + (f": {text[-1]}" if text else ""))
    threading.Thread(target=watch, name="open-result", daemon=True).start()
