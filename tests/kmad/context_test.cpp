// The context: sizes accepted at creation, the block grid, the allocator,
// the counters' carry-over rule and the frame entry point's history.
#include <gtest/gtest.h>

#include "MadPictures.h"

using namespace madtest;

namespace {

TEST(MadContext, CreationRefusesPicturesTooSmallForTheGrid) {
    struct Case {
        int32_t w, h;
        bool ok;
    };
    const Case cases[] = {{28, 29, false},  {29, 28, false}, {29, 29, true},    {0, 0, false},
                          {-64, 48, false}, {64, 48, true},  {16384, 32, true}, {16385, 32, false}};
    for (const Case& c : cases)
        for (int grid = 0; grid <= 1; ++grid) {
            MadContext* ctx = MadCreate(c.w, c.h, grid, grid);
            EXPECT_EQ(ctx != nullptr, c.ok) << c.w << "x" << c.h;
            if (ctx) {
                // Every grid keeps at least three block columns and rows.
                EXPECT_GE(ctx->blocks_x, 3);
                EXPECT_GE(ctx->blocks_y, 3);
            }
            MadDestroy(ctx);
        }
}

TEST(MadContext, BlockCountsAndInfo) {
    struct Case {
        int32_t gx, gy, bx, by, info_x, info_y;
    };
    const Case cases[] = {{1, 1, 89, 59, 1, 1}, {0, 0, 60, 40, 0, 0}, {1, 0, 89, 40, 1, 0}, {5, 0, 89, 40, 1, 0}};
    for (const Case& c : cases) {
        MadContext* ctx = MadCreate(720, 480, c.gx, c.gy);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->blocks_x, c.bx);
        EXPECT_EQ(ctx->blocks_y, c.by);
        int32_t w = 0, h = 0, gx = -1, gy = -1;
        MadGetInfo(ctx, &w, &h, &gx, &gy);
        EXPECT_EQ(w, 720);
        EXPECT_EQ(h, 480);
        EXPECT_EQ(gx, c.info_x);
        EXPECT_EQ(gy, c.info_y);
        MadGetInfo(ctx, nullptr, nullptr, nullptr, nullptr);
        MadDestroy(ctx);
    }
    int32_t untouched = 77;
    MadGetInfo(nullptr, &untouched, nullptr, nullptr, nullptr);
    EXPECT_EQ(untouched, 77);
}

TEST(MadContext, AllocatorAlignsAndReallocOfNullIsNull) {
    for (size_t size : {size_t(1), size_t(63), size_t(64), size_t(1000), size_t(4097)}) {
        uint8_t* p = static_cast<uint8_t*>(MadAlloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, 1, size);  // the whole size is usable
        p = static_cast<uint8_t*>(MadRealloc(p, size * 3));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        std::memset(p, 2, size * 3);
        MadFree(p);
    }
    EXPECT_EQ(MadRealloc(nullptr, 16), nullptr);
    EXPECT_EQ(MadAlloc(SIZE_MAX - 8), nullptr);
    MadFree(nullptr);
}

TEST(MadContext, CreationFailingAtAnyAllocationLeavesNothingBehind) {
    // The context and its seven buffers: each failure gives null (the leak
    // checker of the sanitizer build sees anything left allocated).
    for (int32_t n = 1; n <= 8; ++n) {
        MadFailAllocationAfter(n);
        EXPECT_EQ(MadCreate(64, 48, 1, 1), nullptr) << n;
    }
    MadFailAllocationAfter(9);
    MadContext* ctx = MadCreate(64, 48, 1, 1);
    MadFailAllocationAfter(0);
    EXPECT_NE(ctx, nullptr);
    MadDestroy(ctx);
}

TEST(MadContext, FailedRegridKeepsTheOldGrid) {
    MadContext* ctx = MadCreate(720, 480, 0, 0);
    ASSERT_NE(ctx, nullptr);
    MadBlockRecord* old_blocks = ctx->blocks;
    for (int32_t n = 1; n <= 2; ++n) {
        MadFailAllocationAfter(n);
        EXPECT_EQ(MadSetBlockGrid(ctx, 1, 1), nullptr);
        MadFailAllocationAfter(0);
        EXPECT_EQ(ctx->blocks_x, 60);
        EXPECT_EQ(ctx->blocks_y, 40);
        EXPECT_EQ(ctx->coarse_grid_x, 1);
        EXPECT_EQ(ctx->blocks, old_blocks);
    }
    ctx->counters[5] = 9;
    MadBlockRecord* fresh = MadSetBlockGrid(ctx, 1, 1);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ctx->blocks, fresh);
    EXPECT_EQ(ctx->blocks_x, 89);
    EXPECT_EQ(ctx->blocks_y, 59);
    for (int32_t i = 0; i < 89 * 59; ++i) ASSERT_EQ(ctx->counters[i], 0);
    // A field call on the new grid touches every record within bounds.
    Rng rng(3);
    Pic cur(720, 480, 720), prev(720, 480, 720), out(720, 480, 720);
    FillTextured(cur, rng);
    FillTextured(prev, rng, 2);
    const MadFieldView o = out.Whole(), k = cur.Field(0), a = prev.Field(1), b = cur.Field(1);
    MadProcessField(ctx, &o, &k, &a, &b, 0);
    MadDestroy(ctx);
}

// Counters as the analysis finds them, read when it measures the first
// block's activity.
MadContext* g_spied = nullptr;
int32_t g_seen_counter = -1;
uint32_t SpyActivity(const uint8_t* src, int32_t stride) {
    if (g_seen_counter < 0) g_seen_counter = g_spied->counters[0];
    return MadActivity16x8(src, stride);
}

TEST(MadContext, CountersCarryOverOnlyBetweenFieldsOfAlternatingParity) {
    MadContext* ctx = MadCreate(64, 48, 1, 1);
    ASSERT_NE(ctx, nullptr);
    g_spied = ctx;
    ctx->kernels.activity_16x8 = SpyActivity;
    Rng rng(4);
    Pic p(64, 48, 64), out(64, 48, 64);
    FillTextured(p, rng);
    auto field = [&](int kb) {
        for (int32_t i = 0; i < ctx->blocks_x * ctx->blocks_y; ++i) ctx->counters[i] = 42;
        g_seen_counter = -1;
        const MadFieldView o = out.Whole(), k = p.Field(kb), a = p.Field(1 - kb);
        MadProcessField(ctx, &o, &k, &a, nullptr, kb);
        return g_seen_counter;
    };
    // After creation last_kept_bottom is 0: a first top field clears.
    EXPECT_EQ(field(0), 0);
    EXPECT_EQ(field(1), 42);
    EXPECT_EQ(field(0), 42);
    EXPECT_EQ(field(0), 0);
    EXPECT_EQ(field(1), 42);
    EXPECT_EQ(field(1), 0);
    MadDestroy(ctx);
    MadContext* fresh = MadCreate(64, 48, 1, 1);
    g_spied = fresh;
    fresh->kernels.activity_16x8 = SpyActivity;
    ctx = fresh;
    EXPECT_EQ(field(1), 42);  // a first bottom field keeps them
    MadReset(ctx);
    for (int32_t i = 0; i < ctx->blocks_x * ctx->blocks_y; ++i) EXPECT_EQ(ctx->counters[i], 0);
    EXPECT_EQ(ctx->history_empty, 1);
    MadDestroy(ctx);
}

TEST(MadContext, FrameEntryPointUsesThePreviousFrameAsFieldB) {
    MadContext* ctx = MadCreate(64, 48, 1, 1);
    ASSERT_NE(ctx, nullptr);
    Rng rng(5);
    Pic f1(64, 48, 64), f2(64, 48, 64), out(64, 48, 64);
    FillTextured(f1, rng);
    FillTextured(f2, rng, 4);
    const MadFieldView o = out.Whole(), v1 = f1.Whole(), v2 = f2.Whole();
    EXPECT_EQ(ctx->history, nullptr);
    MadProcessFrame(ctx, &o, &v1, 0);
    ASSERT_NE(ctx->history, nullptr);
    EXPECT_EQ(ctx->history_empty, 0);
    // The stored field is frame 1's bottom field.
    const Rows bottom = FieldRows(f1.PlaneRows(0), 1);
    for (int32_t y = 0; y < 24; ++y) ASSERT_EQ(0, std::memcmp(ctx->history + y * 64, bottom[size_t(y)].data(), 64));
    // Kept lines are copied: the even output rows are frame 2's top field.
    MadProcessFrame(ctx, &o, &v2, 0);
    const Rows o_rows = out.PlaneRows(0), f2_rows = f2.PlaneRows(0);
    for (size_t r = 0; r < o_rows.size(); r += 2) ASSERT_EQ(o_rows[r], f2_rows[r]);
    MadReset(ctx);
    EXPECT_EQ(ctx->history_empty, 1);
    // A frame with an odd stride is refused: nothing is read or written.
    Pic odd(64, 48, 65), untouched(64, 48, 64);
    FillTextured(odd, rng);
    for (int p = 0; p < 3; ++p) untouched.plane(p).FillConst(7);
    const MadFieldView vo = odd.Whole(), ou = untouched.Whole();
    MadProcessFrame(ctx, &ou, &vo, 1);
    for (int p = 0; p < 3; ++p)
        for (const auto& row : untouched.PlaneRows(p)) EXPECT_EQ(row, std::vector<uint8_t>(row.size(), 7));
    EXPECT_EQ(ctx->history_empty, 1);
    MadDestroy(ctx);
}

}  // namespace
