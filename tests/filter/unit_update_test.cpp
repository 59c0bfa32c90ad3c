// The output type brought up to date while pictures flow, on a connected filter object.
#include <gtest/gtest.h>

#include <platform/graph.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

namespace {

// Puts a source, the filter under test and a sink into one graph, so that a test can connect them
// and then call the filter's own methods directly. The constructor only adds the filters; Connect
// joins the input first and the output second, and a test that needs its own output type can do
// the two steps itself. On that chain the tests look at the type UpdateOutputType returns,
// reconnect the input with longer rows, offer allocators that grant too little, and make
// allocations fail while the filter pauses.
struct Connected {
    Connected(const CMediaType& input, std::function<bool(const CMediaType&)> sinkAccepts = nullptr) {
        source = new kv::graph::SourceFilter({input});
        sink = new kv::graph::SinkFilter();
        if (sinkAccepts) sink->SetAcceptPredicate(std::move(sinkAccepts));
        graph.AddFilter(source, L"source");
        graph.AddFilter(sink, L"sink");
        graph.AddFilter(static_cast<IBaseFilter*>(f.get()), L"kvfr");
    }
    // A null outType leaves the output type to negotiation. When the input fails to connect, its
    // error is returned and the output is not tried.
    HRESULT Connect(const AM_MEDIA_TYPE* outType = nullptr) {
        HRESULT hr = graph.Connect(source->OutputPin(), f->InputPin());
        if (FAILED(hr)) return hr;
        return graph.ConnectDirect(f->OutputPin(), sink->InputPin(), outType);
    }
    // Members are destroyed in reverse order, so f goes before the graph. source and sink are
    // plain pointers that are never deleted here; the constructor hands both to the graph.
    kv::graph::FilterGraph graph;
    FilterObject f;
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
};

}  // namespace

TEST(UpdateOutputType, NothingWhileUnconnected) {
    FilterObject f;
    EXPECT_EQ(f->UpdateOutputType(), nullptr);
}

TEST(UpdateOutputType, TargetDurationOnceThenNothing) {
    Connected c(Yv12(64, 48, false, 400000));
    ASSERT_EQ(c.Connect(), S_OK);
    EXPECT_EQ(c.f->UpdateOutputType(), nullptr);
    // The output was connected before the conversion was switched on while paused, so its type
    // still announces the upstream's duration.
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_EQ(c.f->SetConversionMode(1), S_OK);
    ASSERT_EQ(c.f->SetAvgTimePerFrame(333667), S_OK);
    // The returned type belongs to the caller. It is copied into mt before DeleteMediaType frees
    // it, because SetMediaType below still needs the contents.
    AM_MEDIA_TYPE* changed = c.f->UpdateOutputType();
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(AvgTimeOf(*changed), 333667);
    CMediaType mt(*changed);
    DeleteMediaType(changed);
    // Setting the type on the output pin is what settles the change: the next call finds nothing
    // left to announce and returns null.
    ASSERT_EQ(c.f->OutputPin()->SetMediaType(&mt), S_OK);
    EXPECT_EQ(c.f->UpdateOutputType(), nullptr);
    c.graph.Stop();
}

TEST(UpdateOutputType, AspectRatioOfTheInputIntoASecondHeader) {
    VideoTypeDesc out;
    out.vih2 = true;
    out.width = 720;
    out.height = 576;
    out.aspectX = 16;
    out.aspectY = 9;
    const CMediaType outType = MakeVideoType(out);
    Connected c(Yv12(720, 576));
    c.source->SetAcceptAnyType(true);
    ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.f->InputPin()), S_OK);
    ASSERT_EQ(c.graph.ConnectDirect(c.f->OutputPin(), c.sink->InputPin(), &outType), S_OK);
    AM_MEDIA_TYPE* changed = c.f->UpdateOutputType();
    ASSERT_NE(changed, nullptr);
    // This must hold before the cast below, which reads fields that only a VIDEOINFOHEADER2 block
    // has.
    ASSERT_EQ(changed->formattype, FORMAT_VideoInfo2);
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(changed->pbFormat);
    // The output was connected as 16:9, but 720x576 divided by 144 is 5:4, so the ratio has to
    // come from the input's dimensions.
    EXPECT_EQ(vih2->dwPictAspectRatioX, 5u);
    EXPECT_EQ(vih2->dwPictAspectRatioY, 4u);
    DeleteMediaType(changed);
}

TEST(UpdateOutputType, RectanglesAndInterlaceFlagsFollowTheInput) {
    VideoTypeDesc in;
    in.vih2 = true;
    in.width = 64;
    in.height = 48;
    in.interlaceFlags = 0x81;
    in.source = RECT{0, 0, 60, 40};
    in.target = RECT{0, 0, 60, 40};
    // Copying the input type keeps size and format equal, so the interlace flags and the two
    // rectangles are the only differences left to report.
    VideoTypeDesc out = in;
    out.interlaceFlags = 0;
    out.source = RECT{0, 0, 0, 0};
    out.target = RECT{0, 0, 0, 0};
    const CMediaType outType = MakeVideoType(out);
    Connected c(MakeVideoType(in));
    ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.f->InputPin()), S_OK);
    ASSERT_EQ(c.graph.ConnectDirect(c.f->OutputPin(), c.sink->InputPin(), &outType), S_OK);
    AM_MEDIA_TYPE* changed = c.f->UpdateOutputType();
    ASSERT_NE(changed, nullptr);
    const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(changed->pbFormat);
    EXPECT_EQ(vih2->dwInterlaceFlags, 0x81u);
    EXPECT_EQ(vih2->rcSource.right, 60);
    EXPECT_EQ(vih2->rcTarget.bottom, 40);
    DeleteMediaType(changed);
}

TEST(UpdateOutputType, NoCopyWhenMemoryIsShort) {
    Connected c(Yv12(64, 48, false, 400000));
    ASSERT_EQ(c.Connect(), S_OK);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_EQ(c.f->SetConversionMode(1), S_OK);
    ASSERT_EQ(c.f->SetAvgTimePerFrame(333667), S_OK);
    {
        // The first task memory allocation in this block fails. The block ends before the second
        // call, which must still return the change: a failed attempt may not mark it as announced.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(c.f->UpdateOutputType(), nullptr);
    }
    AM_MEDIA_TYPE* changed = c.f->UpdateOutputType();
    EXPECT_NE(changed, nullptr);
    DeleteMediaType(changed);
    c.graph.Stop();
}

TEST(CompleteConnect, OutputWiderThanItsInputIsKeptNarrowerIsRenegotiated) {
    // The downstream accepts only what it is offered first: the output connection type.
    Connected c(Yv12(64, 48));
    ASSERT_EQ(c.Connect(), S_OK);
    // An input whose rows are longer than the output's cannot keep the output connection, even
    // though the visible sizes agree.
    VideoTypeDesc wide;
    wide.width = 80;
    wide.height = 48;
    wide.source = RECT{0, 0, 64, 48};
    CMediaType wider = MakeVideoType(wide);
    VideoTypeDesc plain;
    plain.width = 64;
    plain.height = 48;
    CMediaType same = MakeVideoType(plain);
    // The general comparison sees no difference between 80 wide rows showing 64 pixels and a plain
    // 64 wide picture, so it cannot be what detects the longer rows.
    EXPECT_FALSE(MediaTypesDiffer(&wider, &same));
    // The input is already connected here; the new type arrives without a disconnect, and the
    // output has to be renegotiated within this call.
    ASSERT_EQ(c.f->InputPin()->ReceiveConnection(c.source->OutputPin(), &wider), S_OK);
    const CMediaType& out = c.f->OutputPin()->CurrentMediaType();
    EXPECT_GE(GetBitmapInfoHeader(&out)->biWidth, 80);
}

namespace {

// An allocator that grants less than it is asked for, in one property.
class ShortGrantAllocator : public CMemAllocator {
public:
    enum Shortfall { kNone, kAlignment, kNoBuffers, kOneBuffer, kSize };
    ShortGrantAllocator(Shortfall s, HRESULT* phr) : CMemAllocator(nullptr, nullptr, phr), m_shortfall(s) {}
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
        // The base class does the real work, and only the reported result is altered afterwards.
        // An alignment of 3 is no power of two, so the base refuses it and the switch is never
        // reached.
        const HRESULT hr = CMemAllocator::SetProperties(pRequest, pActual);
        if (FAILED(hr)) return hr;
        switch (m_shortfall) {
        case kAlignment:
            pActual->cbAlign = pRequest->cbAlign / 2;
            break;
        case kNoBuffers:
            pActual->cBuffers = 0;
            break;
        case kOneBuffer:
            pActual->cBuffers = 1;
            break;
        case kSize:
            pActual->cbBuffer = pRequest->cbBuffer - 1;
            break;
        case kNone:
            break;
        }
        return hr;
    }

private:
    Shortfall m_shortfall;
};

}  // namespace

// What the allocator grants is held against what was asked: a single buffer will do, anything
// else short of the request fails the decision, and the allocator's own refusal is passed on.
TEST(DecideBufferSize, GrantedPropertiesAreCheckedAgainstTheRequest) {
    Connected c(Yv12(64, 48));
    ASSERT_EQ(c.Connect(), S_OK);
    struct Case {
        ShortGrantAllocator::Shortfall shortfall;
        LONG align;
        HRESULT expected;
    } cases[] = {
        {ShortGrantAllocator::kNone, 16, S_OK},        {ShortGrantAllocator::kOneBuffer, 16, S_OK},
        {ShortGrantAllocator::kAlignment, 16, E_FAIL}, {ShortGrantAllocator::kNoBuffers, 16, E_FAIL},
        {ShortGrantAllocator::kSize, 16, E_FAIL},      {ShortGrantAllocator::kNone, 3, VFW_E_BADALIGN},
    };
    for (const Case& k : cases) {
        HRESULT hr = S_OK;
        auto* alloc = new ShortGrantAllocator(k.shortfall, &hr);
        ASSERT_EQ(hr, S_OK);
        IMemAllocator* a = nullptr;
        // A new allocator starts without references. This query takes the first one, so the
        // Release at the end of the pass destroys it.
        ASSERT_EQ(alloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&a)), S_OK);
        ALLOCATOR_PROPERTIES request{0, 0, k.align, 0};
        EXPECT_EQ(c.f->DecideBufferSize(a, &request), k.expected) << k.shortfall << " " << k.align;
        // The request itself was raised to what every picture needs.
        EXPECT_EQ(request.cBuffers, 2);
        // 64 * 48 * 3 / 2 is 4608 bytes, raised from 0. It is checked for the failing cases too,
        // so the request must be filled in before the allocator is asked; kSize then reports 4607.
        EXPECT_EQ(request.cbBuffer, 64 * 48 * 3 / 2);
        a->Release();
    }
}

// A failed allocation anywhere in the pause (the output buffers, the output queue, its thread)
// fails the pause with the output allocator decommitted again and no queue left; the queue object
// itself missing gives E_FAIL. The next pause starts normally.
TEST(OutputQueue, PauseFailsCleanlyWhenAnAllocationFails) {
    Connected c(Yv12(64, 48));
    ASSERT_EQ(c.Connect(), S_OK);
    IMemAllocator* alloc = c.sink->NotifiedAllocator();
    ASSERT_NE(alloc, nullptr);
    bool queueObjectRefused = false;
    uint32_t n = 1;
    // Each pass makes the n-th object allocation fail. Once n exceeds the number the pause makes,
    // nothing triggers and the pause must succeed; the limit of 50 stops a loop that never gets
    // there.
    for (;; ++n) {
        ASSERT_LT(n, 50u);
        HRESULT hr;
        bool triggered;
        {
            kv::com::ScopedAllocationFailure fail(n, kv::com::kAllocObject);
            hr = c.f->Pause();
            triggered = kv::com::AllocationFailureTriggered();
        }
        if (!triggered) {
            ASSERT_EQ(hr, S_OK);
            break;
        }
        EXPECT_TRUE(FAILED(hr)) << n;
        if (hr == E_FAIL) queueObjectRefused = true;
        // Starts at a value the test does not expect, so a GetState that leaves it unwritten is
        // noticed.
        FILTER_STATE state = State_Running;
        EXPECT_EQ(c.f->GetState(0, &state), S_OK);
        EXPECT_EQ(state, State_Stopped) << n;
        EXPECT_FALSE(c.f->OutputPin()->HasOutputQueue()) << n;
        IMediaSample* sample = nullptr;
        // AM_GBF_NOWAIT keeps the call from blocking. An allocator still committed would hand out
        // a sample or report a timeout, so this code shows that it was decommitted.
        EXPECT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_NOT_COMMITTED) << n;
        if (sample != nullptr) sample->Release();
    }
    // Shows that the loop really reached the queue object's own allocation, the one failure
    // reported as E_FAIL.
    EXPECT_TRUE(queueObjectRefused);
    EXPECT_TRUE(c.f->OutputPin()->HasOutputQueue());
    IMediaSample* sample = nullptr;
    ASSERT_EQ(alloc->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    sample->Release();
    // Gives back the reference that came with NotifiedAllocator.
    alloc->Release();
    c.f->Stop();
}
