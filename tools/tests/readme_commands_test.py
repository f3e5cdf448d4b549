#!/usr/bin/python3
"""Runs the kiroe-type-romaji commands of README.md as they are written there.

    /usr/bin/python3 tools/tests/readme_commands_test.py --tool BUILD/tools/kiroe-type-romaji \
        --dict BUILD/kiroe.dict

The commands are read from the README's indented command blocks: every line that runs
build/tools/kiroe-type-romaji, in the order written. Each runs with bash from the
repository root, with the tool, the dictionary and the data directory of the README
(build/tools/kiroe-type-romaji, build/kiroe.dict, build/data) standing for the ones of
this build and a fresh data directory set up as scripts/setup.sh sets it up (model
installed, KIROE_DATA_DIR pointing there), so that nothing is written into a real
build directory. Every command must exit 0 with nothing on standard error (no warning
about a missing dictionary, data directory or model), and a command whose comment says
"prints TEXT" must print TEXT as its last line. Skipped (exit 77) without the full
dictionary.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
README_TOOL = "build/tools/kiroe-type-romaji"


def readme_commands(text):
    """(command, expected last line or None) for each tool line of the command blocks."""
    out = []
    for line in text.splitlines():
        if not line.startswith("    ") or README_TOOL not in line:
            continue
        command, _, comment = line.strip().partition("#")
        m = re.search(r"prints (.+)$", comment.strip())
        out.append((command.strip(), m.group(1).strip() if m else None))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--dict", required=True)
    a = ap.parse_args()
    tool, full = Path(a.tool).resolve(), Path(a.dict).resolve()
    if not full.is_file():
        print(f"skipped: no full dictionary at {full} (scripts/build-dict.sh makes it)")
        return 77

    commands = readme_commands((ROOT / "README.md").read_text(encoding="utf-8"))
    if not commands:
        print(f"FAIL: README.md has no command running {README_TOOL}", file=sys.stderr)
        return 1

    tmp = Path(tempfile.mkdtemp())
    failures = []
    try:
        data = tmp / "data"
        subprocess.run(["bash", str(ROOT / "scripts/install-model.sh"), str(data)], check=True,
                       capture_output=True)
        env = dict(os.environ, KIROE_DATA_DIR=str(data))
        for command, want in commands:
            # Longest first: build/tools/... and build/kiroe.dict before build/data.
            run = (command.replace(README_TOOL, shlex.quote(str(tool)))
                          .replace("build/kiroe.dict", shlex.quote(str(full)))
                          .replace("build/data", shlex.quote(str(data))))
            p = subprocess.run(["bash", "-o", "pipefail", "-c", run], cwd=ROOT, env=env, capture_output=True,
                               text=True, timeout=120)
            last = p.stdout.splitlines()[-1] if p.stdout.splitlines() else ""
            problems = []
            if p.returncode != 0:
                problems.append(f"exit {p.returncode}")
            if p.stderr:
                problems.append(f"stderr {p.stderr!r}")
            if want is not None and last != want:
                problems.append(f"last line {last!r}, the README says {want!r}")
            if problems:
                failures.append(f"{command}: " + "; ".join(problems) + f"\n    stdout={p.stdout!r}")
            else:
                print(f"ok: {command}")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL", f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
