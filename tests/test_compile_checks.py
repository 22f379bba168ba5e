"""The checks that the compiler makes of a function's definition: a failure
exit takes only a line of its own function, so a line outside the function,
a line of another function, a bare number or an identifier is refused where
the source is compiled, not found when a failure reaches it. A probe of two
functions is compiled against the module's own headers."""

import os
import shutil
import sysconfig

import pytest

import procs

SRC = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "src")
COMPILER = shutil.which("c++") or shutil.which("g++")

PROBE = """
#include "frame/traceback.h"
namespace probe {
namespace first {
#define PDFM_PARAMS(X) X(a)
PDFM_FUNCTION(first, 10, 12, nullptr, PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace first
namespace second {
#define PDFM_PARAMS(X) X(b)
PDFM_FUNCTION(second, 20, 25, nullptr, PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace second
PyObject* first::body(pdfm::Func*, PyObject* const*) noexcept {
    constexpr auto at = %s;
    return pdfm::fail(def, at);
}
}  // namespace probe
"""


@pytest.mark.compiler
@pytest.mark.parametrize("line, compiles", [
    ("def.line(11)", True),
    ("def.line(13)", False),  # after the function's last line
    ("def.line(9)", False),  # before its definition line
    ("second::def.line(21)", False),  # a line of another function
    ("11", False),
    ("pdfm::Id{}", False),
])
def test_a_failure_exit_takes_only_a_line_of_its_own_function(tmp_path, line, compiles):
    procs.require([what for what, there in (("a C++ compiler", COMPILER), ("the sources", os.path.isdir(SRC)))
                   if not there], "the probe is compiled against the module's headers")
    probe = tmp_path / "probe.cpp"
    probe.write_text(PROBE % line)
    result = procs.run([COMPILER, "-std=c++20", "-fsyntax-only", "-I", SRC, "-I", sysconfig.get_paths()["include"],
                        str(probe)], timeout=120)
    assert (result.returncode == 0) == compiles, result.stderr
