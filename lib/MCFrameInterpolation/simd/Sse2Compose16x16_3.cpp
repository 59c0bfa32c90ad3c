// SSE2 16x16 median-compose members of slots 192 to 255.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_3(MCFI_INSTANTIATE_COMPOSE_16X16_SSE2)
