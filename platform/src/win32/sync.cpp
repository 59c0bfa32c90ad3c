// The system's critical sections, kept inside the layer's CCritSec, and the
// address wait and wake of the synchronisation library for the worker pool.
#include <windows.h>

#include "bridge.h"

static_assert(sizeof(CRITICAL_SECTION) == kv::win::kCritSecBytes);
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*));

namespace kv::win {

void CritSecInit(void* cs) { ::InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecDelete(void* cs) { ::DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecEnter(void* cs) { ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecLeave(void* cs) { ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }

void WaitOnWord(volatile int32_t* word, int32_t old) { ::WaitOnAddress(word, &old, sizeof old, INFINITE); }

void WakeAllOnWord(volatile int32_t* word) { ::WakeByAddressAll(const_cast<int32_t*>(word)); }

}  // namespace kv::win
