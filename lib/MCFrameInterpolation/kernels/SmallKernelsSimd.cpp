// MMX, SSE and SSE2 forms of the small kernels. Each gives exactly the bytes of
// its portable form; rows shorter than one step run the portable loop, and an
// uneven row ends with one overlapping full step, so no form reads or writes
// outside the row it is given. Every MMX form clears the MMX state before it
// returns.
//
// The weighted blends compute (a - b) * 4 times weight * 64 and keep the high
// 16 bits of the product, which is floor((a - b) * weight / 256) for every
// weight below 512.
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

#include "kernels/SmallKernels.h"

namespace mcfi {

namespace {

// Through memory rather than a 64-bit general register, which 32-bit x86 lacks.
inline __m64 Load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void Store8(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }

// b + ((a - b) * w >> 8) on 8 bytes, with w64 = weight * 64 in every lane.
inline __m64 Blend8Mmx(__m64 a, __m64 b, __m64 w64) {
    const __m64 zero = _mm_setzero_si64();
    const __m64 alo = _mm_unpacklo_pi8(a, zero), ahi = _mm_unpackhi_pi8(a, zero);
    const __m64 blo = _mm_unpacklo_pi8(b, zero), bhi = _mm_unpackhi_pi8(b, zero);
    const __m64 dlo = _mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(alo, blo), 2), w64);
    const __m64 dhi = _mm_mulhi_pi16(_mm_slli_pi16(_mm_sub_pi16(ahi, bhi), 2), w64);
    return _mm_packs_pu16(_mm_add_pi16(blo, dlo), _mm_add_pi16(bhi, dhi));
}

// The same on 16 bytes.
inline __m128i Blend16Sse2(__m128i a, __m128i b, __m128i w64) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
    const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
    const __m128i dlo = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(alo, blo), 2), w64);
    const __m128i dhi = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(ahi, bhi), 2), w64);
    return _mm_packus_epi16(_mm_add_epi16(blo, dlo), _mm_add_epi16(bhi, dhi));
}

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i LoadL(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void StoreL(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// The record's weight lanes times 64, unaligned loads (four lanes for MMX).
inline __m64 Weight4x64(const BlockKernelArgs* args) {
    return _mm_slli_pi16(Load8(reinterpret_cast<const uint8_t*>(args->weight)), 6);
}
inline __m128i Weight8x64(const BlockKernelArgs* args) {
    return _mm_slli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(args->weight)), 6);
}

template <int N>
void BlockCopyMmxN(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; x += 8) Store8(args->dst + y * ds + x, Load8(args->ref_a + y * ss + x));
    _mm_empty();
}

template <int N>
void WeightedBlendMmxN(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const __m64 w64 = Weight4x64(args);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; x += 8)
            Store8(args->dst + y * ds + x,
                   Blend8Mmx(Load8(args->ref_a + y * ss + x), Load8(args->ref_b + y * ss + x), w64));
    _mm_empty();
}

// min(max(blend(coloc_a, coloc_b), min(ref_a, ref_b)), max(ref_a, ref_b)).
inline __m128i Clamp16(__m128i ca, __m128i cb, __m128i ra, __m128i rb, __m128i w64) {
    const __m128i c = Blend16Sse2(ca, cb, w64);
    return _mm_min_epu8(_mm_max_epu8(c, _mm_min_epu8(ra, rb)), _mm_max_epu8(ra, rb));
}

}  // namespace

namespace {

// The step width, loads, stores and blend of one SIMD form, for the row blend
// shared by both forms.
struct MmxRow {
    static constexpr int32_t kStep = 8;
    static __m64 Weight(int32_t w) { return _mm_set1_pi16(int16_t(w * 64)); }
    static void Step(uint8_t* d, const uint8_t* a, const uint8_t* b, __m64 w64) {
        Store8(d, Blend8Mmx(Load8(a), Load8(b), w64));
    }
    static void Done() { _mm_empty(); }
};
struct Sse2Row {
    static constexpr int32_t kStep = 16;
    static __m128i Weight(int32_t w) { return _mm_set1_epi16(int16_t(w * 64)); }
    static void Step(uint8_t* d, const uint8_t* a, const uint8_t* b, __m128i w64) {
        StoreU(d, Blend16Sse2(LoadU(a), LoadU(b), w64));
    }
    static void Done() {}
};

template <class Row>
void RowBlendSimd(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count) {
    constexpr int32_t step = Row::kStep;
    if (count < step) {
        RowBlend(dst, a, b, weight, count);
        return;
    }
    const auto w64 = Row::Weight(weight);
    int32_t i = 0;
    for (; i + step <= count; i += step) Row::Step(dst + i, a + i, b + i, w64);
    if (i < count) Row::Step(dst + count - step, a + count - step, b + count - step, w64);
    Row::Done();
}

}  // namespace

void RowBlendMmx(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count) {
    RowBlendSimd<MmxRow>(dst, a, b, weight, count);
}

void RowBlendSse2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count) {
    RowBlendSimd<Sse2Row>(dst, a, b, weight, count);
}

void RowAverageSse(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t count) {
    // The byte average rounds up; subtracting the low bit of a ^ b truncates it.
    const __m128i one = _mm_set1_epi8(1);
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i va = LoadU(a + i), vb = LoadU(b + i);
        StoreU(dst + i, _mm_sub_epi8(_mm_avg_epu8(va, vb), _mm_and_si128(_mm_xor_si128(va, vb), one)));
    }
    RowAverage(dst + i, a + i, b + i, count - i);
}

void RowCopyMmx(uint8_t* dst, const uint8_t* src, int32_t count) {
    int32_t i = 0;
    for (; i + 8 <= count; i += 8) Store8(dst + i, Load8(src + i));
    for (; i < count; ++i) dst[i] = src[i];
    _mm_empty();
}

void BlockCopy8x8Mmx(const BlockKernelArgs* args) { BlockCopyMmxN<8>(args); }
void BlockCopy16x16Mmx(const BlockKernelArgs* args) { BlockCopyMmxN<16>(args); }
void WeightedBlend8x8Mmx(const BlockKernelArgs* args) { WeightedBlendMmxN<8>(args); }
void WeightedBlend16x16Mmx(const BlockKernelArgs* args) { WeightedBlendMmxN<16>(args); }

void WeightedBlend16x16Sse2(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const __m128i w64 = Weight8x64(args);
    for (int y = 0; y < 16; ++y)
        StoreU(args->dst + y * ds, Blend16Sse2(LoadU(args->ref_a + y * ss), LoadU(args->ref_b + y * ss), w64));
}

void ClampedBlend8x8Sse(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const __m128i w64 = Weight8x64(args);
    for (int y = 0; y < 8; ++y) {
        const std::ptrdiff_t o = y * ss;
        StoreL(args->dst + y * ds, Clamp16(LoadL(args->coloc_a + o), LoadL(args->coloc_b + o), LoadL(args->ref_a + o),
                                           LoadL(args->ref_b + o), w64));
    }
}

void ClampedBlend16x16Sse2(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const __m128i w64 = Weight8x64(args);
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = y * ss;
        StoreU(args->dst + y * ds, Clamp16(LoadU(args->coloc_a + o), LoadU(args->coloc_b + o), LoadU(args->ref_a + o),
                                           LoadU(args->ref_b + o), w64));
    }
}

uint32_t Sad8x8Sse(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        const std::ptrdiff_t o = std::ptrdiff_t(y) * stride;
        sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadL(cur + o), LoadL(ref + o)));
    }
    return uint32_t(_mm_cvtsi128_si32(sum));
}

uint32_t Sad16x16Sse2(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y) {
        const std::ptrdiff_t o = std::ptrdiff_t(y) * stride;
        sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadU(cur + o), LoadU(ref + o)));
    }
    return uint32_t(_mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_srli_si128(sum, 8))));
}

void PrefetchBlock8x8Sse(const uint8_t* address, int32_t stride) {
    for (int k = 0; k < 8; ++k)
        _mm_prefetch(reinterpret_cast<const char*>(address) + std::ptrdiff_t(k) * stride, _MM_HINT_NTA);
}

void PrefetchBlock16x16Sse(const uint8_t* address, int32_t stride) {
    for (int k = 0; k < 16; ++k)
        _mm_prefetch(reinterpret_cast<const char*>(address) + std::ptrdiff_t(k) * stride, _MM_HINT_NTA);
}

void PrefetchRowSse(const uint8_t* address, int32_t length) {
    const char* p = reinterpret_cast<const char*>(address);
    for (int32_t k = 0; k == 0 || 128 * k < length - 64; ++k) {
        _mm_prefetch(p + 128 * std::ptrdiff_t(k), _MM_HINT_T0);
        _mm_prefetch(p + 128 * std::ptrdiff_t(k) + 64, _MM_HINT_T0);
    }
}

void EndFrameHookMmx() { _mm_empty(); }

}  // namespace mcfi
