// Processor probe and kernel selection.
#include "McfiKernelSet.h"

#include <platform/cpu_features.h>

#include "McfiContext.h"
#include "kernels/SubpelKernels.h"

#include "kernels/MedianCompose.h"
#include "simd/Sse2Kernels.h"

namespace mcfi {

// Reads the processor's feature word and turns it into the table of kernels the engine calls.
// McfiInitKernels probes and masks the features, then McfiSelectKernels fills kernel_bank with
// both block sizes and copies it to the active set, where the entries for the engine's block size
// are chosen. McfiSelectViews finally points the active tables at the stored precision, and
// Process repeats that step for each accepted call. The registers in McfiCpuid serve as input and
// output: eax and ecx go in as leaf and subleaf.
void McfiCpuid(McfiCpuRegs* regs) {
    const kv::cpu::CpuidRegs r = kv::cpu::Cpuid(regs->eax, regs->ecx);
    regs->eax = r.eax;
    regs->ebx = r.ebx;
    regs->ecx = r.ecx;
    regs->edx = r.edx;
}

namespace {

// The engine's word is leaf 1 EDX as reported; only its SSE and SSE2 bits are
// confirmed, and only when reported.
constexpr kv::cpu::FeatureBit kMcfiTrialMap[] = {
    {kv::cpu::Feature::Sse, kMcfiCpuSse},
    {kv::cpu::Feature::Sse2, kMcfiCpuSse2},
};

}  // namespace

uint32_t McfiGetCpuFlags() {
    McfiCpuRegs regs{1, 0, 0, 0};
    McfiCpuid(&regs);
    return kv::cpu::ConfirmByTrials(regs.edx, kMcfiTrialMap, kv::cpu::TrialWhen::IfReported);
}

void McfiInitKernels(McfiContext* ctx) {
    // Keeps the unmasked word; the mask only narrows the selection. A mask of 0 gives the baseline
    // kernels. The mask, large_blocks and precision must be set beforehand.
    ctx->cpu_flags = McfiGetCpuFlags();
    McfiSelectKernels(ctx, ctx->cpu_flags & ctx->cpu_mask);
}

void McfiSelectKernels(McfiContext* ctx, uint32_t features) {
    McfiKernelSet& b = ctx->kernel_bank;
    // Entries not tied to a block size, such as sad and sad_table, stay null in the bank; they are
    // filled in the active set only.
    b = McfiKernelSet{};
    // Entry 0 is the phase with no fractional part in x or y.
    b.sad_8x8 = SubpelSad8x8Table.QuarterPixelView()[0];
    b.sad_16x16 = SubpelSad16x16Table.QuarterPixelView()[0];
    b.sad_views_8x8 = ViewsOf(SubpelSad8x8Table);
    b.sad_views_16x16 = ViewsOf(SubpelSad16x16Table);
    b.clamped_blend_8x8 = ClampedBlend8x8;
    b.clamped_blend_16x16 = ClampedBlend16x16;
    b.compose_views_8x8 = ViewsOf(MedianCompose8x8Table);
    b.compose_views_16x16 = ViewsOf(MedianCompose16x16Table);
    b.weighted_blend_8x8 = WeightedBlend8x8;
    b.weighted_blend_16x16 = WeightedBlend16x16;
    b.block_copy_8x8 = BlockCopy8x8;
    b.block_copy_16x16 = BlockCopy16x16;
    b.fetch_views_8x8 = ViewsOf(SubpelFetch8x8Table);
    b.fetch_views_16x16 = ViewsOf(SubpelFetch16x16Table);
    b.row_blend = RowBlend;
    b.field_row_blend = FieldRowBlend;
    b.nv12_row_blend = Nv12RowBlend;
    b.row_average = RowAverage;
    b.row_copy = RowCopy;
    b.nv12_row_split = Nv12RowSplit;
    b.prefetch_block_8x8 = PrefetchBlock8x8;
    b.prefetch_block_16x16 = PrefetchBlock16x16;
    b.prefetch_row = PrefetchRow;
    b.touch_row = TouchRow;
    b.end_frame = EndFrameHook;

    // Each feature group overwrites what came before, so the order matters: with both bits set,
    // row_blend ends as the SSE2 version, while weighted_blend_8x8 keeps the MMX one.
    if (features & kMcfiCpuMmx) {
        b.end_frame = EndFrameHookMmx;
        b.weighted_blend_8x8 = WeightedBlend8x8Mmx;
        b.weighted_blend_16x16 = WeightedBlend16x16Mmx;
        b.block_copy_8x8 = BlockCopy8x8Mmx;
        b.block_copy_16x16 = BlockCopy16x16Mmx;
        b.row_blend = RowBlendMmx;
        b.row_copy = RowCopyMmx;
    }
    // The SSE2 bit alone opens this group, including the kernels named Sse; a processor word with
    // SSE but not SSE2 gets none of them.
    if (features & kMcfiCpuSse2) {
        // Repeated from the MMX group because a mask can clear the MMX bit and leave SSE2 set; the
        // baseline hook would otherwise remain.
        b.end_frame = EndFrameHookMmx;
        b.sad_8x8 = Sad8x8Sse;
        b.sad_16x16 = Sad16x16Sse2;
        b.clamped_blend_8x8 = ClampedBlend8x8Sse;
        b.clamped_blend_16x16 = ClampedBlend16x16Sse2;
        b.row_average = RowAverageSse;
        b.prefetch_row = PrefetchRowSse;
        b.prefetch_block_8x8 = PrefetchBlock8x8Sse;
        b.prefetch_block_16x16 = PrefetchBlock16x16Sse;
        b.sad_views_8x8 = ViewsOf(SubpelSad8x8Sse2Table);
        b.sad_views_16x16 = ViewsOf(SubpelSad16x16Sse2Table);
        b.compose_views_8x8 = ViewsOf(MedianCompose8x8Sse2Table);
        b.compose_views_16x16 = ViewsOf(MedianCompose16x16Sse2Table);
        b.weighted_blend_16x16 = WeightedBlend16x16Sse2;
        b.row_blend = RowBlendSse2;
    }

    McfiKernelSet& k = ctx->kernels;
    // The copy brings null current views along, so McfiSelectViews has to run after the view
    // triples below are set.
    k = b;
    const bool large = ctx->large_blocks != 0;
    k.sad = large ? b.sad_16x16 : b.sad_8x8;
    k.clamped_blend = large ? b.clamped_blend_16x16 : b.clamped_blend_8x8;
    k.weighted_blend = large ? b.weighted_blend_16x16 : b.weighted_blend_8x8;
    k.block_copy = large ? b.block_copy_16x16 : b.block_copy_8x8;
    k.prefetch_block = large ? b.prefetch_block_16x16 : b.prefetch_block_8x8;
    k.sad_views = large ? b.sad_views_16x16 : b.sad_views_8x8;
    k.compose_views = large ? b.compose_views_16x16 : b.compose_views_8x8;
    k.fetch_views = large ? ViewsOf(SubpelFetch16x16Table) : ViewsOf(SubpelFetch8x8Table);
    McfiSelectViews(ctx);
}

void McfiSelectViews(McfiContext* ctx) {
    McfiKernelSet& k = ctx->kernels;
    // Any stored value other than 1 or 2 falls back to whole pixel, which keeps the index inside
    // the three views.
    const int p = (ctx->precision == 2 || ctx->precision == 1) ? ctx->precision : 0;
    k.sad_table = k.sad_views[p];
    k.compose_table = k.compose_views[p];
    k.fetch_table = k.fetch_views[p];
}

}  // namespace mcfi
