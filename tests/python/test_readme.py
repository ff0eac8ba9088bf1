"""The shell and Python blocks of the README and the docs pages, run as written (the convention is
docs/testing.md's last section): the pages in the order of PAGES, each page's blocks in order, as one
sequence from the root of a directory laid out like the repository, with a fresh copy of the run
directory. And every relative link of those pages leads to a file and heading that are there."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import kelvara
from conftest import CLI, DATA

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The README first, then the docs pages in the order a reader follows them: later blocks use the
# files earlier ones make (scene.xyz, build/run/around.txt, ...).
PAGES = ["README.md", "docs/cli.md", "docs/checking.md", "docs/scenes.md", "docs/robot.md",
         "docs/safe-motions.md", "docs/camera.md", "docs/python.md", "docs/files.md", "docs/panel.md",
         "docs/building.md", "docs/testing.md"]
EXAMPLES = os.environ.get("KELVARA_EXAMPLES", os.path.join(ROOT, "examples"))

FENCE = re.compile(r"^(?P<indent> *)```(?P<lang>\S*)\s*$")
HEADING = re.compile(r"^#{1,6} (?P<title>.+?)\s*$")
LINK = re.compile(r"\]\((?!https?:)(?P<path>[^)\s#]*)(?:#(?P<anchor>[^)\s]*))?\)")
EXPECTED_EXIT = re.compile(r"^(?P<command>[^#].*?\S)\s+# exit (?P<code>\d+)\b")
SHOWN_OUTPUT = re.compile(r"^#   (?P<text>.*\S)")


def read(page):
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        return f.read()


def prose(text):
    """The page's lines with every fenced block's lines blanked (line numbers kept)."""
    out, fenced = [], False
    for line in text.splitlines():
        if FENCE.match(line):
            fenced = not fenced
        out.append("" if fenced or FENCE.match(line) else line)
    return out


def anchors(text):
    """The page's headings as GitHub names their anchors (a repeated one gets -1, -2, ...)."""
    found = set()
    for line in prose(text):
        m = HEADING.match(line)
        if m:
            slug = re.sub(r"[^\w\- ]", "", m["title"].lower()).replace(" ", "-")
            n, name = 0, slug
            while name in found:
                n += 1
                name = f"{slug}-{n}"
            found.add(name)
    return found


def blocks(text):
    """Every fenced block as (line number, language, body), the fence's indent taken off."""
    found, lines, i = [], text.splitlines(), 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        indent, start = m["indent"], i
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != "```":
            body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i].lstrip())
            i += 1
        found.append((start + 1, m["lang"], "\n".join(body) + "\n"))
        i += 1
    return found


def shell_script(body):
    """The block as bash runs it: a command marked `# exit N` must exit with N."""
    out = []
    for line in body.splitlines():
        m = EXPECTED_EXIT.match(line)
        if m:
            code = m["code"]
            line = (f'{m["command"]} && __rc=0 || __rc=$?; [ "$__rc" = {code} ] || '
                    f'{{ echo "expected exit {code}, got $__rc" >&2; exit 1; }}')
        out.append(line)
    return "\n".join(out) + "\n"


def missing_output(body, output):
    """The shown output lines (`#   TEXT`, `...` for left-out text) that no output line holds."""
    missing = []
    lines = output.splitlines()
    for line in body.splitlines():
        m = SHOWN_OUTPUT.match(line)
        if not m:
            continue
        pieces = [p.strip() for p in m["text"].split("...") if p.strip()]

        def holds(out_line):
            at = 0
            for piece in pieces:
                at = out_line.find(piece, at)
                if at < 0:
                    return False
                at += len(piece)
            return True

        if not any(holds(o) for o in lines):
            missing.append(m["text"])
    return missing


@pytest.fixture
def repository(tmp_path):
    """A directory laid out like the repository: the built programs, package, scripts, examples
    and data linked, and build/run a fresh copy of the run directory."""
    cli = shutil.which(CLI) or CLI
    build = os.path.dirname(os.path.dirname(os.path.abspath(cli)))
    (tmp_path / "build").mkdir()
    os.symlink(os.path.dirname(os.path.abspath(cli)), tmp_path / "build" / "bin")
    os.symlink(os.path.dirname(os.path.dirname(os.path.abspath(kelvara.__file__))), tmp_path / "build" / "python")
    for name, path in (("scripts", os.path.join(ROOT, "scripts")), ("examples", EXAMPLES), ("data", DATA)):
        os.symlink(os.path.abspath(path), tmp_path / name)
    run = os.path.join(build, "run")
    shutil.copytree(run if os.path.isdir(run) else DATA, tmp_path / "build" / "run")
    return tmp_path


def test_every_page_runs_and_every_link_leads_somewhere():
    """A docs page left out of PAGES would silently not run; the README links each one."""
    docs = sorted(f"docs/{f}" for f in os.listdir(os.path.join(ROOT, "docs")) if f.endswith(".md"))
    assert sorted(PAGES[1:]) == docs
    assert all(f"]({page}" in read("README.md") for page in docs)
    broken = []
    for page in PAGES:
        text = "\n".join(prose(read(page)))
        for m in LINK.finditer(text):
            where = f"{page}:{text.count(chr(10), 0, m.start()) + 1}: ({m[0][2:]}"
            target = os.path.normpath(os.path.join(os.path.dirname(page), m["path"])) if m["path"] else page
            if not os.path.exists(os.path.join(ROOT, target)):
                broken.append(f"{where}: no file {target}")
            elif m["anchor"] is not None and m["anchor"] not in anchors(read(target)):
                broken.append(f"{where}: no heading #{m['anchor']} in {target}")
    assert not broken, "\n".join(broken)


def test_the_fences_say_what_runs():
    """A block in another language would silently not run."""
    found = [block for page in PAGES for block in blocks(read(page))]
    assert {lang for _, lang, _ in found} <= {"sh", "python", "console", ""}
    assert {"sh", "python"} <= {lang for _, lang, _ in blocks(read("README.md"))}


def test_the_pages_blocks_run_as_written(repository):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}  # the blocks say it themselves
    env["MPLBACKEND"] = "Agg"
    for page in PAGES:
        for line, lang, body in blocks(read(page)):
            if lang == "sh":
                p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", shell_script(body)], cwd=repository,
                                   env=env, capture_output=True, text=True, timeout=120)
            elif lang == "python":
                p = subprocess.run([sys.executable, "-c", body], cwd=repository, capture_output=True, text=True,
                                   env=dict(env, PYTHONPATH="build/python"), timeout=120)
            else:
                continue
            output = p.stdout + p.stderr
            assert p.returncode == 0, f"{page}:{line}: the {lang} block failed:\n{output[-3000:]}"
            missing = missing_output(body, output)
            assert not missing, f"{page}:{line}: output not shown by the block: {missing}\n{output[-3000:]}"
