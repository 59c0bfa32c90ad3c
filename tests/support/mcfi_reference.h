// The plain row formula of the engine's row-kernel tests; their sources and
// destinations are the guarded planes of GuardedMemory.h.
#pragma once
#include <cstdint>

namespace mcfi_test {

// The row blend: b + ((a - b) * w >> 8), low 8 bits.
inline uint8_t RefBlend(int a, int b, int w) { return uint8_t(b + (((a - b) * w) >> 8)); }

}  // namespace mcfi_test
