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

// The buffers of one output instant that is projected and composed beside
// others of the same pair: its candidate lists, the arrivals of its
// projection, its row buffers and the progress of its rows. The first lane
// lists into the instance's own `candidates`.
struct BfiLane {
    BfiCandidates* candidates = nullptr;
    BfiArrivals* arrivals = nullptr;     // per window
    int32_t* reach = nullptr;            // per window row: the lowest and highest row its arrivals reach
    uint8_t* rows_y = nullptr;           // per window row: 16 rows of stride_y
    uint8_t* rows_c = nullptr;           // per window row: 16 rows of stride_c
    BfiRowProgress* filled = nullptr;    // per window row: the windows whose lists are filled
    BfiRowProgress* composed = nullptr;  // per window row: the windows composed
    BfiRowProgress computed;             // rows of arrivals done
    BfiRowProgress landed;               // bands of candidate rows landed and finished
};

// The most instants one job projects and composes side by side; a call with
// more runs them in groups.
inline constexpr int32_t kBfiMaxLanes = 8;

struct BfiThreads {
    kv::sync::WorkerPool pool;
    uint8_t* scratch = nullptr;          // per thread: two 16x16 luma and four 8x8 chroma windows
    BfiRowProgress* progress = nullptr;  // per window row, for the estimation (its first pass beside instants)
    BfiRowProgress* refined = nullptr;   // per window row, the second pass of an estimation beside instants
    BfiLane* lanes[kBfiMaxLanes] = {};   // the first made with the workers, the others when first needed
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
// The first of `rows` rows in band `band` of `bands` (band `bands` gives
// `rows`): bands differ in size by one row at most.
inline int32_t BfiBandStart(int32_t rows, int32_t band, int32_t bands) {
    return static_cast<int32_t>(static_cast<int64_t>(rows) * band / bands);
}
// Sets every row's progress to 0 before a job that uses it.
void BfiResetProgress(BfiContext* ctx);
// Makes sure of the first `wanted` lanes (at most kBfiMaxLanes) and returns
// how many there are: fewer when a lane's buffers cannot be allocated, at
// least the first.
int32_t BfiReserveLanes(BfiContext* ctx, int32_t wanted);

// One output instant of a job: its phase and where it is written.
struct BfiInstant {
    int32_t num, den;
    uint8_t* out_planes[3];
};

// Projects and composes `count` instants (at most the lanes reserved) side by
// side on the pool, instant k on lane k, each row waiting only for the rows of
// its own instant that it reads. Without `compose` only the candidate lists
// are made; without `project` the lanes' lists are taken as they are. With
// `next`, an instance record that shares the pool and reads nothing the
// instants write, the same job estimates its pair beside them (both passes,
// or the first alone when the pair falls back) and sets its `fallback`.
void BfiRunInstants(BfiContext* ctx, const BfiInstant* instants, int32_t count, bool project, bool compose,
                    BfiContext* next = nullptr);

// The rows of the two estimation passes as a job runs them: pass 1 row by
// waits on the progress of the row above and adds its counts, pass 2 row by
// (rows from the last up) on that of the row below.
void BfiSearchRow(BfiContext* ctx, int32_t by, BfiRowProgress* progress, int* small, int* rejected);
void BfiRefineRow(BfiContext* ctx, int32_t by, BfiRowProgress* progress);

// The row steps of one instant on its lane (BfiProject.cpp, BfiCompose.cpp).
// The arrivals of window row by and the rows they reach:
void BfiArrivalRow(const BfiContext* ctx, BfiLane* lane, int32_t num, int32_t den, int32_t by);
// Rows [r0, r1) of the lists from every row's arrivals, finished:
void BfiLandRows(const BfiContext* ctx, BfiLane* lane, int32_t r0, int32_t r1);
// The filling of row by; with progress given, window bx waits until the row
// above has filled it.
void BfiFillRow(const BfiContext* ctx, BfiCandidates* candidates, int32_t by, BfiRowProgress* above,
                BfiRowProgress* mine);
// Window row by composed in the lane's row buffers and written into `out`;
// window bx waits until the row above has composed bx + 1 and, with `filled`
// given, until that row has filled bx + 1 (which the rows above have then too).
void BfiComposeLaneRow(BfiContext* ctx, BfiLane* lane, int32_t num, int32_t den, uint8_t* const out[3], int32_t thread,
                       int32_t by, BfiRowProgress* filled);
