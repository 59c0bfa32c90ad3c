// Processor probe support: the cpuid instruction and the guarded trial of one
// instruction that Windows code runs under structured exception handling.
//
// Nothing here caches an answer: each processing library probes when it creates
// an instance and keeps its own feature word. Both the cpuid results and the
// trial outcomes pass through replaceable hooks so that tests can present any
// processor to a library's probe.
#pragma once
#include <cstdint>

namespace kv::cpu {

struct CpuidRegs {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// The instructions a probe may try before trusting a feature bit.
enum class Trial : uint32_t { Sse = 1, Sse2 = 2 };

// Exception codes a trial can end with (their Win32 values).
inline constexpr uint32_t kTrialExecuted = 0;  // no exception
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096u;

// True when the processor has the cpuid instruction (the EFLAGS ID-bit test).
// Always true on x86-64.
bool HasCpuid();

// cpuid with the given leaf and sub-leaf. Goes through the installed hook.
CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf = 0);

// Leaf 0x80000001 (the extended feature bits), or all zero when the processor's
// highest extended leaf is below it.
CpuidRegs ExtendedFeatures();

// The 12-character vendor string of leaf 0 (ebx, edx, ecx), NUL-terminated.
void VendorString(char out[13]);

// Executes the trial instruction and returns the exception code it raised, or
// kTrialExecuted. On Windows the instruction runs under a vectored exception
// handler. Elsewhere SSE and SSE2 are architectural on x86-64 and enabled by
// the kernel, so without a hook the trial always executes.
uint32_t RunTrial(Trial trial);

// The probes' rule for a trial outcome: only an illegal-instruction fault
// clears the feature; any other outcome keeps it.
constexpr bool TrialKeepsFeature(uint32_t code) { return code != kExceptionIllegalInstruction; }

using CpuidHook = CpuidRegs (*)(uint32_t leaf, uint32_t subleaf);
using TrialHook = uint32_t (*)(Trial trial);

// Test seams: install a hook (nullptr restores the real instruction). Set them
// before creating instances; they are read atomically.
void SetCpuidHook(CpuidHook hook);
void SetTrialHook(TrialHook hook);

// Feature bits of leaf 1 that the probes look at.
inline constexpr uint32_t kEdxMmx = 1u << 23;
inline constexpr uint32_t kEdxSse = 1u << 25;
inline constexpr uint32_t kEdxSse2 = 1u << 26;

}  // namespace kv::cpu
