#!/usr/bin/env bash
# Builds every configuration and runs every test: Release, AddressSanitizer with
# UndefinedBehaviorSanitizer (all tests), ThreadSanitizer (the threaded tests), Release with
# clang as a second compiler (all tests), a minute of fuzzing for each fuzz target, then the
# Windows builds and their checks under Wine (scripts/windows.sh).
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages clang++=clang
cd "$KV_TOP"
jobs=$(kv_jobs) || exit 2
status=0

echo "== Release"
kv_build build/release -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build/release -j "$jobs" --output-on-failure --no-tests=error || status=1
seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' '); build/release/tests/checkasm/checkasm --seed "$seed" --gtest_brief=1 || { echo "checkasm failed with --seed $seed"; status=1; }

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
kv_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --no-tests=error || status=1

echo "== ThreadSanitizer (threaded tests)"
kv_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=thread -DKV_BUILD_BENCH=OFF
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build/tsan -j "$jobs" -L threads --output-on-failure --no-tests=error || status=1

echo "== Release, clang"
kv_build build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
ctest --test-dir build/clang -j "$jobs" --output-on-failure --no-tests=error || status=1

# ---- Fuzzing under libFuzzer, a minute each: the Y4M reader and writer round trip, and the
# ---- filter driven through its COM surface in the platform's graph (a run of one input that
# ---- takes longer than 20 s counts as a hang) ----------------------------------------------
echo "== Fuzzing (Y4M round trip and the filter, clang libFuzzer)"
if kv_need_fuzz_tools; then
  cmake -S "$KV_TOP/tests/fuzz" -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build/fuzz -j "$jobs" || status=1
  if [ ! -x build/fuzz/y4m_fuzz ] || [ ! -x build/fuzz/filter_fuzz ]; then
    status=1
  else
    fuzz_work=$(mktemp -d "${TMPDIR:-/tmp}/kvfr_fuzz_XXXXXX")
    timeout 240 build/fuzz/y4m_fuzz -max_total_time=60 -max_len=8192 -rss_limit_mb=2048 -print_final_stats=1 \
      "$fuzz_work" tests/fuzz/corpus || status=1
    rm -rf "$fuzz_work"
    fuzz_work=$(mktemp -d "${TMPDIR:-/tmp}/kvfr_fuzz_XXXXXX")
    # A finding is written into the work folder, which is kept and named when the run fails.
    mkdir "$fuzz_work/corpus"
    if ! timeout 240 build/fuzz/filter_fuzz -max_total_time=60 -timeout=20 -max_len=2048 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$fuzz_work/" "$fuzz_work/corpus" tests/fuzz/filter_corpus; then
      echo "error: the filter fuzz run failed; its finding is in $fuzz_work" >&2
      status=1
    else
      rm -rf "$fuzz_work"
    fi
  fi
else
  echo "error: the fuzz run needs clang with libFuzzer." >&2
  status=1
fi
# ---- end of fuzzing ---------------------------------------------------------------------------

"$KV_TOP/scripts/windows.sh" || status=1

[ $status -eq 0 ] && echo "All configurations passed." || echo "Some tests failed." >&2
exit $status
