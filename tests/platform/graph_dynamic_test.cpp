// Types announced by the downstream allocator, dynamic reconnection of the
// sink, output samples initialised from the sample being received, and
// registration of a filter with setup data.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dshow_passthrough.h"
#include "platform/dshow.h"
#include "platform/graph.h"

namespace {

using kv::graph::FilterGraph;
using kv::graph::SinkFilter;
using kv::graph::SourceFilter;
using kv::graph::SourcePicture;
using kv::graph::VideoType;
using kv::test::PassThrough;
using kv::test::Picture;

// One 16 x 8 picture in YV12: 128 luma bytes plus 64 chroma bytes, 192 in all.
constexpr LONG kBytes = 16 * 8 * 3 / 2;

// Holds each sample and sends the previous one, initialised through the
// held sample while the new one is being received, as a filter that
// repeats pictures does.
class HoldingTransform : public PassThrough {
public:
    // Covers a filter destroyed while it still holds a picture. After StopStreaming the pointer is
    // null and nothing is released twice.
    ~HoldingTransform() override {
        if (held != nullptr) held->Release();
    }
    // The first sample of a run is kept and nothing is sent. From the second on, the held picture
    // goes out and the new one takes its place, so the output is one picture behind the input.
    HRESULT Receive(IMediaSample* pSample) override {
        HRESULT hr = S_OK;
        if (held != nullptr) {
            IMediaSample* out = nullptr;
            // Passes the held sample, yet the output gets the times and flags of the sample the
            // input pin is receiving now. Returning on failure leaves the old picture held.
            hr = InitializeOutputSample(held, &out);
            if (FAILED(hr)) return hr;
            Transform(held, out);
            // The result is kept for the caller, but the exchange below goes on even when delivery
            // fails. Deliver does not take over the reference, so out is released here.
            hr = m_pOutput->Deliver(out);
            out->Release();
            held->Release();
        }
        held = pSample;
        // The caller owns pSample and may release it once Receive returns, so holding it longer
        // takes a reference of its own.
        held->AddRef();
        return hr;
    }
    // Gives the held buffer back before the base class stops. Clearing the pointer makes the next
    // run start with nothing held and keeps the destructor from releasing it again.
    HRESULT StopStreaming() override {
        if (held != nullptr) held->Release();
        held = nullptr;
        return PassThrough::StopStreaming();
    }
    IMediaSample* held = nullptr;
};

// Source, transform and sink in one graph. The raw pointers are for the tests' convenience and are
// valid as long as the graph keeps the filters.
struct Rig {
    explicit Rig(PassThrough* transform) : pass(transform) {
        source = new SourceFilter({VideoType(MEDIASUBTYPE_YV12, 16, 8)});
        sink = new SinkFilter();
        graph.AddFilter(source, L"source");
        graph.AddFilter(pass, L"pass");
        graph.AddFilter(sink, L"sink");
    }
    HRESULT Connect() {
        // Connects from the source downwards. A failure of the first connection is returned and
        // the second is not tried.
        HRESULT hr = graph.Connect(source->OutputPin(), pass->Input());
        if (SUCCEEDED(hr)) hr = graph.Connect(pass->Output(), sink->InputPin());
        return hr;
    }
    FilterGraph graph;
    SourceFilter* source;
    PassThrough* pass;
    SinkFilter* sink;
};

TEST(GraphDynamic, OutputSamplesTakeThePropertiesOfTheSampleBeingReceived) {
    auto* holder = new HoldingTransform();
    Rig rig(holder);
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    // The two pictures differ in every property checked below, so each value in the result can be
    // traced to the sample it came from.
    SourcePicture first = Picture(kBytes, 1, 0, 100);
    first.typeSpecificFlags = AM_VIDEO_FLAG_WEAVE;
    SourcePicture second = Picture(kBytes, 2, 100, 200);
    second.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
    second.discontinuity = true;
    second.syncPoint = false;
    ASSERT_EQ(rig.source->Push(first), S_OK);
    ASSERT_EQ(rig.source->Push(second), S_OK);
    const auto got = rig.sink->Samples();
    // Two pushes give one delivery, because the second picture is still held.
    ASSERT_EQ(got.size(), 1u);
    // The bytes are the held picture's, everything else the new sample's.
    EXPECT_EQ(got[0].bytes.front(), 1);
    EXPECT_EQ(got[0].start, 100);
    EXPECT_EQ(got[0].stop, 200);
    EXPECT_EQ(got[0].typeSpecificFlags, AM_VIDEO_FLAG_FIELD1FIRST);
    EXPECT_TRUE(got[0].discontinuity);
    EXPECT_FALSE(got[0].syncPoint);
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    // The graph still keeps the filter after Stop, so the pointer can be read; null shows that
    // StopStreaming ran.
    EXPECT_EQ(holder->held, nullptr);
}

TEST(GraphDynamic, ATypeAnnouncedByTheDownstreamAllocatorReachesTheSink) {
    Rig rig(new PassThrough());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    // Same size as the connected type but top-down, so it can be told apart from the 16 x 8 type
    // that the source attaches to its own sample.
    const CMediaType announced = VideoType(MEDIASUBTYPE_YV12, 16, -8);
    rig.sink->AttachTypeToNextBuffer(announced);
    // An input type change of the upstream sample is not the output's.
    SourcePicture withType = Picture(kBytes, 1, 0, 1);
    withType.mediaType = VideoType(MEDIASUBTYPE_YV12, 16, 8);
    ASSERT_EQ(rig.source->Push(withType), S_OK);
    // A second picture without a type checks that the announcement belongs to one buffer and not
    // to the connection.
    ASSERT_EQ(rig.source->Push(Picture(kBytes, 2, 1, 2)), S_OK);
    const auto got = rig.sink->Samples();
    ASSERT_EQ(got.size(), 2u);
    ASSERT_TRUE(got[0].hasType);
    EXPECT_TRUE(got[0].type == announced);
    EXPECT_TRUE(got[0].sampleFlags & AM_SAMPLE_TYPECHANGED);
    EXPECT_FALSE(got[1].hasType);  // recycled buffers forget the type
}

TEST(GraphDynamic, SinkAcceptsANewTypeFromItsConnectedPinWhileRunning) {
    Rig rig(new PassThrough());
    IPinConnection* pc = nullptr;
    // Without dynamic reconnection the pin does not offer IPinConnection at all, and callers learn
    // from that that they must stop first.
    EXPECT_EQ(rig.sink->InputPin()->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&pc)), E_NOINTERFACE);
    rig.sink->SetDynamicReconnection(true);
    // Looks at the subtype alone, so the 16 x 16 YV12 type is accepted and YUY2 is refused
    // whatever its size.
    rig.sink->SetAcceptPredicate([](const CMediaType& t) { return t.subtype == MEDIASUBTYPE_YV12; });
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.sink->InputPin()->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&pc)), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    const CMediaType taller = VideoType(MEDIASUBTYPE_YV12, 16, 16);
    const CMediaType yuy2 = VideoType(MEDIASUBTYPE_YUY2, 16, 8);
    EXPECT_EQ(pc->DynamicQueryAccept(&taller), S_OK);
    EXPECT_EQ(pc->DynamicQueryAccept(&yuy2), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(pc->IsEndPin(), S_OK);
    // Comes from the pin already connected, so it is treated as a change of type. The refusal
    // leaves the connection alone and is not counted: the total after the next call is 1.
    EXPECT_EQ(rig.sink->InputPin()->ReceiveConnection(rig.pass->Output(), &yuy2), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(rig.sink->InputPin()->ReceiveConnection(rig.pass->Output(), &taller), S_OK);
    EXPECT_EQ(rig.sink->DynamicReconnectCount(), 1);
    // Receives a copy of the connection's type with its own format block, which is why it has to
    // be freed after the comparison.
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(rig.sink->InputPin()->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(taller == *static_cast<CMediaType*>(&mt));
    FreeMediaType(mt);
    // Another pin is still refused.
    EXPECT_EQ(rig.sink->InputPin()->ReceiveConnection(rig.source->OutputPin(), &taller), VFW_E_ALREADY_CONNECTED);

    // A manual reset event, not signalled at first, so the later wait can succeed only because the
    // end of stream set it.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(pc->NotifyEndOfStream(event), S_OK);
    ASSERT_EQ(rig.source->DeliverEndOfStream(), S_OK);
    // A timeout of 0 is enough: no queue lies between source and sink here, so the event is set
    // before DeliverEndOfStream returns.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    // Withdraws the event before its handle is closed, so the pin is not left with a handle that
    // no longer exists.
    EXPECT_EQ(pc->NotifyEndOfStream(nullptr), S_OK);
    CloseHandle(event);
    // Ends the connection from the sink's side while the graph is still running. ConnectedTo then
    // fails, so peer carries no reference to release.
    EXPECT_EQ(pc->DynamicDisconnect(), S_OK);
    IPin* peer = nullptr;
    EXPECT_EQ(rig.sink->InputPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    pc->Release();
    ASSERT_EQ(rig.graph.Stop(), S_OK);
}

// Delivers through an output queue from pause to stop, as the filter does.
class QueuedOutputPin : public CTransformOutputPin {
public:
    QueuedOutputPin(CTransformFilter* f, HRESULT* phr) : CTransformOutputPin(L"queued output", f, phr, L"Out") {}
    ~QueuedOutputPin() override { delete queue; }
    HRESULT Active() override {
        // The base class goes first and prepares the connection. If the queue cannot be built
        // afterwards, the base is made inactive again so that a failed activation leaves nothing
        // half started.
        HRESULT hr = CBaseOutputPin::Active();
        if (FAILED(hr)) return hr;
        hr = S_OK;
        // Automatic choice is off and queueing is on, so delivery uses a worker thread whatever
        // the downstream pin says about blocking. The batch size is 1, so a sample does not wait
        // for others to fill a batch.
        queue = new COutputQueue(GetConnected(), &hr, FALSE, TRUE, 1, FALSE, 2);
        if (FAILED(hr)) {
            delete queue;
            queue = nullptr;
            CBaseOutputPin::Inactive();
        }
        return hr;
    }
    HRESULT Inactive() override {
        // The queue is deleted before the base goes inactive: that ends its thread and lets go of
        // waiting samples while the connection is still in place.
        delete queue;
        queue = nullptr;
        return CBaseOutputPin::Inactive();
    }
    HRESULT Deliver(IMediaSample* s) override {
        // Outside the time between Active and Inactive there is no queue, and the call goes
        // directly to the connected pin. The other delivery methods follow the same rule.
        if (queue == nullptr) return CBaseOutputPin::Deliver(s);
        s->AddRef();  // the queue consumes one reference
        // The result tells whether the queue took the sample, not what the sink made of it. A
        // failure downstream therefore shows on a later call.
        return queue->Receive(s);
    }
    HRESULT DeliverEndOfStream() override {
        if (queue == nullptr) return CBaseOutputPin::DeliverEndOfStream();
        // The end of stream is queued behind the waiting samples, which keeps the order. S_OK
        // means it was handed over, not that it has arrived.
        queue->EOS();
        return S_OK;
    }
    HRESULT DeliverBeginFlush() override {
        if (queue == nullptr) return CBaseOutputPin::DeliverBeginFlush();
        queue->BeginFlush();
        return S_OK;
    }
    HRESULT DeliverEndFlush() override {
        if (queue == nullptr) return CBaseOutputPin::DeliverEndFlush();
        queue->EndFlush();
        return S_OK;
    }
    COutputQueue* queue = nullptr;
};

class QueuedTransform : public PassThrough {
public:
    // Fills both pin members in the constructor, so the base class finds them in place and does
    // not create its usual output pin, which has no queue.
    QueuedTransform() {
        HRESULT hr = S_OK;
        m_pInput = new CTransformInputPin(L"input", this, &hr, L"In");
        m_pOutput = new QueuedOutputPin(this, &hr);
    }
};

TEST(GraphDynamic, QueuedDeliveryLatchesADownstreamFailure) {
    Rig rig(new QueuedTransform());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    for (int i = 0; i < 20; i++) ASSERT_EQ(rig.source->Push(Picture(kBytes, 1, i, i + 1)), S_OK);
    ASSERT_EQ(rig.source->DeliverEndOfStream(), S_OK);
    // The pushes return before the samples are delivered. The end of stream travels behind them,
    // so once it arrives all 20 have been recorded and can be counted.
    ASSERT_TRUE(rig.sink->WaitForEndOfStream(10000));
    auto got = rig.sink->Samples();
    ASSERT_EQ(got.size(), 20u);
    for (int i = 0; i < 20; i++) EXPECT_EQ(got[static_cast<size_t>(i)].start, i);

    rig.sink->SetReceiveResult(E_FAIL);
    HRESULT hr = S_OK;
    int pushes = 0;
    // How many pushes succeed before the worker meets the failure depends on timing, so the loop
    // runs until a result differs from S_OK. The limit of 10000 ends the test if no failure is
    // reported.
    while (hr == S_OK && pushes < 10000) {
        hr = rig.source->Push(Picture(kBytes, 2, 100 + pushes, 101 + pushes));
        pushes++;
    }
    EXPECT_EQ(hr, E_FAIL);
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    // A new run starts with a new queue and no failure.
    rig.sink->SetReceiveResult(S_OK);
    // Stop deleted the queue together with its failure, and running builds a fresh one, so the
    // first push succeeds again.
    ASSERT_EQ(rig.graph.Run(), S_OK);
    EXPECT_EQ(rig.source->Push(Picture(kBytes, 3, 0, 1)), S_OK);
    ASSERT_EQ(rig.graph.Stop(), S_OK);
}

TEST(GraphDynamic, QueuedDeliveryWhileStateChangesComeFromTwoThreads) {
    Rig rig(new QueuedTransform());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    std::atomic<bool> done{false};
    std::thread streamer([&] {
        REFERENCE_TIME t = 0;
        while (!done.load()) {
            // The result is ignored, since pushes are expected to be refused whenever one of the
            // other threads has stopped the graph.
            rig.source->Push(Picture(kBytes, 4, t, t + 1));
            t++;
        }
    });
    // Runs and stops the graph against the pause and stop loop below. Single results depend on the
    // interleaving and are not checked; the test looks at the final state.
    std::thread other([&] {
        for (int i = 0; i < 30; i++) {
            rig.graph.Run();
            rig.graph.Stop();
        }
    });
    for (int i = 0; i < 30; i++) {
        rig.graph.Pause();
        rig.graph.Stop();
    }
    // The state changing thread is joined before the streamer is told to finish, so pictures are
    // pushed during all the transitions.
    other.join();
    done = true;
    streamer.join();
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    // However the calls interleaved, every start of streaming must have been matched by one stop.
    EXPECT_EQ(rig.pass->starts.load(), rig.pass->stops.load());
}

TEST(GraphDynamic, QueueThreadThatCannotStartIsReported) {
    Rig rig(new PassThrough());
    ASSERT_EQ(rig.Connect(), S_OK);
    ASSERT_EQ(rig.graph.Run(), S_OK);
    HRESULT hr = S_OK;
    {
        // Declared before the queue, so it is destroyed after it. The queue is both built and torn
        // down while the failure is in force, which also runs its destructor on an object whose
        // thread did not start.
        kv::com::ScopedAllocationFailure fail(1, kv::com::kAllocObject);
        COutputQueue queue(rig.sink->InputPin(), &hr, FALSE, TRUE, 1, FALSE, 2);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
    }
}

// A filter with setup data registers itself through IAMovieSetup.
DEFINE_GUID(CLSID_SetupFilter, 0x1B6A9E11, 0x24C3, 0x4F0A, 0x8E, 0x71, 0x5D, 0x2C, 0x90, 0x13, 0x6A, 0x44);
const AMOVIESETUP_MEDIATYPE kSetupTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YV12}};
// The 1 before the last field is the number of entries in kSetupTypes and has to change with it.
// The structures hold pointers to each other, so they are all at namespace scope and outlive any
// registration call.
const AMOVIESETUP_PIN kSetupPins[] = {{L"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, L"", 1, kSetupTypes}};
AMOVIESETUP_FILTER kSetup = {&CLSID_SetupFilter, L"Setup filter", MERIT_DO_NOT_USE, 1, kSetupPins};

class SetupFilter : public PassThrough {
public:
    // Hands out a pointer to static data that the caller must not free. Supplying it is what gives
    // Register something to write.
    LPAMOVIESETUP_FILTER GetSetupData() override { return &kSetup; }
};

TEST(GraphDynamic, RegisterWritesTheFilterEntryWhenThereIsSetupData) {
    auto* f = new SetupFilter();
    // The filter is in no graph, so the test holds the one reference itself, and the Release at
    // the end destroys the filter.
    f->AddRef();
    // The store is shared by the whole process, so the entry is removed again before the test ends
    // and other tests do not see it.
    auto& store = kv::com::ProcessRegistrationStore();
    ASSERT_EQ(f->Register(), S_OK);
    auto entry = store.FindFilter(CLSID_SetupFilter);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, L"Setup filter");
    EXPECT_EQ(entry->merit, MERIT_DO_NOT_USE);
    ASSERT_EQ(entry->pins.size(), 1u);
    EXPECT_EQ(entry->pins[0].mediaTypes[0].minor, MEDIASUBTYPE_YV12);
    ASSERT_EQ(f->Unregister(), S_OK);
    EXPECT_FALSE(store.HasFilter(CLSID_SetupFilter));
    f->Release();
}

}  // namespace
