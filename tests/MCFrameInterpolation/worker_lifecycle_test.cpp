// The engine's worker thread: start and stop with the engine, one job per run,
// engines without a worker, and many engines at once.
#include <gtest/gtest.h>

#include <platform/sync.h>

#include <random>
#include <thread>
#include <vector>

#include "McfiContext.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::McfiContext;
using mcfi_test::Picture;

using mcfi_test::Engine;

// Each step of k moves the texture 3 luma samples to the right: with k = 2, x = 10 samples column
// 4, which k = 0 shows at x = 4. The second lambda samples at double step, so the same motion is
// 1.5 samples there, and the + 9 keeps it from repeating the first lambda's rows.
void FillPan(Picture& p, int k) {
    p.Fill([&](int x, int y) { return mcfi_test::Texture(x - 3 * k, y); },
           [&](int x, int y) { return mcfi_test::Texture(2 * x - 3 * k, 2 * y + 9); });
}

// Runs a short clip through one engine and returns every output plane.
std::vector<std::vector<uint8_t>> RunClip(McfiContext* e, int w, int h, uint32_t fourcc) {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<Picture> pics;
    for (int k = 0; k < 4; ++k) {
        pics.emplace_back(w, h, fourcc);
        FillPan(pics.back(), k);
    }
    // Three neighbouring pairs at two times give six calls, so the result holds 18 planes. The
    // later picture of a pair is passed first. No desc() pointer is taken until pics has stopped
    // growing, since growth could move the pictures.
    for (int k = 0; k + 1 < 4; ++k)
        for (int32_t time : {1, 2}) {
            Picture out(w, h);
            const int32_t status = mcfi::McfiProcessFrame(e, &pics[size_t(k + 1)].desc(), &pics[size_t(k)].desc(),
                                                          &out.desc(), time, 3, k, 0, 0);
            // EXPECT rather than ASSERT, because ASSERT returns without a value and this function
            // has to return one.
            EXPECT_EQ(status, 0);
            for (int p = 0; p < 3; ++p) planes.push_back(out.Plane(p));
        }
    return planes;
}

TEST(McfiWorker, StartsWithTheEngineAndEndsWithIt) {
    // The baseline is taken before any engine exists, so a handle left behind by one of the 20
    // rounds still shows in the count after the loop.
    const size_t handles = kv::sync::OpenHandleCount();
    for (int i = 0; i < 20; ++i) {
        McfiContext* e = mcfi::McfiCreate(64, 48, i & 1);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(mcfi::McfiHasWorker(e));
        EXPECT_NE(e->worker.go_event, nullptr);
        EXPECT_NE(e->worker.done_event, nullptr);
        EXPECT_NE(e->worker.thread_id, 0u);
        mcfi::McfiDestroy(e);  // straight after creation: the worker is waiting
    }
    EXPECT_EQ(kv::sync::OpenHandleCount(), handles);
    Engine e(mcfi::McfiCreate(160, 120, 0));
    RunClip(e.get(), 160, 120, mcfi::kFourccYV12);
    // The engine has to go before the count is compared; left to the end of the scope, its handles
    // would still be open.
    e.reset();
    EXPECT_EQ(kv::sync::OpenHandleCount(), handles);
}

TEST(McfiWorker, EnginesWithoutAWorkerGiveTheSamePictures) {
    Engine with(mcfi::McfiCreate(160, 120, 0));
    ASSERT_TRUE(mcfi::McfiHasWorker(with.get()));
    const auto reference = RunClip(with.get(), 160, 120, mcfi::kFourccNV12);
    // Taken while the first engine is alive, so its handles are part of the baseline. With n = 3
    // both events already exist when the thread fails, and the equal count below shows that they
    // were closed again.
    const size_t handles = kv::sync::OpenHandleCount();
    // The first, second and third creation of an event or the thread fails.
    for (uint32_t n : {1u, 2u, 3u}) {
        Engine without;
        {
            // The inner scope ends the forced failure before the clip runs, so only the creation
            // is affected.
            kv::sync::ScopedCreationFailure fail(n);
            without.reset(mcfi::McfiCreate(160, 120, 0));
        }
        ASSERT_TRUE(without) << n;
        EXPECT_FALSE(mcfi::McfiHasWorker(without.get())) << n;
        EXPECT_EQ(without->worker.go_event, nullptr);
        EXPECT_EQ(without->worker.done_event, nullptr);
        EXPECT_EQ(kv::sync::OpenHandleCount(), handles);
        EXPECT_EQ(RunClip(without.get(), 160, 120, mcfi::kFourccNV12), reference) << n;
    }
}

TEST(McfiWorker, EstimationOnlyLeavesTheOutputAlone) {
    Engine e(mcfi::McfiCreate(128, 96, 0));
    Picture a(128, 96), b(128, 96), out(128, 96);
    FillPan(a, 0);
    FillPan(b, 1);
    // One snapshot serves planes 1 and 2, which relies on a new picture starting with the same
    // content in both.
    const auto before = out.Plane(1);
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &b.desc(), &a.desc(), &out.desc(), 1, 2, 0, mcfi::kMcfiEstimateOnly, 0),
              0);
    EXPECT_EQ(out.Plane(1), before);
    EXPECT_EQ(out.Plane(2), before);
    // The worker still answers: the next run blends.
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &b.desc(), &a.desc(), &out.desc(), 1, 2, 0, 0, 0), 0);
    EXPECT_NE(out.Plane(1), before);
}

TEST(McfiWorker, ManyEnginesOnManyThreads) {
    Engine ref(mcfi::McfiCreate(160, 120, 0));
    const auto reference = RunClip(ref.get(), 160, 120, mcfi::kFourccYV12);
    std::vector<std::thread> threads;
    // One int per thread: the elements are separate objects, so the threads may write them without
    // a lock, which the packed bits of vector<bool> would not allow. A thread that returns early
    // leaves its 0.
    std::vector<int> ok(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t, &ok, &reference] {
            for (int round = 0; round < 2; ++round) {
                Engine e(mcfi::McfiCreate(160, 120, 0));
                if (RunClip(e.get(), 160, 120, mcfi::kFourccYV12) != reference) return;
                McfiContext* idle = mcfi::McfiCreate(64, 48, 1);
                mcfi::McfiDestroy(idle);
            }
            ok[size_t(t)] = 1;
        });
    for (auto& th : threads) th.join();
    for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
