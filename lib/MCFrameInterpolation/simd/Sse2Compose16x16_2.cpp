// SSE2 16x16 median-compose members of slots 128 to 191.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_2(MCFI_INSTANTIATE_COMPOSE_16X16_SSE2)
