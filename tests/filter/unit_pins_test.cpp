// The type enumerator, the input allocator and the pins' own answers, on the filter object.
#include <vector>

#include <gtest/gtest.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

namespace {

// Tests the media-type enumerator, the input allocator and the two pins directly on the objects,
// without a filter graph. The enumerator tests draw on one list of three types whose widths 64,
// 128 and 32 differ, so a width is enough to tell which entry came back. Types handed out belong
// to the caller and are freed with DeleteMediaType, while interface references are released by
// hand or by a holder. Output parameters often start with a junk value, so that a call which
// forgets to write them is noticed.
std::vector<CMediaType> ThreeTypes() {
    std::vector<CMediaType> v;
    v.push_back(Yv12(64, 48));
    v.push_back(Yv12(128, 96, true));
    v.push_back(Yuy2(32, 16));
    return v;
}

// Reads the width from the bitmap header inside the format block, so the type must carry a
// complete video format.
LONG WidthOf(const AM_MEDIA_TYPE* pmt) { return HeaderOf(*pmt)->biWidth; }

// Owns one enumerator reference and releases it at scope exit, which also covers the early return
// of a failed ASSERT. Empty holders are fine, and Clone and EnumMediaTypes can write straight into
// e.
struct EnumHolder {
    IEnumMediaTypes* e = nullptr;
    ~EnumHolder() {
        if (e != nullptr) e->Release();
    }
};

}  // namespace

TEST(EnumMediaTypesArray, NextCountsAndPointerRules) {
    EnumHolder h;
    h.e = CEnumMediaTypesArray::Create(ThreeTypes());
    ASSERT_NE(h.e, nullptr);
    AM_MEDIA_TYPE* types[3] = {};
    ULONG fetched = 9;
    EXPECT_EQ(h.e->Next(1, nullptr, &fetched), E_POINTER);
    // Asking for more than one type without a fetched pointer is refused, because the caller could
    // not learn how many arrived. For a single type the return code tells enough, so the same null
    // is accepted further down.
    EXPECT_EQ(h.e->Next(2, types, nullptr), E_INVALIDARG);
    EXPECT_EQ(h.e->Next(0, types, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    ASSERT_EQ(h.e->Next(1, types, nullptr), S_OK);
    EXPECT_EQ(WidthOf(types[0]), 64);
    DeleteMediaType(types[0]);
    // One of three types is already taken, so a request for 3 yields 2 and S_FALSE. The two are
    // the entries of width 128 and 32, and both must be freed although the call did not return
    // S_OK.
    ASSERT_EQ(h.e->Next(3, types, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(WidthOf(types[0]), 128);
    EXPECT_EQ(types[0]->formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(WidthOf(types[1]), 32);
    DeleteMediaType(types[0]);
    DeleteMediaType(types[1]);
    EXPECT_EQ(h.e->Next(1, types, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(h.e->Reset(), S_OK);
    ASSERT_EQ(h.e->Next(1, types, &fetched), S_OK);
    EXPECT_EQ(WidthOf(types[0]), 64);
    DeleteMediaType(types[0]);
}

TEST(EnumMediaTypesArray, SkipStopsAtTheEnd) {
    EnumHolder h;
    h.e = CEnumMediaTypesArray::Create(ThreeTypes());
    EXPECT_EQ(h.e->Skip(0), S_OK);
    // Skipping exactly to the end is still a full success; the enumerator then has nothing more to
    // give.
    EXPECT_EQ(h.e->Skip(3), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(h.e->Next(1, &pmt, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    h.e->Reset();
    // Skipping 4 of 3 reports S_FALSE but still moves to the end, as the empty Next after it
    // proves.
    EXPECT_EQ(h.e->Skip(4), S_FALSE);
    EXPECT_EQ(h.e->Next(1, &pmt, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    h.e->Reset();
    EXPECT_EQ(h.e->Skip(2), S_OK);
    ASSERT_EQ(h.e->Next(1, &pmt, &fetched), S_OK);
    EXPECT_EQ(WidthOf(pmt), 32);
    DeleteMediaType(pmt);
}

TEST(EnumMediaTypesArray, CloneKeepsPositionAndOwnList) {
    std::vector<CMediaType> list = ThreeTypes();
    EnumHolder h;
    h.e = CEnumMediaTypesArray::Create(list);
    list.clear();  // the enumerator has its own copy
    AM_MEDIA_TYPE* pmt = nullptr;
    ASSERT_EQ(h.e->Next(1, &pmt, nullptr), S_OK);
    DeleteMediaType(pmt);
    EnumHolder c;
    EXPECT_EQ(h.e->Clone(nullptr), E_POINTER);
    ASSERT_EQ(h.e->Clone(&c.e), S_OK);
    // The original had handed out the first type before it was cloned, so the clone continues with
    // the second, of width 128.
    ASSERT_EQ(c.e->Next(1, &pmt, nullptr), S_OK);
    EXPECT_EQ(WidthOf(pmt), 128);
    DeleteMediaType(pmt);
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        // A non-null junk pointer, never followed: the null check below passes only if the failed
        // Clone cleared it.
        IEnumMediaTypes* none = reinterpret_cast<IEnumMediaTypes*>(&pmt);
        EXPECT_EQ(h.e->Clone(&none), E_OUTOFMEMORY);
        EXPECT_EQ(none, nullptr);
    }
}

TEST(EnumMediaTypesArray, IdentityAndCounting) {
    IEnumMediaTypes* e = CEnumMediaTypesArray::Create(ThreeTypes());
    void* p = nullptr;
    EXPECT_EQ(e->QueryInterface(IID_IEnumMediaTypes, nullptr), E_POINTER);
    EXPECT_EQ(e->QueryInterface(IID_IPin, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(e->QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<void*>(e));
    // Create gave the first reference and the IUnknown query the second, so AddRef reports 3.
    // Three releases bring the count to 0, which is why no EnumHolder is used here.
    EXPECT_EQ(e->AddRef(), 3u);
    EXPECT_EQ(e->Release(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(e->Release(), 0u);
}

// A type whose format block cannot be copied ends the batch; the handed-out types are whole and
// the failed one is handed out by the next call.
TEST(EnumMediaTypesArray, FailedCopyEndsTheBatch) {
    EnumHolder h;
    h.e = CEnumMediaTypesArray::Create(ThreeTypes());
    // Taken after Create, so the enumerator's own copies of the format blocks are part of the
    // baseline.
    const int64_t blocks = kv::com::TaskMemBlocksOutstanding();
    for (uint32_t failAt : {1u, 2u, 3u, 4u}) {
        // The previous round moved the position, and each round has to start at the first type.
        h.e->Reset();
        AM_MEDIA_TYPE* types[3] = {};
        ULONG fetched = 9;
        HRESULT hr;
        {
            kv::com::ScopedAllocationFailure fail(failAt, kv::com::kAllocTaskMem);
            hr = h.e->Next(3, types, &fetched);
        }
        // Two allocations per type: the structure, then its format block.
        const ULONG whole = (failAt - 1) / 2;
        // Failing allocation 1 or 2 leaves 0 whole types, failing 3 or 4 leaves 1. Even with none
        // delivered the result is S_FALSE, not an out-of-memory code.
        EXPECT_EQ(hr, S_FALSE) << failAt;
        ASSERT_EQ(fetched, whole) << failAt;
        for (ULONG i = 0; i < fetched; ++i) {
            ASSERT_NE(types[i]->pbFormat, nullptr);
            EXPECT_EQ(types[i]->cbFormat, ThreeTypes()[i].cbFormat);
            DeleteMediaType(types[i]);
        }
        AM_MEDIA_TYPE* next = nullptr;
        ASSERT_EQ(h.e->Next(1, &next, nullptr), S_OK);
        // With failAt 3 one type was delivered, so the next call must return index 1, of width
        // 128: a failed copy does not advance the position.
        EXPECT_EQ(WidthOf(next), WidthOf(&ThreeTypes()[whole]));
        DeleteMediaType(next);
        // For an even failAt the structure was allocated before its format block failed; a
        // matching count shows that it was given back.
        EXPECT_EQ(kv::com::TaskMemBlocksOutstanding(), blocks) << failAt;
    }
}

TEST(FrameRateMemAllocator, NeverFewerThanTwoBuffers) {
    HRESULT hr = S_OK;
    auto* alloc = new CFrameRateMemAllocator(nullptr, nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    IMemAllocator* a = nullptr;
    // This query takes the reference that the final a->Release() drops.
    ASSERT_EQ(alloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a)), S_OK);
    // The fields are buffer count, buffer size, alignment and prefix, so this asks for one buffer
    // of 1000 bytes.
    ALLOCATOR_PROPERTIES request{1, 1000, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(a->SetProperties(&request, &actual), S_OK);
    // The raised count is written back into the caller's request as well as into the actual
    // properties.
    EXPECT_EQ(request.cBuffers, 2);
    EXPECT_EQ(actual.cBuffers, 2);
    ASSERT_EQ(a->Commit(), S_OK);
    IMediaSample* s1 = nullptr;
    IMediaSample* s2 = nullptr;
    ASSERT_EQ(a->GetBuffer(&s1, nullptr, nullptr, 0), S_OK);
    // The first sample is still held, so this succeeds only if a second buffer exists. The no-wait
    // flag makes a shortage fail here instead of blocking the test.
    ASSERT_EQ(a->GetBuffer(&s2, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    s1->Release();
    s2->Release();
    EXPECT_EQ(a->Decommit(), S_OK);
    EXPECT_EQ(a->SetProperties(nullptr, &actual), E_POINTER);
    a->Release();
}

TEST(InputPin, AllocatorAndItsRequirements) {
    FilterObject f;
    CFlexTransformInputPin* in = f->InputPin();
    // Filled with 9 so that the checks show each of the four fields being written.
    ALLOCATOR_PROPERTIES props{9, 9, 9, 9};
    EXPECT_EQ(in->GetAllocatorRequirements(nullptr), E_POINTER);
    ASSERT_EQ(in->GetAllocatorRequirements(&props), S_OK);
    EXPECT_EQ(props.cBuffers, 2);
    EXPECT_EQ(props.cbBuffer, 0);
    EXPECT_EQ(props.cbAlign, 1);
    EXPECT_EQ(props.cbPrefix, 0);

    EXPECT_EQ(in->GetAllocator(nullptr), E_POINTER);
    IMemAllocator* a1 = nullptr;
    IMemAllocator* a2 = nullptr;
    ASSERT_EQ(in->GetAllocator(&a1), S_OK);
    ASSERT_EQ(in->GetAllocator(&a2), S_OK);
    // Repeated requests return the same allocator, each with its own reference, hence the two
    // releases at the end.
    EXPECT_EQ(a1, a2);
    ALLOCATOR_PROPERTIES request{1, 100, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(a1->SetProperties(&request, &actual), S_OK);
    EXPECT_EQ(actual.cBuffers, 2);
    a1->Release();
    a2->Release();
}

TEST(InputPin, AllocatorCreationFailure) {
    FilterObject f;
    // Junk start value that is never followed; the successful call below overwrites it before
    // anything is released.
    IMemAllocator* a = reinterpret_cast<IMemAllocator*>(&f);
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        EXPECT_EQ(f->InputPin()->GetAllocator(&a), E_OUTOFMEMORY);
    }
    // An earlier creation failure is not remembered: the next request tries again and succeeds.
    ASSERT_EQ(f->InputPin()->GetAllocator(&a), S_OK);
    a->Release();
}

TEST(InputPin, UpstreamAllocatorNeedsTwoBuffers) {
    FilterObject f;
    CFlexTransformInputPin* in = f->InputPin();
    EXPECT_EQ(in->NotifyAllocator(nullptr, FALSE), E_POINTER);
    // One buffer is refused with E_FAIL and two are accepted. Both rounds use the same pin, so a
    // refusal does not stop it from taking a better allocator afterwards.
    for (LONG buffers : {1, 2}) {
        HRESULT hr = S_OK;
        auto* mem = new CMemAllocator(nullptr, nullptr, &hr);
        IMemAllocator* a = nullptr;
        mem->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a));
        ALLOCATOR_PROPERTIES request{buffers, 100, 1, 0};
        ALLOCATOR_PROPERTIES actual{};
        ASSERT_EQ(a->SetProperties(&request, &actual), S_OK);
        EXPECT_EQ(in->NotifyAllocator(a, FALSE), buffers < 2 ? E_FAIL : S_OK) << buffers;
        a->Release();
    }
}

TEST(InputPin, EndOfStreamEventAndPinConnectionAnswers) {
    FilterObject f;
    CFlexTransformInputPin* in = f->InputPin();
    IPinConnection* pc = nullptr;
    ASSERT_EQ(in->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&pc)), S_OK);
    EXPECT_EQ(pc->IsEndPin(), S_FALSE);
    // Passing null withdraws a stored event; with none stored the answer is S_FALSE.
    EXPECT_EQ(pc->NotifyEndOfStream(nullptr), S_FALSE);
    // Manual-reset and initially unsignalled, so the poll below cannot succeed unless the pin
    // signalled it.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(pc->NotifyEndOfStream(event), S_OK);
    // The stored event takes the end of stream; the filter sees none (it is not even connected).
    EXPECT_EQ(in->EndOfStream(), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Signalling did not remove the event: the first null still finds one to withdraw and returns
    // S_OK, the second finds none.
    EXPECT_EQ(pc->NotifyEndOfStream(nullptr), S_OK);
    EXPECT_EQ(pc->NotifyEndOfStream(nullptr), S_FALSE);
    EXPECT_NE(in->EndOfStream(), S_OK);  // unconnected: refused as usual
    // Closed only after the pin was told to forget the event.
    CloseHandle(event);
    EXPECT_EQ(pc->DynamicQueryAccept(nullptr), E_POINTER);
    CMediaType yv12 = Yv12(64, 48);
    EXPECT_EQ(pc->DynamicQueryAccept(&yv12), S_OK);
    CMediaType bad = Yv12(-64, 48);
    EXPECT_EQ(pc->DynamicQueryAccept(&bad), VFW_E_TYPE_NOT_ACCEPTED);
    pc->Release();
}

TEST(OutputPin, NothingToOfferWhileInputIsUnconnected) {
    FilterObject f;
    CFlexTransformOutputPin* out = f->OutputPin();
    CMediaType yv12 = Yv12(64, 48);
    EXPECT_EQ(out->CheckMediaType(&yv12), VFW_E_NOT_CONNECTED);
    // With no input type to derive from, the rebuild reports S_FALSE instead of an error.
    EXPECT_EQ(f->RebuildOutputTypes(), S_FALSE);
    EXPECT_EQ(out->EnumMediaTypes(nullptr), E_POINTER);
    EnumHolder h;
    // An empty list is not a failure: the caller gets a valid enumerator whose first Next returns
    // nothing.
    ASSERT_EQ(out->EnumMediaTypes(&h.e), S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    ULONG fetched = 9;
    EXPECT_EQ(h.e->Next(1, &pmt, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        IEnumMediaTypes* none = reinterpret_cast<IEnumMediaTypes*>(&pmt);
        EXPECT_EQ(out->EnumMediaTypes(&none), E_OUTOFMEMORY);
        EXPECT_EQ(none, nullptr);
    }
    // Stream calls with no downstream pin must report the missing connection instead of reaching
    // for a peer.
    EXPECT_EQ(out->DeliverEndOfStream(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->DeliverBeginFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->DeliverEndFlush(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(out->DeliverNewSegment(0, 1, 1.0), VFW_E_NOT_CONNECTED);
}
