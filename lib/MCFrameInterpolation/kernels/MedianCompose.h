// The portable median-compose kernel families MedianCompose8x8 and
// MedianCompose16x16: one member per compose slot 16 * posA + posB, each with
// both quarter-pixel positions fixed when it is built, and their dispatch
// tables in the three views (quarter-, half- and whole-pixel).
//
// A member composes one N x N block (N = 8 or 16): per pixel the median of
// ref_a sampled at posA, ref_b sampled at posB and the blend
// (coloc_b * (256 - w) + coloc_a * w) >> 8 of the co-located pixels, w being
// lane 0 of `weight` (exact for 0 to 256; any other value keeps bits 8 to 15 of
// the signed sum). It reads rows 0 to N - 1 and columns 0 to N - 1 of each
// source, plus column N of a reference whose horizontal fraction is not 0 and
// row N of one whose vertical fraction is not 0, and writes exactly the N x N
// destination pixels. It ignores `slot`, the reserved words and lanes 1 to 7.
//
// Members are reachable by slot through the tables and by name:
// MedianCompose8x8_5_5 is the member of slot 85 (posA 5, posB 5).
#pragma once

#include "BlockKernel.h"
#include "kernels/MedianComposeSlots.h"

namespace mcfi {

// Defined and instantiated for every (PosA, PosB) in the MedianCompose*_N.cpp units.
template <unsigned PosA, unsigned PosB>
void MedianCompose8x8(const BlockKernelArgs* args);
template <unsigned PosA, unsigned PosB>
void MedianCompose16x16(const BlockKernelArgs* args);

extern const ComposeTable MedianCompose8x8Table;
extern const ComposeTable MedianCompose16x16Table;

#define MCFI_NAME_COMPOSE_MEMBER(A, B)                                                 \
    inline constexpr BlockKernel MedianCompose8x8_##A##_##B = &MedianCompose8x8<A, B>; \
    inline constexpr BlockKernel MedianCompose16x16_##A##_##B = &MedianCompose16x16<A, B>;
MCFI_FOR_ALL_SLOTS(MCFI_NAME_COMPOSE_MEMBER)
#undef MCFI_NAME_COMPOSE_MEMBER

}  // namespace mcfi
