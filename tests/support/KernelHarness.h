// Shared harness for the block-kernel checks: plain reference formulas of the
// sub-pixel sample, fetch, block matching and median compose, a small random
// generator, and a cache of the guarded planes (GuardedMemory.h) a block
// kernel's sources need.
//
// Header-only; every test and benchmark of the kernel families uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlockKernel.h"
#include "support/GuardedMemory.h"

namespace kvtest {

// ---------------------------------------------------------------------------
// Reference formulas

// Bilinear quarter-pixel sample of picture p (row stride `stride`) at pixel
// (x, y) with fractions fx, fy in 0..3. A tap of weight 0 is not read.
inline int SubpelSample(const uint8_t* p, std::ptrdiff_t stride, int x, int y, int fx, int fy) {
    const uint8_t* r0 = p + std::ptrdiff_t(y) * stride + x;
    int s = (4 - fx) * (4 - fy) * r0[0];
    if (fx != 0) s += fx * (4 - fy) * r0[1];
    if (fy != 0) s += (4 - fx) * fy * r0[stride];
    if (fx != 0 && fy != 0) s += fx * fy * r0[stride + 1];
    return (s + 8) >> 4;
}

inline int PosFx(unsigned pos) { return int(pos >> 2); }
inline int PosFy(unsigned pos) { return int(pos & 3); }

// Writes the n x n block of src sampled at position pos.
inline void RefFetch(int n, unsigned pos, uint8_t* dst, std::ptrdiff_t dst_stride, const uint8_t* src,
                     std::ptrdiff_t src_stride) {
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            dst[y * dst_stride + x] = uint8_t(SubpelSample(src, src_stride, x, y, PosFx(pos), PosFy(pos)));
}

// Sum of absolute differences of the n x n block at cur against ref sampled at
// pos. With early_stop the running sum is compared (signed) with limit after
// every row and returned as soon as it is greater.
inline uint32_t RefSad(int n, unsigned pos, const uint8_t* cur, const uint8_t* ref, std::ptrdiff_t stride,
                       int32_t limit, bool early_stop) {
    int32_t sum = 0;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x)
            sum += std::abs(SubpelSample(ref, stride, x, y, PosFx(pos), PosFy(pos)) - int(cur[y * stride + x]));
        if (early_stop && sum > limit) return uint32_t(sum);
    }
    return uint32_t(sum);
}

// The co-located blend for any weight: bits 8 to 15 of the signed sum.
inline int RefBlend(int coloc_a, int coloc_b, int w) {
    const int32_t sum = coloc_b * (256 - w) + coloc_a * w;
    return (sum >> 8) & 0xFF;
}

inline int RefMedian(int a, int b, int c) {
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    const int m = c > lo ? c : lo;
    return m < hi ? m : hi;
}

// Median compose of an n x n block for `slot`, w taken from lane 0.
inline void RefMedianCompose(int n, unsigned slot, const mcfi::BlockKernelArgs& r) {
    const int fxa = int(mcfi::SlotFxA(slot)), fya = int(mcfi::SlotFyA(slot));
    const int fxb = int(mcfi::SlotFxB(slot)), fyb = int(mcfi::SlotFyB(slot));
    const std::ptrdiff_t ss = r.src_stride, ds = r.dst_stride;
    const int w = r.weight[0];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = SubpelSample(r.ref_a, ss, x, y, fxa, fya);
            const int b = SubpelSample(r.ref_b, ss, x, y, fxb, fyb);
            const int c = RefBlend(r.coloc_a[y * ss + x], r.coloc_b[y * ss + x], w);
            r.dst[y * ds + x] = uint8_t(RefMedian(a, b, c));
        }
}

// ---------------------------------------------------------------------------
// Guarded source footprints

// The footprint of a reference read at position pos for an n x n block.
inline int FootprintRows(int n, unsigned pos) { return n + (PosFy(pos) != 0 ? 1 : 0); }
inline int FootprintCols(int n, unsigned pos) { return n + (PosFx(pos) != 0 ? 1 : 0); }

// A footprint for every (rows, cols) of an n x n block's reference, one set
// per stride sign and guard side, made on first use and kept.
class FootprintCache {
public:
    explicit FootprintCache(int n) : n_(n) {}
    // Source k (0..3: ref_a, ref_b, coloc_a, coloc_b; each needs its own memory).
    const GuardedPlane& Get(int k, int rows, int cols, bool negative_stride, Guard guard) {
        const int idx = (((k * 2 + (rows - n_)) * 2 + (cols - n_)) * 2 + (negative_stride ? 1 : 0)) * 2 +
                        (guard == Guard::kBefore ? 1 : 0);
        if (cache_.size() <= std::size_t(idx)) cache_.resize(std::size_t(idx) + 1);
        if (!cache_[std::size_t(idx)])
            cache_[std::size_t(idx)] = new GuardedPlane(rows, cols, Layout{negative_stride, guard});
        return *cache_[std::size_t(idx)];
    }
    ~FootprintCache() {
        for (auto* p : cache_) delete p;
    }
    FootprintCache(const FootprintCache&) = delete;
    FootprintCache& operator=(const FootprintCache&) = delete;

private:
    int n_;
    std::vector<GuardedPlane*> cache_;
};

// ---------------------------------------------------------------------------
// Compose call fixture

// The four sources of one compose call placed against guard pages, sized for
// a slot's footprint, and the record that points at them. Lanes, slot and
// reserved words get noise unless told otherwise, since no kernel may read
// them (SIMD forms read all eight lanes: pass uniform_lanes).
struct ComposeSetup {
    mcfi::BlockKernelArgs args{};
    const GuardedPlane* src[4] = {};
};

inline ComposeSetup MakeComposeSetup(FootprintCache& cache, int n, unsigned slot, bool negative_stride, Guard guard,
                                     const GuardedPlane& dst) {
    ComposeSetup s;
    const unsigned pa = slot >> 4, pb = slot & 15;
    s.src[0] = &cache.Get(0, FootprintRows(n, pa), FootprintCols(n, pa), negative_stride, guard);
    s.src[1] = &cache.Get(1, FootprintRows(n, pb), FootprintCols(n, pb), negative_stride, guard);
    s.src[2] = &cache.Get(2, n, n, negative_stride, guard);
    s.src[3] = &cache.Get(3, n, n, negative_stride, guard);
    s.args.dst = dst.origin();
    s.args.ref_a = s.src[0]->origin();
    s.args.ref_b = s.src[1]->origin();
    s.args.coloc_a = s.src[2]->origin();
    s.args.coloc_b = s.src[3]->origin();
    s.args.dst_stride = dst.stride();
    s.args.src_stride = s.src[0]->stride();
    return s;
}

inline void SetWeight(mcfi::BlockKernelArgs& a, int w, Rng* noise) {
    for (int i = 0; i < 8; ++i) a.weight[i] = int16_t(w);
    if (noise) {
        for (int i = 1; i < 8; ++i) a.weight[i] = int16_t(noise->Next());
        a.slot = uint32_t(noise->Next());
        a.reserved0 = uint32_t(noise->Next());
        a.reserved1 = uint32_t(noise->Next());
    }
}

inline void FillSources(const ComposeSetup& s, Rng& rng, Fill f, uint8_t constant = 0) {
    for (const GuardedPlane* g : s.src) g->FillWith(rng, f, constant);
}

}  // namespace kvtest
