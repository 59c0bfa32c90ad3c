/*
 * Works out which processor features can be used by checking a snapshot of the CPUID registers
 * against a table of feature sources. ReadFeatureRegs fills the snapshot, DecodeFeatures turns it
 * into the caller's own bit word, and ConfirmByTrials clears the bits whose trial instruction
 * failed. ProbeFeatures runs the three in that order. Avx2Usable stands apart and asks the
 * processor directly.
 */
#include "platform/cpu_features.h"

#include <cstring>
#include <iterator>

namespace kv::cpu {
namespace {

static_assert(std::size(kFeatureSources) == static_cast<size_t>(Feature::kCount));
constexpr bool RowsInFeatureOrder() {
    for (size_t i = 0; i < std::size(kFeatureSources); ++i)
        if (static_cast<size_t>(kFeatureSources[i].feature) != i) return false;
    return true;
}
static_assert(RowsInFeatureOrder(), "SourceOf indexes the table by feature");

uint32_t RegisterOf(const FeatureRegs& regs, Reg reg) {
    switch (reg) {
    case Reg::Leaf1Edx:
        return regs.leaf1_edx;
    case Reg::Leaf1Ecx:
        return regs.leaf1_ecx;
    case Reg::ExtEdx:
        return regs.ext_edx;
    case Reg::ExtEcx:
        return regs.ext_ecx;
    }
    return 0;
}

bool VendorMatches(const FeatureRegs& regs, Vendor vendor) {
    switch (vendor) {
    case Vendor::Any:
        return true;
    case Vendor::Amd:
        // Thirteen bytes take in the zero after the 12 letters, so the vendor field must be
        // terminated and a longer string does not match.
        return std::memcmp(regs.vendor, "AuthenticAMD", 13) == 0;
    case Vendor::Cyrix:
        return std::memcmp(regs.vendor, "CyrixInstead", 13) == 0;
    }
    return false;
}

}  // namespace

bool ReadFeatureRegs(FeatureRegs* regs) {
    if (!HasCpuid()) return false;
    VendorString(regs->vendor);
    const CpuidRegs leaf1 = Cpuid(1);
    regs->leaf1_edx = leaf1.edx;
    regs->leaf1_ecx = leaf1.ecx;
    const CpuidRegs ext = ExtendedFeatures();
    regs->ext_edx = ext.edx;
    regs->ext_ecx = ext.ecx;
    return true;
}

uint32_t DecodeFeatures(const FeatureRegs& regs, std::span<const FeatureBit> map) {
    uint32_t word = 0;
    for (const FeatureBit& m : map) {
        const FeatureSource& s = SourceOf(m.feature);
        if (((RegisterOf(regs, s.reg) >> s.bit) & 1u) && VendorMatches(regs, s.vendor)) word |= m.bit;
    }
    return word;
}

uint32_t ConfirmByTrials(uint32_t word, std::span<const FeatureBit> map, TrialWhen when) {
    for (const FeatureBit& m : map) {
        const FeatureSource& s = SourceOf(m.feature);
        if (!s.trial) continue;
        // A trial can clear a bit but never set one, so an unreported feature loses nothing by
        // skipping it.
        if (when == TrialWhen::IfReported && (word & m.bit) == 0) continue;
        if (!TrialKeepsFeature(RunTrial(*s.trial))) word &= ~m.bit;
    }
    return word;
}

uint32_t ProbeFeatures(std::span<const FeatureBit> map) {
    FeatureRegs regs;
    if (!ReadFeatureRegs(&regs)) return 0;
    return ConfirmByTrials(DecodeFeatures(regs, map), map, TrialWhen::Always);
}

bool Avx2Usable() {
#if defined(__x86_64__) || defined(__i386__)
    if (!HasCpuid() || Cpuid(0).eax < 7) return false;
    const uint32_t leaf1_ecx = Cpuid(1).ecx;
    // Bit 27 says that the system has enabled XGETBV. The instruction below would fault without
    // it, so this test comes first.
    if (!((leaf1_ecx >> 27) & 1u) || !((leaf1_ecx >> 28) & 1u)) return false;
    if (!((Cpuid(7, 0).ebx >> 5) & 1u)) return false;
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // Bits 1 and 2 say that the system saves the SSE and the AVX registers. Both are needed: a
    // value of 2 fails.
    return (lo & 6u) == 6u;
#else
    return false;
#endif
}

}  // namespace kv::cpu
