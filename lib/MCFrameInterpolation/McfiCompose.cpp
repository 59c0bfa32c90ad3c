// Vector median, block-row compositing, the line blending below the block rows
// and the chroma planes.
#include <cstring>

#include "McfiContext.h"

namespace mcfi {

namespace {

// Computes the output picture from two inputs: `second`, the earlier one, gets weight 256 - t and
// `first` gets t, with t being timefraction_x256. McfiComposePicture builds one argument template,
// has McfiComposeBlockRow fill a block row from it, moves it down by a block and finally blends
// the lines under the block rows. McfiChromaPlanes works separately and blends without vectors.
// McfiVectorMedian smooths a raw vector field into another one. Planes, strides, flags and time
// must be set in the context before the drawing functions run.
inline uint8_t BlendByte(int a, int b, int32_t w) { return uint8_t(b + (((a - b) * w) >> 8)); }

// Columns [x0, x1) of output line y blended by the frame rule, split screen
// included, or by the field rule.
void BlendLine(McfiContext* ctx, int32_t y, int32_t x0, int32_t x1) {
    if (x1 <= x0) return;
    const McfiKernelSet& k = ctx->kernels;
    const std::ptrdiff_t si = ctx->stride_input, so = ctx->stride_output;
    const int32_t t = ctx->timefraction_x256, w = 256 - t;
    uint8_t* out = ctx->output_planes[0] + y * so;
    const uint8_t* first = ctx->first_planes[0];
    const uint8_t* second = ctx->second_planes[0];
    if (!ctx->field_mode) {
        const uint8_t* a = second + y * si;
        const uint8_t* b = first + y * si;
        // Columns left of the split are copied from `second`. Clamping it to [x0, x1] keeps both
        // lengths from going negative: at width 100 the split is 50, so for columns 96 to 100 it
        // becomes 96 and all of them are blended.
        int32_t split = (ctx->flags & kMcfiSplitScreen) ? (ctx->width >> 1) : 0;
        if (split < x0) split = x0;
        if (split > x1) split = x1;
        k.row_copy(out + x0, a + x0, split - x0);
        k.row_blend(out + split, a + split, b + split, w, x1 - split);
        return;
    }
    if (ctx->output_parity == 0 && y == ctx->height - 1) {
        k.row_copy(out + x0, second + y * si + x0, x1 - x0);
        return;
    }
    // c is the same-parity line, a and b the two nearest lines of the other
    // source, weight that source's weight. The line above the first one is the
    // first line itself.
    const bool other_is_second = ctx->second_offset != 0;
    const uint8_t* other = other_is_second ? second : first;
    const uint8_t* same = other_is_second ? first : second;
    const int32_t weight = other_is_second ? w : t;
    const int16_t off = other_is_second ? ctx->second_offset : ctx->first_offset;
    // The sign of the offset picks the line above or below as the second neighbour. At the
    // picture's edge the clamp makes both neighbours the same line.
    int32_t y2 = off < 0 ? y - 1 : y + 1;
    if (y2 < 0) y2 = 0;
    if (y2 > ctx->height - 1) y2 = ctx->height - 1;
    k.field_row_blend(out + x0, other + y * si + x0, other + y2 * si + x0, same + y * si + x0, weight, x1 - x0);
}

}  // namespace

// Sum of squared distances from k to the nine vectors around (x, y), the centre included. The
// field must be readable one entry beyond the block on every side. 64 bits are needed because a
// single component difference can reach 65535, whose square exceeds 32 signed bits.
int64_t McfiVectorCost(const VectorField* raw, int32_t x, int32_t y, MotionVector k) {
    int64_t cost = 0;
    for (int32_t cx = x - 1; cx <= x + 1; ++cx)
        for (int32_t cy = y - 1; cy <= y + 1; ++cy) {
            const MotionVector& n = raw->At(cx, cy);
            const int64_t dx = int64_t(k.x) - n.x, dy = int64_t(k.y) - n.y;
            cost += dx * dx + dy * dy;
        }
    return cost;
}

// Picks one of the nine existing vectors, the one with the lowest total distance to the others, so
// no new vector is invented. With eight vectors (0, 0) and one (40, 0), the zero vector costs 1600
// and the outlier 12800, so the outlier is dropped. `filtered` must be a different field from
// `raw`, or later blocks would read smoothed neighbours.
void McfiVectorMedian(const VectorField* raw, VectorField* filtered, int32_t y, int32_t x) {
    const MotionVector* best = nullptr;
    int64_t best_cost = 0;
    for (int32_t cx = x - 1; cx <= x + 1; ++cx)
        for (int32_t cy = y - 1; cy <= y + 1; ++cy) {
            const MotionVector& k = raw->At(cx, cy);
            const int64_t c = McfiVectorCost(raw, x, y, k);
            // The strict comparison keeps the first of equal candidates, scanned column by column
            // from the top left, so the result is deterministic.
            if (best == nullptr || c < best_cost) {
                best = &k;
                best_cost = c;
            }
        }
    filtered->At(x, y) = *best;
}

void McfiBuildTemplate(const McfiContext* ctx, BlockKernelArgs* tmpl) {
    // Clears the reserved fields too; the coloc pointers and the slot are filled in per block.
    std::memset(static_cast<void*>(tmpl), 0, sizeof(*tmpl));
    tmpl->dst = ctx->output_planes[0];
    tmpl->ref_a = ctx->second_planes[0];
    tmpl->ref_b = ctx->first_planes[0];
    tmpl->dst_stride = ctx->stride_output;
    tmpl->src_stride = ctx->stride_input;
    // The weight belongs to the earlier picture: a time fraction of 64 gives 192 of 256.
    const int16_t w = int16_t(256 - ctx->timefraction_x256);
    for (auto& lane : tmpl->weight) lane = w;
}

static void AdvanceTemplate(BlockKernelArgs* tmpl, int32_t lines) {
    tmpl->dst += std::ptrdiff_t(lines) * tmpl->dst_stride;
    tmpl->ref_a += std::ptrdiff_t(lines) * tmpl->src_stride;
    tmpl->ref_b += std::ptrdiff_t(lines) * tmpl->src_stride;
}

// `tmpl` must already point at the first line of block row y, while y itself selects the vectors
// and the absolute lines for BlendLine.
void McfiComposeBlockRow(McfiContext* ctx, const VectorField* prev, int32_t y, uint32_t flags,
                         const BlockKernelArgs* tmpl, const VectorField* filtered) {
    const McfiKernelSet& k = ctx->kernels;
    const int32_t bs = filtered->blockwidth, wb = filtered->width_b;
    const int log2 = filtered->log2_blockwidth;
    const int32_t w = tmpl->weight[0], t = 256 - w;
    const std::ptrdiff_t ss = tmpl->src_stride, ds = tmpl->dst_stride;
    const int32_t line0 = y * bs;

    // A time fraction of 12 gives w = 244 and a copy of the earlier picture, 13 gives 243 and is
    // composed; at the other end w = 12 is composed and 11 copies the later one. Fields do not
    // take this shortcut.
    if (!ctx->field_mode && (w > 243 || w < 12)) {
        // Near either end of the interval the nearer picture is copied, over the
        // full width so that columns past the last whole block get the same row.
        const uint8_t* src = w > 243 ? tmpl->ref_a : tmpl->ref_b;
        for (int32_t line = 0; line < bs; ++line) k.row_copy(tmpl->dst + line * ds, src + line * ss, ctx->width);
        return;
    }

    // Only the records of blocks x and x - 1 are in use at once, so four slots reused by x & 3 are
    // enough.
    BlockKernelArgs ring[4];
    const int32_t split_blocks = (flags & kMcfiSplitScreen) ? (wb >> 1) : 0;
    auto run = [&](int32_t x) {
        BlockKernelArgs* rec = &ring[x & 3];
        if (x < split_blocks) {
            // Left of the split the block is copied from the earlier picture without displacement.
            rec->ref_a = rec->coloc_a;
            k.block_copy(rec);
        } else {
            k.compose_table[rec->slot](rec);
        }
    };
    for (int32_t x = 0; x < wb; ++x) {
        const MotionVector vp = prev->At(x, y), vf = filtered->At(x, y);
        // The vector is divided between the pictures by time: A moves by t / 256 of it, B by w /
        // 256 the opposite way. For t = 64 and x = 16, a.x is (1024 + 128) >> 8 = 4 and b.x is
        // (-3072 + 128) >> 8 = -12, together the full 16 quarter pixels. A uses the previous
        // field's vectors, B the current ones. The field offsets are added after scaling and
        // before the clamp, so they count towards its limits.
        MotionVector a{int16_t((vp.x * t + 128) >> 8), int16_t(((vp.y * t + 128) >> 8) + ctx->second_offset), 0};
        MotionVector b{int16_t((vf.x * -w + 128) >> 8), int16_t(((vf.y * -w + 128) >> 8) + ctx->first_offset), 0};
        McfiVectorClamp(&a, x, y, filtered->max_x, filtered->max_y, log2);
        McfiVectorClamp(&b, x, y, filtered->max_x, filtered->max_y, log2);
        BlockKernelArgs* rec = &ring[x & 3];
        *rec = *tmpl;
        const std::ptrdiff_t X = std::ptrdiff_t(x) * bs;
        rec->dst = tmpl->dst + X;
        rec->coloc_a = tmpl->ref_a + X;
        rec->coloc_b = tmpl->ref_b + X;
        // The shift rounds down and the slot holds the remaining fraction: -5 is -2 whole pixels
        // plus 3 quarters.
        rec->ref_a = rec->coloc_a + (a.y >> 2) * ss + (a.x >> 2);
        rec->ref_b = rec->coloc_b + (b.y >> 2) * ss + (b.x >> 2);
        rec->slot = ComposeSlot({a.x, a.y}, {b.x, b.y});
        k.prefetch_block(rec->ref_a, int32_t(ss));
        k.prefetch_block(rec->ref_b, int32_t(ss));
        if ((x & 3) == 0) {
            k.prefetch_block(rec->coloc_a, int32_t(ss));
            k.prefetch_block(rec->coloc_b, int32_t(ss));
        }
        // Each block runs one step late, which gives its prefetches time to work while the next
        // block is prepared. The last block therefore needs its own call after the loop.
        if (x > 0) run(x - 1);
    }
    run(wb - 1);

    // Columns past the last whole block follow the rule of the lines below.
    for (int32_t line = 0; line < bs; ++line) BlendLine(ctx, line0 + line, wb * bs, ctx->width);
}

void McfiBlendRow(McfiContext* ctx, int32_t y, int32_t x0, int32_t x1) { BlendLine(ctx, y, x0, x1); }

// Starts right after the last whole block row: 6 rows of 16 lines leave the lines from 96 on.
void McfiBlendLinesBelow(McfiContext* ctx) {
    const int32_t first_line = McfiBlockRows(ctx) * ctx->cur_field->blockheight;
    for (int32_t y = first_line; y < ctx->height; ++y) McfiBlendRow(ctx, y, 0, ctx->width);
}

int32_t McfiComposePicture(McfiContext* ctx, bool luma) {
    if (!luma) return 0;
    BlockKernelArgs tmpl;
    McfiBuildTemplate(ctx, &tmpl);
    const int32_t rows = McfiBlockRows(ctx);
    for (int32_t y = 0; y < rows; ++y) {
        McfiComposeBlockRow(ctx, ctx->prev_field, y, ctx->flags, &tmpl, ctx->cur_field);
        // Keeps the template in step with y. A block row writes blockwidth lines and this moves by
        // blockheight, so the two must be equal.
        AdvanceTemplate(&tmpl, ctx->cur_field->blockheight);
    }
    McfiBlendLinesBelow(ctx);
    return 0;
}

void McfiAdvanceTemplate(BlockKernelArgs* tmpl, int32_t lines) { AdvanceTemplate(tmpl, lines); }

void McfiChromaPlanes(McfiContext* ctx) {
    const McfiKernelSet& k = ctx->kernels;
    const int32_t w = 256 - ctx->timefraction_x256;
    const bool split = (ctx->flags & kMcfiSplitScreen) != 0;
    const int32_t rows = ctx->height >> 1, cw = ctx->width >> 1;
    const std::ptrdiff_t si = ctx->stride_input, so = ctx->stride_output;
    const std::ptrdiff_t csi = ctx->stride_input >> 1, cso = ctx->stride_output >> 1;
    // The left part kept from `second` under split screen: half of the chroma
    // columns, as whole U,V pairs in the interleaved layout.
    const int32_t left = split ? (cw >> 1) : 0;
    const bool nv12_in = ctx->fourcc_input == kFourccNV12;

    if (ctx->fourcc_output == kFourccNV12) {
        // Only the interleaved plane of an NV12 output is written.
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* out = ctx->output_planes[2] + r * so;
            if (nv12_in) {
                const uint8_t* a = ctx->second_planes[2] + r * si;
                const uint8_t* b = ctx->first_planes[2] + r * si;
                k.row_copy(out, a, 2 * left);
                k.row_blend(out + 2 * left, a + 2 * left, b + 2 * left, w, ctx->width - 2 * left);
            } else {
                const uint8_t* au = ctx->second_planes[1] + r * csi;
                const uint8_t* av = ctx->second_planes[2] + r * csi;
                const uint8_t* bu = ctx->first_planes[1] + r * csi;
                const uint8_t* bv = ctx->first_planes[2] + r * csi;
                for (int32_t i = 0; i < cw; ++i) {
                    // A weight of 256 makes BlendByte return the earlier picture's byte exactly,
                    // so the split needs no separate copy loop.
                    const int32_t wi = i < left ? 256 : w;
                    out[2 * i] = BlendByte(au[i], bu[i], wi);
                    out[2 * i + 1] = BlendByte(av[i], bv[i], wi);
                }
            }
        }
        return;
    }

    if (nv12_in) {
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* u = ctx->output_planes[1] + r * cso;
            uint8_t* v = ctx->output_planes[2] + r * cso;
            const uint8_t* a = ctx->second_planes[2] + r * si;
            const uint8_t* b = ctx->first_planes[2] + r * si;
            // Lengths here count interleaved source bytes, so 2 * left bytes yield `left` samples
            // in each output plane.
            k.nv12_row_split(u, v, a, 2 * left);
            k.nv12_row_blend(u + left, v + left, a + 2 * left, b + 2 * left, w, ctx->width - 2 * left);
        }
        return;
    }
    // Planar to planar: U and V are handled alike, each with the halved strides.
    for (int p = 1; p <= 2; ++p)
        for (int32_t r = 0; r < rows; ++r) {
            uint8_t* out = ctx->output_planes[p] + r * cso;
            const uint8_t* a = ctx->second_planes[p] + r * csi;
            const uint8_t* b = ctx->first_planes[p] + r * csi;
            k.row_copy(out, a, left);
            k.row_blend(out + left, a + left, b + left, w, cw - left);
        }
}

}  // namespace mcfi
