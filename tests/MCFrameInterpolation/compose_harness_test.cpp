// Checks of the shared kernel harness itself: the reference formulas on the
// worked values, and the guard pages and bytes really catching stray accesses.
#include <gtest/gtest.h>

#include "support/KernelHarness.h"

namespace {

using kvtest::Guard;
using kvtest::GuardedPlane;

struct SampleCase {
    int fx, fy, p00, p01, p10, p11, expected;
};

TEST(KernelHarness, SubpelSampleWorkedValues) {
    const SampleCase cases[] = {
        {0, 0, 77, 0, 0, 0, 77},      {0, 2, 0, 0, 1, 0, 1},         {0, 1, 10, 0, 13, 0, 11},
        {2, 0, 0, 1, 0, 0, 1},        {3, 0, 0, 1, 0, 0, 1},         {1, 0, 0, 1, 0, 0, 0},
        {1, 1, 40, 80, 120, 200, 73}, {1, 1, 60, 30, 90, 10, 57},    {2, 2, 0, 1, 0, 0, 0},
        {1, 1, 0, 0, 0, 8, 1},        {1, 1, 0, 0, 0, 7, 0},         {1, 3, 0, 0, 0, 2, 0},
        {3, 3, 0, 64, 128, 255, 179}, {1, 1, 0, 255, 255, 255, 112}, {3, 2, 10, 20, 30, 40, 28},
    };
    for (const auto& c : cases) {
        const uint8_t p[4] = {uint8_t(c.p00), uint8_t(c.p01), uint8_t(c.p10), uint8_t(c.p11)};
        EXPECT_EQ(kvtest::SubpelSample(p, 2, 0, 0, c.fx, c.fy), c.expected) << c.fx << "," << c.fy;
    }
}

TEST(KernelHarness, BlendAndMedian) {
    EXPECT_EQ(kvtest::RefBlend(1, 0, 128), 0);
    EXPECT_EQ(kvtest::RefBlend(255, 0, 255), 254);
    EXPECT_EQ(kvtest::RefBlend(200, 100, 300), 217);
    EXPECT_EQ(kvtest::RefBlend(50, 200, 192), 87);
    EXPECT_EQ(kvtest::RefBlend(9, 3, 256), 9);
    EXPECT_EQ(kvtest::RefBlend(9, 3, 0), 3);
    EXPECT_EQ(kvtest::RefMedian(28, 56, 50), 50);
    EXPECT_EQ(kvtest::RefMedian(56, 28, 150), 56);
    EXPECT_EQ(kvtest::RefMedian(56, 28, 0), 28);
}

TEST(KernelHarness, SadEarlyStop) {
    uint8_t cur[16 * 16] = {};
    uint8_t ref[17 * 16];
    std::memset(ref, 255, sizeof ref);
    EXPECT_EQ(kvtest::RefSad(16, 0, cur, ref, 16, 0x7FFFFFFF, true), 65280u);
    EXPECT_EQ(kvtest::RefSad(16, 0, cur, ref, 16, 4079, true), 4080u);
    EXPECT_EQ(kvtest::RefSad(16, 0, cur, ref, 16, 4080, true), 8160u);
    EXPECT_EQ(kvtest::RefSad(16, 0, cur, ref, 16, -1, true), 4080u);
    EXPECT_EQ(kvtest::RefSad(16, 0, cur, ref, 16, -1, false), 65280u);
}

TEST(KernelHarness, FetchSamplesEveryPixel) {
    // Rows of 0 and 4 alternating: position 2 (vertical half) gives 2 on every
    // pixel, position 0 the pixel itself, position 1 a quarter of the way down.
    uint8_t src[9 * 8];
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x) src[y * 8 + x] = uint8_t(y % 2 ? 4 : 0);
    uint8_t dst[8 * 8];
    kvtest::RefFetch(8, 2, dst, 8, src, 8);
    for (uint8_t v : dst) EXPECT_EQ(v, 2);
    kvtest::RefFetch(8, 0, dst, 8, src, 8);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(dst[i], src[i]);
    kvtest::RefFetch(8, 1, dst, 8, src, 8);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(dst[i], (i / 8) % 2 ? 3 : 1);
}

// Reads a byte in a way the compiler keeps.
void Touch(const uint8_t& b) {
    volatile uint8_t v = b;
    (void)v;
}

using PagedDeathTest = ::testing::TestWithParam<std::tuple<bool, Guard>>;

TEST_P(PagedDeathTest, EveryAllowedByteReadableAndNeighboursFault) {
    const auto [negative, guard] = GetParam();
    GuardedPlane f(9, 8, kvtest::Layout{negative, guard});
    kvtest::Rng rng(5);
    f.FillWith(rng, kvtest::Fill::kUniform);
    unsigned sum = 0;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 8; ++x) sum += f.at(y, x);
    EXPECT_GT(sum, 0u);
    EXPECT_TRUE(f.Intact());
    // The open side of every row holds the pattern, so a write there shows.
    f.at(4, guard == Guard::kAfter ? -1 : 8) = 1;
    EXPECT_FALSE(f.Intact());
    f.ResetGuards();
    EXPECT_TRUE(f.Intact());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (guard == Guard::kAfter) {
        EXPECT_DEATH(Touch(f.at(3, 8)), "");
        EXPECT_DEATH(Touch(f.at(9, 0)), "");
    } else {
        EXPECT_DEATH(Touch(f.at(3, -1)), "");
        EXPECT_DEATH(Touch(f.at(-1, 0)), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PagedDeathTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Guard::kAfter, Guard::kBefore)));

// Packed planes: a stray write between rows or beyond the open end shows, a
// read one past the guarded end faults, and a changed byte inside changes the
// content an input is compared by.
TEST(KernelHarness, PackedPlaneSeesStrayAccesses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (Guard guard : {Guard::kAfter, Guard::kBefore})
        for (int32_t stride : {8, 13, -8, -21}) {
            SCOPED_TRACE(::testing::Message() << "stride " << stride << " guard " << int(guard));
            GuardedPlane d(8, 8, stride, guard);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) d.at(y, x) = uint8_t(y * 8 + x);
            EXPECT_TRUE(d.Intact());
            const std::vector<uint8_t> before = d.Content();
            if (std::abs(stride) > 8) {
                d.at(3, 8) = 1;  // between rows
                EXPECT_FALSE(d.Intact());
                d.ResetGuards();
            }
            // Row -1 lies below row 0 in memory for a positive stride, above it
            // for a negative one; the guarded end is the other of rows -1 and 8.
            const bool up = stride > 0;
            const int open_row = (guard == Guard::kAfter) == up ? -1 : 8;
            d.at(open_row, 0) = 1;
            EXPECT_FALSE(d.Intact());
            d.ResetGuards();
            EXPECT_TRUE(d.Intact());
            d.at(5, 5) ^= 1;
            EXPECT_NE(d.Content(), before);
            const int guarded_row = 7 - open_row;
            EXPECT_DEATH(Touch(d.at(guarded_row, guard == Guard::kAfter ? 7 : 0)), "");
        }
}

}  // namespace
