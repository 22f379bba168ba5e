"""The suite's named helpers, one module for each kind: the module's
functions as the module tells them (functions), stand-ins for what the
module is handed and calls (doubles), sample files (samples), the Flet
page without a client (flet_page), processes (procs), traceback entries
(tracebacks), calls through the vector call protocol (vectorcall), the
runaway cycles run in fresh interpreters (cycles), a stamping run
(stamping), and the real window on a virtual screen (screen, window_form,
user_app). Fixtures live in the conftest files; these are plain code that
the benchmarks and the allocation sweep's own interpreter import too."""

import time
from pathlib import Path

# The checkout: tests/support/ lies two folders below it.
ROOT = Path(__file__).resolve().parents[2]


def wait_until(condition, timeout, step=0.1):
    """condition()'s first true result, polled until timeout; else its last,
    which starts once the timeout has run out, however long a check takes
    on a busy machine."""
    deadline = time.monotonic() + timeout
    while True:
        started = time.monotonic()
        result = condition()
        if result or started > deadline:
            return result
        time.sleep(step)
