// The engine's small kernels: row kernels (blend, copy, de-interleave), the
// whole-pixel block kernels (copy, clamped and weighted blends), whole-pixel
// block matching, prefetch hooks and the end-of-call hook. Each has a portable
// form; the MMX, SSE and SSE2 forms give the same bytes as the portable ones.
//
// Row kernels do nothing for a count of 0 or less. Weighted blends truncate:
// floor((a * w + b * (256 - w)) / 256).
#pragma once
#include <cstdint>

#include "BlockKernel.h"

namespace mcfi {

using RowBlendKernel = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count);
using FieldRowBlendKernel = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t weight,
                                     int32_t count);
using Nv12RowBlendKernel = void (*)(uint8_t* dst0, uint8_t* dst1, const uint8_t* a, const uint8_t* b, int32_t weight,
                                    int32_t count);
using RowAverageKernel = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t count);
using RowCopyKernel = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);
using Nv12RowSplitKernel = void (*)(uint8_t* dst0, uint8_t* dst1, const uint8_t* src, int32_t count);
using PrefetchKernel = void (*)(const uint8_t* address, int32_t stride_or_length);
using EndHook = void (*)();

// dst[i] = b[i] + ((a[i] - b[i]) * weight >> 8)
void RowBlend(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count);
void RowBlendMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count);
void RowBlendSse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count);
// dst[i] = c[i] + ((a[i] + b[i] - 2 * c[i]) * weight >> 9)
void FieldRowBlend(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t weight, int32_t count);
// Blends count / 2 interleaved pairs: even bytes into dst0, odd bytes into dst1.
void Nv12RowBlend(uint8_t* dst0, uint8_t* dst1, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count);
// dst[i] = (a[i] + b[i]) >> 1
void RowAverage(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t count);
void RowAverageSse(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t count);
void RowCopy(uint8_t* dst, const uint8_t* src, int32_t count);
void RowCopyMmx(uint8_t* dst, const uint8_t* src, int32_t count);
// Splits count / 2 interleaved pairs into dst0 (even bytes) and dst1 (odd bytes).
void Nv12RowSplit(uint8_t* dst0, uint8_t* dst1, const uint8_t* src, int32_t count);

// Block kernels on whole-pixel blocks (BlockKernel form).
void BlockCopy8x8(const BlockKernelArgs* args);
void BlockCopy16x16(const BlockKernelArgs* args);
void BlockCopy8x8Mmx(const BlockKernelArgs* args);
void BlockCopy16x16Mmx(const BlockKernelArgs* args);
void ClampedBlend8x8(const BlockKernelArgs* args);
void ClampedBlend16x16(const BlockKernelArgs* args);
void ClampedBlend8x8Sse(const BlockKernelArgs* args);
void ClampedBlend16x16Sse2(const BlockKernelArgs* args);
void WeightedBlend8x8(const BlockKernelArgs* args);
void WeightedBlend16x16(const BlockKernelArgs* args);
void WeightedBlend8x8Mmx(const BlockKernelArgs* args);
void WeightedBlend16x16Mmx(const BlockKernelArgs* args);
void WeightedBlend16x16Sse2(const BlockKernelArgs* args);

// Whole-pixel block matching; these forms always sum the whole block.
uint32_t Sad8x8Sse(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit);
uint32_t Sad16x16Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit);

// Prefetch hooks: they never change memory or results.
void PrefetchBlock8x8(const uint8_t* address, int32_t stride);
void PrefetchBlock16x16(const uint8_t* address, int32_t stride);
void PrefetchRow(const uint8_t* address, int32_t length);
void PrefetchBlock8x8Sse(const uint8_t* address, int32_t stride);
void PrefetchBlock16x16Sse(const uint8_t* address, int32_t stride);
void PrefetchRowSse(const uint8_t* address, int32_t length);
void TouchRow(const uint8_t* address, int32_t length);

// End-of-call hooks; the MMX one clears the MMX state.
void EndFrameHook();
void EndFrameHookMmx();

}  // namespace mcfi
