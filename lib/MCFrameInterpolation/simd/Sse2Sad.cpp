// SSE2 block-matching members, 16 positions in each size, and their tables.
//
// The 16x16 members stop exactly where the portable ones do: after the first
// row at which the running sum, taken as signed 32 bits, is greater than the
// limit. The 8x8 members accept the limit and always sum the whole block.
#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "simd/Sse2Kernels.h"
#include "simd/Sse2Subpel.h"

namespace mcfi {

template <unsigned Pos>
uint32_t SubpelSad16x16Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    __m128i sum = zero;  // two 64-bit lanes: columns 0 to 7 and 8 to 15
    for (int y = 0; y < 16; ++y) {
        const __m128i r = sse2::SubpelRow16Sse2<Pos>(ref, s, zero);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(sse2::Load16(cur), r));
        const int32_t total = _mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8)));
        if (total > limit) return uint32_t(total);
        cur += s;
        ref += s;
    }
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8))));
}

template <unsigned Pos>
uint32_t SubpelSad8x8Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t /*limit*/) {
    const __m128i zero = _mm_setzero_si128();
    const std::ptrdiff_t s = stride;
    __m128i sum = zero;
    for (int y = 0; y < 8; ++y) {
        // Both upper halves are zero, so the high lane of the difference sum stays 0.
        sum = _mm_add_epi64(sum, _mm_sad_epu8(sse2::Load8(cur), sse2::SubpelRow8Sse2<Pos>(ref, s, zero)));
        cur += s;
        ref += s;
    }
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8))));
}

#define MCFI_INSTANTIATE_SAD_SSE2(P)                                                           \
    template uint32_t SubpelSad16x16Sse2<P>(const uint8_t*, const uint8_t*, int32_t, int32_t); \
    template uint32_t SubpelSad8x8Sse2<P>(const uint8_t*, const uint8_t*, int32_t, int32_t);
MCFI_FOR_POS(MCFI_INSTANTIATE_SAD_SSE2)
#undef MCFI_INSTANTIATE_SAD_SSE2

namespace {
template <std::size_t... P>
constexpr std::array<SadKernel, 16> Sad16x16Members(std::index_sequence<P...>) {
    return {&SubpelSad16x16Sse2<unsigned(P)>...};
}
template <std::size_t... P>
constexpr std::array<SadKernel, 16> Sad8x8Members(std::index_sequence<P...>) {
    return {&SubpelSad8x8Sse2<unsigned(P)>...};
}
}  // namespace

constexpr SadTable SubpelSad16x16Sse2Table =
    MakeKernelViews<SadKernel, 16>(Sad16x16Members(std::make_index_sequence<16>()));
constexpr SadTable SubpelSad8x8Sse2Table =
    MakeKernelViews<SadKernel, 16>(Sad8x8Members(std::make_index_sequence<16>()));

}  // namespace mcfi
