// The worker pool and the progress counters its jobs wait on: a raise that
// comes at any point of a wait ends it, every thread of a job runs it once,
// workers that cannot start leave fewer threads, and a wavefront on more
// threads than processors gives the sequential result.
#include <gtest/gtest.h>
#include <platform/sync.h>
#include <platform/workers.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using kv::sync::Progress;
using kv::sync::WorkerPool;
using kv::sync::testing::WaitPoint;

// A raise made by the hook at one point of a wait, as a writer running on
// another processor could make it exactly there.
struct RaiseAt {
    WaitPoint point;
    Progress* progress;
    int32_t value;
    std::atomic<int> raised{0};
};

void RaiseHook(WaitPoint point, void* arg) {
    auto* r = static_cast<RaiseAt*>(arg);
    if (point == r->point && r->raised.fetch_add(1) == 0) r->progress->Publish(r->value);
}

class WaitHook {
public:
    WaitHook(kv::sync::testing::WaitHook hook, void* arg) { kv::sync::testing::SetWaitHook(hook, arg); }
    ~WaitHook() { kv::sync::testing::SetWaitHook(nullptr, nullptr); }
};

// Runs a wait on a thread of its own and tells whether it ended within a
// generous bound; a wait that lost its wake-up is then freed (so the test
// reports instead of hanging) and counted as failed.
bool WaitEnds(Progress& p, int32_t at_least, int32_t end, int32_t release) {
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        p.WaitAtLeast(at_least, end);
        ended.store(true);
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ended.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool in_time = ended.load();
    kv::sync::testing::SetWaitHook(nullptr, nullptr);
    while (!ended.load()) {
        p.Publish(release);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    return in_time;
}

// The interleavings that lose a wake-up when the look at the count and the
// sleep are two steps: the raise and its wake come after the waiter's last
// look and before it sleeps (it would sleep on through a wake given to
// nobody), or before it has counted itself among the sleepers (the writer
// sees none and wakes nobody). Both must end the wait.
TEST(Progress, ARaiseBetweenTheLastLookAndTheSleepEndsTheWait) {
    const struct {
        WaitPoint point;
        int32_t at_least, end, raise;
    } cases[] = {
        {WaitPoint::kBeforeSleeping, 1, 1, 1},
        {WaitPoint::kBeforeCounting, 1, 1, 1},
        // A wait that has to wait takes some items more: the raise to its
        // target ends it, wherever it comes.
        {WaitPoint::kBeforeSleeping, 3, 100, 3 + kv::sync::kProgressCatchUp},
        {WaitPoint::kBeforeCounting, 3, 100, 3 + kv::sync::kProgressCatchUp},
        // ... but never past the end.
        {WaitPoint::kBeforeSleeping, 3, 5, 5},
    };
    for (const auto& c : cases) {
        Progress p;
        p.Reset();
        RaiseAt raise{c.point, &p, c.raise};
        WaitHook hook(&RaiseHook, &raise);
        EXPECT_TRUE(WaitEnds(p, c.at_least, c.end, 1 << 20)) << static_cast<int>(c.point) << " " << c.at_least;
        EXPECT_EQ(raise.raised.load() > 0, true);
        EXPECT_GE(p.Load(), c.raise);
    }
}

// The kernel's wait compares the word as the thread goes to sleep: a changed
// word returns at once, and a wake reaches a sleeper.
TEST(Progress, TheKernelWaitComparesTheWordAndWakesTheSleeper) {
    std::atomic<int32_t> word{5};
    kv::sync::WaitWhileEqual(word, 4);  // returns: the word is not 4
    std::atomic<bool> ended{false};
    std::thread sleeper([&] {
        while (word.load() == 5) kv::sync::WaitWhileEqual(word, 5);
        ended.store(true);
    });
    word.store(6);
    kv::sync::WakeAll(word);
    sleeper.join();
    EXPECT_TRUE(ended.load());
}

// Two sleepers with different targets: a raise that satisfies only the
// nearer one wakes it, though the farther one named its target last.
TEST(Progress, EverySleeperIsWokenAtItsOwnTarget) {
    for (int round = 0; round < 50; ++round) {
        Progress p;
        p.Reset();
        std::atomic<int> near_done{0}, far_done{0};
        std::thread near([&] {
            p.WaitAtLeast(2);
            near_done.store(1);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::thread far([&] {
            p.WaitAtLeast(9);
            far_done.store(1);
        });
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        for (int32_t v = 1; v <= 3; ++v) p.Publish(v);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!near_done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        EXPECT_EQ(near_done.load(), 1) << round;
        EXPECT_EQ(far_done.load(), 0) << round;
        while (!near_done.load()) p.Publish(3);
        for (int32_t v = 4; v <= 9; ++v) p.Publish(v);
        near.join();
        far.join();
        EXPECT_EQ(far_done.load(), 1);
    }
}

// Item by item, others see the count every few items and at the end.
TEST(Progress, ItemsArePublishedEveryFewItemsAndAtTheEnd) {
    constexpr int32_t kEnd = 4 * kv::sync::kProgressStep + 1;
    Progress p;
    p.Reset();
    int32_t seen = 0;
    for (int32_t item = 1; item <= kEnd; ++item) {
        p.PublishItem(item, kEnd);
        if (item % kv::sync::kProgressStep == 0 || item == kEnd) seen = item;
        EXPECT_EQ(p.Load(), seen) << item;
    }
}

TEST(WorkerPool, ThreadCountsResolveByOneRule) {
    const int32_t automatic = kv::sync::AutomaticThreadCount(kv::sync::AvailableProcessors());
    const struct {
        int32_t asked, want;
    } cases[] = {{0, automatic}, {-4, automatic}, {1, 1}, {2, 2}, {7, 7}, {64, 64}, {1000, 64}};
    for (const auto& c : cases) EXPECT_EQ(kv::sync::ResolveThreadCount(c.asked), c.want) << c.asked;
}

TEST(WorkerPool, AnAutomaticPoolLeavesOneOfManyProcessorsToTheOtherThreads) {
    const struct {
        uint32_t processors;
        int32_t want;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {5, 4}, {8, 7}, {15, 14}, {64, 63}, {65, 64}, {256, 64}};
    for (const auto& c : cases) EXPECT_EQ(kv::sync::AutomaticThreadCount(c.processors), c.want) << c.processors;
}

struct CountJob {
    std::atomic<int32_t> runs[kv::sync::kMaxPoolThreads];
};

void CountRun(void* arg, int32_t thread) { static_cast<CountJob*>(arg)->runs[thread].fetch_add(1); }

// Every thread of a job runs it once, with its own index; a job asked to
// use fewer threads wakes no more workers.
TEST(WorkerPool, EveryThreadRunsAJobOnceWithItsOwnIndex) {
    WorkerPool pool;
    EXPECT_EQ(pool.Threads(), 1);
    ASSERT_EQ(pool.Start(6), 6);
    for (const int32_t use : {6, 3, 1, 64}) {
        for (int job = 0; job < 20; ++job) {
            CountJob counts{};
            pool.Run(&CountRun, &counts, use);
            for (int32_t t = 0; t < kv::sync::kMaxPoolThreads; ++t)
                EXPECT_EQ(counts.runs[t].load(), t < std::min(use, 6) ? 1 : 0) << use << " thread " << t;
        }
    }
    EXPECT_EQ(pool.Start(1), 1);
    CountJob counts{};
    pool.Run(&CountRun, &counts);
    EXPECT_EQ(counts.runs[0].load(), 1);
    EXPECT_EQ(counts.runs[1].load(), 0);
}

// Empty jobs one after another on more threads than processors, with the helpers changing from
// job to job: every thread runs every job it is part of exactly once, and no other.
TEST(WorkerPool, JobsInQuickSuccessionRunOnceOnEveryThreadTheyUse) {
    const int32_t threads = std::min<int32_t>(64, 2 * static_cast<int32_t>(kv::sync::AvailableProcessors()) + 3);
    WorkerPool pool;
    ASSERT_EQ(pool.Start(threads), threads);
    const int32_t uses[] = {threads, 3, threads, 1, 7, threads - 1, 2};
    for (int job = 0; job < 700; ++job) {
        const int32_t use = uses[job % 7];
        CountJob counts{};
        pool.Run(&CountRun, &counts, use);
        for (int32_t t = 0; t < threads; ++t)
            ASSERT_EQ(counts.runs[t].load(), t < use ? 1 : 0) << "job " << job << " on " << use << ", thread " << t;
    }
}

// Each worker takes a thread and no event: a refused thread ends the start
// with the workers made before it and leaves no handle behind, and a refused
// event changes nothing.
TEST(WorkerPool, WorkersThatCannotStartLeaveFewerThreads) {
    const size_t handles = kv::sync::OpenHandleCount();
    const struct {
        uint32_t n, kinds;
        int32_t threads;
    } cases[] = {{1, kv::sync::kCreateEvent, 8},  {1, kv::sync::kCreateThread, 1}, {2, kv::sync::kCreateThread, 2},
                 {4, kv::sync::kCreateThread, 4}, {3, kv::sync::kCreateAny, 3},    {7, kv::sync::kCreateAny, 7}};
    for (const auto& c : cases) {
        {
            WorkerPool pool;
            {
                kv::sync::ScopedCreationFailure fail(c.n, c.kinds);
                EXPECT_EQ(pool.Start(8), c.threads) << c.n << " " << c.kinds;
            }
            CountJob counts{};
            pool.Run(&CountRun, &counts);
            for (int32_t t = 0; t < 8; ++t) EXPECT_EQ(counts.runs[t].load(), t < c.threads ? 1 : 0);
        }
        EXPECT_EQ(kv::sync::OpenHandleCount(), handles);
    }
}

// A wavefront: each cell of a row depends on the cell to its left and the
// cell above and to the right, so a row follows the row above by two cells.
// On more threads than processors (so that threads are held back and sleep)
// the table is the sequential one, job after job.
struct Wavefront {
    static constexpr int32_t kRows = 40, kCols = 120;
    uint32_t cells[kRows][kCols];
    Progress rows[kRows];
    std::atomic<int32_t> next{0};
    uint32_t seed;
};

uint32_t Cell(uint32_t left, uint32_t above, uint32_t seed, int32_t r, int32_t c) {
    return (left * 2654435761u) ^ (above + 0x9E3779B9u) ^ (seed + static_cast<uint32_t>(r * 131 + c));
}

void WavefrontRows(void* arg, int32_t) {
    auto* w = static_cast<Wavefront*>(arg);
    for (int32_t r; (r = w->next.fetch_add(1)) < Wavefront::kRows;) {
        for (int32_t c = 0; c < Wavefront::kCols; ++c) {
            const int32_t need = c + 2 < Wavefront::kCols ? c + 2 : Wavefront::kCols;
            if (r > 0) w->rows[r - 1].WaitAtLeast(need, Wavefront::kCols);
            const uint32_t left = c > 0 ? w->cells[r][c - 1] : 1u;
            const uint32_t above = r > 0 ? w->cells[r - 1][need - 1] : 2u;
            w->cells[r][c] = Cell(left, above, w->seed, r, c);
            w->rows[r].Publish(c + 1);
        }
    }
}

TEST(WorkerPool, AWavefrontOnMoreThreadsThanProcessorsGivesTheSequentialTable) {
    const int32_t threads = std::min<int32_t>(64, 2 * static_cast<int32_t>(kv::sync::AvailableProcessors()) + 3);
    WorkerPool pool;
    ASSERT_EQ(pool.Start(threads), threads);
    auto want = std::make_unique<Wavefront>();
    auto got = std::make_unique<Wavefront>();
    for (uint32_t job = 0; job < 200; ++job) {
        for (Wavefront* w : {want.get(), got.get()}) {
            w->seed = job;
            w->next.store(0);
            for (Progress& p : w->rows) p.Reset();
        }
        WavefrontRows(want.get(), 0);
        pool.Run(&WavefrontRows, got.get());
        ASSERT_EQ(std::memcmp(want->cells, got->cells, sizeof want->cells), 0) << job;
    }
}

}  // namespace
