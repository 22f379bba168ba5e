"""The checks that the compiler makes of a function's definition and of the
catalogue: a failure exit takes only a line of its own function, so a line
outside the function, a line of another function, a bare number or an
identifier is refused where the source is compiled, not found when a failure
reaches it; a definition names exactly its body's parameters; a body's
table of a helper's steps gives each step its line; and the catalogue's
functions lie within the module's lines, in their order. Probes are
compiled against the module's own headers, and the catalogue itself from a
copy of the sources with one definition changed, as a newcomer would change
it; each refusal must say which rule it is."""

import os
import re
import shutil
import sysconfig

import pytest

from support import ROOT, procs

SRC = os.path.join(ROOT, "src")
COMPILER = shutil.which("c++") or shutil.which("g++")

PROBE = """
#include "frame/define.h"
#include "frame/step_lines.h"
#include "frame/strings.h"
#include "frame/traceback.h"
namespace probe {
PyObject* first(PyObject* a) noexcept;
inline constexpr auto first_def = pdfm::define<first>({.name = "first", .lines = {10, 12}, .params = {"a"}});
PyObject* second(PyObject* b) noexcept;
inline constexpr auto second_def = pdfm::define<second>({.name = "second", .lines = {20, 25}, .params = {"b"}});
%s
}  // namespace probe
"""

# A failure exit in first's body at the line given.
FAIL_AT = """
PyObject* first(PyObject*) noexcept {
    constexpr auto at = %s;
    return pdfm::fail(first_def, at);
}
"""

# A helper's two steps, and first's table of their lines.
STEPS = """
enum class Step { one, two, last = two };
constexpr pdfm::StepLines<Step, pdfm::LineIn<first>> lines = {%s};
"""


def compile_probe(tmp_path, text):
    procs.require([what for what, there in (("a C++ compiler", COMPILER), ("the sources", os.path.isdir(SRC)))
                   if not there], "the probe is compiled against the module's headers")
    probe = tmp_path / "probe.cpp"
    probe.write_text(PROBE % text)
    return syntax_check(probe, SRC)


def syntax_check(source, src):
    return procs.run([COMPILER, "-std=c++20", "-fsyntax-only", "-I", str(src), "-I",
                      sysconfig.get_paths()["include"], str(source)], timeout=120)


def assert_outcome(result, refusal):
    """refusal None: it compiles; else the compiler refuses it, saying refusal."""
    if refusal is None:
        assert result.returncode == 0, result.stderr
    else:
        assert result.returncode != 0 and refusal in result.stderr, result.stderr


@pytest.mark.compiler
@pytest.mark.parametrize("line, refusal", [
    ("first_def.line(11)", None),
    ("first_def.line(13)", "line_outside_its_function"),  # after the function's last line
    ("first_def.line(9)", "line_outside_its_function"),  # before its definition line
    ("second_def.line(21)", "no matching function for call to"),  # a line of another function
    ("11", "no matching function for call to"),
    ("pdfm::Id{}", "no matching function for call to"),
])
def test_a_failure_exit_takes_only_a_line_of_its_own_function(tmp_path, line, refusal):
    assert_outcome(compile_probe(tmp_path, FAIL_AT % line), refusal)


@pytest.mark.compiler
@pytest.mark.parametrize("definition, refusal", [
    ('PyObject* third(PyObject* a, PyObject* b) noexcept;\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {1, 2}, .params = {"a", "b"}});',
     None),
    # one name short of the body's parameters, and one too many
    ('PyObject* third(PyObject* a, PyObject* b) noexcept;\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {1, 2}, .params = {"a"}});',
     "parameter_names_do_not_match_the_body"),
    ('PyObject* third(PyObject* a) noexcept;\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {1, 2}, .params = {"a", "b"}});',
     "parameter_names_do_not_match_the_body"),
    ('PyObject* third(PyObject* a) noexcept;\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {5, 2}, .params = {"a"}});',
     "a_function_ends_before_it_begins"),
    # a body that may throw, or takes something other than host objects
    ('PyObject* third(PyObject* a);\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {1, 2}, .params = {"a"}});',
     "a body is a noexcept function"),
    ('PyObject* third(int a) noexcept;\n'
     'constexpr auto third_def = pdfm::define<third>({.name = "third", .lines = {1, 2}, .params = {"a"}});',
     "a body is a noexcept function"),
])
def test_a_definition_names_its_bodys_parameters(tmp_path, definition, refusal):
    assert_outcome(compile_probe(tmp_path, definition), refusal)


@pytest.mark.compiler
@pytest.mark.parametrize("entries, refusal", [
    ("{Step::one, first_def.line(10)}, {Step::two, first_def.line(12)}", None),
    ("{Step::one, first_def.line(10)}", "every_step_needs_its_line_in_the_order_of_the_steps"),
    ("{Step::two, first_def.line(12)}, {Step::one, first_def.line(10)}",
     "every_step_needs_its_line_in_the_order_of_the_steps"),
    ("{Step::one, first_def.line(10)}, {Step::two, second_def.line(21)}", "could not convert"),
])
def test_a_table_of_steps_gives_each_step_a_line_of_the_body(tmp_path, entries, refusal):
    assert_outcome(compile_probe(tmp_path, STEPS % entries), refusal)


def one_line_shorter(text):
    """The module's last line, which the last function ends on, one less."""
    last = int(re.search(r"def\.last_line = (\d+);", text).group(1))
    return text.replace(f"def.last_line = {last};", f"def.last_line = {last - 1};")


@pytest.mark.compiler
@pytest.mark.parametrize("header, change, refusal", [
    # the module's lines ending before its last function does, as when a
    # function is added after it and the module's last line is left as it was
    ("frame/module_init.h", one_line_shorter, "fall outside the module's lines"),
    # mm_to_pt moved onto get_unique_filename's lines
    ("naming/mm_to_pt.h", lambda text: text.replace(".lines = {49, 51}", ".lines = {55, 56}"),
     "in the order of their lines"),
    # an exit answer reaching past the function that makes it
    ("dialogs/exit_answers.h", lambda text: text.replace(".lines = {96, 98}", ".lines = {96, 111}"),
     "inside the module function that makes it"),
])
def test_the_catalogue_says_which_rule_a_definition_breaks(tmp_path, header, change, refusal):
    procs.require([what for what, there in (("a C++ compiler", COMPILER), ("the sources", os.path.isdir(SRC)))
                   if not there], "the catalogue is compiled from a copy of the sources")
    src = tmp_path / "src"
    shutil.copytree(SRC, src)
    changed = src / header
    text = changed.read_text()
    assert change(text) != text, header
    changed.write_text(change(text))
    result = syntax_check(src / "catalog.cpp", src)
    assert_outcome(result, refusal)
    # Only the rule broken is named.
    others = {"fall outside the module's lines", "in the order of their lines",
              "inside the module function that makes it"} - {refusal}
    assert not [other for other in others if other in result.stderr], result.stderr
    # The sources as they are compile.
    changed.write_text(text)
    assert_outcome(syntax_check(src / "catalog.cpp", src), None)
