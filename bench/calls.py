"""Per-call cost of the module's cheap functions, side by side in one run
with plain-Python twins of the same bodies (twin/twins.py), and mm_to_pt
against operator.mul(x, 2.834), one C-level call and the floor.

The UI objects are cheap stand-ins so that the module's own overhead shows;
the same stand-ins serve both sides."""

import atexit
import operator
import os
import shutil
import sys
import tempfile
import timeit
from types import SimpleNamespace

import pdf_module

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path[:0] = [os.path.join(ROOT, "twin"), os.path.join(ROOT, "tests")]
import twins  # noqa: E402
from support.doubles import QuietField, QuietPage, cheap_ft  # noqa: E402
from support.samples import make_image  # noqa: E402

REPEATS = 11


def per_call(stmt, namespace, number):
    """Best time per call, in nanoseconds, over REPEATS runs."""
    timer = timeit.Timer(stmt, globals=namespace)
    return min(timer.repeat(REPEATS, number)) / number * 1e9


def side_by_side(stmts, namespace, number):
    """Interleaves the statements' repeats so that drift hits all alike."""
    best = {s: float("inf") for s in stmts}
    for _ in range(REPEATS):
        for stmt in stmts:
            t = timeit.Timer(stmt, globals=namespace).timeit(number) / number * 1e9
            best[stmt] = min(best[stmt], t)
    return [best[s] for s in stmts]


def main():
    folder = tempfile.mkdtemp(prefix="pdf_module_bench_")
    atexit.register(shutil.rmtree, folder, True)
    for name in ("output.pdf", "output.pdf_1.pdf"):
        open(os.path.join(folder, name), "wb").close()
    image = make_image(os.path.join(folder, "picked.png"), (64, 48))

    saved = pdf_module.ft, twins.ft, pdf_module.original_ratio, twins.original_ratio
    ft = cheap_ft()
    pdf_module.ft = ft
    twins.ft = ft
    pdf_module.original_ratio = twins.original_ratio = 1.5
    try:
        rows, floor, positional, keyword = measure(folder, image)
    finally:
        pdf_module.ft, twins.ft, pdf_module.original_ratio, twins.original_ratio = saved
    report(rows, floor, positional, keyword)


def measure(folder, image):
    # The events are namespaces rather than the tests' FilesEvent: the twin's
    # attribute reads specialise on instances of a plain class and the
    # module's do not, which would shift the comparison.
    ns = {
        "m": pdf_module, "t": twins, "mul": operator.mul, "x": 123.25, "c": 2.834,
        "folder": folder, "e": SimpleNamespace(files=[SimpleNamespace(path="/a.pdf")], path="/d"),
        "picked": SimpleNamespace(files=[SimpleNamespace(path=image)]),
        "f": QuietField(), "w": QuietField("100"), "h": QuietField(""), "page": QuietPage(),
        "m_mm": pdf_module.mm_to_pt, "t_mm": twins.mm_to_pt,
    }

    rows = []
    floor, positional, keyword, twin = side_by_side(
        ["mul(x, c)", "m_mm(x)", "m_mm(mm=x)", "t_mm(x)"], ns, 2_000_000)
    rows.append(("mm_to_pt(x)", positional, twin))
    rows.append(("mm_to_pt(mm=x)", keyword, twin))

    cases = [
        ("select_pdf(e, f)", 500_000),
        ("select_directory(e, f)", 500_000),
        ("update_image_size(None, True, w, h)", 300_000),
        ("show_dialog(page, 'm')", 300_000),
        ("confirm_exit(page)", 100_000),
        ("get_unique_filename(folder, 'output.pdf')", 50_000),
        ("select_image(picked, f, w, h)", 5_000),
    ]
    for stmt, number in cases:
        module_ns, twin_ns = side_by_side(["m." + stmt, "t." + stmt], ns, number)
        rows.append((stmt, module_ns, twin_ns))
    return rows, floor, positional, keyword


def report(rows, floor, positional, keyword):
    print(f"Python {sys.version.split()[0]}, best of {REPEATS} runs, ns per call")
    print(f"{'call':45} {'module':>10} {'python twin':>12} {'ratio':>7}")
    for stmt, module_ns, twin_ns in rows:
        print(f"{stmt:45} {module_ns:10.1f} {twin_ns:12.1f} {module_ns / twin_ns:7.3f}")
    print()
    print(f"operator.mul(x, 2.834) floor: {floor:.1f} ns")
    print(f"mm_to_pt(x) / floor:          {positional / floor:.3f}  "
          f"(goal <= 1.15: {'met' if positional / floor <= 1.15 else 'MISSED'})")
    print(f"mm_to_pt(mm=x) / mm_to_pt(x): {keyword / positional:.3f}  "
          f"(goal <= 1.3: {'met' if keyword / positional <= 1.3 else 'MISSED'})")
    slower = [stmt for stmt, module_ns, twin_ns in rows if module_ns > twin_ns]
    print("slower than the python twin:", ", ".join(slower) if slower else "none")


if __name__ == "__main__":
    main()
