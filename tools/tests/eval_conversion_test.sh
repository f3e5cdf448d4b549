#!/usr/bin/env bash
# kiroe-eval-conversion: refuses malformed evaluation files, takes the optional left
# context column, tells spellings from other choices of words, and, on the full
# dictionary when it has been built, types the words the corpus added to the
# vocabulary back as themselves: the most frequent ones
# (data/eval/vocabulary.tsv), every added word of data/corpus_counts.tsv.gz and the
# numbers with counters of data/counter_readings.tsv.
# Usage: tools/tests/eval_conversion_test.sh TOOL DICT   (exit 0 when every case holds)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
tool="$1"
dict="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ ! -f "$dict" ]]; then
  echo "skipped: $dict not built (run scripts/build-dict.sh)"
  exit 0
fi

# Rows of two or three fields; anything else stops the run with the file and line.
printf '# comment\nきょう\t今日\nあめ\t雨\tきょうは\nこれは\tこれは\tひだり\tよぶん\n' > "$work/bad.tsv"
status=0
"$tool" --dict "$dict" "$work/bad.tsv" > /dev/null 2> "$work/err" || status=$?
[[ $status -eq 2 ]] || fail "malformed row: exit $status, not 2"
grep -q "bad.tsv:4:" "$work/err" || fail "malformed row not named: $(cat "$work/err")"

printf 'きょう\t今日\nわたしはがくせいです。\t私は学生です。\tはじめまして。\n' > "$work/good.tsv"
"$tool" --dict "$dict" "$work/good.tsv" > "$work/out"
grep -q "good.tsv (2)" "$work/out" || fail "row count: $(cat "$work/out")"
grep -Eq "off +100.0% +0.0% +100.0%" "$work/out" || fail "two plain rows not right: $(cat "$work/out")"

# Errors by kind: the words that won, one spelt in kanji where the expected text has
# kana, are a spelling; a homophone, or the same kana cut into other words (板が for
# いたが), is a choice of words.
printf 'わたしはがくせいです。\tわたしは学生です。\nきょうはいいてんきですね\t京はいい天気ですね\nけんきゅうしていたがしんだ。\t研究していたが死んだ。\n' > "$work/kinds.tsv"
"$tool" --dict "$dict" --show-errors "$work/kinds.tsv" > "$work/kinds"
grep -q "spelling 1, ranking 2, lattice 0" "$work/kinds" || fail "errors by kind: $(cat "$work/kinds")"
[[ "$(grep -P '^\d\t' "$work/kinds" | cut -f1,2 | sed 's/ (.*//' | tr '\t\n' ': ')" == "1:spelling 2:ranking 3:ranking " ]] ||
  fail "kinds of the rows: $(cat "$work/kinds")"

# The added vocabulary converts end to end: at least 95 % of the words typed alone.
"$tool" --dict "$dict" "$root/data/eval/vocabulary.tsv" > "$work/vocab"
exact=$(awk '/vocabulary.tsv/ { sub("%", "", $5); print int($5) }' "$work/vocab")
[[ -n "$exact" && $exact -ge 95 ]] || fail "added words typed alone: $(cat "$work/vocab")"
# Every added word typed alone, read from the committed counts: most come out as
# themselves (the rest are mostly katakana spellings of words wanted in kanji, アイマイ).
/usr/bin/python3 - "$root/data/corpus_counts.tsv.gz" > "$work/added.tsv" <<'PY'
import gzip, sys
with gzip.open(sys.argv[1], "rt", encoding="utf-8") as f:
    for line in f:
        p = line.rstrip("\n").split("\t")
        if p[0] == "U":
            reading = "".join(chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 else c for c in p[4])
            print(f"{reading}\t{p[1]}")
PY
"$tool" --dict "$dict" "$work/added.tsv" > "$work/added" 2> /dev/null
rows=$(wc -l < "$work/added.tsv")
exact=$(awk '/added.tsv/ { sub("%", "", $5); print int($5) }' "$work/added")
[[ $rows -gt 10000 && -n "$exact" && $exact -ge 93 ]] || fail "all $rows added words typed alone: $(cat "$work/added")"
# Numbers with counters: nearly all (99 %) are among the 16 best conversions of their
# reading typed alone (many share it with a homophone, 三階 and 三回, or a digit form,
# ２分), and most come first. Before the dictionary added them, 四人, 三本 or 六分 had no path at all.
"$tool" --dict "$dict" "$root/data/counter_readings.tsv" > "$work/counters"
read -r exact at16 < <(awk '/counter_readings.tsv/ { sub("%", "", $5); sub("%", "", $9); print int($5), int($9) }' "$work/counters")
[[ -n "$exact" && $exact -ge 55 && $at16 -ge 99 ]] || fail "number-and-counter words: $(cat "$work/counters")"
echo "ok"
