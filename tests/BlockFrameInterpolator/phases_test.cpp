// Several instants of a pair in one call, with or without the next pair's
// estimation beside them, give on every thread count the bytes and the state
// that one call per instant (and one for the next pair) gives on the calling
// thread alone: copies at the pair's own pictures, the fall-back copy,
// consecutive pairs, restarts, more instants than are composed side by side
// at once.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BfiContext.h"
#include "BfiThreads.h"
#include "BlockFrameInterpolator.h"
#include "BlockFrameInterpolator/picture.h"

namespace {

using bfitest::Picture;
using Instance = std::unique_ptr<BfiContext, decltype(&BfiDestroy)>;

constexpr int kDen = 1024;

// One call: the pair (pictures prev and prev + 1), its index, the phases,
// and whether it estimates the next pair (pictures prev + 1 and prev + 2) too.
struct Call {
    int prev, index;
    std::vector<int32_t> nums;
    bool ahead;
};

// Pictures 0-3 pan slowly, picture 4 jumps and picture 5 jumps back, so the
// pairs (3, 4) and (4, 5) fall back.
const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        {0, 0, {300}, false},
        {0, 0, {0, 700, kDen}, false},
        {1, 1, {0, 410, 819}, true},          // 24 -> 60: two instants and the input picture
        {2, 2, {205, 614, kDen}, true},       // the next pair of that timeline, held already
        {3, 3, {200, 512, 513, 900}, true},   // falls back: half way copies the earlier picture
        {4, 4, {0, 600}, true},               // falls back, and so does the pair after it
        {5, 5, {300, 700}, false},
        {3, 3, {0, 600}, false},              // a step back
        {1, 9, {0, kDen}, false},             // copies only: nothing is imported
        {1, 9, {}, false},
        {1, 9, {512, 512, 100}, true},        // a restart, one phase twice
        {0, 8, {64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704, 768}, true},  // more than one group
        {1, 9, {333}, false},
        {2, 10, {kDen, 999, 1, 0}, true},
        {3, 11, {}, true},                    // nothing written, the next pair estimated
        {4, 12, {500}, false},
    };
    return calls;
}

// What a call leaves: every output picture (with the bytes around its
// pictures at the wider stride) and the state a later call or the caller sees.
struct Result {
    std::vector<std::vector<uint8_t>> outs;
    std::vector<BfiVector> vec_cur, vec_prev, vec_cur_old;
    std::vector<uint32_t> flags;
    int32_t fell_back, last_index;
    uint32_t estimations;
};

std::vector<Result> RunCalls(int w, int h, int32_t threads, bool together) {
    Instance ctx(BfiCreate(w, h, w + 6), &BfiDestroy);
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(BfiSetThreads(ctx.get(), threads), threads);
    std::vector<Picture> frames;
    for (int f = 0; f < 7; ++f) frames.push_back(bfitest::MovingScene(w, h, f == 4 ? 9.0 : 1.0, f));
    const int stride = w + 10;
    const int blocks = ctx->blocks_x * ctx->blocks_y;
    std::vector<Result> results;
    for (const Call& c : Calls()) {
        std::vector<Picture> outs(c.nums.size(), Picture(w, h, stride, 0x33));
        const uint8_t* const* prev = frames[c.prev].in();
        const uint8_t* const* cur = frames[c.prev + 1].in();
        const uint8_t* const* next = frames[c.prev + 2].in();
        if (together) {
            std::vector<BfiPhaseOutput> phases;
            for (size_t k = 0; k < c.nums.size(); ++k)
                phases.push_back({{outs[k].planes[0], outs[k].planes[1], outs[k].planes[2]}, c.nums[k]});
            const int32_t n = static_cast<int32_t>(phases.size());
            if (c.ahead)
                BfiInterpolatePhasesAhead(ctx.get(), n, phases.data(), stride, kDen, prev, cur, c.index, next);
            else
                BfiInterpolatePhases(ctx.get(), n, phases.data(), stride, kDen, prev, cur, c.index);
        } else {
            for (size_t k = 0; k < c.nums.size(); ++k)
                BfiInterpolate(ctx.get(), outs[k].planes, stride, c.nums[k], kDen, prev, cur, c.index);
            // The next pair's first instant between its pictures estimates it.
            Picture scratch(w, h, stride);
            if (c.ahead) BfiInterpolate(ctx.get(), scratch.planes, stride, 1, kDen, cur, next, c.index + 1);
        }
        Result r;
        for (const Picture& o : outs) r.outs.push_back(o.bytes);
        r.vec_cur.assign(ctx->vec_cur, ctx->vec_cur + blocks);
        r.vec_prev.assign(ctx->vec_prev, ctx->vec_prev + blocks);
        r.vec_cur_old.assign(ctx->vec_cur_old, ctx->vec_cur_old + blocks);
        r.flags.assign(ctx->block_flags, ctx->block_flags + blocks);
        r.fell_back = BfiFellBack(ctx.get());
        r.last_index = ctx->last_index;
        r.estimations = ctx->estimations;
        results.push_back(std::move(r));
    }
    return results;
}

bool SameVectors(const std::vector<BfiVector>& a, const std::vector<BfiVector>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(BfiVector)) == 0;
}

void ExpectSame(const std::vector<Result>& want, const std::vector<Result>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t c = 0; c < want.size(); ++c) {
        const std::string at = what + " call " + std::to_string(c);
        ASSERT_EQ(want[c].outs.size(), got[c].outs.size()) << at;
        for (size_t k = 0; k < want[c].outs.size(); ++k) ASSERT_TRUE(want[c].outs[k] == got[c].outs[k]) << at << " phase " << k;
        EXPECT_EQ(want[c].fell_back, got[c].fell_back) << at;
        EXPECT_EQ(want[c].last_index, got[c].last_index) << at;
        EXPECT_EQ(want[c].estimations, got[c].estimations) << at;
        EXPECT_TRUE(SameVectors(want[c].vec_cur, got[c].vec_cur)) << at;
        EXPECT_TRUE(SameVectors(want[c].vec_prev, got[c].vec_prev)) << at;
        EXPECT_TRUE(SameVectors(want[c].vec_cur_old, got[c].vec_cur_old)) << at;
        EXPECT_TRUE(want[c].flags == got[c].flags) << at;
    }
}

// Odd sizes, two window rows only (fewer rows than threads), and a picture
// too small to share out (the calling thread alone).
TEST(BfiPhases, EveryThreadCountGivesTheBytesOfOneCallPerPhaseOnOneThread) {
    const struct {
        int w, h;
    } sizes[] = {{203, 157}, {161, 131}, {1031, 17}, {131, 390}, {64, 48}};
    for (const auto& s : sizes) {
        const std::string size = std::to_string(s.w) + "x" + std::to_string(s.h);
        const std::vector<Result> want = RunCalls(s.w, s.h, 1, false);
        // The run composes, copies at phases 0 and den, and falls back.
        ASSERT_EQ(want[1].fell_back, 0) << size;
        ASSERT_EQ(want[3].fell_back, 1) << size;
        ASSERT_EQ(want[5].fell_back, 0) << size;
        for (const int32_t threads : {1, 2, 3, 4, 8, 15})
            ExpectSame(want, RunCalls(s.w, s.h, threads, true), size + " threads " + std::to_string(threads));
    }
}

// A standard-definition picture, where every thread has rows of each instant.
TEST(BfiPhases, ManyThreadsOnALargerPicture) {
    const std::vector<Result> want = RunCalls(720, 576, 1, false);
    for (const int32_t threads : {4, 15}) ExpectSame(want, RunCalls(720, 576, threads, true), std::to_string(threads));
}

// The instants composed side by side use lanes of their own beside the first,
// made when first needed and kept.
TEST(BfiPhases, LanesAreMadeWhenFirstNeeded) {
    Instance ctx(BfiCreate(203, 157, 203), &BfiDestroy);
    ASSERT_EQ(BfiSetThreads(ctx.get(), 4), 4);
    EXPECT_NE(ctx->threads->lanes[0], nullptr);
    EXPECT_EQ(ctx->threads->lanes[0]->candidates, ctx->candidates);
    EXPECT_EQ(ctx->threads->lanes[1], nullptr);
    EXPECT_EQ(BfiReserveLanes(ctx.get(), 3), 3);
    EXPECT_NE(ctx->threads->lanes[2], nullptr);
    EXPECT_EQ(ctx->threads->lanes[3], nullptr);
    EXPECT_EQ(BfiReserveLanes(ctx.get(), 100), kBfiMaxLanes);
}

}  // namespace
