// The field paths of the filter on 720x576 interlaced YV12 through a running graph (source ->
// filter module -> sink): pictures in and out per second for each path and target rate.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "FilterChain.h"

namespace {

constexpr LONG kW = 720, kH = 576;
constexpr int kPictures = 25;

// A textured scene moving 3 pixels right and 1 down per picture, each field at its own instant.
const std::vector<std::vector<BYTE>>& Clip() {
    static const std::vector<std::vector<BYTE>> clip = [] {
        const size_t luma = static_cast<size_t>(kW) * kH;
        std::vector<BYTE> texture(static_cast<size_t>(2 * kW) * 2 * kH);
        std::mt19937 rng(5);
        for (BYTE& b : texture) b = static_cast<BYTE>(16 + (rng() >> 24) % 200);
        // Smooth it so that the motion search has something to follow.
        for (int pass = 0; pass < 2; ++pass)
            for (size_t i = 1; i + 1 < texture.size(); ++i)
                texture[i] = static_cast<BYTE>((texture[i - 1] + 2 * texture[i] + texture[i + 1]) / 4);
        std::vector<std::vector<BYTE>> pictures;
        for (int k = 0; k < kPictures; ++k) {
            std::vector<BYTE> p(luma * 3 / 2, 128);
            for (LONG y = 0; y < kH; ++y) {
                // The bottom field is half a picture later than the top one.
                const LONG shift = 6 * k + ((y & 1) != 0 ? 3 : 0);
                const LONG row = (y + 2 * k + ((y & 1) != 0 ? 1 : 0)) % (2 * kH);
                for (LONG x = 0; x < kW; ++x)
                    p[static_cast<size_t>(y) * kW + x] =
                        texture[static_cast<size_t>(row) * 2 * kW + (x + shift) % (2 * kW)];
            }
            pictures.push_back(std::move(p));
        }
        return pictures;
    }();
    return clip;
}

CMediaType FieldType() {
    kvtest::VideoTypeDesc desc;
    desc.vih2 = true;
    desc.width = kW;
    desc.height = kH;
    desc.interlaceFlags = AMINTERLACE_IsInterlaced;
    return kvtest::MakeVideoType(desc);
}

// Arguments: mode (1 Standard, 2 Interpolate), target duration, flags.
void BM_FieldPath(benchmark::State& state) {
    const DWORD mode = static_cast<DWORD>(state.range(0));
    const REFERENCE_TIME target = state.range(1);
    // "Highspeed Conversion" delivers on the streaming thread, so the time is the path's own.
    const DWORD flags = static_cast<DWORD>(state.range(2)) | KVFR_FLAG_HIGHSPEED;
    kvbench::FilterChain chain(FieldType(), mode, target, flags);
    if (!chain.ok) {
        state.SkipWithError("the graph cannot run");
        return;
    }
    const auto& clip = Clip();
    uint64_t in = 0, out = 0;
    REFERENCE_TIME t = 0;
    for (auto _ : state) {
        for (const auto& picture : clip) {
            kv::graph::SourcePicture p;
            p.bytes = picture;
            p.start = t;
            p.stop = t + 400000;
            p.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
            t += 400000;
            if (chain.source->Push(p) != S_OK) {
                state.SkipWithError("a picture failed");
                return;
            }
        }
        in += clip.size();
        out += chain.sink->SampleCount();
        state.PauseTiming();
        chain.sink->ClearRecords();
        state.ResumeTiming();
    }
    state.counters["in/s"] = benchmark::Counter(static_cast<double>(in), benchmark::Counter::kIsRate);
    state.counters["out/s"] = benchmark::Counter(static_cast<double>(out), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_FieldPath)
    ->ArgNames({"mode", "target", "flags"})
    ->Args({KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME})  // edge-adaptive, 25i -> 25
    ->Args({KVFR_MODE_STANDARD, 333667, KVFR_FLAG_REALTIME})  // edge-adaptive, 25i -> 29.97
    ->Args({KVFR_MODE_STANDARD, 400000, 0})                   // motion-adaptive, 25i -> 25
    ->Args({KVFR_MODE_STANDARD, 333667, 0})                   // motion-adaptive, 25i -> 29.97
    ->Args({KVFR_MODE_INTERPOLATE, 400000, 0})                // field engine, 25i -> 25
    ->Args({KVFR_MODE_INTERPOLATE, 200000, 0})                // field engine, 25i -> 50
    ->Args({KVFR_MODE_INTERPOLATE, 333667, 0})                // field engine, 25i -> 29.97
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
