#!/usr/bin/env bash
# The test command: installs what is missing, builds, makes the full dictionary, runs
# every test, then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them there. Both builds treat warnings as errors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
jobs="$(nproc)"

bash "$root/scripts/build.sh" "$root/build" -DKIROE_WERROR=ON
KIROE_BUILD_DIR="$root/build" bash "$root/scripts/build-dict.sh"
# The front end's bundle copies the full dictionary in at build time, so build once
# more now that it exists.
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash "$root/scripts/build.sh" "$root/build-san" -DKIROE_WERROR=ON -DKIROE_SANITIZE=ON -DKIROE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
cp "$root/build/kiroe.dict" "$root/build-san/kiroe.dict"
ctest --test-dir "$root/build-san" --output-on-failure -j"$jobs" --timeout 900
