// How true the made-up pictures of the Interpolate mode are, for the block interpolator, the
// motion-compensated engine ("Highspeed Conversion") and "Adaptive Conversion": clips made here
// are converted 30 -> 60 pictures/s by the filter module in the platform graph, and every picture
// at an instant between two input pictures is compared with the scene rendered at that instant.
// Clips: a textured photograph-like picture panned at 1, 2, 4, 8 and 16 pixels per input picture
// (and a quarter of that downwards), an object moving 8 pixels per picture over a still
// background, and a cut between two slowly panned pictures half way through the clip.
//
// For each clip and engine it prints the mean PSNR-Y (dB) of the made-up pictures and how many of
// them are copies of an input picture (byte for byte), and whether the adaptive pictures are the
// block interpolator's byte for byte; then the conversions' time and whether the adaptive choice
// meets its goals. With --check a goal not met makes the exit status 1.
//
//     engine_quality [--size WxH] [--pictures N] [--check]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FilterChain.h"
#include "QualityScene.h"

namespace {

using Picture = std::vector<uint8_t>;
using kvbench::Photo;

constexpr int64_t kInputRate = 30;
constexpr REFERENCE_TIME kTarget = 166666;  // exactly 60 pictures/s on the filter's rate rules
constexpr int64_t kOutputRate = 60;

REFERENCE_TIME Start(int64_t n, int64_t rate) { return n * 10000000 / rate; }

// The textured picture, moved by (dx, dy), at luma resolution: luma at every pixel, chroma at
// the centre of every 2x2 block. Rows are shared among threads; the render is a pure function of
// position, so the bytes do not depend on the thread count.
Picture RenderPhoto(int32_t w, int32_t h, double dx, double dy, uint32_t seed) {
    std::vector<double> luma(static_cast<size_t>(w) * h), u(luma.size()), v(luma.size());
    auto rows = [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                luma[i] = 118 + 64 * Photo(x + dx, y + dy, seed);
                if ((x & 1) == 0 && (y & 1) == 0) {
                    const double cx = (x + 0.5 + dx) / 2, cy = (y + 0.5 + dy) / 2;
                    const double cu = 128 + 16 * Photo(cx, cy, seed + 1), cv = 128 + 16 * Photo(cx, cy, seed + 2);
                    for (const size_t j : {i, i + 1, i + w, i + w + 1}) {
                        u[j] = cu;
                        v[j] = cv;
                    }
                }
            }
    };
    const int32_t threads = static_cast<int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    const int32_t band = ((h + threads - 1) / threads + 1) & ~1;
    std::vector<std::thread> pool;
    for (int32_t y = 0; y < h; y += band) pool.emplace_back(rows, y, std::min(h, y + band));
    for (std::thread& t : pool) t.join();
    return kvbench::PackYv12(w, h, luma, u, v);
}

struct Clip {
    std::string name;
    std::function<Picture(double t)> render;  // the scene at instant t, in input pictures
};

std::vector<Clip> Clips(int32_t w, int32_t h, uint32_t pictures) {
    std::vector<Clip> clips;
    for (const double speed : {1.0, 2.0, 4.0, 8.0, 16.0}) {
        char name[64];
        std::snprintf(name, sizeof name, "pan %g px/picture", speed);
        clips.push_back({name, [=](double t) { return RenderPhoto(w, h, 500 + speed * t, 300 + speed * t / 4, 11); }});
    }
    auto scene = std::make_shared<kvbench::Scene>(w, h);
    clips.push_back({"object 8 px/picture", [=](double t) { return scene->Render(t, 8); }});
    // The second picture from the middle picture on; instants before it still see the first.
    const double cut = static_cast<double>(pictures / 2);
    clips.push_back({"cut (pan 1 px/picture)", [=](double t) {
                         return t < cut ? RenderPhoto(w, h, 500 + t, 300 + t / 4, 11)
                                        : RenderPhoto(w, h, 2000 + t, 900 + t / 4, 31);
                     }});
    return clips;
}

struct EngineRun {
    bool ok = false;
    std::vector<Picture> outputs;
    double meanPsnr = 0;
    int madeUp = 0;
    int copies = 0;  // made-up pictures equal to an input picture
    KvFramerateStatistics stats{};
};

EngineRun Convert(const std::vector<Picture>& input, int32_t w, int32_t h, DWORD flags) {
    EngineRun run;
    kvbench::FilterChain chain(kvtest::Yv12(w, h, false, Start(1, kInputRate)), KVFR_MODE_INTERPOLATE, kTarget, flags);
    if (!chain.ok) return run;
    for (size_t k = 0; k < input.size(); ++k) {
        kv::graph::SourcePicture p;
        p.bytes = input[k];
        p.start = Start(static_cast<int64_t>(k), kInputRate);
        p.stop = Start(static_cast<int64_t>(k) + 1, kInputRate);
        if (chain.source->Push(p) != S_OK) return run;
    }
    chain.source->DeliverEndOfStream();
    if (!chain.sink->WaitForEndOfStream(600000)) return run;
    for (const kv::graph::ReceivedSample& s : chain.sink->Samples()) run.outputs.push_back(s.bytes);
    kv::ComPtr<IKvFramerateStatistics> stats;
    run.ok = SUCCEEDED(chain.filter->QueryInterface(IID_IKvFramerateStatistics, stats.putVoid())) &&
             SUCCEEDED(stats->GetStatistics(&run.stats));
    return run;
}

// Output picture n lies at Start(n, 60): made up when strictly between two input pictures, and
// then at t = k + fraction of the way from input picture k to k + 1.
bool MadeUpInstant(int64_t n, int64_t* k, double* t) {
    const REFERENCE_TIME at = Start(n, kOutputRate);
    *k = at * kInputRate / 10000000;
    while (Start(*k + 1, kInputRate) <= at) ++*k;
    const REFERENCE_TIME sh = Start(*k, kInputRate), sc = Start(*k + 1, kInputRate);
    if (at == sh) return false;
    *t = static_cast<double>(*k) + static_cast<double>(at - sh) / static_cast<double>(sc - sh);
    return true;
}

void Score(EngineRun* run, const std::vector<Picture>& input, std::map<int64_t, Picture>& truth, const Clip& clip,
           size_t luma) {
    double sum = 0;
    for (size_t n = 0; n < run->outputs.size(); ++n) {
        int64_t k = 0;
        double t = 0;
        if (!MadeUpInstant(static_cast<int64_t>(n), &k, &t)) continue;
        auto it = truth.find(static_cast<int64_t>(n));
        if (it == truth.end()) it = truth.emplace(static_cast<int64_t>(n), clip.render(t)).first;
        const Picture& out = run->outputs[n];
        sum += kvbench::PsnrY(out, it->second, luma);
        run->madeUp += 1;
        if (out == input[static_cast<size_t>(k)] || out == input[static_cast<size_t>(k) + 1]) run->copies += 1;
    }
    run->meanPsnr = run->madeUp > 0 ? sum / run->madeUp : 0;
}

int Usage() {
    std::fprintf(stderr, "usage: engine_quality [--size WxH] [--pictures N] [--check]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t w = 1280, h = 720;
    uint32_t pictures = 30;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--check") {
            check = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string v = argv[++i];
        if (a == "--size") {
            if (std::sscanf(v.c_str(), "%dx%d", &w, &h) != 2 || w < 64 || h < 48 || w > 4000 || h > 3000 || (w & 1) ||
                (h & 1))
                return Usage();
        } else if (a == "--pictures") {
            pictures = static_cast<uint32_t>(std::strtoul(v.c_str(), nullptr, 10));
            if (pictures < 4 || pictures > 600) return Usage();
        } else {
            return Usage();
        }
    }
    if (!kvtest::FilterModule::Get().Loaded()) {
        std::fprintf(stderr, "engine_quality: the filter module does not load\n");
        return 1;
    }
    const size_t luma = static_cast<size_t>(w) * h;
    std::printf(
        "%dx%d, %u pictures 30 -> 60 pictures/s through the filter; made-up pictures: mean PSNR-Y (dB) against the\n"
        "scene rendered at their instant, and how many are copies of an input picture\n\n",
        w, h, pictures);
    std::printf("| clip | block interpolator | copies | motion-compensated | copies | adaptive | copies | adaptive = block |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    const DWORD engines[] = {0, KVFR_FLAG_HIGHSPEED, KVFR_FLAG_ADAPTIVE};
    std::vector<std::string> unmet;
    double seconds[3] = {0, 0, 0};
    int status = 0;
    for (const Clip& clip : Clips(w, h, pictures)) {
        std::vector<Picture> input;
        for (uint32_t k = 0; k < pictures; ++k) input.push_back(clip.render(k));
        std::map<int64_t, Picture> truth;
        EngineRun runs[3];
        for (int e = 0; e < 3; ++e) {
            const auto t0 = std::chrono::steady_clock::now();
            runs[e] = Convert(input, w, h, engines[e]);
            seconds[e] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (!runs[e].ok || runs[e].outputs.size() != 2 * (pictures - 1)) {
                std::fprintf(stderr, "engine_quality: %s: a conversion gave %zu pictures, not %u\n", clip.name.c_str(),
                             runs[e].outputs.size(), 2 * (pictures - 1));
                return 1;
            }
            Score(&runs[e], input, truth, clip, luma);
            // The filter's own count of copies says the same as the bytes.
            if (runs[e].stats.copiedPictures != static_cast<ULONGLONG>(runs[e].copies) ||
                runs[e].stats.madeUpPictures != static_cast<ULONGLONG>(runs[e].madeUp)) {
                std::fprintf(stderr, "engine_quality: %s: the filter counts %llu copies of %llu, the bytes %d of %d\n",
                             clip.name.c_str(), static_cast<unsigned long long>(runs[e].stats.copiedPictures),
                             static_cast<unsigned long long>(runs[e].stats.madeUpPictures), runs[e].copies,
                             runs[e].madeUp);
                status = 1;
            }
        }
        const EngineRun &block = runs[0], &mc = runs[1], &adaptive = runs[2];
        const bool same = adaptive.outputs == block.outputs;
        std::printf("| %s | %.2f | %d/%d | %.2f | %d/%d | %.2f | %d/%d | %s |\n", clip.name.c_str(), block.meanPsnr,
                    block.copies, block.madeUp, mc.meanPsnr, mc.copies, mc.madeUp, adaptive.meanPsnr, adaptive.copies,
                    adaptive.madeUp, same ? "yes" : "no");
        std::fflush(stdout);
        // The goals of the adaptive choice, to the printed precision.
        auto unmetIf = [&](bool failed, const char* goal) {
            if (failed) unmet.push_back(clip.name + ": " + goal);
        };
        unmetIf(adaptive.copies != 0, "a made-up picture is a copy");
        unmetIf(adaptive.meanPsnr < block.meanPsnr - 0.005, "below the block interpolator");
        const ULONGLONG blockPairs = block.stats.blockPairs + block.stats.copiedPairs;
        unmetIf(2 * block.stats.copiedPairs > blockPairs && adaptive.meanPsnr < mc.meanPsnr - 0.5 - 0.005,
                "more than 0.5 dB below the motion-compensated engine where the block interpolator mostly falls back");
        unmetIf(block.stats.copiedPairs == 0 && !same, "not the block interpolator's bytes where it never falls back");
    }
    std::printf("\nconversion time over all clips (wall, s): block interpolator %.2f, motion-compensated %.2f, "
                "adaptive %.2f\n",
                seconds[0], seconds[1], seconds[2]);
    if (unmet.empty()) std::printf("adaptive: every goal met\n");
    for (const std::string& u : unmet) std::printf("adaptive goal not met: %s\n", u.c_str());
    if (check && !unmet.empty()) status = 1;
    return status;
}
