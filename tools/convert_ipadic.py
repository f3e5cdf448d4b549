#!/usr/bin/python3
"""Make the dictionary builder's source layout from Debian's mecab-ipadic and scowl.

Writes, under OUT:
  source/id.def                          one POS table (IPADIC's left and right ids agree)
  source/connection_single_column.txt    the POS count, then every matrix cell row-major
  source/dictionary00.txt .. 09.txt      reading TAB lid TAB rid TAB cost TAB surface
  source/reading_correction.tsv          copied from data/weak_reading_corrections.tsv
  source/context_pairs.tsv               noun TAB particle TAB word TAB bonus (from the counts)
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
Word context. The WORD_CLASSES most frequent words of the counts (V lines) get a
connection class of their own: a new id whose id.def feature is the word's class's,
so every rule keyed on the features still applies. Their links are estimated from the
word-level transitions (L, R and B lines) and fall back to the class's:
  w -> class b   (L(w,b) + WORD_BETA * p(b | rid(w))) / (L(w,*) + WORD_BETA)
  class a -> w   (R(a,w) + WORD_BETA * p(lid(w) | a) * p(w | lid(w))) / (C(a,*) + WORD_BETA)
  w -> v         (B(w,v) + WORD_BETA * p(lid(v) | w) * p(v | lid(v))) / (L(w,*) + WORD_BETA)
and the word itself costs 0, its probability being in the links. A link the class
level forbids and the words never show stays forbidden; links to the end of the
composition stay at the class level. Words of a サ変 noun keep
their class as right id, since a clause is told to go on after exactly that id when
する follows; punctuation keeps its classes, which name the punctuation nodes.
Context across a particle. A class bigram cannot see that ドアを goes with 閉める and
not 占める, and it knows only the most frequent words' neighbours (公示送達, not 工事送達).
The T, X, Y and Z lines count noun a, particle p and word b in a row, or noun a and
word b side by side (p "-"); a triple whose words go together more often than chance
gets a bonus that the lattice takes off a path with a, p and b in a row:
  share * CONTEXT_WEIGHT * COST_SCALE * ln((T(a,p,b) - CONTEXT_DISCOUNT) * Z(p) / (X(a,p) * Y(p,b)))
when that is at least CONTEXT_MIN_BONUS (the pointwise mutual information of a and b
given p, discounted for small counts; share is ADJACENT_WEIGHT for side-by-side pairs,
1 across a particle). b is keyed by its surface up to the first hiragana (閉 for 閉め,
閉める), so every form of a verb counts together and no spelling of its ending is
favoured; corpus_counts.py counts it so. The weights were chosen on the development
split and data/eval/everyday.tsv: across a particle alone, everyday went from 84 to 91 %
right and dev from 63.8 to 64.5 % (weight 0.5 gave 89 / 63.8, 1.6 gave 86 / 64.2); the
side-by-side pairs then took dev to 68.8 % (share 0.4 gave 68.1, 1.0 67.7, 2.0 61.6; 0.6
did as well as 0.5 on dev but split 引数 into 引き数 in data/eval/developer.tsv, since
the class model already gives part of what the pair adds).
Smoothing small counts harder (Kneser-Ney style), leaving out words spelt in hiragana,
verbs on the left of side-by-side pairs and a higher minimum bonus measured no better.
Vocabulary. U lines are words the dictionary lacks (katakana runs MeCab did not
know, kanji words glossed with their reading); they join the word list with costs
like any word's.

Numbers with counters. data/counter_readings.tsv lists them as typed (よにん 四人,
さんぼん 三本, ろっぷん 六分, ようか 八日); each one IPADIC's pieces cannot spell joins
the word list at the cost of the pieces' path (counter_words).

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
         [--word-classes N] [--word-beta B]
"""

import argparse
import glob
import gzip
import math
import os
import shutil
import sys
import zlib

import numpy as np

WORD_FILES = 10
TIERS = {"en_35.txt": (10, 20, 35), "en_50.txt": (40, 50), "en_60.txt": (55, 60)}
PERIOD_FEATURE = "記号,句点,*,*,*,*,。"
COMMA_FEATURE = "記号,読点,*,*,*,*,、"
COST_SCALE = 400.0
CONTEXT_WEIGHT = 1.0
CONTEXT_DISCOUNT = 0.5
CONTEXT_MIN_BONUS = 100
# The particle field of a noun followed at once by the word (corpus_counts.py's ADJACENT),
# and the share of the weight those pairs get.
ADJACENT = "-"
ADJACENT_WEIGHT = 0.5
WORD_ALPHA = 0.5
LINK_BETA = 50.0
LINK_FORBIDDEN = 3000
# Measured on the development split (data/eval/dev.tsv, sentence accuracy without the
# model): no word classes 57.7 %; 1,500 words 62.7 %, 3,000 64.5 %, 5,000 64.2 % at a
# back-off weight of 300; at 3,000 words a weight of 5 gave 60.2 %, 100 63.1 %, 1000
# 64.5 % (63.8 % once links to the end keep the class level, see word_classes). Each
# class adds a row and a column to the matrix (3,000 add 37 MB to the dictionary).
# Measured again on counts with half of the statutes (dev / everyday, model off):
# none 58.1 / 81 %, 1,000 60.9 / 81 %, 2,000 63.4 / 83 %, 2,500 63.1 / 82 %, 3,000
# 63.8 / 84 %, 3,500 62.7 / 84 %, 4,000 62.7 / 83 %; the dictionary is 26.6 MB with
# none, 45.1 MB at 2,000, 60.4 MB at 3,000 and 79.7 MB at 4,000 (the matrix is dense),
# and per-key latency showed no change beyond the benchmark's noise.
WORD_CLASSES = 3000
WORD_BETA = 300.0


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
    lines = {}  # id -> feature, in file order
    with open(left, encoding="euc_jp") as f:
        for raw in f:
            raw = raw.rstrip("\r\n")
            if not raw:
                continue
            pid, _, feature = raw.partition(" ")
            lines[int(pid)] = builder_feature(feature)
    return lines


def write_id_def(source, features):
    write_lines(os.path.join(source, "id.def"), (f"{i} {f}" for i, f in features.items()))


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
    top, left_of, right_of, both, vocab = {}, {}, {}, {}, {}
    context = {"T": {}, "X": {}, "Y": {}, "Z": {}}
    try:
        with gzip.open(path, "rt", encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                p = line.rstrip("\n").split("\t")
                try:
                    if p[0] == "W" and len(p) == 6 and p[1] and p[4]:
                        words[(p[1], int(p[2]), int(p[3]), to_hiragana(p[4]))] = int(p[5])
                    elif p[0] == "V" and len(p) == 6 and p[2] and p[5]:
                        top[int(p[1])] = (p[2], int(p[3]), int(p[4]), to_hiragana(p[5]))
                    elif p[0] == "L" and len(p) == 4:
                        left_of[(int(p[1]), int(p[2]))] = int(p[3])
                    elif p[0] == "R" and len(p) == 4:
                        right_of[(int(p[1]), int(p[2]))] = int(p[3])
                    elif p[0] == "B" and len(p) == 4:
                        both[(int(p[1]), int(p[2]))] = int(p[3])
                    elif p[0] == "U" and len(p) == 6 and p[1] and p[4]:
                        vocab[(p[1], int(p[2]), int(p[3]), to_hiragana(p[4]))] = int(p[5])
                    elif p[0] == "T" and len(p) == 5 and p[1] and p[2] and p[3]:
                        context["T"][(p[1], p[2], p[3])] = int(p[4])
                    elif p[0] in ("X", "Y") and len(p) == 4 and p[1] and p[2]:
                        context[p[0]][(p[1], p[2])] = int(p[3])
                    elif p[0] == "Z" and len(p) == 3 and p[1]:
                        context["Z"][p[1]] = int(p[2])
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
    return Counts(words, classes, links, [top[n] for n in sorted(top)], left_of, right_of, both, vocab, context)


class Counts:
    def __init__(self, words, classes, links, top, left_of, right_of, both, vocab, context):
        self.words, self.classes, self.links = words, classes, links
        self.top, self.left_of, self.right_of, self.both, self.vocab = top, left_of, right_of, both, vocab
        self.context = context

    def __iter__(self):
        return iter((self.words, self.classes, self.links))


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
    """(cells, p, forbidden, row_total): the class-level costs row-major, the smoothed
    probabilities p[a, b] they come from, which links stay forbidden, and the number
    of transitions out of each class."""
    _, classes, links = counts
    total = sum(classes.values())
    share = np.array([(classes.get(b, 0) + 1) / (total + pos_size) for b in range(pos_size)])
    seen = np.zeros((pos_size, pos_size))
    for (a, b), n in links.items():
        if a < pos_size and b < pos_size:
            seen[a, b] = n
    row_total = seen.sum(axis=1)
    p = (seen + LINK_BETA * share[None, :]) / (row_total[:, None] + LINK_BETA)
    cost = np.clip(np.rint(COST_SCALE * -np.log(p)), -32768, 32767)
    ipadic = np.array(ipadic_cells, dtype=np.float64).reshape(pos_size, pos_size)
    forbidden = (seen == 0) & (ipadic > LINK_FORBIDDEN)
    cost = np.where(forbidden, np.maximum(cost, ipadic), cost)
    return [int(c) for c in cost.ravel()], p, forbidden, row_total


def word_classes(pos_size, features, entries, cells, p, forbidden, row_total, counts, limit, beta):
    """Gives the most frequent words their own connection class. Returns the new
    features list, entries and cells (row-major over the grown POS table)."""
    words, classes, _ = counts
    sahen = next((i for i, f in features.items() if f == "名詞,サ変接続,*,*,*,*,*"), None)
    per_class = {}
    for _, lid, _, _, _ in entries:
        per_class[lid] = per_class.get(lid, 0) + 1
    entry_keys = {(s, lid, rid, r) for r, lid, rid, _, s in entries}
    chosen = []  # (top index, key)
    for n, key in enumerate(counts.top):
        if len(chosen) >= limit:
            break
        surface, lid, rid, reading = key
        if key not in entry_keys or lid >= pos_size or rid >= pos_size or lid == 0:
            continue
        if features.get(lid, "記号").startswith("記号"):
            continue
        chosen.append((n, key))
    k = len(chosen)
    if k == 0:
        return features, entries, cells
    size = pos_size + k
    base = np.array(cells, dtype=np.float64).reshape(pos_size, pos_size)
    m = np.zeros((size, size))
    m[:pos_size, :pos_size] = base
    new_id = {key: pos_size + j for j, (_, key) in enumerate(chosen)}
    slot = {n: j for j, (n, _) in enumerate(chosen)}
    lids = np.array([key[1] for _, key in chosen])
    rids = np.array([key[2] for _, key in chosen])
    # p(w | lid(w)), the class-level word probability a word's own class replaces.
    pw = np.array([(words.get(key, 0) + WORD_ALPHA) / (classes.get(key[1], 0) + WORD_ALPHA * per_class[key[1]])
                   for _, key in chosen])

    left = np.zeros((k, pos_size))
    for (n, b), c in counts.left_of.items():
        if n in slot and b < pos_size:
            left[slot[n], b] = c
    right = np.zeros((pos_size, k))
    for (a, n), c in counts.right_of.items():
        if n in slot and a < pos_size:
            right[a, slot[n]] = c
    pair = np.zeros((k, k))
    for (n1, n2), c in counts.both.items():
        if n1 in slot and n2 in slot:
            pair[slot[n1], slot[n2]] = c
    left_total = left.sum(axis=1)

    def cost_of(prob):
        return np.clip(np.rint(COST_SCALE * -np.log(prob)), 0, 32767)

    # w -> class b
    p_wb = (left + beta * p[rids, :]) / (left_total[:, None] + beta)
    c_wb = cost_of(p_wb)
    f_wb = forbidden[rids, :] & (left == 0)
    m[pos_size:, :pos_size] = np.where(f_wb, np.maximum(c_wb, base[rids, :]), c_wb)
    # class a -> w
    p_aw = (right + beta * p[:, lids] * pw[None, :]) / (row_total[:, None] + beta)
    c_aw = cost_of(p_aw)
    f_aw = forbidden[:, lids] & (right == 0)
    m[:pos_size, pos_size:] = np.where(f_aw, np.maximum(c_aw, base[:, lids]), c_aw)
    # w -> v
    p_wv = (pair + beta * p_wb[:, lids] * pw[None, :]) / (left_total[:, None] + beta)
    c_wv = cost_of(p_wv)
    f_wv = forbidden[np.ix_(rids, lids)] & (pair == 0)
    m[pos_size:, pos_size:] = np.where(f_wv, np.maximum(c_wv, base[np.ix_(rids, lids)]), c_wv)
    # The end of a composition is rarely a sentence's: a word typed alone (きょう) would
    # pay for how seldom it ends a sentence and lose to a rarer homophone (供). Links
    # to the end keep the class level. (Doing the same for the start lost 0.7 points
    # on the development split and fixed nothing.)
    m[pos_size:, 0] = base[rids, 0]
    # A サ変 noun keeps its class as right id; its own row is never used.

    new_features = dict(features)
    for j, (_, key) in enumerate(chosen):
        new_features[pos_size + j] = features[key[1]]
    out = []
    for r, lid, rid, cost, s in entries:
        nid = new_id.get((s, lid, rid, r))
        if nid is None:
            out.append((r, lid, rid, cost, s))
        else:
            out.append((r, nid, rid if rid == sahen else nid, 0, s))
    return new_features, out, [int(c) for c in m.ravel()]


def context_pairs(counts, weight):
    """The context bonuses of the T lines, as sorted source lines."""
    triples, left, right, total = (counts.context[k] for k in "TXYZ")
    out = []
    for (a, p, b), c in triples.items():
        x, y, z = left.get((a, p)), right.get((p, b)), total.get(p)
        if not x or not y or not z or c <= CONTEXT_DISCOUNT:
            continue
        share = ADJACENT_WEIGHT if p == ADJACENT else 1.0
        bonus = round(share * weight * COST_SCALE * math.log((c - CONTEXT_DISCOUNT) * z / (x * y)))
        if bonus >= CONTEXT_MIN_BONUS and usable_text(a) and usable_text(b):
            out.append(f"{a}\t{p}\t{b}\t{min(bonus, 32767)}")
    out.sort()
    return out


NUMBER_FEATURE = "名詞,数"
COUNTER_FEATURES = ("名詞,接尾,助数詞", "名詞,接尾", "名詞,数", "名詞")


def counter_words(path, features, entries, cells, size):
    """Entries for the number-and-counter words of PATH (reading TAB surface) that the
    dictionary cannot put together from its own pieces (an entry of its own does not
    count: IPADIC's 一本 and 二日 are costed as rare nouns). IPADIC reads a number and its
    counter as two words and knows only their plain readings (四 よん, 分 ふん), so 四人
    (よにん), 三本 (さんぼん) or 六分 (ろっぷん) had no path at all. Each such word costs
    what its pieces' path costs, the numbers' 名詞,数 entries and the cheapest entry of
    the counter, links included, and takes the first piece's left id and the last
    one's right id: the compound then weighs exactly as the regular spellings (三人)
    already do, neither pushed nor held back."""
    by_surface = {}
    for r, lid, rid, cost, s in entries:
        by_surface.setdefault(s, []).append((r, lid, rid, cost))

    def cheapest(surface, prefixes):
        for prefix in prefixes:
            found = [e for e in by_surface.get(surface, []) if features.get(e[1], "").startswith(prefix)]
            if found:
                return min(found, key=lambda e: e[3]), [e[0] for e in found]
        return None, []

    seen = set()
    out = []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 2 or not usable_text(fields[0]) or not usable_text(fields[1]):
                sys.exit(f"convert_ipadic: {path}:{n}: expected reading TAB surface")
            reading, surface = fields
            pieces, readings = [], []
            k = 0
            while k < len(surface) - 1:
                entry, forms = cheapest(surface[k], (NUMBER_FEATURE,))
                if entry is None:
                    break
                pieces.append(entry)
                readings.append(forms)
                k += 1
            counter, forms = cheapest(surface[k:], COUNTER_FEATURES)
            if not pieces or counter is None:
                sys.exit(f"convert_ipadic: {path}:{n}: {surface} is not a number followed by a counter the dictionary has")
            pieces.append(counter)
            readings.append(forms)
            # A reading the pieces already spell (さんにん: さん + にん) has its path.
            spelt = [""]
            for forms in readings:
                spelt = [a + b for a in spelt for b in forms if reading.startswith(a + b)]
            # IPADIC's own entry for a few (一本, 二日) is a rare noun's, dearer than the path.
            if reading in spelt or (reading, surface) in seen:
                continue
            seen.add((reading, surface))
            cost = sum(e[3] for e in pieces) + sum(cells[a[2] * size + b[1]] for a, b in zip(pieces, pieces[1:]))
            out.append((reading, pieces[0][1], pieces[-1][2], max(-32768, min(32767, cost)), surface))
    return out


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
    ap.add_argument("--word-classes", type=int, default=WORD_CLASSES,
                    help="how many frequent words get a connection class of their own")
    ap.add_argument("--word-beta", type=float, default=WORD_BETA,
                    help="weight of the class-level estimate in a word's links")
    ap.add_argument("--context-weight", type=float, default=CONTEXT_WEIGHT,
                    help="weight of the word-context pair bonuses, across a particle and side by side (0: none)")
    args = ap.parse_args()

    # Read the counts before writing anything, so that a refused file leaves no half-made
    # source tree behind.
    counts = None if args.ipadic_costs else read_counts(args.counts)
    source = os.path.join(args.out, "source")
    wordlists = os.path.join(args.out, "wordlists")
    os.makedirs(source, exist_ok=True)
    os.makedirs(wordlists, exist_ok=True)

    features = convert_id_def(args.ipadic, source)
    pos_size, cells = convert_matrix(args.ipadic, source)
    entries, skipped = read_words(args.ipadic)
    costs = "IPADIC costs"
    if counts is not None:
        added = [(r, lid, rid, 0, s) for (s, lid, rid, r), _ in sorted(counts.vocab.items())
                 if lid < pos_size and rid < pos_size and usable_text(s) and usable_text(r)]
        counts.words.update(counts.vocab)
        entries = corpus_word_costs(entries + added, counts)
        cells, p, forbidden, row_total = corpus_link_costs(pos_size, cells, counts)
        features, entries, cells = word_classes(pos_size, features, entries, cells, p, forbidden, row_total, counts,
                                                args.word_classes, args.word_beta)
        classes = max(features) + 1 - pos_size if features and max(features) >= pos_size else 0
        costs = f"costs from {os.path.basename(args.counts)}, {len(added)} words added, {classes} word classes"
        pos_size += classes
        numbers = counter_words(os.path.join(args.data, "counter_readings.tsv"), features, entries, cells, pos_size)
        entries += numbers
        costs += f", {len(numbers)} number-and-counter words"
    ids = len(features)
    write_id_def(source, features)
    write_matrix(source, pos_size, cells)
    write_words(source, entries)
    words = len(entries)
    pairs = context_pairs(counts, args.context_weight) if counts is not None and args.context_weight > 0 else []
    write_lines(os.path.join(source, "context_pairs.tsv"), pairs)
    costs += f", {len(pairs)} context pairs"
    shutil.copyfile(os.path.join(args.data, "weak_reading_corrections.tsv"), os.path.join(source, "reading_correction.tsv"))
    lists = convert_wordlists(args.scowl, wordlists)
    print(f"id.def {ids} ids, pos_size {pos_size}, {words} words ({skipped} skipped), {costs}, "
          + ", ".join(f"{k} {v}" for k, v in lists.items()))


if __name__ == "__main__":
    main()
