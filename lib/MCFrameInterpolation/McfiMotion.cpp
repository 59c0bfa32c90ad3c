// Motion estimation: the two-track recursive block search with random updates,
// the random update table and the clamp that keeps displaced blocks inside the
// picture.
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "McfiContext.h"

namespace mcfi {

namespace {

// Estimates one vector per block by carrying two candidate tracks along each row and keeping the
// cheaper result. McfiStartEstimation clears the totals and line buffer, McfiEstimateRow handles
// one row, and McfiFinishEstimation stores the cost sum. Rows must run from top to bottom, since
// each takes spatial candidates from the row above through column_scratch and continues the block
// counter. Temporal candidates come from prev_field, and the small updates from a table shared by
// all engines and built once by McfiInit.
constexpr MotionVector kBaseUpdates[16] = {
    {0, 1, 0}, {0, -1, 0}, {0, 2, 0}, {0, -2, 0}, {0, 3, 0}, {0, -3, 0}, {0, 4, 0}, {0, -4, 0},
    {1, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {4, 0, 0}, {-4, 0, 0}, {6, 0, 0}, {-6, 0, 0},
};

MotionVector g_update_table[256];
std::atomic<int32_t> g_update_table_once{0};    // 0 unclaimed, 1 claimed by a builder
std::atomic<bool> g_update_table_ready{false};  // set once the table is complete

struct Penalties {
    int32_t zero, spatial, update, temporal, merge, bad;
};

// Penalties grow with block area. For 64 pixels they are 261, 130, 65, 130, 65 and 3200, so the
// zero vector must beat the others by a clear margin.
Penalties PenaltiesFor(int32_t p) {
    return {4080 * p / 1000, 2040 * p / 1000, 1020 * p / 1000, 2040 * p / 1000, 1020 * p / 1000, 50 * p};
}

}  // namespace

void McfiBuildUpdateTable() {
    g_update_table[0] = kBaseUpdates[0];
    unsigned s = 42;
    for (unsigned i = 1; i < 256; ++i) {
        // Steps through the 255 nonzero byte values without repeating, so each slot is written
        // once and each base update appears 16 times. From 42 the slots run 84, 168, 77.
        s = s >= 128 ? (((s ^ 0x0E) * 2 + 1) & 0xFF) : ((s * 2) & 0xFF);
        g_update_table[s] = kBaseUpdates[i % 16];
    }
}

const MotionVector* McfiUpdateTablePtr() { return g_update_table; }

void McfiInit(McfiContext*) {
    // Exactly one caller sees 0 and builds. The release store pairs with the acquire load below,
    // so waiting engines see the finished table.
    if (McfiCompareExchange(&g_update_table_once, 1, 0) == 0) {
        McfiBuildUpdateTable();
        g_update_table_ready.store(true, std::memory_order_release);
        return;
    }
    // Another engine claimed the build; it takes a few microseconds.
    while (!g_update_table_ready.load(std::memory_order_acquire)) std::this_thread::yield();
}

void McfiVectorClamp(MotionVector* v, int32_t column, int32_t row, int32_t max_x, int32_t max_y, int log2_block) {
    const int32_t x4 = 4 * (column << log2_block), y4 = 4 * (row << log2_block);
    int32_t x = x4 + v->x, y = y4 + v->y;
    if (x < 0) x = 0;
    // Positions are in quarter pixels and stop one whole pixel short of max_x. With width 720 and
    // 8-pixel blocks the limit is 711, so even a zero vector in column 89 becomes -4.
    if (x > 4 * max_x - 4) x = 4 * max_x - 4;
    if (y < 0) y = 0;
    if (y > 4 * max_y - 4) y = 4 * max_y - 4;
    v->x = int16_t(x - x4);
    v->y = int16_t(y - y4);
}

MotionVector McfiVectorAdd(MotionVector a, MotionVector b) {
    return {int16_t(a.x + b.x), int16_t(a.y + b.y), a.reserved};
}

MotionVector McfiVectorScale(MotionVector v, int32_t k) {
    // k is in 1/256 steps and halves round upwards: with k = 128, 5 becomes 3 and -5 becomes -2.
    return {int16_t((int32_t(v.x) * k + 128) >> 8), int16_t((int32_t(v.y) * k + 128) >> 8), v.reserved};
}

void McfiStartEstimation(McfiContext* ctx, McfiEstimation* est) {
    VectorField* f = ctx->filtered_field;
    // Totals live in filtered_field because cur_field and prev_field trade places between passes.
    f->sum_SAD = 0;
    f->num_bad_blocks = 0;
    f->num_mode1 = 0;
    std::memset(static_cast<void*>(ctx->column_scratch), 0, sizeof(ScratchEntry) * std::size_t(f->width_b));
    est->counter = 0;
    est->cost_sum = 0;
}

void McfiEstimateRow(McfiContext* ctx, McfiEstimation* est, int32_t r) {
    VectorField* cur = ctx->cur_field;
    const VectorField* prev = ctx->prev_field;
    VectorField* stats = ctx->filtered_field;
    ScratchEntry* scratch = ctx->column_scratch;
    const MotionVector* updates = g_update_table;
    const Penalties pen = PenaltiesFor(cur->pixels_per_block);
    const int16_t fo = ctx->field_offset;
    const int log2 = cur->log2_blockwidth;
    const int32_t max_x = cur->max_x, max_y = cur->max_y, bs = cur->blockwidth;
    const std::ptrdiff_t stride = ctx->stride_input;
    const SadKernel* sad = ctx->kernels.sad_table;
    const uint8_t* first_row = ctx->first_planes[0] + std::ptrdiff_t(r) * bs * stride;
    const uint8_t* second_row = ctx->second_planes[0] + std::ptrdiff_t(r) * bs * stride;

    auto clamp = [&](MotionVector v, int32_t x) {
        McfiVectorClamp(&v, x, r, max_x, max_y, log2);
        return v;
    };
    auto cost = [&](const uint8_t* cur_block, int32_t x, MotionVector v, int32_t limit) {
        // The shift rounds down and the mask gives the rest: -3 quarters is pixel -1 plus phase 1.
        const uint8_t* ref = second_row + std::ptrdiff_t(v.y >> 2) * stride + x * bs + (v.x >> 2);
        return int32_t(sad[4 * (v.x & 3) + (v.y & 3)](cur_block, ref, ctx->stride_input, limit));
    };

    MotionVector ta{0, fo, 0}, tb{0, fo, 0};
    for (int32_t x = 0; x < cur->width_b; ++x) {
        const uint8_t* cur_block = first_row + x * bs;
        // Track a starts from the block above left, track b from the one above right.
        const MotionVector a0 = clamp(scratch[x - 1].a, x);
        const MotionVector b0 = clamp(scratch[x + 1].b, x);
        // Storing block x - 1 waits until here because a0 needed the row above's entry in that
        // slot.
        scratch[x - 1] = {ta, tb};
        const MotionVector a1 = clamp(McfiVectorAdd(a0, updates[est->counter & 255]), x);
        const MotionVector b1 = clamp(McfiVectorAdd(b0, updates[(est->counter + 42) & 255]), x);
        // Stored vectors exclude the field offset, so it is added back before use. Reading two
        // rows down relies on the spare rows below the field.
        MotionVector a2 = prev->At(x + 2, r + 2), b2 = prev->At(x - 2, r + 2);
        a2.y = int16_t(a2.y + fo);
        b2.y = int16_t(b2.y + fo);
        a2 = clamp(a2, x);
        b2 = clamp(b2, x);
        const MotionVector z = clamp({0, fo, 0}, x);

        const int32_t cz = cost(cur_block, x, z, std::numeric_limits<int32_t>::max()) + pen.zero;
        MotionVector best_a = a0, best_b = b0;
        int32_t ca = cost(cur_block, x, a0, cz) + pen.spatial;
        int32_t cb = cost(cur_block, x, b0, cz) + pen.spatial;
        // A track that is clearly worse restarts from the other: with costs 300 and 200 and merge
        // 65, a takes b's vector. The update candidates still build on a0 and b0.
        if (ca > cb + pen.merge) {
            best_a = best_b;
            ca = cb;
        } else if (cb > ca + pen.merge) {
            best_b = best_a;
            cb = ca;
        }
        if (cz < ca) {
            best_a = z;
            ca = cz;
        }
        if (cz < cb) {
            best_b = z;
            cb = cz;
        }
        auto try_candidate = [&](MotionVector v, int32_t penalty, MotionVector& best, int32_t& best_cost) {
            const int32_t c = cost(cur_block, x, v, best_cost) + penalty;
            if (c < best_cost) {
                best = v;
                best_cost = c;
            }
        };
        try_candidate(a1, pen.update, best_a, ca);
        try_candidate(a2, pen.temporal, best_a, ca);
        try_candidate(b1, pen.update, best_b, cb);
        try_candidate(b2, pen.temporal, best_b, cb);

        // A tie goes to track b.
        const bool a_wins = ca < cb;
        const MotionVector win = a_wins ? best_a : best_b;
        const int32_t wc = a_wins ? ca : cb;
        cur->At(x, r) = {win.x, int16_t(win.y - fo), 0};
        est->cost_sum += wc;
        // The cost includes its penalty; 8x8 blocks count as bad above 3200.
        if (wc > pen.bad) ++stats->num_bad_blocks;
        ++est->counter;
        ta = best_a;
        tb = best_b;
    }
    scratch[cur->width_b - 1] = {ta, tb};
}

void McfiFinishEstimation(McfiContext* ctx, const McfiEstimation* est) {
    const int64_t s = est->cost_sum;
    // The sum is gathered in 64 bits and capped to fit the 32-bit field.
    ctx->filtered_field->sum_SAD =
        int32_t(s > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : s);
}

void McfiBorderCopies(McfiContext* ctx, VectorField* raw, int32_t row) {
    const int32_t wb = raw->width_b;
    raw->At(-1, row) = raw->At(0, row);
    raw->At(wb, row) = raw->At(wb - 1, row);
    if (row == 0)
        std::memcpy(static_cast<void*>(&raw->At(0, -1)), &raw->At(0, 0), sizeof(MotionVector) * std::size_t(wb));
    // In a field engine the copy lands in the field's own last row: with 36 block rows, row 34 is
    // copied to row 35.
    const int32_t last = McfiBlockRows(ctx) - 1;
    if (row == last)
        std::memcpy(static_cast<void*>(&raw->At(0, last + 1)), &raw->At(0, last),
                    sizeof(MotionVector) * std::size_t(wb));
}

}  // namespace mcfi
