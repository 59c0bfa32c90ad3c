// Every kernel form of the table against a plain formula, on random data,
// with the source rows against inaccessible pages and guard bytes around the
// destination; and which forms each feature word selects.
#include <gtest/gtest.h>

#include <cstdlib>

#include "MadTestSupport.h"

using namespace madtest;

namespace {

// Checks kernels by computing the expected result with a plain scalar formula and then running
// each form of the kernel on the same input. Sources are laid out so that a read beyond the
// allowed area hits an inaccessible page, and destinations carry guard bytes that Intact()
// verifies after the call. EndKernels() follows the kernel calls before a test moves on to other
// work. The last test runs no kernel: it builds tables from feature words and compares the
// installed function pointers.
constexpr Fill kFills[] = {Fill::kUniform, Fill::kExtremes, Fill::kNearEnds};
// One run can only place a source against the guard on one side, so tests loop over both to catch
// reads past the end as well as reads before the start.
constexpr Guard kGuards[] = {Guard::kAfter, Guard::kBefore};

// ---------------------------------------------------------------------------
// Horizontal row kernels

// Per pixel: -1 untouched, 8 copied, 1..7 blended with that weight.
struct HRowCase {
    const char* name;
    int len;
    // Must hold at least len entries, since the test indexes it once per pixel.
    std::vector<int> weights;
    // All forms listed here are held to the same expected row, so a new variant is covered by
    // adding it to its case.
    std::vector<MadHRowFn> forms;
};

// Starts with a full copy, lays head over the first pixels, then marks the first from_untouched_to
// pixels as untouched, which wins where the two overlap. Weights(8, {3, 5}) gives 3 5 8 8 8 8 8 8,
// and Weights(8, {}, 2) gives -1 -1 8 8 8 8 8 8. Neither head nor the untouched run may be longer
// than len.
std::vector<int> Weights(int len, std::vector<int> head, int from_untouched_to = 0) {
    std::vector<int> w(size_t(len), 8);
    for (size_t i = 0; i < head.size(); ++i) w[i] = head[i];
    for (int i = 0; i < from_untouched_to; ++i) w[size_t(i)] = -1;
    return w;
}

// The blend and tail kernels pair up: a tail copy leaves untouched exactly as many pixels as the
// blend of the same plane and grid mixes. That is 4 for coarse luma, 8 for fine luma, 2 for coarse
// chroma and 4 for fine chroma.
std::vector<HRowCase> HRowCases() {
    return {
        {"hblend_luma_coarse", 16, Weights(16, {1, 3, 5, 7}), {MadHBlendLumaCoarse, MadHBlendLumaCoarseMmx}},
        {"hcopy_luma", 16, Weights(16, {}), {MadHCopyLuma, MadHCopyLumaMmx}},
        {"hcopy_chroma", 8, Weights(8, {}), {MadHCopyChroma, MadHCopyChromaMmx}},
        {"hcopy_chroma_tail_coarse", 8, Weights(8, {}, 2), {MadHCopyChromaTailCoarse, MadHCopyChromaTailCoarseWide}},
        {"hblend_luma_fine", 16, Weights(16, {1, 2, 3, 4, 4, 5, 6, 7}), {MadHBlendLumaFine, MadHBlendLumaFineMmx}},
        {"hblend_chroma_fine", 8, Weights(8, {1, 3, 5, 7}), {MadHBlendChromaFine, MadHBlendChromaFineMmx}},
        {"hcopy_chroma_tail_fine", 8, Weights(8, {}, 4), {MadHCopyChromaTailFine, MadHCopyChromaTailFineWide}},
        {"hcopy_luma_tail_coarse", 16, Weights(16, {}, 4), {MadHCopyLumaTailCoarse, MadHCopyLumaTailCoarseMmx}},
        {"hblend_chroma_coarse", 8, Weights(8, {3, 5}), {MadHBlendChromaCoarse, MadHBlendChromaCoarseWide}},
        {"hcopy_luma_tail_fine", 16, Weights(16, {}, 8), {MadHCopyLumaTailFine, MadHCopyLumaTailFineMmx}},
    };
}

TEST(MadKernels, HorizontalRowKernelsMatchTheFormula) {
    Rng rng(11);
    for (const HRowCase& c : HRowCases())
        for (Guard g : kGuards)
            for (Fill f : kFills)
                for (int rep = 0; rep < 20; ++rep) {
                    GuardedPlane src(1, c.len, kvtest::Layout{false, g});
                    src.FillWith(rng, f);
                    // The starting destination is random because blends read it and tail copies
                    // must leave part of it alone; the expected row is derived from these same
                    // bytes.
                    GuardedPlane init(1, c.len, c.len, kvtest::Guard::kAfter);
                    init.FillWith(rng);
                    std::vector<uint8_t> expect = init.Content();
                    for (int i = 0; i < c.len; ++i) {
                        const int w = c.weights[size_t(i)], s = src.at(0, i), d = expect[size_t(i)];
                        // Weight 8 reduces to (8 * s + 4) >> 3, which is s exactly, so copies need
                        // no case of their own. For weight 3 with d = 100 and s = 200 the result
                        // is (500 + 600 + 4) >> 3 = 138. Weight -1 skips the pixel and keeps the
                        // initial byte.
                        if (w >= 0) expect[size_t(i)] = uint8_t(((8 - w) * d + w * s + 4) >> 3);
                    }
                    for (MadHRowFn fn : c.forms) {
                        // Blending happens in place, so each form needs its own destination
                        // refilled with the initial bytes; reusing one would blend a second time.
                        GuardedPlane dst(1, c.len, c.len, g);
                        std::memcpy(dst.origin(), init.Content().data(), size_t(c.len));
                        fn(src.origin(), dst.origin());
                        EndKernels();
                        ASSERT_EQ(dst.Content(), expect) << c.name;
                        ASSERT_TRUE(dst.Intact()) << c.name;
                    }
                }
}

// Blending white over black exposes the weights directly, including the value 4 that appears twice
// in the middle of the ramp.
TEST(MadKernels, FineLumaBlendRamp) {
    for (MadHRowFn fn : {MadHBlendLumaFine, MadHBlendLumaFineMmx}) {
        uint8_t src[16], dst[16] = {};
        std::memset(src, 255, sizeof src);
        fn(src, dst);
        EndKernels();
        // Each entry is (255 * w + 4) >> 3: weight 1 gives 259 >> 3 = 32, weight 4 gives 1024 >> 3
        // = 128 and weight 5 gives 1279 >> 3 = 159. From the ninth pixel on the source is copied.
        const uint8_t expect[16] = {32, 64, 96, 128, 128, 159, 191, 223, 255, 255, 255, 255, 255, 255, 255, 255};
        EXPECT_EQ(0, std::memcmp(dst, expect, 16));
    }
}

// ---------------------------------------------------------------------------
// Vertical kernels

struct VertCase {
    const char* name;
    // Rows written to the destination, which can exceed the rows read from each source.
    int rows;
    // When false the test passes null for a, so a kernel that touched that source would fault.
    bool reads_a;
    // Expected value of output row i at column x, given arrays of row pointers. It is a plain
    // function pointer, so the lambdas in the table cannot capture anything.
    int (*ref)(int i, const uint8_t* const* a, const uint8_t* const* b, int x);
    std::vector<MadVertFn> forms;
};

// Mixes a and b in eighths, with w the share of b and +4 rounding to nearest: a = 10, b = 20, w =
// 3 gives (50 + 60 + 4) >> 3 = 14.
int Bl(int a, int b, int w) { return ((8 - w) * a + w * b + 4) >> 3; }

std::vector<VertCase> VertCases() {
    return {
        {"vcopy_4rows",
         4,
         false,
         [](int i, const uint8_t* const*, const uint8_t* const* b, int x) { return int(b[i][x]); },
         {MadVCopy4Rows}},
        {"vblend_luma_coarse",
         6,
         true,
         [](int i, const uint8_t* const* a, const uint8_t* const* b, int x) {
             // Four rows of a and four of b make six output rows, because b starts two rows below
             // a and they overlap in output rows 2 and 3. That is why row 2 pairs a[2] with b[0]
             // and row 3 pairs a[3] with b[1].
             switch (i) {
             case 0:
                 return int(a[0][x]);
             case 1:
                 return int(a[1][x]);
             case 2:
                 // The share of b grows from 3/8 here to 5/8 in the next row. With a = 100 and b =
                 // 20 the two rows give 564 >> 3 = 70 and 404 >> 3 = 50.
                 return (5 * a[2][x] + 3 * b[0][x] + 4) >> 3;
             case 3:
                 return (3 * a[3][x] + 5 * b[1][x] + 4) >> 3;
             case 4:
                 return int(b[2][x]);
             default:
                 return int(b[3][x]);
             }
         },
         {MadVBlendLumaCoarse, MadVBlendLumaCoarseMmx}},
        {"vblend_luma_fine",
         4,
         true,
         [](int i, const uint8_t* const* a, const uint8_t* const* b, int x) { return Bl(a[i][x], b[i][x], 2 * i + 1); },
         {MadVBlendLumaFine, MadVBlendLumaFineMmx, MadVBlendLumaFineSse2}},
        {"vcopy_2rows",
         2,
         false,
         [](int i, const uint8_t* const*, const uint8_t* const* b, int x) { return int(b[i][x]); },
         {MadVCopy2Rows}},
        {"vblend_chroma_coarse",
         3,
         true,
         [](int i, const uint8_t* const* a, const uint8_t* const* b, int x) {
             // Here the overlap is a single row: three output rows come from two rows of each
             // source, and the middle one is the average of a[1] and b[0] with halves rounded up,
             // so 3 and 4 give 4.
             return i == 0 ? int(a[0][x]) : i == 1 ? (a[1][x] + b[0][x] + 1) >> 1 : int(b[1][x]);
         },
         {MadVBlendChromaCoarse, MadVBlendChromaCoarseMmx}},
        {"vblend_chroma_fine",
         2,
         true,
         [](int i, const uint8_t* const* a, const uint8_t* const* b, int x) { return Bl(a[i][x], b[i][x], 3 + 2 * i); },
         {MadVBlendChromaFine, MadVBlendChromaFineMmx, MadVBlendChromaFineSse2}},
    };
}

TEST(MadKernels, VerticalKernelsWriteExactlyWidthColumns) {
    Rng rng(12);
    // Mixes multiples of 8 and 16 with widths that leave a remainder, so both whole-word steps and
    // leftover columns are exercised.
    const int widths[] = {1, 5, 8, 13, 16, 23, 40, 47, 64};
    for (const VertCase& c : VertCases())
        for (int width : widths)
            for (Guard g : kGuards)
                for (bool neg : {false, true}) {
                    // Caps the source at four rows, since the six-row coarse luma blend reads only
                    // rows 0 to 3 of each source. A larger plane would let a read of a fifth row
                    // go unnoticed.
                    const int src_rows = c.rows > 4 ? 4 : c.rows;
                    GuardedPlane a(src_rows, width, kvtest::Layout{neg, g}), b(src_rows, width, kvtest::Layout{neg, g});
                    a.FillWith(rng, Fill::kUniform);
                    b.FillWith(rng, Fill::kExtremes);
                    const uint8_t* ar[4];
                    const uint8_t* br[4];
                    for (int i = 0; i < src_rows; ++i) {
                        // Row addresses are taken through at(), so the reference formula works the
                        // same for either stride sign.
                        ar[i] = &a.at(i, 0);
                        br[i] = &b.at(i, 0);
                    }
                    for (MadVertFn fn : c.forms) {
                        // The stride is three bytes longer than the row, so that a write past the
                        // requested width lands in the gap instead of in the next row.
                        GuardedPlane dst(c.rows, width, neg ? -(width + 3) : width + 3, g);
                        // Both sources share one stride argument, which is why a and b are built
                        // with the same layout.
                        fn(dst.origin(), dst.stride(), c.reads_a ? a.origin() : nullptr, b.origin(), a.stride(), width);
                        EndKernels();
                        for (int i = 0; i < c.rows; ++i)
                            for (int x = 0; x < width; ++x)
                                ASSERT_EQ(dst.at(i, x), c.ref(i, ar, br, x)) << c.name << " w" << width;
                        ASSERT_TRUE(dst.Intact()) << c.name << " width " << width;
                    }
                }
}

// ---------------------------------------------------------------------------
// Tiles and the direction cost

enum class TileKind { kFull, kFirstCopy, kLastCopy };

TEST(MadKernels, EdgeTilesMatchTheFormulaAndKeepTheirFootprint) {
    Rng rng(13);
    struct TileCase {
        TileKind kind;
        MadTileFn portable, sse;
    };
    const TileCase cases[] = {{TileKind::kFull, MadEdgeTile, MadEdgeTileSse},
                              {TileKind::kFirstCopy, MadEdgeTileFirstCopy, MadEdgeTileFirstCopySse},
                              {TileKind::kLastCopy, MadEdgeTileLastCopy, MadEdgeTileLastCopySse}};
    for (const TileCase& c : cases)
        for (int d = -3; d <= 3; ++d)
            for (Guard g : kGuards)
                for (bool neg : {false, true}) {
                    const int ad = std::abs(d);
                    // First copy never reads kept row 0, last copy never row 8: their
                    // footprints leave those rows out (inaccessible).
                    const int rows = c.kind == TileKind::kFull ? 9 : 8;
                    // The extra ad columns on each side are exactly what a tile of direction d may
                    // reach. For d = -3 the reads span columns -3 to 18, which is the full
                    // 22-column plane, so one column further is out of bounds.
                    GuardedPlane k(rows, 16 + 2 * ad, kvtest::Layout{neg, g});
                    k.FillWith(rng, Fill::kUniform);
                    const int first_row = c.kind == TileKind::kFirstCopy ? 1 : 0;
                    // For the first-copy kind, plane row 0 holds kept row 1, so the pointer is
                    // moved back one stride to where kept row 0 would be. The kernel receives the
                    // same kind of address as for a full tile but must not read that row.
                    const uint8_t* src = &k.at(0, ad) - std::ptrdiff_t(first_row) * k.stride();
                    // Translates kept-row numbering and tile columns into plane coordinates,
                    // undoing the row shift and the side margin.
                    auto kept = [&](int row, int x) { return int(k.at(row - first_row, ad + x)); };
                    for (MadTileFn fn : {c.portable, c.sse}) {
                        GuardedPlane dst(8, 16, neg ? -20 : 20, g);
                        // The destination stride comes before the source stride in this call.
                        fn(src, dst.origin(), dst.stride(), k.stride(), d);
                        EndKernels();
                        for (int r = 0; r < 8; ++r)
                            for (int x = 0; x < 16; ++x) {
                                int expect;
                                // Row 0 would normally average kept rows 0 and 1, and row 7 kept
                                // rows 7 and 8. The copy kinds lack the outer row, so they repeat
                                // the inner one unshifted, whatever d is.
                                if (c.kind == TileKind::kFirstCopy && r == 0)
                                    expect = kept(1, x);
                                else if (c.kind == TileKind::kLastCopy && r == 7)
                                    expect = kept(7, x);
                                else
                                    expect = (kept(r, x + d) + kept(r + 1, x - d) + 1) >> 1;
                                // The other rows average along a slanted line: the upper pixel is
                                // shifted by d and the lower by -d. For d = 2, column 0 uses
                                // column 2 of the row above and column -2 of the row below, and 10
                                // with 13 gives 12.
                                ASSERT_EQ(dst.at(r, x), expect) << "d " << d << " row " << r;
                            }
                        ASSERT_TRUE(dst.Intact());
                    }
                }
}

TEST(MadKernels, DirectionCostIsTheSumOfSquaredRowSads) {
    Rng rng(14);
    for (int d = -3; d <= 3; ++d)
        for (Guard g : kGuards)
            for (Fill f : kFills) {
                const int ad = std::abs(d);
                // Ties the stride sign to the guard side, so both signs are covered without
                // another loop.
                GuardedPlane k(8, 16 + 2 * ad, kvtest::Layout{g == Guard::kBefore, g});
                k.FillWith(rng, f);
                uint32_t expect = 0;
                for (int r = 0; r < 7; ++r) {
                    uint32_t s = 0;
                    for (int x = 0; x < 16; ++x) s += uint32_t(std::abs(k.at(r, ad + x + d) - k.at(r + 1, ad + x - d)));
                    // Squaring each row pair's sum makes one bad row cost more than the same error
                    // spread out: sums of 10 and 0 add 100, while 5 and 5 add 50.
                    expect += s * s;
                }
                EXPECT_EQ(MadEdgeDirectionCost(&k.at(0, ad), k.stride(), d), expect);
                EXPECT_EQ(MadEdgeDirectionCostSse(&k.at(0, ad), k.stride(), d), expect);
                EXPECT_EQ(MadEdgeDirectionCostSse2(&k.at(0, ad), k.stride(), d), expect);
                EndKernels();
            }
    // Alternating all-0 and all-255 rows give the largest value.
    GuardedPlane k(8, 16, kvtest::Layout{false, Guard::kAfter});
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 16; ++x) k.at(r, x) = r & 1 ? 255 : 0;
    // Each of the seven row pairs differs by 16 * 255 = 4080. The total, 116,524,800, fits in 32
    // bits, but a single square already exceeds 16 bits, so narrow accumulators would fail here.
    EXPECT_EQ(MadEdgeDirectionCost(k.origin(), k.stride(), 0), 7u * 4080u * 4080u);
    EXPECT_EQ(MadEdgeDirectionCostSse(k.origin(), k.stride(), 0), 7u * 4080u * 4080u);
    EXPECT_EQ(MadEdgeDirectionCostSse2(k.origin(), k.stride(), 0), 7u * 4080u * 4080u);
    EndKernels();
}

// ---------------------------------------------------------------------------
// SADs and activities

uint32_t RefSad(const GuardedPlane& a, const GuardedPlane& b, int w, int h, int r0 = 0) {
    uint32_t s = 0;
    // Starting at r0 lets callers get one row's sum with h = 1, as the row SAD checks do.
    for (int r = r0; r < r0 + h; ++r)
        for (int x = 0; x < w; ++x) s += uint32_t(std::abs(a.at(r, x) - b.at(r, x)));
    return s;
}

TEST(MadKernels, BlockSadsMatchTheFormula) {
    Rng rng(15);
    for (Guard g : kGuards)
        for (Fill f : kFills)
            for (int rep = 0; rep < 10; ++rep) {
                // The two blocks get opposite stride signs, so a kernel that applied one stride to
                // both would read the wrong rows.
                GuardedPlane a(8, 16, kvtest::Layout{false, g}), b(8, 16, kvtest::Layout{true, g});
                a.FillWith(rng, f);
                b.FillWith(rng, f);
                const uint32_t full = RefSad(a, b, 16, 8);
                uint32_t left = 0;
                for (int r = 0; r < 8; ++r)
                    for (int x = 0; x < 8; ++x) left += uint32_t(std::abs(a.at(r, x) - b.at(r, x)));
                // The limits sit on the boundaries: equal to the full sum, one above it, far
                // beyond the largest possible sum of 32640, one below the left half's sum, and
                // negative. The limit is signed, so -1 lies below every sum, zero included.
                for (int32_t limit : {int32_t(full), int32_t(full) + 1, int32_t(1 << 24), int32_t(left) - 1, -1}) {
                    // The portable and SSE2 forms must return the full sum whatever the limit is.
                    EXPECT_EQ(MadSad16x8(a.origin(), b.origin(), a.stride(), b.stride(), limit), full);
                    EXPECT_EQ(MadSad16x8Sse2(a.origin(), b.origin(), a.stride(), b.stride(), limit), full);
                    const uint32_t sse = MadSad16x8Sse(a.origin(), b.origin(), a.stride(), b.stride(), limit);
                    EndKernels();
                    // Exact up to the limit; above it the left half alone may come back.
                    if (int32_t(left) > limit)
                        EXPECT_EQ(sse, left);
                    else
                        EXPECT_EQ(sse, full);
                }
                GuardedPlane c(4, 8, kvtest::Layout{false, g}), e(4, 8, kvtest::Layout{true, g});
                c.FillWith(rng, f);
                e.FillWith(rng, f);
                // The 8x4 forms take a limit too, but return the full sum even for -1.
                EXPECT_EQ(MadSad8x4(c.origin(), e.origin(), c.stride(), e.stride(), -1), RefSad(c, e, 8, 4));
                EXPECT_EQ(MadSad8x4Sse(c.origin(), e.origin(), c.stride(), e.stride(), -1), RefSad(c, e, 8, 4));
                EXPECT_EQ(MadSad8x4Sse2(c.origin(), e.origin(), c.stride(), e.stride(), -1), RefSad(c, e, 8, 4));
                EndKernels();
            }
}

TEST(MadKernels, RowSadsStoreAddAndSingleRows) {
    Rng rng(16);
    for (Guard g : kGuards) {
        GuardedPlane a(8, 16, kvtest::Layout{false, g}), b(8, 16, kvtest::Layout{true, g});
        a.FillWith(rng, Fill::kUniform);
        b.FillWith(rng, Fill::kUniform);
        for (MadRowSadsFn fn : {MadRowSads16x8, MadRowSads16x8Sse, MadRowSads16x8Sse2}) {
            int32_t sums[8];
            // A nonzero start value shows that this kernel stores its sums, unlike the adding
            // kernels below, which need their array cleared by the caller.
            for (int32_t& s : sums) s = 12345;  // overwritten
            fn(a.origin(), b.origin(), a.stride(), b.stride(), sums);
            EndKernels();
            for (int r = 0; r < 8; ++r) EXPECT_EQ(uint32_t(sums[r]), RefSad(a, b, 16, 1, r));
        }
        for (MadRowSadsFn fn : {MadRowSadsAdd8x4, MadRowSadsAdd8x4Sse, MadRowSadsAdd8x4Sse2}) {
            int32_t sums[4] = {0, 0, 0, 0};
            fn(a.origin(), b.origin(), a.stride(), b.stride(), sums);
            // Rows 4 to 7 stand in for a second plane, so sums[1] must end up as the sums of rows
            // 1 and 5 added together.
            fn(&a.at(4, 0), &b.at(4, 0), a.stride(), b.stride(), sums);  // a second plane adds
            EndKernels();
            for (int r = 0; r < 4; ++r) EXPECT_EQ(uint32_t(sums[r]), RefSad(a, b, 8, 1, r) + RefSad(a, b, 8, 1, r + 4));
        }
        for (int r = 0; r < 8; ++r) {
            EXPECT_EQ(MadSadRow16(&a.at(r, 0), &b.at(r, 0)), RefSad(a, b, 16, 1, r));
            EXPECT_EQ(MadSadRow16Sse(&a.at(r, 0), &b.at(r, 0)), RefSad(a, b, 16, 1, r));
            EXPECT_EQ(MadSadRow16Sse2(&a.at(r, 0), &b.at(r, 0)), RefSad(a, b, 16, 1, r));
            EXPECT_EQ(MadSadRow8(&a.at(r, 0), &b.at(r, 0)), RefSad(a, b, 8, 1, r));
            EXPECT_EQ(MadSadRow8Sse(&a.at(r, 0), &b.at(r, 0)), RefSad(a, b, 8, 1, r));
            EndKernels();
        }
    }
}

uint32_t RefActivity(const GuardedPlane& s, int w, int h) {
    int t = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) t += s.at(r, x);
    // Integer mean with halves rounded up: a total of 48 over 32 pixels gives (48 + 16) / 32 = 2.
    // The kernels must round the same way, because the deviations are taken from this rounded
    // mean.
    const int n = w * h, m = (t + n / 2) / n;
    uint32_t a = 0;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) a += uint32_t(std::abs(s.at(r, x) - m));
    return a;
}

TEST(MadKernels, ActivitiesMatchTheFormula) {
    Rng rng(17);
    for (Guard g : kGuards)
        for (Fill f : kFills)
            for (int rep = 0; rep < 10; ++rep) {
                GuardedPlane a(8, 16, kvtest::Layout{bool(rep & 1), g});
                a.FillWith(rng, f);
                EXPECT_EQ(MadActivity16x8(a.origin(), a.stride()), RefActivity(a, 16, 8));
                EXPECT_EQ(MadActivity16x8Sse(a.origin(), a.stride()), RefActivity(a, 16, 8));
                EXPECT_EQ(MadActivity16x8Sse2(a.origin(), a.stride()), RefActivity(a, 16, 8));
                GuardedPlane c(4, 8, kvtest::Layout{bool(rep & 1), g});
                c.FillWith(rng, f);
                EXPECT_EQ(MadActivity8x4(c.origin(), c.stride()), RefActivity(c, 8, 4));
                EXPECT_EQ(MadActivity8x4Sse(c.origin(), c.stride()), RefActivity(c, 8, 4));
                EXPECT_EQ(MadActivity8x4Sse2(c.origin(), c.stride()), RefActivity(c, 8, 4));
                EndKernels();
            }
    // Half ones, half zeros: the mean rounds up to 1.
    GuardedPlane h(8, 16, kvtest::Layout{false, Guard::kAfter});
    for (int r = 0; r < 8; ++r)
        for (int x = 0; x < 16; ++x) h.at(r, x) = r < 4 ? 1 : 0;
    // The total is 64 over 128 pixels, so the mean is (64 + 64) / 128 = 1; the ones then add
    // nothing and the 64 zeros add 1 each.
    EXPECT_EQ(MadActivity16x8(h.origin(), h.stride()), 64u);
    EXPECT_EQ(MadActivity16x8Sse(h.origin(), h.stride()), 64u);
    EXPECT_EQ(MadActivity16x8Sse2(h.origin(), h.stride()), 64u);
    h.FillWith(rng, Fill::kConstant, 77);
    EXPECT_EQ(MadActivity16x8Sse(h.origin(), h.stride()), 0u);
    EXPECT_EQ(MadActivity16x8Sse2(h.origin(), h.stride()), 0u);
    EndKernels();
}

TEST(MadKernels, LineAverageAnyWidthAndRowCount) {
    Rng rng(18);
    // Zero widths and zero or negative row counts are part of the contract: the kernel must return
    // without writing.
    for (int width : {0, 1, 7, 8, 13, 24, 37})
        for (int rows : {-1, 0, 1, 4})
            for (Guard g : kGuards) {
                // Each output row averages two neighbouring source rows, so rows + 1 are needed.
                // The minimum of one row and one column only keeps the planes constructible in the
                // empty cases.
                const int src_rows = rows > 0 ? rows + 1 : 1;
                GuardedPlane s(src_rows, width > 0 ? width : 1, kvtest::Layout{false, g});
                s.FillWith(rng, Fill::kUniform);
                for (MadLineAvgFn fn : {MadLineAverage, MadLineAverageSse}) {
                    const int drows = rows > 0 ? rows : 1, dcols = width > 0 ? width : 1;
                    GuardedPlane dst(drows, dcols, -(dcols + 5), g);
                    const std::vector<uint8_t> before = dst.Content();
                    fn(dst.origin(), dst.stride(), s.origin(), s.stride(), width, rows);
                    EndKernels();
                    if (rows <= 0 || width <= 0) {
                        EXPECT_EQ(dst.Content(), before);
                    } else {
                        for (int r = 0; r < rows; ++r)
                            for (int x = 0; x < width; ++x)
                                ASSERT_EQ(dst.at(r, x), (s.at(r, x) + s.at(r + 1, x) + 1) >> 1);
                    }
                    ASSERT_TRUE(dst.Intact());
                }
            }
}

// ---------------------------------------------------------------------------
// Selection by the feature word

TEST(MadKernels, FeatureWordSelectsTheForms) {
    const MadKernelTable none = TableFor(0);
    // Word-wide forms on every processor; the rest portable, the hook empty.
    EXPECT_EQ(none.hcopy_chroma_tail_coarse, MadHCopyChromaTailCoarseWide);
    EXPECT_EQ(none.hcopy_chroma_tail_fine, MadHCopyChromaTailFineWide);
    EXPECT_EQ(none.hblend_chroma_coarse, MadHBlendChromaCoarseWide);
    EXPECT_EQ(none.hcopy_luma, MadHCopyLuma);
    EXPECT_EQ(none.sad_16x8, MadSad16x8);
    EXPECT_EQ(none.after_process, MadNoHook);
    // Unused slots stay null, whereas after_process holds a real function even when there is
    // nothing to clean up.
    for (MadHookFn u : none.unused) EXPECT_EQ(u, nullptr);

    const MadKernelTable mmx = TableFor(kMadCpuMmx);
    // MMX registers overlap the x87 floating-point registers, so a table with MMX forms needs a
    // hook that empties that state.
    EXPECT_EQ(mmx.after_process, MadEmptyMmxState);
    EXPECT_EQ(mmx.hblend_luma_coarse, MadHBlendLumaCoarseMmx);
    EXPECT_EQ(mmx.hcopy_luma_tail_fine, MadHCopyLumaTailFineMmx);
    EXPECT_EQ(mmx.vblend_chroma_fine, MadVBlendChromaFineMmx);
    EXPECT_EQ(mmx.vcopy_4rows, MadVCopy4Rows);  // the row copies stay portable
    EXPECT_EQ(mmx.vcopy_2rows, MadVCopy2Rows);
    EXPECT_EQ(mmx.edge_tile, MadEdgeTile);

    const MadKernelTable sse = TableFor(kMadCpuMmx | kMadCpuSse);
    EXPECT_EQ(sse.edge_tile_last_copy, MadEdgeTileLastCopySse);
    EXPECT_EQ(sse.sad_16x8, MadSad16x8Sse);
    EXPECT_EQ(sse.line_average, MadLineAverageSse);
    EXPECT_EQ(sse.activity_8x4, MadActivity8x4Sse);

    // Features layer up: SSE2 forms replace the SSE and MMX ones where they exist, and the other
    // slots keep what the lower sets installed, such as the MMX coarse luma blend and the SSE edge
    // tile.
    const MadKernelTable sse2 = TableFor(kMadCpuMmx | kMadCpuSse | kMadCpuSse2);
    EXPECT_EQ(sse2.sad_16x8, MadSad16x8Sse2);
    EXPECT_EQ(sse2.sad_8x4, MadSad8x4Sse2);
    EXPECT_EQ(sse2.row_sads_16x8, MadRowSads16x8Sse2);
    EXPECT_EQ(sse2.row_sads_add_8x4, MadRowSadsAdd8x4Sse2);
    EXPECT_EQ(sse2.sad_row_16, MadSadRow16Sse2);
    EXPECT_EQ(sse2.sad_row_8, MadSadRow8Sse);  // an 8-byte row gains nothing from the wider registers
    EXPECT_EQ(sse2.activity_16x8, MadActivity16x8Sse2);
    EXPECT_EQ(sse2.activity_8x4, MadActivity8x4Sse2);
    EXPECT_EQ(sse2.edge_direction_cost, MadEdgeDirectionCostSse2);
    EXPECT_EQ(sse2.vblend_luma_fine, MadVBlendLumaFineSse2);
    EXPECT_EQ(sse2.vblend_chroma_fine, MadVBlendChromaFineSse2);
    EXPECT_EQ(sse2.vblend_luma_coarse, MadVBlendLumaCoarseMmx);
    EXPECT_EQ(sse2.edge_tile, MadEdgeTileSse);
    // SSE2 without SSE installs its own forms and none of SSE.
    const MadKernelTable sse2_only = TableFor(kMadCpuSse2);
    EXPECT_EQ(sse2_only.sad_16x8, MadSad16x8Sse2);
    EXPECT_EQ(sse2_only.sad_8x4, MadSad8x4Sse2);
    // With no SSE2 form for the 8-byte row and the SSE bit clear, the slot falls back to the
    // portable form, which shows that each bit is tested on its own.
    EXPECT_EQ(sse2_only.sad_row_8, MadSadRow8);
    EXPECT_EQ(sse2_only.edge_tile, MadEdgeTile);
    EXPECT_EQ(sse2_only.line_average, MadLineAverage);
    // Bits other than MMX, SSE and SSE2 select nothing.
    const MadKernelTable other = TableFor(~(kMadCpuMmx | kMadCpuSse | kMadCpuSse2));
    // Comparing the raw bytes covers every slot of the table, including those not checked by name
    // above.
    EXPECT_EQ(0, std::memcmp(&other, &none, sizeof none));
}

}  // namespace
