"""Runs every benchmark: per-call costs, the stamping run, then the window's
compaction of its results and the stamp's copies, its preview, the cost of
its progress count, a batch against separate runs, the stamp command
against the same calls in a script, its memory over a scanned PDF and the
cost of a notice after a thousand."""

import os
import runpy
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
for script in ("calls.py", "stamping.py", "compact.py", "copies.py", "preview.py", "progress.py", "batch.py", "cli.py", "memory.py", "notices.py"):
    print(f"== {script}")
    runpy.run_path(os.path.join(here, script), run_name="__main__")
    print()
