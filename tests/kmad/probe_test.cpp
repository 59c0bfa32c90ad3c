// The processor probe: cpuid results and trial outcomes presented through the
// platform layer's hooks, mapped to the library's own feature word, and the
// kernel table a created context then holds.
#include <gtest/gtest.h>

#include <cstring>

#include "MadTestSupport.h"
#include "platform/cpu.h"

namespace {

// Runs the library's feature detection against a made-up processor, so the results do not depend
// on the host. The fixture resets one shared record and installs two hooks that read it; a test
// then edits the record and calls the library, which sees the edits on its next probe. The first
// three tests check the feature word itself, and the last checks the kernels a new context picks
// from it.
struct FakeCpu {
    char vendor[13] = "GenuineIntel";
    uint32_t edx = 0, ecx = 0, max_ext = 0x80000001u, ext_edx = 0, ext_ecx = 0;
    uint32_t sse_trial = kv::cpu::kTrialExecuted, sse2_trial = kv::cpu::kTrialExecuted;
    int trials = 0;
};
FakeCpu g_cpu;

kv::cpu::CpuidRegs FakeCpuid(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0) {
        r.eax = 1;
        // The vendor text is spread over EBX, EDX, ECX in that order: "Genu", "ineI", "ntel".
        std::memcpy(&r.ebx, g_cpu.vendor, 4);
        std::memcpy(&r.edx, g_cpu.vendor + 4, 4);
        std::memcpy(&r.ecx, g_cpu.vendor + 8, 4);
    } else if (leaf == 1) {
        r.edx = g_cpu.edx;
        r.ecx = g_cpu.ecx;
    } else if (leaf == 0x80000000u) {
        r.eax = g_cpu.max_ext;
    } else if (leaf == 0x80000001u) {
        r.edx = g_cpu.ext_edx;
        r.ecx = g_cpu.ext_ecx;
    }
    return r;
}

uint32_t FakeTrial(kv::cpu::Trial t) {
    // Counted before the outcome is chosen, so a trial that reports a fault still counts.
    ++g_cpu.trials;
    return t == kv::cpu::Trial::Sse ? g_cpu.sse_trial : g_cpu.sse2_trial;
}

class MadProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // The record outlives each test, so bits, vendor and trial count must be cleared here.
        g_cpu = FakeCpu{};
        kv::cpu::SetCpuidHook(FakeCpuid);
        kv::cpu::SetTrialHook(FakeTrial);
    }
    void TearDown() override {
        kv::cpu::SetCpuidHook(nullptr);
        kv::cpu::SetTrialHook(nullptr);
    }
};

TEST_F(MadProbe, Leaf1BitsMapToTheLibraryLayout) {
    struct Case {
        uint32_t edx, ecx, expect;
    };
    const Case cases[] = {
        {1u << 0, 0, kMadCpuFpu},
        {1u << 23, 0, kMadCpuMmx},
        {1u << 15, 0, kMadCpuCmov},
        {1u << 25, 0, kMadCpuSse},
        {1u << 26, 0, kMadCpuSse2},
        {1u << 28, 0, kMadCpuHtt},
        {0, 1u << 0, kMadCpuSse3},
        {0, 1u << 9, kMadCpuSsse3},
        {0, 1u << 19, kMadCpuSse41},
        {0, 1u << 20, kMadCpuSse42},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x1C3A7u},
    };
    // Both words are overwritten for each row, so no bit carries over; the extended words stay
    // zero throughout.
    for (const Case& c : cases) {
        g_cpu.edx = c.edx;
        g_cpu.ecx = c.ecx;
        EXPECT_EQ(MadGetCpuFlags(), c.expect) << std::hex << c.edx << " " << c.ecx;
    }
}

TEST_F(MadProbe, VendorAndExtendedBits) {
    g_cpu.ext_edx = (1u << 31) | (1u << 30) | (1u << 29) | (1u << 22);
    g_cpu.ext_ecx = 1u << 11;
    EXPECT_EQ(MadGetCpuFlags(), kMadCpuXop);  // any vendor
    // Thirteen bytes include the terminator and fill the array exactly.
    std::memcpy(g_cpu.vendor, "AuthenticAMD", 13);
    EXPECT_EQ(MadGetCpuFlags(), kMadCpuXop | kMadCpu3dnow | kMadCpu3dnowExt | kMadCpuLongMode);
    std::memcpy(g_cpu.vendor, "CyrixInstead", 13);
    EXPECT_EQ(MadGetCpuFlags(), kMadCpuXop | kMadCpuCyrixMmx);
    // Without leaf 0x80000001 the extended words read as zero.
    g_cpu.max_ext = 0x80000000u;
    // The extended bits are still set in the record, so a zero result shows that the reported
    // maximum leaf gates them.
    EXPECT_EQ(MadGetCpuFlags(), 0u);
}

TEST_F(MadProbe, OnlyAnIllegalInstructionFaultWithdrawsSseOrSse2) {
    g_cpu.edx = (1u << 23) | (1u << 25) | (1u << 26);
    g_cpu.sse_trial = kv::cpu::kExceptionIllegalInstruction;
    // SSE2 survives the loss of SSE: each trial withdraws its own bit only.
    EXPECT_EQ(MadGetCpuFlags(), kMadCpuMmx | kMadCpuSse2);
    EXPECT_EQ(g_cpu.trials, 2);  // the SSE2 trial runs after a faulted SSE trial
    g_cpu.sse_trial = kv::cpu::kExceptionPrivilegedInstruction;
    g_cpu.sse2_trial = kv::cpu::kExceptionIllegalInstruction;
    // The privileged-instruction fault leaves SSE in place, while the illegal-instruction fault
    // removes SSE2.
    EXPECT_EQ(MadGetCpuFlags(), kMadCpuMmx | kMadCpuSse);
    // Both trials run even when no bit is reported.
    g_cpu = FakeCpu{};
    MadGetCpuFlags();
    // The reset above zeroed the count, so both trials belong to this single call.
    EXPECT_EQ(g_cpu.trials, 2);
}

TEST_F(MadProbe, CreatedContextHoldsTheFormsOfTheProbedWord) {
    struct Case {
        uint32_t edx;
        uint32_t sse2_trial;
        MadBlockSadFn sad;
        MadHookFn hook;
    };
    // The last two rows report identical bits; only the faulting SSE2 trial moves the expected SAD
    // back to the SSE form.
    const Case cases[] = {
        {0, kv::cpu::kTrialExecuted, MadSad16x8, MadNoHook},
        {1u << 23, kv::cpu::kTrialExecuted, MadSad16x8, MadEmptyMmxState},
        {(1u << 23) | (1u << 25), kv::cpu::kTrialExecuted, MadSad16x8Sse, MadEmptyMmxState},
        {(1u << 23) | (1u << 25) | (1u << 26), kv::cpu::kTrialExecuted, MadSad16x8Sse2, MadEmptyMmxState},
        {(1u << 23) | (1u << 25) | (1u << 26), kv::cpu::kExceptionIllegalInstruction, MadSad16x8Sse, MadEmptyMmxState},
    };
    for (const Case& c : cases) {
        g_cpu.edx = c.edx;
        g_cpu.sse2_trial = c.sse2_trial;
        // The record must be filled before this call, since the context takes its kernels from the
        // probe.
        MadContext* ctx = MadCreate(64, 48, 1, 1);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->kernels.sad_16x8, c.sad);
        EXPECT_EQ(ctx->kernels.after_process, c.hook);
        // Expected in every row, even with no feature bits reported.
        EXPECT_EQ(ctx->kernels.hcopy_chroma_tail_fine, MadHCopyChromaTailFineWide);
        MadDestroy(ctx);
    }
}

}  // namespace
