/*
 * Builds the four portable dispatch tables at compile time; the header's extern declarations give
 * these constexpr objects external linkage.
 */
#include "kernels/SubpelKernels.h"

namespace mcfi {

constexpr SadTable SubpelSad8x8Table = MakeSubpelSadTable<8>();
constexpr SadTable SubpelSad16x16Table = MakeSubpelSadTable<16>();
constexpr FetchTable SubpelFetch8x8Table = MakeSubpelFetchTable<8>();
constexpr FetchTable SubpelFetch16x16Table = MakeSubpelFetchTable<16>();

}  // namespace mcfi
