// SSE2 8x8 median-compose members of slots 128 to 191.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_2(MCFI_INSTANTIATE_COMPOSE_8X8_SSE2)
