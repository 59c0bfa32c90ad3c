// The threads of one instance: the calling thread and the workers that help it
// with one job at a time, plus what the jobs need per thread and per window
// row. Jobs hand out window rows themselves, and a row that depends on another
// waits for that row's progress, so every result is the sequential one.
#pragma once
#include <atomic>
#include <cstdint>

struct BfiContext;

// Runs one job on one thread; `thread` is 0 for the calling thread.
using BfiJobFn = void (*)(void* job, int32_t thread);

inline constexpr int32_t kBfiMaxThreads = 64;
// Pictures with fewer windows run on the calling thread alone.
inline constexpr int64_t kBfiMinSharedWindows = 256;

// The progress of one window row in a job: the windows finished there, and
// the progress its one waiter (the row that depends on it) waits for, 0 when
// nobody waits. Each row on a cache line of its own.
struct alignas(64) BfiRowProgress {
    std::atomic<int32_t> done{0};
    std::atomic<int32_t> wanted{0};
};

struct BfiWorker {
    struct BfiThreads* owner;
    int32_t index;     // 1 up
    void* thread;      // handle
    void* go_event;    // auto-reset, caller to worker: a job (or the end) is ready
    void* done_event;  // auto-reset, worker to caller: the job is finished
};

struct BfiThreads {
    int32_t count;            // threads that run a job, the caller included
    int32_t workers_started;  // count - 1
    BfiWorker workers[kBfiMaxThreads - 1];
    BfiJobFn fn;  // the job in progress, set before the workers are woken
    void* job;
    bool quit;
    uint8_t* scratch;          // per thread: two 16x16 luma and four 8x8 chroma windows
    BfiRowProgress* progress;  // per window row
    uint8_t* rows_y;           // per window row: 16 rows of stride_y
    uint8_t* rows_c;           // per window row: 16 rows of stride_c
};

inline constexpr int32_t kBfiScratchBytes = 512 + 256;

// The number of threads a call uses (1 without workers).
int32_t BfiThreadCount(const BfiContext* ctx);
// Releases the workers and the per-thread buffers; the instance then runs on
// the calling thread alone.
void BfiStopThreads(BfiContext* ctx);
// Runs fn(job, t) on every thread t of the instance and returns when all have
// finished. Only the caller runs it when there are no workers.
void BfiRunJob(BfiContext* ctx, BfiJobFn fn, void* job);
// Sets every row's progress to 0 before a job that uses it.
void BfiResetProgress(BfiContext* ctx);
// Waits until a row has made at least `at_least` progress, of `end` when the
// row is finished (it may wait for somewhat more, up to `end`).
void BfiWaitProgress(BfiRowProgress& row, int32_t at_least, int32_t end);
// Publishes a row's progress (everything written before is seen by a thread
// whose wait it ends).
void BfiSetProgress(BfiRowProgress& row, int32_t value);
