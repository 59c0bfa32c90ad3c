// The interpolator's share of a worker pool. A worker that cannot be started
// is simply not there: the jobs hand out their rows to the threads that
// exist, so the bytes do not change.
#include "BfiThreads.h"

#include <cstdlib>
#include <new>

#include "BfiContext.h"

namespace {

void Release(BfiThreads* t) {
    t->pool.Stop();
    std::free(t->scratch);
    std::free(t->rows_y);
    std::free(t->rows_c);
    std::free(t->arrivals);
    std::free(t->reach);
    delete[] t->progress;
    delete t;
}

}  // namespace

int32_t BfiThreadCount(const BfiContext* ctx) {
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
    t->scratch = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(threads), kBfiScratchBytes));
    t->rows_y = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_y)));
    t->rows_c = static_cast<uint8_t*>(std::calloc(rows * 16, static_cast<size_t>(ctx->stride_c)));
    t->arrivals = static_cast<BfiArrivals*>(
        std::calloc(rows * static_cast<size_t>(ctx->blocks_x > 0 ? ctx->blocks_x : 1), sizeof(BfiArrivals)));
    t->reach = static_cast<int32_t*>(std::calloc(rows * 2, sizeof(int32_t)));
    t->progress = new (std::nothrow) BfiRowProgress[rows];
    if (!t->scratch || !t->rows_y || !t->rows_c || !t->arrivals || !t->reach || !t->progress) {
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

void BfiResetProgress(BfiContext* ctx) {
    for (int32_t r = 0; r < ctx->blocks_y; ++r) ctx->threads->progress[r].Reset();
}
