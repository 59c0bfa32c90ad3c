// Definition of the portable median-compose operation, included only by the
// translation units that instantiate the members (each takes a quarter of a
// table, so no unit compiles all 256 members of a size).
//
// Per pixel: a and b are the bilinear quarter-pixel samples of ref_a and ref_b
// at the member's two positions, c = (coloc_b * (256 - w) + coloc_a * w) >> 8
// (bits 8 to 15 of the signed sum, so any w stays inside a byte), and the
// output is min(max(min(a, b), c), max(a, b)): the blend clamped into the range
// of the two motion-compensated samples.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BlockKernel.h"
#include "kernels/MedianComposeSlots.h"

namespace mcfi {
namespace compose_detail {

// Bilinear sample at column x of rows r0 (row y) and r1 (row y + 1). The
// weights are constants of the position; a tap of weight 0 is neither read
// nor multiplied, so a member never touches column N or row N unless its
// fraction asks for it.
template <unsigned Fx, unsigned Fy>
[[gnu::always_inline]] inline int32_t Sample(const uint8_t* r0, const uint8_t* r1, int x) {
    constexpr int32_t w00 = int32_t((4 - Fx) * (4 - Fy)), w01 = int32_t(Fx * (4 - Fy));
    constexpr int32_t w10 = int32_t((4 - Fx) * Fy), w11 = int32_t(Fx * Fy);
    int32_t s = w00 * r0[x] + 8;
    if constexpr (w01 != 0) s += w01 * r0[x + 1];
    if constexpr (w10 != 0) s += w10 * r1[x];
    if constexpr (w11 != 0) s += w11 * r1[x + 1];
    return s >> 4;
}

// min and max without branches: d = q - p masked with its own sign.
[[gnu::always_inline]] inline int32_t NegPart(int32_t p, int32_t q) {
    const int32_t d = q - p;
    return d & (d >> 31);
}

template <int N, unsigned PosA, unsigned PosB>
[[gnu::always_inline]] inline void Compose(const BlockKernelArgs* args) {
    static_assert(PosA < 16 && PosB < 16);
    constexpr unsigned fxa = PosA >> 2, fya = PosA & 3, fxb = PosB >> 2, fyb = PosB & 3;
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    const int32_t w = args->weight[0];
    const int32_t wb = 256 - w;
    const uint8_t* ra = args->ref_a;
    const uint8_t* rb = args->ref_b;
    const uint8_t* ca = args->coloc_a;
    const uint8_t* cb = args->coloc_b;
    uint8_t* d = args->dst;
    for (int y = 0; y < N; ++y) {
        // The row below is only formed when a vertical fraction needs it.
        const uint8_t* ra1 = fya != 0 ? ra + ss : ra;
        const uint8_t* rb1 = fyb != 0 ? rb + ss : rb;
#pragma GCC unroll 16
        for (int x = 0; x < N; ++x) {
            const int32_t a = Sample<fxa, fya>(ra, ra1, x);
            const int32_t b = Sample<fxb, fyb>(rb, rb1, x);
            const int32_t c = ((int32_t(cb[x]) * wb + int32_t(ca[x]) * w) >> 8) & 0xFF;
            const int32_t m = NegPart(a, b);
            const int32_t lo = a + m, hi = b - m;
            const int32_t up = c - NegPart(lo, c);  // max(lo, c)
            d[x] = uint8_t(up + NegPart(up, hi));   // min(up, hi)
        }
        ra += ss;
        rb += ss;
        ca += ss;
        cb += ss;
        d += ds;
    }
}

}  // namespace compose_detail

template <unsigned PosA, unsigned PosB>
void MedianCompose8x8(const BlockKernelArgs* args) {
    compose_detail::Compose<8, PosA, PosB>(args);
}

template <unsigned PosA, unsigned PosB>
void MedianCompose16x16(const BlockKernelArgs* args) {
    compose_detail::Compose<16, PosA, PosB>(args);
}

}  // namespace mcfi

#define MCFI_INSTANTIATE_COMPOSE_8X8(A, B) template void mcfi::MedianCompose8x8<A, B>(const mcfi::BlockKernelArgs*);
#define MCFI_INSTANTIATE_COMPOSE_16X16(A, B) template void mcfi::MedianCompose16x16<A, B>(const mcfi::BlockKernelArgs*);
