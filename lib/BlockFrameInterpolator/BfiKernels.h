// Pixel kernels of the block frame interpolator and the table through which an
// instance calls them.
//
// The portable members define every result; the MMX and SSE members that the
// installers put over some slots compute exactly the same bytes. All kernels
// work on unsigned 8-bit samples, take plain pointers and byte strides, keep no
// state, allocate nothing and cannot fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "BfiCpu.h"  // the feature word whose bits select the kernels

// dst: N x N buffer (row stride N); src: the window's top-left sample.
using BfiInterpFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t stride);
// src: N x N buffer; dst: N rows of N bytes, dst_stride apart.
using BfiStoreFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t dst_stride);
using BfiStoreAvgFn = void (*)(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, int32_t dst_stride);
// Row kernels: rows of `width` bytes from src (src_stride) to dst (dst_stride).
using BfiRowsFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t src_stride, int32_t width, int32_t rows,
                           int32_t dst_stride);
using BfiHookFn = void (*)();
// ref is sampled at the member's half-pel phase, cur is read as it is.
using BfiPhaseSadFn = uint32_t (*)(const uint8_t* ref, const uint8_t* cur, int32_t stride);
using BfiActivityFn = uint32_t (*)(const uint8_t* window, int32_t stride);
using BfiRectSadFn = uint32_t (*)(const uint8_t* a, int32_t stride_a, const uint8_t* b, int32_t stride_b);

// The 45 slots, in the order in which the instance record holds them; the order
// is fixed.
struct BfiKernels {
    BfiInterpFn luma_interp[16];   // by quarter-pel phase k = 4 * qy + qx
    BfiInterpFn chroma_interp[4];  // by half-pel phase p = 2 * hy + hx
    BfiStoreFn fade_store_chroma;
    BfiStoreAvgFn fade_store_chroma_avg;
    BfiStoreFn fade_store_luma;
    BfiStoreAvgFn fade_store_luma_avg;
    BfiRowsFn flush_rows_chroma;
    BfiStoreAvgFn store_chroma_avg;
    BfiStoreFn store_chroma;
    BfiStoreFn store_luma;
    BfiStoreAvgFn store_luma_avg;
    BfiRowsFn flush_rows_luma;
    BfiRowsFn copy_rows;
    BfiHookFn end_hook;           // null unless an MMX or SSE set is installed
    BfiPhaseSadFn luma_sad[4];    // 16x16, by half-pel phase
    BfiPhaseSadFn chroma_sad[4];  // 8x8, by half-pel phase
    BfiActivityFn activity;
    BfiRectSadFn sad_16x8;
    BfiRectSadFn sad_8x16;
    BfiRectSadFn sad_8x4;
    BfiRectSadFn sad_4x8;
};

// A one-buffer store made from a store of two buffers that ignores the second.
template <void (*F)(const uint8_t*, const uint8_t*, uint8_t*, int32_t)>
void BfiSingleSource(const uint8_t* src, uint8_t* dst, int32_t dst_stride) {
    F(src, nullptr, dst, dst_stride);
}

// Portable forms into the composition slots (luma_interp to copy_rows; end_hook
// untouched) and into the matching slots (luma_sad to sad_4x8).
void BfiInitComposeKernels(BfiKernels* k);
void BfiInitMatchKernels(BfiKernels* k);
// MMX and SSE forms over the portable ones, by the given feature word.
// Both do nothing on a processor family without these instruction sets.
void BfiInitSimdKernels(BfiKernels* k, uint32_t features);
void BfiInitMatchKernelsSse(BfiKernels* k, uint32_t features);
// SSE2 forms of the matching slots, over the SSE ones: they need both bits.
void BfiInitMatchKernelsSse2(BfiKernels* k, uint32_t features);
// AVX2 forms of the luma SADs and the activity, over the SSE2 ones: they need
// the SSE, SSE2 and AVX2 bits.
void BfiInitMatchKernelsAvx2(BfiKernels* k, uint32_t features);
// All the installers in order, starting from a zeroed table.
void BfiFillKernels(BfiKernels* k, uint32_t features);
// True when this build carries the MMX and SSE forms.
bool BfiHasSimdKernels();

// Fade weights shared by the portable and the faster forms: the weight of the
// sample already in place, per column (stores) or per row (flushes), out of 8.
inline constexpr int kBfiFadeLuma[8] = {7, 6, 5, 4, 4, 3, 2, 1};
inline constexpr int kBfiFadeChroma[4] = {7, 5, 3, 1};
// Rounding terms of the luma row flush; rows 3 and 4 round the average up.
inline constexpr int kBfiFlushLumaRound[8] = {3, 3, 3, 4, 4, 3, 3, 3};
// Weights (a, b, c, d) of the diagonal quarter-pel phases k = 4 * qy + qx, in
// 16ths (zero rows: phases computed from averages).
inline constexpr int kBfiDiagonal[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {8, 3, 3, 2}, {5, 5, 3, 3}, {3, 8, 2, 3},
    {0, 0, 0, 0}, {5, 3, 5, 3}, {0, 0, 0, 0}, {3, 5, 3, 5}, {0, 0, 0, 0}, {3, 2, 8, 3}, {3, 3, 5, 5}, {2, 3, 3, 8},
};

// Row flush of a block row of N rows (16 luma, 8 chroma): the first N / 2 rows
// are cross-faded by FadeRow(out, buf, width, weight of out, rounding term)
// with the rows the block row above left in the output, the rest are copied;
// never more than `rows` rows.
template <int N, void (*FadeRow)(uint8_t*, const uint8_t*, int32_t, int, int)>
void BfiFlushRows(uint8_t* dst, const uint8_t* src, int32_t src_stride, int32_t width, int32_t rows,
                  int32_t dst_stride) {
    const int n = rows < N ? rows : N;
    for (int r = 0; r < n; ++r) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(r) * dst_stride;
        const uint8_t* s = src + static_cast<ptrdiff_t>(r) * src_stride;
        if (r < N / 2) {
            if constexpr (N == 16)
                FadeRow(d, s, width, kBfiFadeLuma[r], kBfiFlushLumaRound[r]);
            else
                FadeRow(d, s, width, kBfiFadeChroma[r], 3);
        } else if (width > 0) {
            std::memcpy(d, s, static_cast<size_t>(width));
        }
    }
}
