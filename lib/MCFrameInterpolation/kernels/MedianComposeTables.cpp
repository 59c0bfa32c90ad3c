// Dispatch tables of the portable compose families, built at compile time.
#include <array>
#include <cstddef>
#include <utility>

#include "kernels/MedianCompose.h"

namespace mcfi {
namespace {

// Fills 256 kernel pointers per block size, slot S taking posA from its upper four bits and posB
// from its lower four: slot 85 gives 5 and 5. The member structs wrap the functions because a
// function template cannot be a template template argument.
template <template <unsigned, unsigned> class Member, std::size_t... S>
constexpr std::array<BlockKernel, 256> ComposeMembers(std::index_sequence<S...>) {
    return {Member<unsigned(S >> 4), unsigned(S & 15)>::kFn...};
}

template <unsigned A, unsigned B>
struct Member8x8 {
    static constexpr BlockKernel kFn = &MedianCompose8x8<A, B>;
};
template <unsigned A, unsigned B>
struct Member16x16 {
    static constexpr BlockKernel kFn = &MedianCompose16x16<A, B>;
};

}  // namespace

// External linkage comes from the extern declaration in the header.
constexpr ComposeTable MedianCompose8x8Table =
    MakeKernelViews<BlockKernel, 256>(ComposeMembers<Member8x8>(std::make_index_sequence<256>()));
constexpr ComposeTable MedianCompose16x16Table =
    MakeKernelViews<BlockKernel, 256>(ComposeMembers<Member16x16>(std::make_index_sequence<256>()));

}  // namespace mcfi
