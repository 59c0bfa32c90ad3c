// Match costs and pattern searches on small hand-made blocks: penalties,
// chroma positions, ties, window bounds, the order and masks of the searches,
// and the helper operations.
#include <gtest/gtest.h>

#include <utility>

#include "MadPictures.h"

using namespace madtest;

namespace {

// A 64x64 plane group with a block in the middle, so that every vector of
// -8..8 stays inside.
struct Planes {
    // Stride of the luma plane; the chroma planes are 32 bytes wide, so their stride is kStride /
    // 2 wherever it is needed.
    static constexpr int32_t kStride = 64;
    std::vector<uint8_t> y = std::vector<uint8_t>(64 * 64), c1 = std::vector<uint8_t>(32 * 32),
                         c2 = std::vector<uint8_t>(32 * 32);
    const uint8_t* Luma() const { return y.data() + 24 * kStride + 24; }
    const uint8_t* Chroma(int p) const { return (p == 1 ? c1 : c2).data() + 12 * (kStride / 2) + 12; }
};

MadSearchState StateFor(const Planes& ref, const Planes& cur, const MadKernelTable& t) {
    MadSearchState s;
    // Fields not set below read 0. That includes row_min, where 0 is a minimum no SAD can beat, so
    // a test of the row costs has to raise it first.
    std::memset(&s, 0, sizeof s);
    s.sad_16x8 = t.sad_16x8;
    s.sad_8x4 = t.sad_8x4;
    s.row_sads_16x8 = t.row_sads_16x8;
    s.row_sads_add_8x4 = t.row_sads_add_8x4;
    s.ref[0] = ref.Luma();
    s.ref[1] = ref.Chroma(1);
    s.ref[2] = ref.Chroma(2);
    s.cur[0] = cur.Luma();
    s.cur[1] = cur.Chroma(1);
    s.cur[2] = cur.Chroma(2);
    s.ref_stride = s.cur_stride = Planes::kStride;
    s.min_vx = s.min_vy = -8;
    s.max_vx = s.max_vy = 8;
    s.best_cost = kMadCostInit;
    return s;
}

TEST(MadSearch, SymmetricPenalty) {
    Planes flat;  // all zero: every SAD is 0, the cost is the penalty alone
    const MadKernelTable t = PortableTable();
    // Signs do not matter, and a column costs 16. Lines are not linear: one costs 80, but in (-3,
    // 2) the columns take 48 of the 144, which leaves 96 for two lines.
    const struct {
        int32_t vx, vy, penalty;
    } cases[] = {{0, 0, 0},  {1, 0, 16}, {-1, 0, 16},  {0, 1, 80},  {0, -1, 80},
                 {5, 0, 80}, {1, 1, 96}, {2, -1, 112}, {-3, 2, 144}};
    for (const auto& c : cases) {
        MadSearchState s = StateFor(flat, flat, t);
        // The mask is an arbitrary value; an accepted vector must carry it unchanged into
        // dir_mask.
        MadSymmetricMatchCost(&s, c.vx, c.vy, 0x5);
        EXPECT_EQ(s.best_cost, c.penalty) << c.vx << "," << c.vy;
        EXPECT_EQ(s.best_vx, c.vx);
        EXPECT_EQ(s.best_vy, c.vy);
        EXPECT_EQ(s.dir_mask, 0x5u);
    }
}

// Records where the chroma kernel was pointed.
std::vector<std::pair<const uint8_t*, const uint8_t*>> g_chroma_calls;
// The kernel table takes plain function pointers, so the recorder can only report through a
// global, which must be cleared before each cost call. Returning 0 keeps chroma out of the cost.
uint32_t RecordChroma(const uint8_t* a, const uint8_t* b, int32_t, int32_t, int32_t) {
    g_chroma_calls.push_back({a, b});
    return 0;
}

TEST(MadSearch, ChromaPositions) {
    Planes p;
    MadKernelTable t = PortableTable();
    t.sad_8x4 = RecordChroma;
    const int32_t cs = Planes::kStride / 2;
    // Chroma offsets are half the vector rounded down, not toward zero. The symmetric cost moves
    // the reference by v and the current block by -v, each halved on its own: 3 gives 1 and -3
    // gives -2, so the two offsets need not be opposites.
    const struct {
        int32_t vx, vy, rx, ry, cx, cy;
    } cases[] = {{-1, -1, -1, -1, 0, 0}, {3, -3, 1, -2, -2, 1}, {1, 0, 0, 0, -1, 0}};
    for (const auto& c : cases) {
        MadSearchState s = StateFor(p, p, t);
        g_chroma_calls.clear();
        MadSymmetricMatchCost(&s, c.vx, c.vy, 0);
        // An ASSERT, because the lines below index both entries; plane 1 is expected before plane
        // 2.
        ASSERT_EQ(g_chroma_calls.size(), 2u);
        for (int pl = 1; pl <= 2; ++pl) {
            EXPECT_EQ(g_chroma_calls[size_t(pl - 1)].first, p.Chroma(pl) + c.ry * cs + c.rx);
            EXPECT_EQ(g_chroma_calls[size_t(pl - 1)].second, p.Chroma(pl) + c.cy * cs + c.cx);
        }
        s.best_cost = kMadCostInit;
        g_chroma_calls.clear();
        // The one-sided cost moves the reference alone: the current block stays at its origin
        // whatever the vector.
        MadMatchCost(&s, c.vx, c.vy, 0);
        ASSERT_EQ(g_chroma_calls.size(), 2u);
        EXPECT_EQ(g_chroma_calls[0].first, p.Chroma(1) + c.ry * cs + c.rx);
        EXPECT_EQ(g_chroma_calls[0].second, p.Chroma(1));
    }
}

TEST(MadSearch, TiesNegativeBestAndWindowBounds) {
    Planes flat;
    const MadKernelTable t = PortableTable();
    MadSearchState s = StateFor(flat, flat, t);
    // Cost 0 at (1, 1) also shows that this cost adds no penalty; the symmetric one would give 96
    // here.
    MadMatchCost(&s, 1, 1, 0);
    EXPECT_EQ(s.best_cost, 0);
    MadMatchCost(&s, 2, 2, 0);  // equal cost: the first stays
    EXPECT_EQ(s.best_vx, 1);
    // A best below zero must still beat a cost of 0. An unsigned comparison would read -5 as a
    // huge number and accept the new vector.
    s.best_cost = -5;
    MadMatchCost(&s, 0, 0, 0);
    EXPECT_EQ(s.best_cost, -5);
    EXPECT_EQ(s.best_vx, 1);
    // On the bound evaluated, one beyond it not.
    s.best_cost = kMadCostInit;
    MadMatchCost(&s, 9, 0, 0);
    EXPECT_EQ(s.best_cost, kMadCostInit);
    MadMatchCost(&s, 8, -8, 0);
    EXPECT_EQ(s.best_vx, 8);
    // Symmetric: -v must be admissible too.
    s.min_vx = -8;
    // With the window -8..40, vector 10 fits but its mirror -10 does not, so it is refused; -8
    // passes because 8 fits as well.
    s.max_vx = 40;
    s.best_cost = kMadCostInit;
    MadSymmetricMatchCost(&s, 10, 0, 0);
    EXPECT_EQ(s.best_cost, kMadCostInit);
    MadSymmetricMatchCost(&s, -8, 0, 0);
    EXPECT_EQ(s.best_vx, -8);
}

// A cost surface by displacement: the luma kernel reads the vector from its
// reference pointer.
const uint8_t* g_ref_origin = nullptr;
int32_t g_target_x = 0, g_target_y = 0;
std::vector<std::pair<int32_t, int32_t>> g_evaluated;
// Undoes ref + vy * stride + vx. Adding 8 rows and 8 columns first keeps the dividend from going
// negative, so the division rounds down: (-1, -2) is offset -129, 391 / 64 = 6, minus 8 is -2, and
// vx is -129 + 128 = -1. This holds for vectors of -8..8. The result is 100 per step of distance
// from the target.
uint32_t SurfaceSad(const uint8_t* a, const uint8_t*, int32_t, int32_t, int32_t) {
    const std::ptrdiff_t off = a - g_ref_origin;
    const int32_t vy = int32_t((off + 8 * Planes::kStride + 8) / Planes::kStride) - 8;
    const int32_t vx = int32_t(off - std::ptrdiff_t(vy) * Planes::kStride);
    g_evaluated.push_back({vx, vy});
    return uint32_t(100 * (std::abs(vx - g_target_x) + std::abs(vy - g_target_y)));
}
uint32_t ZeroSad(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t) { return 0; }

TEST(MadSearch, PatternSearchesFollowTheirDirectionsAndMasks) {
    Planes p;
    MadKernelTable t = PortableTable();
    t.sad_16x8 = SurfaceSad;
    t.sad_8x4 = ZeroSad;
    g_ref_origin = p.Luma();
    // Hexagon: first step tries all six around (0, 0), then only the three
    // around the move that won.
    g_target_x = 2;
    g_target_y = 4;
    MadSearchState s = StateFor(p, p, t);
    g_evaluated.clear();
    // The searches start from the best vector in the state, so a first candidate has to be
    // evaluated before them; it is also the first entry of the expected list.
    MadMatchCost(&s, 0, 0, 0);
    MadHexagonSearch(&s);
    const std::vector<std::pair<int32_t, int32_t>> hex_expect = {
        {0, 0}, {-2, 0}, {-1, 2}, {1, 2}, {2, 0}, {1, -2}, {-1, -2},  // first step: (1, 2) wins (cost 300)
        {0, 4}, {2, 4},  {3, 2},                                      // directions 1, 2, 3 around (1, 2): (2, 4) wins
        {1, 6}, {3, 6},  {4, 4}};                                     // around (2, 4): nothing better
    // Comparing the whole list pins the order of the tries as well as their number.
    EXPECT_EQ(g_evaluated, hex_expect);
    EXPECT_EQ(s.best_vx, 2);
    EXPECT_EQ(s.best_vy, 4);
    EXPECT_EQ(s.dir_mask, 0u);
    // Diamond from there: one full step, nothing accepted.
    g_evaluated.clear();
    MadDiamondSearch(&s);
    const std::vector<std::pair<int32_t, int32_t>> dia_expect = {{1, 4}, {2, 5}, {3, 4}, {2, 3}};
    EXPECT_EQ(g_evaluated, dia_expect);
    EXPECT_EQ(s.best_cost, 0);
    // Square search with the symmetric cost converges on the surface too.
    g_target_x = -3;
    g_target_y = 0;
    // A new state drops the best cost of 0 left by the searches above, which no later candidate
    // could beat.
    s = StateFor(p, p, t);
    g_evaluated.clear();
    MadSymmetricMatchCost(&s, 0, 0, 0);
    MadSquareSearch(&s);
    // A column nearer the target saves 100 of SAD for 16 of penalty, so the penalty does not stop
    // the search short of -3.
    EXPECT_EQ(s.best_vx, -3);
    EXPECT_EQ(s.best_vy, 0);
    // First step: 8 directions, then 3 per step.
    EXPECT_EQ(g_evaluated.size(), size_t(1 + 8 + 3 + 3 + 3));
    // Around (-1, 0) the directions of mask 0x83 in increasing order: 0, 1, 7.
    EXPECT_EQ(g_evaluated[9], std::make_pair(-2, 0));
    EXPECT_EQ(g_evaluated[10], std::make_pair(-2, 1));
    EXPECT_EQ(g_evaluated[11], std::make_pair(-2, -1));
}

TEST(MadSearch, SearchWithoutAcceptanceTriesEachDirectionOnce) {
    Planes p;
    MadKernelTable t = PortableTable();
    t.sad_16x8 = SurfaceSad;
    t.sad_8x4 = ZeroSad;
    // The origin has to follow the planes of this test, or SurfaceSad would decode vectors from an
    // unrelated address.
    g_ref_origin = p.Luma();
    g_target_x = g_target_y = 0;
    MadSearchState s = StateFor(p, p, t);
    MadMatchCost(&s, 0, 0, 0);
    // A leftover mask must not steer the search: the low four bits of 0x77 would allow three
    // directions, yet four tries are expected.
    s.dir_mask = 0x77;
    g_evaluated.clear();
    MadDiamondSearch(&s);
    EXPECT_EQ(g_evaluated.size(), 4u);
    EXPECT_EQ(s.best_cost, 0);
    EXPECT_EQ(s.dir_mask, 0u);
}

TEST(MadSearch, RowCostsChromaRowCostsDetailAndCandidates) {
    Planes ref, cur;
    Rng rng(31);
    for (auto* v : {&ref.y, &ref.c1, &ref.c2, &cur.y, &cur.c1, &cur.c2})
        for (uint8_t& b : *v) b = rng.Byte();
    const MadKernelTable t = TableFor(kMadCpuMmx | kMadCpuSse | kMadCpuSse2);
    MadSearchState s = StateFor(ref, cur, t);
    for (int32_t& m : s.row_min) m = kMadCostInit;
    MadRowMatchCosts(&s, 1, 0);
    int32_t at1[8];
    // Copied because the next call lowers row_min in place.
    std::memcpy(at1, s.row_min, sizeof at1);
    MadRowMatchCosts(&s, 0, 0);
    for (int r = 0; r < 8; ++r) {
        const int32_t at0 = int32_t(MadSadRow16(ref.Luma() + r * 64, cur.Luma() + r * 64));
        EXPECT_EQ(s.row_min[r], std::min(at1[r], at0));
        EXPECT_EQ(s.row_dx[r], at0 < at1[r] ? 0 : 1);  // an equal SAD keeps the earlier offset
    }
    MadRowMatchCosts(&s, 9, 0);  // outside the window: nothing
    MadChromaRowCosts(&s, 3, -3);
    int32_t first[4];
    std::memcpy(first, s.chroma_row_cost, sizeof first);
    // The second call must give the same costs, so they are started afresh on each call and not
    // added to those of the call before.
    MadChromaRowCosts(&s, 3, -3);
    EXPECT_EQ(0, std::memcmp(first, s.chroma_row_cost, sizeof first));
    for (int c = 0; c < 4; ++c) {
        int32_t e = 0;
        // Vector (3, -3) halves, rounded down, to one column right and two rows up; each row cost
        // is the sum over both chroma planes.
        for (int pl = 1; pl <= 2; ++pl)
            e += int32_t(MadSadRow8(ref.Chroma(pl) + (c - 2) * 32 + 1, cur.Chroma(pl) + c * 32));
        EXPECT_EQ(s.chroma_row_cost[c], e);
    }
    EndKernels();
    // Equal rows have no vertical detail.
    MadContext* ctx = MadCreate(64, 48, 1, 1);
    Planes flat;
    int32_t d[8], cd[4];
    MadKeptFieldDetail(ctx, flat.Luma(), flat.Chroma(1), flat.Chroma(2), 64, d, cd);
    for (int32_t v : d) EXPECT_EQ(v, 0);
    for (int32_t v : cd) EXPECT_EQ(v, 0);
    MadDestroy(ctx);
    const int32_t list[3][2] = {{1, 2}, {0, 0}, {-1, -1}};
    // The second argument is how many entries of the list count: with 0 even a matching first
    // entry is not seen, and with 2 the third is ignored. Both components must match in order, so
    // (2, 1) is not (1, 2).
    EXPECT_EQ(MadCandidateSeen(list, 0, 1, 2), 0);
    EXPECT_EQ(MadCandidateSeen(list, 1, 1, 2), 1);
    EXPECT_EQ(MadCandidateSeen(list, 3, 2, 1), 0);
    EXPECT_EQ(MadCandidateSeen(list, 3, -1, -1), 1);
    EXPECT_EQ(MadCandidateSeen(list, 2, -1, -1), 0);
}

TEST(MadSearch, WindowAndBlockPlanes) {
    MadContext* ctx = MadCreate(720, 480, 1, 1);
    ASSERT_NE(ctx, nullptr);
    struct Case {
        int32_t bx, by, min_vx, max_vx, min_vy, max_vy;
    };
    // Blocks step by 8 columns and 4 field lines here, so block (10, 5) lies at (80, 20) and may
    // move right by 720 - 16 - 80 = 624 and down by 240 - 8 - 20 = 212. In the last column and row
    // the lower bounds are -688 and -224, not the -704 and -232 of their positions.
    const Case cases[] = {{0, 0, 0, 704, 0, 232},
                          {10, 5, -80, 624, -20, 212},
                          {88, 5, -688, 0, -20, 212},
                          {10, 58, -80, 624, -224, 0},
                          {88, 58, -688, 0, -224, 0}};
    for (const Case& c : cases) {
        MadSearchState s;
        MadSetSearchWindow(&s, ctx, c.bx, c.by);
        EXPECT_EQ(s.min_vx, c.min_vx);
        EXPECT_EQ(s.max_vx, c.max_vx);
        EXPECT_EQ(s.min_vy, c.min_vy);
        EXPECT_EQ(s.max_vy, c.max_vy);
    }
    MadDestroy(ctx);
    ctx = MadCreate(725, 487, 0, 0);  // last column at 709, last row at 235
    std::vector<uint8_t> y(800 * 300), c1(400 * 150), c2(400 * 150);
    const uint8_t *l, *p1, *p2;
    // The last block sits against the picture edge, 725 - 16 = 709, and takes its row from the 235
    // passed in. Chroma halves both, rounding down: 117 and 354.
    MadBlockPlanes(ctx, ctx->blocks_x - 1, ctx->blocks_y - 1, 800, y.data(), c1.data(), c2.data(), 235, &l, &p1, &p2);
    EXPECT_EQ(l - y.data(), 235 * 800 + 709);
    EXPECT_EQ(p1 - c1.data(), 117 * 400 + 354);
    EXPECT_EQ(p2 - c2.data(), 117 * 400 + 354);
    MadBlockPlanes(ctx, 3, 2, 800, y.data(), c1.data(), c2.data(), 235, &l, &p1, &p2);
    // Away from the edge the position is the index times the step, 12 columns and 6 lines on this
    // grid: (3, 2) gives (36, 12).
    EXPECT_EQ(l - y.data(), 12 * 800 + 36);
    EXPECT_EQ(p1 - c1.data(), 6 * 400 + 18);
    MadDestroy(ctx);
}

}  // namespace
