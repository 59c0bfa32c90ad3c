// Field calls on several threads give the pictures, block records and
// counters of the calling thread alone: for every feature word, both grids,
// both kinds of field call, and sizes off the block step (heights that are
// not multiples of 8 or 12, odd widths and heights); also when workers cannot
// be started, and when the count changes between calls.
#include <gtest/gtest.h>

#include <platform/sync.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "MadPictures.h"

using namespace madtest;

namespace {

struct Size {
    int32_t w, h;
};

// A still textured left part and a right part that moves by a few pixels per
// picture, with noise, so that blocks go every way through the analysis.
void FillScene(const Pic& p, int q) {
    Rng noise(uint64_t(1000 + q));
    for (int pl = 0; pl < 3; ++pl) {
        const deinttest::GuardedPlane& g = p.plane(pl);
        const int32_t split = g.width() / 3;
        for (int32_t r = 0; r < g.rows(); ++r)
            for (int32_t x = 0; x < g.width(); ++x) {
                const int shift = x < split ? 0 : 3 * q + (r * q) / 16;
                const int band = ((x + shift + r * ((x / 24) % 3 - 1)) / 5) & 1;
                g.row(r)[x] = uint8_t(band * 150 + 40 + int(noise.Below(x < split ? 4 : 24)));
            }
    }
}

struct StreamResult {
    std::vector<uint8_t> bytes;  // every output plane, records and counters after each call
    int32_t workers = 0;         // workers running after the last call
    bool operator==(const StreamResult& o) const { return bytes == o.bytes; }
};

void Append(std::vector<uint8_t>& v, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    v.insert(v.end(), b, b + n);
}

// Six field calls over three pictures as method 9 makes them (top field
// first): the first without a field before, the last without one after.
StreamResult RunStream(Size s, int32_t grid, uint32_t flags, int32_t threads, bool missing_only) {
    const int32_t stride = (s.w + 1) & ~1;
    std::vector<std::unique_ptr<Pic>> pics;
    for (int q = 0; q < 3; ++q) {
        pics.push_back(std::make_unique<Pic>(s.w, s.h, stride));
        FillScene(*pics.back(), q);
    }
    Pic out(s.w, s.h, stride);
    for (int p = 0; p < 3; ++p) out.plane(p).FillConst(0x5A);
    MadContext* ctx = MadCreate(s.w, s.h, grid, grid);
    EXPECT_NE(ctx, nullptr);
    StreamResult result;
    if (ctx == nullptr) return result;
    MadSelectKernelsFor(ctx, flags);
    MadSetThreadCount(ctx, threads);
    const MadFieldView none{nullptr, nullptr, nullptr, 0};
    for (int q = 0; q < 3; ++q)
        for (int i = 0; i < 2; ++i) {
            const Pic& cur = *pics[size_t(q)];
            MadFieldView k, a, b;
            if (i == 0) {
                k = cur.Field(0);
                a = q > 0 ? pics[size_t(q - 1)]->Field(1) : cur.Field(1);
                b = q > 0 ? cur.Field(1) : none;
            } else {
                k = cur.Field(1);
                a = cur.Field(0);
                b = q < 2 ? pics[size_t(q + 1)]->Field(0) : none;
            }
            const MadFieldView o = out.Whole();
            (missing_only ? MadProcessFieldMissingOnly : MadProcessField)(ctx, &o, &k, &a, &b, i);
            for (int p = 0; p < 3; ++p)
                for (const auto& row : out.PlaneRows(p)) Append(result.bytes, row.data(), row.size());
            const size_t blocks = size_t(ctx->blocks_x) * size_t(ctx->blocks_y);
            Append(result.bytes, ctx->blocks, blocks * sizeof(MadBlockRecord));
            Append(result.bytes, ctx->counters, blocks * sizeof(int32_t));
        }
    EXPECT_TRUE(out.Intact());
    result.workers = MadWorkerCount(ctx);
    MadDestroy(ctx);
    return result;
}

TEST(MadThreads, EveryThreadCountGivesThePicturesOfOneThread) {
    const Size sizes[] = {{29, 29}, {64, 48}, {97, 61}, {130, 75}, {45, 130}, {203, 117}, {176, 144}};
    for (size_t si = 0; si < std::size(sizes); ++si)
        for (int32_t grid = 0; grid <= 1; ++grid)
            for (uint32_t flags : FeatureWords()) {
                // Both kinds of call over the sizes, one each.
                const Size s = sizes[si];
                const bool missing_only = ((si + size_t(grid)) & 1) != 0;
                {
                    SCOPED_TRACE(::testing::Message() << s.w << "x" << s.h << " grid " << grid << " flags " << flags
                                                      << " missing only " << missing_only);
                    const StreamResult one = RunStream(s, grid, flags, 1, missing_only);
                    EXPECT_EQ(one.workers, 0);
                    for (int32_t threads : {2, 3, 8}) {
                        const StreamResult many = RunStream(s, grid, flags, threads, missing_only);
                        EXPECT_TRUE(many == one) << threads << " threads";
                        EXPECT_EQ(many.workers, threads - 1);
                    }
                }
            }
}

TEST(MadThreads, AStandardPictureOnTheMachineDefaultGivesThePicturesOfOneThread) {
    for (int32_t grid = 0; grid <= 1; ++grid) {
        SCOPED_TRACE(grid);
        const uint32_t flags = MadGetCpuFlags();
        EXPECT_TRUE(RunStream({720, 486}, grid, flags, 0, true) == RunStream({720, 486}, grid, flags, 1, true));
    }
}

TEST(MadThreads, WorkersThatCannotStartLeaveTheWorkToTheOthers) {
    const Size s{97, 61};
    const uint32_t flags = MadGetCpuFlags();
    const StreamResult one = RunStream(s, 1, flags, 1, false);
    const size_t handles = kv::sync::OpenHandleCount();
    // Each worker takes two events and a thread: the first three creations
    // refused leave none, the fourth to sixth one of three.
    for (uint32_t n = 1; n <= 6; ++n) {
        StreamResult r;
        {
            kv::sync::ScopedCreationFailure fail(n);
            r = RunStream(s, 1, flags, 4, false);
        }
        EXPECT_TRUE(r == one) << n;
        EXPECT_EQ(r.workers, n <= 3 ? 0 : 1) << n;
        EXPECT_EQ(kv::sync::OpenHandleCount(), handles) << n;
    }
}

TEST(MadThreads, ACountChangedBetweenCallsKeepsThePictures) {
    const Size s{130, 75};
    const int32_t stride = s.w + 6;
    Pic a(s.w, s.h, stride), b(s.w, s.h, stride), one(s.w, s.h, stride), many(s.w, s.h, stride);
    FillScene(a, 0);
    FillScene(b, 1);
    MadContext* c1 = MadCreate(s.w, s.h, 1, 1);
    MadContext* cn = MadCreate(s.w, s.h, 1, 1);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(cn, nullptr);
    MadSetThreadCount(c1, 1);
    const int32_t counts[] = {3, 1, 5, 0, 2, 2};
    for (int call = 0; call < 6; ++call) {
        const int kb = call & 1;
        MadSetThreadCount(cn, counts[call]);
        const MadFieldView k = b.Field(kb), fa = a.Field(1 - kb), fb = b.Field(1 - kb);
        const MadFieldView o1 = one.Whole(), on = many.Whole();
        MadProcessField(c1, &o1, &k, &fa, &fb, kb);
        MadProcessField(cn, &on, &k, &fa, &fb, kb);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(many.PlaneRows(p), one.PlaneRows(p)) << call << " plane " << p;
        EXPECT_EQ(MadWorkerCount(cn), MadResolvedThreads(cn) - 1) << call;
    }
    MadDestroy(c1);
    MadDestroy(cn);
}

// A long run of field calls on more threads than block rows in flight: every
// call returns (no wake-up is lost between the threads) with the pictures of
// one thread.
TEST(MadThreads, ALongRunOnManyThreadsEndsWithThePicturesOfOneThread) {
    const Size s{176, 144};
    const int32_t stride = s.w + 16;
    Pic a(s.w, s.h, stride), b(s.w, s.h, stride), one(s.w, s.h, stride), many(s.w, s.h, stride);
    FillScene(a, 1);
    FillScene(b, 2);
    MadContext* c1 = MadCreate(s.w, s.h, 1, 1);
    MadContext* cn = MadCreate(s.w, s.h, 1, 1);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(cn, nullptr);
    MadSetThreadCount(c1, 1);
    MadSetThreadCount(cn, 12);
    for (int call = 0; call < 400; ++call) {
        const int kb = call & 1;
        const MadFieldView k = b.Field(kb), fa = a.Field(1 - kb), fb = b.Field(1 - kb);
        const MadFieldView o1 = one.Whole(), on = many.Whole();
        MadProcessFieldMissingOnly(c1, &o1, &k, &fa, &fb, kb);
        MadProcessFieldMissingOnly(cn, &on, &k, &fa, &fb, kb);
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(many.PlaneRows(p), one.PlaneRows(p)) << "plane " << p;
    MadDestroy(c1);
    MadDestroy(cn);
}

// A frame deinterlaced into itself: the output's missing rows are field A's
// rows, which the synthesis reads while it writes them, so the call keeps the
// order of one thread.
TEST(MadThreads, AFrameDeinterlacedInPlaceGivesThePicturesOfOneThread) {
    const Size s{130, 75};
    const int32_t stride = s.w + 2;
    std::vector<Rows> results;
    for (int32_t threads : {1, 4}) {
        // Fields of different instants woven into one frame, the later one moved
        // up, so that vectors reach rows that other block rows write.
        Pic frame(s.w, s.h, stride), scene(s.w, s.h, stride);
        FillScene(scene, 1);
        for (int p = 0; p < 3; ++p) {
            Rows rows = scene.PlaneRows(p);
            const Rows src = rows;
            const size_t up = p == 0 ? 6 : 3;
            for (size_t r = 1; r < rows.size(); r += 2) rows[r] = src[std::min(r + up, rows.size() - 1)];
            frame.SetPlane(p, rows);
        }
        MadContext* ctx = MadCreate(s.w, s.h, 1, 1);
        ASSERT_NE(ctx, nullptr);
        MadSetThreadCount(ctx, threads);
        const MadFieldView whole = frame.Whole();
        for (int call = 0; call < 3; ++call) MadProcessFrame(ctx, &whole, &whole, call & 1);
        Rows all;
        for (int p = 0; p < 3; ++p)
            for (const auto& row : frame.PlaneRows(p)) all.push_back(row);
        results.push_back(all);
        MadDestroy(ctx);
    }
    EXPECT_EQ(results[1], results[0]);
}

}  // namespace
