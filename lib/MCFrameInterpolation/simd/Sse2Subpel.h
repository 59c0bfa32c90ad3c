// SSE2 interpolation of one reference row at one of the 16 quarter-pixel
// positions (pos = 4 * fx + fy), 16 or 8 pixels wide, and the constant vectors
// it reads. Included only by the SSE2 kernel units.
//
// Every position gives exactly the bilinear rule
//   ((4 - fx)(4 - fy) p00 + fx(4 - fy) p01 + (4 - fx) fy p10 + fx fy p11 + 8) >> 4.
// The twelve weighted positions form it in 16-bit lanes with the weights in
// 64ths: (4S + 32) >> 6 == (S + 8) >> 4, and the largest lane value,
// 64 * 255 + 32, stays below 32768. Position 0 is a plain load, positions 2
// and 8 the rounding byte average (p + q + 1) >> 1 and position 10 the sum of
// four plus 2, shifted by 2; all give the same values as the rule.
//
// A row reads columns 0 to W - 1, plus column W only when fx is not 0, of
// row y, and the same columns of row y + 1 only when fy is not 0; nothing
// left of the pointer or above the row.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace mcfi {
namespace sse2 {

struct alignas(16) SubpelConstantTable {
    // SubpelWeights: tap t (0 = p00, 1 = p01, 2 = p10, 3 = p11) of position pos
    // at row 4 * pos + t, the weight 4 * bilinear weight in all eight lanes.
    int16_t SubpelWeights[64][8];
    int16_t SubpelRound32[8];  // 32 in every lane, directly after the weights
    int16_t SubpelRound2[8];   // 2 in every lane, directly after SubpelRound32
};

constexpr int TapWeight64(unsigned pos, unsigned tap) {
    const int fx = int(pos >> 2), fy = int(pos & 3);
    const int wx = (tap & 1) ? fx : 4 - fx;
    const int wy = (tap & 2) ? fy : 4 - fy;
    return 4 * wx * wy;
}

constexpr SubpelConstantTable MakeSubpelConstants() {
    SubpelConstantTable t{};
    for (unsigned pos = 0; pos < 16; ++pos)
        for (unsigned tap = 0; tap < 4; ++tap)
            for (int lane = 0; lane < 8; ++lane) t.SubpelWeights[4 * pos + tap][lane] = int16_t(TapWeight64(pos, tap));
    for (int lane = 0; lane < 8; ++lane) {
        t.SubpelRound32[lane] = 32;
        t.SubpelRound2[lane] = 2;
    }
    return t;
}

inline constexpr SubpelConstantTable kSubpelConstants = MakeSubpelConstants();

static_assert(offsetof(SubpelConstantTable, SubpelRound32) == 1024);
static_assert(offsetof(SubpelConstantTable, SubpelRound2) == 1040);

[[gnu::always_inline]] inline __m128i ConstVec(const int16_t (&v)[8]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v));
}
[[gnu::always_inline]] inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

enum class RowMethod { kLoad, kAverageVertical, kAverageHorizontal, kCentre, kTaps };

constexpr RowMethod MethodOf(unsigned pos) {
    switch (pos) {
    case 0:
        return RowMethod::kLoad;
    case 2:
        return RowMethod::kAverageVertical;
    case 8:
        return RowMethod::kAverageHorizontal;
    case 10:
        return RowMethod::kCentre;
    default:
        return RowMethod::kTaps;
    }
}

// Eight widened samples of one half (h = 0 or 8) of a row at position Pos,
// before the pack: the weighted taps or the centre sum, shifted.
template <unsigned Pos>
[[gnu::always_inline]] inline __m128i WeightedHalf(const __m128i t[4]) {
    constexpr RowMethod m = MethodOf(Pos);
    static_assert(m == RowMethod::kCentre || m == RowMethod::kTaps);
    if constexpr (m == RowMethod::kCentre) {
        __m128i s = _mm_add_epi16(_mm_add_epi16(t[0], t[1]), _mm_add_epi16(t[2], t[3]));
        s = _mm_add_epi16(s, ConstVec(kSubpelConstants.SubpelRound2));
        return _mm_srli_epi16(s, 2);
    } else {
        __m128i s = _mm_setzero_si128();
        bool first = true;
        for (unsigned tap = 0; tap < 4; ++tap) {
            if (TapWeight64(Pos, tap) == 0) continue;
            const __m128i p = _mm_mullo_epi16(t[tap], ConstVec(kSubpelConstants.SubpelWeights[4 * Pos + tap]));
            s = first ? p : _mm_add_epi16(s, p);
            first = false;
        }
        s = _mm_add_epi16(s, ConstVec(kSubpelConstants.SubpelRound32));
        return _mm_srli_epi16(s, 6);
    }
}

// W bytes of a row: one unaligned 16-byte load, or an 8-byte load into the
// low half with the upper half zero.
template <int W>
[[gnu::always_inline]] inline __m128i LoadRow(const uint8_t* p) {
    static_assert(W == 8 || W == 16);
    if constexpr (W == 16)
        return Load16(p);
    else
        return Load8(p);
}

// The W pixels (W = 16 or 8) of one row at position Pos, pixel j in byte j.
// For W = 8 the upper 8 bytes are zero at every position.
template <int W, unsigned Pos>
[[gnu::always_inline]] inline __m128i SubpelRowSse2(const uint8_t* row, std::ptrdiff_t stride, __m128i zero) {
    constexpr RowMethod m = MethodOf(Pos);
    constexpr unsigned fx = Pos >> 2, fy = Pos & 3;
    if constexpr (m == RowMethod::kLoad) {
        return LoadRow<W>(row);
    } else if constexpr (m == RowMethod::kAverageVertical) {
        return _mm_avg_epu8(LoadRow<W>(row), LoadRow<W>(row + stride));
    } else if constexpr (m == RowMethod::kAverageHorizontal) {
        return _mm_avg_epu8(LoadRow<W>(row), LoadRow<W>(row + 1));
    } else {
        // One load per tap of non-zero weight, widened to 16-bit lanes: pixels
        // 0 to 7 in the low half, 8 to 15 (16-wide rows only) in the high half.
        __m128i raw[4] = {LoadRow<W>(row), zero, zero, zero};
        if constexpr (fx != 0) raw[1] = LoadRow<W>(row + 1);
        if constexpr (fy != 0) raw[2] = LoadRow<W>(row + stride);
        if constexpr (fx != 0 && fy != 0) raw[3] = LoadRow<W>(row + stride + 1);
        __m128i lo[4];
        for (int t = 0; t < 4; ++t) lo[t] = _mm_unpacklo_epi8(raw[t], zero);
        if constexpr (W == 16) {
            __m128i hi[4];
            for (int t = 0; t < 4; ++t) hi[t] = _mm_unpackhi_epi8(raw[t], zero);
            return _mm_packus_epi16(WeightedHalf<Pos>(lo), WeightedHalf<Pos>(hi));
        } else {
            return _mm_packus_epi16(WeightedHalf<Pos>(lo), zero);
        }
    }
}

template <unsigned Pos>
[[gnu::always_inline]] inline __m128i SubpelRow16Sse2(const uint8_t* row, std::ptrdiff_t stride, __m128i zero) {
    return SubpelRowSse2<16, Pos>(row, stride, zero);
}
template <unsigned Pos>
[[gnu::always_inline]] inline __m128i SubpelRow8Sse2(const uint8_t* row, std::ptrdiff_t stride, __m128i zero) {
    return SubpelRowSse2<8, Pos>(row, stride, zero);
}

}  // namespace sse2
}  // namespace mcfi
