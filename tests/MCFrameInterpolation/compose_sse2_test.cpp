// The SSE2 kernel forms against the portable members and the reference: the
// row interpolation at all 16 positions, every compose member for every
// weight from 0 to 256, the block-matching members with their limit
// behaviour, and the three views of the four tables. Sources lie against
// inaccessible pages and destinations have guard bytes around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "kernels/MedianCompose.h"
#include "kernels/SubpelKernels.h"
#include "simd/Sse2Kernels.h"
#include "simd/Sse2Subpel.h"
#include "support/KernelHarness.h"

namespace {

using kvtest::Fill;
using kvtest::Guard;
using mcfi::BlockKernel;
using mcfi::ComposeTable;
using mcfi::SadKernel;
using mcfi::SadTable;

// In the compose tests below, `guard` applies to the source planes only; the destinations there
// are always built with Guard::kAfter.
struct Layout {
    bool negative_src;
    int32_t dst_extra;
    bool negative_dst;
    Guard guard;
};

// Extras of 7 and 3 give strides that are no multiple of 16, such as -23 or -19 for the wide
// block, so destination rows start at changing alignments. A store that needs 16-byte alignment
// would fault on some of them.
const Layout kLayouts[] = {
    {false, 0, false, Guard::kAfter},
    {true, 7, true, Guard::kBefore},
    {false, 3, true, Guard::kBefore},
    {true, 0, false, Guard::kAfter},
};

// ---------------------------------------------------------------------------
// Row interpolation

template <int N, unsigned Pos>
void CheckRow(kvtest::FootprintCache& cache, kvtest::Rng& rng) {
    for (bool negative : {false, true})
        for (Guard g : {Guard::kAfter, Guard::kBefore}) {
            // The plane is cut to what this position may read: a further row only for a vertical
            // fraction and a further column only for a horizontal one. A load reaching beyond the
            // guarded side hits the inaccessible page instead of passing unnoticed.
            const kvtest::GuardedPlane& f =
                cache.Get(0, kvtest::FootprintRows(N, Pos), kvtest::FootprintCols(N, Pos), negative, g);
            for (int round = 0; round < 8; ++round) {
                // Round 0 is all 255, the largest weighted sum a pixel can have; round 1 uses
                // extremes, and the other six random pixels.
                f.FillWith(rng, round == 0 ? Fill::kConstant : round == 1 ? Fill::kExtremes : Fill::kUniform, 255);
                for (int y = 0; y < N; ++y) {
                    // The pointer names row y, and the row below is reached through the stride, so
                    // the same call serves negative strides.
                    const __m128i v = mcfi::sse2::SubpelRowSse2<N, Pos>(&f.at(y, 0), f.stride(), _mm_setzero_si128());
                    // _mm_store_si128 faults on an address that is not a multiple of 16, hence the
                    // alignment.
                    alignas(16) uint8_t out[16];
                    _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
                    for (int x = 0; x < 16; ++x) {
                        // The 8-wide form must leave the upper eight bytes of the register at 0,
                        // so those lanes are checked as well as the pixels.
                        const int want = x < N ? kvtest::SubpelSample(f.origin(), f.stride(), x, y, kvtest::PosFx(Pos),
                                                                      kvtest::PosFy(Pos))
                                               : 0;
                        ASSERT_EQ(int(out[x]), want) << "N " << N << " pos " << Pos << " row " << y << " col " << x;
                    }
                }
            }
        }
}

// N and the position are template arguments, so a run-time loop cannot supply them. The fold over
// the comma operator expands to one CheckRow call per position, in ascending order, all sharing
// one cache and one random sequence.
template <int N, std::size_t... P>
void CheckAllRows(std::index_sequence<P...>) {
    kvtest::FootprintCache cache(N);
    kvtest::Rng rng(N * 31 + 1);
    (CheckRow<N, unsigned(P)>(cache, rng), ...);
}

TEST(Sse2SubpelRow, EveryPositionBothWidthsMatchesBilinearRule) {
    CheckAllRows<16>(std::make_index_sequence<16>());
    CheckAllRows<8>(std::make_index_sequence<16>());
}

TEST(Sse2SubpelRow, ConstantVectors) {
    const auto& c = mcfi::sse2::kSubpelConstants;
    // Aligned SSE2 loads of these constants need a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&c) % 16, 0u);
    for (unsigned pos = 0; pos < 16; ++pos) {
        const int fx = int(pos >> 2), fy = int(pos & 3);
        // The taps stand in the order p00, p01, p10, p11, and each is four times the product of
        // its two fractions, so they total 64. Position 5 gives 36, 12, 12, 4, and position 13
        // gives 12, 36, 4, 12.
        const int want[4] = {4 * (4 - fx) * (4 - fy), 4 * fx * (4 - fy), 4 * (4 - fx) * fy, 4 * fx * fy};
        int sum = 0;
        for (int t = 0; t < 4; ++t)
            for (int lane = 0; lane < 8; ++lane) {
                EXPECT_EQ(c.SubpelWeights[4 * pos + t][lane], want[t]) << pos << " tap " << t;
                // One lane is enough for the total, since the check above has already held all
                // eight lanes to the same value.
                if (lane == 0) sum += c.SubpelWeights[4 * pos + t][lane];
            }
        EXPECT_EQ(sum, 64) << pos;
    }
    for (int lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(c.SubpelRound32[lane], 32);
        EXPECT_EQ(c.SubpelRound2[lane], 2);
    }
    // The rounding vector must follow the weights without a gap: 16 positions x 4 taps x 16 bytes
    // per vector = 1024.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(c.SubpelRound32) - reinterpret_cast<const uint8_t*>(c.SubpelWeights),
              1024);
}

// The four pixels are the 2x2 neighbourhood in row order: p00 and p01 above, p10 and p11 below.
struct RowCase {
    unsigned pos;
    int p00, p01, p10, p11, expected;
};

TEST(Sse2SubpelRow, RoundingEdges) {
    // Exact halves round up and anything below a half rounds down. At position 2 a lone p10 of 1
    // is 0.5 and gives 1; at position 1 it is 0.25 and gives 0. The last case is (7 * 255 + 8) >>
    // 4 = 112.
    const RowCase cases[] = {
        {2, 0, 0, 1, 0, 1},  {8, 0, 1, 0, 0, 1},  {1, 1, 0, 0, 0, 1},  {1, 0, 0, 1, 0, 0},         {3, 1, 0, 0, 0, 0},
        {3, 0, 0, 1, 0, 1},  {4, 1, 0, 0, 0, 1},  {4, 0, 1, 0, 0, 0},  {12, 1, 0, 0, 0, 0},        {12, 0, 1, 0, 0, 1},
        {10, 0, 0, 0, 1, 0}, {10, 0, 0, 0, 2, 1}, {10, 0, 0, 1, 1, 1}, {5, 0, 255, 255, 255, 112},
    };
    for (const RowCase& c : cases) {
        // Every pixel of the row sees the same 2x2 neighbourhood when columns
        // alternate, so pixel 0 is checked on a 17 x 2 patch.
        uint8_t buf[2][32] = {};
        for (int x = 0; x < 32; ++x) {
            buf[0][x] = uint8_t(x % 2 == 0 ? c.p00 : c.p01);
            buf[1][x] = uint8_t(x % 2 == 0 ? c.p10 : c.p11);
        }
        alignas(16) uint8_t out[16];
        const __m128i zero = _mm_setzero_si128();
        __m128i v = zero;
        // The position has to be a compile-time constant, so the switch turns the run-time value
        // into one of 16 instantiations.
        switch (c.pos) {
#define ROW_CASE(P)                                           \
    case P:                                                   \
        v = mcfi::sse2::SubpelRow16Sse2<P>(buf[0], 32, zero); \
        break;
            MCFI_FOR_POS(ROW_CASE)
#undef ROW_CASE
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(out), v);
        EXPECT_EQ(int(out[0]), c.expected) << "pos " << c.pos;
    }
}

// ---------------------------------------------------------------------------
// Compose members

struct ComposePair {
    const char* name;
    int n;
    // Both tables must be for the same `n` and use the same slot order, because the tests call the
    // entries at one index and compare their blocks.
    const ComposeTable* sse2;
    const ComposeTable* portable;
};

const ComposePair kCompose[] = {
    {"MedianCompose8x8Sse2", 8, &mcfi::MedianCompose8x8Sse2Table, &mcfi::MedianCompose8x8Table},
    {"MedianCompose16x16Sse2", 16, &mcfi::MedianCompose16x16Sse2Table, &mcfi::MedianCompose16x16Table},
};

class Sse2ComposeTest : public ::testing::TestWithParam<int> {
protected:
    const ComposePair& pair() const { return kCompose[GetParam()]; }
};

// Each size makes 4 x 256 x 257 = 263168 calls of either form. The portable member serves as the
// expected result here; it is held to the reference formula by its own tests.
TEST_P(Sse2ComposeTest, EveryMemberEqualsPortableForEveryWeight) {
    const ComposePair& p = pair();
    kvtest::FootprintCache cache(p.n);
    kvtest::Rng rng(0xC0FFEEu + unsigned(p.n));
    for (const Layout& l : kLayouts) {
        kvtest::GuardedPlane dst(p.n, p.n, (p.n + l.dst_extra) * (l.negative_dst ? -1 : 1), kvtest::Guard::kAfter);
        kvtest::GuardedPlane want(p.n, p.n, dst.stride(), kvtest::Guard::kAfter);
        for (unsigned slot = 0; slot < 256; ++slot) {
            kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, p.n, slot, l.negative_src, l.guard, dst);
            const BlockKernel fn = p.sse2->QuarterPixelView()[slot];
            const BlockKernel ref = p.portable->QuarterPixelView()[slot];
            // The portable call gets its own record, with the same sources and destination stride
            // but its own block. From here on the two records part, which is why the weight is set
            // in both inside the loop.
            mcfi::BlockKernelArgs r = s.args;
            r.dst = want.origin();
            for (int w = 0; w <= 256; ++w) {
                // Sources are refilled every eighth weight, since filling costs far more than a
                // call. Weights 0 and 256 both fall on extreme pixels, 8 on near-end ones, and 16
                // and 24 on uniform ones.
                if (w % 8 == 0)
                    kvtest::FillSources(s, rng,
                                        w % 32 == 0   ? Fill::kExtremes
                                        : w % 32 == 8 ? Fill::kNearEnds
                                                      : Fill::kUniform);
                kvtest::SetWeight(s.args, w, nullptr);
                // These three fields get noise in the SSE2 record only. A member that let one of
                // them steer its result would then differ from the portable block, whose record
                // keeps the old values.
                s.args.slot = uint32_t(rng.Next());
                s.args.reserved0 = uint32_t(rng.Next());
                s.args.reserved1 = uint32_t(rng.Next());
                kvtest::SetWeight(r, w, nullptr);
                dst.Reset();
                const mcfi::BlockKernelArgs before = s.args;
                fn(&s.args);
                ref(&r);
                // Stray writes are looked for first, then a changed record, then the pixels, so
                // the message names the more basic failure.
                ASSERT_TRUE(dst.Intact()) << p.name << " slot " << slot << " w " << w;
                ASSERT_EQ(std::memcmp(&before, &s.args, sizeof before), 0) << "record written";
                ASSERT_EQ(dst.Content(), want.Content()) << p.name << " slot " << slot << " w " << w;
            }
        }
    }
}

// Within -512 to 511 a weight outside 0 to 256 still blends exactly; the
// blend is then saturated to 0..255, which the median does not notice.
TEST_P(Sse2ComposeTest, WeightsBeyondTheEngineRangeFollowTheExactBlend) {
    const ComposePair& p = pair();
    kvtest::FootprintCache cache(p.n);
    kvtest::Rng rng(99);
    kvtest::GuardedPlane dst(p.n, p.n, p.n, kvtest::Guard::kAfter);
    // The slots take in whole, half and quarter positions: 0_0, 0_5, 5_5, 10_10, 14_5 and 15_15.
    // The weights include both ends of the stated range and the first values past 0 and 256.
    for (unsigned slot : {0u, 5u, 85u, 170u, 229u, 255u})
        for (int w : {-512, -300, -1, 257, 300, 511}) {
            kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, p.n, slot, false, Guard::kAfter, dst);
            kvtest::FillSources(s, rng, Fill::kUniform);
            kvtest::SetWeight(s.args, w, nullptr);
            p.sse2->QuarterPixelView()[slot](&s.args);
            // The stride is widened to a signed pointer-sized type, so that y * ss steps backwards
            // properly when it is negative.
            const std::ptrdiff_t ss = s.args.src_stride;
            for (int y = 0; y < p.n; ++y)
                for (int x = 0; x < p.n; ++x) {
                    const int a = kvtest::SubpelSample(s.args.ref_a, ss, x, y, int(slot >> 6), int((slot >> 4) & 3));
                    const int b = kvtest::SubpelSample(s.args.ref_b, ss, x, y, int((slot >> 2) & 3), int(slot & 3));
                    const int32_t sum = s.args.coloc_b[y * ss + x] * (256 - w) + s.args.coloc_a[y * ss + x] * w;
                    // The shift rounds towards minus infinity, so a sum of -1 gives -1 before the
                    // clamp makes it 0. Clamping cannot change the median: a and b lie in 0..255,
                    // so a third value below 0 or above 255 picks the same one of them as 0 or 255
                    // would.
                    const int c = std::clamp(sum >> 8, 0, 255);
                    ASSERT_EQ(int(dst.at(y, x)), kvtest::RefMedian(a, b, c)) << slot << " w " << w;
                }
        }
}

// Lane k of `weight` blends column k (and k + 8 in a 16-wide row).
TEST_P(Sse2ComposeTest, EachLaneBlendsItsColumns) {
    // With a = 0 and b = 255 the median is the blend itself, and with co-located pixels 255 and 0
    // the blend is 255 * w >> 8. Each output pixel therefore shows which weight lane reached it:
    // lane 1 holds 32, giving 8160 >> 8 = 31.
    const ComposePair& p = pair();
    kvtest::FootprintCache cache(p.n);
    kvtest::Rng rng(4);
    kvtest::GuardedPlane dst(p.n, p.n, p.n, kvtest::Guard::kAfter);
    kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, p.n, 0, false, Guard::kAfter, dst);
    s.src[0]->FillWith(rng, Fill::kConstant, 0);
    s.src[1]->FillWith(rng, Fill::kConstant, 255);
    s.src[2]->FillWith(rng, Fill::kConstant, 255);
    s.src[3]->FillWith(rng, Fill::kConstant, 0);
    const int lanes[8] = {0, 32, 64, 96, 128, 160, 192, 256};
    const int want[8] = {0, 31, 63, 95, 127, 159, 191, 255};
    // The lanes are written one by one because each needs a different value, where the other tests
    // give a single weight to SetWeight.
    for (int k = 0; k < 8; ++k) s.args.weight[k] = int16_t(lanes[k]);
    p.sse2->QuarterPixelView()[0](&s.args);
    // Column 9 of a 16-wide block must again show lane 1, so the expected value goes by x % 8.
    for (int y = 0; y < p.n; ++y)
        for (int x = 0; x < p.n; ++x) ASSERT_EQ(int(dst.at(y, x)), want[x % 8]) << y << "," << x;
}

// A destination that is one of the sources, with the same stride, gives the
// block of a separate destination: pass y reads rows y and y + 1 of each
// source before it stores row y over row y, so later passes still see the
// source rows they need.
TEST_P(Sse2ComposeTest, InPlaceOnEachSource) {
    const ComposePair& p = pair();
    const char* const names[4] = {"ref_a", "ref_b", "coloc_a", "coloc_b"};
    kvtest::FootprintCache cache(p.n);
    kvtest::Rng rng(8);
    kvtest::GuardedPlane dst(p.n, p.n, p.n, kvtest::Guard::kAfter);
    for (int which = 0; which < 4; ++which)
        for (bool negative : {false, true})
            for (unsigned slot : {0u, 15u, 21u, 42u, 85u, 170u, 255u, 0x7Fu}) {
                kvtest::ComposeSetup s = kvtest::MakeComposeSetup(cache, p.n, slot, negative,
                                                                  negative ? Guard::kBefore : Guard::kAfter, dst);
                // The fill has to be repeated for every slot: the in-place run of the slot before
                // has overwritten one of the source planes.
                kvtest::FillSources(s, rng, Fill::kUniform);
                kvtest::SetWeight(s.args, 100, nullptr);
                p.sse2->QuarterPixelView()[slot](&s.args);
                // The separate result is computed and copied first, while the sources are still
                // whole.
                const std::vector<uint8_t> separate = dst.Content();
                mcfi::BlockKernelArgs in_place = s.args;
                in_place.dst = s.src[which]->origin();
                // The destination must advance exactly as the sources do. With another stride, row
                // y would be stored over rows that a later pass still has to read.
                in_place.dst_stride = in_place.src_stride;
                p.sse2->QuarterPixelView()[slot](&in_place);
                for (int y = 0; y < p.n; ++y)
                    for (int x = 0; x < p.n; ++x)
                        ASSERT_EQ(s.src[which]->at(y, x), separate[std::size_t(y * p.n + x)])
                            << names[which] << " slot " << slot << " " << y << "," << x;
            }
}

TEST_P(Sse2ComposeTest, ViewsHoldSse2MembersInTheSlotRule) {
    const ComposePair& p = pair();
    // Holding the portable members in a set lets the loop show that no SSE2 slot falls back to one
    // of them. Equal output alone would not reveal that.
    std::set<BlockKernel> portable(p.portable->entries.begin(), p.portable->entries.end());
    std::set<BlockKernel> distinct;
    for (unsigned s = 0; s < 256; ++s) {
        const BlockKernel q = p.sse2->QuarterPixelView()[s];
        distinct.insert(q);
        EXPECT_EQ(portable.count(q), 0u) << s;
        EXPECT_EQ(p.sse2->HalfPixelView()[s], p.sse2->QuarterPixelView()[s & 0xAA]) << s;
        EXPECT_EQ(p.sse2->WholePixelView()[s], p.sse2->QuarterPixelView()[0]) << s;
    }
    // 256 different addresses mean that no member is entered in two slots.
    EXPECT_EQ(distinct.size(), 256u);
}

// The parameters index kCompose, and the entry's name becomes the test suffix, so both names must
// stay distinct and fit for an identifier.
INSTANTIATE_TEST_SUITE_P(Sizes, Sse2ComposeTest, ::testing::Values(0, 1),
                         [](const auto& info) { return std::string(kCompose[info.param].name); });

#define NAME_8X8(A, B) mcfi::MedianCompose8x8Sse2_##A##_##B,
#define NAME_16X16(A, B) mcfi::MedianCompose16x16Sse2_##A##_##B,
// The list expands in slot order, with position A as the high four bits and B as the low four, so
// the array can be compared with the view index by index.
const BlockKernel kNamed8x8[256] = {MCFI_FOR_ALL_SLOTS(NAME_8X8)};
const BlockKernel kNamed16x16[256] = {MCFI_FOR_ALL_SLOTS(NAME_16X16)};
#undef NAME_8X8
#undef NAME_16X16

TEST(Sse2Names, ComposeViewsNameTheirMembers) {
    for (unsigned s = 0; s < 256; ++s) {
        EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.QuarterPixelView()[s], kNamed8x8[s]) << s;
        EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.QuarterPixelView()[s], kNamed16x16[s]) << s;
    }
    // Written-out slots check the 0xAA mask against member names: 0x7F keeps 0x2A = 42, which is
    // 2_10, while 0x8A has no quarter bits and maps to itself, 8_10.
    EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.HalfPixelView()[0xFF], mcfi::MedianCompose16x16Sse2_10_10);
    EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.HalfPixelView()[0x55], mcfi::MedianCompose16x16Sse2_0_0);
    EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.HalfPixelView()[0x8A], mcfi::MedianCompose16x16Sse2_8_10);
    EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.HalfPixelView()[0x7F], mcfi::MedianCompose16x16Sse2_2_10);
    EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.HalfPixelView()[0xFF], mcfi::MedianCompose8x8Sse2_10_10);
    EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.HalfPixelView()[0x55], mcfi::MedianCompose8x8Sse2_0_0);
    EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.HalfPixelView()[0x8A], mcfi::MedianCompose8x8Sse2_8_10);
    EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.HalfPixelView()[0x7F], mcfi::MedianCompose8x8Sse2_2_10);
    for (unsigned s = 0; s < 256; ++s) {
        EXPECT_EQ(mcfi::MedianCompose8x8Sse2Table.WholePixelView()[s], mcfi::MedianCompose8x8Sse2_0_0);
        EXPECT_EQ(mcfi::MedianCompose16x16Sse2Table.WholePixelView()[s], mcfi::MedianCompose16x16Sse2_0_0);
    }
}

// ---------------------------------------------------------------------------
// Block-matching members

struct SadFamily {
    const char* name;
    int n;
    const SadTable* table;
    // True when the member returns as soon as the running sum after a row is greater than the
    // limit; false when it ignores the limit and returns the sum of the whole block. The expected
    // values below are chosen by this flag.
    bool early_stop;
};

const SadFamily kSad[] = {
    {"SubpelSad8x8Sse2", 8, &mcfi::SubpelSad8x8Sse2Table, false},
    {"SubpelSad16x16Sse2", 16, &mcfi::SubpelSad16x16Sse2Table, true},
};

class Sse2SadTest : public ::testing::TestWithParam<int> {
protected:
    const SadFamily& family() const { return kSad[GetParam()]; }
};

// The limits are built from the data of each round, so that a stop is asked for at every row and
// also just avoided there: 9 + 2n limits, 41 for the 16-wide block.
TEST_P(Sse2SadTest, EveryMemberEveryLimitAgainstReference) {
    const SadFamily& f = family();
    kvtest::FootprintCache cache(f.n);
    kvtest::Rng rng(0x5AD + unsigned(f.n));
    for (bool negative : {false, true})
        for (Guard g : {Guard::kAfter, Guard::kBefore})
            for (unsigned pos = 0; pos < 16; ++pos) {
                // Index 0 and index 1 keep `cur` and `ref` in separate planes even at position 0,
                // where both have the same size.
                const kvtest::GuardedPlane& cur = cache.Get(0, f.n, f.n, negative, g);
                const kvtest::GuardedPlane& ref =
                    cache.Get(1, kvtest::FootprintRows(f.n, pos), kvtest::FootprintCols(f.n, pos), negative, g);
                const SadKernel fn = f.table->QuarterPixelView()[pos];
                for (int round = 0; round < 12; ++round) {
                    const Fill fill = round % 3 == 0 ? Fill::kExtremes : Fill::kUniform;
                    cur.FillWith(rng, fill);
                    ref.FillWith(rng, round == 1 ? Fill::kNearEnds : fill);
                    // The running sums after each row give the interesting limits.
                    std::vector<int32_t> limits = {
                        INT32_MAX, INT32_MIN, -1, 0, 65280, 65279, int32_t(rng.Below(70000))};
                    // An unlimited reference sum with early stopping off gives the true total,
                    // from which the two limits around the end of the block are taken.
                    const uint32_t full =
                        kvtest::RefSad(f.n, pos, cur.origin(), ref.origin(), cur.stride(), INT32_MAX, false);
                    limits.push_back(int32_t(full));
                    limits.push_back(int32_t(full) - 1);
                    // The stop needs a sum strictly above the limit, so the sum after row k used
                    // as a limit lets row k + 1 be added, while one less stops after row k. With
                    // rows of 4080, limit 4080 returns 8160 and 4079 returns 4080.
                    for (int k = 1; k <= f.n; ++k) {
                        int32_t after_k = 0;
                        for (int y = 0; y < k; ++y)
                            for (int x = 0; x < f.n; ++x)
                                after_k += std::abs(kvtest::SubpelSample(ref.origin(), ref.stride(), x, y,
                                                                         kvtest::PosFx(pos), kvtest::PosFy(pos)) -
                                                    int(cur.at(y, x)));
                        limits.push_back(after_k);
                        limits.push_back(after_k - 1);
                    }
                    for (int32_t limit : limits) {
                        const uint32_t want =
                            kvtest::RefSad(f.n, pos, cur.origin(), ref.origin(), cur.stride(), limit, f.early_stop);
                        ASSERT_EQ(fn(cur.origin(), ref.origin(), cur.stride(), limit), want)
                            << f.name << " pos " << pos << " limit " << limit;
                    }
                }
            }
}

TEST_P(Sse2SadTest, ExtremeBlocks) {
    const SadFamily& f = family();
    kvtest::FootprintCache cache(f.n);
    kvtest::Rng rng(1);
    // For n 16 a row sums to 4080 and the block to 65280; for n 8 they are 2040 and 16320.
    const uint32_t row = uint32_t(f.n) * 255, all = row * uint32_t(f.n);
    for (unsigned pos = 0; pos < 16; ++pos) {
        const kvtest::GuardedPlane& cur = cache.Get(0, f.n, f.n, false, Guard::kAfter);
        const kvtest::GuardedPlane& ref =
            cache.Get(1, kvtest::FootprintRows(f.n, pos), kvtest::FootprintCols(f.n, pos), false, Guard::kAfter);
        cur.FillWith(rng, Fill::kConstant, 0);
        ref.FillWith(rng, Fill::kConstant, 255);
        const SadKernel fn = f.table->QuarterPixelView()[pos];
        // The lambda reads the planes through references, so the calls after `ref` is rewritten
        // below use the new pattern without further setup.
        const auto call = [&](int32_t limit) { return fn(cur.origin(), ref.origin(), cur.stride(), limit); };
        EXPECT_EQ(call(INT32_MAX), all);
        EXPECT_EQ(call(int32_t(all)), all);
        // The sum passes this limit only with the last row, so an early stop at that point still
        // returns the full total.
        EXPECT_EQ(call(int32_t(all) - 1), all);
        // One row already exceeds each of these limits, even the negative ones, provided the
        // comparison is signed; read as unsigned, -1 would be the largest limit of all and nothing
        // would stop.
        for (int32_t limit : {int32_t(row) - 1, 0, -1, INT32_MIN}) EXPECT_EQ(call(limit), f.early_stop ? row : all);
        // The first row equals the limit and does not exceed it, so the second is added before the
        // stop.
        EXPECT_EQ(call(int32_t(row)), f.early_stop ? 2 * row : all);
        // Columns alternating 0 and 255, and a 0/255 checkerboard.
        for (int y = 0; y < ref.rows(); ++y)
            for (int x = 0; x < ref.width(); ++x)
                ref.at(y, x) = uint8_t(pos == 10 || pos == 5 ? ((x + y) % 2) * 255 : (x % 2) * 255);
        const uint32_t px = uint32_t(f.n * f.n);
        // Half-way between 0 and 255 is 127.5, which rounds up to 128 on every pixel. At position
        // 10 the checkerboard puts two 255s into each 2x2 neighbourhood and gives the same value.
        if (pos == 8 || pos == 10) {
            EXPECT_EQ(call(INT32_MAX), 128 * px) << pos;
        }
        // Neighbouring pixels add up to 255 after rounding, so the block averages 127.5: 64 and
        // 191 at positions 4 and 12, and 96 and 159 at position 5 on the checkerboard.
        if (pos == 4 || pos == 12 || pos == 5) {
            EXPECT_EQ(call(INT32_MAX), 255 * px / 2) << pos;
        }
    }
}

// A 16x16 member that stops after row k has read rows 0 to k - 1 of cur and
// of ref, plus row k of ref when its vertical fraction is not 0, and nothing
// more: the rows after those lie on inaccessible pages. cur all 0 against ref
// all 255 gives 16 * 255 per row, and a limit one below k rows' sum stops
// exactly after row k. A negative limit stops after row 0 even on a zero sum.
TEST(Sse2SadEarlyStop, ReadsOnlyTheRowsBeforeTheStop) {
    const uint32_t row = 16 * 255;
    for (bool negative : {false, true})
        for (Guard g : {Guard::kAfter, Guard::kBefore})
            for (unsigned pos = 0; pos < 16; ++pos) {
                const SadKernel fn = mcfi::SubpelSad16x16Sse2Table.QuarterPixelView()[pos];
                for (int k = 1; k <= 16; ++k) {
                    // The planes are built anew for each k instead of taken from a cache, because
                    // their height is the point of the test: `cur` has exactly k rows, and `ref`
                    // one more only for a vertical fraction.
                    kvtest::GuardedPlane cur(k, 16, kvtest::Layout{negative, g});
                    kvtest::GuardedPlane ref(k + (kvtest::PosFy(pos) != 0 ? 1 : 0), kvtest::FootprintCols(16, pos),
                                             kvtest::Layout{negative, g});
                    // With parentheses this line would declare a function taking a uint64_t; the
                    // braces make it an object.
                    kvtest::Rng rng{uint64_t(k)};
                    cur.FillWith(rng, Fill::kConstant, 0);
                    ref.FillWith(rng, Fill::kConstant, 255);
                    // For k = 3 the limit is 12239: two rows give 8160 and go on, the third gives
                    // 12240 and stops.
                    ASSERT_EQ(fn(cur.origin(), ref.origin(), cur.stride(), int32_t(row) * k - 1), row * uint32_t(k))
                        << "pos " << pos << " k " << k;
                    if (k == 1) {
                        // With both planes 0 the sum after the first row is 0, which is still
                        // greater than -1 or INT32_MIN. The planes have only the rows for k = 1,
                        // so going on to another row would fault.
                        ref.FillWith(rng, Fill::kConstant, 0);
                        ASSERT_EQ(fn(cur.origin(), ref.origin(), cur.stride(), -1), 0u) << "pos " << pos;
                        ASSERT_EQ(fn(cur.origin(), ref.origin(), cur.stride(), INT32_MIN), 0u) << "pos " << pos;
                    }
                }
            }
}

TEST_P(Sse2SadTest, ViewsAndNames) {
    const SadTable& t = *family().table;
    const bool big = family().n == 16;
// Each expansion names the member of both sizes and picks one at run time, so a single list serves
// both parameters.
#define SAD_NAME(P) (big ? mcfi::SubpelSad16x16Sse2_##P : mcfi::SubpelSad8x8Sse2_##P),
    const SadKernel named[16] = {MCFI_FOR_POS(SAD_NAME)};
#undef SAD_NAME
    for (unsigned p = 0; p < 16; ++p) {
        EXPECT_EQ(t.QuarterPixelView()[p], named[p]) << p;
        // A position has fx in bits 2 and 3 and fy in bits 0 and 1, and 0xA keeps the high bit of
        // each: 7 (1,3) becomes 2 (0,2), and 13 (3,1) becomes 8 (2,0).
        EXPECT_EQ(t.HalfPixelView()[p], named[p & 0xA]) << p;
        EXPECT_EQ(t.WholePixelView()[p], named[0]) << p;
    }
    EXPECT_EQ(t.HalfPixelView()[7], named[2]);
    EXPECT_EQ(t.HalfPixelView()[13], named[8]);
    EXPECT_EQ(t.HalfPixelView()[15], named[10]);
    EXPECT_EQ(std::set<SadKernel>(named, named + 16).size(), 16u);
}

// Against the portable members themselves: the 16x16 form returns what the
// portable one returns for every limit; the 8x8 form the full sum, which
// agrees with the portable result whenever that is not above the limit.
TEST_P(Sse2SadTest, AgainstPortableMembers) {
    const SadFamily& f = family();
    const SadTable& portable = f.n == 16 ? mcfi::SubpelSad16x16Table : mcfi::SubpelSad8x8Table;
    kvtest::FootprintCache cache(f.n);
    kvtest::Rng rng(0xB10C + unsigned(f.n));
    for (unsigned pos = 0; pos < 16; ++pos)
        for (bool negative : {false, true}) {
            const kvtest::GuardedPlane& cur = cache.Get(0, f.n, f.n, negative, Guard::kAfter);
            const kvtest::GuardedPlane& ref =
                cache.Get(1, kvtest::FootprintRows(f.n, pos), kvtest::FootprintCols(f.n, pos), negative, Guard::kAfter);
            for (int round = 0; round < 32; ++round) {
                cur.FillWith(rng, round % 4 == 0 ? Fill::kExtremes : Fill::kUniform);
                ref.FillWith(rng, Fill::kUniform);
                // Both tables are called through one lambda with the same position, planes and
                // stride, so only the member and the limit can differ.
                const auto call = [&](const SadTable& t, int32_t limit) {
                    return t.QuarterPixelView()[pos](cur.origin(), ref.origin(), cur.stride(), limit);
                };
                const uint32_t full = call(portable, INT32_MAX);
                // The limits cover no stop, a stop after the first row, both sides of the full
                // sum, and points in between. The bound of full + 1 lets the full sum be drawn and
                // stays above 0 when the blocks are equal.
                for (int32_t limit : {INT32_MAX, INT32_MIN, -1, 0, int32_t(full), int32_t(full) - 1, int32_t(full / 2),
                                      int32_t(rng.Below(full + 1))}) {
                    const uint32_t p = call(portable, limit), s = call(*f.table, limit);
                    if (f.early_stop) {
                        ASSERT_EQ(s, p) << f.name << " pos " << pos << " limit " << limit;
                    } else {
                        ASSERT_EQ(s, full) << f.name << " pos " << pos << " limit " << limit;
                        // A portable result within the limit means that it never stopped early, so
                        // it must be the full sum. The cast to signed matters for limits below 0:
                        // compared as unsigned, -1 would appear to admit every result.
                        if (int32_t(p) <= limit) {
                            ASSERT_EQ(s, p);
                        }
                    }
                }
            }
        }
}

// The indices select kSad entries. Early-stopping and full-sum members share these tests, with the
// `early_stop` flag choosing which result is expected.
INSTANTIATE_TEST_SUITE_P(Sizes, Sse2SadTest, ::testing::Values(0, 1),
                         [](const auto& info) { return std::string(kSad[info.param].name); });

}  // namespace
