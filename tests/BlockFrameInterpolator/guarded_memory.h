// Memory placed against an inaccessible page, so that a kernel reading one byte
// past (or before) its footprint faults at once instead of passing silently.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace bfitest {

class GuardedRegion {
public:
    explicit GuardedRegion(size_t capacity) {
        page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        body_ = (capacity + page_ - 1) / page_ * page_;
        total_ = body_ + 2 * page_;
        void* p = mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t*>(p);
        if (mprotect(base_, page_, PROT_NONE) != 0 || mprotect(base_ + page_ + body_, page_, PROT_NONE) != 0)
            std::abort();
    }
    ~GuardedRegion() { munmap(base_, total_); }
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    // Copies bytes so that the last one sits right before the guard page above
    // (tail) or the first one right after the guard page below (head).
    uint8_t* PlaceTail(const std::vector<uint8_t>& bytes) {
        uint8_t* p = base_ + page_ + body_ - bytes.size();
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    uint8_t* PlaceHead(const std::vector<uint8_t>& bytes) {
        uint8_t* p = base_ + page_;
        std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }
    uint8_t* Place(const std::vector<uint8_t>& bytes, bool tail) { return tail ? PlaceTail(bytes) : PlaceHead(bytes); }

private:
    size_t page_ = 0, body_ = 0, total_ = 0;
    uint8_t* base_ = nullptr;
};

// Bytes of a footprint of `rows` rows of `cols` bytes, `stride` apart.
inline size_t FootprintBytes(int cols, int rows, int stride) {
    return rows <= 0 ? 0 : static_cast<size_t>(rows - 1) * static_cast<size_t>(stride) + static_cast<size_t>(cols);
}

}  // namespace bfitest
