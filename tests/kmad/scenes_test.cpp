// Method 9 on progressive clips woven into interlaced pictures: still
// content, a horizontal pan and a moving edge, compared with the progressive
// source; and the same decisions and pictures from every kernel form.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "DeintKmad.h"
#include "MadPictures.h"

using namespace madtest;

namespace {

using FrameFn = std::function<uint8_t(int plane, int t, int x, int y)>;

// Runs method 9 over `pictures` woven pictures (picture n: top field from
// progressive frame 2n, bottom from 2n + 1, top first) and calls check with
// each output and the frame of its kept field's instant.
struct Woven {
    int32_t w, h;
    std::vector<std::unique_ptr<Pic>> pics;
    Woven(int32_t w_, int32_t h_, int pictures, const FrameFn& frame) : w(w_), h(h_) {
        for (int n = 0; n < pictures; ++n) {
            pics.push_back(std::make_unique<Pic>(w, h, w));
            for (int p = 0; p < 3; ++p) {
                const deinttest::GuardedPlane& g = pics.back()->plane(p);
                for (int32_t y = 0; y < g.rows(); ++y)
                    for (int32_t x = 0; x < g.width(); ++x) g.row(y)[x] = frame(p, 2 * n + (y & 1), x, y);
            }
        }
    }
};

// Output planes of one run: [picture][output 0/1] -> rows of plane p.
struct RunResult {
    std::vector<std::array<std::array<Rows, 3>, 2>> out;
    std::vector<std::vector<MadBlockRecord>> records;  // after each picture
};

RunResult RunMethod9(const Woven& clip, int32_t grid, const uint32_t* force_flags = nullptr) {
    RunResult res;
    DeintInstance* inst = DeintCreate(kDeintMethodKmad, clip.w, clip.h, kDeintFourccYV12, &grid, 1);
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return res;
    MadContext* ctx = static_cast<DeintMadHandle*>(inst->method_handle)->context;
    if (force_flags) MadSelectKernelsFor(ctx, *force_flags);
    Pic o1(clip.w, clip.h, clip.w), o2(clip.w, clip.h, clip.w);
    const int n_pics = int(clip.pics.size());
    for (int n = 0; n < n_pics; ++n) {
        DeintFrameDesc d = deinttest::EmptyDesc();
        d.output1 = o1.pic.Out();
        d.output2 = o2.pic.Out();
        if (n > 0) d.previous = clip.pics[size_t(n - 1)]->pic.In();
        d.current = clip.pics[size_t(n)]->pic.In();
        if (n + 1 < n_pics) d.next = clip.pics[size_t(n + 1)]->pic.In();
        d.in_stride = d.out_stride = clip.w;
        d.deint_flags = kDeintFlagTopFirst;
        d.sequence = n;
        EXPECT_EQ(DeintProcess(inst, &d), 0);
        res.out.push_back({});
        for (int p = 0; p < 3; ++p) {
            res.out.back()[0][size_t(p)] = o1.PlaneRows(p);
            res.out.back()[1][size_t(p)] = o2.PlaneRows(p);
        }
        res.records.emplace_back(ctx->blocks, ctx->blocks + ctx->blocks_x * ctx->blocks_y);
    }
    DeintDestroy(inst);
    return res;
}

Rows FrameRows(int32_t w, int32_t h, int plane, int t, const FrameFn& frame) {
    const int32_t pw = plane ? w / 2 : w, ph = plane ? h / 2 : h;
    Rows r(static_cast<size_t>(ph), std::vector<uint8_t>(static_cast<size_t>(pw)));
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) r[size_t(y)][size_t(x)] = frame(plane, t, x, y);
    return r;
}

// Number of bytes in which two planes differ (compact failure messages).
int64_t Differences(const Rows& a, const Rows& b) {
    if (a.size() != b.size()) return -1;
    int64_t n = 0;
    for (size_t r = 0; r < a.size(); ++r)
        for (size_t x = 0; x < a[r].size(); ++x) n += a[r][x] != b[r][x];
    return n;
}

// A natural-looking texture wider than the pictures: detail in every
// direction, smooth enough that line averaging predicts it roughly, with a
// little noise.
std::vector<uint8_t> Texture(int32_t w, int32_t h, uint64_t seed) {
    Rng rng(seed);
    std::vector<uint8_t> t(size_t(w) * size_t(h));
    const double fx = 0.31 + double(seed % 5) * 0.01;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double v = 128 + 55 * std::sin(x * fx + 1.7 * std::sin(y * 0.23)) +
                             45 * std::sin(y * 0.41 + x * 0.05) + int(rng.Below(5)) - 2;
            t[size_t(y) * size_t(w) + size_t(x)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    return t;
}

TEST(MadScenes, StaticSceneIsWovenExactlyOnceWarm) {
    const int32_t w = 96, h = 64;
    const std::vector<uint8_t> tex = Texture(w, h, 51);
    const FrameFn still = [&](int p, int, int x, int y) {
        return uint8_t(tex[size_t(y) * size_t(w) + size_t(x)] ^ uint8_t(p * 85));
    };
    const Woven clip(w, h, 6, still);
    for (int32_t grid = 0; grid <= 1; ++grid) {
        const RunResult res = RunMethod9(clip, grid);
        // The last picture's second field has no field after it: from the
        // estimate alone.
        for (size_t n = 2; n < res.out.size(); ++n)
            for (int o = 0; o < (n + 1 < res.out.size() ? 2 : 1); ++o)
                for (int p = 0; p < 3; ++p)
                    EXPECT_EQ(Differences(res.out[n][size_t(o)][size_t(p)], FrameRows(w, h, p, int(2 * n) + o, still)),
                              0)
                        << "grid " << grid << " picture " << n << " output " << o << " plane " << p;
    }
}

TEST(MadScenes, HorizontalPanIsReconstructedAwayFromTheBorders) {
    const int32_t w = 128, h = 96, tw = 256;
    const std::vector<uint8_t> tex = Texture(tw, h, 52);
    // One pixel to the left per field time.
    const FrameFn pan = [&](int p, int t, int x, int y) {
        const int32_t sx = p ? 2 * x + t : x + t;
        const int32_t sy = p ? 2 * y : y;
        return uint8_t(tex[size_t(sy) * size_t(tw) + size_t(sx % tw)] ^ uint8_t(p * 85));
    };
    const Woven clip(w, h, 6, pan);
    for (int32_t grid = 0; grid <= 1; ++grid) {
        const RunResult res = RunMethod9(clip, grid);
        for (size_t n = 2; n + 1 < res.out.size(); ++n)
            for (int o = 0; o < 2; ++o) {
                const Rows truth = FrameRows(w, h, 0, int(2 * n) + o, pan);
                const Rows& got = res.out[n][size_t(o)][0];
                int64_t wrong = 0;
                for (int32_t y = 16; y < h - 16; ++y)
                    for (int32_t x = 24; x < w - 24; ++x)
                        wrong += got[size_t(y)][size_t(x)] != truth[size_t(y)][size_t(x)];
                EXPECT_EQ(wrong, 0) << "grid " << grid << " picture " << n << " output " << o;
            }
        // The interior blocks found the pan (A moved one pixel right, B left);
        // a few smooth ones may match as well at a neighbouring vector.
        int32_t found = 0, inner = 0;
        const int32_t cols = grid ? (w - 1) >> 3 : (w + 7) / 12, rows = grid ? (h - 1) >> 3 : (h + 7) / 12;
        for (int32_t by = 2; by < rows - 2; ++by)
            for (int32_t bxx = 2; bxx < cols - 2; ++bxx) {
                const MadBlockRecord& r = res.records[3][size_t(by * cols + bxx)];
                ++inner;
                found += r.sym_vx == 1 && r.sym_vy == 0 && r.ref_vx[0] == 1 && r.ref_vy[0] == 0;
            }
        EXPECT_GE(found * 10, inner * 8) << "grid " << grid << ": " << found << " of " << inner;
    }
}

TEST(MadScenes, MovingVerticalEdgeDoesNotComb) {
    const int32_t w = 128, h = 64;
    // A dark left part and a bright right part, the edge moving right by two
    // pixels per field time, over a faint vertical texture.
    const FrameFn edge = [](int p, int t, int x, int y) {
        const int32_t ex = p ? (40 + 2 * t) / 2 : 40 + 2 * t;
        return uint8_t((x < ex ? 40 : 200) + ((y * 7 + x * 3) % 5));
    };
    const Woven clip(w, h, 8, edge);
    for (int32_t grid = 0; grid <= 1; ++grid) {
        const RunResult res = RunMethod9(clip, grid);
        for (size_t n = 1; n < res.out.size(); ++n)
            for (int o = 0; o < 2; ++o) {
                const int t = int(2 * n) + o, truth = 40 + 2 * t;
                const Rows& got = res.out[n][size_t(o)][0];
                for (int32_t y = 0; y < h; ++y) {
                    int32_t cross = 0;
                    while (cross < w && got[size_t(y)][size_t(cross)] < 120) ++cross;
                    EXPECT_LE(std::abs(cross - truth), 1)
                        << "grid " << grid << " picture " << n << " output " << o << " row " << y;
                }
            }
    }
}

TEST(MadScenes, EveryKernelFormGivesTheSameDecisionsAndPictures) {
    const int32_t w = 112, h = 72, tw = 256;
    const std::vector<uint8_t> tex = Texture(tw, h * 2, 53);
    const FrameFn scene = [&](int p, int t, int x, int y) {
        // Texture moving right and down in the upper half, still below.
        const bool moving = y < (p ? h / 4 : h / 2);
        const int32_t sx = (p ? 2 * x : x) + (moving ? 3 * t : 0), sy = (p ? 2 * y : y) + (moving ? t : 0);
        return uint8_t(tex[size_t(sy % (2 * h)) * size_t(tw) + size_t(sx % tw)] / (x % 17 < 8 ? 1 : 3));
    };
    const Woven clip(w, h, 5, scene);
    for (int32_t grid = 0; grid <= 1; ++grid) {
        const uint32_t portable = 0;
        const RunResult ref = RunMethod9(clip, grid, &portable);
        for (uint32_t flags : FeatureWords()) {
            const RunResult got = RunMethod9(clip, grid, &flags);
            bool same = ref.out.size() == got.out.size();
            for (size_t n = 0; same && n < ref.out.size(); ++n)
                for (int o = 0; o < 2; ++o)
                    for (int p = 0; p < 3; ++p)
                        same = same &&
                               Differences(ref.out[n][size_t(o)][size_t(p)], got.out[n][size_t(o)][size_t(p)]) == 0;
            EXPECT_TRUE(same) << "flags " << flags << " grid " << grid;
            ASSERT_EQ(ref.records.size(), got.records.size());
            for (size_t n = 0; n < ref.records.size(); ++n)
                EXPECT_EQ(0, std::memcmp(ref.records[n].data(), got.records[n].data(),
                                         ref.records[n].size() * sizeof(MadBlockRecord)))
                    << "flags " << flags << " grid " << grid << " picture " << n;
        }
    }
}

}  // namespace
