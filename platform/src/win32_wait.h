// The system's wait on a word's address (Windows 8 and later), offered with
// standard types so that the layer's sources need no system header.
#pragma once

#if defined(_WIN32)

#include <cstdint>

namespace kv::win {

// Sleeps while *word holds old (the system compares it as the thread goes to
// sleep); may return early.
void WaitOnWord(volatile int32_t* word, int32_t old);
// Wakes every thread in WaitOnWord on word.
void WakeAllOnWord(volatile int32_t* word);

}  // namespace kv::win

#endif
