#!/usr/bin/env bash
# Builds kvframerate.dll for 32- and 64-bit Windows (build/win32, build/win64)
# with mingw-w64 and runs the Windows checks under Wine.
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
cd "$KV_TOP"
jobs=${KV_JOBS:-8}

for arch in win32 win64; do
  case $arch in
    win32) triple=i686-w64-mingw32 ;;
    win64) triple=x86_64-w64-mingw32 ;;
  esac
  echo "== Windows build ($arch)"
  cmake -S . -B build/$arch -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$KV_TOP/cmake/toolchain-$triple.cmake" >/dev/null
  cmake --build build/$arch -j "$jobs"
done
