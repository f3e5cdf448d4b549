#!/usr/bin/python3
"""Make the dictionary builder's source layout from Debian's mecab-ipadic and scowl.

Writes, under OUT:
  source/id.def                          one POS table (IPADIC's left and right ids agree)
  source/connection_single_column.txt    the POS count, then every matrix cell row-major
  source/dictionary00.txt .. 09.txt      reading TAB lid TAB rid TAB cost TAB surface
  source/reading_correction.tsv          copied from data/weak_reading_corrections.tsv
  wordlists/en_35.txt, en_50.txt, en_60.txt

IPADIC ships EUC-JP CSVs with katakana readings; readings become hiragana (ー stays).
Its period and comma classes end in "BOS/EOS" / "*", which the builder does not take
for the punctuation ids, so those two features are rewritten to the ones it looks for.
scowl's levels are not cumulative ("the" is only in level 10): the tiers gather
10+20+35, 40+50 and 55+60.

Costs. IPADIC's costs were trained for morphological analysis, where the surface is
given; for conversion, where the reading is given and homophones compete, they choose
badly (きょうは became 教は, と became ＆). With the corpus counts of
data/corpus_counts.tsv.gz (tools/corpus_counts.py) the costs become those of a class
bigram model, scaled by COST_SCALE:
  word       -ln((count(word) + WORD_ALPHA) / (tokens(class) + WORD_ALPHA * words(class)))
             where the class is the word's left id and words(class) the dictionary
             entries of that class;
  connection -ln((count(rid -> lid) + LINK_BETA * p(lid)) / (count(rid -> *) + LINK_BETA))
             with p(lid) the class's share of all tokens; a link that IPADIC's matrix
             rules out (cost above LINK_FORBIDDEN) and that the corpus never shows keeps
             at least IPADIC's cost, so grammar the corpus is silent about stays out.
The scale sets how these costs weigh against the lattice's fixed costs (kana fallback
6800 per kana, katakana for unknown ー words 4100 + 700 per kana, English and literal
nodes). At 500 a sentence's path cost came out about 1.7 times IPADIC's, and the
katakana rule took over whole clauses (いままでみたことないしーるど became
イママデミタコトナイシーるド); at 400 those clauses convert again, 喫茶店 falls under
the small-っ repair's threshold (kisaten) and mixed input such as "testwosuru" still
keeps its English word, which it loses near 300. Chosen on a development split of the
corpus (counted without it, and apart from data/eval); scripts/eval-costs.sh measures
the result.
--ipadic-costs keeps IPADIC's own costs.

The output depends only on the inputs: files are read in sorted order and written
with fixed line endings, so two runs give identical bytes.

Run: /usr/bin/python3 tools/convert_ipadic.py --out DIR
         [--ipadic /usr/share/mecab/dic/ipadic] [--scowl /usr/share/dict/scowl]
         [--data data] [--counts data/corpus_counts.tsv.gz | --ipadic-costs]
"""

import argparse
import glob
import gzip
import math
import os
import shutil
import sys
import zlib

WORD_FILES = 10
TIERS = {"en_35.txt": (10, 20, 35), "en_50.txt": (40, 50), "en_60.txt": (55, 60)}
PERIOD_FEATURE = "記号,句点,*,*,*,*,。"
COMMA_FEATURE = "記号,読点,*,*,*,*,、"
COST_SCALE = 400.0
WORD_ALPHA = 0.5
LINK_BETA = 50.0
LINK_FORBIDDEN = 3000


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
    return rows, cells


def write_matrix(source, pos_size, cells):
    with open(os.path.join(source, "connection_single_column.txt"), "w", encoding="ascii", newline="\n") as f:
        f.write(f"{pos_size}\n")
        f.write("\n".join(str(c) for c in cells))
        f.write("\n")


def read_counts(path):
    # The costs of a default build come from these counts; a missing, unreadable, empty
    # or damaged file must stop the build rather than leave IPADIC's costs (or costs
    # from half a file) in a dictionary that claims to be re-costed.
    hint = "; regenerate it with scripts/regen-corpus-counts.sh, or pass --ipadic-costs to keep IPADIC's costs"
    if not os.path.isfile(path):
        sys.exit(f"convert_ipadic: corpus counts file {path} is missing{hint}")
    words, classes, links = {}, {}, {}
    try:
        with gzip.open(path, "rt", encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                p = line.rstrip("\n").split("\t")
                try:
                    if p[0] == "W" and len(p) == 6 and p[1] and p[4]:
                        words[(p[1], int(p[2]), int(p[3]), to_hiragana(p[4]))] = int(p[5])
                    elif p[0] == "K" and len(p) == 3:
                        classes[int(p[1])] = int(p[2])
                    elif p[0] == "C" and len(p) == 4:
                        links[(int(p[1]), int(p[2]))] = int(p[3])
                    else:
                        raise ValueError
                except ValueError:
                    sys.exit(f"convert_ipadic: corpus counts file {path} line {number} is malformed{hint}")
    except (OSError, EOFError, UnicodeDecodeError, zlib.error) as e:
        sys.exit(f"convert_ipadic: cannot read corpus counts file {path}: {e}{hint}")
    if not words or not classes or not links:
        sys.exit(f"convert_ipadic: corpus counts file {path} holds no word, class or transition counts{hint}")
    return words, classes, links


def scaled(neg_log_p):
    return max(-32768, min(32767, round(COST_SCALE * neg_log_p)))


def corpus_word_costs(entries, counts):
    words, classes, _ = counts
    per_class = {}
    for _, lid, _, _, _ in entries:
        per_class[lid] = per_class.get(lid, 0) + 1
    out = []
    for reading, lid, rid, _, surface in entries:
        n = words.get((surface, lid, rid, reading), 0)
        p = (n + WORD_ALPHA) / (classes.get(lid, 0) + WORD_ALPHA * per_class[lid])
        out.append((reading, lid, rid, scaled(-math.log(p)), surface))
    return out


def corpus_link_costs(pos_size, ipadic_cells, counts):
    _, classes, links = counts
    total = sum(classes.values())
    share = [(classes.get(b, 0) + 1) / (total + pos_size) for b in range(pos_size)]
    row_total = [0] * pos_size
    for (a, _), n in links.items():
        if a < pos_size:
            row_total[a] += n
    cells = []
    for a in range(pos_size):
        for b in range(pos_size):
            seen = links.get((a, b), 0)
            cost = scaled(-math.log((seen + LINK_BETA * share[b]) / (row_total[a] + LINK_BETA)))
            ipadic = ipadic_cells[a * pos_size + b]
            if seen == 0 and ipadic > LINK_FORBIDDEN:
                cost = max(cost, ipadic)
            cells.append(cost)
    return cells


def read_words(ipadic):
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
                entries.append((reading, int(lid), int(rid), int(cost), surface))
    return entries, skipped


def write_words(source, entries):
    per_file = (len(entries) + WORD_FILES - 1) // WORD_FILES
    for n in range(WORD_FILES):
        chunk = entries[n * per_file:(n + 1) * per_file]
        write_lines(os.path.join(source, f"dictionary{n:02d}.txt"),
                    (f"{r}\t{lid}\t{rid}\t{cost}\t{s}" for r, lid, rid, cost, s in chunk))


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
    ap.add_argument("--counts", default=os.path.join(root, "data", "corpus_counts.tsv.gz"))
    ap.add_argument("--ipadic-costs", action="store_true", help="keep IPADIC's own costs")
    args = ap.parse_args()

    # Read the counts before writing anything, so that a refused file leaves no half-made
    # source tree behind.
    counts = None if args.ipadic_costs else read_counts(args.counts)
    source = os.path.join(args.out, "source")
    wordlists = os.path.join(args.out, "wordlists")
    os.makedirs(source, exist_ok=True)
    os.makedirs(wordlists, exist_ok=True)

    ids = convert_id_def(args.ipadic, source)
    pos_size, cells = convert_matrix(args.ipadic, source)
    entries, skipped = read_words(args.ipadic)
    costs = "IPADIC costs"
    if counts is not None:
        entries = corpus_word_costs(entries, counts)
        cells = corpus_link_costs(pos_size, cells, counts)
        costs = "costs from " + os.path.basename(args.counts)
    write_matrix(source, pos_size, cells)
    write_words(source, entries)
    words = len(entries)
    shutil.copyfile(os.path.join(args.data, "weak_reading_corrections.tsv"), os.path.join(source, "reading_correction.tsv"))
    lists = convert_wordlists(args.scowl, wordlists)
    print(f"id.def {ids} ids, pos_size {pos_size}, {words} words ({skipped} skipped), {costs}, "
          + ", ".join(f"{k} {v}" for k, v in lists.items()))


if __name__ == "__main__":
    main()
