// The instants of one pair side by side: one pool job projects and composes
// every instant on a lane of its own, and each row waits only for the rows of
// its own instant that it reads, so the wavefronts of several instants fill
// the threads that one of them leaves idle. The same job can estimate the
// next pair beside them.
#include <atomic>

#include "BfiContext.h"
#include "BfiThreads.h"

namespace {

// The items in the order they are handed out, every wait on an item handed
// out before: the arrival rows of every lane, the bands of candidate rows of
// every lane, then step by step for every lane the filling of row s and the
// composition of row s - 1 (or of row s, when the lists are already made).
//
// The estimation of a next pair is a second stream of items: the rows of its
// first pass, then those of its second, each waiting on its own stream only.
// The two streams are handed out in turn, so every wait is still on an item
// handed out before.
struct InstantsJob {
    BfiContext* ctx;
    const BfiInstant* instants;
    int32_t count;
    bool project, compose;
    int32_t bands;
    int32_t arrival_items, band_items, instant_items;
    BfiContext* next_pair;
    int32_t estimate_items, total;
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> small{0}, rejected{0};
    BfiRowProgress searched;  // rows of the first pass done
};

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

void RunInstantItem(const InstantsJob& job, int32_t item, int32_t thread) {
    BfiContext* ctx = job.ctx;
    const int32_t bh = ctx->blocks_y, n = job.count;
    if (item < job.arrival_items) {
        const int32_t k = item / bh;
        BfiLane* lane = ctx->threads->lanes[k];
        BfiArrivalRow(ctx, lane, job.instants[k].num, job.instants[k].den, item % bh);
        lane->computed.PublishOneMore();
        return;
    }
    item -= job.arrival_items;
    if (item < job.band_items) {
        const int32_t k = item % n, band = item / n;
        BfiLane* lane = ctx->threads->lanes[k];
        const int32_t r0 = BfiBandStart(bh, band, job.bands), r1 = BfiBandStart(bh, band + 1, job.bands);
        if (r0 < r1) {
            // A band takes arrivals from any row.
            lane->computed.WaitAtLeast(bh);
            BfiLandRows(ctx, lane, r0, r1);
        }
        lane->landed.PublishOneMore();
        return;
    }
    item -= job.band_items;
    const int32_t step = item / (2 * n), k = item / 2 % n;
    const BfiInstant& instant = job.instants[k];
    BfiLane* lane = ctx->threads->lanes[k];
    if (item % 2 == 0) {
        if (!job.project || step >= bh) return;
        // Filling reads the finished lists of its own row and the row below.
        lane->landed.WaitAtLeast(job.bands);
        BfiFillRow(ctx, lane->candidates, step, step > 0 ? &lane->filled[step - 1] : nullptr, &lane->filled[step]);
        return;
    }
    const int32_t by = job.project ? step - 1 : step;
    if (!job.compose || by < 0 || by >= bh) return;
    BfiComposeLaneRow(ctx, lane, instant.num, instant.den, instant.out_planes, thread, by,
                      job.project ? &lane->filled[Min(by + 1, bh - 1)] : nullptr);
}

// The first pass adds up its counts; the second runs only when they show a
// usable pair, as the estimation on its own decides.
void RunEstimateItem(InstantsJob& job, int32_t item) {
    BfiContext* next = job.next_pair;
    const int32_t bh = next->blocks_y;
    if (item < bh) {
        int small = 0, rejected = 0;
        BfiSearchRow(next, item, next->threads->progress, &small, &rejected);
        job.small.fetch_add(small, std::memory_order_relaxed);
        job.rejected.fetch_add(rejected, std::memory_order_relaxed);
        job.searched.PublishOneMore();
        return;
    }
    job.searched.WaitAtLeast(bh);
    if (job.rejected.load(std::memory_order_relaxed) >= job.small.load(std::memory_order_relaxed)) return;
    BfiRefineRow(next, bh - 1 - (item - bh), next->threads->refined);
}

void RunItems(void* p, int32_t thread) {
    InstantsJob* job = static_cast<InstantsJob*>(p);
    const int32_t shared = job->instant_items < job->estimate_items ? job->instant_items : job->estimate_items;
    for (int32_t item; (item = job->next.fetch_add(1, std::memory_order_relaxed)) < job->total;) {
        // In turn while both streams have items, then the rest of the longer.
        const bool instant = item < 2 * shared ? item % 2 == 0 : job->instant_items > job->estimate_items;
        const int32_t index = item < 2 * shared ? item / 2 : item - shared;
        if (instant)
            RunInstantItem(*job, index, thread);
        else
            RunEstimateItem(*job, index);
    }
}

}  // namespace

void BfiRunInstants(BfiContext* ctx, const BfiInstant* instants, int32_t count, bool project, bool compose,
                    BfiContext* next) {
    const int32_t bh = ctx->blocks_y;
    InstantsJob job{ctx, instants, count, project, compose, BfiThreadCount(ctx), 0, 0, 0, next, 0, 0, {0}, {0}, {0}, {}};
    job.arrival_items = project ? count * bh : 0;
    job.band_items = project ? count * job.bands : 0;
    const int32_t steps = bh + (project && compose ? 1 : 0);
    job.instant_items = job.arrival_items + job.band_items + steps * 2 * count;
    job.estimate_items = next ? 2 * bh : 0;
    job.total = job.instant_items + job.estimate_items;
    for (int32_t k = 0; k < count; ++k) {
        BfiLane* lane = ctx->threads->lanes[k];
        lane->computed.Reset();
        lane->landed.Reset();
        for (int32_t r = 0; r < bh; ++r) {
            lane->filled[r].Reset();
            lane->composed[r].Reset();
        }
    }
    if (next) {
        job.searched.Reset();
        BfiResetProgress(ctx);
        for (int32_t r = 0; r < bh; ++r) ctx->threads->refined[r].Reset();
    }
    BfiRunJob(ctx, &RunItems, &job);
    if (next) next->fallback = job.rejected.load(std::memory_order_relaxed) >= job.small.load(std::memory_order_relaxed);
}
