// The layer's own task allocator where there is no Windows.
#include <cstdlib>
#include <cstring>

#include "platform/comalloc.h"
#include "task_memory.h"

namespace {

// Every block carries its size in front, keeping the payload 16-byte aligned.
constexpr size_t kHeader = 16;

}  // namespace

LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // Keeps the sum below from wrapping: for cb above SIZE_MAX - 16 it would come out small, and
    // malloc would return a block shorter than asked for.
    if (cb > SIZE_MAX - kHeader) return nullptr;
    if (!kv::com::AllocationAllowed(kv::com::kAllocTaskMem)) return nullptr;
    auto* raw = static_cast<unsigned char*>(std::malloc(cb + kHeader));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &cb, sizeof cb);
    kv::com::g_taskMemBlocks.fetch_add(1, std::memory_order_relaxed);
    return raw + kHeader;
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv == nullptr) return CoTaskMemAlloc(cb);
    // Size zero frees the block, so the null returned here is not a failure.
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    if (cb > SIZE_MAX - kHeader) return nullptr;
    if (!kv::com::AllocationAllowed(kv::com::kAllocTaskMem)) return nullptr;
    auto* raw = static_cast<unsigned char*>(pv) - kHeader;
    auto* moved = static_cast<unsigned char*>(std::realloc(raw, cb + kHeader));
    // A failed realloc leaves the old block and its header intact, so the caller still owns pv. On
    // success the block count stays as it is, since one block replaces one.
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, &cb, sizeof cb);
    return moved + kHeader;
}

void CoTaskMemFree(LPVOID pv) {
    if (pv == nullptr) return;
    kv::com::g_taskMemBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(static_cast<unsigned char*>(pv) - kHeader);
}
