#!/usr/bin/env bash
# Builds the filter and the host, then converts the host's built-in synthetic clip; the clip is
# written to the directory the script is called from (or /tmp when that is not writable).
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages
# Build in the project, run in the caller's directory.
(cd "$KV_TOP" && kv_build build/release -DCMAKE_BUILD_TYPE=Release)
if [ -x "$KV_TOP/build/release/tools/kvfr/kvfr" ]; then
  exec "$KV_TOP/build/release/tools/kvfr/kvfr" "$@"
else
  echo "Built: $(cd "$KV_TOP/build/release" && find . -maxdepth 4 \( -name '*.so' -o -name '*.a' \) | sort | tr '\n' ' ')"
fi
