#!/usr/bin/python3
"""Count words and class transitions in Japanese text, for the dictionary's costs.

Tags text with MeCab over IPADIC (UTF-8) and writes a compact counts file that the
dictionary source converter turns into conversion costs, so a fresh machine can build
the dictionary without the corpus. Also sets aside held-out sentences (never counted)
as an evaluation set: the typed reading and the original text.

Inputs: every UTF-8 .txt file of the corpus directory (one sentence per line), plus
the Japanese text Debian ships in manpages-ja and debian-reference-ja when installed.

Output lines (tab-separated, sorted, gzip with a fixed header so that two runs are
byte-identical):
  W surface lid rid reading count   a dictionary word seen in the text (reading in katakana)
  K lid count                       tokens of a class, unknown words included
  C rid lid count                   a transition from a word's right id to the next left id
                                    (id 0 is the sentence start and end)
Run: /usr/bin/python3 tools/corpus_counts.py [--corpus DIR] [--out FILE] [--heldout FILE]
"""

import argparse
import collections
import gzip
import io
import os
import re
import subprocess
import sys
import zlib
from concurrent.futures import ThreadPoolExecutor

MECAB_DIC = "/var/lib/mecab/dic/ipadic-utf8"
MAN_DIR = "/usr/share/man/ja"
DEBREF = "/usr/share/debian-reference/debian-reference.ja.txt.gz"
JA_CHAR = re.compile(r"[\u3041-\u3096\u30a1-\u30fa\u4e00-\u9fff]")
HIRAGANA = re.compile(r"[\u3041-\u3096]")
HELD_OUT_MODULUS = 400
HELD_OUT_KEEP = 300


def die(msg):
    print("corpus_counts: " + msg, file=sys.stderr)
    sys.exit(2)


def is_held_out(sentence):
    return zlib.crc32(sentence.encode("utf-8")) % HELD_OUT_MODULUS == 7


def corpus_sentences(corpus_dir):
    if not os.path.isdir(corpus_dir):
        die(f"corpus directory {corpus_dir} does not exist")
    out = []
    for name in sorted(os.listdir(corpus_dir)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(corpus_dir, name), "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            print(f"corpus_counts: skipping {name}: not UTF-8", file=sys.stderr)
            continue
        out.extend(line.strip() for line in text.splitlines() if line.strip())
    if not out:
        die(f"corpus directory {corpus_dir} has no UTF-8 .txt text")
    return out


ROFF_ESCAPE = re.compile(r"\\f[A-Z1-4P]|\\f\(..|\\\(..|\\[-e&|^%]|\\s[-+]?\d|\\\*\(..|\\\*.")


def split_sentences(text):
    for line in text.splitlines():
        for part in re.split(r"(?<=[。！？])", line.strip()):
            part = part.strip()
            if 5 <= len(part) <= 200 and HIRAGANA.search(part):
                yield part


def man_sentences():
    out = []
    if not os.path.isdir(MAN_DIR):
        return out
    for root, _dirs, files in sorted(os.walk(MAN_DIR)):
        for name in sorted(files):
            if not name.endswith(".gz"):
                continue
            try:
                with gzip.open(os.path.join(root, name), "rb") as f:
                    text = f.read().decode("utf-8")
            except (OSError, UnicodeDecodeError, EOFError):
                continue
            body = []
            for line in text.splitlines():
                if line.startswith((".", "'")):
                    continue
                body.append(ROFF_ESCAPE.sub("", line))
            out.extend(split_sentences("\n".join(body)))
    return out


def debref_sentences():
    if not os.path.exists(DEBREF):
        return []
    with gzip.open(DEBREF, "rb") as f:
        return list(split_sentences(f.read().decode("utf-8", "replace")))


def run_mecab(lines):
    proc = subprocess.run(
        ["mecab", "-d", MECAB_DIC, "-F", "%m\\t%phl\\t%phr\\t%H\\n", "-E", "EOS\\n",
         "-U", "%m\\t%phl\\t%phr\\t%H\\n"],
        input="\n".join(lines) + "\n", capture_output=True, text=True, check=False)
    if proc.returncode != 0:
        die("mecab failed: " + proc.stderr.strip())
    return proc.stdout


def parse(output):
    """Yields one sentence at a time as a list of (surface, lid, rid, features)."""
    sent = []
    for line in output.splitlines():
        if line == "EOS":
            yield sent
            sent = []
            continue
        parts = line.split("\t")
        if len(parts) != 4:
            continue
        sent.append((parts[0], int(parts[1]), int(parts[2]), parts[3].split(",")))
    if sent:
        yield sent


def kata_to_hira(text):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c for c in text)


def reading_of(sent):
    """The typed reading of a tagged sentence, or None when a token has no kana reading."""
    out = []
    for surface, _lid, _rid, feats in sent:
        if len(feats) < 9 or feats[7] == "*":
            return None
        reading = kata_to_hira(feats[7])
        if not all("\u3041" <= c <= "\u3096" or c == "ー" for c in reading):
            if surface in ("。", "、", "？", "！"):
                reading = surface
            else:
                return None
        out.append(reading)
    return "".join(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    ap.add_argument("--out", default=os.path.join(here, "..", "data", "corpus_counts.tsv.gz"))
    ap.add_argument("--heldout", default=os.path.join(here, "..", "data", "eval", "heldout.tsv"))
    ap.add_argument("--no-system-text", action="store_true", help="skip manpages-ja and debian-reference-ja")
    ap.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    args = ap.parse_args()

    if subprocess.run(["sh", "-c", "command -v mecab"], capture_output=True).returncode != 0:
        die("mecab is not installed (Debian packages mecab and mecab-ipadic-utf8)")
    if not os.path.isdir(MECAB_DIC):
        die(f"{MECAB_DIC} is missing (Debian package mecab-ipadic-utf8)")

    # Counts made without Debian's documentation would differ from the committed ones
    # without saying so; a missing package stops here instead of counting less.
    if not args.no_system_text:
        if not os.path.isdir(MAN_DIR):
            die(f"{MAN_DIR} is missing (Debian package manpages-ja), or pass --no-system-text")
        if not os.path.exists(DEBREF):
            die(f"{DEBREF} is missing (Debian package debian-reference-ja), or pass --no-system-text")

    corpus = corpus_sentences(args.corpus)
    system = [] if args.no_system_text else man_sentences() + debref_sentences()
    train, held = [], []
    for s in corpus:
        (held if is_held_out(s) else train).append(s)
    train.extend(system)
    print(f"corpus_counts: {len(corpus)} corpus sentences ({len(held)} held out), "
          f"{len(system)} from Debian's documentation", file=sys.stderr)

    chunks = [train[i::args.jobs] for i in range(args.jobs)]
    with ThreadPoolExecutor(args.jobs) as pool:
        outputs = list(pool.map(run_mecab, chunks))

    words = collections.Counter()
    classes = collections.Counter()
    pairs = collections.Counter()
    for output in outputs:
        for sent in parse(output):
            prev = 0
            for surface, lid, rid, feats in sent:
                classes[lid] += 1
                pairs[(prev, lid)] += 1
                prev = rid
                if len(feats) >= 9 and feats[7] != "*":
                    words[(surface, lid, rid, feats[7])] += 1
            if sent:
                pairs[(prev, 0)] += 1

    lines = [f"W\t{s}\t{l}\t{r}\t{y}\t{c}" for (s, l, r, y), c in words.items()]
    lines += [f"K\t{l}\t{c}" for l, c in classes.items()]
    lines += [f"C\t{a}\t{b}\t{c}" for (a, b), c in pairs.items()]
    lines.sort()
    buf = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buf, mtime=0, compresslevel=9) as gz:
        gz.write(("\n".join(lines) + "\n").encode("utf-8"))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(buf.getvalue())
    os.replace(tmp, args.out)

    # Held-out sentences: plain kana-kanji text whose every token has a kana reading.
    held_rows = []
    for sent_text, sent in zip(held, parse(run_mecab(held))):
        if not (8 <= len(sent_text) <= 40) or re.search(r"[0-9０-９A-Za-zＡ-Ｚａ-ｚ「」『』（）]", sent_text):
            continue
        reading = reading_of(sent)
        if reading and "".join(t[0] for t in sent) == sent_text:
            held_rows.append((reading, sent_text))
    held_rows = held_rows[:HELD_OUT_KEEP]
    os.makedirs(os.path.dirname(os.path.abspath(args.heldout)), exist_ok=True)
    with open(args.heldout, "w", encoding="utf-8") as f:
        f.write("# reading\texpected (held-out corpus sentences, never counted)\n")
        for reading, text in held_rows:
            f.write(f"{reading}\t{text}\n")
    print(f"corpus_counts: {len(words)} words, {len(classes)} classes, {len(pairs)} transitions; "
          f"{len(held_rows)} held-out sentences -> {args.heldout}", file=sys.stderr)


if __name__ == "__main__":
    main()
