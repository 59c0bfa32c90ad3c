// Timings of the row kernels (portable against MMX and SSE2) and of the
// portable fetch and block-matching members.
#include <benchmark/benchmark.h>

#include <vector>

#include "kernels/SmallKernels.h"
#include "kernels/SubpelKernels.h"

namespace {

// The sources hold constant bytes (30 and 200), so the timing suits kernels whose work does not
// depend on pixel values. The buffers are allocated before the loop and stay out of the
// measurement.
void RowBlendBench(benchmark::State& state, mcfi::RowBlendKernel k) {
    const int n = int(state.range(0));
    std::vector<uint8_t> a(static_cast<size_t>(n), 30), b(static_cast<size_t>(n), 200), d(static_cast<size_t>(n));
    for (auto _ : state) {
        k(d.data(), a.data(), b.data(), 100, n);
        benchmark::DoNotOptimize(d.data());
    }
    // Counts output bytes only: n per iteration, although the blend reads two rows of n.
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void RowCopyBench(benchmark::State& state, mcfi::RowCopyKernel k) {
    const int n = int(state.range(0));
    std::vector<uint8_t> a(static_cast<size_t>(n), 30), d(static_cast<size_t>(n));
    for (auto _ : state) {
        k(d.data(), a.data(), n);
        benchmark::DoNotOptimize(d.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void SadBench(benchmark::State& state, const mcfi::SadTable& table) {
    const int pos = int(state.range(0));
    std::vector<uint8_t> cur(64 * 32), ref(64 * 32);
    // The values wrap modulo 256: at i = 20, cur gets 260 - 256 = 4 and ref gets 143.
    for (size_t i = 0; i < cur.size(); ++i) {
        cur[i] = uint8_t(i * 13);
        ref[i] = uint8_t(i * 7 + 3);
    }
    // Looked up once, outside the timed loop. Both blocks start at the first byte of their
    // buffers, so pos must select a kernel that reads nothing before ref.
    const mcfi::SadKernel k = table.QuarterPixelView()[pos];
    for (auto _ : state) benchmark::DoNotOptimize(k(cur.data(), ref.data(), 64, 0x7FFFFFFF));
}

void FetchBench(benchmark::State& state, const mcfi::FetchTable& table) {
    const int pos = int(state.range(0));
    std::vector<uint8_t> src(64 * 32, 77), dst(64 * 32);
    // Value-initialised, so that members not assigned below are not left indeterminate.
    mcfi::BlockKernelArgs args{};
    args.dst = dst.data();
    args.ref_a = src.data();
    args.dst_stride = 64;
    args.src_stride = 64;
    const mcfi::BlockKernel k = table.QuarterPixelView()[pos];
    for (auto _ : state) {
        k(&args);
        benchmark::DoNotOptimize(dst.data());
    }
}

}  // namespace

BENCHMARK_CAPTURE(RowBlendBench, portable, mcfi::RowBlend)->Arg(360)->Arg(1920);
BENCHMARK_CAPTURE(RowBlendBench, mmx, mcfi::RowBlendMmx)->Arg(360)->Arg(1920);
BENCHMARK_CAPTURE(RowBlendBench, sse2, mcfi::RowBlendSse2)->Arg(360)->Arg(1920);
BENCHMARK_CAPTURE(RowCopyBench, portable, mcfi::RowCopy)->Arg(360)->Arg(1920);
BENCHMARK_CAPTURE(RowCopyBench, mmx, mcfi::RowCopyMmx)->Arg(360)->Arg(1920);
// Here Arg is the index into the table's view, not a row length as above: SadBench/sad8x8/5 times
// entry 5.
BENCHMARK_CAPTURE(SadBench, sad8x8, mcfi::SubpelSad8x8Table)->Arg(0)->Arg(5)->Arg(10);
BENCHMARK_CAPTURE(SadBench, sad16x16, mcfi::SubpelSad16x16Table)->Arg(0)->Arg(5)->Arg(10);
BENCHMARK_CAPTURE(FetchBench, fetch8x8, mcfi::SubpelFetch8x8Table)->Arg(0)->Arg(5);
BENCHMARK_CAPTURE(FetchBench, fetch16x16, mcfi::SubpelFetch16x16Table)->Arg(0)->Arg(5);

BENCHMARK_MAIN();
