// SSE2 16x16 median-compose members of slots 64 to 127.
#include "simd/Sse2ComposeImpl.h"

MCFI_FOR_QUARTER_1(MCFI_INSTANTIATE_COMPOSE_16X16_SSE2)
