// The interpolator's share of a worker pool. A worker that cannot be started
// is simply not there: the jobs hand out their rows to the threads that
// exist, so the bytes do not change.
#include "BfiThreads.h"

#include <cstdlib>
#include <new>

#include "BfiContext.h"

namespace {

// Builds, runs and tears down the thread set of an instance. BfiSetThreads allocates the buffers,
// starts the pool and stores the set in ctx->threads last; a failure on the way releases what was
// made and leaves that pointer null. Null is the single-threaded state, in which BfiRunJob calls
// the job directly as thread 0. Lane 0 borrows the context's candidate lists, while later lanes
// own theirs, are added by BfiReserveLanes on demand and stay until Release.
void FreeLane(BfiLane* lane, bool own_candidates) {
    if (!lane) return;
    if (own_candidates) std::free(lane->candidates);
    std::free(lane->arrivals);
    std::free(lane->reach);
    std::free(lane->rows_y);
    std::free(lane->rows_c);
    delete[] lane->filled;
    delete[] lane->composed;
    delete lane;
}

// A lane for the instance's size; the first takes the instance's own lists.
BfiLane* MakeLane(BfiContext* ctx, bool first) {
    BfiLane* lane = new (std::nothrow) BfiLane{};
    if (!lane) return nullptr;
    const size_t rows = static_cast<size_t>(ctx->blocks_y);
    // At least one column is counted, because calloc of zero bytes may return null and would look
    // like a failed allocation below.
    const size_t windows = rows * static_cast<size_t>(ctx->blocks_x > 0 ? ctx->blocks_x : 1);
    lane->candidates = first ? ctx->candidates : static_cast<BfiCandidates*>(std::calloc(windows, sizeof(BfiCandidates)));
    lane->arrivals = static_cast<BfiArrivals*>(std::calloc(windows, sizeof(BfiArrivals)));
    lane->reach = static_cast<int32_t*>(std::calloc(rows * 2, sizeof(int32_t)));
    lane->rows_y = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_y)));
    lane->rows_c = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_c)));
    lane->filled = new (std::nothrow) BfiRowProgress[rows];
    lane->composed = new (std::nothrow) BfiRowProgress[rows];
    if (!lane->candidates || !lane->arrivals || !lane->reach || !lane->rows_y || !lane->rows_c || !lane->filled ||
        !lane->composed) {
        // Works on a half-built lane, since buffers that were not obtained are null. The first
        // lane's candidates stay with the context.
        FreeLane(lane, !first);
        return nullptr;
    }
    return lane;
}

void Release(BfiThreads* t) {
    // The workers must be stopped before the buffers they use are freed.
    t->pool.Stop();
    std::free(t->scratch);
    for (int32_t k = 0; k < kBfiMaxLanes; ++k) FreeLane(t->lanes[k], k > 0);
    delete[] t->progress;
    delete[] t->refined;
    delete t;
}

}  // namespace

int32_t BfiThreadCount(const BfiContext* ctx) {
    // The product is taken in 64 bits. 16 x 16 windows reach the limit of 256 and are shared; 16 x
    // 15 give 240 and stay on the caller.
    if (!ctx->threads || static_cast<int64_t>(ctx->blocks_x) * ctx->blocks_y < kBfiMinSharedWindows) return 1;
    // No more threads than window rows can work at once.
    const int32_t n = ctx->threads->pool.Threads();
    return n < ctx->blocks_y ? n : ctx->blocks_y;
}

void BfiStopThreads(BfiContext* ctx) {
    if (ctx->threads) Release(ctx->threads);
    ctx->threads = nullptr;
}

int32_t BfiSetThreads(BfiContext* ctx, int32_t threads) {
    BfiStopThreads(ctx);
    threads = kv::sync::ResolveThreadCount(threads);
    if (threads <= 1) return 1;
    BfiThreads* t = new (std::nothrow) BfiThreads{};
    if (!t) return 1;
    const size_t rows = static_cast<size_t>(ctx->blocks_y);
    // Sized for the threads asked for, so it also suffices when fewer start.
    t->scratch = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(threads), kBfiScratchBytes));
    t->progress = new (std::nothrow) BfiRowProgress[rows];
    t->refined = new (std::nothrow) BfiRowProgress[rows];
    t->lanes[0] = MakeLane(ctx, true);
    if (!t->scratch || !t->progress || !t->refined || !t->lanes[0]) {
        Release(t);
        return 1;
    }
    const int32_t count = t->pool.Start(threads);
    if (count == 1) {
        Release(t);
        return 1;
    }
    ctx->threads = t;
    return count;
}

void BfiRunJob(BfiContext* ctx, BfiJobFn fn, void* job) {
    if (!ctx->threads) {
        fn(job, 0);
        return;
    }
    ctx->threads->pool.Run(fn, job, BfiThreadCount(ctx));
}

// Needs ctx->threads to be set; the lanes' own progress and `refined` are not touched.
void BfiResetProgress(BfiContext* ctx) {
    for (int32_t r = 0; r < ctx->blocks_y; ++r) ctx->threads->progress[r].Reset();
}

int32_t BfiReserveLanes(BfiContext* ctx, int32_t wanted) {
    BfiThreads* t = ctx->threads;
    const int32_t n = wanted < kBfiMaxLanes ? wanted : kBfiMaxLanes;
    // Lane 0 exists whenever the set does. Lanes are made in order up to the first failure, so the
    // existing ones have no gaps, and a failed slot stays null and is tried again next time.
    int32_t have = 1;
    while (have < n && (t->lanes[have] || (t->lanes[have] = MakeLane(ctx, false)))) ++have;
    return have;
}
