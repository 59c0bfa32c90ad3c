// Quality figure of every deinterlacing method: a progressive synthetic clip
// is woven into interlaced pictures (top field first), each picture is
// deinterlaced into its two fields' pictures, and the luma of each is
// compared with the progressive picture of its kept field's instant (PSNR).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeintBenchClip.h"
#include "kdeint.h"

using deintbench::Yv12;

int main(int argc, char** argv) {
    int w = 720, h = 576, pictures = 12;
    // Size is taken only when width and height are both given; a single argument leaves 720x576.
    if (argc >= 3) {
        w = std::atoi(argv[1]);
        h = std::atoi(argv[2]);
    }
    std::vector<Yv12> prog, woven;
    for (int t = 0; t < 2 * pictures; ++t) prog.push_back(deintbench::SceneFrame(w, h, t));
    // Woven picture n takes its two fields from progressive frames 2n and 2n + 1, so picture 3
    // holds the instants 6 and 7.
    for (int n = 0; n < pictures; ++n) woven.push_back(deintbench::Weave(prog[size_t(2 * n)], prog[size_t(2 * n + 1)]));
    std::printf("luma PSNR against the progressive source, %dx%d, %d woven pictures\n", w, h, pictures);
    for (uint32_t i = 0; i < kDeintMethodCount; ++i) {
        DeintMethodInfo info;
        DeintGetMethodInfo(i, &info);
        char key[128];
        for (int k = 0; k < 128; ++k) key[k] = char(info.key[k]);
        const int32_t one[1] = {1};
        // The parameter array goes to every method, but its count is 1 only for method 9 and 0 for
        // the rest.
        DeintInstance* inst = DeintCreate(info.method_id, w, h, kDeintFourccYV12, one, info.method_id == 9 ? 1 : 0);
        if (inst == nullptr) {
            std::printf("%-8s (method %u) not available\n", key, info.method_id);
            continue;
        }
        double se = 0;
        int64_t count = 0;
        Yv12 o1(w, h), o2(w, h);
        // The first and last pictures are left out because they lack a neighbour: with 12
        // pictures, n runs from 1 to 10.
        for (int n = 1; n + 1 < pictures; ++n) {
            DeintFrameDesc d;
            std::memset(&d, 0, sizeof(d));
            d.output1 = {o1.y(), o1.u(), o1.v(), nullptr};
            d.output2 = {o2.y(), o2.u(), o2.v(), nullptr};
            const Yv12 &p = woven[size_t(n - 1)], &c = woven[size_t(n)], &x = woven[size_t(n + 1)];
            d.previous = {p.y(), p.u(), p.v(), nullptr};
            d.current = {c.y(), c.u(), c.v(), nullptr};
            d.next = {x.y(), x.u(), x.v(), nullptr};
            d.in_stride = d.out_stride = w;
            d.deint_flags = kDeintFlagTopFirst;
            d.sequence = n;
            DeintProcess(inst, &d);
            // output1 is scored against the earlier instant and output2 against the later one,
            // matching the top-field-first flag.
            const Yv12& ref1 = prog[size_t(2 * n)];
            const Yv12& ref2 = prog[size_t(2 * n + 1)];
            for (size_t k = 0; k < size_t(w) * size_t(h); ++k) {
                const double e1 = double(o1.y()[k]) - ref1.y()[k], e2 = double(o2.y()[k]) - ref2.y()[k];
                // Errors of both outputs and all pictures go into one sum, so the result is the
                // PSNR of the mean error, not a mean of per-picture PSNRs.
                se += e1 * e1 + e2 * e2;
            }
            count += 2 * int64_t(w) * h;
        }
        DeintDestroy(inst);
        const double mse = se / double(count);
        // An exact match would divide by zero, so it reports 99; a mean squared error of 1 gives
        // about 48.13 dB.
        const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99.0;
        std::printf("%-8s (method %u) %6.2f dB\n", key, info.method_id, psnr);
    }
    return 0;
}
