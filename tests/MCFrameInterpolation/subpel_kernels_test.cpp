// The portable block-matching and fetch families against the reference
// formula, every member, with their footprints against inaccessible pages.
#include <gtest/gtest.h>

#include <limits>

#include "kernels/SubpelKernels.h"
#include "support/KernelHarness.h"

namespace {

using kvtest::Fill;
using kvtest::Guard;
using kvtest::GuardedPlane;

// Stride direction and guard side; kLayouts holds all four combinations, so overreads are caught
// at both ends for both directions.
struct Layout {
    bool negative;
    Guard guard;
};
constexpr Layout kLayouts[] = {
    {false, Guard::kAfter}, {false, Guard::kBefore}, {true, Guard::kAfter}, {true, Guard::kBefore}};

// Any size other than 8 gets the 16x16 table, so callers must pass 8 or 16.
const mcfi::SadTable& SadTableFor(int n) { return n == 8 ? mcfi::SubpelSad8x8Table : mcfi::SubpelSad16x16Table; }
const mcfi::FetchTable& FetchTableFor(int n) {
    return n == 8 ? mcfi::SubpelFetch8x8Table : mcfi::SubpelFetch16x16Table;
}

class SubpelFamily : public ::testing::TestWithParam<int> {};

TEST_P(SubpelFamily, SadMatchesReferenceWithEarlyStop) {
    const int n = GetParam();
    kvtest::Rng rng(1234 + n);
    for (unsigned pos = 0; pos < 16; ++pos) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(::testing::Message() << "pos " << pos << " negative " << l.negative << " guard "
                                              << (l.guard == Guard::kAfter ? "after" : "before"));
            // The reference is read over n (+1) rows and columns, the current block over n x n.
            GuardedPlane ref(kvtest::FootprintRows(n, pos), kvtest::FootprintCols(n, pos),
                             kvtest::Layout{l.negative, l.guard});
            GuardedPlane cur(n, n, kvtest::Layout{l.negative, l.guard});
            for (Fill f : {Fill::kUniform, Fill::kExtremes, Fill::kNearEnds}) {
                ref.FillWith(rng, f);
                cur.FillWith(rng, f);
                const mcfi::SadKernel k = SadTableFor(n).QuarterPixelView()[pos];
                const int32_t stride = ref.stride();
                auto want = [&](int32_t limit) {
                    return kvtest::RefSad(n, pos, cur.origin(), ref.origin(), stride, limit, true);
                };
                const uint32_t full = want(std::numeric_limits<int32_t>::max());
                EXPECT_EQ(k(cur.origin(), ref.origin(), stride, std::numeric_limits<int32_t>::max()), full);
                // A limit equal to the full sum is not exceeded, so it must not cut the sum short.
                EXPECT_EQ(k(cur.origin(), ref.origin(), stride, int32_t(full)), full);
                // With a negative limit even a sum of zero is over it, so the kernel stops after
                // the first row.
                for (int32_t limit :
                     {std::numeric_limits<int32_t>::min(), -1, 0, 100, 1000, int32_t(full / 2), int32_t(full) - 1}) {
                    const uint32_t got = k(cur.origin(), ref.origin(), stride, limit);
                    EXPECT_EQ(got, want(limit)) << "limit " << limit;
                    if (limit < int32_t(full)) {
                        // Compared as 64-bit because the sum is unsigned and the limit may be
                        // negative; as uint32_t, -1 would become 4294967295 and the check would
                        // fail.
                        EXPECT_GT(int64_t(got), int64_t(limit));
                    }
                }
            }
        }
    }
}

TEST_P(SubpelFamily, SadStopsRightAfterTheRowThatPassesTheLimit) {
    const int n = GetParam();
    // Every row of the current block differs from the reference by 1 per pixel,
    // so the running sum after row k is n * (k + 1).
    std::vector<uint8_t> cur(size_t(n + 1) * 32, 10), ref(size_t(n + 1) * 32, 11);
    const mcfi::SadKernel k = SadTableFor(n).QuarterPixelView()[0];
    for (int row = 0; row < n; ++row) {
        const int32_t after = n * (row + 1);
        // For n = 8 and row 2 the sum is 24. Limit 23 is passed there and returns 24; limit 24 is
        // only reached, so one more row is added and 32 returned. After the last row nothing is
        // left to add, and both limits return 64.
        EXPECT_EQ(k(cur.data(), ref.data(), 32, after - 1), uint32_t(after));
        EXPECT_EQ(k(cur.data(), ref.data(), 32, after), uint32_t(row + 1 == n ? after : after + n));
    }
}

TEST_P(SubpelFamily, FetchMatchesReferenceAndWritesOnlyItsBlock) {
    const int n = GetParam();
    kvtest::Rng rng(99 + n);
    for (unsigned pos = 0; pos < 16; ++pos) {
        for (const Layout& l : kLayouts) {
            SCOPED_TRACE(::testing::Message() << "pos " << pos << " negative " << l.negative);
            GuardedPlane src(kvtest::FootprintRows(n, pos), kvtest::FootprintCols(n, pos),
                             kvtest::Layout{l.negative, l.guard});
            src.FillWith(rng, Fill::kUniform);
            // The destination runs with the opposite stride sign to the source and its own step,
            // so using one stride for the other gives wrong pixels or touches a guard.
            GuardedPlane dst(n, n, l.negative ? n + 5 : -(n + 5), l.guard);
            GuardedPlane want(n, n, n, kvtest::Guard::kAfter);
            // Zeroing leaves the second reference and the colocated pointers null, so a fetch that
            // touched them would fault.
            mcfi::BlockKernelArgs args{};
            args.dst = dst.origin();
            args.ref_a = src.origin();
            args.dst_stride = dst.stride();
            args.src_stride = src.stride();
            args.slot = 0xDEADBEEF;
            args.reserved0 = args.reserved1 = 0xFFFFFFFF;
            FetchTableFor(n).QuarterPixelView()[pos](&args);
            kvtest::RefFetch(n, pos, want.origin(), want.stride(), src.origin(), src.stride());
            EXPECT_EQ(dst.Content(), want.Content());
            EXPECT_TRUE(dst.Intact());
        }
    }
}

TEST_P(SubpelFamily, ViewsDropFractionBits) {
    const int n = GetParam();
    for (int p = 0; p < 16; ++p) {
        // The position packs two 2-bit quarter fractions, and the mask 0xA keeps the high bit of
        // each: 7 becomes 2, 15 becomes 10 and 5 becomes 0.
        EXPECT_EQ(SadTableFor(n).HalfPixelView()[p], SadTableFor(n).QuarterPixelView()[p & 0xA]);
        EXPECT_EQ(SadTableFor(n).WholePixelView()[p], SadTableFor(n).QuarterPixelView()[0]);
        EXPECT_EQ(FetchTableFor(n).HalfPixelView()[p], FetchTableFor(n).QuarterPixelView()[p & 0xA]);
        EXPECT_EQ(FetchTableFor(n).WholePixelView()[p], FetchTableFor(n).QuarterPixelView()[0]);
        // The quarter-pixel SAD entries must differ pairwise; with repeated entries the equalities
        // above could hold without proving the mapping.
        for (int q = 0; q < p; ++q)
            EXPECT_NE(SadTableFor(n).QuarterPixelView()[p], SadTableFor(n).QuarterPixelView()[q]);
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, SubpelFamily, ::testing::Values(8, 16));

TEST(SubpelSample, NamedPositions) {
    const uint8_t p[2][2] = {{10, 21}, {30, 47}};
    const uint8_t* base = &p[0][0];
    EXPECT_EQ(kvtest::SubpelSample(base, 2, 0, 0, 2, 0), (10 + 21 + 1) >> 1);
    EXPECT_EQ(kvtest::SubpelSample(base, 2, 0, 0, 2, 2), (10 + 21 + 30 + 47 + 2) >> 2);
    // The weights 9, 3, 3, 1 are the products of 3 and 1 in each direction: 90 + 63 + 90 + 47 + 8
    // = 298, and 298 >> 4 = 18.
    EXPECT_EQ(kvtest::SubpelSample(base, 2, 0, 0, 1, 1), (9 * 10 + 3 * 21 + 3 * 30 + 47 + 8) >> 4);
    // The family applies the same rule.
    uint8_t dst[64];
    // An 8x8 block at a fractional position needs one more row and column, hence 9 x 9.
    uint8_t src[9 * 9];
    for (int i = 0; i < 81; ++i) src[i] = uint8_t(i * 37);
    mcfi::BlockKernelArgs args{};
    args.dst = dst;
    args.ref_a = src;
    args.dst_stride = 8;
    args.src_stride = 9;
    mcfi::SubpelFetch8x8Table.QuarterPixelView()[5](&args);
    // The values wrap at 256, so src[9] is 333 - 256 = 77 and src[10] is 114. The result is (0 +
    // 111 + 231 + 114 + 8) >> 4 = 29.
    EXPECT_EQ(dst[0], (9 * src[0] + 3 * src[1] + 3 * src[9] + src[10] + 8) >> 4);
}

}  // namespace

namespace {

TEST(SubpelFamilyNames, EachNamedMemberIsItsPositionsTableEntry) {
// Produces one initialiser row per position. The order must follow the fields of Named: the 8 and
// 16 forms have the same type, so a swap would still compile.
#define SUBPEL_NAMES(P) \
    {P, mcfi::SubpelSad8x8_##P, mcfi::SubpelSad16x16_##P, mcfi::SubpelFetch8x8_##P, mcfi::SubpelFetch16x16_##P},
    struct Named {
        unsigned pos;
        mcfi::SadKernel sad8, sad16;
        mcfi::BlockKernel fetch8, fetch16;
    };
    const Named named[] = {MCFI_FOR_POS(SUBPEL_NAMES)};
#undef SUBPEL_NAMES
    for (const Named& n : named) {
        EXPECT_EQ(n.sad8, mcfi::SubpelSad8x8Table.QuarterPixelView()[n.pos]) << n.pos;
        EXPECT_EQ(n.sad16, mcfi::SubpelSad16x16Table.QuarterPixelView()[n.pos]) << n.pos;
        EXPECT_EQ(n.fetch8, mcfi::SubpelFetch8x8Table.QuarterPixelView()[n.pos]) << n.pos;
        EXPECT_EQ(n.fetch16, mcfi::SubpelFetch16x16Table.QuarterPixelView()[n.pos]) << n.pos;
    }
}

}  // namespace
