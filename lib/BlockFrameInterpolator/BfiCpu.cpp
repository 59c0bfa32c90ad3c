#include "BfiCpu.h"

#include <cstring>

#include "platform/cpu.h"

int32_t BfiCpuid(BfiCpuInfo* info) {
  if (!kv::cpu::HasCpuid()) return 0;
  std::memset(info->vendor, 0, sizeof info->vendor);
  kv::cpu::VendorString(info->vendor);
  const kv::cpu::CpuidRegs leaf1 = kv::cpu::Cpuid(1);
  info->features_edx = leaf1.edx;
  info->features_ecx = leaf1.ecx;
  const kv::cpu::CpuidRegs ext = kv::cpu::ExtendedFeatures();
  info->ext_features_edx = ext.edx;
  info->ext_features_ecx = ext.ecx;
  return 1;
}

namespace {

uint32_t Bit(uint32_t word, int bit, uint32_t feature) { return (word >> bit) & 1u ? feature : 0u; }

// AVX2 counts when leaf 7 reports it and the operating system saves the
// 256-bit registers (OSXSAVE and AVX in leaf 1, XMM and YMM state in XCR0).
bool Avx2Usable(uint32_t leaf1_ecx) {
#if defined(__x86_64__) || defined(__i386__)
  if (kv::cpu::Cpuid(0).eax < 7 || !((leaf1_ecx >> 27) & 1u) || !((leaf1_ecx >> 28) & 1u)) return false;
  if (!((kv::cpu::Cpuid(7, 0).ebx >> 5) & 1u)) return false;
  uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6u) == 6u;
#else
  (void)leaf1_ecx;
  return false;
#endif
}

}  // namespace

uint32_t BfiGetCpuFlags() {
  BfiCpuInfo info{};
  if (!BfiCpuid(&info)) return 0;
  const uint32_t edx = info.features_edx, ecx = info.features_ecx;
  uint32_t flags = Bit(edx, 0, kBfiFeatureFpu) | Bit(edx, 23, kBfiFeatureMmx) | Bit(edx, 15, kBfiFeatureCmov) |
                   Bit(edx, 25, kBfiFeatureSse) | Bit(edx, 26, kBfiFeatureSse2) | Bit(edx, 28, kBfiFeatureHtt) |
                   Bit(ecx, 0, kBfiFeatureSse3) | Bit(ecx, 9, kBfiFeatureSsse3) | Bit(ecx, 19, kBfiFeatureSse41) |
                   Bit(ecx, 20, kBfiFeatureSse42) | Bit(info.ext_features_ecx, 11, kBfiFeatureXop);
  // The vendor comparisons include the terminating zero.
  if (std::memcmp(info.vendor, "AuthenticAMD", 13) == 0) {
    flags |= Bit(info.ext_features_edx, 31, kBfiFeature3dnow) | Bit(info.ext_features_edx, 30, kBfiFeature3dnowExt) |
             Bit(info.ext_features_edx, 29, kBfiFeatureLongMode);
  }
  if (Avx2Usable(ecx)) flags |= kBfiFeatureAvx2;
  if (std::memcmp(info.vendor, "CyrixInstead", 13) == 0) flags |= Bit(info.ext_features_edx, 22, kBfiFeatureMmxExt);
  // An operating system that does not enable SSE makes the trial fault with an
  // illegal instruction; only that outcome withdraws the feature.
  if (!kv::cpu::TrialKeepsFeature(kv::cpu::RunTrial(kv::cpu::Trial::Sse))) flags &= ~kBfiFeatureSse;
  if (!kv::cpu::TrialKeepsFeature(kv::cpu::RunTrial(kv::cpu::Trial::Sse2))) flags &= ~kBfiFeatureSse2;
  return flags;
}
