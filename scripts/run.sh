#!/usr/bin/env bash
# Builds the filter and the host, then converts the host's built-in synthetic clip.
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages
cd "$KV_TOP"
kv_build build/release -DCMAKE_BUILD_TYPE=Release
if [ -x build/release/tools/kvfr/kvfr ]; then
  exec build/release/tools/kvfr/kvfr "$@"
else
  echo "Built: $(cd build/release && find . -maxdepth 4 \( -name '*.so' -o -name '*.a' \) | sort | tr '\n' ' ')"
fi
