#!/usr/bin/python3
"""Count words and class transitions in Japanese text, for the dictionary's costs.

Tags text with MeCab over IPADIC (UTF-8) and writes a compact counts file that the
dictionary source converter turns into conversion costs and vocabulary, so a fresh
machine can build the dictionary without the corpus. Also sets aside sentences that
are never counted, as evaluation sets (the typed reading, the original text and the
line before it in its file, the left context a user would have):
  held-out   crc32 % 400 == 7, from the first four corpus files only, so that the set
             stays the one earlier figures were measured on; nothing is tuned on it;
  dev        crc32 % 400 == 13, a few rows from every counted file: the split the
             converter's constants are tuned on;
  vocabulary the most frequent words added to the dictionary (U lines below), each
             typed alone.

Inputs: every UTF-8 .txt file of the corpus directory (one sentence per line) except
those given with --exclude, plus the Japanese text Debian ships in manpages-ja and
debian-reference-ja. --share FILE=FRACTION counts only that share of a file's lines (a
fixed choice by hash), for text of a narrow register that would otherwise outweigh
general text; the evaluation sets do not depend on it.

Output lines (tab-separated, sorted, gzip with a fixed header so that two runs are
byte-identical):
  W surface lid rid reading count   a dictionary word seen in the text (reading in katakana)
  K lid count                       tokens of a class, unknown words included
  C rid lid count                   a transition from a word's right id to the next left id
                                    (id 0 is the sentence start and end)
  V n surface lid rid reading       the n-th most frequent dictionary word (n from 0), for
                                    the word-level transitions below
  L n lid count                     word n followed by a token of class lid (0: the end)
  R rid n count                     a token of class rid (0: the start) followed by word n
  B n m count                       word n followed by word m (pairs seen at least twice)
  T a p b count                     noun a, case particle p, content word b in a row, the
                                    context across a particle that word pairs cannot see
                                    (ドアを閉める, not ドアを占める), or p "-": noun a followed at
                                    once by content word or suffix b (公示送達, 停職者); a is a
                                    surface, b the part of the surface before its first hiragana
                                    (閉め, 閉める: 閉), or the whole surface when it starts with
                                    one; seen twice or more
  X a p count                       noun a followed by particle p (a of some T line)
  Y p b count                       a noun, particle p, then b (b of some T line)
  Z p count                         a noun followed by particle p (or by a word, "-")
  U surface lid rid reading count   a word the dictionary lacks: a katakana run MeCab did
                                    not know (its reading is its own spelling) seen three
                                    times, or twice with a loanword's mark, or a kanji
                                    word the dictionary lacks that the text glosses with
                                    its reading in brackets at least twice
Run: /usr/bin/python3 tools/corpus_counts.py [--corpus DIR] [--exclude FILE,...]
         [--share FILE=FRACTION,...] [--out FILE]
         [--heldout FILE] [--dev FILE] [--vocab-check FILE]
"""

import argparse
import array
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
IPADIC_ID_DEF = "/usr/share/mecab/dic/ipadic/left-id.def"
MAN_DIR = "/usr/share/man/ja"
DEBREF = "/usr/share/debian-reference/debian-reference.ja.txt.gz"
JA_CHAR = re.compile(r"[\u3041-\u3096\u30a1-\u30fa\u4e00-\u9fff]")
HIRAGANA = re.compile(r"[\u3041-\u3096]")
HELD_OUT_MODULUS = 400
HELD_OUT_KEEP = 300
HELD_OUT_RESIDUE = 7
DEV_RESIDUE = 13
DEV_PER_FILE = 30
# The files the held-out set has always been drawn from; new corpus files add to the
# counts and the development split, not to the held-out set.
HELD_OUT_FILES = ("aozora.txt", "livedoor.txt", "tatoeba.txt", "wac.txt")
# Tatoeba's lines are unrelated sentences: the line before is no context.
NO_CONTEXT_FILES = ("tatoeba.txt",)
TOP_WORDS = 5000
KATAKANA_WORD = re.compile(r"[\u30a1-\u30fa\u30fc]{2,20}")
# A kanji word followed by its reading in brackets, the way encyclopaedic and news text
# introduces names: 錦織圭(にしこり・けい).
GLOSS = re.compile(r"([\u4e00-\u9fff\u3005]{2,8})[（(]([\u3041-\u3096\u30fc・ ]{2,30})[）)]")
SMALL_KANA = set("ぁぃぅぇぉゃゅょゎ")
MIN_UNKNOWN_COUNT = 3
# A katakana run seen only twice is kept when it has a mark that native words spelt in
# katakana lack (ー, a small vowel, ヴ): of 4,500 such runs typed alone 99 % came out
# as themselves. Runs without one are as often katakana spellings of ordinary text
# (アリガトウゴザイマス), which would then compete with the words they spell.
MIN_MARKED_UNKNOWN_COUNT = 2
LOANWORD_MARK = re.compile(r"[ーァィゥェォヴ]")
MIN_GLOSS_COUNT = 2
VOCAB_CHECK = 150
# The particles of the T/X/Y/Z lines, and the classes on either side of them.
CONTEXT_PARTICLES = ("の", "を", "が", "に", "は", "で", "と", "も", "へ")
CONTEXT_NOUNS = ("一般", "サ変接続", "固有名詞", "形容動詞語幹", "ナイ形容詞語幹", "副詞可能")
MIN_TRIPLE_COUNT = 2
# The particle field of a noun followed at once by a content word or suffix (公示送達,
# 停職者), counted like a particle's triples.
ADJACENT = "-"


def die(msg):
    print("corpus_counts: " + msg, file=sys.stderr)
    sys.exit(2)


def residue(sentence):
    return zlib.crc32(sentence.encode("utf-8")) % HELD_OUT_MODULUS


def parse_shares(text):
    out = {}
    for item in (x.strip() for x in text.split(",")):
        if not item:
            continue
        name, _, value = item.partition("=")
        try:
            share = float(value)
        except ValueError:
            share = -1.0
        if not name or not 0.0 <= share <= 1.0:
            die(f"--share wants FILE=FRACTION with a fraction from 0 to 1, not \"{item}\"")
        out[name] = share
    return out


def kept(sentence, share):
    """Whether a line is among the counted share of its file. The hash is salted so the
    choice does not follow the held-out and development residues."""
    if share >= 1.0:
        return True
    return zlib.crc32(b"share:" + sentence.encode("utf-8")) % 10000 < share * 10000


def corpus_files(corpus_dir, exclude):
    """{file name: its non-blank lines, stripped}, in sorted name order."""
    if not os.path.isdir(corpus_dir):
        die(f"corpus directory {corpus_dir} does not exist")
    out = {}
    for name in sorted(os.listdir(corpus_dir)):
        if not name.endswith(".txt") or name in exclude:
            continue
        with open(os.path.join(corpus_dir, name), "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            print(f"corpus_counts: skipping {name}: not UTF-8", file=sys.stderr)
            continue
        out[name] = [line.strip() for line in text.splitlines() if line.strip()]
    if not any(out.values()):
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


def mora_count(reading):
    return sum(1 for c in reading if c not in SMALL_KANA and c != "ー")


def glossed_words(sentences):
    """{(surface, reading): count} for kanji words glossed with a hiragana reading.
    Readings are kept only when their length fits the kanji (one to two and a half
    morae each), which drops glosses of a longer phrase than the kanji run caught."""
    out = collections.Counter()
    for s in sentences:
        for m in GLOSS.finditer(s):
            surface = m.group(1)
            reading = m.group(2).replace("・", "").replace(" ", "")
            if not reading or "ー" in reading:
                continue
            n = mora_count(reading)
            if len(surface) <= n <= 2.5 * len(surface):
                out[(surface, reading)] += 1
    return out


def select_eval_rows(files, wanted_residue, names, per_file, total):
    """(reading, text, context) rows of plain kana-kanji sentences whose every token has
    a kana reading, with the previous line of the file as context."""
    picked = []
    for name in names:
        lines = files.get(name, [])
        cands = [(i, ln) for i, ln in enumerate(lines) if residue(ln) == wanted_residue]
        rows = []
        for (i, text), sent in zip(cands, parse(run_mecab([ln for _, ln in cands]))):
            if not (8 <= len(text) <= 40) or re.search(r"[0-9０-９A-Za-zＡ-Ｚａ-ｚ「」『』（）]", text):
                continue
            reading = reading_of(sent)
            if not reading or "".join(t[0] for t in sent) != text:
                continue
            context = "" if name in NO_CONTEXT_FILES or i == 0 else lines[i - 1]
            rows.append((reading, text, context.replace("\t", " ")))
            if len(rows) >= per_file:
                break
        picked.extend(rows)
    return picked[:total]


def write_eval(path, comment, rows):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"# reading\texpected\tleft context ({comment})\n")
        for reading, text, context in rows:
            f.write(f"{reading}\t{text}\t{context}\n" if context else f"{reading}\t{text}\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus"))
    ap.add_argument("--exclude", default="", help="comma-separated corpus file names left out of the counts")
    ap.add_argument("--out", default=os.path.join(here, "..", "data", "corpus_counts.tsv.gz"))
    ap.add_argument("--heldout", default=os.path.join(here, "..", "data", "eval", "heldout.tsv"))
    ap.add_argument("--dev", default=os.path.join(here, "..", "data", "eval", "dev.tsv"))
    ap.add_argument("--vocab-check", default=os.path.join(here, "..", "data", "eval", "vocabulary.tsv"))
    ap.add_argument("--share", default="",
                    help="comma-separated FILE=FRACTION: count only that share of a corpus file's lines")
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

    exclude = {x.strip() for x in args.exclude.split(",") if x.strip()}
    shares = parse_shares(args.share)
    files = corpus_files(args.corpus, exclude)
    for name in shares:
        if name not in files:
            die(f"--share names {name}, which is not a counted corpus file")
    system = [] if args.no_system_text else man_sentences() + debref_sentences()
    train = [s for name, lines in files.items() for s in lines
             if residue(s) not in (HELD_OUT_RESIDUE, DEV_RESIDUE) and kept(s, shares.get(name, 1.0))]
    n_corpus = sum(len(v) for v in files.values())
    n_set_aside = sum(1 for lines in files.values() for s in lines if residue(s) in (HELD_OUT_RESIDUE, DEV_RESIDUE))
    print(f"corpus_counts: {n_corpus} corpus sentences from {len(files)} files ({n_set_aside} set aside, "
          f"{n_corpus - n_set_aside - len(train)} left out by --share), {len(system)} from Debian's documentation",
          file=sys.stderr)
    train.extend(system)

    # Tokens are kept as compact ids (one array per field, -1 ending a sentence) for the
    # second pass over the most frequent words; the tagger's text is dropped chunk by chunk.
    words = collections.Counter()
    classes = collections.Counter()
    pairs = collections.Counter()
    unknown = collections.Counter()
    key_id = {}
    tok_key, tok_lid, tok_rid = array.array("i"), array.array("i"), array.array("i")
    # 1 a noun, 2 an independent verb or adjective, 4 a suffix noun, 5 + i particle i, 0 anything else.
    tok_role = array.array("b")
    particle_role = {p: 5 + i for i, p in enumerate(CONTEXT_PARTICLES)}
    chunk_size = 20000
    chunks = [train[i:i + chunk_size] for i in range(0, len(train), chunk_size)]
    def tagged_chunks():
        # A window of chunks at a time: the tagger outruns the parsing below, and all of
        # its output at once would not fit in memory.
        with ThreadPoolExecutor(args.jobs) as pool:
            for w in range(0, len(chunks), args.jobs):
                yield from pool.map(run_mecab, chunks[w:w + args.jobs])

    for output in tagged_chunks():
            for sent in parse(output):
                prev = 0
                for surface, lid, rid, feats in sent:
                    classes[lid] += 1
                    pairs[(prev, lid)] += 1
                    prev = rid
                    if len(feats) >= 9 and feats[7] != "*":
                        key = (surface, lid, rid, feats[7])
                        words[key] += 1
                        tok_key.append(key_id.setdefault(key, len(key_id)))
                    else:
                        if KATAKANA_WORD.fullmatch(surface):
                            unknown[(surface, lid, rid)] += 1
                        tok_key.append(-2)
                    tok_lid.append(lid)
                    tok_rid.append(rid)
                    tok_role.append(token_role(surface, feats, particle_role))
                if sent:
                    pairs[(prev, 0)] += 1
                    tok_key.append(-1)
                    tok_lid.append(0)
                    tok_rid.append(0)
                    tok_role.append(0)
            del output

    # Word-level transitions of the most frequent words; the converter gives as many of
    # them as pay their way a connection class of their own.
    top = [k for k, _ in sorted(words.items(), key=lambda kv: (-kv[1], kv[0]))[:TOP_WORDS]]
    top_of_id = {key_id[k]: n for n, k in enumerate(top)}
    left_of = collections.Counter()
    right_of = collections.Counter()
    both = collections.Counter()
    prev_n, prev_rid = None, 0
    for kid, lid, rid in zip(tok_key, tok_lid, tok_rid):
        if kid == -1:
            if prev_n is not None:
                left_of[(prev_n, 0)] += 1
            prev_n, prev_rid = None, 0
            continue
        n = top_of_id.get(kid)
        if prev_n is not None:
            left_of[(prev_n, lid)] += 1
            if n is not None:
                both[(prev_n, n)] += 1
        if n is not None:
            right_of[(prev_rid, n)] += 1
        prev_n, prev_rid = n, rid
    triples, left_pairs, right_pairs, particle_total = count_triples(tok_key, tok_role, key_id)
    del tok_key, tok_lid, tok_rid, tok_role, key_id

    # Vocabulary the dictionary lacks. Katakana spells its own reading; a glossed kanji
    # word counts only when MeCab does not already know it as one word with that reading.
    vocab = {}
    for (surface, lid, rid), c in unknown.items():
        if c >= MIN_UNKNOWN_COUNT or (c >= MIN_MARKED_UNKNOWN_COUNT and LOANWORD_MARK.search(surface)):
            vocab[(surface, lid, rid, surface)] = c
    glosses = glossed_words(train)
    known_surfaces = set(k[0] for k in words)
    gloss_class = gloss_class_id()
    by_surface = collections.defaultdict(list)
    for (surface, reading), c in glosses.items():
        by_surface[surface].append((c, reading))
    for surface, options in sorted(by_surface.items()):
        options.sort(reverse=True)
        c, reading = options[0]
        # A word glossed with different readings is not one whose reading can be trusted.
        if len(options) > 1 and options[1][0] * 3 > c:
            continue
        # A word the dictionary already has under another reading is glossed for a
        # special reading (a name's, a nickname's) that would not be the one meant.
        if surface in known_surfaces or c < MIN_GLOSS_COUNT or any(ch in "ゐゑ" for ch in reading):
            continue
        kata = "".join(chr(ord(ch) + 0x60) if "\u3041" <= ch <= "\u3096" else ch for ch in reading)
        vocab[(surface, gloss_class, gloss_class, kata)] = c

    lines = [f"W\t{s}\t{l}\t{r}\t{y}\t{c}" for (s, l, r, y), c in words.items()]
    lines += [f"K\t{l}\t{c}" for l, c in classes.items()]
    lines += [f"C\t{a}\t{b}\t{c}" for (a, b), c in pairs.items()]
    lines += [f"V\t{n}\t{s}\t{l}\t{r}\t{y}" for n, (s, l, r, y) in enumerate(top)]
    lines += [f"L\t{n}\t{l}\t{c}" for (n, l), c in left_of.items()]
    lines += [f"R\t{r}\t{n}\t{c}" for (r, n), c in right_of.items()]
    lines += [f"B\t{a}\t{b}\t{c}" for (a, b), c in both.items() if c >= 2]
    lines += [f"T\t{a}\t{p}\t{b}\t{c}" for (a, p, b), c in triples.items()]
    lines += [f"X\t{a}\t{p}\t{c}" for (a, p), c in left_pairs.items()]
    lines += [f"Y\t{p}\t{b}\t{c}" for (p, b), c in right_pairs.items()]
    lines += [f"Z\t{p}\t{c}" for p, c in particle_total.items()]
    lines += [f"U\t{s}\t{l}\t{r}\t{y}\t{c}" for (s, l, r, y), c in vocab.items()]
    lines.sort()
    buf = io.BytesIO()
    with gzip.GzipFile(filename="", mode="wb", fileobj=buf, mtime=0, compresslevel=9) as gz:
        gz.write(("\n".join(lines) + "\n").encode("utf-8"))
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(buf.getvalue())
    os.replace(tmp, args.out)

    held_rows = select_eval_rows(files, HELD_OUT_RESIDUE, [n for n in HELD_OUT_FILES if n in files],
                                 HELD_OUT_KEEP, HELD_OUT_KEEP)
    write_eval(args.heldout, "held-out corpus sentences, never counted", held_rows)
    dev_rows = select_eval_rows(files, DEV_RESIDUE, sorted(files), DEV_PER_FILE, 10**9)
    write_eval(args.dev, "development split of the corpus, never counted", dev_rows)
    # The end-to-end check of the added vocabulary: each of the most frequent added
    # words typed alone must come out as itself.
    added = sorted(vocab.items(), key=lambda kv: (-kv[1], kv[0]))[:VOCAB_CHECK]
    write_eval(args.vocab_check, "words added to the dictionary, typed alone",
               [(kata_to_hira(y), s, "") for (s, _l, _r, y), _c in added])
    print(f"corpus_counts: {len(words)} words, {len(classes)} classes, {len(pairs)} transitions, "
          f"{len(vocab)} words added to the vocabulary; {len(held_rows)} held-out sentences -> {args.heldout}, "
          f"{len(dev_rows)} development sentences -> {args.dev}", file=sys.stderr)


def token_role(surface, feats, particle_role):
    if len(feats) < 2:
        return 0
    if feats[0] == "名詞" and feats[1] in CONTEXT_NOUNS:
        return 1
    if feats[0] == "名詞" and feats[1] == "接尾":
        return 4
    if feats[0] in ("動詞", "形容詞") and feats[1] == "自立":
        return 2
    if feats[0] == "助詞":
        return particle_role.get(surface, 0)
    return 0


def context_stem(surface):
    """The part of a word that tells homophones apart: up to its first hiragana. The lattice
    keys its lookups the same way (context_stem in kiroe-lattice/src/lattice/context_rules.hpp)."""
    for n, ch in enumerate(surface):
        if "\u3041" <= ch <= "\u309f":
            return surface[:n] if n else surface
    return surface


def count_triples(tok_key, tok_role, key_id):
    """Counts noun, particle, content word in a row, by surface (dictionary words only)."""
    surface_of = [""] * len(key_id)
    for key, i in key_id.items():
        surface_of[i] = key[0]
    triples = collections.Counter()
    left = collections.Counter()
    right = collections.Counter()
    total = collections.Counter()
    n = len(tok_key)
    for i in range(n - 1):
        if tok_role[i] != 1 or tok_key[i] < 0:
            continue
        pr = tok_role[i + 1]
        if pr in (1, 2, 4) and tok_key[i + 1] >= 0:
            a = surface_of[tok_key[i]]
            b = context_stem(surface_of[tok_key[i + 1]])
            left[(a, ADJACENT)] += 1
            total[ADJACENT] += 1
            right[(ADJACENT, b)] += 1
            triples[(a, ADJACENT, b)] += 1
            continue
        if pr < 5:
            continue
        p = CONTEXT_PARTICLES[pr - 5]
        a = surface_of[tok_key[i]]
        left[(a, p)] += 1
        total[p] += 1
        if i + 2 < n and tok_role[i + 2] in (1, 2) and tok_key[i + 2] >= 0:
            b = context_stem(surface_of[tok_key[i + 2]])
            right[(p, b)] += 1
            triples[(a, p, b)] += 1
    triples = {k: c for k, c in triples.items() if c >= MIN_TRIPLE_COUNT}
    lefts = {(a, p) for a, p, _ in triples}
    rights = {(p, b) for _, p, b in triples}
    return (triples, {k: c for k, c in left.items() if k in lefts},
            {k: c for k, c in right.items() if k in rights}, total)


def gloss_class_id():
    """The id MeCab's IPADIC gives 名詞,固有名詞,一般: the class of an added glossed word."""
    with open(IPADIC_ID_DEF, encoding="euc_jp") as f:
        for line in f:
            pid, _, feature = line.strip().partition(" ")
            if feature == "名詞,固有名詞,一般,*,*,*,*":
                return int(pid)
    die("IPADIC's id table has no 名詞,固有名詞,一般 class")


if __name__ == "__main__":
    main()
