// The processor probes' trial instructions, run under a vectored exception
// handler so that an instruction the processor lacks is reported, not fatal.
#include <windows.h>

#include "cpu_trial.h"

// Each trial is one instruction between two labels; a fault at the first
// label resumes at the second, which returns.
extern "C" {
void KvTrialSse() __asm__("kv_trial_sse");
void KvTrialSse2() __asm__("kv_trial_sse2");
void KvTrialUndefined() __asm__("kv_trial_undefined");
extern const char KvTrialSseEnd[] __asm__("kv_trial_sse_end");
extern const char KvTrialSse2End[] __asm__("kv_trial_sse2_end");
extern const char KvTrialUndefinedEnd[] __asm__("kv_trial_undefined_end");
}

__asm__(
    ".text\n"
    "kv_trial_sse:\n"
    "  xorps %xmm0, %xmm0\n"
    "kv_trial_sse_end:\n"
    "  ret\n"
    "kv_trial_sse2:\n"
    "  pxor %xmm0, %xmm0\n"
    "kv_trial_sse2_end:\n"
    "  ret\n"
    "kv_trial_undefined:\n"
    "  ud2\n"
    "kv_trial_undefined_end:\n"
    "  ret\n");

namespace kv::cpu {

namespace {

struct TrialCode {
    void (*run)();
    const char* end;
};

const TrialCode kTrials[] = {
    {&KvTrialSse, KvTrialSseEnd},
    {&KvTrialSse2, KvTrialSse2End},
    {&KvTrialUndefined, KvTrialUndefinedEnd},
};

thread_local DWORD t_trialCode = 0;

// Any exception raised by a trial instruction is recorded and the trial
// resumed after it; exceptions elsewhere go to the next handler.
LONG CALLBACK TrialHandler(EXCEPTION_POINTERS* info) {
    const void* at = info->ExceptionRecord->ExceptionAddress;
    for (const TrialCode& t : kTrials) {
        if (at != reinterpret_cast<const void*>(t.run)) continue;
        t_trialCode = info->ExceptionRecord->ExceptionCode;
#if defined(_WIN64)
        info->ContextRecord->Rip = reinterpret_cast<DWORD64>(t.end);
#else
        info->ContextRecord->Eip = reinterpret_cast<DWORD>(t.end);
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

uint32_t RunSystemTrial(uint32_t trial) {
    if (trial < 1 || trial > sizeof kTrials / sizeof kTrials[0]) return 0;
    PVOID handler = ::AddVectoredExceptionHandler(1, &TrialHandler);
    if (handler == nullptr) return 0;  // no guard: the trial is not run, the feature stays
    t_trialCode = 0;
    kTrials[trial - 1].run();
    const DWORD code = t_trialCode;
    ::RemoveVectoredExceptionHandler(handler);
    return code;
}

}  // namespace kv::cpu
