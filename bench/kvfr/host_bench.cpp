// kvfr end to end on a generated 720x576 clip: 25 -> 50 and 24 -> 60 pictures per second with
// either interpolation engine. Reports output pictures per second and the host's peak memory.
//
// The sweep cases convert two seconds of a photographic-style clip (bench/PhotoClip.h) at 1080 and
// 2160 lines, with the process confined to 1, 2, 4, 8 or all of the processors it may run on (as
// taskset does; the engines start a thread per processor they may use). They report seconds of
// wall time and of processor time (user + kernel) per second of video, and the wall time per
// output picture as a multiple of one plain copy of one picture.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchUnits.h"
#include "PhotoClip.h"
#include "SyntheticClip.h"
#include "Y4m.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t kPictures = 50;

const std::string& ClipFor(uint32_t rate) {
    static std::map<uint32_t, std::string> clips;
    auto it = clips.find(rate);
    if (it != clips.end()) return it->second;
    kvfr::ClipDesc desc;
    desc.rateNum = rate;
    desc.pictures = kPictures;
    const std::string path = kvtest::TempDir() + "/clip_" + std::to_string(rate) + ".y4m";
    std::string error;
    if (!kvfr::WriteClipFile(desc, path, &error)) std::fprintf(stderr, "%s\n", error.c_str());
    return clips.emplace(rate, path).first->second;
}

// Output pictures of an interpolating run: the instants within the whole clip.
uint64_t OutputPictures(uint32_t inRate, uint32_t outRate) {
    const int64_t last = kvfr::PictureStartTime(kPictures, inRate, 1);
    uint64_t n = 0;
    while (kvfr::PictureStartTime(n, outRate, 1) < last) ++n;
    return n;
}

void Host(benchmark::State& state, uint32_t inRate, uint32_t outRate, bool highspeed) {
    const std::string clip = ClipFor(inRate);
    const std::string fps = std::to_string(outRate);
    const std::string out = kvtest::TempDir() + "/out.y4m";
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<const char*> argv = {"kvfr",   "-q",          "--filter", KVFR_FILTER,
                                             "--mode", "interpolate", "--fps",    fps.c_str()};
            if (highspeed) argv.push_back("--highspeed");
            argv.push_back(clip.c_str());
            argv.push_back(out.c_str());
            argv.push_back(nullptr);
            execv(KVFR_BINARY, const_cast<char* const*>(argv.data()));
            _exit(127);
        }
        int status = 0;
        struct rusage usage = {};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("kvfr failed");
            break;
        }
        if (usage.ru_maxrss > peakKb) peakKb = usage.ru_maxrss;
    }
    const double pictures = static_cast<double>(OutputPictures(inRate, outRate));
    state.counters["out_pictures_per_s"] =
        benchmark::Counter(pictures * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakKb) / 1024.0;
}

// Two seconds of the photographic clip as a Y4M file, made once per size and scan.
const std::string& PhotoClipFile(int32_t height, bool interlaced, uint32_t rate) {
    static std::map<std::string, std::string> files;
    const std::string key = std::to_string(height) + (interlaced ? "i" : "p") + std::to_string(rate);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
    const kvbench::PhotoClip clip(height * 16 / 9, height);
    const std::string path = kvtest::TempDir() + "/photo_" + key + ".y4m";
    kvbench::WriteY4m(clip, path, rate, 2 * rate, interlaced);
    return files.emplace(key, path).first->second;
}

double Seconds(const struct timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; }

// Arguments: lines, interlaced, input rate, output rate, processors (0: all).
void HostSweep(benchmark::State& state) {
    const int32_t lines = static_cast<int32_t>(state.range(0));
    const bool interlaced = state.range(1) != 0;
    const uint32_t inRate = static_cast<uint32_t>(state.range(2)), outRate = static_cast<uint32_t>(state.range(3));
    const int cpus = static_cast<int>(state.range(4));
    const std::string& clip = PhotoClipFile(lines, interlaced, inRate);
    const std::string fps = std::to_string(outRate);
    const std::string out = kvtest::TempDir() + "/sweep_out.y4m";
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            cpu_set_t saved;
            kvbench::ConfineToFirst(cpus, &saved);
            const char* argv[] = {
                "kvfr",  "-q",        "--filter",   KVFR_FILTER, "--mode", interlaced ? "standard" : "interpolate",
                "--fps", fps.c_str(), clip.c_str(), out.c_str(), nullptr};
            execv(KVFR_BINARY, const_cast<char* const*>(argv));
            _exit(127);
        }
        int status = 0;
        struct rusage usage = {};
        wait4(pid, &status, 0, &usage);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("kvfr failed");
            return;
        }
        state.SetIterationTime(elapsed);
        wall += elapsed;
        cpu += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    }
    const double runs = static_cast<double>(state.iterations()), videoSeconds = 2.0;
    const double outPictures = 2.0 * outRate;
    const size_t pictureBytes = static_cast<size_t>(lines * 16 / 9) * lines * 3 / 2;
    state.counters["s_per_video_s"] = wall / runs / videoSeconds;
    state.counters["cpu_s_per_video_s"] = cpu / runs / videoSeconds;
    state.counters["copies_per_out"] = wall / runs / outPictures / kvbench::CopySeconds(pictureBytes);
}

}  // namespace

BENCHMARK(HostSweep)
    ->ArgNames({"lines", "interlaced", "in", "out", "cpus"})
    ->ArgsProduct({{1080, 2160}, {0}, {24}, {60}, {1, 2, 4, 8, 0}})
    ->ArgsProduct({{1080}, {1}, {25}, {50}, {1, 2, 4, 8, 0}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(Host, pal_to_50_block, 25, 50, false)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, pal_to_50_motion, 25, 50, true)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, film_to_60_block, 24, 60, false)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, film_to_60_motion, 24, 60, true)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
