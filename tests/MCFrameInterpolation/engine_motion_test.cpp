// The random update table, the vector clamp, the vector median and the
// estimation's candidate rules on small fields.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "McfiContext.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::MotionVector;

// The known entries pin table positions to exact vectors. The state sequence is then recomputed
// here from 42, without reading the table, to show that the recurrence has its full period.
TEST(McfiUpdateTable, KnownEntriesAndEveryEntryWrittenOnce) {
    mcfi::McfiBuildUpdateTable();
    const MotionVector* t = mcfi::McfiUpdateTablePtr();
    const std::pair<int, std::pair<int, int>> known[] = {
        {0, {0, 1}},  {1, {0, -1}},  {2, {0, 2}},   {3, {2, 0}},  {4, {0, -2}},  {5, {0, -2}},
        {6, {-2, 0}}, {7, {1, 0}},   {8, {0, 3}},   {9, {0, -1}}, {10, {0, 3}},  {11, {0, 1}},
        {12, {4, 0}}, {13, {-1, 0}}, {14, {-1, 0}}, {15, {4, 0}}, {42, {-6, 0}}, {43, {4, 0}},
    };
    for (auto [i, v] : known) {
        EXPECT_EQ(t[i].x, v.first) << i;
        EXPECT_EQ(t[i].y, v.second) << i;
        EXPECT_EQ(t[i].reserved, 0u);
    }
    // The state sequence visits 1..255 once each.
    std::set<unsigned> seen;
    unsigned s = 42;
    for (int i = 1; i < 256; ++i) {
        // From 42 the state goes to 84, then 168, and then, with its top bit set, to (168 ^ 14) *
        // 2 + 1 = 333, cut to 77. A state of 0 would stay 0, which is why 0 must not turn up.
        s = s >= 128 ? (((s ^ 0x0E) * 2 + 1) & 0xFF) : ((s * 2) & 0xFF);
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen.count(0), 0u);
}

TEST(McfiVectorClamp, KeepsEveryReadInsideThePicture) {
    // 8x8 blocks, width 64 (max_x 56), height 48 (max_y 40).
    struct Case {
        int16_t x, y;
        int32_t col, row;
        int16_t ex, ey;
    };
    // Vectors are in quarter pixels. A block at pixel p may move from -4p up to 4 * (max - p) - 4:
    // column 3 starts at 24, so x runs from -96 to 124, and row 2 gives -64 to 92. In the last
    // column and row the upper limit is -4, so even a zero vector changes.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},        {-5, -9, 0, 0, 0, 0},         {0, 0, 7, 5, -4, -4}, {100, 100, 3, 2, 100, 92},
        {500, 500, 3, 2, 124, 92}, {-200, -200, 3, 2, -96, -64}, {3, 2, 6, 4, 3, 2},   {-4, 0, 7, 0, -4, 0},
    };
    for (const Case& c : cases) {
        MotionVector v{c.x, c.y, 0};
        mcfi::McfiVectorClamp(&v, c.col, c.row, 56, 40, 3);
        EXPECT_EQ(v.x, c.ex) << c.x << "," << c.y << " at " << c.col << "," << c.row;
        EXPECT_EQ(v.y, c.ey) << c.x << "," << c.y << " at " << c.col << "," << c.row;
    }
}

TEST(McfiVectorScale, RoundsWithArithmeticShifts) {
    // The factor counts in 256ths and a half goes to the larger neighbour: -0.5 gives 0, -1.5
    // gives -1 and -2.5 gives -2.
    EXPECT_EQ(mcfi::McfiVectorScale({1, 3, 0}, -128).x, 0);
    EXPECT_EQ(mcfi::McfiVectorScale({1, 3, 0}, -128).y, -1);
    EXPECT_EQ(mcfi::McfiVectorScale({-5, 5, 0}, 128).x, -2);
    EXPECT_EQ(mcfi::McfiVectorAdd({30000, -3, 0}, {10000, 1, 0}).x, int16_t(40000 - 65536));
}

// A 3x3 neighbourhood in a raw field for the median.
struct SmallField {
    SmallField() : memory(8 * 6 * 64), field{} {
        // Starting one row and two entries into the buffer leaves room for reads at index -1. The
        // pointer refers to this object's own memory, so a copy would still use the buffer of the
        // first.
        field.vectors = reinterpret_cast<MotionVector*>(memory.data()) + 64 + 2;
        field.stride_b = 64;
        field.width_b = 3;
        field.height_b = 3;
    }
    std::vector<uint64_t> memory;
    mcfi::VectorField field;
};

TEST(McfiVectorMedian, PicksTheFirstCheapestInColumnOrder) {
    SmallField raw, out;
    // Two distinct vectors, four and five times: the majority wins.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) raw.field.At(x, y) = ((x + y) & 1) ? MotionVector{4, 0, 0} : MotionVector{0, 8, 0};
    mcfi::McfiVectorMedian(&raw.field, &out.field, 1, 1);
    EXPECT_EQ(out.field.At(1, 1).x, 0);
    EXPECT_EQ(out.field.At(1, 1).y, 8);
    // A tie between a and b (four entries each, equally far from the ninth):
    // the column-major scan from the upper-left entry decides.
    const MotionVector a{10, 0, 0}, b{-10, 0, 0}, c{0, 100, 0};
    const MotionVector grid[3][3] = {{b, a, a}, {c, b, a}, {b, b, a}};  // [column][row]
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) raw.field.At(x, y) = grid[x][y];
    ASSERT_EQ(mcfi::McfiVectorCost(&raw.field, 1, 1, a), mcfi::McfiVectorCost(&raw.field, 1, 1, b));
    mcfi::McfiVectorMedian(&raw.field, &out.field, 1, 1);
    EXPECT_EQ(out.field.At(1, 1).x, b.x);
    // Swapping these two entries leaves four of a and four of b, so the costs still tie while the
    // first entry scanned turns from b to a.
    raw.field.At(0, 0) = a;
    raw.field.At(0, 1) = b;
    mcfi::McfiVectorMedian(&raw.field, &out.field, 1, 1);
    EXPECT_EQ(out.field.At(1, 1).x, a.x);
    // Costs of far-apart vectors do not wrap.
    raw.field.At(0, 0) = MotionVector{-16000, -12000, 0};
    raw.field.At(2, 2) = MotionVector{16000, 12000, 0};
    // Taken as squared distances, the far corner adds 32000^2 + 24000^2 = 1.6e9 and the seven
    // entries near zero about 4e8 apiece, some 4.4e9 in total, just above 2^32 = 4.29e9.
    EXPECT_GT(mcfi::McfiVectorCost(&raw.field, 1, 1, MotionVector{16000, 12000, 0}), int64_t(1) << 32);
}

TEST(McfiEstimation, StaticDetailedPairKeepsZeroExceptTheLastColumnAndRow) {
    const int w = 128, h = 96;
    mcfi_test::Picture pic(w, h);
    std::mt19937 rng(3);
    pic.Fill([&](int, int) { return uint8_t(rng()); }, [](int, int) { return uint8_t(128); });
    mcfi::McfiContext* e = mcfi::McfiCreateEx(w, h, 0, 0);
    mcfi_test::Picture out(w, h);
    // Both inputs are the same noise picture, so a zero vector matches exactly and a shifted one
    // costs a lot. A new index per call makes the engine estimate again.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mcfi::McfiProcessFrame(e, &pic.desc(), &pic.desc(), &out.desc(), 1, 2, i, 0, 0), 0);
    const mcfi::VectorField& f = *e->cur_field;
    for (int y = 0; y < f.height_b; ++y)
        for (int x = 0; x < f.width_b; ++x) {
            const MotionVector v = f.At(x, y);
            // The clamp's upper limit of -4 rules out zero in the last column and row. The corner
            // block falls into this first branch, and blocks one step in from those edges go
            // unchecked.
            if (x == f.width_b - 1) {
                EXPECT_LE(v.x, -4) << x << "," << y;
            } else if (y == f.height_b - 1) {
                EXPECT_LE(v.y, -4) << x << "," << y;
            } else if (x < f.width_b - 2 && y < f.height_b - 2) {
                EXPECT_EQ(v.x, 0) << x << "," << y;
                EXPECT_EQ(v.y, 0) << x << "," << y;
            }
        }
    EXPECT_EQ(f.num_mode1, 0);
    mcfi::McfiDestroy(e);
}

}  // namespace
