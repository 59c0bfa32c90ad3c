// Field synthesis: every block row of the motion grid is assembled in a line
// buffer from its blocks' rows (each from the spatial estimate or from field A
// or B moved by the block's vector), cross-faded horizontally where blocks
// overlap, and then joined to the block row above with a vertical cross-fade.
#include <cstring>
#include <utility>

#include "MadInternal.h"

namespace {

struct PassGeometry {
    int32_t field_rows;  // rows of the missing field this pass writes
    int32_t columns;     // columns of every output row
    int32_t buf_stride;  // line-buffer row stride
    int32_t rows;        // rows per block (8 luma, 4 chroma)
    int32_t regular;     // vertical block step of the grid
};

// The row source of one block row r; `same` tells whether the left block
// contributes the very same pixels.
struct RowSource {
    const uint8_t* src;
    bool same;
};

RowSource LumaSource(const MadContext* c, const MadBlockRecord& rec, const MadBlockRecord* left, int32_t x0, int32_t y0,
                     int r) {
    const uint32_t bit = 1u << r;
    if (rec.spatial_rows & bit)
        return {c->spatial[0] + std::ptrdiff_t(y0 + r) * c->width + x0, left && (left->spatial_rows & bit)};
    const int32_t s = rec.row_src[r];
    const uint8_t* field = s == 1 ? c->field_a[0] : c->field_b[0];
    const int32_t stride = s == 1 ? c->field_a_stride : c->field_b_stride;
    const bool same = left && !(left->spatial_rows & bit) && left->row_src[r] == s &&
                      left->row_dx[r] == rec.row_dx[r] && left->ref_vy[s - 1] == rec.ref_vy[s - 1];
    return {MadRow(field, y0 + r + rec.ref_vy[s - 1], stride) + x0 + rec.row_dx[r], same};
}

RowSource ChromaSource(const MadContext* c, const MadBlockRecord& rec, const MadBlockRecord* left, int plane,
                       int32_t x0, int32_t y0, int r) {
    const uint32_t bit = 1u << r;
    if (rec.spatial_chroma_rows & bit)
        return {c->spatial[plane] + std::ptrdiff_t(y0 + r) * c->chroma_width + x0,
                left && (left->spatial_chroma_rows & bit)};
    const int32_t s = rec.chroma_src[r];
    const uint8_t* field = s == 1 ? c->field_a[plane] : c->field_b[plane];
    const int32_t stride = (s == 1 ? c->field_a_stride : c->field_b_stride) >> 1;
    const int32_t vx = rec.ref_vx[s - 1] >> 1, vy = rec.ref_vy[s - 1] >> 1;
    const bool same = left && !(left->spatial_chroma_rows & bit) && left->chroma_src[r] == s &&
                      (left->ref_vx[s - 1] >> 1) == vx && (left->ref_vy[s - 1] >> 1) == vy;
    return {MadRow(field, y0 + r + vy, stride) + x0 + vx, same};
}

// The output rows of the missing field in one plane.
struct FieldOut {
    uint8_t* base;
    int32_t stride;
    uint8_t* Row(int32_t y) const { return MadRow(base, y, stride); }
};

// Joins the block row in `cur` (origin y0) to the output; prev holds the
// block row above (origin prev_y0). Writes the rows from the end of what the
// joins above wrote, up to the rows the next join (or the final copy) leaves.
void JoinRow(const MadContext* c, bool luma, const PassGeometry& g, const FieldOut& out, const uint8_t* prev,
             const uint8_t* cur, int32_t by, int32_t y0, int32_t prev_y0) {
    const MadKernelTable& k = c->kernels;
    const int32_t half = g.rows / 2, bs = g.buf_stride;
    const bool coarse = c->coarse_grid_y != 0;
    if (by == 0) {
        (luma ? k.vcopy_4rows : k.vcopy_2rows)(out.Row(y0), out.stride, nullptr, cur, bs, g.columns);
        return;
    }
    const bool last = by == c->blocks_y - 1;
    if (last && y0 - prev_y0 != g.regular) {
        // The last block row sits closer to the one above than the grid step:
        // finish the field from the two buffers, the lower block where it starts.
        for (int32_t y = prev_y0 + half; y < g.field_rows; ++y) {
            const uint8_t* src = y >= y0 ? cur + std::ptrdiff_t(y - y0) * bs : prev + std::ptrdiff_t(y - prev_y0) * bs;
            std::memcpy(out.Row(y), src, size_t(g.columns));
        }
        return;
    }
    const uint8_t* a = prev + std::ptrdiff_t(half) * bs;
    if (luma) {
        if (coarse)
            k.vblend_luma_coarse(out.Row(y0 - 2), out.stride, a, cur, bs, g.columns);
        else
            k.vblend_luma_fine(out.Row(y0), out.stride, a, cur, bs, g.columns);
    } else {
        if (coarse)
            k.vblend_chroma_coarse(out.Row(y0 - 1), out.stride, a, cur, bs, g.columns);
        else
            k.vblend_chroma_fine(out.Row(y0), out.stride, a, cur, bs, g.columns);
    }
}

// The luma or the chroma pass over block rows [b0, b1) of the grid, in two
// line buffers. A pass that starts below the first block row first assembles
// the block row above it, whose lower rows its first join needs.
void SynthesizePass(const MadContext* c, bool luma, int32_t b0, int32_t b1, uint8_t* const buffers[2]) {
    const MadKernelTable& k = c->kernels;
    const bool cx = c->coarse_grid_x != 0;
    const int32_t parity_row = c->kept_top ? 1 : 0;
    uint8_t* cur = buffers[1];
    uint8_t* prev = buffers[0];
    const int32_t lw = (c->width + 7) & ~7, cwb = (c->chroma_width + 7) & ~7;
    const int32_t n = c->field_height >> 1;
    const PassGeometry g = luma ? PassGeometry{c->field_height, c->width, lw, 8, c->coarse_grid_y ? 6 : 4}
                                : PassGeometry{n, c->chroma_width, cwb, 4, c->coarse_grid_y ? 3 : 2};
    const FieldOut lout{MadRow(c->out[0], parity_row, c->out_stride), 2 * c->out_stride};
    const FieldOut cout[2] = {{MadRow(c->out[1], parity_row, c->out_chroma_stride), 2 * c->out_chroma_stride},
                              {MadRow(c->out[2], parity_row, c->out_chroma_stride), 2 * c->out_chroma_stride}};
    const MadHRowFn same_op = luma ? (cx ? k.hcopy_luma_tail_coarse : k.hcopy_luma_tail_fine)
                                   : (cx ? k.hcopy_chroma_tail_coarse : k.hcopy_chroma_tail_fine);
    const MadHRowFn blend_op =
        luma ? (cx ? k.hblend_luma_coarse : k.hblend_luma_fine) : (cx ? k.hblend_chroma_coarse : k.hblend_chroma_fine);
    const MadHRowFn first_op = luma ? k.hcopy_luma : k.hcopy_chroma;
    auto origin = [&](int32_t by) {
        if (luma) return MadBlockY(c, by);
        return by == c->blocks_y - 1 ? (c->field_height - 8) >> 1 : (c->coarse_grid_y ? 3 * by : 2 * by);
    };
    // Chroma: buffer rows 0-3 the first plane, 4-7 the second.
    auto build = [&](int32_t by, uint8_t* buf) {
        const int32_t y0 = origin(by);
        for (int32_t bx = 0; bx < c->blocks_x; ++bx) {
            const MadBlockRecord& rec = c->blocks[by * c->blocks_x + bx];
            const MadBlockRecord* left = bx > 0 ? &rec - 1 : nullptr;
            if (luma) {
                const int32_t x0 = MadBlockX(c, bx);
                for (int r = 0; r < 8; ++r) {
                    const RowSource s = LumaSource(c, rec, left, x0, y0, r);
                    (bx == 0 ? first_op : s.same ? same_op : blend_op)(s.src, buf + std::ptrdiff_t(r) * lw + x0);
                }
            } else {
                const int32_t x0 = bx == c->blocks_x - 1 ? c->chroma_width - 8 : (cx ? 6 * bx : 4 * bx);
                for (int r = 0; r < 4; ++r)
                    for (int p = 0; p < 2; ++p) {
                        const RowSource s = ChromaSource(c, rec, left, p + 1, x0, y0, r);
                        (bx == 0  ? first_op
                         : s.same ? same_op
                                  : blend_op)(s.src, buf + std::ptrdiff_t(r + 4 * p) * cwb + x0);
                    }
            }
        }
    };
    int32_t prev_y0 = 0;
    if (b0 > 0) {
        build(b0 - 1, cur);
        prev_y0 = origin(b0 - 1);
        std::swap(cur, prev);
    }
    bool irregular_end = false;
    for (int32_t by = b0; by < b1; ++by) {
        const int32_t y0 = origin(by);
        build(by, cur);
        if (luma) {
            JoinRow(c, true, g, lout, prev, cur, by, y0, prev_y0);
        } else {
            for (int p = 0; p < 2; ++p)
                JoinRow(c, false, g, cout[p], prev + std::ptrdiff_t(4 * p) * cwb, cur + std::ptrdiff_t(4 * p) * cwb, by,
                        y0, prev_y0);
        }
        if (by == c->blocks_y - 1 && by > 0 && y0 - prev_y0 != g.regular) irregular_end = true;
        prev_y0 = y0;
        std::swap(cur, prev);
    }
    if (b1 != c->blocks_y || irregular_end) return;
    if (luma) {
        k.vcopy_4rows(lout.Row(c->field_height - 4), lout.stride, nullptr, prev + std::ptrdiff_t(4) * lw, lw, c->width);
    } else {
        for (int p = 0; p < 2; ++p)
            k.vcopy_2rows(cout[p].Row(n - 2), cout[p].stride, nullptr, prev + std::ptrdiff_t(2 + 4 * p) * cwb, cwb,
                          c->chroma_width);
    }
}

}  // namespace

void MadSynthesizeField(MadContext* c) {
    if (c->blocks_x <= 0 || c->blocks_y <= 0) return;
    uint8_t* const buffers[2] = {c->line_buf[0], c->line_buf[1]};
    SynthesizePass(c, true, 0, c->blocks_y, buffers);
    // The chroma pass goes on with the buffers as the luma pass left them.
    const bool swapped = (c->blocks_y & 1) != 0;
    uint8_t* const next[2] = {buffers[swapped ? 1 : 0], buffers[swapped ? 0 : 1]};
    SynthesizePass(c, false, 0, c->blocks_y, next);
}

void MadSynthesisBandRows(const MadContext* c, int32_t band, int32_t bands, int32_t* first, int32_t* end) {
    const int32_t n = c->blocks_y;
    *end = int32_t(int64_t(n) * (band + 1) / bands);
    *first = int32_t(int64_t(n) * band / bands);
}

void MadSynthesizeBand(MadContext* c, bool luma, int32_t band, int32_t bands, uint8_t* const buffers[2]) {
    if (c->blocks_x <= 0 || c->blocks_y <= 0) return;
    int32_t b0, b1;
    MadSynthesisBandRows(c, band, bands, &b0, &b1);
    SynthesizePass(c, luma, b0, b1, buffers);
}
