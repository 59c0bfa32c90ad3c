// Time per process call of frame and field engines for a new input pair, the
// same pair again and a restart, also given as a multiple of one plain copy of
// the same picture (all planes) measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "MCFrameInterpolation.h"

namespace {

// Owns one 4:2:0 picture in a single buffer, with desc pointing into it. The plane at index 2
// directly follows luma and index 1 comes last: at 720x576 they start at bytes 414720 and 518400
// of 622080. A copied Frame would keep pointing into the source's buffer, so elements are built in
// place.
struct Frame {
    Frame(int w, int h) : w(w), h(h), bytes(size_t(w) * h * 3 / 2) {
        desc = {};
        desc.planes[0] = bytes.data();
        desc.planes[2] = bytes.data() + size_t(w) * h;
        desc.planes[1] = desc.planes[2] + size_t(w / 2) * (h / 2);
        desc.stride = w;
        desc.fourcc = mcfi::kFourccYV12;
    }
    // Each step of k shifts the luma pattern 3 pixels to the right. Luma stays within 128 +/- 90,
    // so the cast to a byte never wraps; the chroma ramp wraps on purpose-free modulo 256
    // arithmetic.
    void Pan(int k) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bytes[size_t(y) * w + x] = uint8_t(128 + 60 * std::sin((x - 3 * k) * 0.11 + 0.5 * std::sin(y * 0.07)) +
                                                   30 * std::cos(y * 0.13));
        for (size_t i = size_t(w) * h; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + k);
    }
    int w, h;
    std::vector<uint8_t> bytes;
    mcfi::PictureDesc desc;
};

enum class Kind { kNewPair, kSamePair, kRestart };

// Seconds per copy of a picture of `bytes` bytes.
double CopySeconds(size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    const int reps = 50;
    const auto t0 = std::chrono::steady_clock::now();
    // The mean of all repetitions; the two barriers keep the compiler from dropping copies whose
    // result is never read.
    for (int i = 0; i < reps; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void EngineCall(benchmark::State& state, int w, int h, int field, Kind kind) {
    mcfi::McfiContext* e = mcfi::McfiCreate(w, h, field);
    const int fh = field ? h / 2 : h;
    Frame pics[3] = {Frame(w, fh), Frame(w, fh), Frame(w, fh)};
    for (int k = 0; k < 3; ++k) pics[k].Pan(k);
    pics[0].desc.parity = 1;
    pics[2].desc.parity = 1;
    Frame out(w, fh);
    // Index 0 passes pictures 1 and 0, index 1 passes 2 and 1: a step of one hands the previous
    // first picture back as the second, while a step of two skips a picture.
    auto call = [&](int32_t index) {
        Frame& first = pics[(index + 1) % 3];
        Frame& second = pics[index % 3];
        // Fields alternate parity from one input to the next.
        first.desc.parity = (index + 1) & 1;
        // Set on every call because three pictures rotate against two parities: picture 0 is
        // second with parity 0 at index 0 and with parity 1 at index 3.
        second.desc.parity = index & 1;
        return field ? mcfi::McfiProcessField(e, &first.desc, &second.desc, &out.desc, 1, 2, index, 0, 0)
                     : mcfi::McfiProcessFrame(e, &first.desc, &second.desc, &out.desc, 1, 2, index, 0, 0);
    };
    int32_t index = 0;
    // Runs before the clock starts, so the same-pair case only times repeats of index 0.
    call(index);
    int64_t calls = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (kind == Kind::kNewPair) index += 1;
        if (kind == Kind::kRestart) index += 2;
        benchmark::DoNotOptimize(call(index));
        ++calls;
    }
    const double per_call =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(calls);
    // Measured after the loop, outside the benchmark's own timing.
    const double copy = CopySeconds(out.bytes.size());
    state.counters["ms_per_call"] = per_call * 1e3;
    state.counters["x_copy"] = per_call / copy;
    mcfi::McfiDestroy(e);
}

void Register() {
    struct Shape {
        const char* name;
        int w, h, field;
    };
    const Shape shapes[] = {
        {"frame_720x576", 720, 576, 0}, {"frame_1920x1080", 1920, 1080, 0}, {"field_720x576", 720, 576, 1}};
    const std::pair<const char*, Kind> kinds[] = {
        {"new_pair", Kind::kNewPair}, {"same_pair", Kind::kSamePair}, {"restart", Kind::kRestart}};
    for (const Shape& s : shapes)
        for (const auto& [kname, kind] : kinds)
            benchmark::RegisterBenchmark((std::string(s.name) + "/" + kname).c_str(), [s, kind = kind](
                                                                                          benchmark::State& st) {
                EngineCall(st, s.w, s.h, s.field, kind);
            })->Unit(benchmark::kMillisecond);
}

// Initialising this constant registers the benchmarks before main starts.
const int kRegistered = (Register(), 0);

}  // namespace

BENCHMARK_MAIN();
