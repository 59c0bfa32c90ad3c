# Sourced by the set-up scripts: makes sure the build tools and libraries are present.
# As root on Debian it installs what is missing; otherwise it names the line to run and stops.
kv_need_packages() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v make >/dev/null 2>&1 || missing+=(make)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "error: could not install ${missing[*]}" >&2; exit 1; }
  else
    echo "error: missing ${missing[*]}. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
}

kv_jobs() { nproc 2>/dev/null || echo 4; }

# kv_build DIR [cmake args...]: configure (once) and build into DIR.
kv_build() {
  local dir=$1; shift
  cmake -S "$KV_TOP" -B "$dir" -G Ninja "$@" >/dev/null || return 1
  cmake --build "$dir" -j "$(kv_jobs)"
}

# ---- Fuzzing tools (clang with its libFuzzer runtime) -------------------------------------
# kv_need_fuzz_tools: true when clang++ can build a libFuzzer target; as root on Debian it
# installs clang and the runtime first. Otherwise it names the install line and returns false.
kv_have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d "${TMPDIR:-/tmp}/kv_fuzz_probe_XXXXXX") || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}
kv_need_fuzz_tools() {
  kv_have_libfuzzer && return 0
  local packages=(clang libclang-rt-14-dev)
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: ${packages[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${packages[@]}" >/dev/null || {
      echo "error: could not install ${packages[*]}" >&2; return 1; }
    kv_have_libfuzzer
  else
    echo "warning: no clang with libFuzzer; the fuzz run needs: sudo apt-get install -y ${packages[*]}" >&2
    return 1
  fi
}
