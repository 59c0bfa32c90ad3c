// The processor probe of kmad: the platform layer's feature table mapped onto
// the library's own flag word.
#include <cstring>

#include "MadInternal.h"
#include "platform/cpu_features.h"

namespace {

using kv::cpu::Feature;

constexpr kv::cpu::FeatureBit kMadFeatureMap[] = {
    {Feature::Fpu, kMadCpuFpu},
    {Feature::Mmx, kMadCpuMmx},
    {Feature::Cmov, kMadCpuCmov},
    {Feature::Amd3dnow, kMadCpu3dnow},
    {Feature::CyrixMmxExt, kMadCpuCyrixMmx},
    {Feature::Sse, kMadCpuSse},
    {Feature::Amd3dnowExt, kMadCpu3dnowExt},
    {Feature::Sse2, kMadCpuSse2},
    {Feature::Htt, kMadCpuHtt},
    {Feature::Sse3, kMadCpuSse3},
    {Feature::AmdLongMode, kMadCpuLongMode},
    {Feature::Ssse3, kMadCpuSsse3},
    {Feature::Sse41, kMadCpuSse41},
    {Feature::Sse42, kMadCpuSse42},
    {Feature::Xop, kMadCpuXop},
};

}  // namespace

int32_t MadCpuid(MadCpuInfo* info) {
    kv::cpu::FeatureRegs regs;
    if (!kv::cpu::ReadFeatureRegs(&regs)) return 0;
    std::memcpy(info->vendor, regs.vendor, 12);
    info->zero = 0;
    info->features_edx = regs.leaf1_edx;
    info->features_ecx = regs.leaf1_ecx;
    info->ext_features_edx = regs.ext_edx;
    info->ext_features_ecx = regs.ext_ecx;
    return 1;
}

// Both trials run whatever the bits say; only an illegal-instruction fault
// withdraws a reported feature.
uint32_t MadGetCpuFlags() { return kv::cpu::ProbeFeatures(kMadFeatureMap); }
