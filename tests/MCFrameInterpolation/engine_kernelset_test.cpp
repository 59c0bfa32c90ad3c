// The processor probe and the kernel selection by feature word, block size and
// precision.
#include <gtest/gtest.h>

#include <platform/cpu.h>

#include "McfiContext.h"
#include "mcfi_pictures.h"
#include "kernels/MedianCompose.h"
#include "kernels/SubpelKernels.h"
#include "simd/Sse2Kernels.h"

namespace {

using namespace mcfi;

using mcfi_test::Engine;

// Reselects the kernels of one engine for each feature word, so an entry left over from the
// previous word would show up as a mismatch.
TEST(McfiSelectKernels, FeatureWordsPickTheForms) {
    Engine e(McfiCreateEx(128, 96, 0, 0));
    struct Case {
        uint32_t features;
        RowBlendKernel row_blend;
        RowCopyKernel row_copy;
        BlockKernel block_copy_8x8, weighted_8x8, weighted_16x16;
        EndHook end;
        PrefetchKernel prefetch_8x8;
        const ComposeTable* compose_8x8;
        const SadTable* sad_16x16;
    };
    // The 8x8 copy and blend depend on the MMX bit and the 16x16 blend prefers SSE2 over MMX, so
    // SSE2 alone gives a mixed set. The MMX end hook is chosen when either bit is present.
    const Case cases[] = {
        {0, RowBlend, RowCopy, BlockCopy8x8, WeightedBlend8x8, WeightedBlend16x16, EndFrameHook, PrefetchBlock8x8,
         &MedianCompose8x8Table, &SubpelSad16x16Table},
        {kMcfiCpuMmx, RowBlendMmx, RowCopyMmx, BlockCopy8x8Mmx, WeightedBlend8x8Mmx, WeightedBlend16x16Mmx,
         EndFrameHookMmx, PrefetchBlock8x8, &MedianCompose8x8Table, &SubpelSad16x16Table},
        // SSE2 without MMX is possible only through the mask.
        {kMcfiCpuSse2, RowBlendSse2, RowCopy, BlockCopy8x8, WeightedBlend8x8, WeightedBlend16x16Sse2, EndFrameHookMmx,
         PrefetchBlock8x8Sse, &MedianCompose8x8Sse2Table, &SubpelSad16x16Sse2Table},
        {kMcfiCpuMmx | kMcfiCpuSse2, RowBlendSse2, RowCopyMmx, BlockCopy8x8Mmx, WeightedBlend8x8Mmx,
         WeightedBlend16x16Sse2, EndFrameHookMmx, PrefetchBlock8x8Sse, &MedianCompose8x8Sse2Table,
         &SubpelSad16x16Sse2Table},
        // The SSE bit alone changes nothing.
        {kMcfiCpuSse, RowBlend, RowCopy, BlockCopy8x8, WeightedBlend8x8, WeightedBlend16x16, EndFrameHook,
         PrefetchBlock8x8, &MedianCompose8x8Table, &SubpelSad16x16Table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "features " << std::hex << c.features);
        McfiSelectKernels(e.get(), c.features);
        const McfiKernelSet& k = e->kernels;
        const McfiKernelSet& b = e->kernel_bank;
        EXPECT_EQ(k.row_blend, c.row_blend);
        EXPECT_EQ(k.row_copy, c.row_copy);
        EXPECT_EQ(k.block_copy_8x8, c.block_copy_8x8);
        // An engine of 128x96 has 8-pixel blocks, so its size-generic entries must equal the 8x8
        // members.
        EXPECT_EQ(k.block_copy, c.block_copy_8x8);
        EXPECT_EQ(k.weighted_blend_8x8, c.weighted_8x8);
        EXPECT_EQ(k.weighted_blend_16x16, c.weighted_16x16);
        EXPECT_EQ(k.end_frame, c.end);
        EXPECT_EQ(k.prefetch_block_8x8, c.prefetch_8x8);
        EXPECT_EQ(k.compose_views_8x8, ViewsOf(*c.compose_8x8));
        EXPECT_EQ(k.compose_views, k.compose_views_8x8);
        EXPECT_EQ(k.sad_views_16x16, ViewsOf(*c.sad_16x16));
        // View 2 is current because a new engine stores precision 2.
        EXPECT_EQ(k.compose_table, k.compose_views_8x8[2]);
        // The fetch table and the three row kernels below have one expected form for every feature
        // word in the table.
        EXPECT_EQ(k.fetch_views, ViewsOf(SubpelFetch8x8Table));
        EXPECT_EQ(k.field_row_blend, FieldRowBlend);
        EXPECT_EQ(k.nv12_row_blend, Nv12RowBlend);
        EXPECT_EQ(k.nv12_row_split, Nv12RowSplit);
        // The bank holds both sizes but no size-generic entry and no current view.
        EXPECT_EQ(b.sad, nullptr);
        EXPECT_EQ(b.block_copy, nullptr);
        EXPECT_EQ(b.compose_table, nullptr);
        EXPECT_EQ(b.sad_table, nullptr);
        EXPECT_EQ(b.compose_views[0], nullptr);
    }
}

// 1280x720 exceeds both 720 and 576 and so gets 16-pixel blocks. With MMX as the only feature
// allowed, the SAD and compose tables remain the plain ones while the block copy is the MMX form.
TEST(McfiSelectKernels, LargeBlocksUseOnlySixteenBySixteenMembers) {
    Engine e(McfiCreateEx(1280, 720, 0, kMcfiCpuMmx));
    const McfiKernelSet& k = e->kernels;
    EXPECT_EQ(k.compose_views, ViewsOf(MedianCompose16x16Table));
    EXPECT_EQ(k.sad_views, ViewsOf(SubpelSad16x16Table));
    EXPECT_EQ(k.fetch_views, ViewsOf(SubpelFetch16x16Table));
    EXPECT_EQ(k.block_copy, BlockCopy16x16Mmx);
    // The size-generic SAD is entry 0 of the quarter-pixel view, the one with no fraction in
    // either direction.
    EXPECT_EQ(k.sad, SubpelSad16x16Table.QuarterPixelView()[0]);
    EXPECT_EQ(k.prefetch_block, PrefetchBlock16x16);
}

// A processor that reports every feature; the trial instruction raises what
// the test asks for.
uint32_t g_trial_code = 0;
// Only leaf 1 reports features. The extra bit 0 belongs to no feature tested here and must come
// through the probe unchanged.
kv::cpu::CpuidRegs AllFeatures(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 1) r.edx = kMcfiCpuMmx | kMcfiCpuSse | kMcfiCpuSse2 | 1u;
    return r;
}
// Gives the same outcome for every trial instruction, so SSE and SSE2 succeed or fail together.
uint32_t Trial(kv::cpu::Trial) { return g_trial_code; }

TEST(McfiGetCpuFlags, OnlyAnIllegalInstructionClearsAFeature) {
    kv::cpu::SetCpuidHook(AllFeatures);
    kv::cpu::SetTrialHook(Trial);
    g_trial_code = kv::cpu::kExceptionIllegalInstruction;
    // Both SSE bits are cleared by the illegal instruction, while MMX and the unrelated bit
    // survive.
    EXPECT_EQ(McfiGetCpuFlags(), kMcfiCpuMmx | 1u);
    {
        Engine e(McfiCreate(128, 96, 0));
        EXPECT_EQ(e->cpu_flags, kMcfiCpuMmx | 1u);
        EXPECT_EQ(e->kernels.row_blend, RowBlendMmx);
        EXPECT_EQ(e->kernels.compose_views, ViewsOf(MedianCompose8x8Table));
    }
    // A different exception is no proof that the instruction is absent, so all the reported bits
    // stay.
    g_trial_code = kv::cpu::kExceptionPrivilegedInstruction;
    EXPECT_EQ(McfiGetCpuFlags(), kMcfiCpuMmx | kMcfiCpuSse | kMcfiCpuSse2 | 1u);
    g_trial_code = kv::cpu::kTrialExecuted;
    {
        // The processor offers everything now, but the mask removes SSE2, and the row blend falls
        // back to MMX.
        Engine e(McfiCreateEx(128, 96, 0, ~kMcfiCpuSse2));
        EXPECT_EQ(e->cpu_mask, ~kMcfiCpuSse2);
        EXPECT_EQ(e->kernels.row_blend, RowBlendMmx);
    }
    // The hooks would otherwise stay in force and affect engines that later tests create in this
    // process.
    kv::cpu::SetCpuidHook(nullptr);
    kv::cpu::SetTrialHook(nullptr);
}

TEST(McfiSelectKernels, PrecisionPicksTheView) {
    Engine e(McfiCreateEx(128, 96, 0, 0));
    for (int32_t stored : {0, 1, 2, 5}) {
        e->precision = stored;
        McfiSelectViews(e.get());
        // Stored values 1 and 2 select their own view; 0 and out-of-range values such as 5 fall
        // back to view 0.
        const int view = stored == 1 || stored == 2 ? stored : 0;
        EXPECT_EQ(e->kernels.sad_table, e->kernels.sad_views[view]);
        EXPECT_EQ(e->kernels.compose_table, e->kernels.compose_views[view]);
    }
    // Half pixel: fx = 3, fy = 1 is served as fx = 2, fy = 0.
    e->precision = 1;
    McfiSelectViews(e.get());
    // A position is looked up as 4 * fx + fy, so entry 13 of the half-pixel view must be entry 8
    // of the quarter-pixel view: odd fractions are rounded down to even ones.
    EXPECT_EQ(e->kernels.sad_table[4 * 3 + 1], SubpelSad8x8Table.QuarterPixelView()[4 * 2 + 0]);
    e->precision = 0;
    McfiSelectViews(e.get());
    // View 0 ignores fractions, so even the high entry 239 resolves to the member at entry 0.
    EXPECT_EQ(e->kernels.compose_table[239], MedianCompose8x8Table.QuarterPixelView()[0]);
}

}  // namespace
