// Match costs of a 16x8 block (luma and both 8x4 chroma blocks) at candidate
// vectors, the per-row costs, the kept field's vertical detail, and the
// square, hexagon and diamond pattern searches.
#include <cstdlib>

#include "MadInternal.h"

namespace {

// Looks for the vector with the lowest block cost by moving a pattern of candidates around the
// best one so far. MadSearchState carries everything: the window, the planes, the kernels and the
// running best. A search hands each candidate to a cost function, which drops vectors outside the
// window, adds luma and chroma SADs, and records a winner together with the directions to try
// next. Kernels, window, start vector and best_cost must therefore be set before a search.
inline bool Admissible(const MadSearchState* s, int32_t vx, int32_t vy) {
    return vx >= s->min_vx && vx <= s->max_vx && vy >= s->min_vy && vy <= s->max_vy;
}

inline const uint8_t* At(const uint8_t* p, int32_t x, int32_t y, int32_t stride) { return MadRow(p, y, stride) + x; }

inline void Accept(MadSearchState* s, int32_t c, int32_t vx, int32_t vy, uint32_t mask) {
    // Strictly less, so on a tie the earlier candidate stays. A win also sets dir_mask, which
    // tells PatternSearch that the centre moved.
    if (c < s->best_cost) {
        s->best_cost = c;
        s->best_vx = vx;
        s->best_vy = vy;
        s->dir_mask = mask;
    }
}

// The cost of the chroma blocks of ref at (rx, ry) against cur at (cx, cy),
// added to c plane by plane; false when a plane's sum reached the best cost.
inline bool AddChroma(const MadSearchState* s, int32_t& c, int32_t rx, int32_t ry, int32_t cx, int32_t cy) {
    const int32_t rs = s->ref_stride >> 1, cs = s->cur_stride >> 1;
    for (int p = 1; p <= 2; ++p) {
        // Tested before each plane only; a total that gets too high on the second plane is turned
        // away by Accept. This test also drops a luma sum that was cut short above the limit.
        if (c >= s->best_cost) return false;
        c += int32_t(s->sad_8x4(At(s->ref[p], rx, ry, rs), At(s->cur[p], cx, cy, cs), rs, cs, s->best_cost));
    }
    return true;
}

struct Direction {
    int32_t dx, dy;
    uint32_t mask;  // the directions to try around this one once it has won
};

// Direction k of a pattern is bit k of a mask. The directions lie on a ring: once direction k
// has moved the best vector, the next round tries k and its two neighbours on the ring only.
constexpr uint32_t DirectionBit(size_t k) { return 1u << k; }
constexpr uint32_t AroundOnRing(size_t k, size_t n) {
    // Adding n - 1 instead of subtracting 1 avoids unsigned wrap at k = 0: with n = 8 the bits are
    // 7, 0 and 1.
    return DirectionBit((k + n - 1) % n) | DirectionBit(k) | DirectionBit((k + 1) % n);
}

constexpr Direction kSquare[] = {{-1, 0, AroundOnRing(0, 8)}, {-1, 1, AroundOnRing(1, 8)}, {0, 1, AroundOnRing(2, 8)},
                                 {1, 1, AroundOnRing(3, 8)},  {1, 0, AroundOnRing(4, 8)},  {1, -1, AroundOnRing(5, 8)},
                                 {0, -1, AroundOnRing(6, 8)}, {-1, -1, AroundOnRing(7, 8)}};
constexpr Direction kHexagon[] = {{-2, 0, AroundOnRing(0, 6)}, {-1, 2, AroundOnRing(1, 6)},
                                  {1, 2, AroundOnRing(2, 6)},  {2, 0, AroundOnRing(3, 6)},
                                  {1, -2, AroundOnRing(4, 6)}, {-1, -2, AroundOnRing(5, 6)}};
// With four directions the mask leaves out just the opposite one, which would lead back to the
// previous centre.
constexpr Direction kDiamond[] = {
    {-1, 0, AroundOnRing(0, 4)}, {0, 1, AroundOnRing(1, 4)}, {1, 0, AroundOnRing(2, 4)}, {0, -1, AroundOnRing(3, 4)}};

using CostOp = void (*)(MadSearchState*, int32_t, int32_t, uint32_t);

template <size_t kN>
void PatternSearch(MadSearchState* s, const Direction (&dirs)[kN], CostOp cost) {
    uint32_t mask = DirectionBit(kN) - 1;  // every direction
    while (mask != 0) {
        // The centre is fixed for the round, because an accepted candidate changes best_vx and
        // best_vy while the loop still runs.
        const int32_t cx = s->best_vx, cy = s->best_vy;
        // If no candidate wins, this zero remains and ends the search. Each further round needs a
        // strictly lower cost, so the search cannot circle.
        s->dir_mask = 0;
        for (size_t k = 0; k < kN; ++k)
            if (mask & DirectionBit(k)) cost(s, cx + dirs[k].dx, cy + dirs[k].dy, dirs[k].mask);
        mask = s->dir_mask;
    }
}

}  // namespace

void MadLoadSearchKernels(MadSearchState* state, const MadContext* ctx) {
    state->sad_16x8 = ctx->kernels.sad_16x8;
    state->sad_8x4 = ctx->kernels.sad_8x4;
    state->row_sads_16x8 = ctx->kernels.row_sads_16x8;
    state->row_sads_add_8x4 = ctx->kernels.row_sads_add_8x4;
}

void MadMatchCost(MadSearchState* s, int32_t vx, int32_t vy, uint32_t mask) {
    if (!Admissible(s, vx, vy)) return;
    int32_t c = int32_t(
        s->sad_16x8(At(s->ref[0], vx, vy, s->ref_stride), s->cur[0], s->ref_stride, s->cur_stride, s->best_cost));
    // The shift rounds down, so vx = -3 reads chroma at -2.
    if (!AddChroma(s, c, vx >> 1, vy >> 1, 0, 0)) return;
    Accept(s, c, vx, vy, mask);
}

void MadSymmetricMatchCost(MadSearchState* s, int32_t vx, int32_t vy, uint32_t mask) {
    if (!Admissible(s, vx, vy) || !Admissible(s, -vx, -vy)) return;
    // Longer vectors cost more, and vertical ones carry a further fixed charge: (2, 0) adds 32,
    // (2, 1) adds 16 * (2 + 1 + 4) = 112, and (0, 0) adds nothing.
    const int32_t penalty = vy != 0 ? 16 * (std::abs(vx) + std::abs(vy) + 4) : 16 * std::abs(vx);
    int32_t c = int32_t(s->sad_16x8(At(s->ref[0], vx, vy, s->ref_stride), At(s->cur[0], -vx, -vy, s->cur_stride),
                                    s->ref_stride, s->cur_stride, s->best_cost)) +
                penalty;
    // Each side is halved on its own: vx = 3 gives 1 and -2, which keeps the full distance of 3
    // between the two blocks.
    if (!AddChroma(s, c, vx >> 1, vy >> 1, (-vx) >> 1, (-vy) >> 1)) return;
    Accept(s, c, vx, vy, mask);
}

void MadRowMatchCosts(MadSearchState* s, int32_t vx, int32_t vy) {
    if (!Admissible(s, vx, vy)) return;
    int32_t rows[8];
    s->row_sads_16x8(At(s->ref[0], vx, vy, s->ref_stride), s->cur[0], s->ref_stride, s->cur_stride, rows);
    for (int r = 0; r < 8; ++r)
        if (rows[r] < s->row_min[r]) {
            s->row_min[r] = rows[r];
            // Only vx is kept for the row; vy is not recorded here.
            s->row_dx[r] = vx;
        }
}

void MadChromaRowCosts(MadSearchState* s, int32_t vx, int32_t vy) {
    // The kernel adds to the array, so it is cleared once and then collects both planes. The
    // vector is not tested against the window here.
    for (int32_t& c : s->chroma_row_cost) c = 0;
    const int32_t rs = s->ref_stride >> 1, cs = s->cur_stride >> 1;
    for (int p = 1; p <= 2; ++p)
        s->row_sads_add_8x4(At(s->ref[p], vx >> 1, vy >> 1, rs), s->cur[p], rs, cs, s->chroma_row_cost);
}

void MadKeptFieldDetail(const MadContext* ctx, const uint8_t* luma, const uint8_t* chroma1, const uint8_t* chroma2,
                        int32_t stride, int32_t detail[8], int32_t chroma_detail[4]) {
    const MadKernelTable& k = ctx->kernels;
    // Row i is compared with row i + 1, so nine luma rows and five rows of each chroma plane must
    // be readable.
    for (int i = 0; i < 8; ++i) detail[i] = int32_t(k.sad_row_16(MadRow(luma, i, stride), MadRow(luma, i + 1, stride)));
    const int32_t cs = stride >> 1;
    for (int i = 0; i < 4; ++i)
        chroma_detail[i] = int32_t(k.sad_row_8(MadRow(chroma1, i, cs), MadRow(chroma1, i + 1, cs)) +
                                   k.sad_row_8(MadRow(chroma2, i, cs), MadRow(chroma2, i + 1, cs)));
}

// The square pattern moves both fields in opposite directions; the other two searches move ref
// alone.
void MadSquareSearch(MadSearchState* state) { PatternSearch(state, kSquare, MadSymmetricMatchCost); }
void MadHexagonSearch(MadSearchState* state) { PatternSearch(state, kHexagon, MadMatchCost); }
void MadDiamondSearch(MadSearchState* state) { PatternSearch(state, kDiamond, MadMatchCost); }

void MadSetSearchWindow(MadSearchState* s, const MadContext* ctx, int32_t bx, int32_t by) {
    const int32_t xg = MadGridX(ctx, bx), yg = MadGridY(ctx, by);
    if (bx == ctx->blocks_x - 1) {
        s->min_vx = 16 - xg;
        s->max_vx = 0;
    } else {
        s->min_vx = -xg;
        // Keeps the 16 columns inside the picture: with width 720 and xg = 96, vx runs from -96 to
        // 608, and 96 + 608 + 16 = 720.
        s->max_vx = ctx->width - 16 - xg;
    }
    if (by == ctx->blocks_y - 1) {
        s->min_vy = 8 - yg;
        s->max_vy = 0;
    } else {
        s->min_vy = -yg;
        // Rows are counted in one field, half the picture height, and a block is 8 of them tall.
        s->max_vy = (ctx->height >> 1) - 8 - yg;
    }
}

void MadBlockPlanes(const MadContext* ctx, int32_t bx, int32_t by, int32_t stride, const uint8_t* luma,
                    const uint8_t* chroma1, const uint8_t* chroma2, int32_t last_row, const uint8_t** luma_out,
                    const uint8_t** chroma1_out, const uint8_t** chroma2_out) {
    const bool last_y = by == ctx->blocks_y - 1, last_x = bx == ctx->blocks_x - 1;
    const int32_t y = last_y ? last_row : (ctx->coarse_grid_y ? 6 * by : 4 * by);
    const int32_t yc = last_y ? last_row >> 1 : (ctx->coarse_grid_y ? 3 * by : 2 * by);
    // The last column is placed against the right edge instead of on the grid step, so it may
    // overlap its neighbour by more; width 720 puts it at 704.
    const int32_t x = last_x ? ctx->width - 16 : (ctx->coarse_grid_x ? 12 * bx : 8 * bx);
    const int32_t xc = last_x ? ctx->chroma_width - 8 : (ctx->coarse_grid_x ? 6 * bx : 4 * bx);
    *luma_out = At(luma, x, y, stride);
    *chroma1_out = At(chroma1, xc, yc, stride >> 1);
    *chroma2_out = At(chroma2, xc, yc, stride >> 1);
}

int32_t MadCandidateSeen(const int32_t (*list)[2], int32_t count, int32_t vx, int32_t vy) {
    // An empty list yields 0, so the first candidate always counts as new.
    for (int32_t i = 0; i < count; ++i)
        if (list[i][0] == vx && list[i][1] == vy) return 1;
    return 0;
}
