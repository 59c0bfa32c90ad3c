// Methods 4 "vtlin", 5 "vtmed" and 7 "kpad" against reference formulas on
// every size from each method's minimum, plus the exact rows of small cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DeintTestSupport.h"

using namespace deinttest;

namespace {

// Rows 0 to 2F - 1: kept rows copied when c, each synthesised row between two
// kept rows from fn(above, woven, below), an edge row a copy of its one kept
// neighbour.
template <typename Fn>
void RefLines(PlaneRows& out, const PlaneRows& w, int p, int c, Fn fn) {
    const int f = int(w.size()) >> 1;
    if (f < 1) return;
    for (int r = 0; r < 2 * f; ++r) {
        const bool kept = (r & 1) == (p ? 0 : 1);
        if (kept) {
            if (c) out[size_t(r)] = w[size_t(r)];
            continue;
        }
        const bool above = r - 1 >= 0, below = r + 1 < 2 * f;
        for (size_t x = 0; x < out[size_t(r)].size(); ++x) {
            if (above && below)
                out[size_t(r)][x] = uint8_t(fn(w[size_t(r - 1)][x], w[size_t(r)][x], w[size_t(r + 1)][x]));
            else
                out[size_t(r)][x] = above ? w[size_t(r - 1)][x] : w[size_t(r + 1)][x];
        }
    }
}

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

void RefVtlinPlane(PlaneRows& out, const PlaneRows& w, int p, int c) {
    const int h = int(w.size());
    if (h < 2) return;
    static const int taps[7] = {14, -70, 113, 142, 113, -70, 14};
    for (int r = 0; r < h; ++r) {
        const bool kept = (r & 1) == (p ? 0 : 1);
        if (kept) {
            if (c) out[size_t(r)] = w[size_t(r)];
            continue;
        }
        for (size_t x = 0; x < out[size_t(r)].size(); ++x) {
            int s = 128;
            for (int i = 0; i < 7; ++i) {
                int j = r - 3 + i;
                while (j < 0) j += 2;
                while (j >= h) j -= 2;
                s += taps[i] * w[size_t(j)][x];
            }
            s >>= 8;
            out[size_t(r)][x] = uint8_t(std::clamp(s, 0, 255));
        }
    }
}

TEST(DeintVtlin, MatchesReferenceEverySize) {
    const std::string err = SweepMethod({kDeintMethodVtlin, kDeintFourccYV12}, [](auto& out, const SweepCtx& ctx) {
        if (ctx.output == 0 && ctx.prev == nullptr) return RefBobPicture(out, ctx);
        const auto& partner = ctx.output == 0 ? *ctx.prev : ctx.cur;
        for (size_t pl = 0; pl < out.size(); ++pl)
            RefVtlinPlane(out[pl], WovenRows(ctx.cur[pl], partner[pl], ctx.p), ctx.p, ctx.c);
    });
    EXPECT_EQ(err, "");
}

TEST(DeintVtmed, MatchesReferenceEverySize) {
    const std::string err = SweepMethod({kDeintMethodVtmed, kDeintFourccYV12}, [](auto& out, const SweepCtx& ctx) {
        RefBobPicture(out, ctx);
        if (ctx.output == 0 && ctx.prev == nullptr) return;
        const auto& partner = ctx.output == 0 ? *ctx.prev : ctx.cur;
        // Luma: the median rule over the same rows.
        RefLines(out[0], WovenRows(ctx.cur[0], partner[0], ctx.p), ctx.p, ctx.c, Median);
    });
    EXPECT_EQ(err, "");
}

int32_t g_t = 8;
int KpadFn(int a, int o, int b) {
    const int da = o - a, db = o - b;
    const bool combs = std::abs(da) > g_t && std::abs(db) > g_t && ((da >= 0) == (db >= 0));
    return combs ? (a + b + 1) >> 1 : o;
}

TEST(DeintKpad, MatchesReferenceEverySize) {
    for (int32_t t : {8, 0, 30, -1}) {
        SweepSetup setup{kDeintMethodKpad, kDeintFourccYV12};
        setup.min_rows = 4;
        setup.max_rows = t == 8 ? 40 : 16;  // the default threshold over every size, the others over small ones
        setup.call_params = t == 8 ? nullptr : &t;
        setup.call_count = t == 8 ? 0 : 1;
        g_t = t;
        const std::string err = SweepMethod(setup, [](auto& out, const SweepCtx& ctx) {
            if (ctx.output == 0 && ctx.prev == nullptr) return RefBobPicture(out, ctx);
            const auto& partner = ctx.output == 0 ? *ctx.prev : ctx.cur;
            for (size_t pl = 0; pl < out.size(); ++pl)
                RefLines(out[pl], WovenRows(ctx.cur[pl], partner[pl], ctx.p), ctx.p, ctx.c, KpadFn);
        });
        EXPECT_EQ(err, "") << "threshold " << t;
    }
}

// Two or more per-call parameters leave the threshold at 8.
TEST(DeintKpad, OnlyOneCallParameterSetsTheThreshold) {
    const int32_t two[2] = {0, 0};
    SweepSetup setup{kDeintMethodKpad, kDeintFourccYV12};
    setup.min_rows = 4;
    setup.max_rows = 9;
    setup.call_params = two;
    setup.call_count = 2;
    g_t = 8;
    const std::string err = SweepMethod(setup, [](auto& out, const SweepCtx& ctx) {
        if (ctx.output == 0 && ctx.prev == nullptr) return RefBobPicture(out, ctx);
        const auto& partner = ctx.output == 0 ? *ctx.prev : ctx.cur;
        for (size_t pl = 0; pl < out.size(); ++pl)
            RefLines(out[pl], WovenRows(ctx.cur[pl], partner[pl], ctx.p), ctx.p, ctx.c, KpadFn);
    });
    EXPECT_EQ(err, "");
}

TEST(DeintKpad, CreationLimits) {
    const int32_t one[1] = {1};
    for (int h : {-2, 0, 1, 2, 3})
        EXPECT_EQ(DeintCreate(kDeintMethodKpad, 16, h, kDeintFourccYV12, nullptr, 0), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodKpad, 16, 16, kDeintFourccYV12, one, 1), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodKpad, 16, 16, kDeintFourccNV12, nullptr, 0), nullptr);
    DeintInstance* inst = DeintCreate(kDeintMethodKpad, 16, 4, kDeintFourccYV12, nullptr, 0);
    EXPECT_NE(inst, nullptr);
    DeintDestroy(inst);
}

TEST(DeintKpad, ThresholdEdges) {
    // One column, kept rows 0 and 2 (k = 1), candidate row 1.
    struct Case {
        int a, o, b, t, want;
    };
    const Case cases[] = {
        {100, 108, 100, 8, 108},  // exactly T above both: stays
        {100, 109, 100, 8, 100},  // T + 1 above both: average
        {100, 91, 101, 8, 101},   // below both by more than T: average (100 + 101 + 1) >> 1
        {100, 150, 200, 8, 150},  // between: stays
        {100, 100, 200, 8, 100},  // equal to a neighbour: stays
        {100, 100, 50, -1, 75},   // negative T: same sign (zero non-negative) is enough
        {100, 100, 200, -1, 100}, {100, 99, 200, -1, 150}, {100, 160, 200, -1, 160},
    };
    for (const Case& c : cases) {
        uint8_t plane[4] = {uint8_t(c.a), uint8_t(c.o), uint8_t(c.b), 0};
        uint8_t out[4] = {0, 0, 0, 0};
        DeintKpadPlane(plane, plane + 1, out, 1, 1, 1, 4, 1, 1, c.t);
        EXPECT_EQ(out[1], c.want) << c.a << " " << c.o << " " << c.b << " T " << c.t;
        EXPECT_EQ(out[0], c.a);
        EXPECT_EQ(out[2], c.b);
        EXPECT_EQ(out[3], c.b);  // the last row has no kept row below
    }
}

TEST(DeintVtmed, MedianExamples) {
    struct Case {
        int above, partner, below, want;
    };
    for (const Case& c : {Case{10, 102, 30, 30}, Case{10, 20, 30, 20}, Case{30, 0, 10, 10}}) {
        uint8_t plane[4] = {uint8_t(c.above), uint8_t(c.partner), uint8_t(c.below), 0};
        uint8_t out[4] = {};
        DeintVtmedPlane(out, plane, plane + 1, 1, 1, 1, 4, 1, 1);
        EXPECT_EQ(out[1], c.want);
    }
}

// A one-column plane whose woven rows are given.
uint8_t VtlinAt(const std::vector<uint8_t>& w, int r, int p) {
    const int h = int(w.size());
    std::vector<uint8_t> out(w.size(), 0);
    DeintVtlinPlane(out.data(), out.data() + 1, w.data(), w.data() + 1, 1, 1, 1, h, p, 1);
    return out[size_t(r)];
}

TEST(DeintVtlin, RampConstantAndClamps) {
    std::vector<uint8_t> ramp(20), flat(20, 77);
    for (int r = 0; r < 20; ++r) ramp[size_t(r)] = uint8_t(10 * r);
    for (int r = 3; r + 3 < 20; r += 2) EXPECT_EQ(VtlinAt(ramp, r, 1), 10 * r) << r;
    for (int r = 4; r + 3 < 20; r += 2) EXPECT_EQ(VtlinAt(ramp, r, 0), 10 * r) << r;
    for (int r = 0; r < 20; ++r) EXPECT_EQ(VtlinAt(flat, r, r & 1 ? 1 : 0), 77) << r;
    // Kept rows (odd offsets from r) of 255, partner rows r +- 2 of 0, r of 255.
    std::vector<uint8_t> hi(13, 255), lo(13, 0);
    hi[4] = hi[8] = 0;
    lo[4] = lo[8] = 255;
    EXPECT_EQ(VtlinAt(hi, 6, 0), 255);
    EXPECT_EQ(VtlinAt(lo, 6, 0), 0);
}

// Chroma of 243 rows at a luma height of 486: vtlin writes nothing below.
TEST(DeintVtlin, ChromaOfOddRowCount) {
    const int w = 8, h = 486;
    Picture cur(kDeintFourccYV12, w, h, w, true), out(kDeintFourccYV12, w, h, w, true);
    Rng rng(4);
    cur.Fill(rng);
    DeintInstance* inst = DeintCreate(kDeintMethodVtlin, w, h, kDeintFourccYV12, nullptr, 0);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output2 = out.Out();
    d.in_stride = d.out_stride = w;
    ASSERT_EQ(DeintProcess(inst, &d), 0);
    EXPECT_TRUE(out.Intact());
    DeintDestroy(inst);
}

}  // namespace
