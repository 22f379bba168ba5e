"""What the window remembers across launches: the last folders of the three
pickers, the output folder field, the last position, size and page fields,
and the image the size was set for. Kept in a file of the window's own
(settings.json in its data folder, beside the stamp copies), written whole
to a new file that then takes the old one's name, so that a write cut short
never leaves half a file behind. Only a regular file is read: anything
else in its place (a folder, a FIFO, a device) is never opened, and the
settings are then not kept for the session. A file that cannot be read as
settings is moved aside (settings.json.broken) before anything is written
in its place, and the notice says where. A write that fails is not tried
again in the same session, and leaves nothing of itself.

Earlier releases kept them in the desktop client's storage, which answers
each read over the connection and, when its own file is damaged, answers
nothing at all: twelve reads took a minute before the form showed its
first line. They are read from there only while no file of our own exists,
off the window's threads, and only for a moment."""

import json
import os
import stat
import sys
import tempfile
import threading

from pdf_stamp import copies, seal

PREFIX = "pdf_stamp."
FOLDERS = ("pdf_dir", "image_dir", "output_dir")
FIELDS = ("x", "y", "width", "height", "pages", "every", "choice", "margin", "opacity") + seal.SETTINGS + (
    seal.IMAGE_KEY,)
# Fields that name a folder: kept only while the folder is there.
FOLDER_FIELDS = ("folder",)
IMAGE = "image"  # the image the kept size was set for
FILE = "settings.json"
# How long the old storage may take for all its reads together.
OLD_STORAGE_WAIT = 1.5
BROKEN = ".broken"  # the suffix of a settings file moved aside
NOT_A_FILE = "通常のファイルではありません。このウィンドウを閉じるまで設定は保存しません"
NOT_KEPT = "移せなかったため、このウィンドウを閉じるまで設定は保存しません"


class Unreadable(Exception):
    """The settings file is there and cannot be read as settings."""


class Settings:
    def __init__(self, storage=None, folder=None):
        self.storage = storage  # the desktop client's storage, read from only while no file exists
        self.path = os.path.join(folder or copies.data_folder(), FILE)
        self.saved: dict = {}
        self.lock = threading.Lock()
        self.writable = True  # False once a write failed, or the file is not one to replace

    def _read(self):
        try:
            found = os.stat(self.path)
        except (FileNotFoundError, NotADirectoryError):
            return None
        except OSError as exc:
            raise Unreadable(self._aside(str(exc))) from exc
        if not stat.S_ISREG(found.st_mode):
            self.writable = False  # not ours to replace; and a FIFO would hold the reading thread for ever
            raise Unreadable(f"{self.path}: {NOT_A_FILE}")
        try:
            # Without blocking: what was a file a moment ago may be a FIFO now.
            fd = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK | getattr(os, "O_CLOEXEC", 0))
        except FileNotFoundError:
            return None
        except OSError as exc:
            raise Unreadable(self._aside(str(exc))) from exc
        with open(fd, "rb") as f:
            if not stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                self.writable = False
                raise Unreadable(f"{self.path}: {NOT_A_FILE}")
            try:
                data = json.loads(f.read().decode("utf-8"))
            except (OSError, ValueError) as exc:
                raise Unreadable(self._aside(str(exc))) from exc
        if not isinstance(data, dict) or not all(isinstance(k, str) and isinstance(v, str) for k, v in data.items()):
            raise Unreadable(self._aside("設定の形ではありません"))
        return data

    def _aside(self, why):
        """Moves the settings file that cannot be read out of the way, under
        the first free name of settings.json.broken, -2, …; returns what to
        say of it."""
        for n in range(1, 1000):
            target = self.path + BROKEN + (f"-{n}" if n > 1 else "")
            if os.path.lexists(target):
                continue
            try:
                os.rename(self.path, target)
            except OSError as exc:
                self.writable = False
                return f"{self.path}: {why}（{exc}: {NOT_KEPT}）"
            return f"{self.path}: {why}（元のファイルは {target} に移しました）"
        self.writable = False
        return f"{self.path}: {why}（{NOT_KEPT}）"

    def load(self):
        """{name: text} of what was kept, folders only where they still
        exist. Raises Unreadable."""
        return self._kept(self._read() or {})

    def _kept(self, data):
        kept = {}
        with self.lock:
            for name in FIELDS + (IMAGE, IMAGE + "_width", IMAGE + "_height"):
                if isinstance(data.get(name), str):
                    kept[name] = self.saved[name] = data[name]
            for name in FOLDERS + FOLDER_FIELDS:
                value = data.get(name)
                if isinstance(value, str) and value and os.path.isdir(value):
                    kept[name] = self.saved[name] = value
        return kept

    def load_old(self):
        """What the client's storage kept, read on this thread; {} when it
        does not answer at once (a damaged store answers nothing)."""
        if self.storage is None:
            return {}
        found: dict = {}

        def read():
            for name in FIELDS + FOLDERS + FOLDER_FIELDS:
                try:
                    value = self.storage.get(PREFIX + name)
                except Exception:  # no answer: the rest would not come either
                    return
                if isinstance(value, str):
                    found[name] = value
        reader = threading.Thread(target=read, name="old-settings", daemon=True)
        reader.start()
        reader.join(OLD_STORAGE_WAIT)
        if reader.is_alive():
            return {}
        return self._kept(found)

    def _write(self):
        if not self.writable:
            return
        folder = os.path.dirname(self.path)
        partial = None
        try:
            os.makedirs(folder, exist_ok=True)
            fd, partial = tempfile.mkstemp(prefix=FILE + ".", dir=folder)
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                json.dump(self.saved, f, ensure_ascii=False, indent=1)
            os.replace(partial, self.path)
            partial = None
        except OSError as exc:  # settings that cannot be kept only cost the memory, never the window
            self.writable = False
            print(f"pdf_stamp: the settings cannot be kept in {self.path}, and are not tried again until the "
                  f"window is started anew: {exc}", file=sys.stderr)
        finally:
            if partial is not None:
                try:
                    os.unlink(partial)
                except OSError:
                    pass

    def _set(self, values):
        with self.lock:
            changed = {k: v for k, v in values.items() if self.saved.get(k) != v}
            if not changed and os.path.exists(self.path):
                return
            self.saved.update(changed)
            self._write()

    def folder(self, name):
        value = self.saved.get(name)
        return value if value and os.path.isdir(value) else None

    def remember_folders(self, folders):
        """Keeps the folder of each path of `folders` ((name, path) pairs;
        path itself when it is a folder)."""
        self._set(_folders(folders))

    def remember_fields(self, values, kept=None, folders=()):
        """Keeps the fields' texts, and the image `kept` (phases.Kept) that
        the size was set for, and the folders of `folders` ((name, a path in
        it), as remember_folders keeps them): in one write."""
        out = {name: values[name] for name in FIELDS + FOLDER_FIELDS
               if name in values and isinstance(values[name], str)}
        if kept is not None:
            out.update({IMAGE: kept.image, IMAGE + "_width": kept.width, IMAGE + "_height": kept.height})
        self._set(out | _folders(folders))


def _folders(folders):
    """{name: the folder of path} for each (name, path) whose folder is there."""
    out = {}
    for name, path in folders:
        if not path:
            continue
        folder = path if os.path.isdir(path) else os.path.dirname(os.path.abspath(path))
        if os.path.isdir(folder):
            out[name] = folder
    return out
