// The memory allocator and its samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/dshow.h"
#include "platform/graph.h"

namespace {

using namespace std::chrono_literals;

// An allocator held by the test (one reference).
struct Allocator {
    // The object starts without references, so the AddRef here pairs with the release in the
    // destructor. `impl` gives access to the counters and `alloc` to the interface under test.
    Allocator() {
        HRESULT hr = S_OK;
        impl = new CMemAllocator(L"test", nullptr, &hr);
        impl->NonDelegatingAddRef();
        alloc = impl;
    }
    ~Allocator() { impl->NonDelegatingRelease(); }
    // The defaults ask for alignment 1 and no prefix. `actual` receives what the allocator
    // granted, which can be more than was asked.
    HRESULT Set(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES req{count, size, align, prefix};
        return alloc->SetProperties(&req, &actual);
    }
    CMemAllocator* impl;
    IMemAllocator* alloc;
    ALLOCATOR_PROPERTIES actual{};
};

TEST(DshowAllocator, SetPropertiesRefusals) {
    Allocator a;
    ALLOCATOR_PROPERTIES req{2, 100, 1, 0};
    EXPECT_EQ(a.alloc->SetProperties(nullptr, &a.actual), E_POINTER);
    EXPECT_EQ(a.alloc->SetProperties(&req, nullptr), E_POINTER);
    // Alignments must be positive powers of two, so 0, 3 and -4 fail. Size plus prefix, rounded
    // up, must also fit a LONG: INT32_MAX + 1 does not, nor does INT32_MAX - 2 rounded up to a
    // multiple of 16, which gives 2147483648. The accepted row rounds 100 up to 7 * 16 = 112.
    struct Case {
        LONG count, size, align, prefix;
        HRESULT want;
    } cases[] = {
        {2, 100, 0, 0, VFW_E_BADALIGN},     {2, 100, 3, 0, VFW_E_BADALIGN},          {2, 100, -4, 0, VFW_E_BADALIGN},
        {-1, 100, 1, 0, E_INVALIDARG},      {2, -100, 1, 0, E_INVALIDARG},           {2, 100, 1, -1, E_INVALIDARG},
        {2, INT32_MAX, 1, 1, E_INVALIDARG}, {2, INT32_MAX - 2, 16, 0, E_INVALIDARG}, {2, 100, 16, 0, S_OK},
    };
    // The cases share one allocator, and the checks after the loop read the result of the accepted
    // row, so that row has to stay last.
    for (const Case& c : cases) {
        EXPECT_EQ(a.Set(c.count, c.size, c.align, c.prefix), c.want)
            << c.count << " " << c.size << " " << c.align << " " << c.prefix;
    }
    EXPECT_EQ(a.actual.cBuffers, 2);
    EXPECT_EQ(a.actual.cbBuffer, 112);  // rounded up to the alignment
    EXPECT_EQ(a.actual.cbAlign, 16);
    ASSERT_EQ(a.alloc->Commit(), S_OK);
    // Properties are frozen while committed, even for values that were accepted before.
    EXPECT_EQ(a.Set(2, 100), VFW_E_ALREADY_COMMITTED);
    EXPECT_EQ(a.alloc->Decommit(), S_OK);
}

TEST(DshowAllocator, CommitNeedsSizesAndRefusesAbsurdOnes) {
    Allocator a;
    EXPECT_EQ(a.alloc->Commit(), VFW_E_SIZENOTSET);
    // SetProperties takes a zero count or a zero size without complaint; the refusal comes at
    // Commit.
    ASSERT_EQ(a.Set(0, 100), S_OK);
    EXPECT_EQ(a.alloc->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(a.Set(2, 0), S_OK);
    EXPECT_EQ(a.alloc->Commit(), VFW_E_SIZENOTSET);
    // INT32_MAX - 1 with alignment 1 and no prefix still fits a LONG, so the properties pass. The
    // total, about 2 to the power 62 bytes, is what Commit has to refuse without overflowing.
    ASSERT_EQ(a.Set(INT32_MAX, INT32_MAX - 1), S_OK);
    EXPECT_EQ(a.alloc->Commit(), E_OUTOFMEMORY);
    IMediaSample* s = nullptr;
    // A failed Commit leaves the allocator uncommitted, so GetBuffer returns at once instead of
    // waiting for a buffer.
    EXPECT_EQ(a.alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(s, nullptr);
    ASSERT_EQ(a.Set(3, 64, 64), S_OK);
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        EXPECT_EQ(a.alloc->Commit(), E_OUTOFMEMORY);
    }
    EXPECT_EQ(a.alloc->Commit(), S_OK);
    // Three and not more: the Commit that ran out of memory left no samples behind to be counted
    // again.
    EXPECT_EQ(a.impl->AllocatedCount(), 3);
    EXPECT_EQ(a.alloc->GetBuffer(nullptr, nullptr, nullptr, 0), E_POINTER);
}

TEST(DshowAllocator, BuffersAreAlignedDistinctAndSized) {
    Allocator a;
    ASSERT_EQ(a.Set(4, 1000, 64, 16), S_OK);
    ASSERT_EQ(a.alloc->Commit(), S_OK);
    IMediaSample* s[4] = {};
    for (auto& p : s) ASSERT_EQ(a.alloc->GetBuffer(&p, nullptr, nullptr, 0), S_OK);
    for (int i = 0; i < 4; i++) {
        BYTE* b = nullptr;
        ASSERT_EQ(s[i]->GetPointer(&b), S_OK);
        // The alignment applies to the start of the 16-byte prefix, not to the data pointer. An
        // aligned block at 0 puts the data at 16, so subtracting the prefix must give a multiple
        // of 64.
        EXPECT_EQ((reinterpret_cast<uintptr_t>(b) - 16) % 64, 0u);
        EXPECT_EQ(s[i]->GetSize(), a.actual.cbBuffer);
        EXPECT_GE(s[i]->GetSize(), 1000);
        std::memset(b, i, static_cast<size_t>(s[i]->GetSize()));  // ASan sees an overlap or overrun
        for (int j = 0; j < i; j++) EXPECT_NE(s[i], s[j]);
    }
    IMediaSample* none = nullptr;
    // All four buffers are out. Without AM_GBF_NOWAIT this call would block for good, as no other
    // thread returns one.
    EXPECT_EQ(a.alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    for (auto* p : s) p->Release();
    EXPECT_EQ(a.impl->FreeCount(), 4);
    a.alloc->Decommit();
}

TEST(DshowAllocator, GetBufferBlocksUntilASampleReturns) {
    Allocator a;
    ASSERT_EQ(a.Set(1, 16), S_OK);
    ASSERT_EQ(a.alloc->Commit(), S_OK);
    IMediaSample* first = nullptr;
    ASSERT_EQ(a.alloc->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
    // E_PENDING marks a call that has not returned yet.
    std::atomic<HRESULT> got{E_PENDING};
    IMediaSample* second = nullptr;
    std::thread waiter([&] { got = a.alloc->GetBuffer(&second, nullptr, nullptr, 0); });
    while (a.impl->WaitingCount() == 0) std::this_thread::sleep_for(1ms);
    // WaitingCount has become nonzero, so the thread is known to be blocked inside GetBuffer and
    // this check does not race with its start.
    EXPECT_EQ(got.load(), E_PENDING);
    first->Release();
    // `second` is a plain pointer written by the other thread, so it may be read only after the
    // join.
    waiter.join();
    EXPECT_EQ(got.load(), S_OK);
    EXPECT_EQ(second, first);  // the one buffer again
    second->Release();
    a.alloc->Decommit();
}

TEST(DshowAllocator, DecommitWakesWaitersAndFreesWhenTheLastSampleReturns) {
    Allocator a;
    // Both buffers are taken below, which forces the third GetBuffer to wait.
    ASSERT_EQ(a.Set(2, 16), S_OK);
    ASSERT_EQ(a.alloc->Commit(), S_OK);
    IMediaSample* s1 = nullptr;
    IMediaSample* s2 = nullptr;
    ASSERT_EQ(a.alloc->GetBuffer(&s1, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(a.alloc->GetBuffer(&s2, nullptr, nullptr, 0), S_OK);
    std::atomic<HRESULT> got{E_PENDING};
    std::thread waiter([&] {
        IMediaSample* s = nullptr;
        got = a.alloc->GetBuffer(&s, nullptr, nullptr, 0);
    });
    while (a.impl->WaitingCount() == 0) std::this_thread::sleep_for(1ms);
    // Succeeds with samples still out: it wakes the waiter now and leaves the freeing for later.
    ASSERT_EQ(a.alloc->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(got.load(), VFW_E_NOT_COMMITTED);
    // Held samples stay usable; the memory is still there.
    EXPECT_TRUE(a.impl->IsDecommitInProgress());
    EXPECT_EQ(a.impl->AllocatedCount(), 2);
    // New sizes are refused while samples of the old layout are still held.
    EXPECT_EQ(a.Set(2, 32), VFW_E_BUFFERS_OUTSTANDING);
    BYTE* b = nullptr;
    s2->GetPointer(&b);
    std::memset(b, 0xAB, 16);
    s1->Release();
    // One returned sample is not enough. Both stay allocated until the second comes back, and then
    // the count drops straight to 0.
    EXPECT_EQ(a.impl->AllocatedCount(), 2);
    s2->Release();
    EXPECT_EQ(a.impl->AllocatedCount(), 0);
    EXPECT_FALSE(a.impl->IsDecommitInProgress());
    EXPECT_EQ(a.Set(2, 32), S_OK);
}

TEST(DshowAllocator, AWaiterFailsEvenWhenTheAllocatorIsCommittedAgainBeforeItWakes) {
    // A stop followed at once by the next pause: the thread waiting for a
    // buffer may not run before the new commit, and must still see that the
    // allocator was decommitted under it instead of waiting on into the next
    // run.
    for (int round = 0; round < 20; round++) {
        // A fresh allocator per round. Whether the waiter wakes before or after the new Commit is
        // up to the scheduler, so one round could miss the bad order.
        Allocator a;
        ASSERT_EQ(a.Set(1, 16), S_OK);
        ASSERT_EQ(a.alloc->Commit(), S_OK);
        IMediaSample* held = nullptr;
        ASSERT_EQ(a.alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
        std::atomic<HRESULT> got{E_PENDING};
        IMediaSample* late = nullptr;
        std::thread waiter([&] { got = a.alloc->GetBuffer(&late, nullptr, nullptr, 0); });
        while (a.impl->WaitingCount() == 0) std::this_thread::yield();
        ASSERT_EQ(a.alloc->Decommit(), S_OK);
        // Commit is accepted although `held` is still out from the previous run.
        ASSERT_EQ(a.alloc->Commit(), S_OK);
        // The buffer comes back in the new run; it is not the old waiter's.
        held->Release();
        waiter.join();
        EXPECT_EQ(got.load(), VFW_E_NOT_COMMITTED) << round;
        EXPECT_EQ(late, nullptr) << round;
        // Reached only if the check above failed. Giving the buffer back lets the allocator still
        // shut down.
        if (late != nullptr) late->Release();
        a.alloc->Decommit();
    }
}

TEST(DshowAllocator, OutstandingSamplesKeepTheAllocatorAlive) {
    HRESULT hr = S_OK;
    // Created without the Allocator helper, whose destructor would release the object later than
    // this test needs.
    auto* impl = new CMemAllocator(L"short-lived", nullptr, &hr);
    impl->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES req{1, 8, 1, 0};
    ALLOCATOR_PROPERTIES act{};
    ASSERT_EQ(impl->SetProperties(&req, &act), S_OK);
    ASSERT_EQ(impl->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(impl->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    // With the sample still out, the memory cannot be freed here; that is left to the final
    // Release.
    impl->Decommit();
    impl->NonDelegatingRelease();  // the owner lets go; the sample still holds it
    BYTE* b = nullptr;
    s->GetPointer(&b);
    b[0] = 1;
    s->Release();  // the allocator goes with it (ASan would see a leak or a stale use)
}

TEST(DshowAllocator, ReleaseBufferRefusesForeignSamples) {
    Allocator a;
    // A sample with its own buffer that did not come from this allocator. Taking it would put a
    // stranger into the free list.
    kv::graph::PlainSample* foreign = new kv::graph::PlainSample(16, -1);
    EXPECT_EQ(a.alloc->ReleaseBuffer(foreign), E_INVALIDARG);
    EXPECT_EQ(a.alloc->ReleaseBuffer(nullptr), E_POINTER);
    foreign->Release();
}

TEST(DshowSample, TimesFlagsLengthsAndTypes) {
    Allocator a;
    ASSERT_EQ(a.Set(1, 100), S_OK);
    ASSERT_EQ(a.alloc->Commit(), S_OK);
    IMediaSample* s = nullptr;
    ASSERT_EQ(a.alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

    // -5 is a marker: finding it after the failed call shows that GetTime leaves its outputs alone
    // when no time is set.
    REFERENCE_TIME t0 = -5, t1 = -5;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(t0, -5);
    REFERENCE_TIME start = 1000, stop = 2000;
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(t0, 1000);
    // Without a stop time the sample reports start + 1, here 1000 + 1.
    EXPECT_EQ(t1, 1001);
    // The stop one unit later stays in range for a start at the end of it.
    REFERENCE_TIME last = INT64_MAX;
    s->SetTime(&last, nullptr);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(t0, INT64_MAX);
    EXPECT_EQ(t1, INT64_MAX);
    s->SetTime(&start, &stop);
    EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
    EXPECT_EQ(t1, 2000);
    EXPECT_EQ(s->GetTime(nullptr, &t1), E_POINTER);

    // The buffer holds 100 bytes: 101 is past the end, 50 fits, and a negative length gets a
    // different error.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(s->SetActualDataLength(50), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 50);

    // These queries answer with S_OK for yes and S_FALSE for no. Both are success codes, so
    // testing them with SUCCEEDED would say yes each time.
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetDiscontinuity(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);

    AM_MEDIA_TYPE* got = nullptr;
    // S_FALSE with a null pointer means that no type is attached, which is not an error.
    EXPECT_EQ(s->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(got, nullptr);
    CMediaType t = kv::graph::VideoType(MEDIASUBTYPE_YV12, 8, 8);
    ASSERT_EQ(s->SetMediaType(&t), S_OK);
    ASSERT_EQ(s->GetMediaType(&got), S_OK);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(t == *static_cast<CMediaType*>(got));
    // GetMediaType hands out a copy that the caller must delete.
    DeleteMediaType(got);

    IMediaSample2* s2 = nullptr;
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
    AM_SAMPLE2_PROPERTIES p{};
    ASSERT_EQ(s2->GetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    EXPECT_EQ(p.cbData, sizeof(p));
    EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
    EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);
    // Both time flags follow from the last SetTime, which gave a start and a stop.
    EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_TIMEVALID);
    EXPECT_TRUE(p.dwSampleFlags & AM_SAMPLE_STOPVALID);
    EXPECT_EQ(p.lActual, 50);
    EXPECT_EQ(p.cbBuffer, 100);
    EXPECT_NE(p.pMediaType, nullptr);
    // p still holds what GetProperties returned, so writing it back changes just the two fields
    // set here.
    p.dwTypeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST | AM_VIDEO_FLAG_WEAVE;
    p.dwStreamId = AM_STREAM_CONTROL;
    ASSERT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), S_OK);
    p.lActual = 101;
    EXPECT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), VFW_E_BUFFER_OVERFLOW);
    // A valid length again, so that the next refusal can come from the changed cbBuffer alone.
    p.lActual = 10;
    p.cbBuffer = 1000;  // a sample's buffer is not the caller's to move
    EXPECT_EQ(s2->SetProperties(sizeof(p), reinterpret_cast<BYTE*>(&p)), E_INVALIDARG);
    EXPECT_EQ(s2->SetProperties(8, reinterpret_cast<BYTE*>(&p)), E_INVALIDARG);
    // A second, zeroed struct, so the values checked below must come from the sample and not from
    // p.
    AM_SAMPLE2_PROPERTIES q{};
    ASSERT_EQ(s2->GetProperties(sizeof(q), reinterpret_cast<BYTE*>(&q)), S_OK);
    EXPECT_EQ(q.dwTypeSpecificFlags, AM_VIDEO_FLAG_FIELD1FIRST | AM_VIDEO_FLAG_WEAVE);
    EXPECT_EQ(q.dwStreamId, AM_STREAM_CONTROL);
    // This interface holds a reference of its own. The sample returns to the allocator when the
    // last one goes, so s2 must be released before s.
    s2->Release();

    // Back in the allocator, the sample forgets all of it.
    s->Release();
    IMediaSample* again = nullptr;
    ASSERT_EQ(a.alloc->GetBuffer(&again, nullptr, nullptr, 0), S_OK);
    // With a single buffer the allocator has to hand out the same object, which makes leftover
    // state visible.
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->GetMediaType(&got), S_FALSE);
    EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(again->IsPreroll(), S_FALSE);
    EXPECT_EQ(again->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(again->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    ASSERT_EQ(again->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
    ASSERT_EQ(s2->GetProperties(sizeof(q), reinterpret_cast<BYTE*>(&q)), S_OK);
    EXPECT_EQ(q.dwTypeSpecificFlags, 0u);
    EXPECT_EQ(q.dwStreamId, AM_STREAM_MEDIA);
    s2->Release();
    again->Release();
    a.alloc->Decommit();
}

TEST(DshowSample, MediaTimes) {
    // Media times are kept apart from the stream times of SetTime and have their own not-set code.
    kv::graph::PlainSample* plain = new kv::graph::PlainSample(4, -1);
    LONGLONG a = 0, b = 0;
    EXPECT_EQ(plain->GetMediaTime(&a, &b), VFW_E_MEDIA_TIME_NOT_SET);
    LONGLONG x = 3, y = 9;
    plain->SetMediaTime(&x, &y);
    EXPECT_EQ(plain->GetMediaTime(&a, &b), S_OK);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 9);
    // Null pointers clear the times again.
    plain->SetMediaTime(nullptr, nullptr);
    EXPECT_EQ(plain->GetMediaTime(&a, &b), VFW_E_MEDIA_TIME_NOT_SET);
    IMediaSample2* s2 = nullptr;
    // A sample may offer just IMediaSample, so code that wants the extended properties has to cope
    // with this answer.
    EXPECT_EQ(plain->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), E_NOINTERFACE);
    plain->Release();
}

}  // namespace
