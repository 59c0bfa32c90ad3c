// Portable forms of the small kernels.
#include "kernels/SmallKernels.h"

#include <cstddef>

namespace mcfi {

namespace {

// Plain C++ row and block loops for blending, copying and splitting pixels. Weights are in 1/256
// steps and favour the a side: 256 yields a, 0 yields b, and a = 100, b = 200, w = 64 yields 200 -
// 25 = 175. Block kernels take everything from BlockKernelArgs and read just lane 0 of the weight,
// while row functions get plain pointers and a count.
inline uint8_t Blend(int a, int b, int32_t w) { return uint8_t(b + (((a - b) * w) >> 8)); }

template <int N>
void BlockCopyN(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    for (int y = 0; y < N; ++y) {
        const uint8_t* s = args->ref_a + y * ss;
        uint8_t* d = args->dst + y * ds;
        for (int x = 0; x < N; ++x) d[x] = s[x];
    }
}

template <int N>
void ClampedBlendN(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const int32_t w = args->weight[0];
    for (int y = 0; y < N; ++y) {
        const uint8_t* ra = args->ref_a + y * ss;
        const uint8_t* rb = args->ref_b + y * ss;
        const uint8_t* ca = args->coloc_a + y * ss;
        const uint8_t* cb = args->coloc_b + y * ss;
        uint8_t* d = args->dst + y * ds;
        for (int x = 0; x < N; ++x) {
            // The mask keeps the blend within a byte for weights outside 0 to 256. It is then
            // limited to the range of the two references: with 100 and 120, a blend of 150 becomes
            // 120.
            const int c = ((cb[x] * (256 - w) + ca[x] * w) >> 8) & 0xFF;
            const int lo = ra[x] < rb[x] ? ra[x] : rb[x];
            const int hi = ra[x] < rb[x] ? rb[x] : ra[x];
            const int m = c > lo ? c : lo;
            d[x] = uint8_t(m < hi ? m : hi);
        }
    }
}

template <int N>
void WeightedBlendN(const BlockKernelArgs* args) {
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const int32_t w = args->weight[0];
    for (int y = 0; y < N; ++y) {
        const uint8_t* ra = args->ref_a + y * ss;
        const uint8_t* rb = args->ref_b + y * ss;
        uint8_t* d = args->dst + y * ds;
        for (int x = 0; x < N; ++x) d[x] = uint8_t((rb[x] * (256 - w) + ra[x] * w) >> 8);
    }
}

}  // namespace

void RowBlend(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count) {
    for (int32_t i = 0; i < count; ++i) dst[i] = Blend(a[i], b[i], weight);
}

void FieldRowBlend(uint8_t* dst, const uint8_t* a, const uint8_t* b, const uint8_t* c, int32_t weight, int32_t count) {
    // Moves c towards the mean of a and b. The sum holds that difference doubled, hence a shift of
    // 9 instead of 8: a = 100, b = 120, c = 50 and weight 256 give 50 + 60 = 110.
    for (int32_t i = 0; i < count; ++i) dst[i] = uint8_t(c[i] + (((a[i] + b[i] - 2 * c[i]) * weight) >> 9));
}

void Nv12RowBlend(uint8_t* dst0, uint8_t* dst1, const uint8_t* a, const uint8_t* b, int32_t weight, int32_t count) {
    // count is in interleaved source bytes, so each destination receives half as many; an odd last
    // byte is ignored.
    for (int32_t i = 0; i < count / 2; ++i) {
        dst0[i] = Blend(a[2 * i], b[2 * i], weight);
        dst1[i] = Blend(a[2 * i + 1], b[2 * i + 1], weight);
    }
}

void RowAverage(uint8_t* dst, const uint8_t* a, const uint8_t* b, int32_t count) {
    // Rounds down: 3 and 4 give 3.
    for (int32_t i = 0; i < count; ++i) dst[i] = uint8_t((a[i] + b[i]) >> 1);
}

void RowCopy(uint8_t* dst, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count; ++i) dst[i] = src[i];
}

void Nv12RowSplit(uint8_t* dst0, uint8_t* dst1, const uint8_t* src, int32_t count) {
    for (int32_t i = 0; i < count / 2; ++i) {
        dst0[i] = src[2 * i];
        dst1[i] = src[2 * i + 1];
    }
}

void BlockCopy8x8(const BlockKernelArgs* args) { BlockCopyN<8>(args); }
void BlockCopy16x16(const BlockKernelArgs* args) { BlockCopyN<16>(args); }
void ClampedBlend8x8(const BlockKernelArgs* args) { ClampedBlendN<8>(args); }
void ClampedBlend16x16(const BlockKernelArgs* args) { ClampedBlendN<16>(args); }
void WeightedBlend8x8(const BlockKernelArgs* args) { WeightedBlendN<8>(args); }
void WeightedBlend16x16(const BlockKernelArgs* args) { WeightedBlendN<16>(args); }

// Prefetching changes no pixel, so an empty body gives the same picture.
void PrefetchBlock8x8(const uint8_t*, int32_t) {}
void PrefetchBlock16x16(const uint8_t*, int32_t) {}
void PrefetchRow(const uint8_t*, int32_t) {}

void TouchRow(const uint8_t* address, int32_t length) {
    // Reads one word at each address the SSE row prefetch would request.
    volatile uint32_t sink = 0;
    // The first pass runs for any length, even 0, so 68 bytes from address must be readable. A
    // length of 256 reads at offsets 0, 64, 128 and 192.
    for (int32_t k = 0; k == 0 || 128 * k < length - 64; ++k) {
        uint32_t v0, v1;
        // memcpy allows an address that is not aligned to four bytes.
        __builtin_memcpy(&v0, address + 128 * std::ptrdiff_t(k), 4);
        __builtin_memcpy(&v1, address + 128 * std::ptrdiff_t(k) + 64, 4);
        // Adding into a volatile keeps the compiler from dropping the reads as unused.
        sink = sink + v0 + v1;
    }
    (void)sink;
}

void EndFrameHook() {}

}  // namespace mcfi
