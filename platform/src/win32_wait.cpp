// The one file besides the bridge that includes <windows.h>: the address wait
// and wake of the synchronisation library.
#if defined(_WIN32)

#include "win32_wait.h"

#include <windows.h>

namespace kv::win {

void WaitOnWord(volatile int32_t* word, int32_t old) { ::WaitOnAddress(word, &old, sizeof old, INFINITE); }

void WakeAllOnWord(volatile int32_t* word) { ::WakeByAddressAll(const_cast<int32_t*>(word)); }

}  // namespace kv::win

#endif
