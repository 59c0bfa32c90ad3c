# Sourced by scripts/windows.sh: the host's checks under Wine, run while the
# DLL is registered in the prefix.
#
# - every case of tests/regression through kvfr.exe, once with the converter
#   created by its class id from the registered DLL and once from the DLL that
#   --filter names, against the same stored lists as the Linux host (the Linux
#   regression program runs kvfr.exe under Wine: kvfr/HostRun.h's variables);
# - kvfr.exe --adaptive on a textured pan, against the Linux filter with the same
#   settings, and the summary's count of each engine's pairs (the Linux host
#   tests of the engines, run on kvfr.exe the same way);
# - the layer's identifiers of the graph manager's interfaces against the
#   system's headers;
# - the converter in a graph of Wine's own filters (File Source, AVI Splitter,
#   Sample Grabber, Null Renderer) to EC_COMPLETE, against the same lists.
#
# Uses KV_TOP, jobs, fail, wine_env and wine_run of windows.sh.

kv_regression_program=build/release/tests/regression/regression_tests
kv_host_tests_program=build/release/tests/kvfr/kvfr_host_tests

# The Linux programs that drive kvfr.exe; built here when the Release build has
# not made them yet.
kv_host_prepare() {
  echo "== Linux regression and host test programs (drive kvfr.exe under Wine)"
  if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
    cmake --build build/release -j "$jobs" --target regression_tests kvfr_host_tests >/dev/null; }; then
    fail "the Linux regression program cannot be built"
  fi
}

# kv_timed LABEL COMMAND...: runs the command, says how long it took, and
# returns its status.
kv_timed() {
  local label=$1; shift
  local began ms status=0
  began=$(date +%s%N)
  "$@" || status=$?
  ms=$((($(date +%s%N) - began) / 1000000))
  printf '   %s: %d.%01d s\n' "$label" $((ms / 1000)) $((ms % 1000 / 100))
  return $status
}

# kv_kvfr_exe_under_wine PREFIX BUILD FILTER_OPTION PROGRAM [ARGS...]: a Linux test
# program of kvfr (kvfr/HostRun.h) running kvfr.exe under Wine.
kv_kvfr_exe_under_wine() {
  local prefix=$1 build=$2 option=$3 program=$4; shift 4
  wine_env "$prefix" env KVFR_COMMAND="$wine_loader $KV_TOP/$build/tools/kvfr/kvfr.exe" \
    KVFR_FILTER_OPTION="$option" KVFR_PATH_PREFIX="Z:" "$program" --gtest_brief=1 "$@"
}

# kv_regression_under_wine PREFIX BUILD FILTER_OPTION
kv_regression_under_wine() {
  kv_kvfr_exe_under_wine "$1" "$2" "$3" "$kv_regression_program"
}

# check_host ARCH PREFIX BUILD
check_host() {
  local arch=$1 prefix=$2 build=$3
  local dll="Z:$KV_TOP/$build/src/DirectX/Filters/kvframerate.dll"
  if [ ! -x "$kv_regression_program" ]; then
    fail "$arch: no Linux regression program to drive kvfr.exe"
  else
    kv_timed "regression cases, kvfr.exe with the registered filter" \
      kv_regression_under_wine "$prefix" "$build" "" ||
      fail "$arch: regression cases through kvfr.exe (registered filter)"
    kv_timed "regression cases, kvfr.exe --filter $dll" \
      kv_regression_under_wine "$prefix" "$build" "--filter $dll" ||
      fail "$arch: regression cases through kvfr.exe --filter"
  fi
  if [ ! -x "$kv_host_tests_program" ]; then
    fail "$arch: no Linux host test program to drive kvfr.exe"
  else
    kv_timed "kvfr.exe --adaptive against the Linux filter" \
      kv_kvfr_exe_under_wine "$prefix" "$build" "--filter $dll" "$kv_host_tests_program" \
      --gtest_filter='HostEngines.*' ||
      fail "$arch: kvfr.exe --adaptive and the summary's pair counts"
  fi
  wine_run "$prefix" "$build/tests/windows/graph_ids_tests.exe" --gtest_brief=1 >/dev/null ||
    fail "$arch: the layer's graph manager identifiers against the system's"
  kv_timed "graph of Wine's filters on a YV12 AVI" \
    wine_run "$prefix" "$build/tests/windows/wine_graph_tests.exe" "Z:$KV_TOP/tests/regression/expected" \
    --gtest_brief=1 || fail "$arch: the graph of Wine's own filters"
}
