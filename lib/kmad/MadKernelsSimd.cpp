// MMX, SSE and SSE2 forms of the kernel table. Each writes and returns what
// the portable form of its slot does; the one exception is the SSE block SAD,
// which returns its left-half sum once that alone exceeds the caller's limit.
//
// The 64-bit forms leave the MMX state in use; every field call ends with
// MadEmptyMmxState.
#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstring>

#include "MadInternal.h"

namespace {

// Blends, averages, copies and compares small pixel blocks eight or sixteen bytes at a time, in
// functions that keep no data between calls. Inline helpers load, weight and store registers; row
// helpers built on them walk one output row, and the block functions step through rows with
// MadRow. Blends widen bytes to 16 bits and pack them back, while SADs add up row sums in wider
// lanes and return the low 32 bits. Loads and stores accept unaligned pointers.
inline __m64 Ld8(const uint8_t* p) {
    __m64 v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void St8(uint8_t* p, __m64 v) { std::memcpy(p, &v, 8); }
inline uint32_t Lo32(__m64 v) { return uint32_t(_mm_cvtsi64_si32(v)); }

// The first weight goes to the lowest lane, which holds the leftmost pixel, so the arguments read
// from left to right.
inline __m64 Weights(int16_t w0, int16_t w1, int16_t w2, int16_t w3) { return _mm_setr_pi16(w0, w1, w2, w3); }

// ((8 - w) * a + w * b + 4) >> 3 on four 16-bit lanes.
inline __m64 Blend4(__m64 a, __m64 b, __m64 w) {
    // The two weights add up to 8 and w must lie in 0 to 8, so the largest sum is 8 * 255 + 4 =
    // 2044 and no lane overflows. With a = 10, b = 20 and w = 3 the sum is 50 + 60 + 4 = 114, and
    // the shift gives 14.
    const __m64 wa = _mm_sub_pi16(_mm_set1_pi16(8), w);
    const __m64 s = _mm_add_pi16(_mm_add_pi16(_mm_mullo_pi16(a, wa), _mm_mullo_pi16(b, w)), _mm_set1_pi16(4));
    return _mm_srli_pi16(s, 3);
}

// Eight bytes blended with per-lane weights (8 copies b).
inline __m64 Blend8Bytes(__m64 a, __m64 b, __m64 wlo, __m64 whi) {
    const __m64 z = _mm_setzero_si64();
    const __m64 lo = Blend4(_mm_unpacklo_pi8(a, z), _mm_unpacklo_pi8(b, z), wlo);
    const __m64 hi = Blend4(_mm_unpackhi_pi8(a, z), _mm_unpackhi_pi8(b, z), whi);
    return _mm_packs_pu16(lo, hi);
}

// Fades from what dst already holds to src, so the block to the left must have been written to the
// row first.
inline void HBlend8(const uint8_t* src, uint8_t* dst, __m64 wlo, __m64 whi) {
    St8(dst, Blend8Bytes(Ld8(dst), Ld8(src), wlo, whi));
}

// Byte-wise select: bytes where mask is 0xFF from b, others from a.
inline __m64 Select(__m64 a, __m64 b, __m64 mask) {
    return _mm_or_si64(_mm_and_si64(mask, b), _mm_andnot_si64(mask, a));
}

// Columns in groups of eight through `group`, the rest through `one`.
template <typename Group, typename One>
void Columns(int32_t width, Group&& group, One&& one) {
    int32_t x = 0;
    // A group runs only when all eight columns fit, so nothing beyond width is touched. A width of
    // 20 gives groups at 0 and 8 and single columns 16 to 19.
    for (; x + 8 <= width; x += 8) group(x);
    for (; x < width; ++x) one(x);
}

// Must round exactly like Blend4, or the leftover columns of a row would differ from those blended
// in groups.
inline int Blend8Px(int a, int b, int w) { return ((8 - w) * a + w * b + 4) >> 3; }

// Vertical blend of one output row: a row and b row with one weight.
void VBlendRow(uint8_t* o, const uint8_t* a, const uint8_t* b, int w, int32_t width) {
    const __m64 wv = _mm_set1_pi16(int16_t(w));
    Columns(
        width, [&](int32_t x) { St8(o + x, Blend8Bytes(Ld8(a + x), Ld8(b + x), wv, wv)); },
        [&](int32_t x) { o[x] = uint8_t(Blend8Px(a[x], b[x], w)); });
}

void VCopyRow(uint8_t* o, const uint8_t* s, int32_t width) {
    Columns(
        width, [&](int32_t x) { St8(o + x, Ld8(s + x)); }, [&](int32_t x) { o[x] = s[x]; });
}

// (a + b + 1) >> 1 with MMX instructions alone.
void VAverageRowMmx(uint8_t* o, const uint8_t* a, const uint8_t* b, int32_t width) {
    // Bytes are widened before adding, since 255 + 255 + 1 = 511 does not fit in eight bits. The
    // byte average _mm_avg_pu8 came only with SSE.
    const __m64 z = _mm_setzero_si64(), one = _mm_set1_pi16(1);
    Columns(
        width,
        [&](int32_t x) {
            const __m64 va = Ld8(a + x), vb = Ld8(b + x);
            const __m64 lo =
                _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpacklo_pi8(va, z), _mm_unpacklo_pi8(vb, z)), one), 1);
            const __m64 hi =
                _mm_srli_pi16(_mm_add_pi16(_mm_add_pi16(_mm_unpackhi_pi8(va, z), _mm_unpackhi_pi8(vb, z)), one), 1);
            St8(o + x, _mm_packs_pu16(lo, hi));
        },
        [&](int32_t x) { o[x] = uint8_t((a[x] + b[x] + 1) >> 1); });
}

// SAD of eight bytes, in the low word.
inline __m64 Sad8(const uint8_t* a, const uint8_t* b) { return _mm_sad_pu8(Ld8(a), Ld8(b)); }

// Output row r averages source rows r and r + 1, the upper read d columns to the right and the
// lower d columns to the left, so the average follows a slanted edge. |d| columns must be readable
// beyond both sides of the tile, and source row kLast + 1 must exist.
template <int kFirst, int kLast>
void EdgeTileRowsSse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    for (int r = kFirst; r <= kLast; ++r) {
        const uint8_t* k0 = MadRow(src, r, src_stride) + d;
        const uint8_t* k1 = MadRow(src, r + 1, src_stride) - d;
        uint8_t* o = MadRow(dst, r, dst_stride);
        St8(o, _mm_avg_pu8(Ld8(k0), Ld8(k1)));
        St8(o + 8, _mm_avg_pu8(Ld8(k0 + 8), Ld8(k1 + 8)));
    }
}

// Activity of rows of 8k bytes: the SAD of every 8 bytes against the rounded
// mean repeated in all lanes.
template <int kHalves, int kRows, int kShift>
uint32_t ActivitySse(const uint8_t* src, int32_t stride) {
    const __m64 z = _mm_setzero_si64();
    __m64 t = z;
    // A SAD against zero is the plain sum of the bytes, which gives the total for the mean.
    for (int r = 0; r < kRows; ++r)
        for (int h = 0; h < kHalves; ++h) t = _mm_add_pi32(t, _mm_sad_pu8(Ld8(MadRow(src, r, stride) + 8 * h), z));
    // kShift must be the base-2 logarithm of the pixel count, 7 for 128 pixels and 5 for 32.
    // Adding half the count rounds to nearest: a total of 3216 over 32 pixels gives (3216 + 16) >>
    // 5 = 101. The mean never passes 255, so it fits one byte.
    const uint32_t m = (Lo32(t) + (1u << (kShift - 1))) >> kShift;
    const __m64 mv = _mm_set1_pi8(char(m));
    __m64 s = z;
    for (int r = 0; r < kRows; ++r)
        for (int h = 0; h < kHalves; ++h) s = _mm_add_pi32(s, _mm_sad_pu8(Ld8(MadRow(src, r, stride) + 8 * h), mv));
    return Lo32(s);
}

}  // namespace

// ---------------------------------------------------------------------------
// MMX

void MadHBlendLumaCoarseMmx(const uint8_t* src, uint8_t* dst) {
    // Blocks overlap by four columns on the coarse grid. Weight 8 returns src exactly, (0 * a + 8
    // * b + 4) >> 3 = b, so columns 4 to 7 are plain copies.
    HBlend8(src, dst, Weights(1, 3, 5, 7), _mm_set1_pi16(8));
    St8(dst + 8, Ld8(src + 8));
}
void MadHCopyLumaMmx(const uint8_t* src, uint8_t* dst) {
    St8(dst, Ld8(src));
    St8(dst + 8, Ld8(src + 8));
}
void MadHCopyChromaMmx(const uint8_t* src, uint8_t* dst) { St8(dst, Ld8(src)); }
void MadHBlendLumaFineMmx(const uint8_t* src, uint8_t* dst) {
    // Here eight columns overlap, and the weights mirror each other (1 with 7, 4 with 4), so the
    // fade is symmetric.
    HBlend8(src, dst, Weights(1, 2, 3, 4), Weights(4, 5, 6, 7));
    St8(dst + 8, Ld8(src + 8));
}
void MadHBlendChromaFineMmx(const uint8_t* src, uint8_t* dst) {
    HBlend8(src, dst, Weights(1, 3, 5, 7), _mm_set1_pi16(8));
}
void MadHCopyLumaTailCoarseMmx(const uint8_t* src, uint8_t* dst) {
    // Columns 0 to 3 keep what the left block wrote. This replaces the blend when both blocks
    // bring the same pixels, where a fade would return them unchanged.
    St8(dst, Select(Ld8(dst), Ld8(src), _mm_setr_pi8(0, 0, 0, 0, -1, -1, -1, -1)));
    St8(dst + 8, Ld8(src + 8));
}
// Columns 0 to 7 are left alone, so they must already hold the left block's identical pixels.
void MadHCopyLumaTailFineMmx(const uint8_t* src, uint8_t* dst) { St8(dst + 8, Ld8(src + 8)); }

void MadVBlendLumaFineMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                          int32_t width) {
    // Going down the four rows, b counts 1, 3, 5 and 7 eighths.
    for (int i = 0; i < 4; ++i)
        VBlendRow(MadRow(dst, i, dst_stride), MadRow(a, i, src_stride), MadRow(b, i, src_stride), 2 * i + 1, width);
}
void MadVBlendChromaFineMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                            int32_t width) {
    for (int i = 0; i < 2; ++i)
        VBlendRow(MadRow(dst, i, dst_stride), MadRow(a, i, src_stride), MadRow(b, i, src_stride), 3 + 2 * i, width);
}
void MadVBlendLumaCoarseMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                            int32_t width) {
    // One coarse step of six rows: two from a alone, two faded, two from b alone. b starts two
    // rows lower than a, so output row 2 pairs row 2 of a with row 0 of b, and output row 4 is row
    // 2 of b.
    VCopyRow(MadRow(dst, 0, dst_stride), a, width);
    VCopyRow(MadRow(dst, 1, dst_stride), MadRow(a, 1, src_stride), width);
    VBlendRow(MadRow(dst, 2, dst_stride), MadRow(a, 2, src_stride), b, 3, width);
    VBlendRow(MadRow(dst, 3, dst_stride), MadRow(a, 3, src_stride), MadRow(b, 1, src_stride), 5, width);
    VCopyRow(MadRow(dst, 4, dst_stride), MadRow(b, 2, src_stride), width);
    VCopyRow(MadRow(dst, 5, dst_stride), MadRow(b, 3, src_stride), width);
}
void MadVBlendChromaCoarseMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                              int32_t width) {
    VCopyRow(dst, a, width);
    // b starts one row lower than a, so row 1 of a meets row 0 of b. The average equals a blend
    // with weight 4.
    VAverageRowMmx(MadRow(dst, 1, dst_stride), MadRow(a, 1, src_stride), b, width);
    VCopyRow(MadRow(dst, 2, dst_stride), MadRow(b, 1, src_stride), width);
}

// MMX registers share storage with the x87 floating-point stack. Without this call after MMX work,
// later x87 code would find the stack full and compute wrong values.
void MadEmptyMmxState() { _mm_empty(); }

// ---------------------------------------------------------------------------
// SSE

void MadEdgeTileSse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    EdgeTileRowsSse<0, 7>(src, dst, dst_stride, src_stride, d);
}
void MadEdgeTileFirstCopySse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    // Source row 0 is never read, because for the first tile row it lies before the start of the
    // field. Output row 0 copies its only neighbour, without the shift d.
    const uint8_t* k1 = MadRow(src, 1, src_stride);
    St8(dst, Ld8(k1));
    St8(dst + 8, Ld8(k1 + 8));
    EdgeTileRowsSse<1, 7>(src, dst, dst_stride, src_stride, d);
}
void MadEdgeTileLastCopySse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d) {
    // Averaging stops at row 6, since row 7 would need source row 8, which lies past the field on
    // the last tile row.
    EdgeTileRowsSse<0, 6>(src, dst, dst_stride, src_stride, d);
    const uint8_t* k7 = MadRow(src, 7, src_stride);
    uint8_t* o = MadRow(dst, 7, dst_stride);
    St8(o, Ld8(k7));
    St8(o + 8, Ld8(k7 + 8));
}

uint32_t MadSad16x8Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit) {
    __m64 left = _mm_setzero_si64();
    for (int r = 0; r < 8; ++r) left = _mm_add_pi32(left, Sad8(MadRow(a, r, stride_a), MadRow(b, r, stride_b)));
    const uint32_t partial = Lo32(left);
    // The left half is a lower bound of the full SAD, so above limit the candidate has already
    // lost. The test is strict: a sum equal to limit still goes on to the right half.
    if (int32_t(partial) > limit) return partial;
    __m64 right = left;
    for (int r = 0; r < 8; ++r)
        right = _mm_add_pi32(right, Sad8(MadRow(a, r, stride_a) + 8, MadRow(b, r, stride_b) + 8));
    return Lo32(right);
}
uint32_t MadSad8x4Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t) {
    __m64 s = _mm_setzero_si64();
    for (int r = 0; r < 4; ++r) s = _mm_add_pi32(s, Sad8(MadRow(a, r, stride_a), MadRow(b, r, stride_b)));
    return Lo32(s);
}
void MadRowSads16x8Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    for (int r = 0; r < 8; ++r) sums[r] = int32_t(MadSadRow16Sse(MadRow(a, r, stride_a), MadRow(b, r, stride_b)));
}
void MadRowSadsAdd8x4Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    // Adds to what sums holds, so a caller can gather both chroma planes in one array but has to
    // clear it first.
    for (int r = 0; r < 4; ++r) sums[r] += int32_t(Lo32(Sad8(MadRow(a, r, stride_a), MadRow(b, r, stride_b))));
}
uint32_t MadSadRow8Sse(const uint8_t* a, const uint8_t* b) { return Lo32(Sad8(a, b)); }
uint32_t MadSadRow16Sse(const uint8_t* a, const uint8_t* b) {
    return Lo32(_mm_add_pi32(Sad8(a, b), Sad8(a + 8, b + 8)));
}
uint32_t MadActivity16x8Sse(const uint8_t* src, int32_t stride) { return ActivitySse<2, 8, 7>(src, stride); }
uint32_t MadActivity8x4Sse(const uint8_t* src, int32_t stride) { return ActivitySse<1, 4, 5>(src, stride); }

uint32_t MadEdgeDirectionCostSse(const uint8_t* src, int32_t stride, int32_t d) {
    uint32_t cost = 0;
    // Eight rows give seven neighbouring pairs. Squaring makes one bad pair weigh more than the
    // same difference spread out: one pair at 70 costs 4900, seven at 10 cost 700. The largest
    // total, 7 * 4080 * 4080 = 116524800, fits in 32 bits.
    for (int r = 0; r < 7; ++r) {
        const uint32_t s = MadSadRow16Sse(MadRow(src, r, stride) + d, MadRow(src, r + 1, stride) - d);
        cost += s * s;
    }
    return cost;
}

void MadLineAverageSse(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t width,
                       int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* s0 = MadRow(src, r, src_stride);
        // The last output row reads source row `rows`, so src needs one row more than is written.
        const uint8_t* s1 = MadRow(src, r + 1, src_stride);
        uint8_t* o = MadRow(dst, r, dst_stride);
        Columns(
            width, [&](int32_t x) { St8(o + x, _mm_avg_pu8(Ld8(s0 + x), Ld8(s1 + x))); },
            [&](int32_t x) { o[x] = uint8_t((s0[x] + s1[x] + 1) >> 1); });
    }
}

// ---------------------------------------------------------------------------
// SSE2

uint32_t MadSad16x8Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t) {
    // Each step takes a whole row, so there is no left half to stop after; the limit is ignored
    // and the sum is complete.
    __m128i s = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(MadRow(a, r, stride_a)));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(MadRow(b, r, stride_b)));
        s = _mm_add_epi64(s, _mm_sad_epu8(va, vb));
    }
    return uint32_t(_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
}

// The 128-bit forms of the other block and row SADs, the activities and the
// luma and chroma blends of the vertical joins: whole 16-byte rows, or two
// 8-byte rows in one register.

namespace {

inline __m128i Ld16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// The first argument lands in the low lane, the second in the high lane. MadRowSadsAdd8x4Sse2
// relies on this order.
inline __m128i Ld8x2(const uint8_t* lo, const uint8_t* hi) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lo)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(hi)));
}
// The two 64-bit lanes of a SAD register added.
inline uint32_t Lanes(__m128i s) { return uint32_t(_mm_cvtsi128_si32(_mm_add_epi32(s, _mm_unpackhi_epi64(s, s)))); }

template <int kRows, int kShift>
uint32_t Activity16Sse2(const uint8_t* src, int32_t stride) {
    const __m128i z = _mm_setzero_si128();
    __m128i t = z;
    for (int r = 0; r < kRows; ++r) t = _mm_add_epi64(t, _mm_sad_epu8(Ld16(MadRow(src, r, stride)), z));
    const uint32_t m = (Lanes(t) + (1u << (kShift - 1))) >> kShift;
    const __m128i mv = _mm_set1_epi8(char(m));
    __m128i s = z;
    for (int r = 0; r < kRows; ++r) s = _mm_add_epi64(s, _mm_sad_epu8(Ld16(MadRow(src, r, stride)), mv));
    return Lanes(s);
}

// ((8 - w) * a + w * b + 4) >> 3 on 16 bytes.
inline __m128i Blend16(__m128i a, __m128i b, __m128i wa, __m128i wb) {
    // wa and wb must add up to 8 in every lane, which keeps the sums within 2044 and the packed
    // bytes unclipped.
    const __m128i z = _mm_setzero_si128(), four = _mm_set1_epi16(4);
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, z), wa),
                                                                  _mm_mullo_epi16(_mm_unpacklo_epi8(b, z), wb)),
                                                    four),
                                      3);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, z), wa),
                                                                  _mm_mullo_epi16(_mm_unpackhi_epi8(b, z), wb)),
                                                    four),
                                      3);
    return _mm_packus_epi16(lo, hi);
}

void VBlendRowSse2(uint8_t* o, const uint8_t* a, const uint8_t* b, int w, int32_t width) {
    const __m128i wa = _mm_set1_epi16(int16_t(8 - w)), wb = _mm_set1_epi16(int16_t(w));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + x), Blend16(Ld16(a + x), Ld16(b + x), wa, wb));
    // Up to fifteen leftover columns are blended singly; a width of 24 takes one register and
    // eight single columns.
    for (; x < width; ++x) o[x] = uint8_t(Blend8Px(a[x], b[x], w));
}

}  // namespace

uint32_t MadSad8x4Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t) {
    const __m128i s01 = _mm_sad_epu8(Ld8x2(a, MadRow(a, 1, stride_a)), Ld8x2(b, MadRow(b, 1, stride_b)));
    const __m128i s23 = _mm_sad_epu8(Ld8x2(MadRow(a, 2, stride_a), MadRow(a, 3, stride_a)),
                                     Ld8x2(MadRow(b, 2, stride_b), MadRow(b, 3, stride_b)));
    return Lanes(_mm_add_epi64(s01, s23));
}

void MadRowSads16x8Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    for (int r = 0; r < 8; ++r)
        sums[r] = int32_t(Lanes(_mm_sad_epu8(Ld16(MadRow(a, r, stride_a)), Ld16(MadRow(b, r, stride_b)))));
}

void MadRowSadsAdd8x4Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums) {
    for (int r = 0; r < 4; r += 2) {
        const __m128i s = _mm_sad_epu8(Ld8x2(MadRow(a, r, stride_a), MadRow(a, r + 1, stride_a)),
                                       Ld8x2(MadRow(b, r, stride_b), MadRow(b, r + 1, stride_b)));
        // The low lane belongs to row r and the high lane to row r + 1, so they are stored apart
        // instead of being added by Lanes.
        sums[r] += _mm_cvtsi128_si32(s);
        sums[r + 1] += _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s));
    }
}

uint32_t MadSadRow16Sse2(const uint8_t* a, const uint8_t* b) { return Lanes(_mm_sad_epu8(Ld16(a), Ld16(b))); }

uint32_t MadActivity16x8Sse2(const uint8_t* src, int32_t stride) { return Activity16Sse2<8, 7>(src, stride); }

uint32_t MadActivity8x4Sse2(const uint8_t* src, int32_t stride) {
    const __m128i z = _mm_setzero_si128();
    // Two registers hold all 32 pixels, so one load serves both the mean and the deviations from
    // it.
    const __m128i r01 = Ld8x2(src, MadRow(src, 1, stride)), r23 = Ld8x2(MadRow(src, 2, stride), MadRow(src, 3, stride));
    const uint32_t m = (Lanes(_mm_add_epi64(_mm_sad_epu8(r01, z), _mm_sad_epu8(r23, z))) + 16u) >> 5;
    const __m128i mv = _mm_set1_epi8(char(m));
    return Lanes(_mm_add_epi64(_mm_sad_epu8(r01, mv), _mm_sad_epu8(r23, mv)));
}

uint32_t MadEdgeDirectionCostSse2(const uint8_t* src, int32_t stride, int32_t d) {
    uint32_t cost = 0;
    for (int r = 0; r < 7; ++r) {
        // The two rows shift in opposite directions, so |d| columns must be readable on both sides
        // of the 16.
        const uint32_t s = MadSadRow16Sse2(MadRow(src, r, stride) + d, MadRow(src, r + 1, stride) - d);
        cost += s * s;
    }
    return cost;
}

void MadVBlendLumaFineSse2(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                           int32_t width) {
    for (int i = 0; i < 4; ++i)
        VBlendRowSse2(MadRow(dst, i, dst_stride), MadRow(a, i, src_stride), MadRow(b, i, src_stride), 2 * i + 1, width);
}
void MadVBlendChromaFineSse2(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                             int32_t width) {
    // Weights 3 and 5 centre the two-row fade on the join.
    for (int i = 0; i < 2; ++i)
        VBlendRowSse2(MadRow(dst, i, dst_stride), MadRow(a, i, src_stride), MadRow(b, i, src_stride), 3 + 2 * i, width);
}
