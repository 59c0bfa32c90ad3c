// The task allocator and allocation-failure injection.
//
// CoTaskMemAlloc is the one allocator shared by everything that hands memory
// across an interface (returned arrays, media types and their format blocks).
// Objects made with kv::com::NewNoThrow go through the same failure hook, so a
// test can make any single allocation fail and reach every E_OUTOFMEMORY path.
#pragma once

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

enum AllocationKind : uint32_t {
  kAllocTaskMem = 1u,  // CoTaskMemAlloc, CoTaskMemRealloc
  kAllocObject = 2u,   // NewNoThrow
  kAllocAny = 3u,
};

// From now on, the n-th allocation (1 = the next one) of the given kinds
// fails; 0 switches the hook off. Counting is process-wide.
void FailNthAllocation(uint32_t n, uint32_t kinds = kAllocAny);
// True once the armed failure has been handed out.
bool AllocationFailureTriggered();
// Allocations of the armed kinds counted since FailNthAllocation.
uint32_t AllocationsCounted();

// Asked by every allocation of the given kind: false means fail it.
bool AllocationAllowed(AllocationKind kind);

// CoTaskMem blocks currently allocated (leak checks in tests).
int64_t TaskMemBlocksOutstanding();

// Arms the hook for a scope and switches it off again at the end.
class ScopedAllocationFailure {
 public:
  explicit ScopedAllocationFailure(uint32_t n, uint32_t kinds = kAllocAny) {
    FailNthAllocation(n, kinds);
  }
  ~ScopedAllocationFailure() { FailNthAllocation(0); }
  ScopedAllocationFailure(const ScopedAllocationFailure&) = delete;
  ScopedAllocationFailure& operator=(const ScopedAllocationFailure&) = delete;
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
