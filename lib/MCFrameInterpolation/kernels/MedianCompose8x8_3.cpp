// Portable 8x8 median-compose members of slots 192 to 255.
#include "kernels/MedianComposeImpl.h"

MCFI_FOR_QUARTER_3(MCFI_INSTANTIATE_COMPOSE_8X8)
