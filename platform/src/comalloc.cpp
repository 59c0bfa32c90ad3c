#include "platform/comalloc.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "process_shared.h"
#include "win32/bridge.h"

namespace kv::com {
namespace {

std::atomic<int64_t> g_taskMemBlocks{0};

#if !defined(_WIN32)
// Every block carries its size in front, keeping the payload 16-byte aligned.
constexpr size_t kHeader = 16;
#endif

}  // namespace

void FaultInjector::Arm(uint32_t n, uint32_t kinds) {
    m_failAt.store(0, std::memory_order_seq_cst);
    m_counted.store(0, std::memory_order_seq_cst);
    m_triggered.store(false, std::memory_order_seq_cst);
    m_kinds.store(kinds, std::memory_order_seq_cst);
    m_failAt.store(n, std::memory_order_seq_cst);
}

bool FaultInjector::Allow(uint32_t kind) {
    const uint32_t failAt = m_failAt.load(std::memory_order_seq_cst);
    if (failAt == 0 || (m_kinds.load(std::memory_order_seq_cst) & kind) == 0) return true;
    const uint32_t index = m_counted.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (index != failAt) return true;
    m_triggered.store(true, std::memory_order_seq_cst);
    return false;
}

FaultInjector& AllocationFaults() { return *kv::platform::Shared().allocationFaults; }

int64_t TaskMemBlocksOutstanding() { return g_taskMemBlocks.load(std::memory_order_seq_cst); }

}  // namespace kv::com

#if defined(_WIN32)

// The system's task allocator: a filter graph frees what the filter hands it
// (media types, format blocks, arrays) with its own CoTaskMemFree, and hands
// over blocks the filter frees. The block count counts this module's calls.
LPVOID CoTaskMemAlloc(SIZE_T cb) {
    if (!kv::com::AllocationAllowed(kv::com::kAllocTaskMem)) return nullptr;
    void* p = kv::win::TaskMemAlloc(cb);
    if (p != nullptr) kv::com::g_taskMemBlocks.fetch_add(1, std::memory_order_relaxed);
    return p;
}

LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv == nullptr) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    if (!kv::com::AllocationAllowed(kv::com::kAllocTaskMem)) return nullptr;
    return kv::win::TaskMemRealloc(pv, cb);
}

void CoTaskMemFree(LPVOID pv) {
    if (pv == nullptr) return;
    kv::com::g_taskMemBlocks.fetch_sub(1, std::memory_order_relaxed);
    kv::win::TaskMemFree(pv);
}

#else

using kv::com::kHeader;

LPVOID CoTaskMemAlloc(SIZE_T cb) {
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
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    if (cb > SIZE_MAX - kHeader) return nullptr;
    if (!kv::com::AllocationAllowed(kv::com::kAllocTaskMem)) return nullptr;
    auto* raw = static_cast<unsigned char*>(pv) - kHeader;
    auto* moved = static_cast<unsigned char*>(std::realloc(raw, cb + kHeader));
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, &cb, sizeof cb);
    return moved + kHeader;
}

void CoTaskMemFree(LPVOID pv) {
    if (pv == nullptr) return;
    kv::com::g_taskMemBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(static_cast<unsigned char*>(pv) - kHeader);
}

#endif
