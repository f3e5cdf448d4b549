#!/usr/bin/env bash
# Conversions on the full dictionary that were plainly wrong once: an English word
# before する lost to a kana reading of its letters ("setupsuru" gave 説する), a
# common word lost to a homophone of the statutes ("ryoukaidesu" gave 領海です), and a
# run of letters no reading covers came out as single-kana words of mixed script
# ("hogehoge" gave ホげホげ, later 保げ補げ) or as rare words ("fugafuga" gave
# 不画布が). Types each case through kiroe-type-romaji.
# Usage: tools/tests/conversion_faults_test.sh TYPE_ROMAJI DICT   (exit 0 when all hold)
set -euo pipefail
tool="$1"
dict="$2"
if [[ ! -f "$dict" ]]; then
  echo "skipped: $dict not built (run scripts/build-dict.sh)"
  exit 0
fi
fail=0

# romaji TAB the exact text committed
while IFS=$'\t' read -r romaji want; do
  got="$("$tool" --dict "$dict" "$romaji" 2>/dev/null)"
  [[ "$got" == "$want" ]] || { echo "FAIL: $romaji gave \"$got\", not \"$want\"" >&2; fail=1; }
done <<'CASES'
setupsuru	setup する
setupshimashita	setup しました
loginsuru	login する
testwosuru	test をする
ryoukaidesu	了解です
CASES

# romaji TAB the committed text as a pattern: one script for the unknown word
while IFS=$'\t' read -r romaji pattern; do
  got="$("$tool" --dict "$dict" "$romaji" 2>/dev/null)"
  [[ "$got" =~ $pattern ]] || { echo "FAIL: $romaji gave \"$got\", not one script" >&2; fail=1; }
done <<'CASES'
hogehoge	^(ほげほげ|ホゲホゲ)$
hogehogedesu	^(ほげほげ|ホゲホゲ)です$
piyopiyo	^(ぴよぴよ|ピヨピヨ)$
fugafuga	^(ふがふが|フガフガ)$
fugafugadesu	^(ふがふが|フガフガ)です$
CASES
exit $fail
