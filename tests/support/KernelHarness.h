// Shared harness for the block-kernel checks: plain reference formulas of the
// sub-pixel sample, fetch, block matching and median compose, a small random
// generator, source footprints placed against inaccessible pages (so a read
// outside the allowed rows and columns faults) and destinations with guard
// bytes around them (so a write outside the block shows).
//
// Header-only; every test and benchmark of the kernel families uses it.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "BlockKernel.h"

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
// Random data

class Rng {
public:
    explicit Rng(uint64_t seed = 0x9E3779B97F4A7C15ull) : s_(seed ? seed : 1) {}
    uint64_t Next() {  // xorshift64*
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    uint32_t Below(uint32_t n) { return uint32_t((Next() >> 32) % n); }
    uint8_t Byte() { return uint8_t(Next() >> 56); }

private:
    uint64_t s_;
};

// Ways of filling a source: uniform bytes, only 0 and 255, values near the
// ends, or one constant.
enum class Fill { kUniform, kExtremes, kNearEnds, kConstant };

inline uint8_t FillValue(Rng& rng, Fill f, uint8_t constant) {
    switch (f) {
    case Fill::kUniform:
        return rng.Byte();
    case Fill::kExtremes:
        return (rng.Next() >> 63) ? 255 : 0;
    case Fill::kNearEnds: {
        const uint8_t v = uint8_t(rng.Below(4));
        return (rng.Next() >> 63) ? uint8_t(255 - v) : v;
    }
    case Fill::kConstant:
        return constant;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Guarded source footprints

inline std::size_t PageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// Which edge of the footprint lies against an inaccessible page.
//   kAfter:  the byte after the last allowed column of every row, and every
//            byte of the row after the last allowed row, fault.
//   kBefore: the byte before column 0 of every row, and every byte of the row
//            before row 0, fault.
enum class Guard { kAfter, kBefore };

// A footprint of `rows` x `cols` bytes, rows `stride` bytes apart, where
// stride is two pages with the sign asked for (a negative stride puts row
// y + 1 below row y in memory). Each row sits on a readable page between two
// inaccessible ones; the rows just outside the footprint are inaccessible
// as a whole.
class GuardedFootprint {
public:
    GuardedFootprint(int rows, int cols, bool negative_stride, Guard guard) : rows_(rows), cols_(cols), guard_(guard) {
        const std::size_t page = PageSize();
        if (cols <= 0 || std::size_t(cols) > page || rows <= 0) throw std::invalid_argument("footprint size");
        slots_ = std::size_t(rows) + 2;  // one inaccessible row slot on each side
        // page 0 inaccessible; slot k: page 1 + 2k readable (unless an outer
        // slot), page 2 + 2k inaccessible.
        bytes_ = (2 * slots_ + 1) * page;
        void* m = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap");
        base_ = static_cast<uint8_t*>(m);
        for (std::size_t k = 1; k + 1 < slots_; ++k)
            if (mprotect(base_ + (1 + 2 * k) * page, page, PROT_READ | PROT_WRITE) != 0)
                throw std::runtime_error("mprotect");
        stride_ = int32_t(2 * page) * (negative_stride ? -1 : 1);
        const std::size_t first_slot = negative_stride ? std::size_t(rows) : 1;
        uint8_t* page_start = base_ + (1 + 2 * first_slot) * page;
        origin_ = guard == Guard::kAfter ? page_start + page - std::size_t(cols) : page_start;
    }
    ~GuardedFootprint() { munmap(base_, bytes_); }
    GuardedFootprint(const GuardedFootprint&) = delete;
    GuardedFootprint& operator=(const GuardedFootprint&) = delete;

    uint8_t* origin() const { return origin_; }
    int32_t stride() const { return stride_; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    Guard guard() const { return guard_; }
    uint8_t& at(int y, int x) const { return origin_[std::ptrdiff_t(y) * stride_ + x]; }

    void FillWith(Rng& rng, Fill f, uint8_t constant = 0) const {
        for (int y = 0; y < rows_; ++y)
            for (int x = 0; x < cols_; ++x) at(y, x) = FillValue(rng, f, constant);
    }

private:
    int rows_, cols_;
    Guard guard_;
    std::size_t slots_ = 0, bytes_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* origin_ = nullptr;
    int32_t stride_ = 0;
};

// The footprint of a reference read at position pos for an n x n block.
inline int FootprintRows(int n, unsigned pos) { return n + (PosFy(pos) != 0 ? 1 : 0); }
inline int FootprintCols(int n, unsigned pos) { return n + (PosFx(pos) != 0 ? 1 : 0); }

// A footprint for every (rows, cols) of an n x n block's reference, one set
// per stride sign and guard side, made on first use and kept.
class FootprintCache {
public:
    explicit FootprintCache(int n) : n_(n) {}
    // Source k (0..3: ref_a, ref_b, coloc_a, coloc_b; each needs its own memory).
    const GuardedFootprint& Get(int k, int rows, int cols, bool negative_stride, Guard guard) {
        const int idx = (((k * 2 + (rows - n_)) * 2 + (cols - n_)) * 2 + (negative_stride ? 1 : 0)) * 2 +
                        (guard == Guard::kBefore ? 1 : 0);
        if (cache_.size() <= std::size_t(idx)) cache_.resize(std::size_t(idx) + 1);
        if (!cache_[std::size_t(idx)])
            cache_[std::size_t(idx)] = new GuardedFootprint(rows, cols, negative_stride, guard);
        return *cache_[std::size_t(idx)];
    }
    ~FootprintCache() {
        for (auto* p : cache_) delete p;
    }
    FootprintCache(const FootprintCache&) = delete;
    FootprintCache& operator=(const FootprintCache&) = delete;

private:
    int n_;
    std::vector<GuardedFootprint*> cache_;
};

// ---------------------------------------------------------------------------
// Guarded destinations

// An n x n destination block, rows `stride` bytes apart (either sign, |stride|
// at least n), inside a buffer with `margin` guard bytes before the first and
// after the last byte the block spans. Everything outside the block holds a
// known pattern; Intact() tells whether it still does.
class GuardedDest {
public:
    static constexpr uint8_t kPattern = 0xA5;
    GuardedDest(int n, int32_t stride, int margin = 64) : n_(n), stride_(stride) {
        const std::size_t span = std::size_t(n - 1) * std::size_t(std::abs(stride)) + std::size_t(n);
        buf_.assign(span + 2 * std::size_t(margin), kPattern);
        uint8_t* lowest_row = buf_.data() + margin;
        origin_ = stride >= 0 ? lowest_row : lowest_row + std::size_t(n - 1) * std::size_t(-stride);
        in_block_.assign(buf_.size(), false);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) in_block_[std::size_t(&at(y, x) - buf_.data())] = true;
    }
    uint8_t* origin() { return origin_; }
    int32_t stride() const { return stride_; }
    uint8_t& at(int y, int x) { return origin_[std::ptrdiff_t(y) * stride_ + x]; }
    void Reset() { std::memset(buf_.data(), kPattern, buf_.size()); }
    // True when no byte outside the block changed.
    bool Intact() const {
        for (std::size_t i = 0; i < buf_.size(); ++i)
            if (buf_[i] != kPattern && !in_block_[i]) return false;
        return true;
    }
    // Copies the block out, row by row.
    std::vector<uint8_t> Block() {
        std::vector<uint8_t> out;
        out.reserve(std::size_t(n_ * n_));
        for (int y = 0; y < n_; ++y)
            for (int x = 0; x < n_; ++x) out.push_back(at(y, x));
        return out;
    }

private:
    int n_;
    int32_t stride_;
    std::vector<uint8_t> buf_;
    std::vector<bool> in_block_;
    uint8_t* origin_ = nullptr;
};

// ---------------------------------------------------------------------------
// Compose call fixture

// The four sources of one compose call placed against guard pages, sized for
// a slot's footprint, and the record that points at them. Lanes, slot and
// reserved words get noise unless told otherwise, since no kernel may read
// them (SIMD forms read all eight lanes: pass uniform_lanes).
struct ComposeSetup {
    mcfi::BlockKernelArgs args{};
    const GuardedFootprint* src[4] = {};
};

inline ComposeSetup MakeComposeSetup(FootprintCache& cache, int n, unsigned slot, bool negative_stride, Guard guard,
                                     GuardedDest& dst) {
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
    for (const GuardedFootprint* g : s.src) g->FillWith(rng, f, constant);
}

}  // namespace kvtest
