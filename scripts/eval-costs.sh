#!/usr/bin/env bash
# Compares conversion quality with IPADIC's own costs and with the corpus costs.
# Builds BUILD_DIR/kiroe-ipadic.dict (convert_ipadic.py --ipadic-costs) and the default
# BUILD_DIR/kiroe.dict (scripts/build-dict.sh), then types every evaluation set of
# data/eval/ through the engine with kiroe-eval-conversion, with the committed model
# off and on, and prints one table: accuracy, character error rate, N-best coverage and
# the errors by kind, a row per dictionary and model setting.
# Usage: scripts/eval-costs.sh [kiroe-eval-conversion options, e.g. --show-errors]
# BUILD_DIR is $KIROE_BUILD_DIR or build/ under the repository.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIROE_BUILD_DIR:-$root/build}"
work="$build/dict-src-ipadic"

[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" >/dev/null
jobs=$(nproc); (( jobs > 8 )) && jobs=8
cmake --build "$build" -j"$jobs" --target kiroe-build-dict kiroe-eval-conversion >/dev/null

KIROE_BUILD_DIR="$build" bash "$root/scripts/build-dict.sh" "$build/kiroe.dict"

rm -rf "$work"
/usr/bin/python3 "$root/tools/convert_ipadic.py" --out "$work" --data "$root/data" --ipadic-costs
"$build/tools/kiroe-build-dict" "$work/source" "$work/wordlists" "$root/data/dev_glossary.tsv" \
  "$root/data/strong_reading_corrections.tsv" "$build/kiroe-ipadic.dict" >/dev/null
echo "wrote $build/kiroe-ipadic.dict"

model=()
[[ -f "$root/data/reranker/kiroe-reranker.gguf" ]] && model=(--model "$root/data/reranker/kiroe-reranker.gguf")
"$build/tools/kiroe-eval-conversion" --dict "$build/kiroe-ipadic.dict" --dict "$build/kiroe.dict" \
  "${model[@]}" "$@" "$root"/data/eval/*.tsv
