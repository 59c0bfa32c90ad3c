// The whole graph at 1080 lines (source -> filter module -> sink) on every conversion path: the
// wall time for one second of video from the first push to the end of stream at the sink, as
// seconds per second of video and as a multiple of one plain copy of one picture. The None mode
// is the floor every path pays (graph, intake and output copies, the sink's record); a path's time
// above its Standard counterpart is its engine's. "push_share" is the part of the time the
// streaming thread spent inside the filter's Receive; the rest is the output queue draining.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FilterChain.h"

namespace {

constexpr LONG kW = 1920, kH = 1080;
constexpr size_t kPictureBytes = static_cast<size_t>(kW) * kH * 3 / 2;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A smooth texture moving 5 pixels right and 2 down per picture; for interlaced input the bottom
// field is half a picture later than the top one.
std::vector<std::vector<BYTE>> MakeClip(int pictures, bool interlaced) {
    const LONG tw = 2 * kW, th = 2 * kH;
    std::vector<BYTE> texture(static_cast<size_t>(tw) * th);
    std::mt19937 rng(11);
    for (BYTE& b : texture) b = static_cast<BYTE>(16 + (rng() >> 24) % 200);
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 1; i + 1 < texture.size(); ++i)
            texture[i] = static_cast<BYTE>((texture[i - 1] + 2 * texture[i] + texture[i + 1]) / 4);
    std::vector<std::vector<BYTE>> clip;
    for (int k = 0; k < pictures; ++k) {
        std::vector<BYTE> p(kPictureBytes, 128);
        for (LONG y = 0; y < kH; ++y) {
            const bool late = interlaced && (y & 1) != 0;
            const LONG shift = 10 * k + (late ? 5 : 0);
            const LONG row = (y + 4 * k + (late ? 2 : 0)) % th;
            for (LONG x = 0; x < kW; ++x)
                p[static_cast<size_t>(y) * kW + x] = texture[static_cast<size_t>(row) * tw + (x + shift) % tw];
        }
        clip.push_back(std::move(p));
    }
    return clip;
}

const std::vector<std::vector<BYTE>>& Clip(bool interlaced) {
    static const auto progressive = MakeClip(24, false);
    static const auto fields = MakeClip(25, true);
    return interlaced ? fields : progressive;
}

// One plain copy of a 1080-line YV12 picture, the unit of the copy multiples.
double CopySeconds() {
    static const double seconds = [] {
        std::vector<BYTE> a(kPictureBytes, 1), b(kPictureBytes, 2);
        double best = 1e9;
        for (int round = 0; round < 20; ++round) {
            const auto t0 = Clock::now();
            std::memcpy(b.data(), a.data(), a.size());
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            best = std::min(best, Seconds(Clock::now() - t0));
            a[static_cast<size_t>(round)] ^= 1;
        }
        return best;
    }();
    return seconds;
}

CMediaType InputType(bool interlaced, REFERENCE_TIME inDuration) {
    kvtest::VideoTypeDesc desc;
    desc.vih2 = true;
    desc.width = kW;
    desc.height = kH;
    desc.avgTimePerFrame = inDuration;
    desc.interlaceFlags = interlaced ? AMINTERLACE_IsInterlaced : 0;
    return kvtest::MakeVideoType(desc);
}

// Arguments: interlaced, input duration, mode, target duration, flags.
void BM_Graph1080(benchmark::State& state) {
    const bool interlaced = state.range(0) != 0;
    const REFERENCE_TIME inDuration = state.range(1);
    const DWORD mode = static_cast<DWORD>(state.range(2));
    const REFERENCE_TIME target = state.range(3);
    const DWORD flags = static_cast<DWORD>(state.range(4));
    const auto& clip = Clip(interlaced);
    const double videoSeconds = static_cast<double>(clip.size()) * static_cast<double>(inDuration) / 1e7;
    double total = 0, pushing = 0;
    uint64_t out = 0;
    for (auto _ : state) {
        kvbench::FilterChain chain(InputType(interlaced, inDuration), mode, target, flags);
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
        state.SetIterationTime(elapsed);
        total += elapsed;
        pushing += Seconds(inPush);
        out += chain.sink->SampleCount();
    }
    const double runs = static_cast<double>(state.iterations());
    const double outPerRun = static_cast<double>(out) / runs;
    state.counters["s_per_video_s"] = total / runs / videoSeconds;
    state.counters["out_pictures"] = outPerRun;
    state.counters["copies_per_out"] = outPerRun > 0 ? total / runs / outPerRun / CopySeconds() : 0;
    state.counters["push_share"] = total > 0 ? pushing / total : 0;
    state.counters["copy_us"] = CopySeconds() * 1e6;
}

}  // namespace

BENCHMARK(BM_Graph1080)
    ->ArgNames({"interlaced", "in", "mode", "target", "flags"})
    ->Args({0, 416667, KVFR_MODE_NONE, 400000, 0})                           // pass-through, the floor
    ->Args({0, 416667, KVFR_MODE_STANDARD, 166666, 0})                       // 24 -> 60, drop/repeat
    ->Args({0, 416667, KVFR_MODE_INTERPOLATE, 166666, 0})                    // 24 -> 60, block interpolator
    ->Args({0, 416667, KVFR_MODE_INTERPOLATE, 166666, KVFR_FLAG_HIGHSPEED})  // 24 -> 60, motion-compensated
    ->Args({1, 400000, KVFR_MODE_NONE, 400000, 0})                           // 25i pass-through
    ->Args({1, 400000, KVFR_MODE_STANDARD, 200000, 0})                       // 25i -> 50, motion-adaptive
    ->Args({1, 400000, KVFR_MODE_STANDARD, 200000, KVFR_FLAG_REALTIME})      // 25i -> 50, edge-adaptive
    ->Args({1, 400000, KVFR_MODE_INTERPOLATE, 200000, 0})                    // 25i -> 50, field engine
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

BENCHMARK_MAIN();
