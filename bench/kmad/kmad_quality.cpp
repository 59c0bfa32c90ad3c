// Quality of method 9 ("kmad") against method 3 (line averaging): progressive
// clips are woven into interlaced pictures (top field first), every picture
// is deinterlaced into its two fields' pictures, and the luma of each output
// is compared with the progressive frame of its kept field's instant (PSNR).
// Clips: the deinterlacing benchmark's moving scene, a horizontally panning
// texture and the same texture standing still.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "kdeint.h"
#include "kdeint/DeintBenchClip.h"

using deintbench::Yv12;

namespace {

// Detail in every direction, smooth enough for line averaging to be a fair
// rival, shifted `shift` pixels to the left.
Yv12 TextureFrame(int w, int h, int shift) {
    Yv12 f(w, h);
    auto tex = [](int x, int y) {
        const double v = 128 + 55 * std::sin(x * 0.31 + 1.7 * std::sin(y * 0.23)) + 45 * std::sin(y * 0.41 + x * 0.05);
        return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.y()[size_t(y) * size_t(w) + size_t(x)] = tex(x + shift, y);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            f.u()[size_t(y) * size_t(w / 2) + size_t(x)] = tex(2 * x + shift + 7, 2 * y);
            f.v()[size_t(y) * size_t(w / 2) + size_t(x)] = tex(2 * x + shift + 13, 2 * y + 3);
        }
    return f;
}

double Psnr(uint32_t method, const std::vector<Yv12>& prog, int w, int h) {
    const int pictures = int(prog.size()) / 2;
    std::vector<Yv12> woven;
    for (int n = 0; n < pictures; ++n) woven.push_back(deintbench::Weave(prog[size_t(2 * n)], prog[size_t(2 * n + 1)]));
    const int32_t one[1] = {1};
    DeintInstance* inst = DeintCreate(method, w, h, kDeintFourccYV12, one, method == kDeintMethodKmad ? 1 : 0);
    if (inst == nullptr) return -1;
    double se = 0;
    int64_t count = 0;
    Yv12 o1(w, h), o2(w, h);
    for (int n = 0; n < pictures; ++n) {
        DeintFrameDesc d;
        std::memset(&d, 0, sizeof(d));
        d.output1 = {o1.y(), o1.u(), o1.v(), nullptr};
        d.output2 = {o2.y(), o2.u(), o2.v(), nullptr};
        if (n > 0) d.previous = {woven[size_t(n - 1)].y(), woven[size_t(n - 1)].u(), woven[size_t(n - 1)].v(), nullptr};
        d.current = {woven[size_t(n)].y(), woven[size_t(n)].u(), woven[size_t(n)].v(), nullptr};
        if (n + 1 < pictures)
            d.next = {woven[size_t(n + 1)].y(), woven[size_t(n + 1)].u(), woven[size_t(n + 1)].v(), nullptr};
        d.in_stride = d.out_stride = w;
        d.deint_flags = kDeintFlagTopFirst;
        d.sequence = n;
        DeintProcess(inst, &d);
        if (n == 0 || n + 1 == pictures) continue;  // measured where both neighbours exist
        for (size_t k = 0; k < size_t(w) * size_t(h); ++k) {
            const double e1 = double(o1.y()[k]) - prog[size_t(2 * n)].y()[k];
            const double e2 = double(o2.y()[k]) - prog[size_t(2 * n + 1)].y()[k];
            se += e1 * e1 + e2 * e2;
        }
        count += 2 * int64_t(w) * h;
    }
    DeintDestroy(inst);
    const double mse = se / double(count);
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 720, h = 576;
    const int pictures = 10;
    if (argc >= 3) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
    }
    struct Clip {
        const char* name;
        std::function<Yv12(int)> frame;
    };
    const Clip clips[] = {
        {"moving scene", [&](int t) { return deintbench::SceneFrame(w, h, t); }},
        {"pan 1 px/field", [&](int t) { return TextureFrame(w, h, t); }},
        {"pan 3 px/field", [&](int t) { return TextureFrame(w, h, 3 * t); }},
        {"still texture", [&](int) { return TextureFrame(w, h, 0); }},
    };
    std::printf("luma PSNR against the progressive source, %dx%d, %d woven pictures (dB; 99 = exact)\n", w, h,
                pictures);
    std::printf("%-16s %10s %10s\n", "clip", "kmad (9)", "bob (3)");
    for (const Clip& c : clips) {
        std::vector<Yv12> prog;
        for (int t = 0; t < 2 * pictures; ++t) prog.push_back(c.frame(t));
        std::printf("%-16s %10.2f %10.2f\n", c.name, Psnr(kDeintMethodKmad, prog, w, h),
                    Psnr(kDeintMethodBob, prog, w, h));
    }
    return 0;
}
