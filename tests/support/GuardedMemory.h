// Guarded memory for every kernel test and the kernel proof driver: a plane of
// rows x cols bytes whose edges lie against inaccessible pages, so that a read
// or write outside the rows and columns a kernel may touch faults at once, and
// whose every other reachable byte holds a pattern that Intact() checks, so a
// stray write on the side that cannot fault shows too. Content() copied before
// a call and compared after it proves that a kernel leaves its inputs alone.
//
// Two layouts:
//   paged:  each row on a readable page of its own between two inaccessible
//           ones, rows two pages apart (either sign); the byte after (or
//           before) every row faults, and so does every byte of the rows just
//           outside the plane.
//   packed: rows `stride` bytes apart (either sign, any size at least cols),
//           the whole span against one inaccessible page at its high end (or
//           low end) and against pattern bytes, then a page, at the other.
//
// Header-only, POSIX only.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kvtest {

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
// Guarded planes

inline std::size_t PageSize() { return std::size_t(sysconf(_SC_PAGESIZE)); }

// Which edge of the plane lies against an inaccessible page.
//   kAfter:  the byte after the last column (of every row when paged, of the
//            row highest in memory when packed) faults.
//   kBefore: the byte before column 0 (of every row when paged, of the row
//            lowest in memory when packed) faults.
enum class Guard { kAfter, kBefore };

// Stride sign and guard side of a paged plane.
struct Layout {
    bool negative;
    Guard guard;
};
inline constexpr Layout kLayouts[] = {
    {false, Guard::kAfter}, {false, Guard::kBefore}, {true, Guard::kAfter}, {true, Guard::kBefore}};

class GuardedPlane {
public:
    static constexpr uint8_t kPattern = 0xA5;
    // Pattern bytes at least on the open side of a packed plane.
    static constexpr std::size_t kMargin = 64;

    // Paged: every row on a page of its own.
    GuardedPlane(int rows, int cols, Layout layout)
        : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), guard_(layout.guard), paged_(true) {
        const std::size_t page = PageSize();
        if (std::size_t(cols_) > page) std::abort();
        // Page 1 + 2k holds row slot k; slots 0 and rows + 1 and every page
        // between stay inaccessible.
        bytes_ = (2 * std::size_t(rows_) + 5) * page;
        Map();
        for (int k = 1; k <= rows_; ++k) Open(base_ + (1 + 2 * std::size_t(k)) * page, page);
        stride_ = int32_t(2 * page) * (layout.negative ? -1 : 1);
        const std::size_t first_slot = layout.negative ? std::size_t(rows_) : 1;
        uint8_t* page0 = base_ + (1 + 2 * first_slot) * page;
        origin_ = guard_ == Guard::kAfter ? page0 + page - std::size_t(cols_) : page0;
    }

    // Packed: rows `stride` bytes apart in one span.
    GuardedPlane(int rows, int cols, int32_t stride, Guard guard)
        : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)), guard_(guard), paged_(false), stride_(stride) {
        const std::size_t page = PageSize();
        const std::size_t mag = std::size_t(stride < 0 ? -int64_t(stride) : int64_t(stride));
        if (rows_ > 1 && mag < std::size_t(cols_)) std::abort();  // rows may not overlap
        span_ = rows_ > 0 && cols_ > 0 ? std::size_t(rows_ - 1) * mag + std::size_t(cols_) : 0;
        const std::size_t body = (span_ + kMargin + page - 1) / page * page;
        bytes_ = body + 2 * page;
        Map();
        Open(base_ + page, body);
        uint8_t* low = guard == Guard::kAfter ? base_ + page + body - span_ : base_ + page;
        origin_ = stride >= 0 || rows_ == 0 ? low : low + std::size_t(rows_ - 1) * mag;
    }

    ~GuardedPlane() { munmap(base_, bytes_); }
    GuardedPlane(const GuardedPlane&) = delete;
    GuardedPlane& operator=(const GuardedPlane&) = delete;

    int rows() const { return rows_; }
    int width() const { return cols_; }
    int32_t stride() const { return stride_; }
    Guard guard() const { return guard_; }
    uint8_t* origin() const { return origin_; }
    // Row y (which may lie outside the plane, for a kernel handed a pointer
    // before its first row) and column x of it.
    uint8_t* row(int y) const { return origin_ + std::ptrdiff_t(y) * stride_; }
    uint8_t& at(int y, int x) const { return row(y)[x]; }

    void FillWith(Rng& rng, Fill f = Fill::kUniform, uint8_t constant = 0) const {
        for (int y = 0; y < rows_; ++y)
            for (int x = 0; x < cols_; ++x) at(y, x) = FillValue(rng, f, constant);
    }
    void FillConst(uint8_t v) const {
        for (int y = 0; y < rows_; ++y) std::memset(row(y), v, std::size_t(cols_));
    }
    // Copies rows x cols bytes from `src`, rows `src_stride` apart.
    void CopyFrom(const uint8_t* src, std::ptrdiff_t src_stride) const {
        if (cols_ == 0) return;
        for (int y = 0; y < rows_; ++y) std::memcpy(row(y), src + y * src_stride, std::size_t(cols_));
    }

    // The plane's bytes, row by row.
    std::vector<uint8_t> Content() const {
        std::vector<uint8_t> out;
        out.reserve(std::size_t(rows_) * std::size_t(cols_));
        for (int y = 0; y < rows_; ++y) out.insert(out.end(), row(y), row(y) + cols_);
        return out;
    }
    void SetContent(const std::vector<uint8_t>& content) const {
        if (cols_ == 0) return;  // an empty content has no data to copy from
        for (int y = 0; y < rows_; ++y)
            std::memcpy(row(y), content.data() + std::size_t(y) * std::size_t(cols_), std::size_t(cols_));
    }
    // The plane's rows, one vector each.
    std::vector<std::vector<uint8_t>> Rows() const {
        std::vector<std::vector<uint8_t>> out(static_cast<std::size_t>(rows_));
        for (int y = 0; y < rows_; ++y) out[std::size_t(y)].assign(row(y), row(y) + cols_);
        return out;
    }
    void SetRows(const std::vector<std::vector<uint8_t>>& rows) const {
        if (cols_ == 0) return;
        for (int y = 0; y < rows_; ++y) std::memcpy(row(y), rows[std::size_t(y)].data(), std::size_t(cols_));
    }

    // True when every reachable byte outside the plane still holds the
    // pattern.
    bool Intact() const {
        static const std::vector<uint8_t> pattern(PageSize(), kPattern);
        bool intact = true;
        EachGap([&](const uint8_t* p, std::size_t n) {
            for (std::size_t done = 0; intact && done < n; done += pattern.size())
                intact = std::memcmp(p + done, pattern.data(), std::min(pattern.size(), n - done)) == 0;
        });
        return intact;
    }
    // Writes the pattern back around the plane, after a failed check.
    void ResetGuards() const {
        EachGap([](uint8_t* p, std::size_t n) { std::memset(p, kPattern, n); });
    }
    // The pattern inside the plane too, so that a byte a kernel leaves
    // unwritten shows.
    void Reset() const {
        FillConst(kPattern);
        ResetGuards();
    }

private:
    void Map() {
        void* m = mmap(nullptr, bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(m);
    }
    static void Open(uint8_t* p, std::size_t n) {
        if (mprotect(p, n, PROT_READ | PROT_WRITE) != 0) std::abort();
        std::memset(p, kPattern, n);
    }

    // Calls gap(p, n) for every reachable run of bytes outside the plane.
    template <typename Gap>
    void EachGap(Gap&& gap) const {
        const std::size_t page = PageSize();
        const std::size_t cols = std::size_t(cols_);
        if (paged_) {
            for (int y = 0; y < rows_; ++y) {
                uint8_t* r = row(y);
                // The row ends at its page's end (kAfter) or starts at its start.
                uint8_t* start = guard_ == Guard::kAfter ? r + cols - page : r;
                gap(start, std::size_t(r - start));
                gap(r + cols, std::size_t(start + page - (r + cols)));
            }
            return;
        }
        uint8_t* body = base_ + page;
        uint8_t* end = base_ + bytes_ - page;
        uint8_t* low = rows_ == 0 ? origin_ : stride_ >= 0 ? row(0) : row(rows_ - 1);
        const std::size_t mag = std::size_t(stride_ < 0 ? -int64_t(stride_) : int64_t(stride_));
        uint8_t* cursor = body;
        for (int k = 0; k < rows_ && cols > 0; ++k) {  // rows in address order
            uint8_t* r = low + std::size_t(k) * mag;
            gap(cursor, std::size_t(r - cursor));
            cursor = r + cols;
        }
        gap(cursor, std::size_t(end - cursor));
    }

    int rows_, cols_;
    Guard guard_;
    bool paged_;
    int32_t stride_ = 0;
    std::size_t span_ = 0, bytes_ = 0;
    uint8_t* base_ = nullptr;
    uint8_t* origin_ = nullptr;
};

}  // namespace kvtest
