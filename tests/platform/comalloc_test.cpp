// The task allocator and the allocation-failure hook.
#include "platform/comalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// It has no default constructor, so kv::com::NewNoThrow has to pass its argument through; the
// tests read value to see that it arrived.
struct Counted {
    explicit Counted(int v) : value(v) {}
    int value;
};

// Three allocations with full clean-up on failure, as interface methods that
// return several blocks do.
HRESULT MakeThree(void** a, void** b, Counted** c) {
    *a = CoTaskMemAlloc(16);
    if (*a == nullptr) return E_OUTOFMEMORY;
    *b = CoTaskMemAlloc(32);
    // From here on, a failure has to release what was already allocated. The out-pointers keep
    // their old addresses, so after E_OUTOFMEMORY the caller must not free them.
    if (*b == nullptr) {
        CoTaskMemFree(*a);
        return E_OUTOFMEMORY;
    }
    *c = kv::com::NewNoThrow<Counted>(7);
    if (*c == nullptr) {
        CoTaskMemFree(*b);
        CoTaskMemFree(*a);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

TEST(TaskMem, AllocReallocFree) {
    // The block count is compared with this starting value, so task memory that is already live
    // does not matter.
    const int64_t before = kv::com::TaskMemBlocksOutstanding();
    void* zero1 = CoTaskMemAlloc(0);
    void* zero2 = CoTaskMemAlloc(0);
    ASSERT_NE(zero1, nullptr);
    ASSERT_NE(zero2, nullptr);
    // A request for zero bytes still yields a real block with its own address, which counts as
    // outstanding and has to be freed.
    EXPECT_NE(zero1, zero2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(zero1) % 16, 0u);

    auto* p = static_cast<unsigned char*>(CoTaskMemAlloc(8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefgh", 8);
    p = static_cast<unsigned char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcdefgh", 8), 0);
    // The three are zero1, zero2 and p. Growing p from 8 to 4096 bytes replaces its block and must
    // not count twice.
    EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), before + 3);

    EXPECT_EQ(CoTaskMemAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(CoTaskMemRealloc(p, SIZE_MAX), nullptr);  // p is kept
    EXPECT_EQ(p[7], 'h');

    // Null means success here, unlike the failed call above: size 0 releases the block, so p must
    // not be used or freed afterwards.
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);   // frees
    void* fresh = CoTaskMemRealloc(nullptr, 10);  // allocates
    ASSERT_NE(fresh, nullptr);
    CoTaskMemFree(fresh);
    CoTaskMemFree(nullptr);
    CoTaskMemFree(zero1);
    CoTaskMemFree(zero2);
    EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), before);
}

TEST(TaskMem, FailsExactlyTheNthAllocation) {
    kv::com::ScopedAllocationFailure fail(3, kv::com::kAllocTaskMem);
    void* a = CoTaskMemAlloc(1);
    void* b = CoTaskMemAlloc(1);
    EXPECT_FALSE(kv::com::AllocationFailureTriggered());
    void* c = CoTaskMemAlloc(1);
    EXPECT_TRUE(kv::com::AllocationFailureTriggered());
    // The failure strikes once. The fourth call succeeds again, and the count of 4 below includes
    // the third call that failed.
    void* d = CoTaskMemAlloc(1);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(kv::com::AllocationsCounted(), 4u);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    CoTaskMemFree(d);
}

TEST(TaskMem, ReallocFailureKeepsTheBlock) {
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    {
        // p was allocated before this scope, so the realloc is the first counted call and the one
        // that fails.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(CoTaskMemRealloc(p, 100), nullptr);
    }
    EXPECT_EQ(p[0], 'x');
    CoTaskMemFree(p);
}

TEST(TaskMem, KindsAreCountedSeparately) {
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        void* mem = CoTaskMemAlloc(8);  // not counted
        EXPECT_NE(mem, nullptr);
        CoTaskMemFree(mem);
        // This is the first object allocation. Had the task block above been counted, that one
        // would have failed instead.
        EXPECT_EQ(kv::com::NewNoThrow<Counted>(1), nullptr);
        Counted* second = kv::com::NewNoThrow<Counted>(2);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->value, 2);
        delete second;
    }
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        Counted* obj = kv::com::NewNoThrow<Counted>(3);  // not counted
        ASSERT_NE(obj, nullptr);
        delete obj;
        EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
    }
    // Off again after the scope.
    void* mem = CoTaskMemAlloc(8);
    EXPECT_NE(mem, nullptr);
    CoTaskMemFree(mem);
}

TEST(TaskMem, EveryFailurePathCanBeReachedInTurn) {
    const int64_t before = kv::com::TaskMemBlocksOutstanding();
    uint32_t n = 1;
    // With n = 1, 2 and 3 the failure hits a, b and c in turn. With n = 4 MakeThree finishes
    // before the count is reached, nothing triggers and the loop ends.
    for (;; ++n) {
        // With no kind given both kinds count, which is needed because MakeThree mixes two task
        // blocks with one object.
        kv::com::ScopedAllocationFailure fail(n);
        void *a = nullptr, *b = nullptr;
        Counted* c = nullptr;
        const HRESULT hr = MakeThree(&a, &b, &c);
        if (!kv::com::AllocationFailureTriggered()) {
            ASSERT_EQ(hr, S_OK);
            CoTaskMemFree(a);
            CoTaskMemFree(b);
            delete c;
            break;
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY) << "failing allocation " << n;
        EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), before) << "failing allocation " << n;
    }
    EXPECT_EQ(n, 4u);  // three allocations, each failed once
}

}  // namespace
