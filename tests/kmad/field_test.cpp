// Whole field calls without a field after the kept one: every missing row
// comes from the spatial estimate, which is checked against a plain
// reference, for sizes from the minimum to odd widths and heights, both
// parities, both grids, top-down and bottom-up pictures.
#include <gtest/gtest.h>

#include "MadPictures.h"

using namespace madtest;

namespace {

struct Size {
    int32_t w, h;
};
constexpr Size kSizes[] = {{29, 29}, {30, 31}, {33, 30}, {45, 34}, {64, 48}, {81, 45}, {98, 61}};

// Expected output plane p after a field call keeping `kb` (1: bottom) of cur,
// starting from `before`: kept rows copied (when copy), missing rows the
// estimate, a missing row past the estimated ones a copy of the kept row
// above it.
Rows ExpectedPlane(const Rows& before, const Rows& cur_plane, const Rows& est, int kb, bool copy) {
    Rows out = before;
    const Rows kept = FieldRows(cur_plane, kb);
    for (size_t r = 0; r < out.size(); ++r) {
        const int parity = int(r & 1);
        const size_t j = r >> 1;
        if (parity == kb) {
            if (copy) out[r] = kept[j];
        } else if (j < est.size()) {
            out[r] = est[j];
        } else {
            out[r] = cur_plane[r - 1];
        }
    }
    return out;
}

void CheckSpatialOnly(Size s, int32_t stride, int kb, int grid, bool copy, uint32_t flags) {
    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " stride " << stride << " kept_bottom " << kb << " grid "
                                      << grid << " copy " << copy << " flags " << flags);
    Rng rng(uint64_t(s.w * 1000 + s.h + kb + 7 * grid));
    Pic cur(s.w, s.h, stride), prev(s.w, s.h, stride), out(s.w, s.h, stride, false);
    FillTextured(cur, rng);
    FillTextured(prev, rng, 3);
    for (int p = 0; p < 3; ++p) {
        const deinttest::GuardedPlane& g = out.plane(p);
        for (int32_t r = 0; r < g.rows(); ++r) std::memset(g.row(r), 0xEE, size_t(g.width()));
    }
    MadContext* ctx = MadCreate(s.w, s.h, grid, grid);
    ASSERT_NE(ctx, nullptr);
    MadSelectKernelsFor(ctx, flags);
    const Rows before[3] = {out.PlaneRows(0), out.PlaneRows(1), out.PlaneRows(2)};
    const MadFieldView o = out.Whole(), k = cur.Field(kb), a = prev.Field(1 - kb);
    const MadFieldView b{nullptr, nullptr, nullptr, 0};
    (copy ? MadProcessField : MadProcessFieldMissingOnly)(ctx, &o, &k, &a, &b, kb);
    const bool top = kb == 0;
    const Rows est_luma = RefSpatialLuma(FieldRows(cur.PlaneRows(0), kb), s.w, s.h, top);
    for (int32_t y = 0; y < ctx->field_height; ++y)
        ASSERT_EQ(0, std::memcmp(ctx->spatial[0] + size_t(y) * size_t(s.w), est_luma[size_t(y)].data(), size_t(s.w)))
            << "estimate row " << y;
    EXPECT_EQ(out.PlaneRows(0), ExpectedPlane(before[0], cur.PlaneRows(0), est_luma, kb, copy));
    for (int p = 1; p <= 2; ++p) {
        const Rows est = RefSpatialChroma(FieldRows(cur.PlaneRows(p), kb), s.w >> 1, (s.h >> 1) >> 1, top);
        EXPECT_EQ(out.PlaneRows(p), ExpectedPlane(before[p], cur.PlaneRows(p), est, kb, copy)) << "chroma " << p;
    }
    EXPECT_TRUE(out.Intact());
    EXPECT_TRUE(cur.Intact());
    MadDestroy(ctx);
}

TEST(MadField, WithoutFieldBTheMissingRowsAreTheSpatialEstimate) {
    for (Size s : kSizes)
        for (int kb = 0; kb <= 1; ++kb)
            for (int grid = 0; grid <= 1; ++grid) {
                const int32_t even = (s.w + 1) & ~1;
                CheckSpatialOnly(s, even + 4, kb, grid, true, 0);
                CheckSpatialOnly(s, -(even + 2), kb, grid, true, kMadCpuMmx | kMadCpuSse | kMadCpuSse2);
            }
}

TEST(MadField, MissingOnlyLeavesKeptRowsAndWritesEveryMissingRow) {
    for (Size s : kSizes)
        for (int kb = 0; kb <= 1; ++kb) CheckSpatialOnly(s, (s.w + 1) & ~1, kb, kb, false, kMadCpuMmx | kMadCpuSse);
}

TEST(MadField, EstimateAtStandardSizes) {
    // 720 x 486 has a last tile row that rewrites rows 235 to 239.
    for (Size s : {Size{720, 480}, Size{720, 486}}) CheckSpatialOnly(s, 720, 1, 1, true, kMadCpuMmx | kMadCpuSse);
}

// ---------------------------------------------------------------------------
// Direction choice, on costs presented through the table

uint32_t g_costs[7];  // index d + 3
uint32_t FakeCost(const uint8_t*, int32_t, int32_t d) { return g_costs[d + 3]; }

TEST(MadField, DirectionChoiceRules) {
    struct Case {
        uint32_t c[7];  // d = -3 .. 3
        int reach;
        int expect;
    };
    const Case cases[] = {
        {{0, 0, 0, 49, 0, 0, 0}, 3, 0},               // flat: cost(0) below 50
        {{90, 90, 20, 50, 25, 90, 90}, 3, -1},        // cost(0) exactly 50 searches
        {{0, 0, 201, 200, 201, 0, 0}, 3, 0},          // both one-pixel costs worse
        {{90, 90, 100, 250, 100, 90, 90}, 3, -3},     // equal one-pixel costs: minus side
        {{10, 10, 120, 200, 100, 60, 80}, 3, 3},      // +3 below cost(+1) replaces +2
        {{500, 500, 500, 200, 100, 500, 500}, 3, 1},  // twice 100 equals 200: kept
        {{500, 500, 500, 199, 100, 500, 500}, 3, 0},  // twice 100 above 199: none
        {{1, 1, 120, 200, 100, 60, 1}, 2, 2},         // +3 would leave the row
        {{1, 1, 1, 200, 1, 1, 1}, 0, 0},              // no direction fits at all
    };
    MadContext* ctx = MadCreate(64, 48, 1, 1);
    ASSERT_NE(ctx, nullptr);
    ctx->kernels.edge_direction_cost = FakeCost;
    uint8_t dummy[1] = {0};
    for (const Case& c : cases) {
        std::memcpy(g_costs, c.c, sizeof g_costs);
        EXPECT_EQ(MadEdgeDirection(ctx, dummy, c.reach), c.expect) << c.c[3];
    }
    MadDestroy(ctx);
}

}  // namespace

namespace {

// The full analysis reads only inside its fields: every size, parity, grid,
// stride sign and guard side, with motion between the fields so that the
// searches reach the edges of their windows.
TEST(MadField, FullAnalysisStaysInsideEveryField) {
    const Size sizes[] = {{29, 29}, {30, 31}, {33, 30}, {45, 34}, {64, 48}, {81, 45}, {98, 61}, {41, 53}, {36, 57}};
    for (Size s : sizes)
        for (int kb = 0; kb <= 1; ++kb)
            for (int grid = 0; grid <= 1; ++grid)
                for (bool tail : {true, false})
                    for (bool negative : {false, true}) {
                        SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " kb " << kb << " grid " << grid
                                                          << " tail " << tail << " negative " << negative);
                        const int32_t stride = ((s.w + 1) & ~1) * (negative ? -1 : 1);
                        Rng rng(uint64_t(s.w * 31 + s.h));
                        Pic prev(s.w, s.h, stride, tail), cur(s.w, s.h, stride, tail), out(s.w, s.h, stride, !tail);
                        FillTextured(prev, rng, 0);
                        FillTextured(cur, rng, 5);
                        for (int p = 0; p < 3; ++p) out.plane(p).FillConst(0xEE);
                        MadContext* ctx = MadCreate(s.w, s.h, grid, grid);
                        ASSERT_NE(ctx, nullptr);
                        const MadFieldView o = out.Whole(), k = cur.Field(kb), a = prev.Field(1 - kb),
                                           b = cur.Field(1 - kb);
                        for (int call = 0; call < 2; ++call) MadProcessFieldMissingOnly(ctx, &o, &k, &a, &b, kb);
                        // Kept rows untouched, every missing row written.
                        for (int p = 0; p < 3; ++p) {
                            const Rows rows = out.PlaneRows(p);
                            for (size_t r = 0; r < rows.size(); ++r) {
                                const bool kept = int(r & 1) == kb;
                                const bool sentinel = rows[r] == std::vector<uint8_t>(rows[r].size(), 0xEE);
                                EXPECT_EQ(sentinel, kept) << "plane " << p << " row " << r;
                            }
                        }
                        EXPECT_TRUE(out.Intact());
                        MadDestroy(ctx);
                    }
}

}  // namespace
