// The whole graph (source -> filter module -> sink) on every conversion path at 1080 lines, and
// the interpolating and field paths at 2160 lines and on 1, 2, 4, 8 or all of the processors the
// process may run on: the wall time for one second of video from the first push to the end of
// stream at the sink, as seconds per second of video and as a multiple of one plain copy of one
// picture, with the process's processor time (user + kernel) per second of video beside it. The
// clip is photographic in style (bench/PhotoClip.h). The None mode is the floor every path pays
// (graph, intake and output copies, the sink's record); a path's time above its Standard
// counterpart is its engine's. "push_share" is the part of the time the streaming thread spent
// inside the filter's Receive; the rest is the output queue draining.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BenchUnits.h"
#include "FilterChain.h"
#include "PhotoClip.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

size_t PictureBytes(LONG lines) { return static_cast<size_t>(lines * 16 / 9) * lines * 3 / 2; }

// One second of the clip: 24 progressive pictures, or 25 interlaced ones.
const std::vector<std::vector<BYTE>>& Clip(LONG lines, bool interlaced) {
    static std::map<std::pair<LONG, bool>, std::vector<std::vector<BYTE>>> clips;
    auto it = clips.find({lines, interlaced});
    if (it != clips.end()) return it->second;
    const kvbench::PhotoClip photo(lines * 16 / 9, lines);
    std::vector<std::vector<BYTE>> clip;
    for (int k = 0; k < (interlaced ? 25 : 24); ++k) {
        std::vector<BYTE> p(photo.PictureBytes());
        photo.Render(k, interlaced, p.data());
        clip.push_back(std::move(p));
    }
    return clips.emplace(std::make_pair(lines, interlaced), std::move(clip)).first->second;
}

// One plain copy of one picture, the unit of the copy multiples.
double CopySeconds(LONG lines) {
    static std::map<LONG, double> seconds;
    auto it = seconds.find(lines);
    return it != seconds.end() ? it->second
                               : seconds.emplace(lines, kvbench::CopySeconds(PictureBytes(lines))).first->second;
}

// The calling thread (and the threads it starts) on the first `cpus` processors of its mask
// (0: all); the mask it had is put back at the end of the scope.
class Confined {
public:
    explicit Confined(int cpus) : active_(kvbench::ConfineToFirst(cpus, &saved_)) {}
    ~Confined() {
        if (active_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    Confined(const Confined&) = delete;
    Confined& operator=(const Confined&) = delete;

private:
    cpu_set_t saved_;
    bool active_;
};

double ProcessorSeconds() {
    struct rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

CMediaType InputType(LONG lines, bool interlaced, REFERENCE_TIME inDuration) {
    kvtest::VideoTypeDesc desc;
    desc.vih2 = true;
    desc.width = lines * 16 / 9;
    desc.height = lines;
    desc.avgTimePerFrame = inDuration;
    desc.interlaceFlags = interlaced ? AMINTERLACE_IsInterlaced : 0;
    return kvtest::MakeVideoType(desc);
}

// Arguments: lines, interlaced, input duration, mode, target duration, flags, processors (0: all).
void BM_Graph(benchmark::State& state) {
    const LONG lines = static_cast<LONG>(state.range(0));
    const bool interlaced = state.range(1) != 0;
    const REFERENCE_TIME inDuration = state.range(2);
    const DWORD mode = static_cast<DWORD>(state.range(3));
    const REFERENCE_TIME target = state.range(4);
    const DWORD flags = static_cast<DWORD>(state.range(5));
    const auto& clip = Clip(lines, interlaced);
    const double videoSeconds = static_cast<double>(clip.size()) * static_cast<double>(inDuration) / 1e7;
    double total = 0, pushing = 0, processor = 0;
    uint64_t out = 0;
    for (auto _ : state) {
        const Confined confined(static_cast<int>(state.range(6)));
        const double c0 = ProcessorSeconds();
        kvbench::FilterChain chain(InputType(lines, interlaced, inDuration), mode, target, flags);
        if (!chain.ok) {
            state.SkipWithError("the graph cannot run");
            return;
        }
        const auto t0 = Clock::now();
        Clock::duration inPush{};
        REFERENCE_TIME t = 0;
        for (const auto& picture : clip) {
            kv::graph::SourcePicture p;
            p.bytes = picture;
            p.start = t;
            p.stop = t + inDuration;
            p.typeSpecificFlags = interlaced ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
            t += inDuration;
            const auto p0 = Clock::now();
            const HRESULT hr = chain.source->Push(p);
            inPush += Clock::now() - p0;
            if (hr != S_OK) {
                state.SkipWithError("a picture failed");
                return;
            }
        }
        chain.source->DeliverEndOfStream();
        if (!chain.sink->WaitForEndOfStream(60000)) {
            state.SkipWithError("no end of stream");
            return;
        }
        const double elapsed = Seconds(Clock::now() - t0);
        processor += ProcessorSeconds() - c0;
        state.SetIterationTime(elapsed);
        total += elapsed;
        pushing += Seconds(inPush);
        out += chain.sink->SampleCount();
    }
    const double runs = static_cast<double>(state.iterations());
    const double outPerRun = static_cast<double>(out) / runs;
    state.counters["s_per_video_s"] = total / runs / videoSeconds;
    state.counters["cpu_s_per_video_s"] = processor / runs / videoSeconds;
    state.counters["out_pictures"] = outPerRun;
    state.counters["copies_per_out"] = outPerRun > 0 ? total / runs / outPerRun / CopySeconds(lines) : 0;
    state.counters["push_share"] = total > 0 ? pushing / total : 0;
    state.counters["copy_us"] = CopySeconds(lines) * 1e6;
}

// Every path at 1080 lines on all processors.
void AllPaths(benchmark::internal::Benchmark* b) {
    const int64_t all = 0;
    b->Args({1080, 0, 416667, KVFR_MODE_NONE, 400000, 0, all});                           // pass-through, the floor
    b->Args({1080, 0, 416667, KVFR_MODE_STANDARD, 166666, 0, all});                       // 24 -> 60, drop/repeat
    b->Args({1080, 0, 416667, KVFR_MODE_INTERPOLATE, 166666, 0, all});                    // 24 -> 60, block
    b->Args({1080, 0, 416667, KVFR_MODE_INTERPOLATE, 166666, KVFR_FLAG_HIGHSPEED, all});  // 24 -> 60, motion-comp.
    b->Args({1080, 1, 400000, KVFR_MODE_NONE, 400000, 0, all});                           // 25i pass-through
    b->Args({1080, 1, 400000, KVFR_MODE_STANDARD, 200000, 0, all});                       // 25i -> 50, motion-adaptive
    b->Args({1080, 1, 400000, KVFR_MODE_STANDARD, 200000, KVFR_FLAG_REALTIME, all});      // 25i -> 50, edge-adaptive
    b->Args({1080, 1, 400000, KVFR_MODE_INTERPOLATE, 200000, 0, all});                    // 25i -> 50, field engine
}

// The threaded engines over the processor counts: the block interpolator 24 -> 60 at 1080 and
// 2160 lines, the motion-adaptive field path (kmad) 25i -> 50 at 1080 lines, the pass-through at
// 2160 lines for its floor.
void Sweep(benchmark::internal::Benchmark* b) {
    b->Args({2160, 0, 416667, KVFR_MODE_NONE, 400000, 0, 0});
    for (const int64_t cpus : {1, 2, 4, 8, 0}) {
        // All processors at 1080 lines is a case of AllPaths.
        if (cpus != 0) b->Args({1080, 0, 416667, KVFR_MODE_INTERPOLATE, 166666, 0, cpus});
        b->Args({2160, 0, 416667, KVFR_MODE_INTERPOLATE, 166666, 0, cpus});
        if (cpus != 0) b->Args({1080, 1, 400000, KVFR_MODE_STANDARD, 200000, 0, cpus});
    }
}

}  // namespace

BENCHMARK(BM_Graph)
    ->ArgNames({"lines", "interlaced", "in", "mode", "target", "flags", "cpus"})
    ->Apply(AllPaths)
    ->Apply(Sweep)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

BENCHMARK_MAIN();
