// The processor features that the libraries' probes read, one row each: the
// cpuid register and bit that report it, the vendor it is reserved to, and the
// trial instruction that must execute before the bit is believed.
//
// Each library keeps its own feature word with its own bit values; it states
// them as a map from rows of this table to its bits and lets the functions
// below do the reading, the vendor tests and the trials.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/cpu.h"

namespace kv::cpu {

// Where a feature bit is reported: leaf 1 or the extended leaf 0x80000001.
enum class Reg : uint8_t { Leaf1Edx, Leaf1Ecx, ExtEdx, ExtEcx };

// A vendor whose meaning of an extended bit a row takes; Any for every vendor.
enum class Vendor : uint8_t { Any, Amd, Cyrix };

enum class Feature : uint8_t {
    Fpu,
    Mmx,
    Cmov,
    Sse,
    Sse2,
    Htt,
    Sse3,
    Ssse3,
    Sse41,
    Sse42,
    Xop,
    Amd3dnow,
    Amd3dnowExt,
    AmdLongMode,
    CyrixMmxExt,  // extended-leaf EDX bit 22 on a Cyrix part
    CyrixEmmx,    // extended-leaf EDX bit 24 on a Cyrix part
    kCount
};

struct FeatureSource {
    Feature feature;
    Reg reg;
    uint8_t bit;
    Vendor vendor;
    std::optional<Trial> trial;  // the instruction that must run for the bit to hold
};

inline constexpr FeatureSource kFeatureSources[] = {
    {Feature::Fpu, Reg::Leaf1Edx, 0, Vendor::Any, {}},
    {Feature::Mmx, Reg::Leaf1Edx, 23, Vendor::Any, {}},
    {Feature::Cmov, Reg::Leaf1Edx, 15, Vendor::Any, {}},
    {Feature::Sse, Reg::Leaf1Edx, 25, Vendor::Any, Trial::Sse},
    {Feature::Sse2, Reg::Leaf1Edx, 26, Vendor::Any, Trial::Sse2},
    {Feature::Htt, Reg::Leaf1Edx, 28, Vendor::Any, {}},
    {Feature::Sse3, Reg::Leaf1Ecx, 0, Vendor::Any, {}},
    {Feature::Ssse3, Reg::Leaf1Ecx, 9, Vendor::Any, {}},
    {Feature::Sse41, Reg::Leaf1Ecx, 19, Vendor::Any, {}},
    {Feature::Sse42, Reg::Leaf1Ecx, 20, Vendor::Any, {}},
    {Feature::Xop, Reg::ExtEcx, 11, Vendor::Any, {}},
    {Feature::Amd3dnow, Reg::ExtEdx, 31, Vendor::Amd, {}},
    {Feature::Amd3dnowExt, Reg::ExtEdx, 30, Vendor::Amd, {}},
    {Feature::AmdLongMode, Reg::ExtEdx, 29, Vendor::Amd, {}},
    {Feature::CyrixMmxExt, Reg::ExtEdx, 22, Vendor::Cyrix, {}},
    {Feature::CyrixEmmx, Reg::ExtEdx, 24, Vendor::Cyrix, {}},
};

constexpr const FeatureSource& SourceOf(Feature f) { return kFeatureSources[static_cast<size_t>(f)]; }

// One entry of a library's map: the bit of its own word that a row sets.
struct FeatureBit {
    Feature feature;
    uint32_t bit;
};

// The registers a probe reads: the vendor string of leaf 0 (NUL-terminated),
// leaf 1, and leaf 0x80000001 (zero when the processor has no such leaf).
struct FeatureRegs {
    char vendor[13];
    uint32_t leaf1_edx, leaf1_ecx;
    uint32_t ext_edx, ext_ecx;
};

// Fills regs and returns true; false, with regs untouched, without cpuid.
bool ReadFeatureRegs(FeatureRegs* regs);

// The bits of `map` whose rows the registers report, the vendor tests
// included (they compare the whole string with its terminator). No trials.
uint32_t DecodeFeatures(const FeatureRegs& regs, std::span<const FeatureBit> map);

enum class TrialWhen {
    Always,      // every row with a trial runs it, whatever the word holds
    IfReported,  // only when the word holds the row's bit
};

// Runs, in map order, the trial of every row of `map` that has one; a trial
// that ends with an illegal-instruction fault clears that row's bit, any other
// outcome keeps the word as it is.
uint32_t ConfirmByTrials(uint32_t word, std::span<const FeatureBit> map, TrialWhen when);

// ReadFeatureRegs, DecodeFeatures and ConfirmByTrials with every trial run;
// 0 without cpuid.
uint32_t ProbeFeatures(std::span<const FeatureBit> map);

// AVX2 is usable when leaf 7 reports it and the operating system saves the 256-bit registers
// (OSXSAVE and AVX in leaf 1, the XMM and YMM state in XCR0). cpuid goes through the hook, and
// xgetbv runs only when the processor reports leaf 7 and OSXSAVE.
bool Avx2Usable();

}  // namespace kv::cpu
