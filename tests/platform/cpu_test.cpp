#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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

struct HookReset {
  ~HookReset() {
    kv::cpu::SetCpuidHook(nullptr);
    kv::cpu::SetTrialHook(nullptr);
  }
};

TEST(CpuProbe, RealProcessorReportsSse2AndRunsTrials) {
  ASSERT_TRUE(kv::cpu::HasCpuid());
  EXPECT_NE(kv::cpu::Cpuid(1).edx & kv::cpu::kEdxSse2, 0u);
  EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kTrialExecuted);
}

TEST(CpuProbe, HooksPresentAnyProcessor) {
  HookReset reset;
  kv::cpu::SetCpuidHook(FakeIntel);
  kv::cpu::SetTrialHook(FaultSse2);
  char vendor[13];
  kv::cpu::VendorString(vendor);
  EXPECT_STREQ(vendor, "GenuineIntel");
  EXPECT_EQ(kv::cpu::Cpuid(1).edx & kv::cpu::kEdxSse2, 0u);
  EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse), kv::cpu::kTrialExecuted);
  EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kExceptionIllegalInstruction);
}

kv::cpu::CpuidRegs ExtendedLeafPresent(uint32_t leaf, uint32_t) {
  kv::cpu::CpuidRegs r;
  if (leaf == 0x80000000u) r.eax = 0x80000001u;
  if (leaf == 0x80000001u) { r.edx = 0x12345678u; r.ecx = 0x9abcdef0u; }
  return r;
}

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
  kv::cpu::SetCpuidHook(ExtendedLeafAbsent);
  EXPECT_EQ(kv::cpu::ExtendedFeatures().edx, 0u);
  EXPECT_EQ(kv::cpu::ExtendedFeatures().ecx, 0u);
}

TEST(CpuProbe, OnlyIllegalInstructionClearsAFeature) {
  struct Case { uint32_t code; bool keeps; };
  const Case cases[] = {
      {kv::cpu::kTrialExecuted, true},
      {kv::cpu::kExceptionIllegalInstruction, false},
      {kv::cpu::kExceptionPrivilegedInstruction, true},
      {0xC0000005u /* access violation */, true},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::cpu::TrialKeepsFeature(c.code), c.keeps) << std::hex << c.code;
}

}  // namespace
