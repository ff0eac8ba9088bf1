"""The README's shell and Python blocks, run as written (the convention is the README's last
section): in order, from the root of a directory laid out like the repository, with a fresh
copy of the run directory."""

import os
import re
import shutil
import subprocess
import sys

import pytest

import kelvara
from conftest import CLI, DATA

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(ROOT, "README.md")
EXAMPLES = os.environ.get("KELVARA_EXAMPLES", os.path.join(ROOT, "examples"))

FENCE = re.compile(r"^(?P<indent> *)```(?P<lang>\S*)\s*$")
EXPECTED_EXIT = re.compile(r"^(?P<command>[^#].*?\S)\s+# exit (?P<code>\d+)\b")
SHOWN_OUTPUT = re.compile(r"^#   (?P<text>.*\S)")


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
                    f'{{ echo "README: expected exit {code}, got $__rc" >&2; exit 1; }}')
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


def test_the_fences_say_what_runs():
    """A block in another language would silently not run."""
    with open(README, encoding="utf-8") as f:
        found = blocks(f.read())
    assert {lang for _, lang, _ in found} <= {"sh", "python", "console", ""}
    assert sum(lang == "sh" for _, lang, _ in found) >= 5 and any(lang == "python" for _, lang, _ in found)


def test_the_readme_blocks_run_as_written(repository):
    with open(README, encoding="utf-8") as f:
        found = blocks(f.read())
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}  # the blocks say it themselves
    env["MPLBACKEND"] = "Agg"
    for line, lang, body in found:
        if lang == "sh":
            p = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", shell_script(body)], cwd=repository, env=env,
                               capture_output=True, text=True, timeout=120)
        elif lang == "python":
            p = subprocess.run([sys.executable, "-c", body], cwd=repository, capture_output=True, text=True,
                               env=dict(env, PYTHONPATH="build/python"), timeout=120)
        else:
            continue
        output = p.stdout + p.stderr
        assert p.returncode == 0, f"README.md:{line}: the {lang} block failed:\n{output[-3000:]}"
        missing = missing_output(body, output)
        assert not missing, f"README.md:{line}: output not shown by the block: {missing}\n{output[-3000:]}"
