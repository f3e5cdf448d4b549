#!/usr/bin/env bash
# Builds the full base dictionary from Debian's mecab-ipadic and scowl data.
# Usage: scripts/build-dict.sh [OUTPUT]   (default: BUILD_DIR/kiroe.dict)
# BUILD_DIR is $KIROE_BUILD_DIR or build/ under the repository; the converted sources go
# to BUILD_DIR/dict-src, and kiroe-build-dict is brought up to date there first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIROE_BUILD_DIR:-$root/build}"
out="${1:-$build/kiroe.dict}"
work="$build/dict-src"
tool="$build/tools/kiroe-build-dict"

[[ -f "$build/CMakeCache.txt" ]] || cmake -S "$root" -B "$build" >/dev/null
jobs=$(nproc); (( jobs > 8 )) && jobs=8
cmake --build "$build" -j"$jobs" --target kiroe-build-dict >/dev/null

rm -rf "$work"
/usr/bin/python3 "$root/tools/convert_ipadic.py" --out "$work" --data "$root/data"
"$tool" "$work/source" "$work/wordlists" "$root/data/dev_glossary.tsv" \
  "$root/data/strong_reading_corrections.tsv" "$out"
echo "wrote $out"
