// The argument record of the engine's block kernels (compose, fetch, copy and
// blend), the two kernel call forms and the rule that splits a displacement
// into a whole-pixel part and a kernel position.
//
// Shared by the portable kernel families in kernels/, the SSE2 forms in simd/
// and the engine's compositing.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace mcfi {

struct BlockKernelArgs {
    uint8_t* dst;            // top-left pixel of the destination block
    const uint8_t* ref_a;    // earlier picture, moved by the whole part of displacement A
    const uint8_t* ref_b;    // later picture, moved by the whole part of displacement B
    const uint8_t* coloc_a;  // earlier picture's block at the block's own position
    const uint8_t* coloc_b;  // later picture's block at the block's own position
    uint32_t reserved0;      // zero, never read
    int32_t dst_stride;      // signed byte distance between destination rows
    int32_t src_stride;      // signed byte distance between rows of all four sources
    uint32_t slot;           // 16 * posA + posB, kept for the caller; kernels ignore it
    uint32_t reserved1;      // zero, never read
    int16_t weight[8];       // w of coloc_a (coloc_b gets 256 - w), repeated in eight lanes
};

using BlockKernel = void (*)(const BlockKernelArgs* args);
using SadKernel = uint32_t (*)(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t limit);

// A displacement in quarter pixels.
struct Displacement {
    int16_t x;
    int16_t y;
};

// Whole-pixel part: arithmetic shift, so -5 becomes -2.
constexpr int WholeX(Displacement d) { return d.x >> 2; }
constexpr int WholeY(Displacement d) { return d.y >> 2; }
// Position of a displacement's fraction: 4 * fx + fy, 0 to 15.
constexpr unsigned Position(Displacement d) { return 4u * unsigned(d.x & 3) + unsigned(d.y & 3); }
// Compose slot of a pair of displacements, A into the earlier picture, B into the later.
constexpr unsigned ComposeSlot(Displacement a, Displacement b) { return 16u * Position(a) + Position(b); }

// Fractions of a compose slot.
constexpr unsigned SlotFxA(unsigned slot) { return slot >> 6; }
constexpr unsigned SlotFyA(unsigned slot) { return (slot >> 4) & 3; }
constexpr unsigned SlotFxB(unsigned slot) { return (slot >> 2) & 3; }
constexpr unsigned SlotFyB(unsigned slot) { return slot & 3; }

// A kernel table laid out as three views of N entries, one after the other:
// quarter-pixel (every member), half-pixel (low bit of every fraction cleared)
// and whole-pixel (member 0 everywhere).
template <typename Fn, std::size_t N>
struct KernelViews {
    static_assert(N == 16 || N == 256);
    std::array<Fn, 3 * N> entries;

    constexpr const Fn* QuarterPixelView() const { return entries.data(); }
    constexpr const Fn* HalfPixelView() const { return entries.data() + N; }
    constexpr const Fn* WholePixelView() const { return entries.data() + 2 * N; }

    // Index mask of the half-pixel view: 0xAA for 256 slots, 0xA for 16 positions.
    static constexpr std::size_t kHalfMask = N == 256 ? 0xAA : 0xA;
};

// Builds the three views from an array of the N members in member order.
template <typename Fn, std::size_t N>
constexpr KernelViews<Fn, N> MakeKernelViews(const std::array<Fn, N>& members) {
    KernelViews<Fn, N> t{};
    for (std::size_t i = 0; i < N; ++i) {
        t.entries[i] = members[i];
        t.entries[N + i] = members[i & KernelViews<Fn, N>::kHalfMask];
        t.entries[2 * N + i] = members[0];
    }
    return t;
}

using ComposeTable = KernelViews<BlockKernel, 256>;
using FetchTable = KernelViews<BlockKernel, 16>;
using SadTable = KernelViews<SadKernel, 16>;

}  // namespace mcfi
