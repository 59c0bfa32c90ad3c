// SSE2 forms of the matching kernels: the motion search's phase SADs, the
// activity and the rectangle SADs of the composition, on 128-bit registers (a
// 16-byte row, or two 8-byte rows, or four 4-byte rows per register). The
// byte average and the sum of absolute differences are those of the 64-bit
// forms, so every member returns exactly the portable value, and each reads
// only the portable member's footprint.
#include "BfiKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>

// The rest of the library stays on its baseline instruction set.
#define BFI_SSE2 __attribute__((target("sse2")))

namespace {

BFI_SSE2 inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
BFI_SSE2 inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
BFI_SSE2 inline __m128i Load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

// W bytes of as many rows as fill 16 bytes, rows `stride` apart.
template <int W>
BFI_SSE2 inline __m128i LoadRows(const uint8_t* p, ptrdiff_t stride) {
    if constexpr (W == 16) {
        (void)stride;
        return Load16(p);
    } else if constexpr (W == 8) {
        return _mm_unpacklo_epi64(Load8(p), Load8(p + stride));
    } else {
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load4(p), Load4(p + stride)),
                                  _mm_unpacklo_epi32(Load4(p + 2 * stride), Load4(p + 3 * stride)));
    }
}

template <int W>
constexpr int kRowsPerRegister = 16 / W;

// The rows at s sampled at half-pel phase P = 2 * hy + hx.
template <int W, int P>
BFI_SSE2 inline __m128i HalfPhase(const uint8_t* s, ptrdiff_t stride) {
    const __m128i a = LoadRows<W>(s, stride);
    if constexpr (P == 0) {
        return a;
    } else if constexpr (P == 1) {
        return _mm_avg_epu8(a, LoadRows<W>(s + 1, stride));
    } else if constexpr (P == 2) {
        return _mm_avg_epu8(a, LoadRows<W>(s + stride, stride));
    } else {
        return _mm_avg_epu8(_mm_avg_epu8(a, LoadRows<W>(s + 1, stride)),
                            _mm_avg_epu8(LoadRows<W>(s + stride, stride), LoadRows<W>(s + stride + 1, stride)));
    }
}

BFI_SSE2 inline uint32_t Total(__m128i sums) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

template <int N, int P>
BFI_SSE2 uint32_t PhaseSadSse2(const uint8_t* ref, const uint8_t* cur, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < N; y += kRowsPerRegister<N>) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
        sum = _mm_add_epi32(sum, _mm_sad_epu8(HalfPhase<N, P>(ref + row, stride), LoadRows<N>(cur + row, stride)));
    }
    return Total(sum);
}

BFI_SSE2 uint32_t Activity16x16Sse2(const uint8_t* window, int32_t stride) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = _mm_cvtsi32_si128(128);
    for (int y = 0; y < 16; ++y)
        sum = _mm_add_epi32(sum, _mm_sad_epu8(Load16(window + static_cast<ptrdiff_t>(y) * stride), zero));
    const int m = static_cast<int>(Total(sum) >> 8);
    const __m128i mean = _mm_set1_epi8(static_cast<char>(m));
    __m128i act = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y)
        act = _mm_add_epi32(act, _mm_sad_epu8(Load16(window + static_cast<ptrdiff_t>(y) * stride), mean));
    return Total(act);
}

template <int W, int H>
BFI_SSE2 uint32_t RectSadSse2(const uint8_t* a, int32_t stride_a, const uint8_t* b, int32_t stride_b) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < H; y += kRowsPerRegister<W>) {
        sum = _mm_add_epi32(sum, _mm_sad_epu8(LoadRows<W>(a + static_cast<ptrdiff_t>(y) * stride_a, stride_a),
                                              LoadRows<W>(b + static_cast<ptrdiff_t>(y) * stride_b, stride_b)));
    }
    return Total(sum);
}

template <size_t... P>
void FillPhaseSads(BfiKernels* k, std::index_sequence<P...>) {
    ((k->luma_sad[P] = &PhaseSadSse2<16, P>), ...);
    ((k->chroma_sad[P] = &PhaseSadSse2<8, P>), ...);
}

}  // namespace

void BfiInitMatchKernelsSse2(BfiKernels* k, uint32_t features) {
    if ((features & (kBfiFeatureSse | kBfiFeatureSse2)) != (kBfiFeatureSse | kBfiFeatureSse2)) return;
    FillPhaseSads(k, std::make_index_sequence<4>());
    k->activity = &Activity16x16Sse2;
    k->sad_16x8 = &RectSadSse2<16, 8>;
    k->sad_8x16 = &RectSadSse2<8, 16>;
    k->sad_8x4 = &RectSadSse2<8, 4>;
    k->sad_4x8 = &RectSadSse2<4, 8>;
}

#else

void BfiInitMatchKernelsSse2(BfiKernels*, uint32_t) {}

#endif
