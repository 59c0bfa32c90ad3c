// The processor probe of kmad, on the platform layer's cpuid and guarded
// trial instructions.
#include <cstring>

#include "MadInternal.h"
#include "platform/cpu.h"

int32_t MadCpuid(MadCpuInfo* info) {
  if (!kv::cpu::HasCpuid()) return 0;
  char vendor[13];
  kv::cpu::VendorString(vendor);
  std::memcpy(info->vendor, vendor, 12);
  info->zero = 0;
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

// The vendor with its terminating zero against a 12-character name.
bool VendorIs(const MadCpuInfo& info, const char* name) {
  return std::memcmp(info.vendor, name, 12) == 0 && info.zero == 0;
}

}  // namespace

uint32_t MadGetCpuFlags() {
  MadCpuInfo info;
  std::memset(&info, 0, sizeof info);
  if (!MadCpuid(&info)) return 0;
  const uint32_t edx = info.features_edx, ecx = info.features_ecx, xedx = info.ext_features_edx;
  uint32_t flags = Bit(edx, 0, kMadCpuFpu) | Bit(edx, 23, kMadCpuMmx) | Bit(edx, 15, kMadCpuCmov) |
                   Bit(edx, 25, kMadCpuSse) | Bit(edx, 26, kMadCpuSse2) | Bit(edx, 28, kMadCpuHtt) |
                   Bit(ecx, 0, kMadCpuSse3) | Bit(ecx, 9, kMadCpuSsse3) | Bit(ecx, 19, kMadCpuSse41) |
                   Bit(ecx, 20, kMadCpuSse42) | Bit(info.ext_features_ecx, 11, kMadCpuXop);
  if (VendorIs(info, "AuthenticAMD"))
    flags |= Bit(xedx, 31, kMadCpu3dnow) | Bit(xedx, 30, kMadCpu3dnowExt) | Bit(xedx, 29, kMadCpuLongMode);
  if (VendorIs(info, "CyrixInstead")) flags |= Bit(xedx, 22, kMadCpuCyrixMmx);
  // Both trials run whatever the bits say; only an illegal-instruction fault
  // withdraws a reported feature.
  if (!kv::cpu::TrialKeepsFeature(kv::cpu::RunTrial(kv::cpu::Trial::Sse))) flags &= ~kMadCpuSse;
  if (!kv::cpu::TrialKeepsFeature(kv::cpu::RunTrial(kv::cpu::Trial::Sse2))) flags &= ~kMadCpuSse2;
  return flags;
}
