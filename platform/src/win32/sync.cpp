// The system's critical sections, kept inside the layer's CCritSec, and the
// worker pool's word waits of platform/sync.h on the address wait of the
// synchronisation library (Windows 8 and later). The word waits are the
// layer's own declarations, written here with the standard types they use.
#include <windows.h>

#include <atomic>

#include "bridge.h"

static_assert(sizeof(CRITICAL_SECTION) == kv::win::kCritSecBytes);
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*));

namespace kv::win {

void CritSecInit(void* cs) { ::InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecDelete(void* cs) { ::DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecEnter(void* cs) { ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecLeave(void* cs) { ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }

}  // namespace kv::win

namespace kv::sync {

static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

// The system compares the word as the thread goes to sleep; it may return early.
void WaitWhileEqual(std::atomic<int32_t>& word, int32_t old) {
    ::WaitOnAddress(reinterpret_cast<volatile int32_t*>(&word), &old, sizeof old, INFINITE);
}

void WakeAll(std::atomic<int32_t>& word) { ::WakeByAddressAll(reinterpret_cast<int32_t*>(&word)); }

}  // namespace kv::sync
