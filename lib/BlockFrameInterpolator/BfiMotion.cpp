// Two-pass motion estimation on 16x16 windows placed every 8 pixels, in both
// directions, with the decision whether the pair is usable at all.
#include <algorithm>
#include <atomic>
#include <cstddef>

#include "BfiContext.h"
#include "BfiThreads.h"

namespace {

struct PatternPoint {
    int32_t dx, dy;
    uint32_t mask;  // the points to try around this one once it has won
};

// Point k of a pattern is bit k of a mask. The points lie on a ring: once point k has moved the
// best vector, the next iteration tries k and its two neighbours on the ring only.
constexpr uint32_t PointBit(size_t k) { return 1u << k; }
constexpr uint32_t AroundOnRing(size_t k, size_t n) {
    return PointBit((k + n - 1) % n) | PointBit(k) | PointBit((k + 1) % n);
}

constexpr PatternPoint kHexagon[] = {
    {-4, 0, AroundOnRing(0, 6)}, {-2, 4, AroundOnRing(1, 6)}, {2, 4, AroundOnRing(2, 6)},
    {4, 0, AroundOnRing(3, 6)},  {2, -4, AroundOnRing(4, 6)}, {-2, -4, AroundOnRing(5, 6)},
};

constexpr PatternPoint kSquare[] = {
    {-2, 0, AroundOnRing(0, 8)}, {-2, 2, AroundOnRing(1, 8)}, {0, 2, AroundOnRing(2, 8)},  {2, 2, AroundOnRing(3, 8)},
    {2, 0, AroundOnRing(4, 8)},  {2, -2, AroundOnRing(5, 8)}, {0, -2, AroundOnRing(6, 8)}, {-2, -2, AroundOnRing(7, 8)},
};

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

// A window whose activity is at most this is too flat to be searched: any
// vector would match it.
constexpr int64_t kFlatActivity = 100;
// A first-pass match is accepted when its cost stays below the window's own
// activity plus this margin.
constexpr int64_t kAcceptMargin = 2000;
// An accepted first-pass vector is small when both components, in half
// pixels, are below this; the pair is usable only with more small vectors
// than rejected searches.
constexpr int32_t kSmallVector = 3;
// A refined vector is accepted when its cost is below this.
constexpr int32_t kRefineAccept = 5000;
// Vector penalty per half pixel, as a shift: 16 from the zero vector in the
// first pass, 4 from the neighbours' median in the second.
constexpr int32_t kSearchPenaltyShift = 4;
constexpr int32_t kRefinePenaltyShift = 2;
// The cost a search starts from: above any cost a window can have.
constexpr int32_t kSearchStartCost = 0x1000000;

BfiVector* DirectionVectors(BfiContext* ctx, int dir) { return dir == kBfiCurIntoPrev ? ctx->vec_cur : ctx->vec_prev; }
// The flag that marks a window's vector of this direction as accepted.
uint32_t AcceptedFlag(int dir) { return dir == kBfiCurIntoPrev ? kBfiCurAccepted : kBfiPrevAccepted; }

void SetupSearch(BfiSearchState* s, const BfiContext* ctx, int dir, int32_t bx, int32_t by) {
    uint8_t* const* moving = dir == kBfiCurIntoPrev ? ctx->pic_prev : ctx->pic_cur;
    uint8_t* const* fixed = dir == kBfiCurIntoPrev ? ctx->pic_cur : ctx->pic_prev;
    const ptrdiff_t off_y = static_cast<ptrdiff_t>(8 * by) * ctx->stride_y + 8 * bx;
    const ptrdiff_t off_c = static_cast<ptrdiff_t>(4 * by) * ctx->stride_c + 4 * bx;
    s->moving_y = moving[0] + off_y;
    s->fixed_y = fixed[0] + off_y;
    s->moving_c1 = moving[1] + off_c;
    s->fixed_c1 = fixed[1] + off_c;
    s->moving_c2 = moving[2] + off_c;
    s->fixed_c2 = fixed[2] + off_c;
    s->stride_y = ctx->stride_y;
    s->stride_c = ctx->stride_c;
    // The displaced window's top-left stays between -16 and the picture's width
    // or height, inside the padded planes.
    s->x_min = -32 - 16 * bx;
    s->x_max = 2 * (ctx->width - 8 * bx);
    s->y_min = -32 - 16 * by;
    s->y_max = 2 * (ctx->height - 8 * by);
    for (int p = 0; p < 4; ++p) {
        s->luma_sad[p] = ctx->kernels.luma_sad[p];
        s->chroma_sad[p] = ctx->kernels.chroma_sad[p];
    }
    s->best_x = s->best_y = 0;
    s->best_cost = kSearchStartCost;
    s->cont_mask = 0;
}

}  // namespace

void BfiTryVector(BfiSearchState* s, int32_t x, int32_t y, uint32_t mask) {
    if (x < s->x_min || x > s->x_max || y < s->y_min || y > s->y_max) return;
    // The penalty is formed in 64 bits: a predictor far away on a very wide
    // picture would overflow 32.
    const int64_t penalty = (static_cast<int64_t>(Abs(x - s->pred_x)) + Abs(y - s->pred_y)) << s->penalty_shift;
    int64_t cost = s->luma_sad[2 * (y & 1) + (x & 1)](
                       s->moving_y + static_cast<ptrdiff_t>(y >> 1) * s->stride_y + (x >> 1), s->fixed_y, s->stride_y) +
                   penalty;
    if (cost >= s->best_cost) return;
    const int phase = 2 * ((y >> 1) & 1) + ((x >> 1) & 1);
    const ptrdiff_t off_c = static_cast<ptrdiff_t>(y >> 2) * s->stride_c + (x >> 2);
    cost += s->chroma_sad[phase](s->moving_c1 + off_c, s->fixed_c1, s->stride_c);
    if (cost >= s->best_cost) return;
    cost += s->chroma_sad[phase](s->moving_c2 + off_c, s->fixed_c2, s->stride_c);
    if (cost >= s->best_cost) return;
    s->best_cost = static_cast<int32_t>(cost);
    s->best_x = x;
    s->best_y = y;
    s->cont_mask = mask;
}

namespace {

// Descends from the best vector over a pattern whose points carry the mask of
// the points to try next; ends when an iteration finds nothing cheaper.
template <size_t N>
void PatternSearch(BfiSearchState* s, const PatternPoint (&points)[N]) {
    uint32_t mask = PointBit(N) - 1;  // every point
    while (mask != 0) {
        const int32_t cx = s->best_x, cy = s->best_y;
        s->cont_mask = 0;
        for (size_t k = 0; k < N; ++k)
            if (mask & PointBit(k)) BfiTryVector(s, cx + points[k].dx, cy + points[k].dy, points[k].mask);
        mask = s->cont_mask;
    }
}

}  // namespace

void BfiHexagonSearch(BfiSearchState* s) { PatternSearch(s, kHexagon); }
void BfiSquareSearch(BfiSearchState* s) { PatternSearch(s, kSquare); }

void BfiRingSearch(BfiSearchState* s, int32_t step) {
    const int32_t cx = s->best_x, cy = s->best_y;
    const int32_t ring[8][2] = {{-step, -step}, {-step, 0}, {-step, step}, {0, step},
                                {step, step},   {step, 0},  {step, -step}, {0, -step}};
    for (const auto& o : ring) BfiTryVector(s, cx + o[0], cy + o[1], 0);
}

namespace {

// Tries a candidate list at whole-pixel positions, each position once.
void TryCandidates(BfiSearchState* s, const BfiVector* list, int n) {
    for (int i = 0; i < n; ++i) {
        const int32_t x = list[i].x & ~1, y = list[i].y & ~1;
        bool seen = false;
        for (int j = 0; j < i && !seen; ++j) seen = (list[j].x & ~1) == x && (list[j].y & ~1) == y;
        if (!seen) BfiTryVector(s, x, y, 0);
    }
}

BfiVector Negated(BfiVector v) { return {-v.x, -v.y}; }

}  // namespace

int32_t BfiSearchBlock(BfiSearchState* s, BfiContext* ctx, int dir, int32_t bx, int32_t by, int32_t i) {
    SetupSearch(s, ctx, dir, bx, by);
    s->pred_x = s->pred_y = 0;
    s->penalty_shift = kSearchPenaltyShift;
    BfiVector* same = DirectionVectors(ctx, dir);
    BfiVector list[4];
    int n = 0;
    list[n++] = {0, 0};
    list[n++] = Negated(dir == kBfiCurIntoPrev ? ctx->vec_prev[i] : ctx->vec_cur_old[i]);
    if (bx > 0) list[n++] = same[i - 1];
    if (by > 0) list[n++] = same[i - ctx->blocks_x];
    TryCandidates(s, list, n);
    BfiHexagonSearch(s);
    BfiRingSearch(s, 2);
    BfiRingSearch(s, 1);
    same[i] = {s->best_x, s->best_y};
    return s->best_cost;
}

int32_t BfiRefineBlock(BfiSearchState* s, BfiContext* ctx, int dir, int32_t bx, int32_t by, int32_t i) {
    SetupSearch(s, ctx, dir, bx, by);
    s->penalty_shift = kRefinePenaltyShift;
    BfiVector* same = DirectionVectors(ctx, dir);
    const uint32_t accepted = AcceptedFlag(dir);
    const uint32_t* flags = ctx->block_flags;
    const int32_t bw = ctx->blocks_x;
    BfiVector list[7];
    int n = 0;
    list[n++] = same[i];
    if (dir == kBfiCurIntoPrev) {
        if (flags[i] & kBfiPrevAccepted) list[n++] = Negated(ctx->vec_prev[i]);
    } else {
        if (flags[i] & kBfiCurAccepted) list[n++] = Negated(ctx->vec_cur[i]);
    }
    const bool right = bx < bw - 1, down = by < ctx->blocks_y - 1;
    const int32_t neighbours[5] = {bx > 0 ? i - 1 : -1, by > 0 ? i - bw : -1, right ? i + 1 : -1, down ? i + bw : -1,
                                   right && down ? i + bw + 1 : -1};
    for (int32_t j : neighbours)
        if (j >= 0 && (flags[j] & accepted)) list[n++] = same[j];
    const BfiVector pred = BfiVectorMedian(n - 1, list);
    s->pred_x = pred.x;
    s->pred_y = pred.y;
    TryCandidates(s, list, n);
    BfiSquareSearch(s);
    BfiRingSearch(s, 1);
    same[i] = {s->best_x, s->best_y};
    return s->best_cost;
}

namespace {

// An insertion sort: for the few values of a median (fifteen at most) it is several times
// faster than a general sort.
void SortFew(int32_t* v, int n) {
    for (int i = 1; i < n; ++i) {
        const int32_t x = v[i];
        int j = i;
        for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
        v[j] = x;
    }
}

// Puts the lower of two values first without a branch: the order of a median's values is as
// good as random, and a mispredicted branch costs more than the comparison.
inline void Order(int32_t& a, int32_t& b) {
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    a = lo;
    b = hi;
}

int32_t MeanOfTwo(int32_t a, int32_t b) { return static_cast<int32_t>((static_cast<int64_t>(a) + b) >> 1); }

// The median of an even count of 2, 4 or 6 values, the counts the search and the projection
// pass nearly always: the two middle values by a fixed network of comparisons (their order
// does not matter to their mean).
int32_t MedianOfEven(int32_t* v, int n) {
    if (n == 2) return MeanOfTwo(v[0], v[1]);
    if (n == 4) {
        Order(v[0], v[1]);
        Order(v[2], v[3]);
        Order(v[0], v[2]);
        Order(v[1], v[3]);
        return MeanOfTwo(v[1], v[2]);
    }
    // A sorting network of six.
    Order(v[0], v[5]);
    Order(v[1], v[3]);
    Order(v[2], v[4]);
    Order(v[1], v[2]);
    Order(v[3], v[4]);
    Order(v[0], v[3]);
    Order(v[2], v[5]);
    Order(v[0], v[1]);
    Order(v[2], v[3]);
    Order(v[4], v[5]);
    Order(v[1], v[2]);
    Order(v[3], v[4]);
    return MeanOfTwo(v[2], v[3]);
}

}  // namespace

BfiVector BfiVectorMedian(int count, const BfiVector* vectors) {
    if (count <= 0) return {0, 0};
    if (count == 1) return vectors[0];
    const int n = std::min(count, 15);
    int32_t xs[15], ys[15];
    for (int i = 0; i < n; ++i) {
        xs[i] = vectors[i].x;
        ys[i] = vectors[i].y;
    }
    if (n == 2 || n == 4 || n == 6) return {MedianOfEven(xs, n), MedianOfEven(ys, n)};
    SortFew(xs, n);
    SortFew(ys, n);
    if (n & 1) return {xs[n / 2], ys[n / 2]};
    return {MeanOfTwo(xs[n / 2 - 1], xs[n / 2]), MeanOfTwo(ys[n / 2 - 1], ys[n / 2])};
}

namespace {

// Pass 1 of one window: the activities, then A's window, then B's, so that
// B's search finds its opposite vector.
void SearchWindow(BfiContext* ctx, BfiSearchState* state, int32_t bx, int32_t by, int* small, int* rejected) {
    const BfiKernels& k = ctx->kernels;
    const int32_t i = by * ctx->blocks_x + bx;
    const ptrdiff_t off = static_cast<ptrdiff_t>(8 * by) * ctx->stride_y + 8 * bx;
    const int64_t act_cur = k.activity(ctx->pic_cur[0] + off, ctx->stride_y);
    const int64_t act_prev = k.activity(ctx->pic_prev[0] + off, ctx->stride_y);
    uint32_t flags = 0;
    const struct {
        int dir;
        int64_t activity;
        uint32_t accepted, rejected, flat;
    } searches[2] = {{kBfiPrevIntoCur, act_prev, kBfiPrevAccepted, kBfiPrevRejected, kBfiPrevFlat},
                     {kBfiCurIntoPrev, act_cur, kBfiCurAccepted, kBfiCurRejected, kBfiCurFlat}};
    for (const auto& s : searches) {
        if (s.activity > kFlatActivity) {
            const int32_t cost = BfiSearchBlock(state, ctx, s.dir, bx, by, i);
            if (cost < s.activity + kAcceptMargin) {
                flags |= s.accepted;
                const BfiVector v = DirectionVectors(ctx, s.dir)[i];
                if (Abs(v.x) < kSmallVector && Abs(v.y) < kSmallVector) ++*small;
            } else {
                flags |= s.rejected;
                ++*rejected;
            }
        } else {
            DirectionVectors(ctx, s.dir)[i] = {0, 0};
            flags |= s.flat;
        }
    }
    ctx->block_flags[i] = flags;
}

// Pass 2 of one window; the direction-1 refinement still sees the window's
// pass-1 flags and the direction-2 vector already refined.
void RefineWindow(BfiContext* ctx, BfiSearchState* state, int32_t bx, int32_t by) {
    const int32_t i = by * ctx->blocks_x + bx;
    uint32_t flags = ctx->block_flags[i] & (kBfiPrevFlat | kBfiCurFlat);
    flags |=
        BfiRefineBlock(state, ctx, kBfiPrevIntoCur, bx, by, i) < kRefineAccept ? kBfiPrevAccepted : kBfiPrevRejected;
    flags |= BfiRefineBlock(state, ctx, kBfiCurIntoPrev, bx, by, i) < kRefineAccept ? kBfiCurAccepted : kBfiCurRejected;
    ctx->block_flags[i] = flags;
}

}  // namespace

// A pass shared out by window rows. A search reads only the neighbours its
// pass has already decided: in pass 1 the left and upper ones, in pass 2 the
// right, lower and lower right ones (and the left and upper ones still
// undecided). So a row may search a window once the row it depends on has
// finished the window above or below it, and then the results are those of
// the sequential order. The counters are sums, whatever the order.

void BfiSearchRow(BfiContext* ctx, int32_t by, BfiRowProgress* progress, int* small, int* rejected) {
    const int32_t bw = ctx->blocks_x;
    BfiSearchState state{};
    for (int32_t bx = 0; bx < bw; ++bx) {
        if (by > 0) progress[by - 1].WaitAtLeast(bx + 1, bw);
        SearchWindow(ctx, &state, bx, by, small, rejected);
        progress[by].PublishItem(bx + 1, bw);
    }
}

void BfiRefineRow(BfiContext* ctx, int32_t by, BfiRowProgress* progress) {
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    BfiSearchState state{};
    for (int32_t bx = bw - 1; bx >= 0; --bx) {
        // The lower and lower right neighbours: bw - bx windows from the right.
        if (by < bh - 1) progress[by + 1].WaitAtLeast(bw - bx, bw);
        RefineWindow(ctx, &state, bx, by);
        progress[by].PublishItem(bw - bx, bw);
    }
}

namespace {

struct PassJob {
    BfiContext* ctx;
    std::atomic<int32_t> next_row{0};
    std::atomic<int32_t> small{0}, rejected{0};
};

void SearchRows(void* p, int32_t) {
    PassJob* job = static_cast<PassJob*>(p);
    BfiContext* ctx = job->ctx;
    int small = 0, rejected = 0;
    for (int32_t by; (by = job->next_row.fetch_add(1, std::memory_order_relaxed)) < ctx->blocks_y;)
        BfiSearchRow(ctx, by, ctx->threads->progress, &small, &rejected);
    job->small.fetch_add(small, std::memory_order_relaxed);
    job->rejected.fetch_add(rejected, std::memory_order_relaxed);
}

void RefineRows(void* p, int32_t) {
    PassJob* job = static_cast<PassJob*>(p);
    BfiContext* ctx = job->ctx;
    for (int32_t n; (n = job->next_row.fetch_add(1, std::memory_order_relaxed)) < ctx->blocks_y;)
        BfiRefineRow(ctx, ctx->blocks_y - 1 - n, ctx->threads->progress);
}

}  // namespace

void BfiEstimateMotion(BfiContext* ctx) {
    ++ctx->estimations;
    if (ctx->blocks_y == 0 || ctx->blocks_x == 0) {
        ctx->fallback = 1;
        return;
    }
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    const bool shared = BfiThreadCount(ctx) > 1;
    BfiSearchState state{};
    int small = 0, rejected = 0;
    if (shared) {
        PassJob job{ctx};
        BfiResetProgress(ctx);
        BfiRunJob(ctx, &SearchRows, &job);
        small = job.small.load(std::memory_order_relaxed);
        rejected = job.rejected.load(std::memory_order_relaxed);
    } else {
        for (int32_t by = 0; by < bh; ++by)
            for (int32_t bx = 0; bx < bw; ++bx) SearchWindow(ctx, &state, bx, by, &small, &rejected);
    }
    if (rejected >= small) {
        ctx->fallback = 1;
        return;
    }
    ctx->fallback = 0;
    if (shared) {
        PassJob job{ctx};
        BfiResetProgress(ctx);
        BfiRunJob(ctx, &RefineRows, &job);
    } else {
        for (int32_t by = bh - 1; by >= 0; --by)
            for (int32_t bx = bw - 1; bx >= 0; --bx) RefineWindow(ctx, &state, bx, by);
    }
}
