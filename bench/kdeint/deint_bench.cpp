// Time per picture of every deinterlacing method at 720x576 and 1920x1080,
// also as a multiple of one plain copy of the same picture measured in the
// same run. One call produces one output picture (the first field kept, the
// previous and next pictures given), as the filter asks for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "DeintBenchClip.h"
#include "kdeint.h"

namespace {

using deintbench::CopySeconds;
using deintbench::Yv12;

void BM_Deint(benchmark::State& state) {
    const uint32_t method = uint32_t(state.range(0));
    const int w = int(state.range(1)), h = int(state.range(2));
    const int32_t one[1] = {1};
    DeintInstance* inst = DeintCreate(method, w, h, kDeintFourccYV12, method == kDeintMethodKmad ? one : nullptr,
                                      method == kDeintMethodKmad ? 1 : 0);
    if (inst == nullptr) {
        state.SkipWithError("method not available");
        return;
    }
    const Yv12 prev = deintbench::Weave(deintbench::SceneFrame(w, h, 0), deintbench::SceneFrame(w, h, 1));
    const Yv12 cur = deintbench::Weave(deintbench::SceneFrame(w, h, 2), deintbench::SceneFrame(w, h, 3));
    const Yv12 next = deintbench::Weave(deintbench::SceneFrame(w, h, 4), deintbench::SceneFrame(w, h, 5));
    Yv12 out(w, h);
    DeintFrameDesc d;
    std::memset(&d, 0, sizeof(d));
    d.output1 = {out.y(), out.u(), out.v(), nullptr};
    d.previous = {prev.y(), prev.u(), prev.v(), nullptr};
    d.current = {cur.y(), cur.u(), cur.v(), nullptr};
    d.next = {next.y(), next.u(), next.v(), nullptr};
    d.in_stride = d.out_stride = w;
    d.deint_flags = kDeintFlagTopFirst;
    const double copy = CopySeconds(cur, out);
    int32_t seq = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        d.sequence = seq++;
        benchmark::DoNotOptimize(DeintProcess(inst, &d));
        benchmark::ClobberMemory();
    }
    const double per_picture =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    state.counters["copy_us"] = copy * 1e6;
    state.counters["x_copy"] = per_picture / copy;
    DeintDestroy(inst);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t m : {1, 2, 3, 4, 5, 7, 8, 9, 6}) {
        b->Args({m, 720, 576});
        b->Args({m, 1920, 1080});
    }
}

BENCHMARK(BM_Deint)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->ArgNames({"method", "w", "h"});

}  // namespace

BENCHMARK_MAIN();
