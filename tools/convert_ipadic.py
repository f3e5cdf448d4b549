#!/usr/bin/python3
"""Make the dictionary builder's source layout from Debian's mecab-ipadic and scowl.

Writes, under OUT:
  source/id.def                          one POS table (IPADIC's left and right ids agree)
  source/connection_single_column.txt    the POS count, then every matrix cell row-major
  source/dictionary00.txt .. 09.txt      reading TAB lid TAB rid TAB cost TAB surface
  source/reading_correction.tsv          copied from data/reading_correction.tsv
  wordlists/en_35.txt, en_50.txt, en_60.txt

IPADIC ships EUC-JP CSVs with katakana readings; readings become hiragana (ー stays).
Its period and comma classes end in "BOS/EOS" / "*", which the builder does not take
for the punctuation ids, so those two features are rewritten to the ones it looks for.
scowl's levels are not cumulative ("the" is only in level 10): the tiers gather
10+20+35, 40+50 and 55+60.

The output depends only on the inputs: files are read in sorted order and written
with fixed line endings, so two runs give identical bytes.

Run: /usr/bin/python3 tools/convert_ipadic.py --out DIR
         [--ipadic /usr/share/mecab/dic/ipadic] [--scowl /usr/share/dict/scowl]
         [--data data]
"""

import argparse
import glob
import os
import shutil
import sys

WORD_FILES = 10
TIERS = {"en_35.txt": (10, 20, 35), "en_50.txt": (40, 50), "en_60.txt": (55, 60)}
PERIOD_FEATURE = "記号,句点,*,*,*,*,。"
COMMA_FEATURE = "記号,読点,*,*,*,*,、"


def to_hiragana(text):
    # ァ..ヶ sit exactly 0x60 above ぁ..ゖ; ー and everything else stays as written.
    return "".join(chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 else c for c in text)


def builder_feature(feature):
    if feature.startswith("記号,句点,"):
        return PERIOD_FEATURE
    if feature.startswith("記号,読点,"):
        return COMMA_FEATURE
    return feature


def usable_text(text):
    # The builder splits at tabs and trims lines; a field with white space or control
    # characters would shift the columns (IPADIC has one entry that is only U+3000).
    return text != "" and not any(c.isspace() or ord(c) < 0x20 or ord(c) == 0x7F for c in text)


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for line in lines:
            f.write(line)
            f.write("\n")


def convert_id_def(ipadic, source):
    left = os.path.join(ipadic, "left-id.def")
    right = os.path.join(ipadic, "right-id.def")
    with open(left, "rb") as a, open(right, "rb") as b:
        if a.read() != b.read():
            sys.exit("convert_ipadic: left-id.def and right-id.def differ; one id.def cannot hold both")
    lines = []
    with open(left, encoding="euc_jp") as f:
        for raw in f:
            raw = raw.rstrip("\r\n")
            if not raw:
                continue
            pid, _, feature = raw.partition(" ")
            lines.append(f"{int(pid)} {builder_feature(feature)}")
    write_lines(os.path.join(source, "id.def"), lines)
    return len(lines)


def convert_matrix(ipadic, source):
    with open(os.path.join(ipadic, "matrix.def"), encoding="ascii") as f:
        rows, cols = (int(x) for x in f.readline().split())
        if rows != cols:
            sys.exit(f"convert_ipadic: matrix.def is {rows}x{cols}, not square")
        cells = [0] * (rows * cols)
        seen = 0
        for line in f:
            parts = line.split()
            if len(parts) != 3:
                continue
            # "a b c": a is the right id of the earlier word, b the left id of the next.
            a, b, c = int(parts[0]), int(parts[1]), int(parts[2])
            cells[a * cols + b] = c
            seen += 1
    if seen != rows * cols:
        sys.exit(f"convert_ipadic: matrix.def has {seen} cells, expected {rows * cols}")
    with open(os.path.join(source, "connection_single_column.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write(f"{rows}\n")
        f.write("\n".join(str(c) for c in cells))
        f.write("\n")
    return rows


def convert_words(ipadic, source):
    entries = []
    skipped = 0
    for path in sorted(glob.glob(os.path.join(ipadic, "*.csv"))):
        with open(path, encoding="euc_jp") as f:
            for raw in f:
                fields = raw.rstrip("\r\n").split(",")
                if len(fields) < 12:
                    skipped += 1
                    continue
                surface, lid, rid, cost = fields[0], fields[1], fields[2], fields[3]
                reading = to_hiragana(fields[11])
                if not usable_text(surface) or not usable_text(reading) or reading == "*":
                    skipped += 1
                    continue
                entries.append(f"{reading}\t{int(lid)}\t{int(rid)}\t{int(cost)}\t{surface}")
    per_file = (len(entries) + WORD_FILES - 1) // WORD_FILES
    for n in range(WORD_FILES):
        write_lines(os.path.join(source, f"dictionary{n:02d}.txt"), entries[n * per_file:(n + 1) * per_file])
    return len(entries), skipped


def convert_wordlists(scowl, wordlists):
    counts = {}
    for name, levels in TIERS.items():
        words = []
        for level in levels:
            with open(os.path.join(scowl, f"english-words.{level}"), encoding="utf-8") as f:
                words.extend(line.rstrip("\r\n") for line in f)
        write_lines(os.path.join(wordlists, name), words)
        counts[name] = len(words)
    return counts


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--ipadic", default="/usr/share/mecab/dic/ipadic")
    ap.add_argument("--scowl", default="/usr/share/dict/scowl")
    ap.add_argument("--data", default=os.path.join(root, "data"))
    args = ap.parse_args()

    source = os.path.join(args.out, "source")
    wordlists = os.path.join(args.out, "wordlists")
    os.makedirs(source, exist_ok=True)
    os.makedirs(wordlists, exist_ok=True)

    ids = convert_id_def(args.ipadic, source)
    pos_size = convert_matrix(args.ipadic, source)
    words, skipped = convert_words(args.ipadic, source)
    shutil.copyfile(os.path.join(args.data, "reading_correction.tsv"), os.path.join(source, "reading_correction.tsv"))
    lists = convert_wordlists(args.scowl, wordlists)
    print(f"id.def {ids} ids, pos_size {pos_size}, {words} words ({skipped} skipped), "
          + ", ".join(f"{k} {v}" for k, v in lists.items()))


if __name__ == "__main__":
    main()
