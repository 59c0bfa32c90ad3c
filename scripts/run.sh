#!/usr/bin/env bash
# Builds the filter and the host, then converts the host's built-in synthetic clip.
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages
cd "$KV_TOP"
kv_configure build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j "$(kv_jobs)" --target kvfr kvframerate
exec build/release/tools/kvfr/kvfr "$@"
