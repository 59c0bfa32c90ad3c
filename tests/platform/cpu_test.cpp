/*
 * Checks the processor probe and the feature table, mostly against invented processors. Fake CPUID
 * and trial functions are installed as hooks, so the probing calls answer from them instead of the
 * machine. The hooks outlive the call that sets them, so each test that installs one holds a
 * HookReset to remove them at its end. The decoding tests need no hooks, since they pass register
 * values in directly.
 */
#include "platform/cpu.h"
#include "platform/cpu_features.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// CPUID leaf 0 spreads the vendor name over EBX, EDX and ECX, in that order, and puts the highest
// basic leaf in EAX. Other leaves return r untouched, and the tests rely on those fields being
// zero, so this processor has no extended leaves.
kv::cpu::CpuidRegs FakeIntel(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0) {
        r.eax = 1;
        std::memcpy(&r.ebx, "Genu", 4);
        std::memcpy(&r.edx, "ineI", 4);
        std::memcpy(&r.ecx, "ntel", 4);
    } else if (leaf == 1) {
        r.edx = kv::cpu::kEdxMmx | kv::cpu::kEdxSse;
    }
    return r;
}

uint32_t FaultSse2(kv::cpu::Trial t) {
    return t == kv::cpu::Trial::Sse2 ? kv::cpu::kExceptionIllegalInstruction : kv::cpu::kTrialExecuted;
}

// Clearing the hooks in the destructor also covers a test that leaves early through a failed
// ASSERT.
struct HookReset {
    ~HookReset() {
        kv::cpu::SetCpuidHook(nullptr);
        kv::cpu::SetTrialHook(nullptr);
    }
};

TEST(CpuProbe, RealProcessorReportsSse2AndRunsTrials) {
    ASSERT_TRUE(kv::cpu::HasCpuid());
    // No hook is set here, so the test machine itself must have SSE2.
    EXPECT_NE(kv::cpu::Cpuid(1).edx & kv::cpu::kEdxSse2, 0u);
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kTrialExecuted);
}

TEST(CpuProbe, HooksPresentAnyProcessor) {
    HookReset reset;
    kv::cpu::SetCpuidHook(FakeIntel);
    kv::cpu::SetTrialHook(FaultSse2);
    // Twelve characters of vendor name and the terminator.
    char vendor[13];
    kv::cpu::VendorString(vendor);
    EXPECT_STREQ(vendor, "GenuineIntel");
    EXPECT_EQ(kv::cpu::Cpuid(1).edx & kv::cpu::kEdxSse2, 0u);
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse), kv::cpu::kTrialExecuted);
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kExceptionIllegalInstruction);
}

// Leaf 0x80000000 reports the highest extended leaf in EAX. Here that is 0x80000001, so the
// feature leaf may be read.
kv::cpu::CpuidRegs ExtendedLeafPresent(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0x80000000u) r.eax = 0x80000001u;
    if (leaf == 0x80000001u) {
        r.edx = 0x12345678u;
        r.ecx = 0x9abcdef0u;
    }
    return r;
}

// The highest extended leaf is 0x80000000, one short of the feature leaf, so the all-ones values
// must be ignored and zeros returned.
kv::cpu::CpuidRegs ExtendedLeafAbsent(uint32_t leaf, uint32_t) {
    kv::cpu::CpuidRegs r;
    if (leaf == 0x80000000u) r.eax = 0x80000000u;
    if (leaf == 0x80000001u) r.edx = r.ecx = 0xFFFFFFFFu;  // garbage past the highest leaf
    return r;
}

TEST(CpuProbe, ExtendedFeaturesOnlyWhenTheLeafExists) {
    HookReset reset;
    kv::cpu::SetCpuidHook(ExtendedLeafPresent);
    EXPECT_EQ(kv::cpu::ExtendedFeatures().edx, 0x12345678u);
    EXPECT_EQ(kv::cpu::ExtendedFeatures().ecx, 0x9abcdef0u);
    // Changing the hook takes effect at the next call, so ExtendedFeatures must not keep the
    // earlier registers.
    kv::cpu::SetCpuidHook(ExtendedLeafAbsent);
    EXPECT_EQ(kv::cpu::ExtendedFeatures().edx, 0u);
    EXPECT_EQ(kv::cpu::ExtendedFeatures().ecx, 0u);
}

TEST(CpuProbe, OnlyIllegalInstructionClearsAFeature) {
    struct Case {
        uint32_t code;
        bool keeps;
    };
    const Case cases[] = {
        {kv::cpu::kTrialExecuted, true},
        {kv::cpu::kExceptionIllegalInstruction, false},
        {kv::cpu::kExceptionPrivilegedInstruction, true},
        {0xC0000005u /* access violation */, true},
    };
    for (const Case& c : cases) EXPECT_EQ(kv::cpu::TrialKeepsFeature(c.code), c.keeps) << std::hex << c.code;
}

// Exactly 13 bytes are copied, so vendor must have at least 12 characters before its terminator; a
// shorter literal would be read past its end.
kv::cpu::FeatureRegs Regs(const char* vendor, uint32_t edx, uint32_t ecx, uint32_t ext_edx, uint32_t ext_ecx) {
    kv::cpu::FeatureRegs r{};
    std::memcpy(r.vendor, vendor, 13);
    r.leaf1_edx = edx;
    r.leaf1_ecx = ecx;
    r.ext_edx = ext_edx;
    r.ext_ecx = ext_ecx;
    return r;
}

// Every row of the table, alone in its register, sets exactly the bit a map
// gives it, and only for the vendor the row names.
TEST(CpuFeatureTable, EachRowSetsItsMappedBitForItsVendor) {
    for (const kv::cpu::FeatureSource& s : kv::cpu::kFeatureSources) {
        const kv::cpu::FeatureBit map[] = {{s.feature, 0x40000000u}};
        const uint32_t bit = 1u << s.bit;
        // Only the register named by the row receives the bit; the other three stay 0. The
        // inverted call below turns this round and sets everything except that bit.
        const uint32_t edx = s.reg == kv::cpu::Reg::Leaf1Edx ? bit : 0, ecx = s.reg == kv::cpu::Reg::Leaf1Ecx ? bit : 0;
        const uint32_t xedx = s.reg == kv::cpu::Reg::ExtEdx ? bit : 0, xecx = s.reg == kv::cpu::Reg::ExtEcx ? bit : 0;
        for (const char* vendor : {"GenuineIntel", "AuthenticAMD", "CyrixInstead"}) {
            // GenuineIntel matches neither named vendor, so it gets only the rows marked Any.
            const bool vendor_ok = s.vendor == kv::cpu::Vendor::Any ||
                                   (s.vendor == kv::cpu::Vendor::Amd && std::strcmp(vendor, "AuthenticAMD") == 0) ||
                                   (s.vendor == kv::cpu::Vendor::Cyrix && std::strcmp(vendor, "CyrixInstead") == 0);
            EXPECT_EQ(kv::cpu::DecodeFeatures(Regs(vendor, edx, ecx, xedx, xecx), map), vendor_ok ? 0x40000000u : 0u)
                << int(s.feature) << " " << vendor;
            // Every other bit of every register leaves the row clear.
            EXPECT_EQ(kv::cpu::DecodeFeatures(Regs(vendor, ~edx, ~ecx, ~xedx, ~xecx), map), 0u) << int(s.feature);
        }
    }
    // The vendor comparison takes the terminator: a longer string is another vendor.
    kv::cpu::FeatureRegs amd = Regs("AuthenticAMD", 0, 0, 0xFFFFFFFFu, 0);
    // With every ext_edx bit set, the vendor string alone decides the result.
    const kv::cpu::FeatureBit map[] = {{kv::cpu::Feature::Amd3dnow, 1}};
    EXPECT_EQ(kv::cpu::DecodeFeatures(amd, map), 1u);
    amd.vendor[12] = 'X';
    EXPECT_EQ(kv::cpu::DecodeFeatures(amd, map), 0u);
}

// Shared by the trial hook and the test below, which clears it before each ConfirmByTrials call so
// that the log shows one call only.
std::vector<kv::cpu::Trial> g_trials_run;
uint32_t RecordTrial(kv::cpu::Trial t) {
    g_trials_run.push_back(t);
    return t == kv::cpu::Trial::Sse ? kv::cpu::kExceptionIllegalInstruction : kv::cpu::kExceptionPrivilegedInstruction;
}

TEST(CpuFeatureTable, TrialsRunInMapOrderAndOnlyAnIllegalInstructionClears) {
    HookReset reset;
    kv::cpu::SetTrialHook(RecordTrial);
    const kv::cpu::FeatureBit map[] = {
        {kv::cpu::Feature::Mmx, 0x1}, {kv::cpu::Feature::Sse, 0x2}, {kv::cpu::Feature::Sse2, 0x4}};
    g_trials_run.clear();
    // Sse reports an illegal instruction and loses its bit: 0x7 without 0x2 is 0x5. Sse2 reports a
    // privileged instruction and stays. Mmx has no trial, so it is missing from the log and keeps
    // its bit.
    EXPECT_EQ(kv::cpu::ConfirmByTrials(0x7, map, kv::cpu::TrialWhen::Always), 0x5u);
    EXPECT_EQ(g_trials_run, (std::vector<kv::cpu::Trial>{kv::cpu::Trial::Sse, kv::cpu::Trial::Sse2}));
    g_trials_run.clear();
    // A trial can only clear a bit: Sse2 passes here, yet the word stays 0.
    EXPECT_EQ(kv::cpu::ConfirmByTrials(0x0, map, kv::cpu::TrialWhen::Always), 0x0u);
    EXPECT_EQ(g_trials_run.size(), 2u);  // run whatever the word says
    g_trials_run.clear();
    // 0x5 lacks the Sse bit, so that trial is skipped and only Sse2 runs.
    EXPECT_EQ(kv::cpu::ConfirmByTrials(0x5, map, kv::cpu::TrialWhen::IfReported), 0x5u);
    EXPECT_EQ(g_trials_run, (std::vector<kv::cpu::Trial>{kv::cpu::Trial::Sse2}));
}

TEST(CpuFeatureTable, ProbeReadsTheHookedProcessor) {
    HookReset reset;
    kv::cpu::SetCpuidHook(FakeIntel);
    kv::cpu::SetTrialHook(FaultSse2);
    const kv::cpu::FeatureBit map[] = {
        {kv::cpu::Feature::Mmx, 0x1}, {kv::cpu::Feature::Sse, 0x2}, {kv::cpu::Feature::Sse2, 0x4}};
    // Mmx gives 0x1 and Sse 0x2. The fake processor does not report Sse2, and its trial would
    // fault as well.
    EXPECT_EQ(kv::cpu::ProbeFeatures(map), 0x3u);
    kv::cpu::FeatureRegs regs;
    ASSERT_TRUE(kv::cpu::ReadFeatureRegs(&regs));
    EXPECT_STREQ(regs.vendor, "GenuineIntel");
    EXPECT_EQ(regs.leaf1_edx, kv::cpu::kEdxMmx | kv::cpu::kEdxSse);
    EXPECT_EQ(regs.ext_edx, 0u);
}

}  // namespace
