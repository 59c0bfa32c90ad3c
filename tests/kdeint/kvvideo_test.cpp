// Method 6 "kvvideo": weave plus the comb-repair pass, against a reference on
// every even size from 4 rows, the contiguous fast paths against the work
// frames, the threshold, mark and parameter rules, and chroma planes repaired
// each on its own.
#include <gtest/gtest.h>

#include <cstring>

#include "DeintTestSupport.h"

using namespace deinttest;

namespace {

// The repaired plane of a woven plane.
PlaneRows RefRepair(const PlaneRows& w, int t, int k, bool luma, int32_t mark) {
    PlaneRows out = w;
    const int h = int(w.size());
    for (int y = 1; y + 1 < h; ++y) {
        if ((y & 1) == (k ? 0 : 1)) continue;  // kept line
        const int width = int(w[size_t(y)].size());
        auto raw = [&](int x) {
            const int a = w[size_t(y - 1)][size_t(x)], b = w[size_t(y)][size_t(x)], c = w[size_t(y + 1)][size_t(x)];
            return std::abs(a - b) > t && std::abs(c - b) > t && ((b <= a) == (b <= c));
        };
        for (int x = 0; x < width; ++x) {
            const int g = x / 8;
            const bool left = x - 1 >= 0 && (x - 1) / 8 == g && raw(x - 1);
            const bool right = x + 1 < width && (x + 1) / 8 == g && raw(x + 1);
            const bool combed = t == 0 || (raw(x) && (left || right));
            if (!combed) continue;
            int v = Avg(w[size_t(y - 1)][size_t(x)], w[size_t(y + 1)][size_t(x)]);
            if (luma) v &= int((uint64_t(int64_t(mark) - 1) >> (8 * (x % 8))) & 0xFF);
            out[size_t(y)][size_t(x)] = uint8_t(v);
        }
    }
    return out;
}

RefPicture RefKvvideo(int t, int32_t mark) {
    return [t, mark](std::vector<PlaneRows>& out, const SweepCtx& ctx) {
        if (ctx.output == 0 && ctx.prev == nullptr) return RefBobPicture(out, ctx);
        const auto& partner = ctx.output == 0 ? *ctx.prev : ctx.cur;
        for (size_t pl = 0; pl < out.size(); ++pl) {
            const PlaneRows rep = RefRepair(WovenRows(ctx.cur[pl], partner[pl], ctx.p), t, ctx.p, pl == 0, mark);
            for (size_t r = 0; r < rep.size(); ++r) {
                const bool kept = int(r & 1) == (ctx.p ? 0 : 1);
                if (!kept || ctx.c) out[pl][r] = rep[r];
            }
        }
    };
}

TEST(DeintKvvideo, MatchesReferenceEverySize) {
    SweepSetup setup{kDeintMethodKvvideo, kDeintFourccYV12};
    setup.min_rows = 4;
    setup.row_step = 2;
    setup.widths = {1, 3, 8, 17, 33};
    EXPECT_EQ(SweepMethod(setup, RefKvvideo(5, 0)), "");
}

TEST(DeintKvvideo, ThresholdAndMark) {
    struct Case {
        int32_t t, mark;
    };
    for (const Case c :
         {Case{0, 0}, Case{0, 1}, Case{255, 0}, Case{20, 1}, Case{3, 0x1234}, Case{300, 0}, Case{-4, 1}}) {
        const int32_t params[2] = {c.t, c.mark};
        const int t = c.t < 0 ? 0 : c.t > 255 ? 255 : c.t;
        // Through creation parameters ...
        SweepSetup setup{kDeintMethodKvvideo, kDeintFourccYV12};
        setup.min_rows = 4;
        setup.max_rows = 14;
        setup.row_step = 2;
        setup.widths = {9, 20};
        setup.create_params = params;
        setup.create_count = 2;
        EXPECT_EQ(SweepMethod(setup, RefKvvideo(t, c.mark)), "") << c.t << " " << c.mark;
        // ... and through exactly two per-call parameters, which override them.
        const int32_t other[2] = {7, 0};
        setup.create_params = other;
        setup.call_params = params;
        setup.call_count = 2;
        EXPECT_EQ(SweepMethod(setup, RefKvvideo(t, c.mark)), "") << c.t << " " << c.mark;
    }
    // One or three per-call parameters are ignored.
    const int32_t three[3] = {0, 1, 2};
    SweepSetup setup{kDeintMethodKvvideo, kDeintFourccYV12};
    setup.min_rows = 4;
    setup.max_rows = 10;
    setup.row_step = 2;
    setup.widths = {9};
    setup.call_params = three;
    for (int32_t n : {1, 3}) {
        setup.call_count = n;
        EXPECT_EQ(SweepMethod(setup, RefKvvideo(5, 0)), "") << n;
    }
}

TEST(DeintKvvideo, CreationRules) {
    const int32_t p2[2] = {5, 0};
    const int32_t p3[3] = {5, 0, 0};
    for (int h : {-2, 0, 1, 2, 3, 5, 7, 99})
        EXPECT_EQ(DeintCreate(kDeintMethodKvvideo, 16, h, kDeintFourccYV12, nullptr, 0), nullptr) << h;
    EXPECT_EQ(DeintCreate(kDeintMethodKvvideo, 0, 16, kDeintFourccYV12, nullptr, 0), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodKvvideo, 16, 16, kDeintFourccNV12, nullptr, 0), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodKvvideo, 16, 16, kDeintFourccYV12, p3, 3), nullptr);
    EXPECT_EQ(DeintCreate(kDeintMethodKvvideo, 16, 16, kDeintFourccYV12, nullptr, 1), nullptr);
    for (int32_t n : {0, 1, 2}) {
        DeintInstance* inst = DeintCreate(kDeintMethodKvvideo, 16, 4, kDeintFourccYV12, p2, n);
        EXPECT_NE(inst, nullptr);
        DeintDestroy(inst);
    }
}

TEST(DeintKvvideo, FrameRefusesStridesNotMultipleOf16) {
    std::vector<uint8_t> src(24 * 8 * 2, 1), dst(24 * 8 * 2, 2);
    const DeintConstPlanes s{src.data(), src.data() + 24 * 8 + 60, src.data() + 24 * 8, nullptr};
    const DeintPlanes d{dst.data(), dst.data() + 24 * 8 + 60, dst.data() + 24 * 8, nullptr};
    EXPECT_EQ(DeintKvvideoFrame(s, d, 24, 24, 16, 8, 5, 1, 0), -1);
    EXPECT_EQ(dst, std::vector<uint8_t>(24 * 8 * 2, 2));
}

// One YV12 frame in one block (luma, V, U), as decoders hand them out.
struct Frame {
    int w, h, stride;
    std::vector<uint8_t> buf;
    Frame(int w_, int h_, int stride_) : w(w_), h(h_), stride(stride_), buf(size_t(stride_ * h_ * 3 / 2) + 64, 0) {}
    uint8_t* y() { return buf.data(); }
    uint8_t* v() { return y() + stride * h; }
    uint8_t* u() { return v() + (stride / 2) * (h / 2); }
    DeintPlanes Out() { return {y(), u(), v(), nullptr}; }
    DeintConstPlanes In() { return {y(), u(), v(), nullptr}; }
};

// The contiguous paths (source read in place, output written in place) give
// the same pictures as the work frames.
TEST(DeintKvvideo, ContiguousPathsEqualWorkFrames) {
    const int w = 40, h = 22;
    for (int stride : {48, 64, 40}) {
        for (uint32_t flags : {0u, 1u, 6u, 7u}) {
            Frame cur(w, h, stride), prev(w, h, stride), a1(w, h, stride), a2(w, h, stride);
            Rng rng(uint64_t(stride) + flags);
            for (auto& b : cur.buf) b = rng.Byte();
            for (auto& b : prev.buf) b = rng.Byte();
            DeintInstance* inst = DeintCreate(kDeintMethodKvvideo, w, h, kDeintFourccYV12, nullptr, 0);
            DeintFrameDesc d = EmptyDesc();
            d.current = cur.In();
            d.previous = prev.In();
            d.output1 = a1.Out();
            d.output2 = a2.Out();
            d.in_stride = d.out_stride = stride;
            d.deint_flags = flags;
            ASSERT_EQ(DeintProcess(inst, &d), 0);
            // The same pictures, each plane in a block of its own.
            Picture pc(kDeintFourccYV12, w, h, stride, true), pp(kDeintFourccYV12, w, h, stride, false);
            Picture o1(kDeintFourccYV12, w, h, stride, true), o2(kDeintFourccYV12, w, h, stride, false);
            for (int pl = 0; pl < 3; ++pl) {
                const int cs = pl ? stride / 2 : stride;
                const uint8_t* cbase = pl == 0 ? cur.y() : pl == 1 ? cur.u() : cur.v();
                const uint8_t* pbase = pl == 0 ? prev.y() : pl == 1 ? prev.u() : prev.v();
                for (int r = 0; r < pc.plane(pl).rows(); ++r) {
                    std::memcpy(pc.plane(pl).row(r), cbase + r * cs, size_t(pc.plane(pl).width()));
                    std::memcpy(pp.plane(pl).row(r), pbase + r * cs, size_t(pp.plane(pl).width()));
                }
            }
            // Outputs start from what the contiguous outputs held before (zeros).
            o1.FillConst(0);
            o2.FillConst(0);
            d.current = pc.In();
            d.previous = pp.In();
            d.output1 = o1.Out();
            d.output2 = o2.Out();
            ASSERT_EQ(DeintProcess(inst, &d), 0);
            for (int pl = 0; pl < 3; ++pl) {
                const int cs = pl ? stride / 2 : stride;
                for (int which = 0; which < 2; ++which) {
                    Frame& a = which ? a2 : a1;
                    const Picture& o = which ? o2 : o1;
                    const uint8_t* base = pl == 0 ? a.y() : pl == 1 ? a.u() : a.v();
                    for (int r = 0; r < o.plane(pl).rows(); ++r)
                        ASSERT_EQ(std::memcmp(base + r * cs, o.plane(pl).row(r), size_t(o.plane(pl).width())), 0)
                            << "stride " << stride << " flags " << flags << " plane " << pl << " row " << r;
                }
            }
            DeintDestroy(inst);
        }
    }
}

// With a luma height of 2 mod 4 the chroma planes have an odd number of rows:
// each is repaired on its own, so the last V row and the first U row never
// meet, and the parity of U's rows is its own.
TEST(DeintKvvideo, ChromaPlanesRepairedApart) {
    const int w = 16, h = 10;  // chroma 8 x 5
    Frame cur(w, h, 16), out(w, h, 16);
    // Luma flat. V: kept rows 50, tested rows 200 (combing everywhere). U:
    // rows alternate 10 / 240 by U's own row number.
    std::memset(cur.y(), 90, size_t(w * h));
    for (int r = 0; r < 5; ++r) {
        std::memset(cur.v() + r * 8, (r & 1) ? 200 : 50, 8);
        std::memset(cur.u() + r * 8, (r & 1) ? 240 : 10, 8);
    }
    DeintInstance* inst = DeintCreate(kDeintMethodKvvideo, w, h, kDeintFourccYV12, nullptr, 0);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output2 = out.Out();  // keeps the bottom field when bit 0 is set
    d.in_stride = d.out_stride = 16;
    d.deint_flags = 1;
    ASSERT_EQ(DeintProcess(inst, &d), 0);
    // k = 0: kept rows are the odd ones; tested even rows 2 (between 1 and 3)
    // are repaired, rows 0 and 4 have a neighbour on one side only.
    for (int r = 0; r < 5; ++r) {
        const int want_v = (r & 1) ? 200 : (r == 2 ? 200 : 50);
        const int want_u = (r & 1) ? 240 : (r == 2 ? 240 : 10);
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(out.v()[r * 8 + x], want_v) << "V row " << r;
            EXPECT_EQ(out.u()[r * 8 + x], want_u) << "U row " << r;
        }
    }
    DeintDestroy(inst);
}

// Combing pixels need a combing neighbour in their group of eight.
TEST(DeintKvvideo, GroupsOfEight) {
    const int w = 16, h = 4;
    Frame cur(w, h, 16), out(w, h, 16);
    std::memset(cur.buf.data(), 100, cur.buf.size());
    uint8_t* row1 = cur.y() + 16;
    row1[3] = 200;              // alone: stays
    row1[7] = row1[8] = 200;    // a pair across groups: both stay
    row1[12] = row1[13] = 200;  // a pair inside a group: both averaged
    DeintInstance* inst = DeintCreate(kDeintMethodKvvideo, w, h, kDeintFourccYV12, nullptr, 0);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output2 = out.Out();
    d.in_stride = d.out_stride = 16;
    d.deint_flags = 0;  // output2 keeps the top field: row 1 is tested
    ASSERT_EQ(DeintProcess(inst, &d), 0);
    const uint8_t* o = out.y() + 16;
    EXPECT_EQ(o[3], 200);
    EXPECT_EQ(o[7], 200);
    EXPECT_EQ(o[8], 200);
    EXPECT_EQ(o[12], 100);
    EXPECT_EQ(o[13], 100);
    DeintDestroy(inst);
}

}  // namespace
