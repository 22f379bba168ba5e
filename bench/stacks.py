"""The smallest thread stack on which a runaway cycle through the module's
handlers ends in RecursionError and the process goes on, found by bisection,
beside the same for plain-Python twins of the same bodies (twin/twins.py). Each
probe runs in a fresh interpreter, where a crash is a failed probe; that
makes it slow, so `make bench` leaves it out: run `python bench/stacks.py`.
The third cycle is a stamping run whose numbers notice refreshes a page that
starts the next run, each with a real PDF open."""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(os.path.dirname(HERE), "tests")
TWIN = os.path.join(os.path.dirname(HERE), "twin")
sys.path.insert(0, TESTS)
from support.cycles import RUNAWAY_CYCLES  # noqa: E402
from support.samples import make_pdf  # noqa: E402

PRELUDE = """
import functools, sys, threading, types
sys.path[:0] = [{twin!r}, {tests!r}]
import pdf_module, twins
impl = pdf_module if {impl!r} == "module" else twins
pdf = {pdf!r}
"""

# Each shape by the function of RUNAWAY_CYCLES that starts it.
SHAPES = {
    "handler -> Python method -> handler": "method_cycle",
    "handler -> functools.partial of a handler": "partial_cycle",
    "process_pdf's notice -> show_dialog -> ...": "notice_cycle",
}

RUN = """
sys.setrecursionlimit({limit})
def work():
    try:
        {cycle}()
    except RecursionError:
        print("RecursionError")
threading.stack_size({kib} * 1024)
t = threading.Thread(target=work)
t.start(); t.join()
print("alive")
"""


def survives(impl, shape, limit, kib, pdf):
    code = PRELUDE.format(twin=TWIN, tests=TESTS, impl=impl, pdf=pdf) + RUNAWAY_CYCLES + \
        RUN.format(cycle=SHAPES[shape], limit=limit, kib=kib)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    return result.returncode == 0 and result.stdout.split()[-2:] == ["RecursionError", "alive"]


def smallest(impl, shape, limit, pdf, low=32, high=16384):
    """KiB, in 4 KiB steps; None when even `high` does not survive."""
    if not survives(impl, shape, limit, high, pdf):
        return None
    if survives(impl, shape, limit, low, pdf):
        return low
    while high - low > 4:
        mid = (low + high) // 2 // 4 * 4
        if survives(impl, shape, limit, mid, pdf):
            high = mid
        else:
            low = mid
    return high


def main():
    cases = [(shape, limit) for shape in SHAPES for limit in (1000, 100_000)]
    with tempfile.TemporaryDirectory() as folder:
        pdf = make_pdf(os.path.join(folder, "in.pdf"), 1)
        print(f"{'cycle':45} {'limit':>7} {'python twin':>12} {'pdf_module':>11}  (KiB)")
        for shape, limit in cases:
            row = [smallest(impl, shape, limit, pdf) for impl in ("twin", "module")]
            print(f"{shape:45} {limit:7} " + " ".join(f"{'-' if v is None else v:>11}" for v in row))


if __name__ == "__main__":
    main()
