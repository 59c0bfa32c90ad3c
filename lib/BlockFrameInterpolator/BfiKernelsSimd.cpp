// MMX and SSE forms of the kernels: the 64-bit MMX registers with the integer
// instructions SSE added to them (byte average, sum of absolute differences).
// Every member gives exactly the bytes of its portable member and touches no
// byte outside the portable member's footprint; loads and stores are
// unaligned. Each member leaves the MMX state cleared, and the end hook clears
// it once more at the end of every call of the interpolator.
#include "BfiKernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>

namespace {

// Rounding terms and fade weights, four 16-bit lanes each (lane 0 first).
alignas(8) const int16_t kBfiKernelConstants[10][4] = {
    {3, 3, 3, 3}, {7, 7, 7, 7}, {1, 1, 1, 1}, {5, 5, 5, 5}, {7, 6, 5, 4},
    {4, 3, 2, 1}, {1, 2, 3, 4}, {4, 5, 6, 7}, {7, 5, 3, 1}, {1, 3, 5, 7},
};
enum { kThrees, kSevens, kOnes, kFives, kLumaOldLo, kLumaOldHi, kLumaNewLo, kLumaNewHi, kChromaOld, kChromaNew };

inline __m64 Constant(int i) {
    __m64 v;
    std::memcpy(&v, kBfiKernelConstants[i], 8);
    return v;
}

inline __m64 Load8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline __m64 Load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si64(v);
}
inline void Store8(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }
inline void Store4(uint8_t* p, __m64 v) {
    const int32_t x = _mm_cvtsi64_si32(v);
    std::memcpy(p, &x, 4);
}

inline __m64 Lo16(__m64 v) { return _mm_unpacklo_pi8(v, _mm_setzero_si64()); }
inline __m64 Hi16(__m64 v) { return _mm_unpackhi_pi8(v, _mm_setzero_si64()); }

// ---- interpolation ----------------------------------------------------------

// A sum of taps times a weight of the diagonal phases (2, 3, 5 or 8).
template <int V>
inline __m64 Scaled(__m64 sum) {
    if constexpr (V == 8)
        return _mm_slli_pi16(sum, 3);
    else if constexpr (V == 2)
        return _mm_slli_pi16(sum, 1);
    else
        return _mm_mullo_pi16(sum, _mm_set1_pi16(V));
}

// acc + V * (the taps whose weight in phase K is V), taps of equal weight
// added before the one multiplication.
template <int K, int V>
inline __m64 AddTerm(const __m64 (&taps)[4], __m64 acc) {
    constexpr const int* w = kBfiDiagonal[K];
    if constexpr (w[0] != V && w[1] != V && w[2] != V && w[3] != V) {
        return acc;
    } else {
        __m64 sum = _mm_setzero_si64();
        for (int j = 0; j < 4; ++j)
            if (w[j] == V) sum = _mm_add_pi16(sum, taps[j]);
        return _mm_add_pi16(acc, Scaled<V>(sum));
    }
}

// (w_a a + w_b b + w_c c + w_d d + 7) >> 4 in four 16-bit lanes.
template <int K>
inline __m64 DiagonalLanes(__m64 a, __m64 b, __m64 c, __m64 d) {
    const __m64 taps[4] = {a, b, c, d};
    __m64 acc = Constant(kSevens);
    acc = AddTerm<K, 2>(taps, acc);
    acc = AddTerm<K, 3>(taps, acc);
    acc = AddTerm<K, 5>(taps, acc);
    acc = AddTerm<K, 8>(taps, acc);
    return _mm_srli_pi16(acc, 4);
}

// The weighted diagonal phases, eight columns at a time; each source row is
// widened once and serves as the lower taps of one output row and the upper
// taps of the next.
template <int K>
void DiagonalInterp(uint8_t* dst, const uint8_t* src, int32_t stride) {
    for (int x = 0; x < 16; x += 8) {
        __m64 a = Load8(src + x), b = Load8(src + x + 1);
        __m64 a_lo = Lo16(a), a_hi = Hi16(a), b_lo = Lo16(b), b_hi = Hi16(b);
        for (int y = 0; y < 16; ++y) {
            const uint8_t* s = src + static_cast<ptrdiff_t>(y + 1) * stride + x;
            const __m64 c = Load8(s), d = Load8(s + 1);
            const __m64 c_lo = Lo16(c), c_hi = Hi16(c), d_lo = Lo16(d), d_hi = Hi16(d);
            Store8(dst + y * 16 + x,
                   _mm_packs_pu16(DiagonalLanes<K>(a_lo, b_lo, c_lo, d_lo), DiagonalLanes<K>(a_hi, b_hi, c_hi, d_hi)));
            a_lo = c_lo, a_hi = c_hi, b_lo = d_lo, b_hi = d_hi;
        }
    }
    _mm_empty();
}

// Eight samples of a phase built from byte averages alone: the half-pel
// phases P (hx = P & 1, hy = P >> 1) or the axis quarter phases K.
template <int K, bool Quarter>
inline __m64 AverageGroup(const uint8_t* s, ptrdiff_t stride) {
    const __m64 a = Load8(s);
    if constexpr (Quarter) {
        constexpr int qx = K & 3, qy = K >> 2;
        if constexpr (K == 10) {
            return _mm_avg_pu8(_mm_avg_pu8(a, Load8(s + 1)), _mm_avg_pu8(Load8(s + stride), Load8(s + stride + 1)));
        } else {
            // Horizontal phases use b, vertical ones c; quarter positions average
            // the half position once more with the nearer tap.
            const __m64 o = qy == 0 ? Load8(s + 1) : Load8(s + stride);
            const __m64 half = _mm_avg_pu8(a, o);
            constexpr int q = qy == 0 ? qx : qy;
            if constexpr (q == 1)
                return _mm_avg_pu8(half, a);
            else if constexpr (q == 3)
                return _mm_avg_pu8(half, o);
            else
                return half;
        }
    } else {
        if constexpr (K == 0)
            return a;
        else if constexpr (K == 1)
            return _mm_avg_pu8(a, Load8(s + 1));
        else if constexpr (K == 2)
            return _mm_avg_pu8(a, Load8(s + stride));
        else
            return _mm_avg_pu8(_mm_avg_pu8(a, Load8(s + 1)), _mm_avg_pu8(Load8(s + stride), Load8(s + stride + 1)));
    }
}

enum Form { kCopyForm, kQuarterAverageForm, kHalfAverageForm };

template <int K, Form F>
inline __m64 PhaseGroup(const uint8_t* s, ptrdiff_t stride) {
    if constexpr (F == kCopyForm)
        return Load8(s);
    else
        return AverageGroup<K, F == kQuarterAverageForm>(s, stride);
}

template <int N, int K, Form F>
void InterpSimd(uint8_t* dst, const uint8_t* src, int32_t stride) {
    for (int y = 0; y < N; ++y) {
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < N; x += 8) Store8(dst + y * N + x, PhaseGroup<K, F>(s + x, stride));
    }
    _mm_empty();
}

// ---- matching ---------------------------------------------------------------

template <int N, int P>
uint32_t PhaseSadSse(const uint8_t* ref, const uint8_t* cur, int32_t stride) {
    __m64 left = _mm_setzero_si64(), right = _mm_setzero_si64();
    for (int y = 0; y < N; ++y) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
        left = _mm_add_pi32(left, _mm_sad_pu8(AverageGroup<P, false>(ref + row, stride), Load8(cur + row)));
        if constexpr (N == 16)
            right =
                _mm_add_pi32(right, _mm_sad_pu8(AverageGroup<P, false>(ref + row + 8, stride), Load8(cur + row + 8)));
    }
    const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_add_pi32(left, right)));
    _mm_empty();
    return sum;
}

uint32_t Activity16x16Sse(const uint8_t* window, int32_t stride) {
    const __m64 zero = _mm_setzero_si64();
    __m64 sum = _mm_cvtsi32_si64(128);
    for (int y = 0; y < 16; ++y) {
        const uint8_t* r = window + static_cast<ptrdiff_t>(y) * stride;
        sum = _mm_add_pi32(sum, _mm_add_pi32(_mm_sad_pu8(Load8(r), zero), _mm_sad_pu8(Load8(r + 8), zero)));
    }
    const int m = _mm_cvtsi64_si32(sum) >> 8;
    const __m64 mean = _mm_set1_pi8(static_cast<char>(m));
    __m64 act = _mm_setzero_si64();
    for (int y = 0; y < 16; ++y) {
        const uint8_t* r = window + static_cast<ptrdiff_t>(y) * stride;
        act = _mm_add_pi32(act, _mm_add_pi32(_mm_sad_pu8(Load8(r), mean), _mm_sad_pu8(Load8(r + 8), mean)));
    }
    const uint32_t result = static_cast<uint32_t>(_mm_cvtsi64_si32(act));
    _mm_empty();
    return result;
}

template <int W, int H>
uint32_t RectSadSse(const uint8_t* a, int32_t stride_a, const uint8_t* b, int32_t stride_b) {
    __m64 sum = _mm_setzero_si64();
    for (int y = 0; y < H; ++y) {
        const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride_a;
        const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * stride_b;
        if constexpr (W == 4) {
            // Four bytes in otherwise zeroed operands: the upper half adds nothing,
            // and 8 rows of at most 4 * 255 fit a 16-bit lane.
            sum = _mm_add_pi16(sum, _mm_sad_pu8(Load4(ra), Load4(rb)));
        } else {
            for (int x = 0; x < W; x += 8) sum = _mm_add_pi32(sum, _mm_sad_pu8(Load8(ra + x), Load8(rb + x)));
        }
    }
    const uint32_t result = static_cast<uint32_t>(_mm_cvtsi64_si32(sum)) & (W == 4 ? 0xFFFFu : 0xFFFFFFFFu);
    _mm_empty();
    return result;
}

// ---- stores -----------------------------------------------------------------

// Eight new samples of a window: one buffer, or the byte average of two.
template <bool Average>
inline __m64 NewGroup(const uint8_t* a, const uint8_t* b, int i) {
    if constexpr (Average)
        return _mm_avg_pu8(Load8(a + i), Load8(b + i));
    else {
        (void)b;
        return Load8(a + i);
    }
}

// (old * w_old + 3 + new * w_new) >> 3 in four 16-bit lanes.
inline __m64 FadeLanes(__m64 old16, __m64 new16, __m64 w_old, __m64 w_new, __m64 round) {
    return _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_mullo_pi16(old16, w_old), round), _mm_mullo_pi16(new16, w_new)),
                         3);
}

template <int N, bool Average, bool Faded>
void StoreSimd(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t dst_stride) {
    const __m64 three = Constant(kThrees);
    for (int y = 0; y < N; ++y) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        const int row = y * N;
        const __m64 first = NewGroup<Average>(a, b, row);
        if constexpr (!Faded) {
            Store8(d, first);
        } else if constexpr (N == 16) {
            const __m64 old = Load8(d);
            const __m64 lo = FadeLanes(Lo16(old), Lo16(first), Constant(kLumaOldLo), Constant(kLumaNewLo), three);
            const __m64 hi = FadeLanes(Hi16(old), Hi16(first), Constant(kLumaOldHi), Constant(kLumaNewHi), three);
            Store8(d, _mm_packs_pu16(lo, hi));
        } else {
            // Only columns 0-3 are faded (and read at dst); 4-7 take the new bytes.
            const __m64 lo = FadeLanes(Lo16(Load4(d)), Lo16(first), Constant(kChromaOld), Constant(kChromaNew), three);
            Store4(d, _mm_packs_pu16(lo, lo));
            Store4(d + 4, _mm_srli_si64(first, 32));
        }
        if constexpr (N == 16) Store8(d + 8, NewGroup<Average>(a, b, row + 8));
    }
    _mm_empty();
}

// ---- row flushes ------------------------------------------------------------

// Eight bytes of a faded row. The middle rows (equal weights, rounding term 4)
// are exactly the byte average rounded up.
template <bool Middle>
inline void FadeStep(uint8_t* o, const uint8_t* s, __m64 w_old, __m64 w_new, __m64 r) {
    const __m64 old = Load8(o), nw = Load8(s);
    if constexpr (Middle) {
        Store8(o, _mm_avg_pu8(old, nw));
    } else {
        Store8(o, _mm_packs_pu16(FadeLanes(Lo16(old), Lo16(nw), w_old, w_new, r),
                                 FadeLanes(Hi16(old), Hi16(nw), w_old, w_new, r)));
    }
}

template <bool Middle>
void FadeRowWith(uint8_t* out, const uint8_t* buf, int32_t width, int w, int round) {
    const __m64 w_old = _mm_set1_pi16(static_cast<int16_t>(w)), w_new = _mm_set1_pi16(static_cast<int16_t>(8 - w));
    const __m64 r = _mm_set1_pi16(static_cast<int16_t>(round));
    int32_t x = 0;
    for (; x + 8 <= width; x += 8) FadeStep<Middle>(out + x, buf + x, w_old, w_new, r);
    if (x < width) {
        uint8_t o[8] = {}, s[8] = {};
        const size_t n = static_cast<size_t>(width - x);
        std::memcpy(o, out + x, n);
        std::memcpy(s, buf + x, n);
        FadeStep<Middle>(o, s, w_old, w_new, r);
        std::memcpy(out + x, o, n);
    }
    _mm_empty();
}

// One faded row: (w * out + (8 - w) * buf + round) >> 3 over `width` bytes,
// eight per step; the last width % 8 bytes go through a small copy so that no
// byte past the row is read or written.
void FadeRow(uint8_t* out, const uint8_t* buf, int32_t width, int w, int round) {
    if (w == 4 && round == 4)
        FadeRowWith<true>(out, buf, width, w, round);
    else
        FadeRowWith<false>(out, buf, width, w, round);
}

void BfiEndFrameHookMmx() { _mm_empty(); }

}  // namespace

void BfiInitSimdKernels(BfiKernels* k, uint32_t features) {
    if (features & kBfiFeatureMmx) {
        k->luma_interp[0] = &InterpSimd<16, 0, kCopyForm>;
        k->luma_interp[5] = &DiagonalInterp<5>;
        k->luma_interp[6] = &DiagonalInterp<6>;
        k->luma_interp[7] = &DiagonalInterp<7>;
        k->luma_interp[9] = &DiagonalInterp<9>;
        k->luma_interp[11] = &DiagonalInterp<11>;
        k->luma_interp[13] = &DiagonalInterp<13>;
        k->luma_interp[14] = &DiagonalInterp<14>;
        k->luma_interp[15] = &DiagonalInterp<15>;
        k->chroma_interp[0] = &InterpSimd<8, 0, kCopyForm>;
        k->fade_store_chroma = &BfiSingleSource<&StoreSimd<8, false, true>>;
        k->fade_store_luma = &BfiSingleSource<&StoreSimd<16, false, true>>;
        k->store_chroma = &BfiSingleSource<&StoreSimd<8, false, false>>;
        k->store_luma = &BfiSingleSource<&StoreSimd<16, false, false>>;
        k->end_hook = &BfiEndFrameHookMmx;
    }
    if (features & kBfiFeatureSse) {
        k->luma_interp[1] = &InterpSimd<16, 1, kQuarterAverageForm>;
        k->luma_interp[2] = &InterpSimd<16, 2, kQuarterAverageForm>;
        k->luma_interp[3] = &InterpSimd<16, 3, kQuarterAverageForm>;
        k->luma_interp[4] = &InterpSimd<16, 4, kQuarterAverageForm>;
        k->luma_interp[8] = &InterpSimd<16, 8, kQuarterAverageForm>;
        k->luma_interp[10] = &InterpSimd<16, 10, kQuarterAverageForm>;
        k->luma_interp[12] = &InterpSimd<16, 12, kQuarterAverageForm>;
        k->chroma_interp[1] = &InterpSimd<8, 1, kHalfAverageForm>;
        k->chroma_interp[2] = &InterpSimd<8, 2, kHalfAverageForm>;
        k->chroma_interp[3] = &InterpSimd<8, 3, kHalfAverageForm>;
        k->fade_store_chroma_avg = &StoreSimd<8, true, true>;
        k->fade_store_luma_avg = &StoreSimd<16, true, true>;
        k->flush_rows_chroma = &BfiFlushRows<8, &FadeRow>;
        k->store_chroma_avg = &StoreSimd<8, true, false>;
        k->store_luma_avg = &StoreSimd<16, true, false>;
        k->flush_rows_luma = &BfiFlushRows<16, &FadeRow>;
        k->end_hook = &BfiEndFrameHookMmx;
    }
}

void BfiInitMatchKernelsSse(BfiKernels* k, uint32_t features) {
    if (!(features & kBfiFeatureSse)) return;
    k->luma_sad[0] = &PhaseSadSse<16, 0>;
    k->luma_sad[1] = &PhaseSadSse<16, 1>;
    k->luma_sad[2] = &PhaseSadSse<16, 2>;
    k->luma_sad[3] = &PhaseSadSse<16, 3>;
    k->chroma_sad[0] = &PhaseSadSse<8, 0>;
    k->chroma_sad[1] = &PhaseSadSse<8, 1>;
    k->chroma_sad[2] = &PhaseSadSse<8, 2>;
    k->chroma_sad[3] = &PhaseSadSse<8, 3>;
    k->activity = &Activity16x16Sse;
    k->sad_16x8 = &RectSadSse<16, 8>;
    k->sad_8x16 = &RectSadSse<8, 16>;
    k->sad_8x4 = &RectSadSse<8, 4>;
    k->sad_4x8 = &RectSadSse<4, 8>;
}

bool BfiHasSimdKernels() { return true; }

#else

void BfiInitSimdKernels(BfiKernels*, uint32_t) {}
void BfiInitMatchKernelsSse(BfiKernels*, uint32_t) {}
bool BfiHasSimdKernels() { return false; }

#endif
