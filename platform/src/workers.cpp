#include "platform/workers.h"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define KV_PAUSE() _mm_pause()
#else
#define KV_PAUSE() ((void)0)
#endif

namespace kv::sync {

namespace testing {
namespace {
std::atomic<WaitHook> g_hook{nullptr};
std::atomic<void*> g_hook_arg{nullptr};
}  // namespace

void SetWaitHook(WaitHook hook, void* arg) {
    g_hook_arg.store(arg, std::memory_order_relaxed);
    g_hook.store(hook, std::memory_order_release);
}
}  // namespace testing

namespace {

void AtPoint(testing::WaitPoint point) {
    if (testing::WaitHook hook = testing::g_hook.load(std::memory_order_acquire))
        hook(point, testing::g_hook_arg.load(std::memory_order_relaxed));
}

// How long a wait watches the count before it sleeps. A thread put to sleep takes tens of
// microseconds to run again once woken, and in a wavefront every row below it waits that long
// too; so a wait spins for as long as a few such wake-ups would cost, and only a longer one (the
// thread it follows was held back by the system, or the job is at an end) gives up the processor.
// Measured by time, not by a count of pauses, whose length differs tenfold between processors.
constexpr auto kSpinTime = std::chrono::microseconds(200);
// Pauses between two looks at the clock.
constexpr int kPausesPerLook = 32;

// Returns whether the count reached `target` within the spin.
bool SpinUntil(const std::atomic<int32_t>& value, int32_t target) {
    using Clock = std::chrono::steady_clock;
    const auto limit = Clock::now() + kSpinTime;
    do {
        for (int spin = 0; spin < kPausesPerLook; ++spin) {
            KV_PAUSE();
            if (value.load(std::memory_order_acquire) >= target) return true;
        }
    } while (Clock::now() < limit);
    return false;
}

}  // namespace

int32_t AutomaticThreadCount(uint32_t processors) {
    if (processors == 0) return 1;
    const int64_t n = processors > kAllProcessorsUpTo ? static_cast<int64_t>(processors) - 1 : processors;
    return static_cast<int32_t>(n < kMaxPoolThreads ? n : kMaxPoolThreads);
}

int32_t ResolveThreadCount(int32_t requested) {
    if (requested <= 0) return AutomaticThreadCount(AvailableProcessors());
    return requested < kMaxPoolThreads ? requested : kMaxPoolThreads;
}

// A sleeper counts itself, names its target and then looks at the count; a
// raise stores the count and then looks at the target and the sleepers (all
// sequentially consistent). So either the sleeper sees the raise, or the
// raise sees the sleeper; and a raise after the sleeper's last look changes
// the word its kernel wait compares, so a wake that comes before that wait
// still ends it. A lone sleeper is woken only once its target is reached; with
// several, every raise wakes them all.
void Progress::WaitAtLeast(int32_t at_least, int32_t end) {
    int32_t v = value_.load(std::memory_order_acquire);
    if (v >= at_least) return;
    const int32_t target = at_least >= end                     ? at_least
                           : at_least + kProgressCatchUp < end ? at_least + kProgressCatchUp
                                                               : end;
    if (SpinUntil(value_, target)) return;
    AtPoint(testing::WaitPoint::kBeforeCounting);
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    wanted_.store(target, std::memory_order_seq_cst);
    while ((v = value_.load(std::memory_order_seq_cst)) < target) {
        AtPoint(testing::WaitPoint::kBeforeSleeping);
        WaitWhileEqual(value_, v);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}

void Progress::WakeFor(int32_t value) {
    const int32_t wanted = wanted_.load(std::memory_order_seq_cst);
    const int32_t sleepers = sleepers_.load(std::memory_order_seq_cst);
    if (sleepers == 0 || (sleepers == 1 && value < wanted)) return;
    WakeAll(value_);
}

void Progress::Publish(int32_t value) {
    value_.store(value, std::memory_order_seq_cst);
    WakeFor(value);
}

void Progress::PublishOneMore() { WakeFor(value_.fetch_add(1, std::memory_order_seq_cst) + 1); }

void WorkerPool::Hand(Worker& w) {
    w.go.fetch_add(1, std::memory_order_seq_cst);
    WakeAll(w.go);
}

// The threads of a job wake each other as a binary tree (thread n wakes 2n + 1 and 2n + 2), so
// that a job with many helpers starts in a few wake-ups' time instead of the caller waking
// them one after another.
void WorkerPool::WakeChildren(int32_t index) {
    for (int32_t child = 2 * index + 1; child <= 2 * index + 2 && child <= helpers_; ++child) Hand(list_[child - 1]);
}

DWORD WorkerPool::Entry(LPVOID param) {
    auto* w = static_cast<Worker*>(param);
    WorkerPool* pool = w->pool;
    int32_t seen = 0;
    for (;;) {
        int32_t now;
        while ((now = w->go.load(std::memory_order_acquire)) == seen) WaitWhileEqual(w->go, seen);
        seen = now;
        if (pool->quit_) return 0;
        pool->WakeChildren(w->index);
        pool->job_(pool->arg_, w->index);
        pool->ended_.PublishOneMore();
    }
}

int32_t WorkerPool::Start(int32_t threads) {
    Stop();
    const int32_t n = ResolveThreadCount(threads);
    quit_ = false;
    while (workers_ < n - 1) {
        Worker& w = list_[workers_];
        w.pool = this;
        w.index = workers_ + 1;
        w.go.store(0, std::memory_order_relaxed);
        DWORD id = 0;
        w.thread = CreateThread(nullptr, 0, &Entry, &w, 0, &id);
        if (!w.thread) break;
        ++workers_;
    }
    return Threads();
}

void WorkerPool::Stop() {
    quit_ = true;
    helpers_ = 0;
    for (int32_t i = 0; i < workers_; ++i) Hand(list_[i]);
    for (int32_t i = 0; i < workers_; ++i) {
        Worker& w = list_[i];
        WaitForSingleObject(w.thread, INFINITE);
        CloseHandle(w.thread);
        w.thread = nullptr;
    }
    workers_ = 0;
}

void WorkerPool::Run(PoolJob job, void* arg, int32_t threads) {
    const int32_t helpers = (threads < Threads() ? threads : Threads()) - 1;
    job_ = job;
    arg_ = arg;
    helpers_ = helpers;
    // Every helper of the job before has returned, and the caller is the count's only waiter.
    ended_.Reset();
    WakeChildren(0);
    job(arg, 0);
    if (helpers > 0) ended_.WaitAtLeast(helpers);
}

}  // namespace kv::sync
