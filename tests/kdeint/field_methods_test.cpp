// Methods 1 to 3 (weave, blend, bob) and the line averaging routine, against
// plain reference formulas on every size from 1 to 40 rows, odd widths, both
// stride signs, every flag combination, with guarded planes.
#include <gtest/gtest.h>

#include <cstring>

#include "DeintTestSupport.h"

using namespace deinttest;

namespace {

// Builds the whole woven picture first, then copies rows into `out`. With p = 1 the even rows are
// the kept ones and the odd rows come from the partner; p = 0 swaps them. The loop covers every
// row, so an odd last row is written too, unlike in RefBlend.
void RefWeave(PlaneRows& out, const PlaneRows& cur, const PlaneRows& partner, int p, int c) {
    const PlaneRows w = WovenRows(cur, partner, p);
    for (size_t r = 0; r < out.size(); ++r) {
        const bool kept = int(r & 1) == (p ? 0 : 1);
        // Without copy-kept the kept rows must stay as they were, so `out` still holds the sweep's
        // sentinel there and a stray write shows as a mismatch.
        if (kept && !c) continue;
        out[r] = w[r];
    }
}

// Smooths the woven plane vertically with weights 1, 2, 1. It reads neighbours from the woven
// copy, not from `out`, so a row already blended never feeds the next one. Rows 10, 20, 31 give
// (10 + 40 + 31 + 2) >> 2 = 20.
void RefBlend(PlaneRows& out, const PlaneRows& cur, const PlaneRows& partner, int p, int c) {
    const PlaneRows w = WovenRows(cur, partner, p);
    // Only whole row pairs are blended: 5 rows give f = 2, so rows 0 to 3 are written and row 4
    // keeps its previous content. A single-row plane is left alone entirely.
    const int f = int(cur.size()) >> 1;
    if (f < 1) return;
    for (int r = 0; r < 2 * f; ++r) {
        const bool kept = (r & 1) == (p ? 0 : 1);
        if (kept && !c) continue;
        // The first and last rows of the pairs lack a neighbour on one side, so they are taken
        // from the weave unfiltered.
        if (r == 0 || r == 2 * f - 1) {
            out[size_t(r)] = w[size_t(r)];
            continue;
        }
        for (size_t x = 0; x < out[size_t(r)].size(); ++x)
            out[size_t(r)][x] = uint8_t((w[size_t(r - 1)][x] + 2 * w[size_t(r)][x] + w[size_t(r + 1)][x] + 2) >> 2);
    }
}

// The partner of weave and blend: previous for the first output when given,
// else current.
const std::vector<PlaneRows>& Partner(const SweepCtx& ctx) {
    // The second output has the current picture as its partner even when a previous one is given,
    // so its weave is the current picture itself.
    return (ctx.output == 0 && ctx.prev != nullptr) ? *ctx.prev : ctx.cur;
}

TEST(DeintWeave, MatchesReferenceEverySize) {
    const std::string err = SweepMethod({kDeintMethodWeave, kDeintFourccYV12}, [](auto& out, const SweepCtx& ctx) {
        for (size_t pl = 0; pl < out.size(); ++pl) RefWeave(out[pl], ctx.cur[pl], Partner(ctx)[pl], ctx.p, ctx.c);
    });
    EXPECT_EQ(err, "");
}
TEST(DeintBlend, MatchesReferenceEverySize) {
    const std::string err = SweepMethod({kDeintMethodBlend, kDeintFourccYV12}, [](auto& out, const SweepCtx& ctx) {
        for (size_t pl = 0; pl < out.size(); ++pl) RefBlend(out[pl], ctx.cur[pl], Partner(ctx)[pl], ctx.p, ctx.c);
    });
    EXPECT_EQ(err, "");
}
TEST(DeintBob, MatchesReferenceEverySize) {
    for (uint32_t f : {kDeintFourccYV12, kDeintFourccNV12, kDeintFourccY800})
        EXPECT_EQ(SweepMethod({kDeintMethodBob, f}, RefBobPicture), "");
}

// ---------------------------------------------------------------------------
// Exact rows on fixed pictures

// A plane whose row r holds 10 * r (+ the column, to tell columns apart).
void RampFill(const Picture& p) {
    // Adding the column's low bit makes a mix-up of neighbouring columns visible.
    for (int pl = 0; pl < p.count(); ++pl)
        for (int r = 0; r < p.plane(pl).rows(); ++r)
            for (int x = 0; x < p.plane(pl).width(); ++x) p.plane(pl).row(r)[x] = uint8_t(10 * r + (x & 1));
}

TEST(DeintBob, RampRows) {
    const int w = 8, h = 12;
    for (int top : {1, 0}) {
        Picture cur(kDeintFourccY800, w, h, w, true), out(kDeintFourccY800, w, h, w, true);
        RampFill(cur);
        DeintInstance* inst = DeintCreate(kDeintMethodBob, w, h, kDeintFourccY800, nullptr, 0);
        DeintFrameDesc d = EmptyDesc();
        d.current = cur.In();
        d.output1 = out.Out();
        d.in_stride = d.out_stride = w;
        d.deint_flags = uint32_t(top);
        ASSERT_EQ(DeintProcess(inst, &d), 0);
        for (int r = 0; r < h; ++r) {
            // On a ramp the average of the rows above and below equals the row itself: with the
            // even rows kept, row 3 is (20 + 40 + 1) >> 1 = 30. Only an edge row can differ.
            int want = 10 * r;
            // Row 11 has just row 10 to copy, so it holds 100 instead of 110.
            if (top && r == h - 1) want = 10 * (h - 2);  // no kept row below
            if (!top && r == 0) want = 10;               // no kept row above
            EXPECT_EQ(out.plane(0).row(r)[0], want) << "top " << top << " row " << r;
            EXPECT_EQ(out.plane(0).row(r)[1], want + 1) << "top " << top << " row " << r;
        }
        DeintDestroy(inst);
    }
}

TEST(DeintBob, HalvesRoundUp) {
    // The rows between the kept ones are zero, so reading one by mistake would pull the averages
    // down.
    const uint8_t src_plane[4 * 2] = {3, 3, 0, 0, 4, 254, 0, 0};
    uint8_t dst[4 * 2] = {};
    std::memset(dst, 0xEE, sizeof(dst));
    // Plane 2 wide, 4 rows, kept field the even rows: {3,3} and {4,254}.
    DeintBobPlane(dst, dst + 2, src_plane, 2, 2, 2, 4, 1, 1);
    // Both sums, 7 and 257, are odd: truncating would give 3 and 128.
    EXPECT_EQ(dst[2], 4);    // (3 + 4 + 1) >> 1
    EXPECT_EQ(dst[3], 129);  // (3 + 254 + 1) >> 1
}

TEST(DeintWeave, StaticPictureIsTheIdentity) {
    const int w = 17, h = 11;
    Picture cur(kDeintFourccYV12, w, h, w + 5, true), out(kDeintFourccYV12, w, h, w, true);
    Rng rng(8);
    cur.Fill(rng);
    DeintInstance* inst = DeintCreate(kDeintMethodWeave, w, h, kDeintFourccYV12, nullptr, 0);
    for (uint32_t flags : {0u, 1u}) {
        for (int with_prev : {0, 1}) {
            out.FillConst(0);
            DeintFrameDesc d = EmptyDesc();
            d.current = cur.In();
            if (with_prev) d.previous = cur.In();  // a static scene: previous equals current
            d.output1 = out.Out();
            d.in_stride = w + 5;
            d.out_stride = w;
            d.deint_flags = flags;
            ASSERT_EQ(DeintProcess(inst, &d), 0);
            EXPECT_EQ(out.Rows(), cur.Rows());
            // A null luma pointer marks the first output as absent, so this second call writes
            // through output2 alone. Clearing `out` again keeps the first call's result from
            // passing for it.
            d.output1.y = nullptr;
            d.output2 = out.Out();
            out.FillConst(0);
            ASSERT_EQ(DeintProcess(inst, &d), 0);
            EXPECT_EQ(out.Rows(), cur.Rows());
        }
    }
    DeintDestroy(inst);
}

// The 1, 2, 1 filter leaves a straight ramp as it is: row 3 gives (20 + 60 + 40 + 2) >> 2 = 30,
// and the edge rows are copied.
TEST(DeintBlend, StraightRampInnerRowsUnchanged) {
    const int w = 8, h = 10;
    Picture cur(kDeintFourccYV12, w, h, w, true), out(kDeintFourccYV12, w, h, w, true);
    for (int pl = 0; pl < 3; ++pl)
        for (int r = 0; r < cur.plane(pl).rows(); ++r)
            std::memset(cur.plane(pl).row(r), 10 * r, size_t(cur.plane(pl).width()));
    DeintInstance* inst = DeintCreate(kDeintMethodBlend, w, h, kDeintFourccYV12, nullptr, 0);
    DeintFrameDesc d = EmptyDesc();
    d.current = cur.In();
    d.output2 = out.Out();
    d.in_stride = d.out_stride = w;
    ASSERT_EQ(DeintProcess(inst, &d), 0);
    // The chroma planes have 5 rows: their odd last row is not written.
    auto got = out.Rows(), want = cur.Rows();
    for (int pl = 1; pl < 3; ++pl) {
        got[size_t(pl)].pop_back();
        want[size_t(pl)].pop_back();
    }
    EXPECT_EQ(got, want);
    DeintDestroy(inst);
}

// An output whose luma pointer is null is skipped without its other entries
// being looked at.
TEST(DeintFieldMethods, AbsentOutputEntriesNotRead) {
    const int w = 8, h = 8;
    for (uint32_t id : {kDeintMethodWeave, kDeintMethodBlend, kDeintMethodBob}) {
        Picture cur(kDeintFourccYV12, w, h, w, true), out(kDeintFourccYV12, w, h, w, true);
        DeintInstance* inst = DeintCreate(id, w, h, kDeintFourccYV12, nullptr, 0);
        DeintFrameDesc d = EmptyDesc();
        d.current = cur.In();
        // These chroma pointers are non-null but point at no real buffer, so following either one
        // would normally crash the test.
        d.output1 = {nullptr, reinterpret_cast<uint8_t*>(16), reinterpret_cast<uint8_t*>(32), nullptr};
        d.output2 = out.Out();
        d.in_stride = d.out_stride = w;
        EXPECT_EQ(DeintProcess(inst, &d), 0);
        DeintDestroy(inst);
    }
}

}  // namespace
