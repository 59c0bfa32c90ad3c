// AVX2 forms of the motion search's luma SADs and of the activity: two 16-byte
// rows per 256-bit register, with the byte average and the sum of absolute
// differences of the narrower forms, so each member returns exactly the
// portable value and reads only the portable member's footprint. Only the
// functions here are compiled for AVX2; the probe decides whether they run.
#include "BfiKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstddef>
#include <utility>

#define BFI_AVX2 __attribute__((target("avx2")))

namespace {

// Rows p and p + stride, 16 bytes each.
BFI_AVX2 inline __m256i LoadTwoRows(const uint8_t* p, ptrdiff_t stride) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Two rows at s sampled at half-pel phase P = 2 * hy + hx.
template <int P>
BFI_AVX2 inline __m256i HalfPhase(const uint8_t* s, ptrdiff_t stride) {
    const __m256i a = LoadTwoRows(s, stride);
    if constexpr (P == 0) {
        return a;
    } else if constexpr (P == 1) {
        return _mm256_avg_epu8(a, LoadTwoRows(s + 1, stride));
    } else if constexpr (P == 2) {
        return _mm256_avg_epu8(a, LoadTwoRows(s + stride, stride));
    } else {
        return _mm256_avg_epu8(_mm256_avg_epu8(a, LoadTwoRows(s + 1, stride)),
                               _mm256_avg_epu8(LoadTwoRows(s + stride, stride), LoadTwoRows(s + stride + 1, stride)));
    }
}

BFI_AVX2 inline uint32_t Total(__m256i sums) {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
}

template <int P>
BFI_AVX2 uint32_t LumaSadAvx2(const uint8_t* ref, const uint8_t* cur, int32_t stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
        sum = _mm256_add_epi32(sum, _mm256_sad_epu8(HalfPhase<P>(ref + row, stride), LoadTwoRows(cur + row, stride)));
    }
    return Total(sum);
}

BFI_AVX2 uint32_t Activity16x16Avx2(const uint8_t* window, int32_t stride) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2)
        sum = _mm256_add_epi32(sum,
                               _mm256_sad_epu8(LoadTwoRows(window + static_cast<ptrdiff_t>(y) * stride, stride), zero));
    const int m = static_cast<int>((Total(sum) + 128) >> 8);
    const __m256i mean = _mm256_set1_epi8(static_cast<char>(m));
    __m256i act = _mm256_setzero_si256();
    for (int y = 0; y < 16; y += 2)
        act = _mm256_add_epi32(act,
                               _mm256_sad_epu8(LoadTwoRows(window + static_cast<ptrdiff_t>(y) * stride, stride), mean));
    return Total(act);
}

template <size_t... P>
void FillLumaSads(BfiKernels* k, std::index_sequence<P...>) {
    ((k->luma_sad[P] = &LumaSadAvx2<P>), ...);
}

}  // namespace

void BfiInitMatchKernelsAvx2(BfiKernels* k, uint32_t features) {
    constexpr uint32_t kNeeded = kBfiFeatureSse | kBfiFeatureSse2 | kBfiFeatureAvx2;
    if ((features & kNeeded) != kNeeded) return;
    FillLumaSads(k, std::make_index_sequence<4>());
    k->activity = &Activity16x16Avx2;
}

#else

void BfiInitMatchKernelsAvx2(BfiKernels*, uint32_t) {}

#endif
