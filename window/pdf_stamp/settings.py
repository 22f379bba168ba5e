"""What the window remembers across launches, kept in the client's own
storage (`page.client_storage`): the last folders of the three pickers, the
output folder field, and the last position, size and page fields."""

import os
import sys
import traceback

PREFIX = "pdf_stamp."
FOLDERS = ("pdf_dir", "image_dir", "output_dir")
FIELDS = ("x", "y", "width", "height", "pages", "every", "choice", "margin")
# Fields that name a folder: kept only while the folder is there.
FOLDER_FIELDS = ("folder",)


class Settings:
    def __init__(self, storage):
        self.storage = storage
        self.saved = {}

    def _get(self, name):
        try:
            value = self.storage.get(PREFIX + name)
        except Exception:  # storage that fails only costs the memory, never the window
            traceback.print_exc(file=sys.stderr)
            return None
        return value if isinstance(value, str) else None

    def _set(self, name, value):
        if self.saved.get(name) == value:
            return
        try:
            self.storage.set(PREFIX + name, value)
            self.saved[name] = value
        except Exception:
            traceback.print_exc(file=sys.stderr)

    def load(self):
        """{name: text} of what was kept; folders only where they still exist."""
        kept = {}
        for name in FIELDS:
            value = self._get(name)
            if value is not None:
                kept[name] = self.saved[name] = value
        for name in FOLDERS + FOLDER_FIELDS:
            value = self._get(name)
            if value and os.path.isdir(value):
                kept[name] = self.saved[name] = value
        return kept

    def folder(self, name):
        value = self.saved.get(name)
        return value if value and os.path.isdir(value) else None

    def remember_folder(self, name, path):
        """Keeps the folder of path (path itself when it is a folder)."""
        if not path:
            return
        folder = path if os.path.isdir(path) else os.path.dirname(os.path.abspath(path))
        if os.path.isdir(folder):
            self._set(name, folder)

    def remember_fields(self, values):
        for name in FIELDS + FOLDER_FIELDS:
            if name in values and isinstance(values[name], str):
                self._set(name, values[name])
