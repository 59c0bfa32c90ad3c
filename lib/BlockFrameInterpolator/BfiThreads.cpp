// Worker threads of the interpolator, each woken by its own auto-reset event
// for every job and answering through another. A worker that cannot be
// started (its events or its thread) is simply not there: the jobs hand out
// their rows to the threads that exist, so the bytes do not change.
#include "BfiThreads.h"

#include <platform/sync.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "BfiContext.h"

namespace {

DWORD WorkerEntry(LPVOID param) {
    BfiWorker* w = static_cast<BfiWorker*>(param);
    BfiThreads* t = w->owner;
    for (;;) {
        WaitForSingleObject(w->go_event, INFINITE);
        if (t->quit) return 0;
        t->fn(t->job, w->index);
        SetEvent(w->done_event);
    }
}

void CloseEvents(BfiWorker& w) {
    if (w.go_event) CloseHandle(w.go_event);
    if (w.done_event) CloseHandle(w.done_event);
    w.go_event = w.done_event = nullptr;
}

bool StartWorker(BfiThreads* t, BfiWorker& w, int32_t index) {
    w.owner = t;
    w.index = index;
    w.go_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    w.done_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!w.go_event || !w.done_event) {
        CloseEvents(w);
        return false;
    }
    DWORD id = 0;
    w.thread = CreateThread(nullptr, 0, WorkerEntry, &w, 0, &id);
    if (!w.thread) {
        CloseEvents(w);
        return false;
    }
    return true;
}

void Release(BfiThreads* t) {
    t->quit = true;
    for (int32_t i = 0; i < t->workers_started; ++i) SetEvent(t->workers[i].go_event);
    for (int32_t i = 0; i < t->workers_started; ++i) {
        BfiWorker& w = t->workers[i];
        WaitForSingleObject(w.thread, INFINITE);
        CloseHandle(w.thread);
        CloseEvents(w);
    }
    std::free(t->scratch);
    std::free(t->rows_y);
    std::free(t->rows_c);
    delete[] t->progress;
    delete t;
}

}  // namespace

int32_t BfiThreadCount(const BfiContext* ctx) { return ctx->threads ? ctx->threads->count : 1; }

void BfiStopThreads(BfiContext* ctx) {
    if (ctx->threads) Release(ctx->threads);
    ctx->threads = nullptr;
}

int32_t BfiSetThreads(BfiContext* ctx, int32_t threads) {
    BfiStopThreads(ctx);
    if (threads <= 0) threads = static_cast<int32_t>(kv::sync::AvailableProcessors());
    if (threads > kBfiMaxThreads) threads = kBfiMaxThreads;
    // A small picture is done before workers could help, and no more threads
    // than window rows can work at once.
    if (static_cast<int64_t>(ctx->blocks_x) * ctx->blocks_y < kBfiMinSharedWindows) return 1;
    if (threads > ctx->blocks_y) threads = ctx->blocks_y;
    if (threads <= 1) return 1;
    BfiThreads* t = new (std::nothrow) BfiThreads{};
    if (!t) return 1;
    const size_t rows = static_cast<size_t>(ctx->blocks_y);
    t->scratch = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(threads), kBfiScratchBytes));
    t->rows_y = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_y)));
    t->rows_c = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_c)));
    t->progress = new (std::nothrow) BfiRowProgress[rows];
    if (!t->scratch || !t->rows_y || !t->rows_c || !t->progress) {
        Release(t);
        return 1;
    }
    while (t->workers_started < threads - 1 && StartWorker(t, t->workers[t->workers_started], t->workers_started + 1))
        ++t->workers_started;
    t->count = t->workers_started + 1;
    if (t->count == 1) {
        Release(t);
        return 1;
    }
    ctx->threads = t;
    return t->count;
}

void BfiRunJob(BfiContext* ctx, BfiJobFn fn, void* job) {
    BfiThreads* t = ctx->threads;
    if (!t) {
        fn(job, 0);
        return;
    }
    t->fn = fn;
    t->job = job;
    for (int32_t i = 0; i < t->workers_started; ++i) SetEvent(t->workers[i].go_event);
    fn(job, 0);
    for (int32_t i = 0; i < t->workers_started; ++i) WaitForSingleObject(t->workers[i].done_event, INFINITE);
}

void BfiResetProgress(BfiContext* ctx) {
    for (int32_t r = 0; r < ctx->blocks_y; ++r) {
        ctx->threads->progress[r].done.store(0, std::memory_order_relaxed);
        ctx->threads->progress[r].wanted.store(0, std::memory_order_relaxed);
    }
}

// A row that has caught up with the row it depends on would otherwise wait
// again at every window; once it has to wait, it waits for a few windows more
// (never past the row's end), so that it then runs on without stopping.
constexpr int32_t kWaitSlack = 6;

// A short spin covers the usual wait of a window or two; a longer one sleeps,
// so that a waiting thread leaves its processor to the thread it waits for.
void BfiWaitProgress(BfiRowProgress& row, int32_t at_least, int32_t end) {
    if (row.done.load(std::memory_order_acquire) >= at_least) return;
    const int32_t target = at_least + kWaitSlack < end ? at_least + kWaitSlack : at_least > end ? at_least : end;
    for (int spins = 0; spins < 200; ++spins) {
        if (row.done.load(std::memory_order_acquire) >= target) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    // The row's writer wakes this thread only once `wanted` is reached: both
    // sides store, then read the other's word (sequentially consistent), so
    // either the writer sees `wanted` or this thread sees the progress.
    row.wanted.store(target, std::memory_order_seq_cst);
    for (int32_t v; (v = row.done.load(std::memory_order_seq_cst)) < target;) {
        kv::sync::WaitWhileEqual(row.done, v);
    }
    row.wanted.store(0, std::memory_order_relaxed);
}

void BfiSetProgress(BfiRowProgress& row, int32_t value) {
    row.done.store(value, std::memory_order_seq_cst);
    const int32_t wanted = row.wanted.load(std::memory_order_seq_cst);
    if (wanted != 0 && value >= wanted) kv::sync::WakeAll(row.done);
}
