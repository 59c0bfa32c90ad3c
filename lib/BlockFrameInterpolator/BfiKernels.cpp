// Portable members of every kernel slot. These are the reference arithmetic:
// the faster forms must give the same bytes for every input.
#include "BfiKernels.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace {

// An exact half rounds up, so Avg(10, 11) is 11; the byte-average instructions used by the faster
// forms round the same way.
constexpr int Avg(int p, int q) { return (p + q + 1) >> 1; }

// One luma sample at quarter-pel phase K = 4 * qy + qx. A tap of weight 0 is
// never read, so the footprint is the window plus one column only when qx is
// not 0 and one row only when qy is not 0.
template <int K>
inline int QuarterSample(const uint8_t* s, ptrdiff_t stride) {
    constexpr int qx = K & 3;
    constexpr int qy = K >> 2;
    const int a = s[0];
    const int b = qx ? s[1] : 0;
    const int c = qy ? s[stride] : 0;
    const int d = (qx && qy) ? s[stride + 1] : 0;
    // The +3 makes the axis quarter phases equal two nested rounded-up averages, which is how the
    // SSE form computes them: for a = 10 and b = 11, K == 1 gives 44 >> 2 = 11, as does
    // Avg(Avg(10, 11), 10), while +2 would give 10. K == 10 stays nested for the same reason: with
    // d = 1 and the other taps 0 it gives 1, but (a + b + c + d + 2) >> 2 would give 0.
    if constexpr (K == 0)
        return a;
    else if constexpr (K == 1)
        return (3 * a + b + 3) >> 2;
    else if constexpr (K == 2)
        return Avg(a, b);
    else if constexpr (K == 3)
        return (a + 3 * b + 3) >> 2;
    else if constexpr (K == 4)
        return (3 * a + c + 3) >> 2;
    else if constexpr (K == 8)
        return Avg(a, c);
    else if constexpr (K == 12)
        return (a + 3 * c + 3) >> 2;
    else if constexpr (K == 10)
        return Avg(Avg(a, b), Avg(c, d));
    else {
        // Each diagonal row of weights sums to 16, so the result cannot exceed (16 * 255 + 7) >> 4
        // = 255 and needs no clamp. At K = 5, taps 10, 20, 30, 40 give (310 + 7) >> 4 = 19.
        constexpr const int* w = kBfiDiagonal[K];
        return (w[0] * a + w[1] * b + w[2] * c + w[3] * d + 7) >> 4;
    }
}

// One sample at half-pel phase P = 2 * hy + hx.
template <int P>
inline int HalfSample(const uint8_t* s, ptrdiff_t stride) {
    if constexpr (P == 0)
        return s[0];
    else if constexpr (P == 1)
        return Avg(s[0], s[1]);
    else if constexpr (P == 2)
        return Avg(s[0], s[stride]);
    else
        return Avg(Avg(s[0], s[1]), Avg(s[stride], s[stride + 1]));
}

// Quarter decides what K means: phase 2 is the horizontal half position on the quarter-pel grid,
// but the vertical one on the half-pel grid.
template <int N, int K, bool Quarter>
inline int PhaseSample(const uint8_t* s, ptrdiff_t stride) {
    if constexpr (Quarter)
        return QuarterSample<K>(s, stride);
    else
        return HalfSample<K>(s, stride);
}

template <int N, int K, bool Quarter>
void Interp(uint8_t* dst, const uint8_t* src, int32_t stride) {
    for (int y = 0; y < N; ++y) {
        // Widening y before the multiplication forms the row offset in pointer width, not in 32
        // bits.
        const uint8_t* s = src + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < N; ++x) dst[y * N + x] = static_cast<uint8_t>(PhaseSample<N, K, Quarter>(s + x, stride));
    }
}

// One stride serves both pictures. ref needs an extra readable column when P & 1 is set and an
// extra row when P & 2 is set; cur needs just the N x N block.
template <int N, int P>
uint32_t PhaseSad(const uint8_t* ref, const uint8_t* cur, int32_t stride) {
    uint32_t sum = 0;
    for (int y = 0; y < N; ++y) {
        const ptrdiff_t row = static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < N; ++x) {
            const int d = HalfSample<P>(ref + row + x, stride) - cur[row + x];
            sum += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    }
    return sum;
}

// Sums the absolute deviations from the window's rounded mean in two passes. If half the samples
// are 10 and half are 13, the sum is 2944, m is 12 and the result is 128 * 2 + 128 * 1 = 384.
uint32_t Activity16x16(const uint8_t* window, int32_t stride) {
    uint32_t sum = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) sum += window[static_cast<ptrdiff_t>(y) * stride + x];
    // The shift by 8 divides by the 256 samples, and 128 rounds to nearest. m stays within 0 to
    // 255, so the faster forms can hold it in a byte.
    const int m = static_cast<int>((sum + 128) >> 8);
    uint32_t act = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d = window[static_cast<ptrdiff_t>(y) * stride + x] - m;
            act += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    return act;
}

template <int W, int H>
uint32_t RectSad(const uint8_t* a, int32_t stride_a, const uint8_t* b, int32_t stride_b) {
    uint32_t sum = 0;
    for (int y = 0; y < H; ++y) {
        const uint8_t* ra = a + static_cast<ptrdiff_t>(y) * stride_a;
        const uint8_t* rb = b + static_cast<ptrdiff_t>(y) * stride_b;
        for (int x = 0; x < W; ++x) {
            const int d = ra[x] - rb[x];
            sum += static_cast<uint32_t>(d < 0 ? -d : d);
        }
    }
    return sum;
}

// Fade of the sample in place (weight w of 8) into the new one.
constexpr uint8_t Fade(int w, int old_value, int new_value, int round) {
    // The two weights sum to 8, so the result stays in byte range. The rounding term settles ties:
    // w = 4 with 10 and 11 gives 10 for round 3 and 11 for round 4.
    return static_cast<uint8_t>((w * old_value + (8 - w) * new_value + round) >> 3);
}

// The table holds N / 2 weights, so callers must keep the column index below that.
template <int N>
constexpr const int* FadeWeights() {
    if constexpr (N == 16)
        return kBfiFadeLuma;
    else
        return kBfiFadeChroma;
}

// New sample (x, y) of a window: the buffer itself, or the rounded-up average
// of two buffers.
template <int N, bool Average>
inline int WindowSample(const uint8_t* a, const uint8_t* b, int i) {
    // The choice has to be made at compile time, because the one-buffer stores pass a null b.
    if constexpr (Average)
        return Avg(a[i], b[i]);
    else {
        (void)b;
        return a[i];
    }
}

// Stores an N x N window; with Faded the first N / 2 columns are cross-faded
// with the bytes already at dst.
template <int N, bool Average, bool Faded>
void StoreWindow(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t dst_stride) {
    for (int y = 0; y < N; ++y) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dst_stride;
        for (int x = 0; x < N; ++x) {
            const int v = WindowSample<N, Average>(a, b, y * N + x);
            // The bound limits both the fade and the weight lookup to the left half. For N = 8,
            // old samples of 80 and new ones of 160 give 90, 110, 130, 150 and then plain 160s.
            // Since d[x] is also an input, storing the same window twice would fade it twice.
            if (Faded && x < N / 2)
                d[x] = Fade(FadeWeights<N>()[x], d[x], v, 3);
            else
                d[x] = static_cast<uint8_t>(v);
        }
    }
}

void FadeRow(uint8_t* out, const uint8_t* buf, int32_t width, int w, int round) {
    for (int32_t x = 0; x < width; ++x) out[x] = Fade(w, out[x], buf[x], round);
}

void CopyRows(uint8_t* dst, const uint8_t* src, int32_t src_stride, int32_t width, int32_t rows, int32_t dst_stride) {
    const int n = rows < 16 ? rows : 16;
    // A negative width converted to size_t would become a huge memcpy length.
    if (width <= 0) return;
    for (int r = 0; r < n; ++r)
        std::memcpy(dst + static_cast<ptrdiff_t>(r) * dst_stride, src + static_cast<ptrdiff_t>(r) * src_stride,
                    static_cast<size_t>(width));
}

// Each phase is its own instantiation, so the phase tests vanish from the pixel loops and the
// table index alone selects the arithmetic.
template <size_t... K>
void FillInterp(BfiKernels* k, std::index_sequence<K...>) {
    ((k->luma_interp[K] = &Interp<16, K, true>), ...);
}

template <size_t... P>
void FillChromaInterp(BfiKernels* k, std::index_sequence<P...>) {
    ((k->chroma_interp[P] = &Interp<8, P, false>), ...);
}

template <size_t... P>
void FillPhaseSads(BfiKernels* k, std::index_sequence<P...>) {
    ((k->luma_sad[P] = &PhaseSad<16, P>), ...);
    ((k->chroma_sad[P] = &PhaseSad<8, P>), ...);
}

}  // namespace

void BfiInitComposeKernels(BfiKernels* k) {
    FillInterp(k, std::make_index_sequence<16>());
    FillChromaInterp(k, std::make_index_sequence<4>());
    // StoreWindow takes two sources but this slot's type has one; the adapter supplies the null
    // second pointer.
    k->fade_store_chroma = &BfiSingleSource<&StoreWindow<8, false, true>>;
    k->fade_store_chroma_avg = &StoreWindow<8, true, true>;
    k->fade_store_luma = &BfiSingleSource<&StoreWindow<16, false, true>>;
    k->fade_store_luma_avg = &StoreWindow<16, true, true>;
    // The SSE installer uses the same BfiFlushRows template with its own FadeRow, so row limits,
    // weights and rounding terms are shared and just the row arithmetic differs.
    k->flush_rows_chroma = &BfiFlushRows<8, &FadeRow>;
    k->store_chroma_avg = &StoreWindow<8, true, false>;
    k->store_chroma = &BfiSingleSource<&StoreWindow<8, false, false>>;
    k->store_luma = &BfiSingleSource<&StoreWindow<16, false, false>>;
    k->store_luma_avg = &StoreWindow<16, true, false>;
    k->flush_rows_luma = &BfiFlushRows<16, &FadeRow>;
    k->copy_rows = &CopyRows;
}

void BfiInitMatchKernels(BfiKernels* k) {
    FillPhaseSads(k, std::make_index_sequence<4>());
    k->activity = &Activity16x16;
    k->sad_16x8 = &RectSad<16, 8>;
    k->sad_8x16 = &RectSad<8, 16>;
    k->sad_8x4 = &RectSad<8, 4>;
    k->sad_4x8 = &RectSad<4, 8>;
}

// Later installers overwrite slots set by earlier ones, so the order ranks the forms from portable
// to widest, and a slot without a faster form keeps its portable member. Zeroing first leaves
// end_hook null when neither the MMX nor the SSE bit is set, so test it before calling.
void BfiFillKernels(BfiKernels* k, uint32_t features) {
    *k = BfiKernels{};
    BfiInitComposeKernels(k);
    BfiInitMatchKernels(k);
    BfiInitSimdKernels(k, features);
    BfiInitMatchKernelsSse(k, features);
    BfiInitMatchKernelsSse2(k, features);
    BfiInitMatchKernelsAvx2(k, features);
}
