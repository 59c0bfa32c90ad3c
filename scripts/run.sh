#!/usr/bin/env bash
# Builds the filter and the host, then converts the host's built-in synthetic clip; the clip is
# written to the directory the script is called from (or to the system's temporary folder,
# TMPDIR or /tmp, when that is not writable).
# The build starts KV_JOBS jobs (default: the processors the process may run on), as the test
# command does.
set -euo pipefail
KV_TOP=$(cd "$(dirname "$0")/.." && pwd)
. "$KV_TOP/scripts/deps.sh"
kv_need_packages || exit 1
# Build in the project (only the host and the filter it loads), run in the caller's directory.
jobs=$(kv_jobs) || exit 2
(cd "$KV_TOP" && kv_configure build/release -DCMAKE_BUILD_TYPE=Release &&
  cmake --build build/release -j "$jobs" --target kvfr kvframerate kvfr_module)
exec "$KV_TOP/build/release/tools/kvfr/kvfr" "$@"
