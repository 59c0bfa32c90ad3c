// Compile-time checks of the slot rule and the view layout.
#include "BlockKernel.h"

namespace mcfi {
namespace {
constexpr Displacement kA{-5, 6};
constexpr Displacement kB{3, -1};
static_assert(WholeX(kA) == -2 && WholeY(kA) == 1);
static_assert(WholeX(kB) == 0 && WholeY(kB) == -1);
static_assert(Position(kA) == 14 && Position(kB) == 15);
static_assert(ComposeSlot(kA, kB) == 239);
static_assert(ComposeSlot({1, 0}, {0, 0}) == 64);
static_assert(SlotFxA(239) == 3 && SlotFyA(239) == 2 && SlotFxB(239) == 3 && SlotFyB(239) == 3);
}  // namespace
}  // namespace mcfi
