#!/usr/bin/env bash
# The test command: installs what is missing, builds, makes the full dictionary, runs
# every test, then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them there (both builds treat warnings as errors);
# then runs the concurrency tests under ThreadSanitizer, and builds the libFuzzer targets
# with clang-16 and runs each briefly.
# KIROE_TEST_PRUNE=1 (CI sets it) empties each build tree once its tests have passed,
# keeping only the dictionary, for machines short of disk.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
jobs="$(nproc)"
df -h "$root" | tail -n 1 | awk '{print "== disk: " $4 " free of " $2}'

prune_tree() {
  if [[ "${KIROE_TEST_PRUNE:-0}" == 1 ]]; then
    find "$1" -mindepth 1 -maxdepth 1 ! -name kiroe.dict -exec rm -rf {} +
  fi
}

bash "$root/scripts/build.sh" "$root/build" -DKIROE_WERROR=ON
KIROE_BUILD_DIR="$root/build" bash "$root/scripts/build-dict.sh"
# The front end's bundle copies the full dictionary in at build time, so build once
# more now that it exists.
cmake --build "$root/build" -j"$jobs"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs" --timeout 600

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The dictionary goes in first: the bundle copies it at build time.
mkdir -p "$root/build-san"
cp "$root/build/kiroe.dict" "$root/build-san/kiroe.dict"
prune_tree "$root/build"
# Shared libraries: linked statically, the sanitizers' checks make every test executable
# carry its own 100 MB copy of the engine.
bash "$root/scripts/build.sh" "$root/build-san" -DKIROE_WERROR=ON -DKIROE_SANITIZE=ON -DKIROE_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=ON
ctest --test-dir "$root/build-san" --output-on-failure -j"$jobs" --timeout 900
prune_tree "$root/build-san"

echo "== ThreadSanitizer: the concurrency tests"
# Sessions on several threads with the administration calls, the persistence thread,
# the dictionary and model swaps and the atomic writer's per-file locks.
tsan_tests=(kiroe_ffi_ffi_threads_test kiroe_ffi_ffi_engine_test kiroe_core_persist_test kiroe_core_engine_test
            kiroe_core_engine_admin_test kiroe_core_config_test kiroe_reranker_reranker_test kiroe_util_util_test
            kiroe_dict_user_store_files_test kiroe_frontend_bridge_test kiroe_frontend_shared_instance_test
            kiroe_frontend_session_client_test kiroe_platform_run_loop_test kiroe_platform_serial_queue_test)
cmake -S "$root" -B "$root/build-tsan" -DKIROE_TSAN=ON -DKIROE_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build-tsan" -j"$jobs" --target "${tsan_tests[@]}"
tsan_regex="^($(IFS='|'; echo "${tsan_tests[*]}"))\\."
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" --timeout 600 -R "$tsan_regex"
prune_tree "$root/build-tsan"

echo "== libFuzzer: every target for a short bounded run"
KIROE_FUZZ_BUILD_JOBS="$jobs" bash "$root/scripts/fuzz.sh" "${KIROE_FUZZ_SECONDS:-30}"
