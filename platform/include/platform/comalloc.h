// The task allocator and allocation-failure injection.
//
// CoTaskMemAlloc is the one allocator shared by everything that hands memory
// across an interface (returned arrays, media types and their format blocks).
// Objects made with kv::com::NewNoThrow go through the same failure hook, so a
// test can make any single allocation fail and reach every E_OUTOFMEMORY path.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/wintypes.h"

// malloc-like; a size of 0 still gives a distinct block. Null when the memory
// is not there or the failure hook says so.
LPVOID CoTaskMemAlloc(SIZE_T cb);
// Null pv allocates; cb 0 frees pv and returns null. On failure pv is kept.
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
// Null is ignored.
void CoTaskMemFree(LPVOID pv);

namespace kv::com {

// Counts calls of the kinds it is armed for and refuses the n-th one (1 = the
// next). Process-wide instances serve the task allocator and object creation
// (below) and the creation of kernel objects (platform/sync.h).
class FaultInjector {
public:
    // From now on the n-th call of the given kinds fails; 0 switches it off.
    void Arm(uint32_t n, uint32_t kinds);
    // Asked by every call of the given kind: false means fail it.
    bool Allow(uint32_t kind);
    // True once the armed failure has been handed out.
    bool Triggered() const { return m_triggered.load(std::memory_order_seq_cst); }
    // Calls of the armed kinds counted since Arm.
    uint32_t Counted() const { return m_counted.load(std::memory_order_seq_cst); }

private:
    std::atomic<uint32_t> m_failAt{0};
    std::atomic<uint32_t> m_kinds{0};
    std::atomic<uint32_t> m_counted{0};
    std::atomic<bool> m_triggered{false};
};

// Arms an injector for a scope and switches it off again at the end.
class ScopedFault {
public:
    ScopedFault(FaultInjector& injector, uint32_t n, uint32_t kinds) : m_injector(injector) {
        m_injector.Arm(n, kinds);
    }
    ~ScopedFault() { m_injector.Arm(0, 0); }
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;

private:
    FaultInjector& m_injector;
};

enum AllocationKind : uint32_t {
    kAllocTaskMem = 1u,  // CoTaskMemAlloc, CoTaskMemRealloc
    kAllocObject = 2u,   // NewNoThrow
    kAllocAny = 3u,
};

// The injector of CoTaskMemAlloc/CoTaskMemRealloc and NewNoThrow.
FaultInjector& AllocationFaults();

// Shorthands on AllocationFaults().
inline void FailNthAllocation(uint32_t n, uint32_t kinds = kAllocAny) { AllocationFaults().Arm(n, kinds); }
inline bool AllocationFailureTriggered() { return AllocationFaults().Triggered(); }
inline uint32_t AllocationsCounted() { return AllocationFaults().Counted(); }
inline bool AllocationAllowed(AllocationKind kind) { return AllocationFaults().Allow(kind); }

// CoTaskMem blocks currently allocated (leak checks in tests).
int64_t TaskMemBlocksOutstanding();

class ScopedAllocationFailure : public ScopedFault {
public:
    explicit ScopedAllocationFailure(uint32_t n, uint32_t kinds = kAllocAny)
        : ScopedFault(AllocationFaults(), n, kinds) {}
};

// new (std::nothrow) T(args...) through the failure hook: null when the
// allocation fails. A constructor that throws is not caught (no type here
// throws from its constructor).
template <class T, class... Args>
T* NewNoThrow(Args&&... args) {
    if (!AllocationAllowed(kAllocObject)) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}

}  // namespace kv::com
