// A transform written on the base classes, run in the graph between the
// source and the sink.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dshow_passthrough.h"
#include "platform/comptr.h"
#include "platform/dshow.h"
#include "platform/graph.h"

namespace {

using kv::ComPtr;
using kv::graph::FilterGraph;
using kv::graph::SinkFilter;
using kv::graph::SourceFilter;
using kv::graph::SourcePicture;
using kv::graph::VideoType;
using kv::test::PassThrough;
using kv::test::Picture;

CMediaType SmallYV12() { return VideoType(MEDIASUBTYPE_YV12, 16, 8); }
constexpr LONG kSmallBytes = 16 * 8 * 3 / 2;

struct Chain {
    explicit Chain(std::vector<CMediaType> types = {SmallYV12()}) {
        source = new SourceFilter(std::move(types));
        pass = new PassThrough();
        sink = new SinkFilter();
        EXPECT_EQ(graph.AddFilter(source, L"source"), S_OK);
        EXPECT_EQ(graph.AddFilter(pass, L"pass"), S_OK);
        EXPECT_EQ(graph.AddFilter(sink, L"sink"), S_OK);
    }
    HRESULT ConnectUp(const AM_MEDIA_TYPE* pmt = nullptr) {
        return graph.ConnectDirect(source->OutputPin(), pass->Input(), pmt);
    }
    HRESULT ConnectDown(const AM_MEDIA_TYPE* pmt = nullptr) {
        return graph.ConnectDirect(pass->Output(), sink->InputPin(), pmt);
    }
    HRESULT ConnectAll() {
        const HRESULT hr = ConnectUp();
        return FAILED(hr) ? hr : ConnectDown();
    }
    FilterGraph graph;  // owns the filters
    SourceFilter* source;
    PassThrough* pass;
    SinkFilter* sink;
};

CMediaType ConnectionType(IPin* pin) {
    CMediaType mt;
    AM_MEDIA_TYPE raw{};
    if (SUCCEEDED(pin->ConnectionMediaType(&raw))) {
        mt.Set(raw);
        FreeMediaType(raw);
    }
    return mt;
}

bool Connected(IPin* pin) {
    IPin* peer = nullptr;
    const HRESULT hr = pin->ConnectedTo(&peer);
    if (peer != nullptr) peer->Release();
    return hr == S_OK;
}

// A thread pushing pictures until stopped, whatever the graph's state.
struct Streamer {
    explicit Streamer(SourceFilter* source) {
        thread = std::thread([this, source] {
            for (REFERENCE_TIME t = 0; !done.load(); t++) {
                if (source->Push(Picture(kSmallBytes, 7, t, t + 1)) == S_OK) {
                    delivered++;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    ~Streamer() { Stop(); }
    void Stop() {
        done = true;
        if (thread.joinable()) thread.join();
    }
    std::atomic<bool> done{false};
    std::atomic<int> delivered{0};
    std::thread thread;
};

TEST(GraphTransform, SamplesArriveInOrderWithTimesFlagsAndBytes) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == SmallYV12());
    ASSERT_EQ(c.graph.Run(), S_OK);
    struct Case {
        REFERENCE_TIME start, stop;
        bool hasStop, sync, preroll, discontinuity;
        DWORD typeFlags;
    } cases[] = {
        {0, 400000, true, true, false, true, 0},
        {400000, 800000, true, false, true, false, AM_VIDEO_FLAG_FIELD1FIRST},
        {800000, 0, false, true, false, false, AM_VIDEO_FLAG_WEAVE},
        {1200000, 1600000, true, true, false, false, AM_VIDEO_FLAG_FIELD1FIRST | AM_VIDEO_FLAG_WEAVE},
    };
    BYTE fill = 1;
    for (const Case& k : cases) {
        SourcePicture p = Picture(kSmallBytes, fill++, k.start, k.stop);
        p.hasStop = k.hasStop;
        p.syncPoint = k.sync;
        p.preroll = k.preroll;
        p.discontinuity = k.discontinuity;
        p.typeSpecificFlags = k.typeFlags;
        ASSERT_EQ(c.source->Push(p), S_OK);
    }
    const auto got = c.sink->Samples();
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); i++) {
        const Case& k = cases[i];
        EXPECT_EQ(got[i].timeResult, k.hasStop ? S_OK : VFW_S_NO_STOP_TIME) << i;
        EXPECT_EQ(got[i].start, k.start) << i;
        if (k.hasStop) {
            EXPECT_EQ(got[i].stop, k.stop) << i;
        }
        EXPECT_EQ(got[i].syncPoint, k.sync) << i;
        EXPECT_EQ(got[i].preroll, k.preroll) << i;
        EXPECT_EQ(got[i].discontinuity, k.discontinuity) << i;
        EXPECT_EQ(got[i].typeSpecificFlags, k.typeFlags) << i;
        EXPECT_FALSE(got[i].hasType) << i;
        ASSERT_EQ(got[i].bytes.size(), static_cast<size_t>(kSmallBytes)) << i;
        EXPECT_EQ(got[i].bytes.front(), static_cast<BYTE>(i + 1));
        EXPECT_EQ(got[i].bytes.back(), static_cast<BYTE>(i + 1));
    }
    EXPECT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.pass->starts.load(), 1);
    EXPECT_EQ(c.pass->stops.load(), 1);
}

TEST(GraphTransform, PeerTypesAreTriedBeforeOwnOnes) {
    const CMediaType a = VideoType(MEDIASUBTYPE_YV12, 16, 8);
    const CMediaType b = VideoType(MEDIASUBTYPE_YUY2, 16, 8);
    const CMediaType other = VideoType(MEDIASUBTYPE_YV12, 64, 64);
    {
        // The sink offers b: it is tried first and taken.
        Chain c({a, b});
        c.sink->SetOfferedTypes({b});
        ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.sink->InputPin()), S_OK);
        EXPECT_TRUE(ConnectionType(c.source->OutputPin()) == b);
    }
    {
        // The sink offers a type the source refuses: the source's own first one.
        Chain c({a, b});
        c.sink->SetOfferedTypes({other});
        ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.sink->InputPin()), S_OK);
        EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == a);
    }
    {
        // The sink refuses the first own type: the next one.
        Chain c({a, b});
        c.sink->SetAcceptPredicate([&](const CMediaType& t) { return t == b; });
        ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.sink->InputPin()), S_OK);
        EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == b);
    }
    {
        // A given type is used as it is.
        Chain c({a, b});
        ASSERT_EQ(c.graph.ConnectDirect(c.source->OutputPin(), c.sink->InputPin(), &b), S_OK);
        EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == b);
    }
    {
        // A partial type picks among the enumerated ones.
        Chain c({a, b});
        CMediaType partial(&MEDIATYPE_Video);
        partial.SetSubtype(&MEDIASUBTYPE_YUY2);
        ASSERT_EQ(c.graph.ConnectDirect(c.source->OutputPin(), c.sink->InputPin(), &partial), S_OK);
        EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == b);
    }
}

TEST(GraphTransform, RefusedConnectionsGiveTheDirectShowCodesAndUndoEverything) {
    const CMediaType a = SmallYV12();
    struct Case {
        const char* what;
        HRESULT refusal;  // the sink's CheckMediaType answer for every type
        bool giveType;
        HRESULT want;
    } cases[] = {
        {"no type accepted", VFW_E_TYPE_NOT_ACCEPTED, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"E_FAIL is a refusal", E_FAIL, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"a real failure is reported", E_OUTOFMEMORY, false, E_OUTOFMEMORY},
        {"given type refused", E_FAIL, true, VFW_E_TYPE_NOT_ACCEPTED},
        {"given type, success code", S_FALSE, true, VFW_E_TYPE_NOT_ACCEPTED},
        {"given type, E_INVALIDARG", E_INVALIDARG, true, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& k : cases) {
        Chain c({a});
        c.sink->SetAcceptPredicate([](const CMediaType&) { return false; });
        c.sink->SetRefusalCode(k.refusal);
        const HRESULT hr = c.graph.ConnectDirect(c.source->OutputPin(), c.sink->InputPin(), k.giveType ? &a : nullptr);
        EXPECT_EQ(hr, k.want) << k.what;
        EXPECT_FALSE(Connected(c.source->OutputPin())) << k.what;
        EXPECT_FALSE(Connected(c.sink->InputPin())) << k.what;
        AM_MEDIA_TYPE mt{};
        EXPECT_EQ(c.source->OutputPin()->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    }
    Chain c;
    EXPECT_EQ(c.graph.Connect(c.source->OutputPin(), c.pass->Output()), VFW_E_INVALID_DIRECTION);
    // The transform's output needs its input connected first.
    EXPECT_EQ(c.graph.ConnectDirect(c.pass->Output(), c.sink->InputPin(), &a), E_UNEXPECTED);
    EXPECT_EQ(c.ConnectDown(), VFW_E_NO_ACCEPTABLE_TYPES);
    ASSERT_EQ(c.ConnectUp(), S_OK);
    EXPECT_EQ(c.ConnectUp(), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(c.pass->Input()->Connect(nullptr, nullptr), E_POINTER);
}

TEST(GraphTransform, FailedAllocatorDecisionDisconnectsThePeerAgain) {
    Chain c;
    ASSERT_EQ(c.ConnectUp(), S_OK);
    ALLOCATOR_PROPERTIES bad{2, 100, 3, 0};  // alignment no allocator grants
    c.sink->SetAllocatorRequirements(bad);
    // Not a type refusal: the allocator's own code comes back.
    EXPECT_EQ(c.ConnectDown(), VFW_E_BADALIGN);
    EXPECT_FALSE(Connected(c.sink->InputPin()));
    EXPECT_FALSE(Connected(c.pass->Output()));
    const CMediaType a = SmallYV12();
    EXPECT_EQ(c.graph.ConnectDirect(c.pass->Output(), c.sink->InputPin(), &a), VFW_E_BADALIGN);
    EXPECT_FALSE(Connected(c.sink->InputPin()));
}

TEST(GraphTransform, QueryAcceptAnswersSFalseForEveryRefusal) {
    Chain c;
    c.pass->acceptInput = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YV12; };
    const CMediaType yv12 = SmallYV12();
    EXPECT_EQ(c.pass->Input()->QueryAccept(&yv12), S_OK);
    const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2, 16, 8);
    EXPECT_EQ(c.pass->Input()->QueryAccept(&yuy2), S_FALSE);
    CMediaType audio;
    audio.majortype = kv::com::GuidFromString("{73647561-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(c.pass->Input()->QueryAccept(&audio), S_FALSE);
    EXPECT_EQ(c.pass->Input()->QueryAccept(nullptr), E_POINTER);
    c.sink->SetRefusalCode(E_OUTOFMEMORY);
    c.sink->SetAcceptPredicate([](const CMediaType&) { return false; });
    EXPECT_EQ(c.sink->InputPin()->QueryAccept(&yv12), S_FALSE);
}

TEST(GraphTransform, AllocatorAgreementBothWays) {
    {
        // The downstream pin's own allocator is taken when it offers one.
        Chain c;
        ASSERT_EQ(c.ConnectAll(), S_OK);
        IMemInputPin* mip = nullptr;
        ASSERT_EQ(c.sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mip)), S_OK);
        IMemAllocator* offered = nullptr;
        ASSERT_EQ(mip->GetAllocator(&offered), S_OK);
        mip->Release();
        ComPtr<IMemAllocator> notified = ComPtr<IMemAllocator>(c.sink->NotifiedAllocator());
        EXPECT_EQ(notified.get(), offered);
        EXPECT_FALSE(c.sink->NotifiedReadOnly());
        offered->Release();
    }
    {
        // Otherwise the output pin's own, sized for the peer's requirements.
        Chain c;
        c.sink->SetOfferOwnAllocator(false);
        c.sink->SetAllocatorRequirements(ALLOCATOR_PROPERTIES{5, 4000, 64, 0});
        ASSERT_EQ(c.ConnectAll(), S_OK);
        ComPtr<IMemAllocator> notified = ComPtr<IMemAllocator>(c.sink->NotifiedAllocator());
        ASSERT_TRUE(notified);
        ALLOCATOR_PROPERTIES props{};
        ASSERT_EQ(notified->GetProperties(&props), S_OK);
        EXPECT_EQ(props.cBuffers, 5);
        EXPECT_GE(props.cbBuffer, 4000);
        EXPECT_EQ(props.cbAlign, 64);
        IMemInputPin* mip = nullptr;
        ASSERT_EQ(c.sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mip)), S_OK);
        IMemAllocator* none = nullptr;
        EXPECT_EQ(mip->GetAllocator(&none), VFW_E_NO_ALLOCATOR);
        EXPECT_EQ(mip->NotifyAllocator(nullptr, FALSE), E_POINTER);
        mip->Release();
        ASSERT_EQ(c.graph.Run(), S_OK);
        EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 9, 0, 1)), S_OK);
        auto got = c.sink->Samples();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_GE(got[0].size, 4000);
    }
}

TEST(GraphTransform, AttachedTypesAreCheckedByTheInputPin) {
    Chain c;
    c.pass->acceptInput = [](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YV12; };
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    SourcePicture ok = Picture(kSmallBytes, 1, 0, 1);
    ok.mediaType = SmallYV12();
    EXPECT_EQ(c.source->Push(ok), S_OK);
    SourcePicture refused = Picture(kSmallBytes, 2, 1, 2);
    refused.mediaType = VideoType(MEDIASUBTYPE_YUY2, 16, 8);
    EXPECT_EQ(c.source->Push(refused), VFW_E_INVALIDMEDIATYPE);
    EXPECT_TRUE(c.graph.WaitForEvent(EC_ERRORABORT, 0));
    // The same through a sample without IMediaSample2.
    refused.withoutSample2 = true;
    EXPECT_EQ(c.source->Push(refused), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 3, 2, 3)), S_OK);
    EXPECT_EQ(c.sink->SampleCount(), 2u);
    EXPECT_EQ(c.pass->transforms.load(), 2);
}

TEST(GraphTransform, SamplesWithoutSample2AndNonMediaSamples) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    SourcePicture plain = Picture(kSmallBytes, 4, 100, 200);
    plain.withoutSample2 = true;
    plain.discontinuity = true;
    plain.preroll = true;
    plain.hasStop = false;
    ASSERT_EQ(c.source->Push(plain), S_OK);
    // The input pin's picture of such a sample: media stream, no type flags.
    auto got = c.sink->Samples();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].streamId, AM_STREAM_MEDIA);
    EXPECT_EQ(got[0].typeSpecificFlags, 0u);
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_TRUE(got[0].preroll);
    EXPECT_EQ(got[0].start, 100);
    EXPECT_EQ(got[0].timeResult, VFW_S_NO_STOP_TIME);

    SourcePicture control = Picture(8, 5, 300, 400);
    control.streamId = AM_STREAM_CONTROL;
    ASSERT_EQ(c.source->Push(control), S_OK);
    got = c.sink->Samples();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].streamId, AM_STREAM_CONTROL);
    EXPECT_EQ(got[1].bytes.size(), 8u);
    EXPECT_EQ(c.pass->transforms.load(), 1);  // passed on unchanged
}

TEST(GraphTransform, BadSamplesAreRefusedWithoutTouchingMemory) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    // Claims more data than its buffer holds.
    SourcePicture liar = Picture(kSmallBytes, 1, 0, 1);
    liar.withoutSample2 = true;
    liar.claimedLength = kSmallBytes * 100;
    EXPECT_EQ(c.source->Push(liar), VFW_E_BUFFER_OVERFLOW);
    auto* fine = new kv::graph::PlainSample(16, -1);
    fine->SetActualDataLength(4);
    IMemInputPin* mip = nullptr;
    ASSERT_EQ(c.pass->Input()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&mip)), S_OK);
    auto* big = new kv::graph::PlainSample(16, 17);
    EXPECT_EQ(mip->Receive(big), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(mip->Receive(nullptr), E_POINTER);
    EXPECT_EQ(mip->Receive(fine), S_OK);
    big->Release();
    fine->Release();
    // A picture larger than the source's buffers is not sent.
    EXPECT_EQ(c.source->Push(Picture(1 << 20, 0, 0, 1)), VFW_E_BUFFER_OVERFLOW);
    ASSERT_EQ(c.graph.Stop(), S_OK);
    auto* s = new kv::graph::PlainSample(16, -1);
    EXPECT_EQ(mip->Receive(s), VFW_E_WRONG_STATE);
    s->Release();
    mip->Release();
    EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 0, 0, 1)), VFW_E_NOT_COMMITTED);
}

TEST(GraphTransform, InputRefusesWhileTheOutputIsUnconnected) {
    Chain c;
    ASSERT_EQ(c.ConnectUp(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 0, 0, 1)), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(c.source->DeliverEndOfStream(), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(c.pass->transforms.load(), 0);
}

TEST(GraphTransform, ConnectionChangesNeedAStoppedFilter) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    EXPECT_EQ(c.pass->Input()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(c.sink->InputPin()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(c.graph.ReconnectWith(c.pass->Input(), nullptr), VFW_E_NOT_STOPPED);
    EXPECT_TRUE(Connected(c.pass->Input()));
    ASSERT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.pass->Output()->Disconnect(), S_OK);
    EXPECT_EQ(c.pass->Output()->Disconnect(), S_FALSE);
    EXPECT_EQ(c.sink->InputPin()->Disconnect(), S_OK);
    EXPECT_EQ(c.pass->Output()->ConnectedTo(nullptr), E_POINTER);
}

TEST(GraphTransform, PinsShareTheFilterReferenceCount) {
    Chain c;
    const LONG base = c.pass->RefCount();
    IPin* in = c.pass->Input();
    in->AddRef();
    EXPECT_EQ(c.pass->RefCount(), base + 1);
    PIN_INFO info{};
    ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(c.pass));
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_STREQ(info.achName, L"In");
    EXPECT_EQ(c.pass->RefCount(), base + 2);
    info.pFilter->Release();
    in->Release();
    EXPECT_EQ(c.pass->RefCount(), base);

    IPin* found = nullptr;
    ASSERT_EQ(c.pass->FindPin(L"Out", &found), S_OK);
    EXPECT_EQ(found, static_cast<IPin*>(c.pass->Output()));
    found->Release();
    EXPECT_EQ(c.pass->FindPin(L"Nowhere", &found), VFW_E_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    LPWSTR id = nullptr;
    ASSERT_EQ(c.pass->Output()->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Out");
    CoTaskMemFree(id);

    IEnumPins* pins = nullptr;
    ASSERT_EQ(c.pass->EnumPins(&pins), S_OK);
    IPin* got[3] = {};
    ULONG n = 0;
    EXPECT_EQ(pins->Next(3, got, &n), S_FALSE);
    EXPECT_EQ(n, 2u);
    for (ULONG i = 0; i < n; i++) got[i]->Release();
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    pins->Release();
    EXPECT_EQ(c.pass->RefCount(), base);

    CLSID clsid{};
    ASSERT_EQ(c.pass->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kv::test::CLSID_PassThrough);
    EXPECT_EQ(c.pass->Register(), S_FALSE);
    EXPECT_EQ(c.pass->Unregister(), S_FALSE);
    IUnknown* setup = nullptr;
    EXPECT_EQ(c.pass->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)), S_OK);
    setup->Release();
    FILTER_INFO fi{};
    ASSERT_EQ(c.pass->QueryFilterInfo(&fi), S_OK);
    EXPECT_STREQ(fi.achName, L"pass");
    EXPECT_EQ(fi.pGraph, static_cast<IFilterGraph*>(&c.graph));
    fi.pGraph->Release();
}

TEST(GraphTransform, EnumeratorsHandOutTaskMemoryTypes) {
    Chain c({SmallYV12(), VideoType(MEDIASUBTYPE_YUY2, 16, 8)});
    IEnumMediaTypes* e = nullptr;
    ASSERT_EQ(c.source->OutputPin()->EnumMediaTypes(&e), S_OK);
    AM_MEDIA_TYPE* types[3] = {};
    ULONG n = 0;
    EXPECT_EQ(e->Next(3, types, &n), S_FALSE);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(types[1]->subtype, MEDIASUBTYPE_YUY2);
    for (ULONG i = 0; i < n; i++) DeleteMediaType(types[i]);
    EXPECT_EQ(e->Next(2, types, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);
    IEnumMediaTypes* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    ASSERT_EQ(clone->Next(1, types, &n), S_OK);
    EXPECT_EQ(types[0]->subtype, MEDIASUBTYPE_YUY2);
    DeleteMediaType(types[0]);
    EXPECT_EQ(clone->Skip(0xFFFFFFFFu), S_FALSE);
    EXPECT_EQ(clone->Next(1, types, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
    {
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocTaskMem);
        EXPECT_EQ(e->Next(1, types, &n), E_OUTOFMEMORY);
        EXPECT_EQ(n, 0u);
    }
    c.source->SetMediaTypes({SmallYV12()});
    EXPECT_EQ(e->Next(1, types, &n), VFW_E_ENUM_OUT_OF_SYNC);
    clone->Release();
    e->Release();
    // An input pin offers nothing by default.
    ASSERT_EQ(c.pass->Input()->EnumMediaTypes(&e), S_OK);
    EXPECT_EQ(e->Next(1, types, &n), S_FALSE);
    EXPECT_EQ(n, 0u);
    e->Release();
}

TEST(GraphTransform, FlushAndEndOfStream) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_EQ(c.source->Push(Picture(kSmallBytes, 1, 0, 1)), S_OK);
    ASSERT_EQ(c.source->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(c.sink->BeginFlushCount(), 1);
    EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 2, 1, 2)), S_FALSE);
    ASSERT_EQ(c.source->DeliverEndFlush(), S_OK);
    EXPECT_EQ(c.sink->EndFlushCount(), 1);
    ASSERT_EQ(c.source->DeliverNewSegment(500, 900, 1.0), S_OK);
    EXPECT_EQ(c.sink->SegmentStarts(), std::vector<REFERENCE_TIME>{500});
    ASSERT_EQ(c.source->Push(Picture(kSmallBytes, 3, 2, 3)), S_OK);
    ASSERT_EQ(c.source->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(c.sink->EndOfStreamCount(), 1);
    EXPECT_TRUE(c.graph.WaitForEvent(EC_COMPLETE, 0));
    EXPECT_EQ(c.sink->SampleCount(), 2u);
    // Calls that belong to input pins are refused by output pins.
    EXPECT_EQ(c.pass->Output()->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(c.pass->Output()->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(c.pass->Output()->EndFlush(), E_UNEXPECTED);
}

TEST(GraphTransform, StateChangesFromTwoThreadsWhileSamplesFlow) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    Streamer streamer(c.source);
    std::thread other([&] {
        for (int i = 0; i < 40; i++) {
            c.graph.Pause();
            c.graph.Stop();
        }
    });
    for (int i = 0; i < 40; i++) {
        c.graph.Run();
        c.graph.Stop();
        c.graph.Pause();
    }
    other.join();
    c.graph.Run();
    while (streamer.delivered.load() == 0) std::this_thread::yield();
    streamer.Stop();
    ASSERT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.pass->starts.load(), c.pass->stops.load());
    EXPECT_FALSE(c.pass->StreamingStarted());
    EXPECT_GT(c.sink->SampleCount(), 0u);
    for (const auto& s : c.sink->Samples()) EXPECT_EQ(s.bytes.size(), size_t{kSmallBytes});
}

TEST(GraphTransform, DecommitWhileASampleIsHeldDownstream) {
    Chain c;
    c.sink->SetOfferOwnAllocator(false);
    c.sink->SetHoldSamples(true, true);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_EQ(c.source->Push(Picture(kSmallBytes, 1, 0, 1)), S_OK);
    ASSERT_EQ(c.sink->HeldSampleCount(), 1u);
    ASSERT_EQ(c.graph.Stop(), S_OK);
    ComPtr<IMemAllocator> alloc = ComPtr<IMemAllocator>(c.sink->NotifiedAllocator());
    auto* mem = static_cast<CMemAllocator*>(alloc.get());
    EXPECT_FALSE(mem->IsCommitted());
    EXPECT_TRUE(mem->IsDecommitInProgress());
    EXPECT_EQ(mem->AllocatedCount(), 2);
    // A re-sizing is refused while the sample is out.
    ALLOCATOR_PROPERTIES req{2, 64, 1, 0}, act{};
    EXPECT_EQ(alloc->SetProperties(&req, &act), VFW_E_BUFFERS_OUTSTANDING);
    c.sink->ReleaseHeldSamples();
    EXPECT_EQ(mem->AllocatedCount(), 0);
    EXPECT_FALSE(mem->IsDecommitInProgress());
    // And it streams again.
    c.sink->SetHoldSamples(false);
    ASSERT_EQ(c.graph.Run(), S_OK);
    EXPECT_EQ(c.source->Push(Picture(kSmallBytes, 2, 1, 2)), S_OK);
    EXPECT_EQ(c.sink->SampleCount(), 2u);
}

TEST(GraphTransform, StopLetsGoOfASampleWaitingForAnOutputBuffer) {
    Chain c;
    c.sink->SetOfferOwnAllocator(false);
    c.sink->SetHoldSamples(true, true);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    ASSERT_EQ(c.source->Push(Picture(kSmallBytes, 1, 0, 1)), S_OK);
    ASSERT_EQ(c.source->Push(Picture(kSmallBytes, 2, 1, 2)), S_OK);
    ComPtr<IMemAllocator> alloc = ComPtr<IMemAllocator>(c.sink->NotifiedAllocator());
    auto* mem = static_cast<CMemAllocator*>(alloc.get());
    std::atomic<HRESULT> third{E_PENDING};
    std::thread streamer([&] { third = c.source->Push(Picture(kSmallBytes, 3, 2, 3)); });
    while (mem->WaitingCount() == 0) std::this_thread::yield();
    // The transform alone, with the receive lock held by the waiting sample.
    EXPECT_EQ(c.pass->Stop(), S_OK);
    streamer.join();
    EXPECT_EQ(third.load(), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(c.pass->stops.load(), 1);
    c.sink->ReleaseHeldSamples();
    EXPECT_EQ(mem->AllocatedCount(), 0);
}

TEST(GraphTransform, TheSourceStopsOnlyAfterThePushInProgress) {
    // As a source's streaming thread is stopped with the source: once the
    // graph is stopped nothing is being delivered, so the application may
    // rebuild connections while its pushing thread carries on.
    FilterGraph graph;
    auto* source = new SourceFilter({SmallYV12()});
    auto* sink = new SinkFilter();
    ASSERT_EQ(graph.AddFilter(source, L"source"), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, L"sink"), S_OK);
    ASSERT_EQ(graph.ConnectDirect(source->OutputPin(), sink->InputPin(), nullptr), S_OK);
    for (int round = 0; round < 10; round++) {
        ASSERT_EQ(graph.Run(), S_OK);
        std::atomic<bool> inDelivery{false};
        sink->SetReceiveHook([&](IMediaSample*) {
            inDelivery = true;
            // Still delivering when the stop has begun.
            FILTER_STATE s = State_Running;
            while (source->GetState(0, &s) == S_OK && s != State_Stopped) std::this_thread::yield();
            inDelivery = false;
            return S_OK;
        });
        std::thread streamer([&] { source->Push(Picture(kSmallBytes, 1, 0, 1)); });
        while (!inDelivery.load()) std::this_thread::yield();
        ASSERT_EQ(graph.Stop(), S_OK);
        EXPECT_FALSE(inDelivery.load()) << round;
        streamer.join();
        sink->SetReceiveHook(nullptr);
    }
}

TEST(GraphTransform, StoppedReconnectionsWhileAThreadKeepsPushing) {
    // The pushing thread never stops trying; the application stops the graph,
    // rebuilds the transform's output connection and runs again. Pushes while
    // stopped fail at the source and reach none of the pins being rebuilt.
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Run(), S_OK);
    Streamer streamer(c.source);
    for (int round = 0; round < 40; round++) {
        ASSERT_EQ(c.graph.Stop(), S_OK);
        ASSERT_EQ(c.graph.Disconnect(c.pass->Output()), S_OK);
        ASSERT_EQ(c.graph.Disconnect(c.sink->InputPin()), S_OK);
        ASSERT_EQ(c.ConnectDown(), S_OK);
        ASSERT_EQ(c.graph.Run(), S_OK);
        const int before = streamer.delivered.load();
        while (streamer.delivered.load() == before) std::this_thread::yield();
    }
    streamer.Stop();
    ASSERT_EQ(c.graph.Stop(), S_OK);
    EXPECT_GE(c.sink->Samples().size(), 40u);
}

TEST(GraphTransform, ReconnectWithANewType) {
    const CMediaType a = SmallYV12();
    const CMediaType b = VideoType(MEDIASUBTYPE_YV12, 32, 16);
    Chain c({a, b});
    ASSERT_EQ(c.ConnectAll(), S_OK);
    // The same type again through the graph's Reconnect.
    ASSERT_EQ(c.graph.Reconnect(c.pass->Input()), S_OK);
    EXPECT_TRUE(ConnectionType(c.pass->Input()) == a);
    // The input cannot change alone: the output's type must follow.
    EXPECT_NE(c.graph.ReconnectWith(c.source->OutputPin(), &b), S_OK);
    EXPECT_FALSE(Connected(c.pass->Input()));
    ASSERT_EQ(c.graph.Disconnect(c.pass->Output()), S_OK);
    ASSERT_EQ(c.graph.Disconnect(c.sink->InputPin()), S_OK);
    ASSERT_EQ(c.ConnectUp(&b), S_OK);
    ASSERT_EQ(c.ConnectDown(), S_OK);
    EXPECT_TRUE(ConnectionType(c.sink->InputPin()) == b);
    ASSERT_EQ(c.graph.Run(), S_OK);
    const LONG bytes = 32 * 16 * 3 / 2;
    ASSERT_EQ(c.source->Push(Picture(bytes, 5, 0, 1)), S_OK);
    auto got = c.sink->Samples();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes.size(), static_cast<size_t>(bytes));
    EXPECT_GE(c.pass->inputTypeSets.load(), 3);
}

TEST(GraphTransform, StopUndoesPauseAfterAPinLostItsConnection) {
    Chain c;
    ASSERT_EQ(c.ConnectAll(), S_OK);
    ASSERT_EQ(c.graph.Pause(), S_OK);
    ASSERT_TRUE(c.pass->StreamingStarted());
    {
        // As a dynamic disconnection would do while paused.
        CAutoLock lock(c.pass->ReceiveLock());
        EXPECT_EQ(c.pass->Output()->DisconnectInternal(), S_OK);
    }
    ASSERT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.pass->stops.load(), 1);
    EXPECT_FALSE(c.pass->StreamingStarted());
    EXPECT_EQ(c.sink->Pin()->DisconnectInternal(), S_OK);
}

TEST(GraphTransform, FailedPauseLeavesNothingStarted) {
    {
        Chain c;
        ASSERT_EQ(c.ConnectAll(), S_OK);
        c.pass->startResult = E_FAIL;
        EXPECT_EQ(c.graph.Pause(), E_FAIL);
        FILTER_STATE s = State_Running;
        ASSERT_EQ(c.pass->GetState(0, &s), S_OK);
        EXPECT_EQ(s, State_Stopped);
        EXPECT_EQ(c.graph.State(), State_Stopped);
    }
    {
        Chain c;
        ASSERT_EQ(c.ConnectAll(), S_OK);
        // The output allocator's commit is the first object made by the pause.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        EXPECT_EQ(c.pass->Pause(), E_OUTOFMEMORY);
        EXPECT_TRUE(c.pass->IsStopped());
        EXPECT_EQ(c.pass->starts.load(), 1);
        EXPECT_EQ(c.pass->stops.load(), 1);
        EXPECT_FALSE(c.pass->StreamingStarted());
    }
}

TEST(GraphTransform, StreamTimeFollowsTheClock) {
    Chain c;
    CRefTime t;
    EXPECT_EQ(c.pass->StreamTime(t), VFW_E_NO_CLOCK);
    HRESULT hr = S_OK;
    auto* clock = new CManualClock(L"manual", nullptr, &hr);
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = nullptr;
    ASSERT_EQ(clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc)), S_OK);
    ASSERT_EQ(c.graph.SetSyncSource(rc), S_OK);
    ASSERT_EQ(c.ConnectAll(), S_OK);
    clock->SetTime(5000);
    ASSERT_EQ(c.graph.Run(1000), S_OK);
    ASSERT_EQ(c.pass->StreamTime(t), S_OK);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(t), 4000);
    clock->Advance(600);
    ASSERT_EQ(c.pass->StreamTime(t), S_OK);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(t), 4600);
    IReferenceClock* got = nullptr;
    ASSERT_EQ(c.pass->GetSyncSource(&got), S_OK);
    EXPECT_EQ(got, rc);
    got->Release();
    ASSERT_EQ(c.graph.SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(c.pass->StreamTime(t), VFW_E_NO_CLOCK);
    rc->Release();
    clock->NonDelegatingRelease();

    // The system clock never goes back.
    ASSERT_EQ(c.graph.SetDefaultSyncSource(), S_OK);
    ComPtr<IReferenceClock> sys = ComPtr<IReferenceClock>(c.graph.GetSyncSource());
    ASSERT_TRUE(sys);
    REFERENCE_TIME a = 0, b = 0;
    sys->GetTime(&a);
    sys->GetTime(&b);
    EXPECT_GE(b, a);
    EXPECT_EQ(c.pass->StreamTime(t), S_OK);
}

TEST(GraphTransform, SinkPosesAsAnotherFilterClass) {
    FilterGraph graph;
    auto* sink = new SinkFilter(CLSID_OverlayMixer);
    graph.AddFilter(sink, L"overlay");
    PIN_INFO info{};
    ASSERT_EQ(sink->InputPin()->QueryPinInfo(&info), S_OK);
    CLSID clsid{};
    ASSERT_EQ(info.pFilter->GetClassID(&clsid), S_OK);
    info.pFilter->Release();
    EXPECT_EQ(clsid, CLSID_OverlayMixer);
    EXPECT_EQ(graph.AddFilter(sink, L"again"), S_FALSE);
    auto* other = new SinkFilter();
    other->AddRef();
    EXPECT_EQ(graph.AddFilter(other, L"overlay"), VFW_E_DUPLICATE_NAME);
    other->Release();
    IBaseFilter* found = nullptr;
    ASSERT_EQ(graph.FindFilterByName(L"overlay", &found), S_OK);
    found->Release();
    EXPECT_EQ(graph.RemoveFilter(sink), S_OK);
    EXPECT_EQ(graph.FilterCount(), 0u);
}

// A picture no buffer can hold is refused when the source sizes its buffers,
// whether the type says so itself or its header wraps the arithmetic.
TEST(GraphTransform, TheSourceRefusesATypeWhosePictureSizeCannotBeFormed) {
    CMediaType wrapping = VideoType(MediaSubtypeFromFourcc(MAKEFOURCC('R', 'G', 'B', 'A')), 16, 8);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(wrapping.pbFormat);
    // (2^30 - 1) x (2^29 + 1) x 32 bits wraps 64 bits to 4 * (2^29 - 1) bytes.
    vih->bmiHeader.biWidth = (1 << 30) - 1;
    vih->bmiHeader.biHeight = (1 << 29) + 1;
    vih->bmiHeader.biSizeImage = 0;
    wrapping.SetSampleSize(0);
    for (const CMediaType& type : {VideoType(MEDIASUBTYPE_YV12, INT32_MAX, INT32_MAX), wrapping}) {
        FilterGraph graph;
        auto* source = new SourceFilter({type});
        auto* sink = new SinkFilter();
        graph.AddFilter(source, L"source");
        graph.AddFilter(sink, L"sink");
        EXPECT_EQ(graph.Connect(source->OutputPin(), sink->InputPin()), VFW_E_INVALIDMEDIATYPE);
        EXPECT_FALSE(Connected(source->OutputPin()));
        EXPECT_FALSE(Connected(sink->InputPin()));
    }
}

}  // namespace
