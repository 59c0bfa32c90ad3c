// The interpolator's processor probe: cpuid leaves 0, 1 and 0x80000001 and the
// trial of one SSE and one SSE2 instruction, turned into its feature word.
#pragma once
#include <cstdint>

struct BfiCpuInfo {
    char vendor[16];                              // 12 characters of leaf 0 (EBX, EDX, ECX), then a zero word
    uint32_t features_edx, features_ecx;          // leaf 1
    uint32_t ext_features_edx, ext_features_ecx;  // leaf 0x80000001, or 0
};

// Feature word bits.
enum : uint32_t {
    kBfiFeatureFpu = 0x1,
    kBfiFeatureMmx = 0x2,
    kBfiFeatureCmov = 0x4,
    kBfiFeature3dnow = 0x8,
    kBfiFeatureMmxExt = 0x10,
    kBfiFeatureSse = 0x20,
    kBfiFeature3dnowExt = 0x40,
    kBfiFeatureSse2 = 0x80,
    kBfiFeatureHtt = 0x100,
    kBfiFeatureSse3 = 0x200,
    kBfiFeatureLongMode = 0x400,
    kBfiFeatureSsse3 = 0x4000,
    kBfiFeatureSse41 = 0x8000,
    kBfiFeatureSse42 = 0x10000,
    kBfiFeatureXop = 0x20000,
    kBfiFeatureAvx2 = 0x40000,  // leaf 7 EBX bit 5, with the 256-bit registers saved by the system
};

// Fills info and returns 1; returns 0 and leaves info alone without cpuid.
int32_t BfiCpuid(BfiCpuInfo* info);
// The feature word; 0 without cpuid.
uint32_t BfiGetCpuFlags();
