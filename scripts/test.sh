#!/usr/bin/env bash
# Builds every configuration and runs every test: Release, AddressSanitizer with
# UndefinedBehaviorSanitizer (all tests), ThreadSanitizer (the threaded tests),
# then the Windows builds and their checks under Wine (scripts/windows.sh).
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages
cd "$KV_TOP"
jobs=$(kv_jobs)
status=0

echo "== Release"
kv_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release -j "$jobs" --output-on-failure || status=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
kv_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure || status=1

echo "== ThreadSanitizer (threaded tests)"
kv_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=thread -DKV_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" -L threads --output-on-failure --no-tests=ignore || status=1

"$KV_TOP/scripts/windows.sh" || status=1

[ $status -eq 0 ] && echo "All configurations passed." || echo "Some tests failed." >&2
exit $status
