#!/usr/bin/env bash
# Builds configurations and runs their tests: scripts/test.sh [NAME...] runs the named ones, in
# this order, and every one without a name:
#   release  Release (all tests, and the kernel proof driver once more with a fresh seed)
#   asan     AddressSanitizer with UndefinedBehaviorSanitizer (all tests)
#   tsan     ThreadSanitizer (the threaded tests)
#   clang    Release with clang as a second compiler (all tests)
#   fuzz     a minute of fuzzing for each fuzz target
#   windows  the Windows builds and their checks under Wine (scripts/windows.sh)
#   gst      the GStreamer element and its tests (label gst) in the Release and the
#            AddressSanitizer builds; release and asan leave those tests to it
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
kv_configurations=(release asan tsan clang fuzz windows gst)

declare -A kv_selected=()
for name in "$@"; do
  case " ${kv_configurations[*]} " in
    *" $name "*) kv_selected[$name]=1 ;;
    *)
      echo "error: unknown configuration '$name' (one of: ${kv_configurations[*]})" >&2
      exit 2
      ;;
  esac
done
if [ $# -eq 0 ]; then
  for name in "${kv_configurations[@]}"; do kv_selected[$name]=1; done
fi

. "$KV_TOP/scripts/deps.sh"
if [ -n "${kv_selected[clang]-}" ]; then
  kv_need_packages clang++=clang || exit 1
else
  kv_need_packages || exit 1
fi
if [ -n "${kv_selected[gst]-}" ]; then
  kv_need_gst_packages || exit 1
fi
cd "$KV_TOP"
jobs=$(kv_jobs) || exit 2
status=0

# A configuration that does not build ends the run; one whose tests fail marks it failed.
run_release() {
  echo "== Release"
  kv_build build/release -DCMAKE_BUILD_TYPE=Release || exit 1
  ctest --test-dir build/release -j "$jobs" -LE gst --output-on-failure --no-tests=error || status=1
  local seed
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  build/release/tests/checkasm/checkasm --seed "$seed" --gtest_brief=1 ||
    { echo "checkasm failed with --seed $seed"; status=1; }
}

run_asan() {
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  kv_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCH=OFF ||
    exit 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" -LE gst --output-on-failure --no-tests=error || status=1
}

run_tsan() {
  echo "== ThreadSanitizer (threaded tests)"
  kv_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=thread -DKV_BUILD_BENCH=OFF || exit 1
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    ctest --test-dir build/tsan -j "$jobs" -L threads --output-on-failure --no-tests=error || status=1
}

run_clang() {
  echo "== Release, clang"
  kv_build build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ || exit 1
  ctest --test-dir build/clang -j "$jobs" --output-on-failure --no-tests=error || status=1
}

# Fuzzing under libFuzzer, a minute each: the Y4M reader and writer round trip, and the filter
# driven through its COM surface in the platform's graph (a run of one input that takes longer
# than 20 s counts as a hang).
run_fuzz() {
  echo "== Fuzzing (Y4M round trip and the filter, clang libFuzzer)"
  if ! kv_need_fuzz_tools; then
    echo "error: the fuzz run needs clang with libFuzzer." >&2
    status=1
    return
  fi
  cmake -S "$KV_TOP/tests/fuzz" -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null && cmake --build build/fuzz -j "$jobs" || status=1
  if [ ! -x build/fuzz/y4m_fuzz ] || [ ! -x build/fuzz/filter_fuzz ]; then
    status=1
    return
  fi
  local fuzz_work
  fuzz_work=$(mktemp -d --tmpdir kvfr_fuzz_XXXXXX)
  timeout 240 build/fuzz/y4m_fuzz -max_total_time=60 -max_len=8192 -rss_limit_mb=2048 -print_final_stats=1 \
    "$fuzz_work" tests/fuzz/corpus || status=1
  rm -rf "$fuzz_work"
  fuzz_work=$(mktemp -d --tmpdir kvfr_fuzz_XXXXXX)
  # A finding is written into the work folder, which is kept and named when the run fails.
  mkdir "$fuzz_work/corpus"
  if ! timeout 240 build/fuzz/filter_fuzz -max_total_time=60 -timeout=20 -max_len=2048 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$fuzz_work/" "$fuzz_work/corpus" tests/fuzz/filter_corpus; then
    echo "error: the filter fuzz run failed; its finding is in $fuzz_work" >&2
    status=1
  else
    rm -rf "$fuzz_work"
  fi
}

run_windows() {
  "$KV_TOP/scripts/windows.sh" || status=1
}

# The element in the Release and the AddressSanitizer builds (the same build folders as release
# and asan): GStreamer's harness, the regression cases through pipelines, a real file, and a
# fresh installation that gst-inspect-1.0 finds through GST_PLUGIN_PATH.
run_gst() {
  echo "== GStreamer element (Release and AddressSanitizer + UndefinedBehaviorSanitizer)"
  kv_build build/release -DCMAKE_BUILD_TYPE=Release || exit 1
  if ! grep -q '^KV_HAVE_GSTREAMER:INTERNAL=ON' build/release/CMakeCache.txt; then
    echo "error: CMake did not find GStreamer's development files" >&2
    status=1
    return
  fi
  ctest --test-dir build/release -j "$jobs" -L gst --output-on-failure --no-tests=error || status=1
  local prefix
  prefix=$(mktemp -d --tmpdir kv_gst_install_XXXXXX)
  if cmake --install build/release --prefix "$prefix" >/dev/null &&
    GST_PLUGIN_PATH="$prefix/lib/gstreamer-1.0" GST_REGISTRY="$prefix/registry.bin" \
      gst-inspect-1.0 kvframerate >/dev/null; then
    echo "gst-inspect-1.0 finds kvframerate in a fresh installation"
  else
    echo "error: gst-inspect-1.0 does not find kvframerate installed under $prefix" >&2
    status=1
  fi
  rm -rf "$prefix"
  kv_build build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_SANITIZE=address,undefined -DKV_BUILD_BENCH=OFF ||
    exit 1
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -j "$jobs" -L gst --output-on-failure --no-tests=error || status=1
}

for name in "${kv_configurations[@]}"; do
  if [ -n "${kv_selected[$name]-}" ]; then "run_$name"; fi
done

[ $status -eq 0 ] && echo "All configurations passed." || echo "Some tests failed." >&2
exit $status
