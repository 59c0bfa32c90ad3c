// Time per call of every compose and block-matching family, portable and
// SSE2: the members of all slots (or positions) in turn, and a few single
// members. Sources and destinations sit in one picture-like buffer.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernels/MedianCompose.h"
#include "kernels/SubpelKernels.h"
#include "simd/Sse2Kernels.h"
#include "support/KernelHarness.h"

namespace {

constexpr int32_t kStride = 256;

struct Buffers {
    std::vector<uint8_t> src = std::vector<uint8_t>(kStride * 64);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kStride * 20);
    Buffers() {
        kvtest::Rng rng(42);
        for (uint8_t& b : src) b = rng.Byte();
    }
    mcfi::BlockKernelArgs Args() {
        mcfi::BlockKernelArgs a{};
        a.dst = dst.data();
        a.ref_a = src.data() + 3;
        a.ref_b = src.data() + 20 * kStride + 41;
        a.coloc_a = src.data() + 40 * kStride + 7;
        a.coloc_b = src.data() + 20 * kStride + 90;
        a.dst_stride = kStride;
        a.src_stride = kStride;
        kvtest::SetWeight(a, 100, nullptr);
        return a;
    }
};

// state.range(0): -1 cycles through all 256 slots, else one slot.
void Compose(benchmark::State& state, const mcfi::ComposeTable* table) {
    Buffers b;
    mcfi::BlockKernelArgs args = b.Args();
    const mcfi::BlockKernel* q = table->QuarterPixelView();
    const int64_t fixed = state.range(0);
    unsigned slot = 0;
    for (auto _ : state) {
        const unsigned s = fixed < 0 ? (slot++ & 255) : unsigned(fixed);
        q[s](&args);
        benchmark::DoNotOptimize(b.dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

// state.range(0): -1 cycles through all 16 positions, else one position;
// the limit never stops the sum, so both forms do the whole block.
void Sad(benchmark::State& state, const mcfi::SadTable* table) {
    Buffers b;
    const mcfi::SadKernel* q = table->QuarterPixelView();
    const int64_t fixed = state.range(0);
    unsigned pos = 0;
    uint32_t sink = 0;
    for (auto _ : state) {
        const unsigned p = fixed < 0 ? (pos++ & 15) : unsigned(fixed);
        sink += q[p](b.src.data() + 5, b.src.data() + 30 * kStride + 9, kStride, 0x7FFFFFFF);
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations());
}

void ComposeSlots(benchmark::internal::Benchmark* b) {
    for (int s : {-1, 0, 2, 85, 170, 255}) b->Arg(s);
}
void SadPositions(benchmark::internal::Benchmark* b) {
    for (int p : {-1, 0, 2, 5, 10, 15}) b->Arg(p);
}

BENCHMARK_CAPTURE(Compose, MedianCompose8x8, &mcfi::MedianCompose8x8Table)->Apply(ComposeSlots);
BENCHMARK_CAPTURE(Compose, MedianCompose8x8Sse2, &mcfi::MedianCompose8x8Sse2Table)->Apply(ComposeSlots);
BENCHMARK_CAPTURE(Compose, MedianCompose16x16, &mcfi::MedianCompose16x16Table)->Apply(ComposeSlots);
BENCHMARK_CAPTURE(Compose, MedianCompose16x16Sse2, &mcfi::MedianCompose16x16Sse2Table)->Apply(ComposeSlots);
BENCHMARK_CAPTURE(Sad, SubpelSad8x8, &mcfi::SubpelSad8x8Table)->Apply(SadPositions);
BENCHMARK_CAPTURE(Sad, SubpelSad8x8Sse2, &mcfi::SubpelSad8x8Sse2Table)->Apply(SadPositions);
BENCHMARK_CAPTURE(Sad, SubpelSad16x16, &mcfi::SubpelSad16x16Table)->Apply(SadPositions);
BENCHMARK_CAPTURE(Sad, SubpelSad16x16Sse2, &mcfi::SubpelSad16x16Sse2Table)->Apply(SadPositions);

}  // namespace

BENCHMARK_MAIN();
