// kvfr end to end on a generated 720x576 clip: 25 -> 50 and 24 -> 60 pictures per second with
// either interpolation engine. Reports output pictures per second and the host's peak memory.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_CAPTURE(Host, pal_to_50_block, 25, 50, false)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, pal_to_50_motion, 25, 50, true)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, film_to_60_block, 24, 60, false)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Host, film_to_60_motion, 24, 60, true)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
