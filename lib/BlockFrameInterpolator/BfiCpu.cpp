#include "BfiCpu.h"

#include <cstring>

#include "platform/cpu_features.h"

namespace {

using kv::cpu::Feature;

// Where each bit of the interpolator's feature word comes from.
constexpr kv::cpu::FeatureBit kBfiFeatureMap[] = {
    {Feature::Fpu, kBfiFeatureFpu},
    {Feature::Mmx, kBfiFeatureMmx},
    {Feature::Cmov, kBfiFeatureCmov},
    {Feature::Amd3dnow, kBfiFeature3dnow},
    {Feature::CyrixMmxExt, kBfiFeatureMmxExt},
    {Feature::Sse, kBfiFeatureSse},
    {Feature::Amd3dnowExt, kBfiFeature3dnowExt},
    {Feature::Sse2, kBfiFeatureSse2},
    {Feature::Htt, kBfiFeatureHtt},
    {Feature::Sse3, kBfiFeatureSse3},
    {Feature::AmdLongMode, kBfiFeatureLongMode},
    {Feature::Ssse3, kBfiFeatureSsse3},
    {Feature::Sse41, kBfiFeatureSse41},
    {Feature::Sse42, kBfiFeatureSse42},
    {Feature::Xop, kBfiFeatureXop},
};

}  // namespace

int32_t BfiCpuid(BfiCpuInfo* info) {
    kv::cpu::FeatureRegs regs;
    if (!kv::cpu::ReadFeatureRegs(&regs)) return 0;
    std::memset(info->vendor, 0, sizeof info->vendor);
    std::memcpy(info->vendor, regs.vendor, 12);
    info->features_edx = regs.leaf1_edx;
    info->features_ecx = regs.leaf1_ecx;
    info->ext_features_edx = regs.ext_edx;
    info->ext_features_ecx = regs.ext_ecx;
    return 1;
}

// An operating system that does not enable SSE makes a trial fault with an
// illegal instruction; only that outcome withdraws the feature.
uint32_t BfiGetCpuFlags() {
    uint32_t flags = kv::cpu::ProbeFeatures(kBfiFeatureMap);
    if (kv::cpu::Avx2Usable()) flags |= kBfiFeatureAvx2;
    return flags;
}
