// The threads of one instance: the calling thread and the workers of its pool
// that help it with one job at a time, plus what the jobs need per thread and
// per window row. Jobs hand out window rows themselves, and a row that depends
// on another waits for that row's progress, so every result is the sequential
// one.
#pragma once
#include <platform/workers.h>

#include <cstdint>

#include "BfiContext.h"

// Runs one job on one thread; `thread` is 0 for the calling thread.
using BfiJobFn = kv::sync::PoolJob;

// Pictures with fewer windows are done before workers could help: their jobs
// run on the calling thread alone.
inline constexpr int64_t kBfiMinSharedWindows = 256;

// The progress of one window row in a job: the windows finished there.
using BfiRowProgress = kv::sync::Progress;

// The arrivals of one window at the output instant, in the order of one thread: the trajectory
// of B's window first, then A's; each gives the output window it crosses (clamped into the
// picture) and its row, or -1 for none.
struct BfiArrivals {
    int32_t at[2];
    int32_t row[2];
    BfiVector e_prev[2], e_cur[2];
};

struct BfiThreads {
    kv::sync::WorkerPool pool;
    uint8_t* scratch = nullptr;          // per thread: two 16x16 luma and four 8x8 chroma windows
    BfiRowProgress* progress = nullptr;  // per window row
    uint8_t* rows_y = nullptr;           // per window row: 16 rows of stride_y
    uint8_t* rows_c = nullptr;           // per window row: 16 rows of stride_c
    BfiArrivals* arrivals = nullptr;     // per window
    int32_t* reach = nullptr;            // per window row: the lowest and highest row its arrivals reach
};

inline constexpr int32_t kBfiScratchBytes = 512 + 256;

// The number of threads a call uses (1 without workers, or for a picture too
// small to share).
int32_t BfiThreadCount(const BfiContext* ctx);
// Releases the workers and the per-thread buffers; the instance then runs on
// the calling thread alone.
void BfiStopThreads(BfiContext* ctx);
// Runs fn(job, t) on every thread t that a call uses and returns when all
// have finished. Only the caller runs it when there are no workers.
void BfiRunJob(BfiContext* ctx, BfiJobFn fn, void* job);
// Sets every row's progress to 0 before a job that uses it.
void BfiResetProgress(BfiContext* ctx);
