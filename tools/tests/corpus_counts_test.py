#!/usr/bin/python3
"""tools/corpus_counts.py: the share of a corpus file that is counted (--share).

A share must refuse what it cannot mean (a fraction outside 0..1, no fraction, a file
the corpus does not have: a misspelt name would otherwise count the whole file without
a word), and keep about the asked share of a file's lines.
Run: /usr/bin/python3 tools/tests/corpus_counts_test.py   (exit 0 when every case holds,
77 when MeCab is not installed)
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(HERE, "..", "corpus_counts.py")
sys.path.insert(0, os.path.join(HERE, ".."))
import corpus_counts  # noqa: E402

failures = []

# The options are checked after the tagger is found, as a real run would be.
if shutil.which("mecab") is None or not os.path.isdir(corpus_counts.MECAB_DIC):
    print("skipped: mecab and mecab-ipadic-utf8 are not installed")
    sys.exit(77)


def check(ok, what):
    if not ok:
        failures.append(what)


# Refused options: exit 2 with a message naming what is wrong, before any counting.
with tempfile.TemporaryDirectory() as corpus:
    with open(os.path.join(corpus, "a.txt"), "w", encoding="utf-8") as f:
        f.write("きょうはいい天気です。\n")
    for share, message in [
        ("a.txt=1.5", "a fraction from 0 to 1"),
        ("a.txt=-0.1", "a fraction from 0 to 1"),
        ("a.txt", "a fraction from 0 to 1"),
        ("=0.5", "a fraction from 0 to 1"),
        ("b.txt=0.5", "b.txt, which is not a counted corpus file"),
    ]:
        # Every output in the scratch directory, so that a run which goes ahead by fault
        # cannot overwrite the repository's counts or evaluation sets.
        outputs = []
        for option, name in [("--out", "out.tsv.gz"), ("--heldout", "heldout.tsv"), ("--dev", "dev.tsv"),
                             ("--vocab-check", "vocabulary.tsv")]:
            outputs += [option, os.path.join(corpus, name)]
        proc = subprocess.run([sys.executable, TOOL, "--corpus", corpus, "--no-system-text", "--share", share]
                              + outputs,
                              capture_output=True, text=True, check=False)
        check(proc.returncode == 2 and message in proc.stderr,
              f"--share {share}: exit {proc.returncode}, stderr {proc.stderr.strip()!r}")
        check(not os.path.exists(os.path.join(corpus, "out.tsv.gz")), f"--share {share} wrote a counts file")

# The kept lines: about the share.
lines = [f"これは{n}番目のぶんです。" for n in range(40000)]
for share in (0.0, 0.25, 0.5, 1.0):
    kept = [s for s in lines if corpus_counts.kept(s, share)]
    check(abs(len(kept) / len(lines) - share) < 0.02, f"share {share}: kept {len(kept)} of {len(lines)}")

for f in failures:
    print("FAIL: " + f, file=sys.stderr)
sys.exit(1 if failures else 0)
