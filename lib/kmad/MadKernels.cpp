// Portable forms of the kernel table, the word-wide row copies that every
// processor gets, and the selection of the processor-specific forms.
#include <cstdlib>
#include <cstring>

#include "MadInternal.h"

namespace {

// ((8 - w) * d + w * s + 4) >> 3 over the first kWeights.size() pixels, then
// a copy of src up to kLen.
template <int kLen, int... kW>
void HBlend(const uint8_t* src, uint8_t* dst) {
    constexpr int w[] = {kW...};
    constexpr int n = int(sizeof...(kW));
    // The first n bytes of dst are input as well as output, so they must already hold the pixels
    // being faded out. With dst 100, src 180 and weight 1 the result is (700 + 180 + 4) >> 3 =
    // 110. The two weights add up to 8, so the largest value is (8 * 255 + 4) >> 3 = 255 and the
    // narrowing cast loses nothing.
    for (int i = 0; i < n; ++i) dst[i] = uint8_t(((8 - w[i]) * dst[i] + w[i] * src[i] + 4) >> 3);
    for (int i = n; i < kLen; ++i) dst[i] = src[i];
}

// Bytes of dst below kFrom keep their value, which lets a tail copy run beside a blend that owns
// those pixels.
template <int kFrom, int kTo>
void HCopy(const uint8_t* src, uint8_t* dst) {
    for (int i = kFrom; i < kTo; ++i) dst[i] = src[i];
}

// Moves from a towards b in eighths; the 4 rounds to nearest. For a = 100, b = 180, w = 3 it gives
// (500 + 540 + 4) >> 3 = 130.
inline int Blend8(int a, int b, int w) { return ((8 - w) * a + w * b + 4) >> 3; }

// Rows of a vertical kernel: out row i = f_i(a rows, b rows) per column.
template <typename RowFn>
void VRows(uint8_t* dst, int32_t dst_stride, int rows, int32_t width, RowFn&& fn) {
    // A zero or negative width writes nothing and forms no row pointers.
    if (width <= 0) return;
    for (int i = 0; i < rows; ++i) {
        uint8_t* o = MadRow(dst, i, dst_stride);
        for (int32_t x = 0; x < width; ++x) o[x] = uint8_t(fn(i, x));
    }
}

// Output row r is the rounded-up average of source rows r and r + 1, sampled d columns to opposite
// sides so that the line through both samples passes over column x. With d = 2, output column 5
// averages column 7 of row r and column 3 of row r + 1. The source must be readable down to row
// kLast + 1 and |d| pixels beyond both ends of the 16-pixel span.
template <int kFirst, int kLast>
void EdgeTileRows(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    for (int r = kFirst; r <= kLast; ++r) {
        const uint8_t* k0 = MadRow(src, r, src_stride);
        const uint8_t* k1 = MadRow(src, r + 1, src_stride);
        uint8_t* o = MadRow(dst, r, dst_stride);
        for (int x = 0; x < 16; ++x) o[x] = uint8_t((k0[x + d] + k1[x - d] + 1) >> 1);
    }
}

template <int kW, int kH>
uint32_t BlockSad(const uint8_t* a, const uint8_t* b, int32_t sa, int32_t sb) {
    uint32_t s = 0;
    for (int r = 0; r < kH; ++r) {
        const uint8_t* pa = MadRow(a, r, sa);
        const uint8_t* pb = MadRow(b, r, sb);
        for (int x = 0; x < kW; ++x) s += uint32_t(std::abs(int(pa[x]) - int(pb[x])));
    }
    return s;
}

// Sum of absolute differences from the block's own mean, so a flat block scores 0. kShift has to
// be the base-2 logarithm of kW * kH, because the shift stands in for the division.
template <int kW, int kH, int kShift>
uint32_t Activity(const uint8_t* src, int32_t stride) {
    uint32_t t = 0;
    for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW; ++x) t += MadRow(src, r, stride)[x];
    // Adding half the pixel count rounds the mean to nearest: an 8x4 block summing to 1010 gives
    // (1010 + 16) >> 5 = 32.
    const int m = int((t + (1u << (kShift - 1))) >> kShift);
    uint32_t s = 0;
    for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW; ++x) s += uint32_t(std::abs(int(MadRow(src, r, stride)[x]) - m));
    return s;
}

}  // namespace

void MadHBlendLumaCoarse(const uint8_t* src, uint8_t* dst) { HBlend<16, 1, 3, 5, 7>(src, dst); }
void MadHCopyLuma(const uint8_t* src, uint8_t* dst) { HCopy<0, 16>(src, dst); }
void MadHCopyChroma(const uint8_t* src, uint8_t* dst) { HCopy<0, 8>(src, dst); }
// Each tail copy starts where the matching blend stops: 2 for the two-weight chroma blend, 4 for
// the four-weight blends and 8 for the eight-weight luma blend. The pixels before that point are
// left alone.
void MadHCopyChromaTailCoarse(const uint8_t* src, uint8_t* dst) { HCopy<2, 8>(src, dst); }
void MadHBlendLumaFine(const uint8_t* src, uint8_t* dst) { HBlend<16, 1, 2, 3, 4, 4, 5, 6, 7>(src, dst); }
void MadHBlendChromaFine(const uint8_t* src, uint8_t* dst) { HBlend<8, 1, 3, 5, 7>(src, dst); }
void MadHCopyChromaTailFine(const uint8_t* src, uint8_t* dst) { HCopy<4, 8>(src, dst); }
void MadHCopyLumaTailCoarse(const uint8_t* src, uint8_t* dst) { HCopy<4, 16>(src, dst); }
void MadHBlendChromaCoarse(const uint8_t* src, uint8_t* dst) { HBlend<8, 3, 5>(src, dst); }
void MadHCopyLumaTailFine(const uint8_t* src, uint8_t* dst) { HCopy<8, 16>(src, dst); }

// Writes the same six bytes as the portable tail copy, in one 2-byte and one 4-byte move. memcpy
// accepts unaligned pointers but requires that src and dst do not overlap.
void MadHCopyChromaTailCoarseWide(const uint8_t* src, uint8_t* dst) {
    std::memcpy(dst + 2, src + 2, 2);
    std::memcpy(dst + 4, src + 4, 4);
}
void MadHCopyChromaTailFineWide(const uint8_t* src, uint8_t* dst) { std::memcpy(dst + 4, src + 4, 4); }
// Same result as the portable two-weight blend; dst[0] and dst[1] are read before being replaced.
void MadHBlendChromaCoarseWide(const uint8_t* src, uint8_t* dst) {
    dst[0] = uint8_t(Blend8(dst[0], src[0], 3));
    dst[1] = uint8_t(Blend8(dst[1], src[1], 5));
    std::memcpy(dst + 2, src + 2, 2);
    std::memcpy(dst + 4, src + 4, 4);
}

// The first source is ignored; the parameter is there so that the signature matches the vertical
// blends.
void MadVCopy4Rows(uint8_t* dst, int32_t dst_stride, const uint8_t*, const uint8_t* b, int32_t src_stride,
                   int32_t width) {
    VRows(dst, dst_stride, 4, width, [&](int i, int32_t x) { return MadRow(b, i, src_stride)[x]; });
}
void MadVCopy2Rows(uint8_t* dst, int32_t dst_stride, const uint8_t*, const uint8_t* b, int32_t src_stride,
                   int32_t width) {
    VRows(dst, dst_stride, 2, width, [&](int i, int32_t x) { return MadRow(b, i, src_stride)[x]; });
}
void MadVBlendLumaFine(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                       int32_t width) {
    VRows(dst, dst_stride, 4, width, [&](int i, int32_t x) {
        // Weights run 1, 3, 5, 7 down the rows, so row 0 is 7/8 a and row 3 is 7/8 b.
        return Blend8(MadRow(a, i, src_stride)[x], MadRow(b, i, src_stride)[x], 2 * i + 1);
    });
}
void MadVBlendChromaFine(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                         int32_t width) {
    VRows(dst, dst_stride, 2, width, [&](int i, int32_t x) {
        // Two rows only, with weights 3 and 5.
        return Blend8(MadRow(a, i, src_stride)[x], MadRow(b, i, src_stride)[x], 3 + 2 * i);
    });
}
// Joins four rows of a and four rows of b into six by overlapping two: a0, a1, a2 with b0, a3 with
// b1, b2, b3.
void MadVBlendLumaCoarse(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                         int32_t width) {
    VRows(dst, dst_stride, 6, width, [&](int i, int32_t x) {
        switch (i) {
        case 0:
        case 1:
            // The casts to int matter: the lambda's return type is deduced, and every return has
            // to agree with the int from Blend8.
            return int(MadRow(a, i, src_stride)[x]);
        case 2:
            return Blend8(MadRow(a, 2, src_stride)[x], MadRow(b, 0, src_stride)[x], 3);
        case 3:
            return Blend8(MadRow(a, 3, src_stride)[x], MadRow(b, 1, src_stride)[x], 5);
        default:
            // Rows 4 and 5 take b2 and b3, since b starts two rows into the output.
            return int(MadRow(b, i - 2, src_stride)[x]);
        }
    });
}
// Two rows from each source become three: a0, the rounded average of a1 and b0, then b1.
void MadVBlendChromaCoarse(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                           int32_t width) {
    VRows(dst, dst_stride, 3, width, [&](int i, int32_t x) {
        if (i == 0) return int(a[x]);
        if (i == 1) return (MadRow(a, 1, src_stride)[x] + b[x] + 1) >> 1;
        return int(MadRow(b, 1, src_stride)[x]);
    });
}

// Reads nine source rows, 0 to 8, to produce eight.
void MadEdgeTile(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    EdgeTileRows<0, 7>(src, dst, dst_stride, src_stride, d);
}
// For a tile with no usable row above: output row 0 is a plain copy of source row 1, and source
// row 0 is never read.
void MadEdgeTileFirstCopy(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    std::memcpy(dst, MadRow(src, 1, src_stride), 16);
    EdgeTileRows<1, 7>(src, dst, dst_stride, src_stride, d);
}
// Counterpart for the bottom: output row 7 copies source row 7, so source row 8 is never read.
void MadEdgeTileLastCopy(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    EdgeTileRows<0, 6>(src, dst, dst_stride, src_stride, d);
    std::memcpy(MadRow(dst, 7, dst_stride), MadRow(src, 7, src_stride), 16);
}

uint32_t MadSad16x8(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t) {
    return BlockSad<16, 8>(a, b, stride_a, stride_b);
}
uint32_t MadSad8x4(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t) {
    return BlockSad<8, 4>(a, b, stride_a, stride_b);
}
// Overwrites sums[0] to sums[7]. The strides passed on are 0 because each call covers a single
// row.
void MadRowSads16x8(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    for (int r = 0; r < 8; ++r)
        sums[r] = int32_t(BlockSad<16, 1>(MadRow(a, r, stride_a), MadRow(b, r, stride_b), 0, 0));
}
// Adds to sums[0] to sums[3] instead of overwriting them, so the caller must have filled those
// entries first.
void MadRowSadsAdd8x4(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    for (int r = 0; r < 4; ++r)
        sums[r] += int32_t(BlockSad<8, 1>(MadRow(a, r, stride_a), MadRow(b, r, stride_b), 0, 0));
}
uint32_t MadSadRow8(const uint8_t* a, const uint8_t* b) { return BlockSad<8, 1>(a, b, 0, 0); }
uint32_t MadSadRow16(const uint8_t* a, const uint8_t* b) { return BlockSad<16, 1>(a, b, 0, 0); }
uint32_t MadActivity16x8(const uint8_t* src, int32_t stride) { return Activity<16, 8, 7>(src, stride); }
uint32_t MadActivity8x4(const uint8_t* src, int32_t stride) { return Activity<8, 4, 5>(src, stride); }

// Scores direction d with the same pixel pairing that the edge tile averages, so a low cost means
// the averaged pixels resemble each other. It compares seven row pairs within rows 0 to 7,
// reaching |d| pixels past both sides.
uint32_t MadEdgeDirectionCost(const uint8_t* src, int32_t stride, int32_t d) {
    uint32_t cost = 0;
    for (int r = 0; r < 7; ++r) {
        const uint32_t s = BlockSad<16, 1>(MadRow(src, r, stride) + d, MadRow(src, r + 1, stride) - d, 0, 0);
        // Squaring punishes a mismatch concentrated in one row: seven rows of 10 cost 700, one row
        // of 70 costs 4900. A row sum is at most 16 * 255 = 4080, so seven squares stay near 117
        // million and fit in 32 bits.
        cost += s * s;
    }
    return cost;
}

// Needs rows + 1 readable source rows, as each output row averages a source row with the one below
// it, rounding halves up.
void MadLineAverage(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t width,
                    int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s0 = MadRow(src, r, src_stride);
        const uint8_t* s1 = MadRow(src, r + 1, src_stride);
        uint8_t* o = MadRow(dst, r, dst_stride);
        for (int32_t x = 0; x < width; ++x) o[x] = uint8_t((s0[x] + s1[x] + 1) >> 1);
    }
}

// Does nothing; it gives after_process a callable target when no MMX form is installed.
void MadNoHook() {}

// Fills the table with portable forms. It has to come before MadInstallKernels, which replaces
// only some slots; vcopy_4rows and vcopy_2rows, for instance, always keep the forms set here.
void MadInitKernelTable(MadKernelTable* t) {
    t->hblend_luma_coarse = MadHBlendLumaCoarse;
    t->hcopy_luma = MadHCopyLuma;
    t->hcopy_chroma = MadHCopyChroma;
    t->hcopy_chroma_tail_coarse = MadHCopyChromaTailCoarse;
    t->hblend_luma_fine = MadHBlendLumaFine;
    t->hblend_chroma_fine = MadHBlendChromaFine;
    t->hcopy_chroma_tail_fine = MadHCopyChromaTailFine;
    t->hcopy_luma_tail_coarse = MadHCopyLumaTailCoarse;
    t->hblend_chroma_coarse = MadHBlendChromaCoarse;
    t->hcopy_luma_tail_fine = MadHCopyLumaTailFine;
    t->vcopy_4rows = MadVCopy4Rows;
    t->vblend_luma_coarse = MadVBlendLumaCoarse;
    t->vblend_luma_fine = MadVBlendLumaFine;
    t->vcopy_2rows = MadVCopy2Rows;
    t->vblend_chroma_coarse = MadVBlendChromaCoarse;
    t->vblend_chroma_fine = MadVBlendChromaFine;
    t->edge_tile = MadEdgeTile;
    t->edge_tile_first_copy = MadEdgeTileFirstCopy;
    t->edge_tile_last_copy = MadEdgeTileLastCopy;
    t->sad_16x8 = MadSad16x8;
    t->sad_8x4 = MadSad8x4;
    t->row_sads_16x8 = MadRowSads16x8;
    t->row_sads_add_8x4 = MadRowSadsAdd8x4;
    t->sad_row_8 = MadSadRow8;
    t->sad_row_16 = MadSadRow16;
    t->activity_16x8 = MadActivity16x8;
    t->activity_8x4 = MadActivity8x4;
    t->edge_direction_cost = MadEdgeDirectionCost;
    t->line_average = MadLineAverage;
    t->after_process = MadNoHook;
}

// Expects a table that is already filled: with flags 0 only the three word-wide slots are written.
// The blocks run from oldest to newest instruction set and later assignments win, so their order
// must stay.
void MadInstallKernels(MadKernelTable* t, uint32_t flags) {
    t->hcopy_chroma_tail_coarse = MadHCopyChromaTailCoarseWide;
    t->hcopy_chroma_tail_fine = MadHCopyChromaTailFineWide;
    t->hblend_chroma_coarse = MadHBlendChromaCoarseWide;
    // MMX registers share storage with the x87 floating-point registers, which is why the
    // after_process hook changes together with these kernels.
    if (flags & kMadCpuMmx) {
        // The MMX forms use MMX instructions only, so the bit alone installs them.
        t->after_process = MadEmptyMmxState;
        t->hblend_luma_coarse = MadHBlendLumaCoarseMmx;
        t->hcopy_luma = MadHCopyLumaMmx;
        t->hcopy_chroma = MadHCopyChromaMmx;
        t->hblend_luma_fine = MadHBlendLumaFineMmx;
        t->hblend_chroma_fine = MadHBlendChromaFineMmx;
        t->hcopy_luma_tail_coarse = MadHCopyLumaTailCoarseMmx;
        t->hcopy_luma_tail_fine = MadHCopyLumaTailFineMmx;
        t->vblend_luma_coarse = MadVBlendLumaCoarseMmx;
        t->vblend_luma_fine = MadVBlendLumaFineMmx;
        t->vblend_chroma_coarse = MadVBlendChromaCoarseMmx;
        t->vblend_chroma_fine = MadVBlendChromaFineMmx;
    }
    if (flags & kMadCpuSse) {
        // The SSE forms use SSE and MMX instructions only (no 64-bit lane adds).
        t->edge_tile = MadEdgeTileSse;
        t->edge_tile_first_copy = MadEdgeTileFirstCopySse;
        t->edge_tile_last_copy = MadEdgeTileLastCopySse;
        t->sad_16x8 = MadSad16x8Sse;
        t->sad_8x4 = MadSad8x4Sse;
        t->row_sads_16x8 = MadRowSads16x8Sse;
        t->row_sads_add_8x4 = MadRowSadsAdd8x4Sse;
        t->sad_row_8 = MadSadRow8Sse;
        t->sad_row_16 = MadSadRow16Sse;
        t->activity_16x8 = MadActivity16x8Sse;
        t->activity_8x4 = MadActivity8x4Sse;
        t->edge_direction_cost = MadEdgeDirectionCostSse;
        t->line_average = MadLineAverageSse;
    }
    // Overrides slots from both blocks above, such as vblend_luma_fine from MMX and sad_16x8 from
    // SSE. sad_row_8, the edge tiles and line_average are not listed and keep their earlier form.
    if (flags & kMadCpuSse2) {
        // Whole 16-byte rows (or two 8-byte rows) per instruction.
        t->sad_16x8 = MadSad16x8Sse2;
        t->sad_8x4 = MadSad8x4Sse2;
        t->row_sads_16x8 = MadRowSads16x8Sse2;
        t->row_sads_add_8x4 = MadRowSadsAdd8x4Sse2;
        t->sad_row_16 = MadSadRow16Sse2;
        t->activity_16x8 = MadActivity16x8Sse2;
        t->activity_8x4 = MadActivity8x4Sse2;
        t->edge_direction_cost = MadEdgeDirectionCostSse2;
        t->vblend_luma_fine = MadVBlendLumaFineSse2;
        t->vblend_chroma_fine = MadVBlendChromaFineSse2;
    }
}

void MadInitKernels(MadContext* ctx) { MadInitKernelTable(&ctx->kernels); }

// Resets the table first, so nothing from an earlier selection survives: passing 0 after a full
// selection leaves the portable forms plus the word-wide copies. The flags are taken as given,
// without asking the processor, so the caller must pass only what it supports.
uint32_t MadSelectKernelsFor(MadContext* ctx, uint32_t flags) {
    MadInitKernelTable(&ctx->kernels);
    MadInstallKernels(&ctx->kernels, flags);
    return flags;
}

// Installs over the table as it stands, without a reset, so MadInitKernels must have run on this
// context before.
uint32_t MadSelectKernels(MadContext* ctx) {
    const uint32_t flags = MadGetCpuFlags();
    MadInstallKernels(&ctx->kernels, flags);
    return flags;
}
