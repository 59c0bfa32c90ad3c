// Portable block-matching (SubpelSad) and fetch (SubpelFetch) kernel families:
// one member per quarter-pixel position pos = 4 * fx + fy, each a template
// instance with its position fixed at build time, so taps of weight zero are
// compiled out and never read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "BlockKernel.h"
#include "kernels/MedianComposeSlots.h"

namespace mcfi {

// Bilinear quarter-pixel sample at row pointers r0 (row y) and r1 (row y + 1),
// column x. A tap of weight zero is not read.
template <unsigned Fx, unsigned Fy>
inline int SubpelTap(const uint8_t* r0, const uint8_t* r1, int x) {
    static_assert(Fx < 4 && Fy < 4);
    constexpr int w00 = int((4 - Fx) * (4 - Fy)), w01 = int(Fx * (4 - Fy));
    constexpr int w10 = int((4 - Fx) * Fy), w11 = int(Fx * Fy);
    int s = w00 * r0[x];
    if constexpr (w01 != 0) s += w01 * r0[x + 1];
    if constexpr (w10 != 0) s += w10 * r1[x];
    if constexpr (w11 != 0) s += w11 * r1[x + 1];
    return (s + 8) >> 4;
}

// Sum of absolute differences between the N x N block at cur and ref sampled at
// position Pos; returns the running sum as soon as it exceeds limit after a row
// (signed comparison).
template <int N, unsigned Pos>
uint32_t SubpelSad(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit) {
    constexpr unsigned fx = Pos >> 2, fy = Pos & 3;
    int32_t sum = 0;
    for (int y = 0; y < N; ++y) {
        const uint8_t* r0 = ref + std::ptrdiff_t(y) * stride;
        const uint8_t* r1 = fy != 0 ? r0 + stride : r0;
        const uint8_t* c = cur + std::ptrdiff_t(y) * stride;
        int32_t row = 0;
        for (int x = 0; x < N; ++x) row += std::abs(SubpelTap<fx, fy>(r0, r1, x) - int(c[x]));
        sum += row;
        if (sum > limit) return uint32_t(sum);
    }
    return uint32_t(sum);
}

// Writes the N x N block of ref_a sampled at position Pos to dst.
template <int N, unsigned Pos>
void SubpelFetch(const BlockKernelArgs* args) {
    constexpr unsigned fx = Pos >> 2, fy = Pos & 3;
    const std::ptrdiff_t ss = args->src_stride, ds = args->dst_stride;
    for (int y = 0; y < N; ++y) {
        const uint8_t* r0 = args->ref_a + y * ss;
        const uint8_t* r1 = fy != 0 ? r0 + ss : r0;
        uint8_t* d = args->dst + y * ds;
        for (int x = 0; x < N; ++x) d[x] = uint8_t(SubpelTap<fx, fy>(r0, r1, x));
    }
}

namespace detail {
template <int N, std::size_t... P>
constexpr std::array<SadKernel, 16> SadMembers(std::index_sequence<P...>) {
    return {&SubpelSad<N, unsigned(P)>...};
}
template <int N, std::size_t... P>
constexpr std::array<BlockKernel, 16> FetchMembers(std::index_sequence<P...>) {
    return {&SubpelFetch<N, unsigned(P)>...};
}
}  // namespace detail

template <int N>
constexpr SadTable MakeSubpelSadTable() {
    return MakeKernelViews<SadKernel, 16>(detail::SadMembers<N>(std::make_index_sequence<16>()));
}
template <int N>
constexpr FetchTable MakeSubpelFetchTable() {
    return MakeKernelViews<BlockKernel, 16>(detail::FetchMembers<N>(std::make_index_sequence<16>()));
}

// The members by name: SubpelSad8x8_5 is the member of position 5.
#define MCFI_NAME_SUBPEL_MEMBER(P)                                        \
    inline constexpr SadKernel SubpelSad8x8_##P = &SubpelSad<8, P>;       \
    inline constexpr SadKernel SubpelSad16x16_##P = &SubpelSad<16, P>;    \
    inline constexpr BlockKernel SubpelFetch8x8_##P = &SubpelFetch<8, P>; \
    inline constexpr BlockKernel SubpelFetch16x16_##P = &SubpelFetch<16, P>;
MCFI_FOR_POS(MCFI_NAME_SUBPEL_MEMBER)
#undef MCFI_NAME_SUBPEL_MEMBER

extern const SadTable SubpelSad8x8Table;
extern const SadTable SubpelSad16x16Table;
extern const FetchTable SubpelFetch8x8Table;
extern const FetchTable SubpelFetch16x16Table;

}  // namespace mcfi
