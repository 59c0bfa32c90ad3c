// Whole pictures through the motion-compensated engine, frame and field
// paths, with and without the SSE2 kernel sets, at 720x576 and 1920x1080;
// and one plain copy of a YV12 picture of each size, the unit the engine
// times are compared with.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "MCFrameInterpolation/mcfi_pictures.h"
#include "McfiKernelSet.h"

namespace {

using mcfi_test::Picture;

struct EngineDeleter {
    void operator()(mcfi::McfiContext* c) const { mcfi::McfiDestroy(c); }
};

// Seconds per plain copy of a YV12 picture of w x h, the best of a few runs.
double CopySeconds(int w, int h) {
    const std::size_t bytes = std::size_t(w) * std::size_t(h) * 3 / 2;
    std::vector<uint8_t> src(bytes, 7), dst(bytes);
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::memcpy(dst.data(), src.data(), bytes);
            benchmark::ClobberMemory();
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 20;
        best = s < best ? s : best;
    }
    return best;
}

void FillMoving(Picture& p, int k) {
    p.Fill([&](int x, int y) { return mcfi_test::Texture(x + 1.37 * k, y - 0.61 * k); },
           [&](int x, int y) { return uint8_t(128 + ((x * 3 + y * 5 + k * 7) % 40)); });
}

// range(0) width, range(1) frame height, range(2) field mode, range(3) 1 with
// SSE2, range(4) 1 for a new pair on every call (estimation and composition),
// 0 for the same pair again (composition only).
void EnginePicture(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), field = int(state.range(2));
    const uint32_t mask = state.range(3) ? ~0u : ~mcfi::kMcfiCpuSse2;
    const bool new_pair = state.range(4) != 0;
    std::unique_ptr<mcfi::McfiContext, EngineDeleter> e(mcfi::McfiCreateEx(w, h, field, mask));
    if (!e) {
        state.SkipWithError("engine not created");
        return;
    }
    const int ph = field ? h / 2 : h;
    Picture a(w, ph), b(w, ph), out(w, ph);
    FillMoving(a, 0);
    FillMoving(b, 1);
    a.desc().parity = 1;
    b.desc().parity = 0;
    out.desc().parity = 1;
    const double copy = CopySeconds(w, h);
    int32_t index = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (new_pair) ++index;
        const int32_t code =
            field ? mcfi::McfiProcessField(e.get(), &b.desc(), &a.desc(), &out.desc(), 100, 256, index, 0, 0)
                  : mcfi::McfiProcessFrame(e.get(), &b.desc(), &a.desc(), &out.desc(), 100, 256, index, 0, 0);
        if (code != 0) {
            state.SkipWithError("process failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    // The time of one call as a multiple of one plain copy of the picture.
    state.counters["x_copy"] = per_call / copy;
    state.SetLabel(std::string(field ? "field" : "frame") + (state.range(3) ? " sse2" : " portable") +
                   (new_pair ? " new pair" : " same pair"));
}

void PlainCopy(benchmark::State& state) {
    const std::size_t bytes = std::size_t(state.range(0)) * std::size_t(state.range(1)) * 3 / 2;
    std::vector<uint8_t> src(bytes, 7), dst(bytes);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{720, 576}, std::pair{1920, 1080}})
        for (int field : {0, 1})
            for (int sse2 : {0, 1})
                for (int new_pair : {1, 0}) b->Args({w, h, field, sse2, new_pair});
}

BENCHMARK(EnginePicture)->Apply(Sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainCopy)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
