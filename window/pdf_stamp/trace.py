"""One line of JSON per thing the window did (a field's new text, a focus
change, a setting kept, a close request, a run begun and ended), appended
to the file that PDF_STAMP_TRACE names, and nothing at all when it names
none. Whoever drives the window from outside, its tests among them, waits
on these lines instead of guessing how long the window takes."""

import json
import os
import threading

_lock = threading.Lock()


def trace(event, **data):
    path = os.environ.get("PDF_STAMP_TRACE")
    if not path:
        return
    line = json.dumps({"event": event, **data}, ensure_ascii=False)
    with _lock, open(path, "a", encoding="utf-8") as f:
        f.write(line + "\n")
