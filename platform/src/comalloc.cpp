/*
 * Holds the count of task memory blocks and the logic that makes one chosen allocation fail; the
 * injector itself comes from the platform's shared state.
 */
#include "platform/comalloc.h"

#include <atomic>

#include "process_shared.h"
#include "task_memory.h"

namespace kv::com {

std::atomic<int64_t> g_taskMemBlocks{0};

void FaultInjector::Arm(uint32_t n, uint32_t kinds) {
    // Zero goes in first to disarm the injector, so an Allow that sees it passes uncounted while
    // the other fields change; n goes in last.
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
    // With n = 3, matching calls 1 and 2 pass, 3 is refused and 4 passes again.
    if (index != failAt) return true;
    m_triggered.store(true, std::memory_order_seq_cst);
    return false;
}

FaultInjector& AllocationFaults() { return *kv::platform::Shared().allocationFaults; }

int64_t TaskMemBlocksOutstanding() { return g_taskMemBlocks.load(std::memory_order_seq_cst); }

}  // namespace kv::com
