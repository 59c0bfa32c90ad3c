// Projection of the accepted window vectors to the output instant: each
// trajectory gives the output window it crosses a displacement into A and one
// into B; the lists are finished with their median in front and filled from
// the neighbours where too few arrived.
#include <atomic>
#include <cstring>

#include "BfiContext.h"
#include "BfiThreads.h"

namespace {

// e / 32 rounded to nearest, halves away from zero.
int32_t RoundWindow(int32_t e) { return e > 0 ? (e + 16) / 32 : -((16 - e) / 32); }

// v * factor * 2 / den per component, truncated toward zero; 64 bits so that
// no denominator the interface allows can overflow.
BfiVector Scale(BfiVector v, int64_t factor, int32_t den) {
    return {static_cast<int32_t>(static_cast<int64_t>(v.x) * factor * 2 / den),
            static_cast<int32_t>(static_cast<int64_t>(v.y) * factor * 2 / den)};
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void ClampComponent(int32_t* v, int32_t pos, int32_t size) {
    if (*v < -32 * (pos + 1))
        *v = -32 * (pos + 1);
    else if ((*v >> 2) + 8 * pos >= size)
        *v = 4 * (size - 8 * pos) - 4;
}

void FinishList(BfiVector* list, int32_t* count, int32_t bx, int32_t by, int32_t height, int32_t width) {
    const int n = *count;
    for (int i = 0; i < n; ++i) BfiClampVector(&list[i], bx, by, height, width);
    if (n < 2) return;
    list[n] = list[0];
    list[0] = BfiVectorMedian(n, list + 1);
    int kept = 1;
    for (int i = 1; i <= n; ++i) {
        const int32_t x = list[i].x & ~3, y = list[i].y & ~3;
        bool seen = false;
        for (int j = 0; j < kept && !seen; ++j) seen = (list[j].x & ~3) == x && (list[j].y & ~3) == y;
        if (!seen) list[kept++] = list[i];
    }
    *count = kept;
}

// The list of one side of a record: A's (prev) or B's (cur).
struct Side {
    BfiVector* (*list)(BfiCandidates&);
    int32_t* (*count)(BfiCandidates&);
};
constexpr Side kPrevSide{[](BfiCandidates& c) { return c.disp_prev; }, [](BfiCandidates& c) { return &c.n_prev; }};
constexpr Side kCurSide{[](BfiCandidates& c) { return c.disp_cur; }, [](BfiCandidates& c) { return &c.n_cur; }};

// Gives a list with fewer than two entries its neighbours' first entries.
void FillList(BfiContext* ctx, const Side& side, int32_t bx, int32_t by) {
    const int32_t bw = ctx->blocks_x;
    BfiCandidates* all = ctx->candidates;
    BfiCandidates& c = all[by * bw + bx];
    BfiVector* list = side.list(c);
    int32_t n = *side.count(c);
    if (n >= 2) return;
    BfiCandidates* up = by > 0 ? &all[(by - 1) * bw + bx] : nullptr;
    BfiCandidates* left = bx > 0 ? &all[by * bw + bx - 1] : nullptr;
    BfiCandidates* right = bx < bw - 1 ? &all[by * bw + bx + 1] : nullptr;
    BfiCandidates* down = by < ctx->blocks_y - 1 ? &all[(by + 1) * bw + bx] : nullptr;
    if (up && up->projected) list[n++] = side.list(*up)[0];
    if (left && left->projected) list[n++] = side.list(*left)[0];
    if (right && right->projected) list[n++] = side.list(*right)[0];
    if (down && down->projected && n < 4) list[n++] = side.list(*down)[0];
    if (n == 0) {
        if (up) list[n++] = side.list(*up)[0];
        if (left) list[n++] = side.list(*left)[0];
    }
    *side.count(c) = n;
    FinishList(list, side.count(c), bx, by, ctx->height, ctx->width);
}

}  // namespace

void BfiClampVector(BfiVector* d, int32_t bx, int32_t by, int32_t height, int32_t width) {
    ClampComponent(&d->y, by, height);
    ClampComponent(&d->x, bx, width);
}

void BfiFinishCandidatesPrev(BfiCandidates* c, int32_t bx, int32_t by, int32_t height, int32_t width) {
    FinishList(c->disp_prev, &c->n_prev, bx, by, height, width);
}

void BfiFinishCandidatesCur(BfiCandidates* c, int32_t bx, int32_t by, int32_t height, int32_t width) {
    FinishList(c->disp_cur, &c->n_cur, bx, by, height, width);
}

namespace {

void FinishRow(BfiContext* ctx, int32_t by) {
    for (int32_t bx = 0; bx < ctx->blocks_x; ++bx) {
        BfiCandidates& c = ctx->candidates[by * ctx->blocks_x + bx];
        if (c.n_cur > 0) BfiFinishCandidatesCur(&c, bx, by, ctx->height, ctx->width);
        if (c.n_prev > 0) BfiFinishCandidatesPrev(&c, bx, by, ctx->height, ctx->width);
    }
}

// With progress given, window bx is filled once the row above has filled it
// (filling reads the upper neighbour filled and the lower one not yet).
void FillRow(BfiContext* ctx, int32_t by, BfiRowProgress* above, BfiRowProgress* mine) {
    for (int32_t bx = 0; bx < ctx->blocks_x; ++bx) {
        if (above) above->WaitAtLeast(bx + 1, ctx->blocks_x);
        FillList(ctx, kPrevSide, bx, by);
        FillList(ctx, kCurSide, bx, by);
        if (mine) mine->PublishItem(bx + 1, ctx->blocks_x);
    }
}

// Filling reads the left and upper neighbours filled and the right and lower
// ones finished, so its rows run as a wavefront.
struct FillJob {
    BfiContext* ctx;
    std::atomic<int32_t> next_row{0};
};

void ListRows(void* p, int32_t) {
    FillJob* job = static_cast<FillJob*>(p);
    BfiContext* ctx = job->ctx;
    BfiRowProgress* progress = ctx->threads->progress;
    for (int32_t by; (by = job->next_row.fetch_add(1, std::memory_order_relaxed)) < ctx->blocks_y;) {
        FillRow(ctx, by, by > 0 ? &progress[by - 1] : nullptr, &progress[by]);
    }
}

}  // namespace

namespace {

using Arrivals = BfiArrivals;

Arrivals ArrivalsOf(const BfiContext* ctx, int32_t bx, int32_t by, int32_t num, int32_t den) {
    const int32_t bw = ctx->blocks_x, i = by * bw + bx;
    const uint32_t flags = ctx->block_flags[i];
    Arrivals a{{-1, -1}, {-1, -1}, {}, {}};
    const auto arrive = [&](int k, BfiVector e_prev, BfiVector e_cur, BfiVector e) {
        const int32_t tx = Clamp(bx - RoundWindow(e.x), 0, bw - 1);
        const int32_t ty = Clamp(by - RoundWindow(e.y), 0, ctx->blocks_y - 1);
        a.at[k] = ty * bw + tx;
        a.row[k] = ty;
        a.e_prev[k] = e_prev;
        a.e_cur[k] = e_cur;
    };
    if (flags & kBfiCurAccepted) {
        const BfiVector v = ctx->vec_cur[i];
        const BfiVector e_prev = Scale(v, num, den);
        const BfiVector e_cur = {e_prev.x - 2 * v.x, e_prev.y - 2 * v.y};
        arrive(0, e_prev, e_cur, e_cur);
    }
    if (flags & kBfiPrevAccepted) {
        const BfiVector w = ctx->vec_prev[i];
        const BfiVector e_cur = Scale(w, static_cast<int64_t>(den) - num, den);
        const BfiVector e_prev = {e_cur.x - 2 * w.x, e_cur.y - 2 * w.y};
        arrive(1, e_prev, e_cur, e_prev);
    }
    return a;
}

void Land(BfiCandidates& c, BfiVector e_prev, BfiVector e_cur) {
    if (c.n_prev < 4) c.disp_prev[c.n_prev++] = e_prev;
    if (c.n_cur < 4) c.disp_cur[c.n_cur++] = e_cur;
    c.projected = 1;
}

// With threads the arrivals are computed row by row first (each window's on its own), then
// every band of output rows takes, in window order, the arrivals that land in it and finishes
// its lists: each list gets its entries in the order of one thread.
struct ProjectJob {
    BfiContext* ctx;
    int32_t num, den, bands;
    std::atomic<int32_t> next{0};
    BfiRowProgress computed;  // rows of arrivals done
};

void ProjectItems(void* p, int32_t) {
    ProjectJob* job = static_cast<ProjectJob*>(p);
    BfiContext* ctx = job->ctx;
    Arrivals* all = ctx->threads->arrivals;
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    for (int32_t item; (item = job->next.fetch_add(1, std::memory_order_relaxed)) < bh + job->bands;) {
        if (item < bh) {
            // The output rows the row's arrivals reach, so that a band passes over the rows
            // that send it nothing.
            int32_t lo = bh, hi = -1;
            for (int32_t bx = 0; bx < bw; ++bx) {
                const Arrivals& a = all[item * bw + bx] = ArrivalsOf(ctx, bx, item, job->num, job->den);
                for (int32_t row : a.row)
                    if (row >= 0) {
                        lo = row < lo ? row : lo;
                        hi = row > hi ? row : hi;
                    }
            }
            ctx->threads->reach[2 * item] = lo;
            ctx->threads->reach[2 * item + 1] = hi;
            job->computed.PublishOneMore();
            continue;
        }
        const int32_t band = item - bh;
        const int32_t r0 = static_cast<int32_t>(static_cast<int64_t>(bh) * band / job->bands);
        const int32_t r1 = static_cast<int32_t>(static_cast<int64_t>(bh) * (band + 1) / job->bands);
        if (r0 == r1) continue;
        std::memset(&ctx->candidates[r0 * bw], 0, sizeof(BfiCandidates) * static_cast<size_t>(r1 - r0) * bw);
        job->computed.WaitAtLeast(bh);
        const int32_t* reach = ctx->threads->reach;
        for (int32_t by = 0; by < bh; ++by) {
            if (reach[2 * by + 1] < r0 || reach[2 * by] >= r1) continue;
            for (const Arrivals* a = all + static_cast<ptrdiff_t>(by) * bw;
                 a < all + static_cast<ptrdiff_t>(by + 1) * bw; ++a)
                for (int k = 0; k < 2; ++k)
                    if (a->row[k] >= r0 && a->row[k] < r1) Land(ctx->candidates[a->at[k]], a->e_prev[k], a->e_cur[k]);
        }
        for (int32_t by = r0; by < r1; ++by) FinishRow(ctx, by);
    }
}

}  // namespace

void BfiProjectVectors(BfiContext* ctx, int32_t num, int32_t den) {
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    const int32_t threads = BfiThreadCount(ctx);
    if (threads > 1) {
        ProjectJob project{ctx, num, den, threads, {0}, {}};
        project.computed.Reset();
        BfiRunJob(ctx, &ProjectItems, &project);
        FillJob fill{ctx};
        BfiResetProgress(ctx);
        BfiRunJob(ctx, &ListRows, &fill);
        return;
    }
    std::memset(ctx->candidates, 0, sizeof(BfiCandidates) * static_cast<size_t>(bw) * static_cast<size_t>(bh));
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            const Arrivals a = ArrivalsOf(ctx, bx, by, num, den);
            for (int k = 0; k < 2; ++k)
                if (a.at[k] >= 0) Land(ctx->candidates[a.at[k]], a.e_prev[k], a.e_cur[k]);
        }
    }
    for (int32_t by = 0; by < bh; ++by) FinishRow(ctx, by);
    for (int32_t by = 0; by < bh; ++by) FillRow(ctx, by, nullptr, nullptr);
}
