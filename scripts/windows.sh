#!/usr/bin/env bash
# The Windows builds and their checks under Wine.
#
# Builds kvframerate.dll and the Windows tests for 32-bit (build/win32) and
# 64-bit Windows (build/win64) with mingw-w64, then for each in a fresh Wine
# prefix (build/wine32, build/wine64): registers the DLL with regsvr32, checks
# the registry entries and the filter mapper's view of the filter, creates the
# filter and its property page through COM and adds the filter to the system's
# filter graph manager, compares the filter's output pictures and times with
# the list the Linux build gives, runs the layer's bridge tests and the property page as
# a real dialog (on a virtual display when there is none), runs the host's checks
# (scripts/windows_host.sh), unregisters and checks that the entries are gone.
# Any failure, including Wine not starting, makes the exit status nonzero.
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
cd "$KV_TOP"
jobs=$(kv_jobs) || exit 2

# What the registration must show, as the source defines it, so that the checks follow the code.
kv_filters_dir=src/DirectX/Filters

# kv_source_clsid CONSTANT: the GUID constant of KvFrameRateUids.h in the registry's spelling.
kv_source_clsid() {
  local constant=$1 words
  words=$(sed -n "/GUID $constant = {/,/};/p" "$kv_filters_dir/KvFrameRateUids.h" | sed 's/.*= *{//' |
    tr -d '{} \n;')
  local IFS=,
  # shellcheck disable=SC2086
  set -- $words
  if [ $# -ne 11 ]; then
    echo "error: no class id $constant in $kv_filters_dir/KvFrameRateUids.h" >&2
    return 1
  fi
  printf '{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n' "$@"
}

# kv_source_name CONSTANT: the name of the class the module's factory table makes under it.
kv_source_name() {
  local name
  name=$(sed -n "s/.*{L\"\([^\"]*\)\", &$1,.*/\1/p" "$kv_filters_dir/KvFrameRateDll.cpp" | head -n1)
  if [ -z "$name" ]; then
    echo "error: no factory for $1 in $kv_filters_dir/KvFrameRateDll.cpp" >&2
    return 1
  fi
  printf '%s\n' "$name"
}

# kv_source_merit: the merit the filter registers with, as a number.
kv_source_merit() {
  local name value
  name=$(sed -n 's/.*&CLSID_KvFrameRate, L"[^"]*", *\([A-Z_0-9x]*\),.*/\1/p' "$kv_filters_dir/KvFrameRateDll.cpp" |
    head -n1)
  case $name in
    0x*) value=$name ;;
    *) value=$(sed -n "s/.*DWORD $name = \(0x[0-9A-Fa-f]*\);.*/\1/p" platform/include/platform/registration.h) ;;
  esac
  if [ -z "$value" ]; then
    echo "error: no merit of the filter in $kv_filters_dir/KvFrameRateDll.cpp" >&2
    return 1
  fi
  printf '%s\n' "$value"
}

CLSID_FILTER=$(kv_source_clsid CLSID_KvFrameRate) || exit 1
CLSID_PAGE=$(kv_source_clsid CLSID_KvFrameRateProp) || exit 1
IID_STATISTICS=$(kv_source_clsid IID_IKvFramerateStatistics) || exit 1
FILTER_NAME=$(kv_source_name CLSID_KvFrameRate) || exit 1
PAGE_NAME=$(kv_source_name CLSID_KvFrameRateProp) || exit 1
FILTER_MERIT=$(kv_source_merit) || exit 1

kv_need_windows_packages() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(mingw-w64)
  command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(mingw-w64)
  command -v wine >/dev/null 2>&1 || missing+=(wine)
  [ -x /usr/lib/wine/wine ] || missing+=(wine32:i386)
  [ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
  [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
  # Wine's AVI Splitter demultiplexes with GStreamer's avi plugin, in each word size.
  [ -f /usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstavi.so ] || missing+=(gstreamer1.0-plugins-good)
  [ -f /usr/lib/i386-linux-gnu/gstreamer-1.0/libgstavi.so ] || missing+=(gstreamer1.0-plugins-good:i386)
  command -v xvfb-run >/dev/null 2>&1 || missing+=(xvfb xauth)
  [ ${#missing[@]} -eq 0 ] && return 0
  kv_apt_install --i386 --no-recommends "${missing[@]}"
}

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# wine_env PREFIX COMMAND...: the command in the environment every Wine program of the prefix
# runs in: that prefix, without Wine's debug output and without the first-run prompts for
# Mono and Gecko.
wine_env() {
  local prefix=$1; shift
  WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}

# wine_run PREFIX ARGS...: a Windows program in the prefix with the loader of
# the prefix's word size (so that reg.exe and regsvr32 see the same registry
# view as the DLL), stopped when it runs for more than five minutes.
wine_run() {
  local prefix=$1; shift
  wine_env "$prefix" timeout -k 10 300 "$wine_loader" "$@" 2> >(grep -v -e '^ALSA lib' -e '^X connection to' >&2)
}

# reg_value PREFIX KEY [VALUE]: the data of a registry value (default value
# without VALUE), empty when absent.
reg_value() {
  local prefix=$1 key=$2 out
  if [ $# -ge 3 ]; then
    out=$(wine_run "$prefix" reg query "$key" /v "$3" 2>/dev/null) || return 0
  else
    out=$(wine_run "$prefix" reg query "$key" /ve 2>/dev/null) || return 0
  fi
  printf '%s\n' "$out" | tr -d '\r' | sed -n 's/^ *[^ ].*REG_SZ *//p' | head -n1
}

reg_key_exists() {
  wine_run "$1" reg query "$2" >/dev/null 2>&1
}

check_windows() {
  local arch=$1 winearch=$2
  local build=build/$arch prefix=$KV_TOP/build/wine${arch#win}
  case $winearch in
    win32) wine_loader=/usr/lib/wine/wine ;;
    win64) wine_loader=/usr/lib/wine/wine64 ;;
  esac
  echo "== Wine ($arch)"
  rm -rf "$prefix"
  if ! wine_env "$prefix" env WINEARCH="$winearch" wineboot -i >/dev/null 2>&1 ||
    ! wine_env "$prefix" wineserver -w; then
    fail "$arch: Wine cannot create its prefix"
    return
  fi
  if [ ! -f "$prefix/system.reg" ]; then
    fail "$arch: Wine did not initialise $prefix"
    return
  fi
  # A program that crashes ends with a failure instead of waiting in the debugger.
  wine_run "$prefix" reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f \
    >/dev/null 2>&1 || true
  local dll="$prefix/drive_c/kvframerate.dll"
  cp "$build/src/DirectX/Filters/kvframerate.dll" "$dll"

  if ! wine_run "$prefix" regsvr32 /s 'C:\kvframerate.dll'; then
    fail "$arch: regsvr32 kvframerate.dll"
  fi
  local key
  for entry in "$CLSID_FILTER|$FILTER_NAME" "$CLSID_PAGE|$PAGE_NAME"; do
    local clsid=${entry%%|*} name=${entry#*|}
    key="HKCR\\CLSID\\$clsid"
    [ "$(reg_value "$prefix" "$key")" = "$name" ] || fail "$arch: $key is not named \"$name\""
    [ "$(reg_value "$prefix" "$key\\InprocServer32")" = 'C:\kvframerate.dll' ] ||
      fail "$arch: $key\\InprocServer32 does not name the DLL"
    [ "$(reg_value "$prefix" "$key\\InprocServer32" ThreadingModel)" = Both ] ||
      fail "$arch: $key\\InprocServer32 ThreadingModel is not Both"
  done
  wine_run "$prefix" "$build/tests/windows/filter_mapper_check.exe" present "$CLSID_FILTER" "$FILTER_NAME" \
    "$FILTER_MERIT" || fail "$arch: the filter mapper's view of the registered filter"
  wine_run "$prefix" "$build/tests/windows/filter_object_check.exe" "$CLSID_FILTER" "$IID_STATISTICS" ||
    fail "$arch: the registered filter through the system's interfaces"

  local pictures
  if pictures=$(wine_run "$prefix" "$build/tests/windows/picture_hashes.exe" | tr -d '\r'); then
    diff <(printf '%s\n' "$pictures") tests/identity/expected.txt >/dev/null ||
      fail "$arch: output pictures or times differ from tests/identity/expected.txt"
  else
    fail "$arch: picture_hashes"
  fi
  wine_run "$prefix" "$build/tests/windows/bridge_tests.exe" --gtest_brief=1 ||
    fail "$arch: bridge tests"
  wine_run "$prefix" "$build/tests/windows/page_tests.exe" --gtest_brief=1 ||
    fail "$arch: property page tests"
  check_host "$arch" "$prefix" "$build"

  if ! wine_run "$prefix" regsvr32 /s /u 'C:\kvframerate.dll'; then
    fail "$arch: regsvr32 /u kvframerate.dll"
  fi
  for clsid in "$CLSID_FILTER" "$CLSID_PAGE"; do
    ! reg_key_exists "$prefix" "HKCR\\CLSID\\$clsid" || fail "$arch: HKCR\\CLSID\\$clsid left after unregistering"
  done
  wine_run "$prefix" "$build/tests/windows/filter_mapper_check.exe" absent "$CLSID_FILTER" ||
    fail "$arch: the filter mapper still knows the filter"
  wine_env "$prefix" wineserver -w || true
}

. "$KV_TOP/scripts/windows_host.sh"

kv_need_windows_packages || exit 1

# The property page makes real windows: without a display the whole run goes
# onto a virtual one, so that every Wine process of a prefix shares it.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

kv_host_prepare

for arch in win32 win64; do
  case $arch in
    win32) triple=i686-w64-mingw32 ;;
    win64) triple=x86_64-w64-mingw32 ;;
  esac
  echo "== Windows build ($arch)"
  if ! { cmake -S . -B "build/$arch" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$KV_TOP/cmake/toolchain-$triple.cmake" >/dev/null &&
    cmake --build "build/$arch" -j "$jobs"; }; then
    fail "$arch: build"
    continue
  fi
  case $arch in
    win32) check_windows win32 win32 ;;
    win64) check_windows win64 win64 ;;
  esac
done

if [ $failures -eq 0 ]; then
  echo "Windows builds and checks under Wine passed."
else
  echo "$failures Windows check(s) failed." >&2
fi
[ $failures -eq 0 ]
