// Speed of the block frame interpolator: whole pictures (a new pair, the same
// pair, the fall-back copy, one second of 24 -> 60) on one or more threads,
// and every kernel slot, in the portable forms, the MMX/SSE forms and the
// widest forms the processor has. Each figure is also given as a multiple of
// one plain copy of a picture of the same size, timed in the same run
// ("x_copy"). The instants of a photographic pair (bench/PhotoClip.h) of a
// 24 -> 60 timeline compare one call per instant with one call for them all,
// and with one call that also estimates the next pair beside them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BfiContext.h"
#include "BfiCpu.h"
#include "BlockFrameInterpolator.h"
#include "BlockFrameInterpolator/picture.h"
#include "PhotoClip.h"

namespace {

using bfitest::Picture;
using Clock = std::chrono::steady_clock;

void CopyPicture(const Picture& src, Picture& dst) {
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < src.plane_height(p); ++y)
            std::memcpy(&dst.at(p, 0, y), src.planes[p] + static_cast<size_t>(y) * (p ? src.stride >> 1 : src.stride),
                        static_cast<size_t>(src.plane_width(p)));
}

// Seconds for one plain copy of a w x h YV12 picture, measured once per size.
double CopySeconds(int w, int h) {
    static std::map<std::pair<int, int>, double> cache;
    auto it = cache.find({w, h});
    if (it != cache.end()) return it->second;
    Picture a(w, h, w, 7), b(w, h, w);
    double best = 1e9;
    for (int rep = 0; rep < 7; ++rep) {
        const int n = 200;
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            CopyPicture(a, b);
            benchmark::DoNotOptimize(b.bytes.data());
            benchmark::ClobberMemory();
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count() / n);
    }
    cache[{w, h}] = best;
    return best;
}

void ReportCopyMultiple(benchmark::State& state, double seconds, int64_t calls, int w, int h) {
    state.counters["x_copy"] = calls ? seconds / static_cast<double>(calls) / CopySeconds(w, h) : 0;
}

void BM_PlainCopy(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Picture a(w, h, w, 7), b(w, h, w);
    for (auto _ : state) {
        CopyPicture(a, b);
        benchmark::DoNotOptimize(b.bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["x_copy"] = 1.0;
}

// Pictures of a textured scene: a steady pan, with an object moving against it
// or without one.
Picture Scene(int w, int h, double pan, int frame, bool object) {
    Picture p(w, h, w);
    const auto tex = bfitest::Texture(pan * frame, 0.5 * frame, 3);
    p.Fill([&](int plane, double x, double y) {
        const double s = plane ? 2.0 : 1.0;
        const bool inside =
            object && x * s > w / 3.0 - 2 * frame && x * s < w / 2.0 - 2 * frame && y * s > h / 4.0 && y * s < h / 2.0;
        return inside ? 255 - tex(plane, y, x) : tex(plane, x, y);
    });
    return p;
}

enum Case { kNewPair, kSamePair, kFallback };

// Arguments: width, height, threads (the calling thread included).
void BM_Picture(benchmark::State& state, Case which, uint32_t mask) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    const double pan = which == kFallback ? 2.0 : 1.0;
    std::vector<Picture> frames;
    // Consecutive pairs go back and forth between two pictures, so every pair
    // shows the same amount of motion.
    for (int f = 0; f < 2; ++f) frames.push_back(Scene(w, h, pan, f, which != kFallback));
    BfiContext* ctx = BfiCreateEx(w, h, w, mask);
    if (BfiSetThreads(ctx, threads) != threads) state.SkipWithError("the threads could not be started");
    Picture out(w, h, w);
    int index = 0;
    int num = 300;
    BfiInterpolate(ctx, out.planes, w, num, 1024, frames[0].in(), frames[1].in(), index);
    const bool fell_back = ctx->fallback == 1;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (which == kNewPair)
            ++index;
        else
            num = num == 300 ? 700 : 300;
        BfiInterpolate(ctx, out.planes, w, num, 1024, frames[index & 1].in(), frames[(index + 1) & 1].in(), index);
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    ReportCopyMultiple(state, std::chrono::duration<double>(Clock::now() - t0).count(), state.iterations(), w, h);
    if (fell_back != (which == kFallback)) state.SkipWithError("the scene did not take the intended path");
    BfiDestroy(ctx);
}

// One second of a 24 -> 60 conversion: 60 output pictures, each at its phase
// between the two input pictures around it (in 1024ths, as the filter gives
// them); 24 of them start a new pair, 12 fall on an input picture.
void BM_Second24To60(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    std::vector<Picture> frames;
    for (int f = 0; f < 2; ++f) frames.push_back(Scene(w, h, 1.0, f, true));
    BfiContext* ctx = BfiCreate(w, h, w);
    if (BfiSetThreads(ctx, threads) != threads) state.SkipWithError("the threads could not be started");
    Picture out(w, h, w);
    int second = 0;
    for (auto _ : state) {
        for (int k = 0; k < 60; ++k) {
            const int pos = k * 24;  // in 60ths of an input picture
            const int index = 24 * second + pos / 60;
            const int num = (pos % 60) * 1024 / 60;
            BfiInterpolate(ctx, out.planes, w, num, 1024, frames[index & 1].in(), frames[(index + 1) & 1].in(), index);
            benchmark::DoNotOptimize(out.bytes.data());
            benchmark::ClobberMemory();
        }
        ++second;
    }
    BfiDestroy(ctx);
}

// The pairs of a 24 -> 60 timeline alternate between three instants (the
// first on the earlier picture) and two; each run takes the two in turn, so a
// figure is the mean time of one pair. Arguments: width, height, threads.
const std::vector<int32_t>& PairPhases(int pair) {
    static const std::vector<int32_t> even = {0, 24 * 1024 / 60, 48 * 1024 / 60};
    static const std::vector<int32_t> odd = {12 * 1024 / 60, 36 * 1024 / 60};
    return pair & 1 ? odd : even;
}

// Two pictures of the photographic clip, rendered once per size.
const std::vector<Picture>& PhotoPair(int w, int h) {
    static std::map<std::pair<int, int>, std::vector<Picture>> cache;
    auto it = cache.find({w, h});
    if (it != cache.end()) return it->second;
    const kvbench::PhotoClip clip(w, h);
    std::vector<Picture> frames;
    for (int k = 0; k < 2; ++k) {
        Picture p(w, h, w);
        clip.Render(k, false, p.bytes.data());
        frames.push_back(p);
    }
    return cache[{w, h}] = frames;
}

enum class Calls { kPerInstant, kOne, kOneAhead };

void BM_PairInstants(benchmark::State& state, Calls calls) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int32_t threads = static_cast<int32_t>(state.range(2));
    const std::vector<Picture>& frames = PhotoPair(w, h);
    BfiContext* ctx = BfiCreate(w, h, w);
    if (BfiSetThreads(ctx, threads) != threads) state.SkipWithError("the threads could not be started");
    std::vector<Picture> outs(3, Picture(w, h, w));
    int index = 0, composed = 0, fell_back = 0;
    const auto run_pair = [&] {
        const std::vector<int32_t>& nums = PairPhases(index);
        const uint8_t* const* prev = frames[index & 1].in();
        const uint8_t* const* cur = frames[(index + 1) & 1].in();
        if (calls == Calls::kPerInstant) {
            for (size_t k = 0; k < nums.size(); ++k)
                BfiInterpolate(ctx, outs[k].planes, w, nums[k], 1024, prev, cur, index);
        } else {
            BfiPhaseOutput phases[3];
            for (size_t k = 0; k < nums.size(); ++k)
                phases[k] = {{outs[k].planes[0], outs[k].planes[1], outs[k].planes[2]}, nums[k]};
            const int32_t n = static_cast<int32_t>(nums.size());
            if (calls == Calls::kOneAhead)
                BfiInterpolatePhasesAhead(ctx, n, phases, w, 1024, prev, cur, index, prev);
            else
                BfiInterpolatePhases(ctx, n, phases, w, 1024, prev, cur, index);
        }
        ++composed;
        fell_back += BfiFellBack(ctx) == 1;
        ++index;
    };
    run_pair();
    composed = fell_back = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        run_pair();
        benchmark::DoNotOptimize(outs[0].bytes.data());
        benchmark::ClobberMemory();
    }
    ReportCopyMultiple(state, std::chrono::duration<double>(Clock::now() - t0).count(), state.iterations(), w, h);
    // The share of pairs that fell back: the figures are those of composed pairs only when it is 0.
    state.counters["fell_back"] = composed ? static_cast<double>(fell_back) / composed : 0;
    BfiDestroy(ctx);
}

// ---- kernels ----------------------------------------------------------------

constexpr int kStride = 784;  // padded stride of a 720-wide picture

struct KernelData {
    std::vector<uint8_t> src = std::vector<uint8_t>(kStride * 40, 0);
    std::vector<uint8_t> src2 = std::vector<uint8_t>(kStride * 40, 0);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kStride * 40, 0);
    KernelData() {
        uint32_t r = 1;
        for (auto* v : {&src, &src2, &dst})
            for (auto& b : *v) b = static_cast<uint8_t>((r = r * 1664525u + 1013904223u) >> 24);
    }
};

using KernelCall = std::function<void(const BfiKernels&, KernelData&)>;

void BM_Kernel(benchmark::State& state, const KernelCall& call, uint32_t features) {
    BfiKernels k{};
    BfiFillKernels(&k, features);
    KernelData d;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        call(k, d);
        benchmark::ClobberMemory();
    }
    ReportCopyMultiple(state, std::chrono::duration<double>(Clock::now() - t0).count(), state.iterations(), 720, 576);
}

void RegisterKernels() {
    struct Entry {
        std::string name;
        KernelCall call;
    };
    std::vector<Entry> entries;
    for (int p = 0; p < 16; ++p)
        entries.push_back({"luma_interp/" + std::to_string(p), [p](const BfiKernels& k, KernelData& d) {
                               k.luma_interp[p](d.dst.data(), d.src.data(), kStride);
                           }});
    for (int p = 0; p < 4; ++p) {
        entries.push_back({"chroma_interp/" + std::to_string(p), [p](const BfiKernels& k, KernelData& d) {
                               k.chroma_interp[p](d.dst.data(), d.src.data(), kStride / 2);
                           }});
        entries.push_back({"luma_sad/" + std::to_string(p), [p](const BfiKernels& k, KernelData& d) {
                               benchmark::DoNotOptimize(k.luma_sad[p](d.src.data(), d.src2.data(), kStride));
                           }});
        entries.push_back({"chroma_sad/" + std::to_string(p), [p](const BfiKernels& k, KernelData& d) {
                               benchmark::DoNotOptimize(k.chroma_sad[p](d.src.data(), d.src2.data(), kStride / 2));
                           }});
    }
    entries.push_back({"activity", [](const BfiKernels& k, KernelData& d) {
                           benchmark::DoNotOptimize(k.activity(d.src.data(), kStride));
                       }});
    const std::pair<const char*, BfiRectSadFn BfiKernels::*> rects[] = {{"sad_16x8", &BfiKernels::sad_16x8},
                                                                        {"sad_8x16", &BfiKernels::sad_8x16},
                                                                        {"sad_8x4", &BfiKernels::sad_8x4},
                                                                        {"sad_4x8", &BfiKernels::sad_4x8}};
    for (const auto& [name, slot] : rects)
        entries.push_back({name, [slot = slot](const BfiKernels& k, KernelData& d) {
                               benchmark::DoNotOptimize((k.*slot)(d.src.data(), kStride, d.src2.data(), kStride / 2));
                           }});
    const std::pair<const char*, BfiStoreFn BfiKernels::*> stores[] = {
        {"store_luma", &BfiKernels::store_luma},
        {"store_chroma", &BfiKernels::store_chroma},
        {"fade_store_luma", &BfiKernels::fade_store_luma},
        {"fade_store_chroma", &BfiKernels::fade_store_chroma}};
    for (const auto& [name, slot] : stores)
        entries.push_back({name, [slot = slot](const BfiKernels& k, KernelData& d) {
                               (k.*slot)(d.src.data(), d.dst.data(), kStride);
                           }});
    const std::pair<const char*, BfiStoreAvgFn BfiKernels::*> avg_stores[] = {
        {"store_luma_avg", &BfiKernels::store_luma_avg},
        {"store_chroma_avg", &BfiKernels::store_chroma_avg},
        {"fade_store_luma_avg", &BfiKernels::fade_store_luma_avg},
        {"fade_store_chroma_avg", &BfiKernels::fade_store_chroma_avg}};
    for (const auto& [name, slot] : avg_stores)
        entries.push_back({name, [slot = slot](const BfiKernels& k, KernelData& d) {
                               (k.*slot)(d.src.data(), d.src2.data(), d.dst.data(), kStride);
                           }});
    // Row kernels over one 720-wide block row (360 for chroma).
    const std::tuple<const char*, BfiRowsFn BfiKernels::*, int> rows[] = {
        {"flush_rows_luma", &BfiKernels::flush_rows_luma, 720},
        {"flush_rows_chroma", &BfiKernels::flush_rows_chroma, 360},
        {"copy_rows", &BfiKernels::copy_rows, 720}};
    for (const auto& [name, slot, width] : rows)
        entries.push_back({name, [slot = slot, width = width](const BfiKernels& k, KernelData& d) {
                               (k.*slot)(d.dst.data(), d.src.data(), kStride, width, 16, kStride);
                           }});
    for (const Entry& e : entries) {
        benchmark::RegisterBenchmark(("BM_Kernel/" + e.name + "/portable").c_str(), BM_Kernel, e.call, 0u);
        benchmark::RegisterBenchmark(("BM_Kernel/" + e.name + "/mmx_sse").c_str(), BM_Kernel, e.call,
                                     kBfiFeatureMmx | kBfiFeatureSse);
        benchmark::RegisterBenchmark(("BM_Kernel/" + e.name + "/sse2").c_str(), BM_Kernel, e.call,
                                     BfiGetCpuFlags() & ~kBfiFeatureAvx2);
        benchmark::RegisterBenchmark(("BM_Kernel/" + e.name + "/simd").c_str(), BM_Kernel, e.call, BfiGetCpuFlags());
    }
}

// The median of the search's and the projection's vector lists: 1024 random lists taken in
// turn, all of one length, or (length 0) of the lengths the engine passes nearly always, 2, 4
// and 6, mixed as in a photographic pair (about 5 : 3 : 2.5).
void BM_VectorMedian(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<BfiVector> lists(1024 * 16);
    std::vector<int> counts(1024, count);
    uint32_t r = 7;
    const auto next = [&r] { return (r = r * 1664525u + 1013904223u) >> 24; };
    for (auto& v : lists) {
        v.x = static_cast<int32_t>(next()) - 128;
        v.y = static_cast<int32_t>(next()) - 128;
    }
    if (count == 0)
        for (int& c : counts) {
            const uint32_t pick = next() % 21;
            c = pick < 10 ? 2 : pick < 16 ? 4 : 6;
        }
    size_t i = 0;
    for (auto _ : state) {
        const size_t k = i++ & 1023;
        benchmark::DoNotOptimize(BfiVectorMedian(counts[k], &lists[16 * k]));
    }
}
BENCHMARK(BM_VectorMedian)->ArgName("count")->Arg(0)->Arg(2)->Arg(4)->Arg(6)->Arg(7)->Arg(15);

void RegisterPictures() {
    const std::pair<const char*, Case> cases[] = {
        {"new_pair", kNewPair}, {"same_pair", kSamePair}, {"fallback", kFallback}};
    for (const auto& [name, which] : cases) {
        for (const auto& [form, mask] :
             {std::pair{"portable", 0u}, std::pair{"mmx_sse", kBfiFeatureMmx | kBfiFeatureSse},
              std::pair{"sse2", 0xFFFFFFFFu & ~kBfiFeatureAvx2}, std::pair{"simd", 0xFFFFFFFFu}}) {
            auto* b = benchmark::RegisterBenchmark((std::string("BM_Picture/") + name + "/" + form).c_str(), BM_Picture,
                                                   which, mask);
            b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMicrosecond)->UseRealTime();
            for (const int threads : {1, 8, 15}) {
                if (mask != 0xFFFFFFFFu && threads != 1) continue;
                b->Args({720, 576, threads})->Args({1920, 1080, threads});
            }
        }
    }
    auto* second = benchmark::RegisterBenchmark("BM_Second24To60", BM_Second24To60);
    second->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
    for (const int threads : {1, 8, 15}) second->Args({1920, 1080, threads});
    for (const auto& [name, calls] : {std::pair{"one_call_per_instant", Calls::kPerInstant},
                                      std::pair{"one_call", Calls::kOne}, std::pair{"one_call_ahead", Calls::kOneAhead}}) {
        auto* b = benchmark::RegisterBenchmark((std::string("BM_PairInstants/") + name).c_str(), BM_PairInstants,
                                               calls);
        b->ArgNames({"w", "h", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
        b->Args({720, 576, 1})->Args({720, 576, 4});
        for (const int threads : {1, 2, 4, 8, 15}) b->Args({1920, 1080, threads})->Args({3840, 2160, threads});
    }
    benchmark::RegisterBenchmark("BM_PlainCopy", BM_PlainCopy)
        ->Args({720, 576})
        ->Args({1920, 1080})
        ->Args({3840, 2160})
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    RegisterPictures();
    RegisterKernels();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
