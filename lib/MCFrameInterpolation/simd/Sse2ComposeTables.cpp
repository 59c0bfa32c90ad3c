// Dispatch tables of the SSE2 compose families, built at compile time.
#include <array>
#include <cstddef>
#include <utility>

#include "simd/Sse2Kernels.h"

namespace mcfi {
namespace {

template <std::size_t... S>
constexpr std::array<BlockKernel, 256> Compose8x8Members(std::index_sequence<S...>) {
    // The high four bits of the slot pick PosA, the low four PosB: slot 165 is member <10, 5>.
    return {&MedianCompose8x8Sse2<unsigned(S >> 4), unsigned(S & 15)>...};
}
template <std::size_t... S>
constexpr std::array<BlockKernel, 256> Compose16x16Members(std::index_sequence<S...>) {
    // The header only declares the templates, so these addresses need the explicit instantiations
    // of the quarter units at link time.
    return {&MedianCompose16x16Sse2<unsigned(S >> 4), unsigned(S & 15)>...};
}

}  // namespace

// Without the header's extern declaration, constexpr would make this table local to the unit.
constexpr ComposeTable MedianCompose8x8Sse2Table =
    MakeKernelViews<BlockKernel, 256>(Compose8x8Members(std::make_index_sequence<256>()));
constexpr ComposeTable MedianCompose16x16Sse2Table =
    MakeKernelViews<BlockKernel, 256>(Compose16x16Members(std::make_index_sequence<256>()));

}  // namespace mcfi
