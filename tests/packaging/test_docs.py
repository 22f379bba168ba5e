"""The README as a newcomer meets it, and the pages it leads to: the top
holds both set-up commands and every install line, the whole stays short;
every install line gives pip the local module beside what asks for it (a
`pdf_module` on PyPI would be someone else's); every link between the
pages leads to a file that is there; the changelog's releases carry their
numbers and days, the newest being the distributions' own."""

import re
import tomllib
from datetime import date

import pytest

from support import ROOT

README = ROOT / "README.md"
TOP, MOST = 80, 250
PAGES = [README, ROOT / "window" / "README.md", ROOT / "CHANGELOG.md", ROOT / "tests" / "README.md",
         *sorted((ROOT / "docs").glob("*.md"))]


def commands(path):
    """Each line of the page's sh blocks, with its line number."""
    lines, inside = [], False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line.startswith("```"):
            inside = line == "```sh"
        elif inside and line.strip() and not line.lstrip().startswith("#"):
            lines.append((number, line.strip()))
    return lines


def installs(path):
    return [(n, line) for n, line in commands(path) if re.search(r"\bpip install\b", line)]


def test_the_readme_top_holds_both_commands_and_every_install_line():
    lines = README.read_text(encoding="utf-8").splitlines()
    assert len(lines) <= MOST, f"README.md has {len(lines)} lines, more than {MOST}"
    top = {line for n, line in commands(README) if n <= TOP}
    assert {"make demo", "make test"} <= {line.split("#")[0].strip() for line in top}, top
    late = [(n, line) for n, line in installs(README) if n > TOP]
    assert not late, f"install lines below line {TOP}: {late}"


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_every_install_line_brings_the_local_module_along(page):
    for number, line in installs(page):
        words = line.split()
        named = words[words.index("install") + 1:]
        if "pdf_stamp" in line or "window" in " ".join(named):
            # The window asks for the module, which pip must find in the same command.
            local = [w for w in named if w.startswith(("dist/pdf_module", "/path/to/pdf_module", ".", "'."))
                     and "window" not in w]
            assert local or "--no-index" in words, f"{page.name}:{number}: {line}"


@pytest.mark.parametrize("page", PAGES, ids=lambda p: str(p.relative_to(ROOT)))
def test_links_between_the_pages_lead_to_files(page):
    text = page.read_text(encoding="utf-8")
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        where = (page.parent / path).resolve() if path else page
        assert where.exists(), f"{page.name} links to {target}, which is not there"
        if anchor and where.suffix == ".md":
            headings = {re.sub(r"[^\w\- ]", "", h).strip().lower().replace(" ", "-")
                        for h in re.findall(r"^#+ (.*)$", where.read_text(encoding="utf-8"), re.M)}
            assert anchor in headings, f"{page.name} links to {target}: no such heading in {where.name}"


def test_each_release_has_a_number_and_a_day_and_the_newest_is_the_distributions():
    """The changelog's releases, newest first, each with its day; what is
    not released yet may stand above them as "Unreleased". The newest is
    the release that pyproject.toml gives both distributions."""
    headings = re.findall(r"^## (.*)$", (ROOT / "CHANGELOG.md").read_text(encoding="utf-8"), re.M)
    if headings and headings[0] == "Unreleased":
        headings = headings[1:]
    releases = [re.fullmatch(r"(\d+)\.(\d+)\.(\d+) — (\d{4}-\d\d-\d\d)", h) for h in headings]
    assert releases and all(releases), headings
    numbers = [tuple(map(int, r.groups()[:3])) for r in releases]
    days = [date.fromisoformat(r.group(4)) for r in releases]
    assert numbers == sorted(numbers, reverse=True) and days == sorted(days, reverse=True), headings
    with open(ROOT / "pyproject.toml", "rb") as f:
        version = tomllib.load(f)["project"]["version"]
    assert version == "%d.%d.%d" % numbers[0], (version, headings[0])
