// The engine's kernel set: a record of kernel and view pointers filled once per
// instance from the processor's features and the block size, with the three
// current views pointed at the requested precision on every process call.
#pragma once
#include <array>
#include <cstdint>

#include "BlockKernel.h"
#include "kernels/SmallKernels.h"

namespace mcfi {

struct McfiContext;

// Three views of one kernel table in the order whole, half, quarter, indexed by
// the engine's stored precision (0 whole, 1 half, 2 quarter).
template <typename Fn>
using ViewTriple = std::array<const Fn*, 3>;

template <typename Fn, std::size_t N>
constexpr ViewTriple<Fn> ViewsOf(const KernelViews<Fn, N>& table) {
    return {table.WholePixelView(), table.HalfPixelView(), table.QuarterPixelView()};
}

struct McfiKernelSet {
    SadKernel sad;
    SadKernel sad_8x8;
    SadKernel sad_16x16;
    const SadKernel* sad_table;
    ViewTriple<SadKernel> sad_views;
    ViewTriple<SadKernel> sad_views_8x8;
    ViewTriple<SadKernel> sad_views_16x16;
    BlockKernel clamped_blend;
    BlockKernel clamped_blend_8x8;
    BlockKernel clamped_blend_16x16;
    const BlockKernel* compose_table;
    ViewTriple<BlockKernel> compose_views;
    ViewTriple<BlockKernel> compose_views_8x8;
    ViewTriple<BlockKernel> compose_views_16x16;
    BlockKernel weighted_blend;
    BlockKernel weighted_blend_8x8;
    BlockKernel weighted_blend_16x16;
    BlockKernel block_copy;
    BlockKernel block_copy_8x8;
    BlockKernel block_copy_16x16;
    const BlockKernel* fetch_table;
    ViewTriple<BlockKernel> fetch_views;
    ViewTriple<BlockKernel> fetch_views_8x8;
    ViewTriple<BlockKernel> fetch_views_16x16;
    RowBlendKernel row_blend;
    FieldRowBlendKernel field_row_blend;
    Nv12RowBlendKernel nv12_row_blend;
    RowAverageKernel row_average;
    RowCopyKernel row_copy;
    Nv12RowSplitKernel nv12_row_split;
    PrefetchKernel prefetch_block;
    PrefetchKernel prefetch_block_8x8;
    PrefetchKernel prefetch_block_16x16;
    PrefetchKernel prefetch_row;
    PrefetchKernel touch_row;
    EndHook end_frame;
};

// Feature bits of the processor feature word (cpuid leaf 1, EDX).
inline constexpr uint32_t kMcfiCpuMmx = 1u << 23;
inline constexpr uint32_t kMcfiCpuSse = 1u << 25;
inline constexpr uint32_t kMcfiCpuSse2 = 1u << 26;

struct McfiCpuRegs {
    uint32_t eax, ebx, ecx, edx;
};
void McfiCpuid(McfiCpuRegs* regs);

// The processor feature word, SSE and SSE2 confirmed by a trial instruction.
uint32_t McfiGetCpuFlags();
// Probes the processor into cpu_flags and selects with cpu_flags & cpu_mask.
void McfiInitKernels(McfiContext* ctx);
// Fills kernel_bank and kernels from a feature word, large_blocks and precision.
void McfiSelectKernels(McfiContext* ctx, uint32_t features);
// Points the three current views of the active set at the stored precision.
void McfiSelectViews(McfiContext* ctx);

}  // namespace mcfi
