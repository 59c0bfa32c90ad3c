// Definition of the SSE2 median-compose members, included only by the units
// that instantiate them (a quarter of a table each).
//
// Per row: a and b are the two references interpolated at the member's
// positions, c the co-located blend and the output the byte-wise median.
// The blend per 16-bit lane: ((coloc_a - coloc_b) * 4) times (w * 64), high
// half of the signed product = floor((coloc_a - coloc_b) * w / 256), plus
// coloc_b, which is (coloc_b * (256 - w) + coloc_a * w) >> 8 exactly for w
// from -512 to 511 and lies in 0..255 for w from 0 to 256. Lane k of `weight`
// blends column k (and column k + 8 in a 16-wide row).
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "BlockKernel.h"
#include "kernels/MedianComposeSlots.h"
#include "simd/Sse2Subpel.h"

namespace mcfi {
namespace sse2 {

[[gnu::always_inline]] inline __m128i BlendHalf(__m128i ca, __m128i cb, __m128i w64) {
    const __m128i d = _mm_slli_epi16(_mm_sub_epi16(ca, cb), 2);
    return _mm_add_epi16(_mm_mulhi_epi16(d, w64), cb);
}

template <int N, unsigned PosA, unsigned PosB>
[[gnu::always_inline]] inline void Compose(const BlockKernelArgs* args) {
    static_assert(PosA < 16 && PosB < 16);
    const __m128i zero = _mm_setzero_si128();
    const __m128i w64 = _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(args->weight)), 6);
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const uint8_t* ra = args->ref_a;
    const uint8_t* rb = args->ref_b;
    const uint8_t* ca = args->coloc_a;
    const uint8_t* cb = args->coloc_b;
    uint8_t* d = args->dst;
    for (int y = 0; y < N; ++y) {
        const __m128i a = SubpelRowSse2<N, PosA>(ra, ss, zero);
        const __m128i b = SubpelRowSse2<N, PosB>(rb, ss, zero);
        __m128i c;
        if constexpr (N == 16) {
            const __m128i va = Load16(ca), vb = Load16(cb);
            c = _mm_packus_epi16(BlendHalf(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), w64),
                                 BlendHalf(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), w64));
        } else {
            c = _mm_packus_epi16(BlendHalf(_mm_unpacklo_epi8(Load8(ca), zero), _mm_unpacklo_epi8(Load8(cb), zero), w64),
                                 zero);
        }
        const __m128i out = _mm_min_epu8(_mm_max_epu8(_mm_min_epu8(a, b), c), _mm_max_epu8(a, b));
        if constexpr (N == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
        ra += ss;
        rb += ss;
        ca += ss;
        cb += ss;
        d += ds;
    }
}

}  // namespace sse2

template <unsigned PosA, unsigned PosB>
void MedianCompose8x8Sse2(const BlockKernelArgs* args) {
    sse2::Compose<8, PosA, PosB>(args);
}

template <unsigned PosA, unsigned PosB>
void MedianCompose16x16Sse2(const BlockKernelArgs* args) {
    sse2::Compose<16, PosA, PosB>(args);
}

}  // namespace mcfi

#define MCFI_INSTANTIATE_COMPOSE_8X8_SSE2(A, B) \
    template void mcfi::MedianCompose8x8Sse2<A, B>(const mcfi::BlockKernelArgs*);
#define MCFI_INSTANTIATE_COMPOSE_16X16_SSE2(A, B) \
    template void mcfi::MedianCompose16x16Sse2<A, B>(const mcfi::BlockKernelArgs*);
