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

int32_t ResolveThreadCount(int32_t requested) {
    const int64_t n = requested > 0 ? requested : static_cast<int64_t>(AvailableProcessors());
    return static_cast<int32_t>(n < kMaxPoolThreads ? n : kMaxPoolThreads);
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

// The threads of a job wake each other as a binary tree (thread n wakes 2n + 1 and 2n + 2), so
// that a job with many helpers starts in a few wake-ups' time instead of the caller waking
// them one after another. A worker still watching the job word needs no wake-up at all.
void WorkerPool::WakeChildren(int32_t index, int32_t helpers) {
    for (int32_t child = 2 * index + 1; child <= 2 * index + 2 && child <= helpers; ++child) Wake(&list_[child - 1]);
}

// The job word is stored before this looks at the state, and a worker that goes to sleep says
// so before it looks at the word (all sequentially consistent): either it sees the new word, or
// this sees it asleep. When both happen, one exchange wins: the worker's (it runs on, no event
// is set) or this one's (the event is set, and the worker waits for it to take it).
void WorkerPool::Wake(Worker* w) {
    int32_t sleeping = kSleeping;
    if (w->state.compare_exchange_strong(sleeping, kWoken, std::memory_order_seq_cst)) SetEvent(w->go);
}

uint64_t WorkerPool::AwaitJob(Worker* w, uint64_t seen) {
    using Clock = std::chrono::steady_clock;
    // The jobs of one caller follow each other closely (the passes of one picture): a worker
    // that watches for a few wake-ups' time usually finds the next job without sleeping.
    const auto limit = Clock::now() + kSpinTime;
    do {
        for (int spin = 0; spin < kPausesPerLook; ++spin) {
            KV_PAUSE();
            const uint64_t word = job_word_.load(std::memory_order_acquire);
            if (word != seen) return word;
        }
    } while (Clock::now() < limit);
    // A parent that reaches this worker late (it found the job by watching and has run it) wakes
    // it for a job it has already done: such a wake finds the word unchanged and sleeps again.
    for (;;) {
        w->state.store(kSleeping, std::memory_order_seq_cst);
        const uint64_t word = job_word_.load(std::memory_order_seq_cst);
        if (word != seen) {
            int32_t sleeping = kSleeping;
            if (w->state.compare_exchange_strong(sleeping, kAwake, std::memory_order_seq_cst)) return word;
        }
        // Asleep, or woken meanwhile: the event is set (or about to be), and is taken now.
        WaitForSingleObject(w->go, INFINITE);
        w->state.store(kAwake, std::memory_order_seq_cst);
        const uint64_t now = job_word_.load(std::memory_order_acquire);
        if (now != seen) return now;
    }
}

DWORD WorkerPool::Entry(LPVOID param) {
    auto* w = static_cast<Worker*>(param);
    WorkerPool* pool = w->pool;
    uint64_t seen = w->first_word;
    for (;;) {
        seen = pool->AwaitJob(w, seen);
        if (pool->quit_) return 0;
        // A worker that is no helper of this job waits for the next; it cannot miss one it
        // helps in, since no job begins before every helper of the one before has returned.
        const int32_t helpers = static_cast<int32_t>(seen & 0xFF);
        if (w->index > helpers) continue;
        pool->WakeChildren(w->index, helpers);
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
        w.first_word = job_word_.load(std::memory_order_relaxed);
        w.state.store(kAwake, std::memory_order_relaxed);
        w.go = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        DWORD id = 0;
        w.thread = w.go ? CreateThread(nullptr, 0, &Entry, &w, 0, &id) : nullptr;
        if (!w.thread) {
            if (w.go) CloseHandle(w.go);
            w.go = nullptr;
            break;
        }
        ++workers_;
    }
    return Threads();
}

// The end is a job word that every worker wakes for, with the quit flag set before it.
void WorkerPool::Stop() {
    if (workers_ == 0) return;
    quit_ = true;
    job_word_.store(((job_word_.load(std::memory_order_relaxed) >> 8) + 1) << 8 | static_cast<uint64_t>(workers_),
                    std::memory_order_seq_cst);
    for (int32_t i = 0; i < workers_; ++i) Wake(&list_[i]);
    for (int32_t i = 0; i < workers_; ++i) {
        Worker& w = list_[i];
        WaitForSingleObject(w.thread, INFINITE);
        CloseHandle(w.thread);
        CloseHandle(w.go);
        w.thread = nullptr;
        w.go = nullptr;
    }
    workers_ = 0;
}

void WorkerPool::Run(PoolJob job, void* arg, int32_t threads) {
    const int32_t helpers = (threads < Threads() ? threads : Threads()) - 1;
    if (helpers <= 0) {
        job(arg, 0);
        return;
    }
    job_ = job;
    arg_ = arg;
    // Every helper of the job before has returned, and the caller is the count's only waiter.
    ended_.Reset();
    job_word_.store(((job_word_.load(std::memory_order_relaxed) >> 8) + 1) << 8 | static_cast<uint64_t>(helpers),
                    std::memory_order_seq_cst);
    WakeChildren(0, helpers);
    job(arg, 0);
    ended_.WaitAtLeast(helpers);
}

}  // namespace kv::sync
