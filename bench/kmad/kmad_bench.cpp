// Time of one field call of kmad at 720x480, 720x576 and 1920x1080, with the
// portable kernel table and with the processor's forms, in three kinds of
// call: the spatial estimate alone (no field of the missing parity, every row
// from the estimate), the analysis without a later field (the start of a
// sequence), and the full analysis; on one thread, eight and as many as the
// machine has processors; also as a multiple of one plain copy of the same
// picture. Then the pairs of fields of the Standard field path, queued side
// by side or one after the other.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "MadInternal.h"
#include "PhotoClip.h"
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

// The two synthesised fields of one input picture of the photographic clip
// (bench/PhotoClip.h) at 1920x1080 as the Standard field path
// asks for them at 25 interlaced pictures to 50 (the held picture's second
// field, then the new picture's first, both into one output picture), one
// pair per iteration; queued (1) they go side by side, else one after the
// other. Reports the time per field. range: threads (0 as many as the
// machine has processors), queued.
void BM_FieldPair(benchmark::State& state) {
    const int w = 1920, h = 1080;
    const bool queued = state.range(1) != 0;
    MadContext* ctx = MadCreate(w, h, 1, 1);
    if (ctx == nullptr) {
        state.SkipWithError("no context");
        return;
    }
    MadSetThreadCount(ctx, int32_t(state.range(0)));
    static const kvbench::PhotoClip clip(w, h);
    std::vector<Yv12> pics;
    for (int q = 0; q < 3; ++q) {
        pics.emplace_back(w, h);
        clip.Render(q, true, pics.back().data.data());
    }
    Yv12 out(w, h);
    const MadFieldView o{out.y(), out.v(), out.u(), w};
    const double copy = CopySeconds(pics[0], out);
    int q = 1;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const Yv12& held = pics[size_t(q - 1)];
        const Yv12& next = pics[size_t(q)];
        // Kept: the held picture's bottom field, then the new picture's top one.
        const MadFieldView k0 = FieldOf(held, 1), a0 = FieldOf(held, 0), b0 = FieldOf(next, 0);
        const MadFieldView k1 = FieldOf(next, 0), a1 = FieldOf(held, 1), b1 = FieldOf(next, 1);
        if (queued) {
            MadQueueFieldMissingOnly(ctx, &o, &k0, &a0, &b0, 1);
            MadQueueFieldMissingOnly(ctx, &o, &k1, &a1, &b1, 0);
            MadFinishFields(ctx);
        } else {
            MadProcessFieldMissingOnly(ctx, &o, &k0, &a0, &b0, 1);
            MadProcessFieldMissingOnly(ctx, &o, &k1, &a1, &b1, 0);
        }
        benchmark::DoNotOptimize(out.data.data());
        benchmark::ClobberMemory();
        q = q == 1 ? 2 : 1;
    }
    const double per_field =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(2 * state.iterations());
    state.counters["ms_per_field"] = per_field * 1e3;
    state.counters["x_copy"] = per_field / copy;
    MadDestroy(ctx);
}

BENCHMARK(BM_FieldPair)
    ->ArgNames({"threads", "queued"})
    ->ArgsProduct({{1, 2, 4, 8, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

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
