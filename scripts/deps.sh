# Sourced by the set-up scripts: makes sure the build tools and libraries are present.
# As root on Debian it installs what is missing; otherwise it names the line to run.  Every
# function returns a status and leaves it to its caller to decide whether the run goes on.
# kv_need_packages [command=package ...]: also the package of each command named (the test
# command's second compiler, for instance).
kv_need_packages() {
  local missing=() need
  for need in "$@"; do
    command -v "${need%%=*}" >/dev/null 2>&1 || missing+=("${need#*=}")
  done
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
  command -v make >/dev/null 2>&1 || missing+=(make)
  [ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
  [ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
  [ ${#missing[@]} -eq 0 ] && return 0
  kv_apt_install "${missing[@]}"
}

# kv_need_gst_packages: GStreamer's development files, its tools and the plugins the element's
# tests use (y4mdec, decodebin, x264enc, matroskamux, libav's AAC encoder), and ffmpeg's ffprobe.
kv_need_gst_packages() {
  local missing=()
  pkg-config --exists gstreamer-1.0 gstreamer-check-1.0 2>/dev/null || missing+=(libgstreamer1.0-dev)
  pkg-config --exists gstreamer-video-1.0 gstreamer-app-1.0 2>/dev/null ||
    missing+=(libgstreamer-plugins-base1.0-dev)
  command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
  command -v gst-launch-1.0 >/dev/null 2>&1 || missing+=(gstreamer1.0-tools)
  command -v ffprobe >/dev/null 2>&1 || missing+=(ffmpeg)
  if command -v gst-inspect-1.0 >/dev/null 2>&1; then
    local element package
    for element in videoconvert=gstreamer1.0-plugins-base matroskamux=gstreamer1.0-plugins-good \
      y4mdec=gstreamer1.0-plugins-bad x264enc=gstreamer1.0-plugins-ugly avenc_aac=gstreamer1.0-libav; do
      package=${element#*=}
      gst-inspect-1.0 --exists "${element%%=*}" 2>/dev/null || missing+=("$package")
    done
  else
    missing+=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
      gstreamer1.0-plugins-ugly gstreamer1.0-libav)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  kv_apt_install "${missing[@]}"
}

# kv_apt_install [--i386] [--no-recommends] PACKAGE...: as root on Debian, installs the
# packages (--i386 first adds the i386 architecture, for packages named PKG:i386); otherwise
# names the line to run. Fails when they are not installed.
kv_apt_install() {
  local i386=0 opts=()
  while :; do
    case "${1-}" in
      --i386) i386=1 ;;
      --no-recommends) opts+=(--no-install-recommends) ;;
      *) break ;;
    esac
    shift
  done
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "Installing: $*" >&2
    export DEBIAN_FRONTEND=noninteractive
    { { [ $i386 = 0 ] || dpkg --add-architecture i386; } && apt-get update -qq &&
      apt-get install -y -qq "${opts[@]}" "$@" >/dev/null; } || {
      echo "error: could not install $*" >&2; return 1; }
  else
    local prep=""
    [ $i386 = 0 ] || prep="dpkg --add-architecture i386 && "
    echo "error: missing $*. Install them as root with:" >&2
    echo "  ${prep}apt-get update && apt-get install -y $*" >&2
    return 1
  fi
}

# kv_jobs: how many jobs a build or test run starts: KV_JOBS when set, else the processors this
# process may run on (nproc honours the affinity mask, as taskset sets it).
kv_jobs() {
  if [ -n "${KV_JOBS:-}" ]; then
    case $KV_JOBS in
      '' | *[!0-9]* | 0) echo "error: KV_JOBS must be a positive number, not '$KV_JOBS'" >&2; return 1 ;;
    esac
    echo "$KV_JOBS"
  else
    nproc 2>/dev/null || echo 4
  fi
}

# kv_configure DIR [cmake args...]: configure (once) into DIR.
kv_configure() {
  local dir=$1; shift
  cmake -S "$KV_TOP" -B "$dir" -G Ninja "$@" >/dev/null
}

# kv_build DIR [cmake args...]: configure (once) and build everything into DIR.
kv_build() {
  local dir=$1; shift
  kv_configure "$dir" "$@" || return 1
  cmake --build "$dir" -j "$(kv_jobs)"
}

# ---- Fuzzing tools (clang with its libFuzzer runtime) -------------------------------------
# kv_need_fuzz_tools: true when clang++ can build a libFuzzer target; as root on Debian it
# installs clang and the runtime first. Otherwise it names the install line and returns false.
kv_have_libfuzzer() {
  command -v clang++ >/dev/null 2>&1 || return 1
  local probe
  probe=$(mktemp -d --tmpdir kv_fuzz_probe_XXXXXX) || return 1
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1
  local ok=$?
  rm -rf "$probe"
  return $ok
}
kv_need_fuzz_tools() {
  kv_have_libfuzzer && return 0
  kv_apt_install clang libclang-rt-14-dev && kv_have_libfuzzer
}
