// Time of one field call of kmad at 720x480, 720x576 and 1920x1080, with the
// portable kernel table and with the processor's forms, in three kinds of
// call: the spatial estimate alone (no field of the missing parity, every row
// from the estimate), the analysis without a later field (the start of a
// sequence), and the full analysis; on one thread, eight and as many as the
// machine has processors; also as a multiple of one plain copy of the same
// picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "MadInternal.h"
#include "kdeint/DeintBenchClip.h"

namespace {

using deintbench::CopySeconds;
using deintbench::Yv12;

MadFieldView FieldOf(const Yv12& p, int parity) {
    const int s = p.w, cs = s >> 1;
    auto* y = const_cast<uint8_t*>(p.y()) + (parity ? s : 0);
    auto* v = const_cast<uint8_t*>(p.v()) + (parity ? cs : 0);
    auto* u = const_cast<uint8_t*>(p.u()) + (parity ? cs : 0);
    return {y, v, u, 2 * s};
}

// range: width, height, SIMD (0 portable), kind (0 estimate only, 1 fields
// before only, 2 full analysis), threads (0 as many as the machine has
// processors).
void BM_Field(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool simd = state.range(2) != 0;
    const int kind = int(state.range(3));
    MadContext* ctx = MadCreate(w, h, 1, 1);
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    if (!simd) MadSelectKernelsFor(ctx, 0);
    MadSetThreadCount(ctx, int32_t(state.range(4)));
    const Yv12 prev = deintbench::Weave(deintbench::SceneFrame(w, h, 0), deintbench::SceneFrame(w, h, 1));
    const Yv12 cur = deintbench::Weave(deintbench::SceneFrame(w, h, 2), deintbench::SceneFrame(w, h, 3));
    const Yv12 next = deintbench::Weave(deintbench::SceneFrame(w, h, 4), deintbench::SceneFrame(w, h, 5));
    Yv12 out(w, h);
    const MadFieldView o{out.y(), out.v(), out.u(), w};
    const MadFieldView none{nullptr, nullptr, nullptr, 0};
    // The two fields of the current picture as method 9 gives them, kept
    // parities alternating so that the counters carry over as in a stream.
    const MadFieldView kept[2] = {FieldOf(cur, 0), FieldOf(cur, 1)};
    const MadFieldView before[2] = {FieldOf(prev, 1), FieldOf(cur, 0)};
    const MadFieldView after[2] = {FieldOf(cur, 1), FieldOf(next, 0)};
    const double copy = CopySeconds(cur, out);
    int kb = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        MadProcessField(ctx, &o, &kept[kb], kind > 0 ? &before[kb] : &none, kind > 1 ? &after[kb] : &none, kb);
        benchmark::DoNotOptimize(out.data.data());
        benchmark::ClobberMemory();
        kb ^= 1;
    }
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
    state.counters["ms"] = per_call * 1e3;
    state.counters["x_copy"] = per_call / copy;
    MadDestroy(ctx);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (auto [w, h] : {std::pair{720, 480}, std::pair{720, 576}, std::pair{1920, 1080}})
        for (int kind = 0; kind <= 2; ++kind)
            for (int simd = 0; simd <= 1; ++simd)
                for (int threads : {1, 8, 0}) b->Args({w, h, simd, kind, threads});
    b->ArgNames({"w", "h", "simd", "kind", "threads"});
}

BENCHMARK(BM_Field)->Apply(Sizes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
