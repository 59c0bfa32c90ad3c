// Projection of the accepted window vectors to the output instant: each
// trajectory gives the output window it crosses a displacement into A and one
// into B; the lists are finished with their median in front and filled from
// the neighbours where too few arrived.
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
void FillList(const BfiContext* ctx, BfiCandidates* all, const Side& side, int32_t bx, int32_t by) {
    const int32_t bw = ctx->blocks_x;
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

void FinishRow(const BfiContext* ctx, BfiCandidates* all, int32_t by) {
    for (int32_t bx = 0; bx < ctx->blocks_x; ++bx) {
        BfiCandidates& c = all[by * ctx->blocks_x + bx];
        if (c.n_cur > 0) BfiFinishCandidatesCur(&c, bx, by, ctx->height, ctx->width);
        if (c.n_prev > 0) BfiFinishCandidatesPrev(&c, bx, by, ctx->height, ctx->width);
    }
}

}  // namespace

// Filling reads the left and upper neighbours filled and the right and lower
// ones finished, so its rows run as a wavefront.
void BfiFillRow(const BfiContext* ctx, BfiCandidates* candidates, int32_t by, BfiRowProgress* above,
                BfiRowProgress* mine) {
    for (int32_t bx = 0; bx < ctx->blocks_x; ++bx) {
        if (above) above->WaitAtLeast(bx + 1, ctx->blocks_x);
        FillList(ctx, candidates, kPrevSide, bx, by);
        FillList(ctx, candidates, kCurSide, bx, by);
        if (mine) mine->PublishItem(bx + 1, ctx->blocks_x);
    }
}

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

}  // namespace

// With threads the arrivals are computed row by row first (each window's on
// its own), then every band of output rows takes, in window order, the
// arrivals that land in it and finishes its lists: each list gets its entries
// in the order of one thread.
void BfiArrivalRow(const BfiContext* ctx, BfiLane* lane, int32_t num, int32_t den, int32_t by) {
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    // The output rows the row's arrivals reach, so that a band passes over
    // the rows that send it nothing.
    int32_t lo = bh, hi = -1;
    for (int32_t bx = 0; bx < bw; ++bx) {
        const Arrivals& a = lane->arrivals[by * bw + bx] = ArrivalsOf(ctx, bx, by, num, den);
        for (int32_t row : a.row)
            if (row >= 0) {
                lo = row < lo ? row : lo;
                hi = row > hi ? row : hi;
            }
    }
    lane->reach[2 * by] = lo;
    lane->reach[2 * by + 1] = hi;
}

void BfiLandRows(const BfiContext* ctx, BfiLane* lane, int32_t r0, int32_t r1) {
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    BfiCandidates* candidates = lane->candidates;
    const Arrivals* all = lane->arrivals;
    std::memset(&candidates[r0 * bw], 0, sizeof(BfiCandidates) * static_cast<size_t>(r1 - r0) * bw);
    for (int32_t by = 0; by < bh; ++by) {
        if (lane->reach[2 * by + 1] < r0 || lane->reach[2 * by] >= r1) continue;
        for (const Arrivals* a = all + static_cast<ptrdiff_t>(by) * bw; a < all + static_cast<ptrdiff_t>(by + 1) * bw;
             ++a)
            for (int k = 0; k < 2; ++k)
                if (a->row[k] >= r0 && a->row[k] < r1) Land(candidates[a->at[k]], a->e_prev[k], a->e_cur[k]);
    }
    for (int32_t by = r0; by < r1; ++by) FinishRow(ctx, candidates, by);
}

void BfiProjectVectors(BfiContext* ctx, int32_t num, int32_t den) {
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    if (BfiThreadCount(ctx) > 1) {
        const BfiInstant instant{num, den, {ctx->out_planes[0], ctx->out_planes[1], ctx->out_planes[2]}};
        BfiRunInstants(ctx, &instant, 1, true, false);
        return;
    }
    BfiCandidates* candidates = ctx->candidates;
    std::memset(candidates, 0, sizeof(BfiCandidates) * static_cast<size_t>(bw) * static_cast<size_t>(bh));
    for (int32_t by = 0; by < bh; ++by) {
        for (int32_t bx = 0; bx < bw; ++bx) {
            const Arrivals a = ArrivalsOf(ctx, bx, by, num, den);
            for (int k = 0; k < 2; ++k)
                if (a.at[k] >= 0) Land(candidates[a.at[k]], a.e_prev[k], a.e_cur[k]);
        }
    }
    for (int32_t by = 0; by < bh; ++by) FinishRow(ctx, candidates, by);
    for (int32_t by = 0; by < bh; ++by) BfiFillRow(ctx, candidates, by, nullptr, nullptr);
}
