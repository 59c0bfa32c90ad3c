// SSE2 8x8 median-compose members of slots 192 to 255.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_3(MCFI_INSTANTIATE_COMPOSE_8X8_SSE2)
