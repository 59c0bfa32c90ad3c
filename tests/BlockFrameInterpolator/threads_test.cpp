// The interpolator with its worker threads gives, for every size, feature mask
// and thread count, the bytes, vectors and flags of the calling thread alone;
// workers that cannot be started leave fewer threads and the same bytes.
#include <gtest/gtest.h>
#include <platform/sync.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BfiContext.h"
#include "BfiKernels.h"
#include "BfiThreads.h"
#include "BlockFrameInterpolator.h"
#include "BlockFrameInterpolator/picture.h"

namespace {

using bfitest::Picture;
using Instance = std::unique_ptr<BfiContext, decltype(&BfiDestroy)>;

// Everything a call leaves that a later call or the caller can see.
struct Result {
    std::vector<uint8_t> out;
    std::vector<BfiVector> vec_cur, vec_prev;
    std::vector<uint32_t> flags;
    std::vector<BfiCandidates> candidates;
    int32_t fallback;
};

// A run of calls: new pairs in order, the same pair at other phases, a step
// back, and a pair that falls back.
// With fail_at, the fail_at-th creation of the given kinds while the workers
// start is refused.
std::vector<Result> RunCalls(int w, int h, uint32_t mask, int32_t threads, int32_t* used = nullptr,
                             uint32_t fail_at = 0, uint32_t fail_kinds = 0) {
    Instance ctx(BfiCreateEx(w, h, w + 6, mask), &BfiDestroy);
    EXPECT_NE(ctx, nullptr);
    int32_t n = 0;
    {
        kv::sync::ScopedCreationFailure fail(fail_at, fail_kinds);
        n = BfiSetThreads(ctx.get(), threads);
        if (fail_at) {
            EXPECT_TRUE(kv::sync::CreationFaults().Triggered());
        }
    }
    if (used) *used = n;
    std::vector<Picture> frames;
    for (int f = 0; f < 4; ++f) frames.push_back(bfitest::MovingScene(w, h, f < 3 ? 1.0 : 9.0, f));
    const struct {
        int prev, num, index;
    } calls[] = {{0, 300, 0}, {0, 700, 0}, {1, 200, 1}, {1, 512, 1}, {2, 900, 2}, {0, 400, 0}, {2, 600, 7}};
    std::vector<Result> results;
    const int blocks = ctx->blocks_x * ctx->blocks_y;
    for (const auto& c : calls) {
        Picture out(w, h, w + 10, 0x33);
        BfiInterpolate(ctx.get(), out.planes, w + 10, c.num, 1024, frames[c.prev].in(), frames[c.prev + 1].in(),
                       c.index);
        Result r;
        r.out = out.bytes;
        r.vec_cur.assign(ctx->vec_cur, ctx->vec_cur + blocks);
        r.vec_prev.assign(ctx->vec_prev, ctx->vec_prev + blocks);
        r.flags.assign(ctx->block_flags, ctx->block_flags + blocks);
        r.candidates.assign(ctx->candidates, ctx->candidates + blocks);
        r.fallback = ctx->fallback;
        results.push_back(std::move(r));
    }
    return results;
}

void ExpectSame(const std::vector<Result>& want, const std::vector<Result>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t c = 0; c < want.size(); ++c) {
        ASSERT_EQ(want[c].fallback, got[c].fallback) << what << " call " << c;
        ASSERT_TRUE(want[c].out == got[c].out) << what << " call " << c;
        ASSERT_TRUE(
            std::memcmp(want[c].vec_cur.data(), got[c].vec_cur.data(), want[c].vec_cur.size() * sizeof(BfiVector)) == 0)
            << what << " call " << c;
        ASSERT_TRUE(std::memcmp(want[c].vec_prev.data(), got[c].vec_prev.data(),
                                want[c].vec_prev.size() * sizeof(BfiVector)) == 0)
            << what << " call " << c;
        ASSERT_TRUE(want[c].flags == got[c].flags) << what << " call " << c;
        ASSERT_TRUE(std::memcmp(want[c].candidates.data(), got[c].candidates.data(),
                                want[c].candidates.size() * sizeof(BfiCandidates)) == 0)
            << what << " call " << c;
    }
}

// Every feature mask on one and three threads, and the processor's own
// kernels on every count, against the portable kernels on the calling thread
// alone. The standard-definition picture takes the processor's kernels on one
// thread as its reference and the wider counts only, to keep the run short
// under the thread checker.
TEST(BfiThreads, EveryThreadCountAndMaskGivesTheBytesOfOnePortableThread) {
    const struct {
        int w, h;
        bool small;
    } sizes[] = {{1031, 17, true}, {161, 131, true}, {203, 157, true}, {131, 390, true}, {720, 576, false}};
    const uint32_t masks[] = {
        0u,         kBfiFeatureMmx, kBfiFeatureSse, kBfiFeatureSse | kBfiFeatureSse2, 0xFFFFFFFFu & ~kBfiFeatureAvx2,
        0xFFFFFFFFu};
    for (const auto& s : sizes) {
        const std::vector<Result> want = RunCalls(s.w, s.h, s.small ? 0u : 0xFFFFFFFFu, 1);
        // Both kinds of pair occur: composed and fallen back.
        bool composed = false, fell_back = false;
        for (const Result& r : want) (r.fallback ? fell_back : composed) = true;
        EXPECT_TRUE(composed && fell_back) << s.w << "x" << s.h;
        struct Run {
            uint32_t mask;
            int32_t threads;
        };
        std::vector<Run> runs;
        if (s.small) {
            for (const uint32_t mask : masks)
                for (const int32_t threads : {1, 3}) runs.push_back({mask, threads});
            for (const int32_t threads : {2, 8, 15}) runs.push_back({0xFFFFFFFFu, threads});
        } else {
            for (const int32_t threads : {8, 15}) runs.push_back({0xFFFFFFFFu, threads});
        }
        for (const Run& r : runs) {
            if (r.mask == 0u && r.threads == 1) continue;
            int32_t used = 0;
            const std::vector<Result> got = RunCalls(s.w, s.h, r.mask, r.threads, &used);
            EXPECT_EQ(used, r.threads) << s.w << "x" << s.h;
            ExpectSame(want, got,
                       std::to_string(s.w) + "x" + std::to_string(s.h) + " mask " + std::to_string(r.mask) +
                           " threads " + std::to_string(r.threads));
        }
    }
}

TEST(BfiThreads, CountsFollowTheCallerAndTheProcessorsTheProcessMayUse) {
    Instance ctx(BfiCreate(160, 160, 160), &BfiDestroy);
    // The processors of the affinity mask, not of the machine: a process
    // confined to some of them starts no more.
    const int32_t automatic = kv::sync::AutomaticThreadCount(kv::sync::AvailableProcessors());
    EXPECT_EQ(BfiSetThreads(ctx.get(), 0), automatic);
    // A call uses no more threads than the 19 window rows.
    EXPECT_EQ(BfiThreadCount(ctx.get()), std::min(automatic, 19));
    EXPECT_EQ(BfiSetThreads(ctx.get(), 1), 1);
    EXPECT_EQ(ctx->threads, nullptr);
    EXPECT_EQ(BfiThreadCount(ctx.get()), 1);
    EXPECT_EQ(BfiSetThreads(ctx.get(), 5), 5);
    EXPECT_EQ(BfiThreadCount(ctx.get()), 5);
    EXPECT_EQ(BfiSetThreads(ctx.get(), 1000), 64);
    EXPECT_EQ(BfiThreadCount(ctx.get()), 19);
    // A small picture runs on the calling thread: 16 x 15 windows, against 16 x 16.
    Instance small(BfiCreate(129, 128, 129), &BfiDestroy);
    EXPECT_EQ(BfiSetThreads(small.get(), 8), 8);
    EXPECT_EQ(BfiThreadCount(small.get()), 1);
    Instance enough(BfiCreate(129, 129, 129), &BfiDestroy);
    EXPECT_EQ(BfiSetThreads(enough.get(), 8), 8);
    EXPECT_EQ(BfiThreadCount(enough.get()), 8);
}

TEST(BfiThreads, WorkersThatCannotStartLeaveFewerThreadsAndTheSameBytes) {
    const std::vector<Result> want = RunCalls(203, 157, 0xFFFFFFFFu, 1);
    const size_t handles = kv::sync::OpenHandleCount();
    // Each worker needs a thread and no event: failing the n-th thread leaves
    // the workers started before it, and a refused event changes nothing.
    const struct {
        uint32_t n, kinds;
        int32_t threads;
    } cases[] = {
        {1, kv::sync::kCreateThread, 1}, {3, kv::sync::kCreateThread, 3}, {7, kv::sync::kCreateThread, 7},
        {1, kv::sync::kCreateAny, 1},    {5, kv::sync::kCreateAny, 5},
    };
    for (const auto& c : cases) {
        int32_t used = 0;
        const std::vector<Result> got = RunCalls(203, 157, 0xFFFFFFFFu, 8, &used, c.n, c.kinds);
        EXPECT_EQ(used, c.threads) << c.n << " " << c.kinds;
        ExpectSame(want, got, "failure " + std::to_string(c.n));
        EXPECT_EQ(kv::sync::OpenHandleCount(), handles);
    }
    // A new instance whose first worker cannot start still serves.
    kv::sync::ScopedCreationFailure fail(1, kv::sync::kCreateThread);
    Instance ctx(BfiCreate(203, 157, 203), &BfiDestroy);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->threads, nullptr);
}

}  // namespace
