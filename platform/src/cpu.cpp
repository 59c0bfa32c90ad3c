/*
 * Answers processor queries through CPUID and runs trials, each through a hook when one is set and
 * otherwise on the real system. ExtendedFeatures and VendorString go through Cpuid, so its hook
 * shapes their answers too.
 */
#include "platform/cpu.h"

#include <atomic>
#include <cstring>

#include "cpu_trial.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kv::cpu {
namespace {

std::atomic<CpuidHook> g_cpuid_hook{nullptr};
std::atomic<TrialHook> g_trial_hook{nullptr};

CpuidRegs RealCpuid(uint32_t leaf, uint32_t subleaf) {
    CpuidRegs r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
    (void)subleaf;
#endif
    return r;
}

}  // namespace

bool HasCpuid() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

CpuidRegs Cpuid(uint32_t leaf, uint32_t subleaf) {
    if (CpuidHook hook = g_cpuid_hook.load(std::memory_order_acquire)) return hook(leaf, subleaf);
    return RealCpuid(leaf, subleaf);
}

CpuidRegs ExtendedFeatures() {
    // Leaf 0x80000000 reports the highest extended leaf; a processor that stops short of
    // 0x80000001 gets default registers, as its answer to an unsupported leaf would mean nothing.
    if (Cpuid(0x80000000u).eax < 0x80000001u) return CpuidRegs{};
    return Cpuid(0x80000001u);
}

void VendorString(char out[13]) {
    CpuidRegs r = Cpuid(0, 0);
    // The twelve characters lie in EBX, EDX, ECX, in that order, and carry no terminator of their
    // own.
    std::memcpy(out + 0, &r.ebx, 4);
    std::memcpy(out + 4, &r.edx, 4);
    std::memcpy(out + 8, &r.ecx, 4);
    out[12] = '\0';
}

uint32_t RunTrial(Trial trial) {
    if (TrialHook hook = g_trial_hook.load(std::memory_order_acquire)) return hook(trial);
    return RunSystemTrial(static_cast<uint32_t>(trial));
}

void SetCpuidHook(CpuidHook hook) { g_cpuid_hook.store(hook, std::memory_order_release); }
void SetTrialHook(TrialHook hook) { g_trial_hook.store(hook, std::memory_order_release); }

}  // namespace kv::cpu
