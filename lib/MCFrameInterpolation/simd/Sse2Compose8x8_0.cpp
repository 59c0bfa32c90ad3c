// SSE2 8x8 median-compose members of slots 0 to 63.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_0(MCFI_INSTANTIATE_COMPOSE_8X8_SSE2)
