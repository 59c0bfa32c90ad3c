// Row fixtures for the engine's row-kernel tests: sources that end at an
// inaccessible page and destinations with guard bytes around them. The block
// kernels use the shared harness in KernelHarness.h.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mcfi_test {

// The row blend: b + ((a - b) * w >> 8), low 8 bits.
inline uint8_t RefBlend(int a, int b, int w) { return uint8_t(b + (((a - b) * w) >> 8)); }

// One mapping of pages whose usable span [begin, begin + size) touches an
// inaccessible page at its end (or, with at_end false, at its beginning).
class GuardedSpan {
public:
    GuardedSpan(std::size_t size, bool at_end) : size_(size) {
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        const std::size_t body = (size + page - 1) / page * page;
        total_ = body + 2 * page;
        base_ =
            static_cast<uint8_t*>(mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (base_ == MAP_FAILED) std::abort();
        mprotect(base_, page, PROT_NONE);
        mprotect(base_ + page + body, page, PROT_NONE);
        begin_ = at_end ? base_ + page + body - size : base_ + page;
    }
    ~GuardedSpan() { munmap(base_, total_); }
    GuardedSpan(const GuardedSpan&) = delete;
    GuardedSpan& operator=(const GuardedSpan&) = delete;
    uint8_t* begin() const { return begin_; }
    std::size_t size() const { return size_; }

private:
    uint8_t* base_;
    std::size_t total_;
    uint8_t* begin_;
    std::size_t size_;
};

// A destination area with guard bytes around every row: writes outside the
// rows x cols area show as changed guard bytes.
class GuardedDest {
public:
    static constexpr int kGuard = 16;
    GuardedDest(int rows, int cols, bool negative)
        : rows_(rows),
          cols_(cols),
          pitch_(cols + 2 * kGuard),
          negative_(negative),
          bytes_(std::size_t(rows + 2) * pitch_, 0xA5) {}
    std::ptrdiff_t stride() const { return negative_ ? -pitch_ : pitch_; }
    uint8_t* top() {
        uint8_t* first_row = bytes_.data() + pitch_ + kGuard;
        return negative_ ? first_row + std::ptrdiff_t(rows_ - 1) * pitch_ : first_row;
    }
    uint8_t* row(int y) { return top() + y * stride(); }
    // True when every byte outside the area still holds the guard value.
    bool GuardsIntact() {
        for (int r = 0; r < rows_ + 2; ++r)
            for (int c = 0; c < pitch_; ++c) {
                const bool inside = r >= 1 && r <= rows_ && c >= kGuard && c < kGuard + cols_;
                if (!inside && bytes_[std::size_t(r) * pitch_ + c] != 0xA5) return false;
            }
        return true;
    }

private:
    int rows_, cols_, pitch_;
    bool negative_;
    std::vector<uint8_t> bytes_;
};

}  // namespace mcfi_test
