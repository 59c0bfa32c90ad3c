// SSE2 forms of the compose and block-matching kernel families, with their
// dispatch tables in the three views (quarter-, half- and whole-pixel).
//
// MedianCompose8x8Sse2 / MedianCompose16x16Sse2 (256 members each, slot
// 16 * posA + posB): for every slot and every weight from 0 to 256 held in all
// eight lanes of `weight`, exactly the block of the portable member of the
// same slot, with the same source footprint. Lane k blends column k (and
// k + 8 in 16x16 blocks); the blend stays exact for weights -512 to 511.
//
// SubpelSad16x16Sse2 (16 members, pos = 4 * fx + fy): exactly what the
// portable member returns, the early stop after the first row whose running
// sum exceeds the limit included. SubpelSad8x8Sse2: the sum over the whole
// block whatever the limit.
//
// They need a processor with SSE2; the engine installs them under that
// feature bit. Named members: MedianCompose8x8Sse2_5_5, SubpelSad8x8Sse2_3.
#pragma once
#include <cstdint>

#include "BlockKernel.h"
#include "kernels/MedianComposeSlots.h"

namespace mcfi {

template <unsigned PosA, unsigned PosB>
void MedianCompose8x8Sse2(const BlockKernelArgs* args);
template <unsigned PosA, unsigned PosB>
void MedianCompose16x16Sse2(const BlockKernelArgs* args);
template <unsigned Pos>
uint32_t SubpelSad8x8Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit);
template <unsigned Pos>
uint32_t SubpelSad16x16Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit);

extern const ComposeTable MedianCompose8x8Sse2Table;
extern const ComposeTable MedianCompose16x16Sse2Table;
extern const SadTable SubpelSad8x8Sse2Table;
extern const SadTable SubpelSad16x16Sse2Table;

#define MCFI_NAME_COMPOSE_SSE2_MEMBER(A, B)                                                    \
    inline constexpr BlockKernel MedianCompose8x8Sse2_##A##_##B = &MedianCompose8x8Sse2<A, B>; \
    inline constexpr BlockKernel MedianCompose16x16Sse2_##A##_##B = &MedianCompose16x16Sse2<A, B>;
MCFI_FOR_ALL_SLOTS(MCFI_NAME_COMPOSE_SSE2_MEMBER)
#undef MCFI_NAME_COMPOSE_SSE2_MEMBER

#define MCFI_NAME_SAD_SSE2_MEMBER(P)                                        \
    inline constexpr SadKernel SubpelSad8x8Sse2_##P = &SubpelSad8x8Sse2<P>; \
    inline constexpr SadKernel SubpelSad16x16Sse2_##P = &SubpelSad16x16Sse2<P>;
MCFI_FOR_POS(MCFI_NAME_SAD_SSE2_MEMBER)
#undef MCFI_NAME_SAD_SSE2_MEMBER

}  // namespace mcfi
