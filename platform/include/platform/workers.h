// Worker threads that help one caller with one job at a time, and the
// progress counters through which the threads of a job wait for each other.
//
// A job is a function that every thread of the pool runs once (the caller as
// thread 0); it hands out its own items, so a thread that is held back by the
// system delays only the items it took. Where an item depends on another, it
// waits on that item's progress counter: a spin of a few wake-ups' time, then a sleep in the
// kernel (a futex on Linux, the system's address wait on Windows) that a raise
// of the counter always ends.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync.h"

namespace kv::sync {

// The most threads a pool runs, the caller included.
inline constexpr int32_t kMaxPoolThreads = 64;

// How many items a thread that has to wait lets the thread it follows get ahead before it goes
// on, and how many items a count rises by between raises that others see (PublishItem). Every
// raise moves the count's cache line to the raising thread and back to its watchers, so finer
// steps cost more than the closer following gains; but a row follows the one above by about the
// sum of the two, and with many threads that sum, times the threads, must stay well within a row.
inline constexpr int32_t kProgressCatchUp = 8;
inline constexpr int32_t kProgressStep = 8;

// Up to this many processors an automatic pool takes them all; with more it leaves one to the
// other threads of the process (a host's reader and writer, a graph's decoder and renderer). A
// row wavefront whose thread the system holds back stalls every row below it, so a pool that
// competes with them for the last processor loses more than that processor gives it.
inline constexpr uint32_t kAllProcessorsUpTo = 4;

// The threads an automatic pool runs on `processors` processors.
int32_t AutomaticThreadCount(uint32_t processors);

// The threads asked for, resolved: 0 or below is automatic on the processors this process may
// run on, 1 is the caller alone, n is n; never more than kMaxPoolThreads.
int32_t ResolveThreadCount(int32_t requested);

// A count that raises only (within one job) and that threads wait on, on a
// cache line of its own (neighbouring counts are raised by different
// threads).
class alignas(64) Progress {
public:
    // Back to 0, before a job that uses it; no thread may wait on it then.
    void Reset() {
        value_.store(0, std::memory_order_relaxed);
        sleepers_.store(0, std::memory_order_relaxed);
        wanted_.store(0, std::memory_order_relaxed);
    }
    // The count; everything written before the raise that gave it is seen.
    int32_t Load() const { return value_.load(std::memory_order_acquire); }
    // Returns once the count is at least `at_least`. When it has to wait, it
    // waits for kProgressCatchUp more (never past `end`): a thread that has
    // caught up with the one it follows then runs on for a while instead of
    // waiting again at the next item.
    void WaitAtLeast(int32_t at_least, int32_t end);
    void WaitAtLeast(int32_t at_least) { WaitAtLeast(at_least, at_least); }
    // Raises the count to `value` / by one and wakes the threads it satisfies.
    void Publish(int32_t value);
    void PublishOneMore();
    // Publish for a count that rises by one item at a time up to `end`: only every
    // kProgressStep items and at the end. Each raise takes the count's cache line from the
    // threads that watch it; items of a microsecond would otherwise spend much of their time
    // there, while a follower that waits lets the count get ahead anyway.
    void PublishItem(int32_t value, int32_t end) {
        if (value % kProgressStep == 0 || value >= end) Publish(value);
    }

private:
    void WakeFor(int32_t value);

    std::atomic<int32_t> value_{0};
    // Threads that may sleep on the count, and the count the last of them
    // to go to sleep waits for: with one sleeper a raise short of that wakes
    // nobody.
    std::atomic<int32_t> sleepers_{0};
    std::atomic<int32_t> wanted_{0};
};

// Runs one job on one thread; `thread` is 0 for the caller, 1 up for workers.
using PoolJob = void (*)(void* job, int32_t thread);

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool() { Stop(); }
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Ends any workers, then starts threads - 1 (resolved) of them; a worker
    // that cannot be started (its thread) ends the start, and the jobs then
    // run on the threads that exist. Returns the threads that run a job, the
    // caller included.
    int32_t Start(int32_t threads);
    // Ends the workers; jobs then run on the caller alone.
    void Stop();
    int32_t Threads() const { return workers_ + 1; }
    // Runs job(arg, t) on the caller (t = 0) and on workers 1 .. n - 1, with n
    // the lower of `threads` and Threads(), and returns when all have
    // returned. Everything written before the call is seen by the workers,
    // everything they wrote is seen after it.
    void Run(PoolJob job, void* arg, int32_t threads = kMaxPoolThreads);

private:
    // A worker sleeps on its own word, raised by the thread that wakes it (its parent in a
    // binary tree of the job's threads): an address wait, which costs no call into another
    // process where the system's events would (Wine's server).
    struct alignas(64) Worker {
        WorkerPool* pool = nullptr;
        int32_t index = 0;
        HANDLE thread = nullptr;
        std::atomic<int32_t> go{0};  // jobs handed to this worker (and the end)
    };
    static DWORD Entry(LPVOID param);
    void WakeChildren(int32_t index);
    static void Hand(Worker& w);

    Worker list_[kMaxPoolThreads - 1]{};
    int32_t workers_ = 0;
    PoolJob job_ = nullptr;
    void* arg_ = nullptr;
    int32_t helpers_ = 0;  // workers that run the job in progress
    bool quit_ = false;
    Progress ended_;  // helpers of the job in progress that have returned
};

namespace testing {
// Where a wait may be interleaved with a raise by a test.
enum class WaitPoint {
    kBeforeCounting,  // decided to sleep, not yet counted among the sleepers
    kBeforeSleeping,  // counted, looked at the count once more, before the kernel wait
};
// Called on the waiting thread at each point (null: nothing).
using WaitHook = void (*)(WaitPoint point, void* arg);
void SetWaitHook(WaitHook hook, void* arg);
}  // namespace testing

}  // namespace kv::sync
