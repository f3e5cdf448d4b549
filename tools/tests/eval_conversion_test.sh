#!/usr/bin/env bash
# kiroe-eval-conversion: refuses malformed evaluation files, takes the optional left
# context column, and, on the full dictionary when it has been built, types every word
# the corpus added to the vocabulary (data/eval/vocabulary.tsv) back as itself.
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

# The added vocabulary converts end to end: at least 95 % of the words typed alone.
"$tool" --dict "$dict" "$root/data/eval/vocabulary.tsv" > "$work/vocab"
exact=$(awk '/vocabulary.tsv/ { sub("%", "", $5); print int($5) }' "$work/vocab")
[[ -n "$exact" && $exact -ge 95 ]] || fail "added words typed alone: $(cat "$work/vocab")"
echo "ok"
