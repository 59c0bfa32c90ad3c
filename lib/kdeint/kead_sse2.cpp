// SSE2 forms of the edge-adaptive method's line kernels: 16 columns per step,
// an unaligned first and last step and the steps in between, overlapping
// where they meet, so every column from 2 to width - 3 is produced and no
// byte outside the row is read.
#include <emmintrin.h>

#include "DeintKead.h"

namespace {

// Columns x to x + 15, with x >= 2 and x + 15 <= width - 3.
inline __m128i AbsDiff16(const uint8_t* a, const uint8_t* b, int32_t x) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    return _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
}

inline __m128i Load(const uint8_t* p, int32_t x) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); }

inline __m128i AbsDiffBytes(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// The blended columns x to x + 15 (x >= 2, x + 15 <= width - 3).
inline __m128i Blend16(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n, const uint8_t* e,
                       int32_t x) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i d0 = AbsDiffBytes(Load(p, x - 2), Load(n, x - 2));
    const __m128i pc = Load(p, x), nc = Load(n, x);
    const __m128i d1 = AbsDiffBytes(pc, nc);
    const __m128i d2 = AbsDiffBytes(Load(p, x + 2), Load(n, x + 2));
    // Motion T in 16-bit lanes, then q = min(max(T - 15, 0), 32).
    const __m128i t_lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(d0, zero), _mm_unpacklo_epi8(d1, zero)),
                                       _mm_unpacklo_epi8(d2, zero));
    const __m128i t_hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(d0, zero), _mm_unpackhi_epi8(d1, zero)),
                                       _mm_unpackhi_epi8(d2, zero));
    const __m128i k15 = _mm_set1_epi16(15), k32 = _mm_set1_epi16(32);
    const __m128i q_lo = _mm_min_epi16(_mm_subs_epu16(t_lo, k15), k32);
    const __m128i q_hi = _mm_min_epi16(_mm_subs_epu16(t_hi, k15), k32);
    // Temporal value: the rounding average of p and n kept within 5 of the
    // range of the kept pixels (saturating at the ends of the byte range).
    const __m128i vka = Load(ka, x), vkb = Load(kb, x);
    const __m128i k5 = _mm_set1_epi8(5);
    const __m128i lo = _mm_subs_epu8(_mm_min_epu8(vka, vkb), k5);
    const __m128i hi = _mm_adds_epu8(_mm_max_epu8(vka, vkb), k5);
    const __m128i tc = _mm_min_epu8(_mm_max_epu8(_mm_avg_epu8(pc, nc), lo), hi);
    // out = tc + ((floor((e - tc) * 128 * 32q / 65536) + 1) >> 1), which equals
    // tc + (((e - tc) * 8q + 128) >> 8).
    const __m128i ve = Load(e, x);
    const __m128i tc_lo = _mm_unpacklo_epi8(tc, zero), tc_hi = _mm_unpackhi_epi8(tc, zero);
    const __m128i diff_lo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(ve, zero), tc_lo), 7);
    const __m128i diff_hi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(ve, zero), tc_hi), 7);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i r_lo = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(diff_lo, _mm_slli_epi16(q_lo, 5)), one), 1);
    const __m128i r_hi = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(diff_hi, _mm_slli_epi16(q_hi, 5)), one), 1);
    return _mm_packus_epi16(_mm_add_epi16(tc_lo, r_lo), _mm_add_epi16(tc_hi, r_hi));
}

// The narrowest row the stepped form serves: one step from column 2.
constexpr int32_t kMinStepped = 20;

}  // namespace

void DeintKeadAbsDiffLineSse2(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t width) {
    if (width < kMinStepped) return DeintKeadAbsDiffLine(a, b, dst, width);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2), AbsDiff16(a, b, 2));
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
    int32_t x = 16;
    for (; x + 16 <= width - 2; x += 16) {
        if (aligned)
            _mm_store_si128(reinterpret_cast<__m128i*>(dst + x), AbsDiff16(a, b, x));
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), AbsDiff16(a, b, x));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + width - 18), AbsDiff16(a, b, width - 18));
}

void DeintKeadBlendLineSse2(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n, const uint8_t* e,
                            uint8_t* out, int32_t width) {
    if (width < kMinStepped) return DeintKeadBlendLine(p, ka, kb, n, e, out, width);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), Blend16(p, ka, kb, n, e, 2));
    out[0] = e[0];
    out[1] = e[1];
    for (int32_t x = 16; x + 16 <= width - 2; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Blend16(p, ka, kb, n, e, x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + width - 18), Blend16(p, ka, kb, n, e, width - 18));
    out[width - 2] = e[width - 2];
    out[width - 1] = e[width - 1];
}
