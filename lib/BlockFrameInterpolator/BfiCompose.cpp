// Composition of the output picture from overlapping 16x16 windows, each taken
// from the earlier or the later picture (or their average) at the candidate
// displacement that fits its composed surroundings best.
#include <algorithm>
#include <cstddef>

#include "BfiContext.h"
#include "BfiThreads.h"

namespace {

enum Mode { kNone, kFromA, kFromB, kAverage };

constexpr int32_t kStartCost = 0x100000;

// Whole-pixel rounding of a displacement, halves up: luma and chroma.
int32_t RoundLuma(int32_t v) { return (v + 2) >> 2; }
int32_t RoundChroma(int32_t v) { return (v + 4) >> 3; }

// The window of one picture at a displacement rounded to whole pixels: luma
// and both chroma planes at their top-left samples.
struct Window {
    const uint8_t* y;
    const uint8_t* c[2];
};

// Where one window row is composed: the candidate lists of its instant, its
// row buffers and window buffers, and the lower halves of the window row above
// as the top term reads them (the output rows the row above left, or that
// row's own buffer, which holds the same bytes).
struct RowBuffers {
    const BfiCandidates* candidates;
    uint8_t* rows_y;
    uint8_t* rows_c;
    uint8_t* tmp_y;
    uint8_t* tmp_c;
    const uint8_t* top_y;
    int32_t top_stride_y;
    const uint8_t* top_c[2];
    int32_t top_stride_c;
};

Window WindowAt(const BfiContext* ctx, uint8_t* const pic[3], BfiVector d, int32_t bx, int32_t by) {
    Window w;
    w.y = pic[0] + static_cast<ptrdiff_t>(8 * by + RoundLuma(d.y)) * ctx->stride_y + 8 * bx + RoundLuma(d.x);
    const ptrdiff_t off_c =
        static_cast<ptrdiff_t>(4 * by + RoundChroma(d.y)) * ctx->stride_c + 4 * bx + RoundChroma(d.x);
    w.c[0] = pic[1] + off_c;
    w.c[1] = pic[2] + off_c;
    return w;
}

// One side's area next to the window (right: +8 luma columns, down: +8 luma
// rows) at a neighbour's displacement, compared with the window's half there.
uint32_t HalfMatch(const BfiContext* ctx, const Window& cand, uint8_t* const pic[3], BfiVector r, int32_t bx,
                   int32_t by, bool right) {
    const BfiKernels& k = ctx->kernels;
    const int32_t sy = ctx->stride_y, sc = ctx->stride_c;
    const Window n = WindowAt(ctx, pic, r, bx + (right ? 1 : 0), by + (right ? 0 : 1));
    const ptrdiff_t half_y = right ? 8 : static_cast<ptrdiff_t>(8) * sy;
    const ptrdiff_t half_c = right ? 4 : static_cast<ptrdiff_t>(4) * sc;
    const BfiRectSadFn luma = right ? k.sad_8x16 : k.sad_16x8;
    const BfiRectSadFn chroma = right ? k.sad_4x8 : k.sad_8x4;
    uint32_t s = luma(cand.y + half_y, sy, n.y, sy) >> 1;
    for (int p = 0; p < 2; ++p) s += chroma(cand.c[p] + half_c, sc, n.c[p], sc) >> 1;
    return s;
}

int32_t BfiCandidateCost(const BfiContext* ctx, const RowBuffers& rb, BfiVector d, int32_t bx, int32_t by,
                         uint8_t* const pic[3], int32_t i, int32_t budget, int32_t t8) {
    const BfiKernels& k = ctx->kernels;
    const int32_t sy = ctx->stride_y, sc = ctx->stride_c;
    const Window c = WindowAt(ctx, pic, d, bx, by);
    int64_t sum = 0;
    // Top: the output rows that the window row above left here.
    if (by > 0 && ctx->width - 8 * bx >= 16) {
        sum += k.sad_16x8(c.y, sy, rb.top_y + 8 * bx, rb.top_stride_y);
        for (int p = 0; p < 2; ++p) sum += k.sad_8x4(c.c[p], sc, rb.top_c[p] + 4 * bx, rb.top_stride_c);
    }
    if (sum >= budget) return static_cast<int32_t>(sum);
    // Left: the right half of the window composed just before.
    if (bx > 0) {
        sum += k.sad_8x16(c.y, sy, rb.rows_y + 8 * bx, sy);
        for (int p = 0; p < 2; ++p)
            sum += k.sad_4x8(c.c[p], sc, rb.rows_c + static_cast<ptrdiff_t>(8 * p) * sc + 4 * bx, sc);
    }
    if (sum >= budget) return static_cast<int32_t>(sum);
    // Right and down: what the neighbours' first candidates would place over
    // the window's right and lower halves, weighted by the nearness in time.
    const struct {
        bool present;
        bool right;
        int32_t neighbour;
    } sides[2] = {{bx < ctx->blocks_x - 1, true, i + 1}, {by < ctx->blocks_y - 1, false, i + ctx->blocks_x}};
    for (const auto& side : sides) {
        if (!side.present) continue;
        const BfiCandidates& n = rb.candidates[side.neighbour];
        sum +=
            (static_cast<int64_t>(HalfMatch(ctx, c, ctx->pic_prev, n.disp_prev[0], bx, by, side.right)) * (8 - t8)) >>
            3;
        if (sum >= budget) return static_cast<int32_t>(sum);
        sum += (static_cast<int64_t>(HalfMatch(ctx, c, ctx->pic_cur, n.disp_cur[0], bx, by, side.right)) * t8) >> 3;
        if (side.right && sum >= budget) return static_cast<int32_t>(sum);
    }
    return static_cast<int32_t>(sum);
}

// Interpolates the window of one picture at displacement d into the window
// buffers: luma at tmp_y, chroma planes at tmp_c and tmp_c + 64.
void InterpolateWindow(const BfiContext* ctx, uint8_t* const pic[3], BfiVector d, int32_t bx, int32_t by, uint8_t* luma,
                       uint8_t* chroma) {
    const BfiKernels& k = ctx->kernels;
    k.luma_interp[4 * (d.y & 3) + (d.x & 3)](
        luma, pic[0] + static_cast<ptrdiff_t>(8 * by + (d.y >> 2)) * ctx->stride_y + 8 * bx + (d.x >> 2),
        ctx->stride_y);
    const ptrdiff_t off_c = static_cast<ptrdiff_t>(4 * by + (d.y >> 3)) * ctx->stride_c + 4 * bx + (d.x >> 3);
    const BfiInterpFn fc = k.chroma_interp[2 * ((d.y >> 2) & 1) + ((d.x >> 2) & 1)];
    fc(chroma, pic[1] + off_c, ctx->stride_c);
    fc(chroma + 64, pic[2] + off_c, ctx->stride_c);
}

uint8_t* ChromaRows(const BfiContext* ctx, uint8_t* rows_c, int p, int32_t bx) {
    return rows_c + static_cast<ptrdiff_t>(8 * p) * ctx->stride_c + 4 * bx;
}

void BfiComposeBlock(BfiContext* ctx, const RowBuffers& rb, BfiVector d, int32_t bx, int32_t by, uint8_t* const pic[3],
                     bool same) {
    const BfiKernels& k = ctx->kernels;
    InterpolateWindow(ctx, pic, d, bx, by, rb.tmp_y, rb.tmp_c);
    // The same picture at the same displacement makes both overlapping halves
    // identical, so the plain store loses nothing.
    const bool fade = bx > 0 && !same;
    (fade ? k.fade_store_luma : k.store_luma)(rb.tmp_y, rb.rows_y + 8 * bx, ctx->stride_y);
    for (int p = 0; p < 2; ++p)
        (fade ? k.fade_store_chroma : k.store_chroma)(rb.tmp_c + 64 * p, ChromaRows(ctx, rb.rows_c, p, bx),
                                                      ctx->stride_c);
}

void BfiComposeBlockBidir(BfiContext* ctx, const RowBuffers& rb, BfiVector d_a, BfiVector d_b, int32_t bx, int32_t by) {
    const BfiKernels& k = ctx->kernels;
    InterpolateWindow(ctx, ctx->pic_prev, d_a, bx, by, rb.tmp_y, rb.tmp_c);
    InterpolateWindow(ctx, ctx->pic_cur, d_b, bx, by, rb.tmp_y + 256, rb.tmp_c + 128);
    const bool fade = bx > 0;
    (fade ? k.fade_store_luma_avg : k.store_luma_avg)(rb.tmp_y, rb.tmp_y + 256, rb.rows_y + 8 * bx, ctx->stride_y);
    for (int p = 0; p < 2; ++p)
        (fade ? k.fade_store_chroma_avg : k.store_chroma_avg)(rb.tmp_c + 64 * p, rb.tmp_c + 128 + 64 * p,
                                                              ChromaRows(ctx, rb.rows_c, p, bx), ctx->stride_c);
}

// Rates a candidate of one side and keeps it when its total is strictly lower.
void Rate(const BfiContext* ctx, const RowBuffers& rb, BfiVector d, int32_t bx, int32_t by, uint8_t* const pic[3],
          int32_t i, int32_t t8, int32_t penalty, int32_t* best, BfiVector* chosen) {
    const int32_t total = BfiCandidateCost(ctx, rb, d, bx, by, pic, i, *best - penalty, t8) + penalty;
    if (total < *best) {
        *best = total;
        *chosen = d;
    }
}

void WriteRow(BfiContext* ctx, int32_t by) {
    const BfiKernels& k = ctx->kernels;
    const int32_t os = ctx->out_stride, osc = ctx->out_stride >> 1;
    const int32_t cw = ctx->width >> 1, ch = ctx->height >> 1;
    if (by == 0) {
        k.copy_rows(ctx->out_planes[0], ctx->rows_y, ctx->stride_y, ctx->width, ctx->height < 16 ? ctx->height : 16,
                    os);
        for (int p = 0; p < 2; ++p)
            k.copy_rows(ctx->out_planes[1 + p], ChromaRows(ctx, ctx->rows_c, p, 0), ctx->stride_c, cw, ch < 8 ? ch : 8,
                        osc);
        return;
    }
    k.flush_rows_luma(ctx->out_planes[0] + static_cast<ptrdiff_t>(8 * by) * os, ctx->rows_y, ctx->stride_y, ctx->width,
                      ctx->height - 8 * by, os);
    for (int p = 0; p < 2; ++p)
        k.flush_rows_chroma(ctx->out_planes[1 + p] + static_cast<ptrdiff_t>(4 * by) * osc,
                            ChromaRows(ctx, ctx->rows_c, p, 0), ctx->stride_c, cw, ch - 4 * by, osc);
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// The output rows of window row by when every row has a buffer of its own:
// the lower half of the row above (the rows its flush would have copied),
// cross-faded with this row's upper half; the last row adds its lower half.
// The rows written are the same as the sequential flushes write, and no two
// rows write the same output row.
void WriteBand(const BfiContext* ctx, const BfiLane* lane, uint8_t* const out[3], int32_t by) {
    const BfiKernels& k = ctx->kernels;
    const int32_t os = ctx->out_stride, osc = ctx->out_stride >> 1;
    const int32_t sy = ctx->stride_y, sc = ctx->stride_c;
    const int32_t w = ctx->width, h = ctx->height, cw = w >> 1, ch = h >> 1;
    const uint8_t* mine_y = lane->rows_y + static_cast<ptrdiff_t>(16 * by) * sy;
    const uint8_t* mine_c = lane->rows_c + static_cast<ptrdiff_t>(16 * by) * sc;
    uint8_t* out_y = out[0] + static_cast<ptrdiff_t>(8 * by) * os;
    if (by == 0) {
        k.copy_rows(out_y, mine_y, sy, w, Min(8, h), os);
    } else {
        k.copy_rows(out_y, mine_y - 8 * sy, sy, w, 8, os);
        k.flush_rows_luma(out_y, mine_y, sy, w, Min(8, h - 8 * by), os);
    }
    const bool last = by == ctx->blocks_y - 1;
    if (last) k.copy_rows(out_y + 8 * os, mine_y + 8 * sy, sy, w, std::max(0, Min(8, h - 8 * by - 8)), os);
    for (int p = 0; p < 2; ++p) {
        const uint8_t* rows = mine_c + static_cast<ptrdiff_t>(8 * p) * sc;
        uint8_t* out_c = out[1 + p] + static_cast<ptrdiff_t>(4 * by) * osc;
        if (by == 0) {
            k.copy_rows(out_c, rows, sc, cw, Min(4, ch), osc);
        } else {
            k.copy_rows(out_c, rows - 16 * sc + 4 * sc, sc, cw, 4, osc);
            k.flush_rows_chroma(out_c, rows, sc, cw, Min(4, ch - 4 * by), osc);
        }
        if (last) k.copy_rows(out_c + 4 * osc, rows + 4 * sc, sc, cw, std::max(0, Min(4, ch - 4 * by - 4)), osc);
    }
}

}  // namespace

int32_t BfiPhaseEighths(int32_t num, int32_t den) {
    return static_cast<int32_t>((8 * static_cast<int64_t>(num) + (den >> 1)) / den);
}

namespace {

struct Phase {
    int32_t t8, pen_a, pen_b;
};

// Composes window row by into its row buffers. With progress given, window
// bx starts once the row above has finished windows bx and bx + 1, the last
// that write the columns its top term reads, and, with `filled` given, once
// the lists it reads (up to column bx + 1, rows by - 1 to by + 1) are filled.
void ComposeRow(BfiContext* ctx, const RowBuffers& rb, const Phase& ph, int32_t by, BfiRowProgress* above,
                BfiRowProgress* mine, BfiRowProgress* filled) {
    const int32_t t8 = ph.t8, pen_a = ph.pen_a, pen_b = ph.pen_b;
    const int32_t bw = ctx->blocks_x, bh = ctx->blocks_y;
    const BfiKernels& k = ctx->kernels;
    Mode mode = kNone;
    BfiVector prev_d = {0, 0};
    for (int32_t bx = 0; bx < bw; ++bx) {
        if (filled) filled->WaitAtLeast(Min(bx + 2, bw), bw);
        if (above) above->WaitAtLeast(Min(bx + 2, bw), bw);
        const int32_t i = by * bw + bx;
        const BfiCandidates& c = rb.candidates[i];
        int32_t best_a = kStartCost, best_b = kStartCost;
        // A window whose lists are both empty (a corner of a one-window-high
        // or one-window-wide grid) keeps the zero displacement on both sides.
        BfiVector d_a = {0, 0}, d_b = {0, 0};
        for (int j = 0; j < c.n_prev && best_a >= 200; ++j) {
            Rate(ctx, rb, c.disp_prev[j], bx, by, ctx->pic_prev, i, t8, pen_a, &best_a, &d_a);
        }
        for (int j = 0; j < c.n_cur && best_b >= 200; ++j) {
            Rate(ctx, rb, c.disp_cur[j], bx, by, ctx->pic_cur, i, t8, pen_b, &best_b, &d_b);
        }
        int64_t bidir = 0;
        if (best_a > 1000 && best_b > 1000) {
            const struct { int32_t dx, dy; } diagonals[4] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
            for (const auto& o : diagonals) {
                const int32_t nx = bx + o.dx, ny = by + o.dy;
                if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
                const BfiCandidates& n = rb.candidates[ny * bw + nx];
                BfiVector dc = n.disp_cur[0], dp = n.disp_prev[0];
                BfiClampVector(&dc, bx, by, ctx->height, ctx->width);
                Rate(ctx, rb, dc, bx, by, ctx->pic_cur, i, t8, pen_b, &best_b, &d_b);
                BfiClampVector(&dp, bx, by, ctx->height, ctx->width);
                Rate(ctx, rb, dp, bx, by, ctx->pic_prev, i, t8, pen_a, &best_a, &d_a);
            }
            const Window wa = WindowAt(ctx, ctx->pic_prev, d_a, bx, by);
            const Window wb = WindowAt(ctx, ctx->pic_cur, d_b, bx, by);
            bidir = k.luma_sad[0](wa.y, wb.y, ctx->stride_y);
            for (int p = 0; p < 2; ++p) bidir += k.chroma_sad[0](wa.c[p], wb.c[p], ctx->stride_c);
            bidir >>= 1;
        }
        if (best_a > 1500 && best_b > 1500 && bidir < best_a && bidir < best_b) {
            BfiComposeBlockBidir(ctx, rb, d_a, d_b, bx, by);
            mode = kAverage;
        } else if (best_a < best_b) {
            BfiComposeBlock(ctx, rb, d_a, bx, by, ctx->pic_prev, mode == kFromA && prev_d == d_a);
            mode = kFromA;
            prev_d = d_a;
        } else {
            BfiComposeBlock(ctx, rb, d_b, bx, by, ctx->pic_cur, mode == kFromB && prev_d == d_b);
            mode = kFromB;
            prev_d = d_b;
        }
        if (mine) mine->PublishItem(bx + 1, bw);
    }
}

Phase PhaseOf(int32_t num, int32_t den) {
    const int32_t t8 = BfiPhaseEighths(num, den);
    return {t8, 50 * t8, 50 * (8 - t8)};
}

}  // namespace

// With threads every window row has a buffer of its own and writes its output
// rows as soon as it is finished (the row above is then finished too).
void BfiComposeLaneRow(BfiContext* ctx, BfiLane* lane, int32_t num, int32_t den, uint8_t* const out[3], int32_t thread,
                       int32_t by, BfiRowProgress* filled) {
    const int32_t sy = ctx->stride_y, sc = ctx->stride_c;
    uint8_t* scratch = ctx->threads->scratch + static_cast<ptrdiff_t>(thread) * kBfiScratchBytes;
    RowBuffers rb{};
    rb.candidates = lane->candidates;
    rb.rows_y = lane->rows_y + static_cast<ptrdiff_t>(16 * by) * sy;
    rb.rows_c = lane->rows_c + static_cast<ptrdiff_t>(16 * by) * sc;
    rb.tmp_y = scratch;
    rb.tmp_c = scratch + 512;
    // The row above's lower half: its buffer rows 8-15 (chroma 4-7 of each plane).
    if (by > 0) {
        rb.top_y = rb.rows_y - 8 * sy;
        for (int q = 0; q < 2; ++q) rb.top_c[q] = rb.rows_c - 16 * sc + (8 * q + 4) * sc;
    }
    rb.top_stride_y = sy;
    rb.top_stride_c = sc;
    ComposeRow(ctx, rb, PhaseOf(num, den), by, by > 0 ? &lane->composed[by - 1] : nullptr, &lane->composed[by],
               filled);
    WriteBand(ctx, lane, out, by);
}

void BfiComposeFrame(BfiContext* ctx, int32_t num, int32_t den) {
    if (BfiThreadCount(ctx) > 1) {
        const BfiInstant instant{num, den, {ctx->out_planes[0], ctx->out_planes[1], ctx->out_planes[2]}};
        BfiRunInstants(ctx, &instant, 1, false, true);
        return;
    }
    const Phase phase = PhaseOf(num, den);
    const int32_t os = ctx->out_stride, osc = ctx->out_stride >> 1;
    for (int32_t by = 0; by < ctx->blocks_y; ++by) {
        // The output rows the row above left (read only below the first row).
        const RowBuffers rb = {ctx->candidates,
                               ctx->rows_y,
                               ctx->rows_c,
                               ctx->tmp_y,
                               ctx->tmp_c,
                               ctx->out_planes[0] + static_cast<ptrdiff_t>(8 * by) * os,
                               os,
                               {ctx->out_planes[1] + static_cast<ptrdiff_t>(4 * by) * osc,
                                ctx->out_planes[2] + static_cast<ptrdiff_t>(4 * by) * osc},
                               osc};
        ComposeRow(ctx, rb, phase, by, nullptr, nullptr, nullptr);
        WriteRow(ctx, by);
    }
}
