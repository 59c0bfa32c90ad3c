// The portable median-compose families against the reference formula: every
// member, a spread of weights, sources against inaccessible pages, guard
// bytes around the destination, both stride signs; the worked values; the
// three table views and the member names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "kernels/MedianCompose.h"
#include "support/KernelHarness.h"

namespace {

using kvtest::Fill;
using kvtest::Guard;
using mcfi::BlockKernel;
using mcfi::ComposeTable;

// The tables and names are reached by index: the test parameter is a position in kFamilies, and
// `name` becomes the suffix of the test's own name. `n` is the edge of the square block and has to
// agree with the table, since planes, strides and the reference are all sized from it.
struct Family {
    const char* name;
    int n;
    const ComposeTable* table;
};

const Family kFamilies[] = {
    {"MedianCompose8x8", 8, &mcfi::MedianCompose8x8Table},
    {"MedianCompose16x16", 16, &mcfi::MedianCompose16x16Table},
};

// Source and destination stride signs are set apart from each other, because a kernel steps
// through them separately. `guard` picks the side of the source planes, and of the destination
// built with it, that the guarded end lies on.
struct Layout {
    bool negative_src;
    int32_t dst_extra;  // |dst_stride| - n
    bool negative_dst;
    Guard guard;
};

// The four entries cover every pairing of source and destination stride signs. An extra of 0 packs
// the destination rows edge to edge, so a write past column n - 1 lands in the next row; an extra
// of 3 or 5 leaves a gap whose bytes Intact can check.
const Layout kLayouts[] = {
    {false, 0, false, Guard::kAfter},
    {true, 5, true, Guard::kBefore},
    {false, 3, true, Guard::kBefore},
    {true, 0, false, Guard::kAfter},
};

// The extra is added before the sign, so the gap between rows has the same width in both
// directions: n 8 with an extra of 5 and a negative sign gives -13, and n 16 gives -21.
int32_t DstStride(int n, const Layout& l) { return (n + l.dst_extra) * (l.negative_dst ? -1 : 1); }

// Runs `fn` on the setup and checks the block against the reference and the
// bytes around it against stray writes.
::testing::AssertionResult MatchesReference(BlockKernel fn, int n, unsigned slot, const kvtest::ComposeSetup& s,
                                            kvtest::GuardedPlane& dst) {
    dst.Reset();
    // The kernel gets a pointer to the record, so a copy taken beforehand is the only way to see
    // it write there. The later memcmp covers the whole record, not just the fields a compose
    // reads.
    const mcfi::BlockKernelArgs before = s.args;
    fn(&s.args);
    if (!dst.Intact()) return ::testing::AssertionFailure() << "wrote outside the block";
    if (std::memcmp(&before, &s.args, sizeof before) != 0) return ::testing::AssertionFailure() << "wrote the record";
    const std::vector<uint8_t> got = dst.Content();
    // The reference block takes the stride of `dst`, since the copied record below still carries
    // that destination stride and only its `dst` pointer is replaced.
    kvtest::GuardedPlane want(n, n, dst.stride(), kvtest::Guard::kAfter);
    mcfi::BlockKernelArgs r = s.args;
    r.dst = want.origin();
    kvtest::RefMedianCompose(n, slot, r);
    const std::vector<uint8_t> expected = want.Content();
    // Content lists the pixels row by row without the gaps, so index i is column i % n of row i /
    // n: with n 8, index 29 is pixel (5,3). The first difference ends the check.
    for (int i = 0; i < n * n; ++i)
        if (got[std::size_t(i)] != expected[std::size_t(i)])
            return ::testing::AssertionFailure()
                   << "pixel (" << i % n << "," << i / n << ") got " << int(got[std::size_t(i)]) << " want "
                   << int(expected[std::size_t(i)]) << " w " << s.args.weight[0];
    return ::testing::AssertionSuccess();
}

class ComposeFamilyTest : public ::testing::TestWithParam<int> {
protected:
    const Family& family() const { return kFamilies[GetParam()]; }
};

// Each family makes 4 layouts x 256 slots x 16 weights = 16384 calls, and the first mismatch ends
// the test, so one broken member does not flood the log.
TEST_P(ComposeFamilyTest, EveryMemberMatchesReference) {
    const Family& f = family();
    kvtest::FootprintCache cache(f.n);
    // The seed is fixed and differs by block size, so a failing run repeats with the same pixels
    // and weights.
    kvtest::Rng rng(0x51u + unsigned(f.n));
    // The list holds both ends of the blend, their neighbours, and values outside 0 to 256 up to
    // the limits of a 16-bit weight. The reference follows the plain formula there too: weight 300
    // with pixels 200 and 100 gives (200 * 300 - 100 * 44) >> 8 = 217.
    const int fixed_weights[] = {0, 1, 128, 255, 256, 12, 243, 300, -5, 1000, -32768, 32767};
    for (const Layout& l : kLayouts) {
        kvtest::GuardedPlane dst(f.n, f.n, DstStride(f.n, l), l.guard);
        for (unsigned slot = 0; slot < 256; ++slot) {
            const kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, f.n, slot, l.negative_src, l.guard, dst);
            const BlockKernel fn = f.table->QuarterPixelView()[slot];
            std::vector<int> weights(std::begin(fixed_weights), std::end(fixed_weights));
            // The bound of 257 lets 256, the full weight of co-located pixel A, be drawn as well.
            for (int i = 0; i < 4; ++i) weights.push_back(int(rng.Below(257)));
            for (std::size_t i = 0; i < weights.size(); ++i) {
                // The fill goes by the index of the weight, not its value. There are 12 fixed
                // weights, a multiple of 4, so the four random ones at indices 12 to 15 meet
                // uniform, uniform, near-end and extreme pixels in that order.
                kvtest::FillSources(s, rng,
                                    i % 4 == 3   ? Fill::kExtremes
                                    : i % 4 == 2 ? Fill::kNearEnds
                                                 : Fill::kUniform);
                // The record is copied so that the weight can change from call to call while `s`
                // stays constant. The copy still points at the same source planes, which is why
                // filling through `s` reaches it.
                kvtest::ComposeSetup call = s;
                kvtest::SetWeight(call.args, weights[i], &rng);
                ASSERT_TRUE(MatchesReference(fn, f.n, slot, call, dst)) << f.name << " slot " << slot;
            }
        }
    }
}

// With every source pixel equal to v, both samples are v, the blend is v * 256 >> 8 = v, and so is
// the median. The expected value thus needs no reference formula, and interpolation or blend
// weights with a wrong total show up directly.
TEST_P(ComposeFamilyTest, UniformSourcesGiveTheirValueForEveryWeight) {
    const Family& f = family();
    kvtest::FootprintCache cache(f.n);
    kvtest::Rng rng(7);
    kvtest::GuardedPlane dst(f.n, f.n, f.n, kvtest::Guard::kAfter);
    for (unsigned slot = 0; slot < 256; ++slot) {
        // Odd slots run with a negative source stride and even ones with a positive, so both
        // directions are covered without doubling the 256 x 257 calls.
        kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, f.n, slot, slot & 1, Guard::kAfter, dst);
        // At 255 a weight total that is too large would leave the byte range, and at 0 a rounding
        // term that is too large would lift the result to 1. The random third covers values in
        // between.
        const uint8_t v = slot % 3 == 0 ? 255 : slot % 3 == 1 ? 0 : rng.Byte();
        kvtest::FillSources(s, rng, Fill::kConstant, v);
        for (int w = 0; w <= 256; ++w) {
            kvtest::SetWeight(s.args, w, nullptr);
            f.table->QuarterPixelView()[slot](&s.args);
            for (uint8_t got : dst.Content()) ASSERT_EQ(got, v) << f.name << " slot " << slot << " w " << w;
        }
    }
}

// A slot packs four 2-bit fractions: fxA in bits 6 and 7, fyA in 4 and 5, fxB in 2 and 3, fyB in 0
// and 1. Masking with 0xAA keeps the high bit of each, so 1 falls to 0 and 3 to 2. Slot 229 (14_5)
// becomes 160 (10_0). The whole-pixel view drops all four and holds slot 0 throughout.
TEST_P(ComposeFamilyTest, ViewsFollowTheSlotRule) {
    const ComposeTable& t = *family().table;
    std::set<BlockKernel> distinct;
    for (unsigned s = 0; s < 256; ++s) {
        distinct.insert(t.QuarterPixelView()[s]);
        EXPECT_EQ(t.HalfPixelView()[s], t.QuarterPixelView()[s & 0xAA]) << s;
        EXPECT_EQ(t.WholePixelView()[s], t.QuarterPixelView()[0]) << s;
    }
    EXPECT_EQ(distinct.size(), 256u);
}

// The values are indices into kFamilies, so a family added there is tested only once its index is
// listed here. GoogleTest needs the generated names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, ComposeFamilyTest, ::testing::Values(0, 1),
                         [](const auto& info) { return std::string(kFamilies[info.param].name); });

// The named members in slot order, as the table must hold them.
#define NAME_8X8(A, B) mcfi::MedianCompose8x8_##A##_##B,
// Pasting the two positions into the identifier names the member, and the trailing comma makes the
// expansion a list entry: positions 7 and 15 give MedianCompose16x16_7_15.
#define NAME_16X16(A, B) mcfi::MedianCompose16x16_##A##_##B,
// The explicit size makes a list that is too long fail to compile. A list that is too short leaves
// null entries at the end, which the comparison with the table then reports.
const BlockKernel kNamed8x8[256] = {MCFI_FOR_ALL_SLOTS(NAME_8X8)};
const BlockKernel kNamed16x16[256] = {MCFI_FOR_ALL_SLOTS(NAME_16X16)};
#undef NAME_8X8
#undef NAME_16X16

TEST(ComposeNames, QuarterViewHoldsTheNamedMemberOfEachSlot) {
    for (unsigned s = 0; s < 256; ++s) {
        EXPECT_EQ(mcfi::MedianCompose8x8Table.QuarterPixelView()[s], kNamed8x8[s]) << s;
        EXPECT_EQ(mcfi::MedianCompose16x16Table.QuarterPixelView()[s], kNamed16x16[s]) << s;
    }
    // These literal pairs do not depend on the order of the macro list, so they would still catch
    // A and B swapped in both the list and the table. Slot 5 must be 0_5 and not 5_0, and 229 = 16
    // * 14 + 5 must be 14_5.
    EXPECT_EQ(mcfi::MedianCompose8x8Table.QuarterPixelView()[85], mcfi::MedianCompose8x8_5_5);
    EXPECT_EQ(mcfi::MedianCompose8x8Table.QuarterPixelView()[5], mcfi::MedianCompose8x8_0_5);
    EXPECT_EQ(mcfi::MedianCompose8x8Table.QuarterPixelView()[63], mcfi::MedianCompose8x8_3_15);
    EXPECT_EQ(mcfi::MedianCompose8x8Table.QuarterPixelView()[229], mcfi::MedianCompose8x8_14_5);
    EXPECT_EQ(mcfi::MedianCompose16x16Table.QuarterPixelView()[127], mcfi::MedianCompose16x16_7_15);
    EXPECT_EQ(mcfi::MedianCompose16x16Table.QuarterPixelView()[255], mcfi::MedianCompose16x16_15_15);
}

TEST(ComposeNames, HalfAndWholeViewsNameTheirMembers) {
    const auto& h8 = mcfi::MedianCompose8x8Table;
    const auto& h16 = mcfi::MedianCompose16x16Table;
    for (const auto* t : {&h8, &h16}) {
        const bool big = t == &h16;
        const BlockKernel m0_0 = big ? mcfi::MedianCompose16x16_0_0 : mcfi::MedianCompose8x8_0_0;
        // The index is masked with 0xAA: 0xFF becomes 0xAA = 170 (10_10), 0x55 becomes 0, 0x8A
        // stays as it is (8_10), and 0x7F becomes 0x2A = 42 (2_10).
        EXPECT_EQ(t->HalfPixelView()[0xFF], big ? mcfi::MedianCompose16x16_10_10 : mcfi::MedianCompose8x8_10_10);
        EXPECT_EQ(t->HalfPixelView()[0x55], m0_0);
        EXPECT_EQ(t->HalfPixelView()[0x8A], big ? mcfi::MedianCompose16x16_8_10 : mcfi::MedianCompose8x8_8_10);
        EXPECT_EQ(t->HalfPixelView()[0x7F], big ? mcfi::MedianCompose16x16_2_10 : mcfi::MedianCompose8x8_2_10);
        // Slots 192 (fxA 3) and 129 (fyB 1) both fall to the member of slot 128.
        const BlockKernel m8_0 = big ? mcfi::MedianCompose16x16_8_0 : mcfi::MedianCompose8x8_8_0;
        // These are the 16 slots left when bit 7 is set, bits 5, 3 and 1 are clear, and the four
        // low fraction bits 64, 16, 4 and 1 take every combination.
        for (unsigned s :
             {128u, 129u, 132u, 133u, 144u, 145u, 148u, 149u, 192u, 193u, 196u, 197u, 208u, 209u, 212u, 213u})
            EXPECT_EQ(t->HalfPixelView()[s], m8_0) << s;
        for (unsigned s = 0; s < 256; ++s) {
            EXPECT_EQ(t->WholePixelView()[s], m0_0);
            // No half-pixel entry reaches a member with a quarter fraction.
            const BlockKernel h = t->HalfPixelView()[s];
            // The half-pixel entry is looked up in the quarter view to recover its slot. A bit of
            // 0x55 set in that slot would mean a fraction of 1 or 3.
            for (unsigned q = 0; q < 256; ++q)
                if (t->QuarterPixelView()[q] == h) {
                    EXPECT_EQ(q & 0x55, 0u) << s;
                }
        }
    }
}

// One pixel of a worked example: the 2x2 neighbourhoods of the two
// references at the top-left pixel (p00, p01, p10, p11), the co-located
// pixels and the weight; the rest of the block is random.
struct Worked {
    int n;
    unsigned pos_a, pos_b;
    int a[4], b[4];
    int coloc_a, coloc_b, w, expected;
};

// First row traced: a is 90; b at fraction (1,1) is (9*100 + 3*200 + 3*40 + 8) >> 4 = 101; the
// blend is (50*64 + 150*192) >> 8 = 125; the median is 101. Rows with a = 0 and b = 255 put out
// the blend itself, which truncates: 255 at weight 255 against 0 gives 254. The three 14_5 rows
// make the median the blend, b and a in turn.
const Worked kWorked[] = {
    {8, 0, 5, {90, 0, 0, 0}, {100, 200, 40, 0}, 50, 150, 64, 101},
    {8, 0, 1, {30, 0, 0, 0}, {10, 0, 13, 0}, 20, 20, 200, 20},
    {8, 3, 15, {20, 0, 100, 0}, {0, 64, 128, 255}, 200, 10, 128, 105},
    {8, 4, 0, {100, 20, 0, 0}, {90, 0, 0, 0}, 50, 200, 192, 87},
    {8, 5, 5, {40, 80, 120, 200}, {60, 30, 90, 10}, 70, 30, 64, 57},
    {8, 5, 5, {40, 80, 120, 200}, {60, 30, 90, 10}, 70, 30, 256, 70},
    {8, 14, 5, {10, 20, 30, 40}, {100, 0, 0, 0}, 200, 0, 64, 50},
    {8, 14, 5, {10, 20, 30, 40}, {100, 0, 0, 0}, 200, 0, 192, 56},
    {8, 14, 5, {10, 20, 30, 40}, {100, 0, 0, 0}, 200, 0, 0, 28},
    {8, 0, 0, {0, 0, 0, 0}, {255, 0, 0, 0}, 200, 100, 300, 217},
    {8, 0, 0, {0, 0, 0, 0}, {255, 0, 0, 0}, 1, 0, 128, 0},
    {8, 0, 0, {0, 0, 0, 0}, {255, 0, 0, 0}, 255, 0, 255, 254},
    {8, 0, 2, {0, 0, 0, 0}, {0, 0, 1, 0}, 255, 255, 128, 1},
    {16, 3, 7, {100, 0, 60, 0}, {10, 20, 200, 40}, 90, 250, 100, 123},
    {16, 4, 0, {10, 12, 0, 0}, {40, 0, 0, 0}, 100, 201, 128, 40},
    {16, 10, 10, {10, 11, 12, 13}, {100, 100, 100, 101}, 50, 60, 64, 57},
    {16, 0, 2, {0, 0, 0, 0}, {1, 0, 2, 0}, 1, 2, 128, 1},
    {16, 0, 0, {0, 0, 0, 0}, {255, 0, 0, 0}, 0, 255, 1, 254},
    {16, 0, 0, {0, 0, 0, 0}, {255, 0, 0, 0}, 200, 100, 300, 217},
};

TEST(ComposeWorkedValues, TopLeftPixel) {
    kvtest::Rng rng(3);
    for (const Worked& c : kWorked) {
        const unsigned slot = 16 * c.pos_a + c.pos_b;
        const ComposeTable& t = c.n == 8 ? mcfi::MedianCompose8x8Table : mcfi::MedianCompose16x16Table;
        kvtest::FootprintCache cache(c.n);
        kvtest::GuardedPlane dst(c.n, c.n, c.n, kvtest::Guard::kAfter);
        kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, c.n, slot, false, Guard::kAfter, dst);
        kvtest::FillSources(s, rng, Fill::kUniform);
        // Only the neighbours that the position weighs are set. With a zero fraction the second
        // row or column keeps its random bytes, so a member that let them into the sum would be
        // likely to miss the expected value.
        const int pa_rows = kvtest::PosFy(c.pos_a) ? 2 : 1, pa_cols = kvtest::PosFx(c.pos_a) ? 2 : 1;
        const int pb_rows = kvtest::PosFy(c.pos_b) ? 2 : 1, pb_cols = kvtest::PosFx(c.pos_b) ? 2 : 1;
        for (int y = 0; y < pa_rows; ++y)
            for (int x = 0; x < pa_cols; ++x) s.src[0]->at(y, x) = uint8_t(c.a[2 * y + x]);
        for (int y = 0; y < pb_rows; ++y)
            for (int x = 0; x < pb_cols; ++x) s.src[1]->at(y, x) = uint8_t(c.b[2 * y + x]);
        s.src[2]->at(0, 0) = uint8_t(c.coloc_a);
        s.src[3]->at(0, 0) = uint8_t(c.coloc_b);
        kvtest::SetWeight(s.args, c.w, &rng);
        t.QuarterPixelView()[slot](&s.args);
        EXPECT_EQ(int(dst.at(0, 0)), c.expected)
            << c.n << "x" << c.n << " " << c.pos_a << "_" << c.pos_b << " w " << c.w;
    }
}

// Reference A alone: B all 0 and both co-located pixels 255 make the output a.
struct SampleOnly {
    int n;
    unsigned pos_a;
    int a[4];
    int expected;
};

// Most rows sit on either side of the rounding point. At position 5 the last pixel has weight 1 of
// 16, so 8 gives (8 + 8) >> 4 = 1 and 7 gives 0. At position 13 the weights are 3, 9, 1 and 3, so
// {1, 0, 1, 1} sums to 7 and gives 0.
const SampleOnly kSampleOnly[] = {
    {8, 4, {1, 0, 0, 0}, 1},   {8, 4, {0, 1, 0, 0}, 0},   {8, 4, {0, 2, 0, 0}, 1},   {8, 6, {0, 0, 1, 1}, 1},
    {8, 6, {0, 1, 0, 0}, 0},   {8, 5, {0, 0, 0, 8}, 1},   {8, 5, {0, 0, 0, 7}, 0},   {8, 7, {0, 0, 1, 0}, 1},
    {16, 4, {0, 2, 0, 0}, 1},  {16, 5, {0, 0, 0, 8}, 1},  {16, 5, {0, 0, 0, 7}, 0},  {16, 6, {0, 4, 0, 0}, 1},
    {16, 6, {0, 3, 0, 0}, 0},  {16, 6, {2, 0, 0, 0}, 1},  {16, 6, {1, 0, 0, 0}, 0},  {16, 7, {0, 0, 0, 2}, 0},
    {16, 7, {0, 0, 0, 3}, 1},  {16, 6, {0, 0, 1, 0}, 0},  {16, 8, {0, 1, 0, 0}, 1},  {16, 10, {0, 1, 0, 0}, 0},
    {16, 10, {0, 1, 1, 0}, 1}, {16, 12, {0, 1, 0, 0}, 1}, {16, 12, {1, 0, 0, 0}, 0}, {16, 12, {2, 0, 0, 0}, 1},
    {16, 15, {0, 0, 0, 1}, 1}, {16, 15, {0, 1, 1, 0}, 0}, {16, 14, {0, 1, 0, 1}, 1}, {16, 14, {0, 0, 0, 1}, 0},
    {16, 13, {0, 1, 0, 0}, 1}, {16, 13, {0, 0, 8, 0}, 1}, {16, 13, {1, 0, 1, 1}, 0}, {16, 13, {0, 0, 7, 0}, 0},
    {8, 8, {0, 1, 0, 0}, 1},   {8, 12, {0, 1, 0, 0}, 1},  {8, 4, {0, 1, 0, 0}, 0},
};

TEST(ComposeWorkedValues, ReferenceASampleRounding) {
    kvtest::Rng rng(11);
    for (const SampleOnly& c : kSampleOnly) {
        const unsigned slot = 16 * c.pos_a;
        const ComposeTable& t = c.n == 8 ? mcfi::MedianCompose8x8Table : mcfi::MedianCompose16x16Table;
        kvtest::FootprintCache cache(c.n);
        kvtest::GuardedPlane dst(c.n, c.n, -c.n, kvtest::Guard::kAfter);
        kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, c.n, slot, true, Guard::kBefore, dst);
        // All four sources are cleared first and the two co-located planes then raised to 255, so
        // the order matters. The blend is 255 at weight 77, as at any other, and the median of a,
        // 0 and 255 is a.
        kvtest::FillSources(s, rng, Fill::kConstant, 0);
        s.src[2]->FillWith(rng, Fill::kConstant, 255);
        s.src[3]->FillWith(rng, Fill::kConstant, 255);
        // All four pixels are written whatever the fractions are. Blocks are at least 8 wide and
        // high, so the 2x2 patch lies inside the plane even at position 0.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) s.src[0]->at(y, x) = uint8_t(c.a[2 * y + x]);
        kvtest::SetWeight(s.args, 77, &rng);
        t.QuarterPixelView()[slot](&s.args);
        EXPECT_EQ(int(dst.at(0, 0)), c.expected) << c.n << " posA " << c.pos_a;
    }
}

}  // namespace
