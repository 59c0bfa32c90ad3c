#include "platform/comalloc.h"
#include "task_memory.h"
#include "win32/bridge.h"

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
