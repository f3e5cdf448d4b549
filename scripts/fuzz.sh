#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time, from its committed seed
# corpus (LIB/tests/fuzz/corpus/TARGET) with its token dictionary (LIB/tests/fuzz/
# TARGET.dict) when there is one. A crash fails the script; the failing input is
# printed (hex and base64) and kept in BUILD_DIR/fuzz-artifacts.
#
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]      (default 20 s, all targets)
# Environment: KIROE_FUZZ_BUILD_DIR (default build-fuzz), KIROE_FUZZ_JOBS (targets run at
# once, default 4), KIROE_FUZZ_BUILD_JOBS (default 6).
# New inputs found go to BUILD_DIR/fuzz-corpus/TARGET, never into the committed seeds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${KIROE_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-20}"
shift || true
jobs="${KIROE_FUZZ_JOBS:-4}"

CC=clang-16 CXX=clang++-16 cmake -S "$root" -B "$build" -DKIROE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${KIROE_FUZZ_BUILD_JOBS:-6}" >/dev/null

declare -A source_dir
targets=()
while read -r name dir; do
  source_dir[$name]="$dir"
  targets+=("$name")
done < "$build/fuzz_targets.txt"
if [ $# -gt 0 ]; then targets=("$@"); fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

run_one() {
  local t="$1" dir="${source_dir[$1]}"
  local work="$build/fuzz-corpus/$t" log="$build/fuzz-logs/$t.log"
  mkdir -p "$work" "$(dirname "$log")"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/$t-"
              -timeout=20 -rss_limit_mb=4096)
  [ -f "$dir/$t.dict" ] && args+=(-dict="$dir/$t.dict")
  local seeds=()
  [ -d "$dir/corpus/$t" ] && seeds=("$dir/corpus/$t")
  if "$build/$t" "${args[@]}" "$work" "${seeds[@]}" >"$log" 2>&1; then
    echo "ok    $t: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions in ${seconds} s"
  else
    echo "FAIL  $t"
    sed -n '/ERROR\|runtime error\|==ERROR\|deadly signal/,$p' "$log" | head -60
    for a in "$artifacts/$t-"*; do
      [ -f "$a" ] || continue
      echo "failing input $a:"
      head -c 2048 "$a" | xxd | head -40
      echo "base64: $(head -c 2048 "$a" | base64 -w0)"
    done
    return 1
  fi
}

failed=0
running=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" > "$build/fuzz-logs.$t.out" 2>&1 &
  pids+=($!)
  names+=("$t")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || true
done
for t in "${names[@]}"; do
  cat "$build/fuzz-logs.$t.out"
  if ! grep -q '^ok ' "$build/fuzz-logs.$t.out"; then failed=1; fi
  rm -f "$build/fuzz-logs.$t.out"
done
exit "$failed"
