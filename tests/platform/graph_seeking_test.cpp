// Seeking in the graph: a seekable source, and transforms whose output pins
// pass IMediaSeeking and IMediaPosition on to the pin upstream of them.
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
using kv::graph::VideoType;
using kv::test::PassThrough;
using kv::test::Picture;

// 16 * 8 pixels at one and a half bytes each, 192 bytes, the size of a picture in the type the
// source offers.
constexpr LONG kBytes = 16 * 8 * 3 / 2;
// Reference times count units of 100 ns, so this is 2 seconds.
constexpr REFERENCE_TIME kDuration = 20000000;
constexpr DWORD kCaps = kv::graph::kSourceSeekingCapabilities;

// source -> pass [-> second] -> sink
struct SeekChain {
    explicit SeekChain(bool seekable = true, bool twoTransforms = false) {
        source = new SourceFilter({VideoType(MEDIASUBTYPE_YV12, 16, 8)});
        if (seekable) source->SetSeekable(kDuration);
        pass = new PassThrough();
        sink = new SinkFilter();
        // These are EXPECT and not ASSERT because a fatal assertion returns from its function
        // without a value, which a constructor does not allow.
        EXPECT_EQ(graph.AddFilter(source, L"source"), S_OK);
        EXPECT_EQ(graph.AddFilter(pass, L"pass"), S_OK);
        EXPECT_EQ(graph.AddFilter(sink, L"sink"), S_OK);
        if (twoTransforms) {
            second = new PassThrough();
            EXPECT_EQ(graph.AddFilter(second, L"second"), S_OK);
        }
    }
    // Connects from the source down to the sink. A fatal assertion leaves only this function, so
    // the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void ConnectAll() {
        ASSERT_EQ(graph.Connect(source->OutputPin(), pass->Input()), S_OK);
        PassThrough* last = pass;
        if (second != nullptr) {
            ASSERT_EQ(graph.Connect(pass->Output(), second->Input()), S_OK);
            last = second;
        }
        ASSERT_EQ(graph.Connect(last->Output(), sink->InputPin()), S_OK);
    }
    // The seeking of the transform next to the sink.
    template <class T>
    ComPtr<T> Seeking(REFIID iid) {
        // Asks the transform nearest the sink, so a call has to travel through every transform in
        // the chain to reach the source.
        PassThrough* last = second != nullptr ? second : pass;
        T* p = nullptr;
        // On failure p stays null and the test goes on, so callers check the returned pointer
        // before using it.
        EXPECT_EQ(last->Output()->QueryInterface(iid, reinterpret_cast<void**>(&p)), S_OK);
        return ComPtr<T>(p);
    }
    FilterGraph graph;  // owns the filters
    SourceFilter* source;
    PassThrough* pass;
    // Null means a chain with one transform; ConnectAll and Seeking both decide by this pointer.
    PassThrough* second = nullptr;
    SinkFilter* sink;
};

TEST(GraphSeeking, TheTransformPassesEveryCallToTheSourceAndItsAnswersBack) {
    // The second round puts two transforms in a row. The upstream pin of the last one is then
    // itself a pass-through, so forwarding has to work on top of forwarding.
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "through two transforms" : "through one transform");
        SeekChain c(true, two);
        ASSERT_NO_FATAL_FAILURE(c.ConnectAll());
        ComPtr<IMediaSeeking> ms = c.Seeking<IMediaSeeking>(IID_IMediaSeeking);
        ASSERT_TRUE(ms);

        // Starts at a value the source would not report, so an answer that was not written is
        // noticed.
        LONGLONG v = -1;
        EXPECT_EQ(ms->GetDuration(&v), S_OK);
        EXPECT_EQ(v, kDuration);
        DWORD caps = 0;
        EXPECT_EQ(ms->GetCapabilities(&caps), S_OK);
        EXPECT_EQ(caps, kCaps);
        // Asks for one supported and one unsupported capability. S_FALSE means that only some are
        // present, and the mask comes back reduced to those.
        DWORD asked = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanPlayBackwards;
        EXPECT_EQ(ms->CheckCapabilities(&asked), S_FALSE);
        EXPECT_EQ(asked, static_cast<DWORD>(AM_SEEKING_CanSeekAbsolute));
        GUID format = GUID_NULL;
        EXPECT_EQ(ms->GetTimeFormat(&format), S_OK);
        EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
        EXPECT_EQ(ms->QueryPreferredFormat(&format), S_OK);
        EXPECT_EQ(ms->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
        // An unsupported format is an ordinary answer, S_FALSE, and not an error code.
        EXPECT_EQ(ms->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
        EXPECT_EQ(ms->IsUsingTimeFormat(&TIME_FORMAT_FRAME), S_FALSE);
        EXPECT_EQ(ms->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);

        LONGLONG at = 5000000, stop = 15000000;
        EXPECT_EQ(ms->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, &stop,
                                   AM_SEEKING_AbsolutePositioning),
                  S_OK);
        // Read from the source itself, not through the interface, which proves that the values
        // arrived and were not kept in the transform.
        EXPECT_EQ(c.source->Positions().current, 5000000);
        EXPECT_EQ(c.source->Positions().stop, 15000000);
        // Relative to the current position: 5000000 + 1000000 = 6000000. The stop is marked as not
        // positioned, so its pointer may be null and 15000000 stays.
        LONGLONG by = 1000000;
        EXPECT_EQ(ms->SetPositions(&by, AM_SEEKING_RelativePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
        EXPECT_EQ(ms->GetCurrentPosition(&v), S_OK);
        EXPECT_EQ(v, 6000000);
        EXPECT_EQ(ms->GetStopPosition(&v), S_OK);
        EXPECT_EQ(v, 15000000);
        LONGLONG cur = -1, end = -1;
        EXPECT_EQ(ms->GetPositions(&cur, &end), S_OK);
        EXPECT_EQ(cur, 6000000);
        EXPECT_EQ(end, 15000000);
        EXPECT_EQ(ms->GetAvailable(&cur, &end), S_OK);
        EXPECT_EQ(cur, 0);
        EXPECT_EQ(end, kDuration);
        // A null target format stands for the format in use, which is media time. Source and
        // target are then the same and 1234 comes back unchanged.
        EXPECT_EQ(ms->ConvertTimeFormat(&v, nullptr, 1234, &TIME_FORMAT_MEDIA_TIME), S_OK);
        EXPECT_EQ(v, 1234);
        EXPECT_EQ(ms->SetRate(2.0), S_OK);
        EXPECT_EQ(c.source->Positions().rate, 2.0);
        double rate = 0;
        EXPECT_EQ(ms->GetRate(&rate), S_OK);
        EXPECT_EQ(rate, 2.0);
        EXPECT_EQ(ms->GetPreroll(&v), S_OK);
        EXPECT_EQ(v, 0);
        // The two SetPositions calls count as seeks; setting the rate does not.
        EXPECT_EQ(c.source->SeekCount(), 2);
        // Stopped: nothing is flushed.
        EXPECT_EQ(c.sink->BeginFlushCount(), 0);
    }
}

TEST(GraphSeeking, ASeekWhileRunningFlushesDownstreamAndStartsANewSegmentThere) {
    SeekChain c;
    ASSERT_NO_FATAL_FAILURE(c.ConnectAll());
    ComPtr<IMediaSeeking> ms = c.Seeking<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(ms);
    ASSERT_EQ(c.graph.Run(), S_OK);
    // Three pictures of 400000 units, 40 ms each, so the seek finds a stream already under way.
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(c.source->Push(Picture(kBytes, 1, n * 400000, (n + 1) * 400000)), S_OK);
    }
    LONGLONG at = 10000000;
    // By the time the call returns the flush has begun and ended and the new segment has been
    // sent, so the counts can be read without waiting.
    ASSERT_EQ(ms->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    EXPECT_EQ(c.sink->BeginFlushCount(), 1);
    EXPECT_EQ(c.sink->EndFlushCount(), 1);
    // Asserted first because back() on an empty list is undefined.
    ASSERT_FALSE(c.sink->SegmentStarts().empty());
    EXPECT_EQ(c.sink->SegmentStarts().back(), 10000000);
    // The stream goes on from the new position.
    ASSERT_EQ(c.source->Push(Picture(kBytes, 2, 0, 400000)), S_OK);
    // Three pictures before the seek and one after it. The sink's record is not emptied by a
    // flush, so the total is 4.
    ASSERT_EQ(c.sink->SampleCount(), 4u);
    EXPECT_EQ(c.sink->Samples().back().bytes[0], 2);

    // Without a flush only the new segment travels.
    at = 4000000;
    ASSERT_EQ(
        ms->SetPositions(&at, AM_SEEKING_AbsolutePositioning | AM_SEEKING_NoFlush, nullptr, AM_SEEKING_NoPositioning),
        S_OK);
    // The counter covers the whole run, so an unchanged 1 means that this seek did not flush.
    EXPECT_EQ(c.sink->BeginFlushCount(), 1);
    EXPECT_EQ(c.sink->SegmentStarts().back(), 4000000);
    // Moving only the stop restarts nothing.
    LONGLONG stop = 12000000;
    // The current position is left alone and only the stop changes, so downstream has nothing to
    // discard and the flush count stays at 1.
    ASSERT_EQ(ms->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    EXPECT_EQ(c.sink->BeginFlushCount(), 1);
    EXPECT_EQ(c.source->Positions().stop, 12000000);
    EXPECT_EQ(c.graph.Stop(), S_OK);
}

// Seeks from the application's thread while the streaming thread pushes: every
// seek gives one flush and one segment, and no push overlaps the restart.
TEST(GraphSeeking, SeeksWhilePicturesArePushedFromAnotherThread) {
    SeekChain c;
    ASSERT_NO_FATAL_FAILURE(c.ConnectAll());
    ComPtr<IMediaSeeking> ms = c.Seeking<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(ms);
    ASSERT_EQ(c.graph.Run(), S_OK);
    std::atomic<bool> done{false};
    std::atomic<int> pushed{0};
    std::thread streaming([&] {
        for (REFERENCE_TIME t = 0; !done.load(); ++t) {
            // Counts accepted pushes only. One that meets a flush may be refused, and the loop
            // simply tries the next picture.
            if (c.source->Push(Picture(kBytes, 3, t, t + 1)) == S_OK) pushed++;
        }
    });
    constexpr int kSeeks = 20;
    for (int n = 0; n < kSeeks; ++n) {
        // Each seek lands among pushes.
        const int seen = pushed.load();
        // Waits until another push has succeeded since the last seek, so the seeks do not all run
        // before the streaming thread gets going. The limit on spins keeps a stalled thread from
        // hanging the test.
        for (int spins = 0; pushed.load() == seen && spins < 100000; ++spins) std::this_thread::yield();
        // The targets cycle through 0, 4000000, 8000000, 12000000 and 16000000, all inside the
        // duration of 20000000, so none is refused for its range.
        LONGLONG at = (n % 5) * 4000000;
        ASSERT_EQ(ms->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
    }
    done = true;
    // The streaming thread is joined before the graph stops, so the counters read below no longer
    // change.
    streaming.join();
    EXPECT_EQ(c.graph.Stop(), S_OK);
    EXPECT_EQ(c.sink->BeginFlushCount(), kSeeks);
    EXPECT_EQ(c.sink->EndFlushCount(), kSeeks);
    // Equal to the number of seeks, so running the graph adds no segment of its own and no seek
    // sends two.
    EXPECT_EQ(c.sink->SegmentStarts().size(), static_cast<size_t>(kSeeks));
    EXPECT_EQ(c.source->SeekCount(), kSeeks);
    // Follows from the wait before each seek, which lets at least one push through as long as the
    // spin limit is not reached.
    EXPECT_GE(pushed.load(), kSeeks);
}

// How the pass-through answers when it cannot or must not forward.
TEST(GraphSeeking, ErrorRulesOfThePassThrough) {
    struct Case {
        const char* name;
        bool seekable;
        bool connectUp;
    };
    // Two ways to have nobody to forward to: no upstream pin, or one without seeking. The first
    // row keeps the source seekable to show that the missing connection alone is enough.
    const Case cases[] = {
        {"input unconnected", true, false},
        {"upstream pin cannot seek", false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SeekChain c(k.seekable);
        if (k.connectUp) {
            ASSERT_EQ(c.graph.Connect(c.source->OutputPin(), c.pass->Input()), S_OK);
        }
        // The interfaces are handed out even though nothing can be forwarded; the missing support
        // shows in the calls, not in QueryInterface.
        ComPtr<IMediaSeeking> ms = c.Seeking<IMediaSeeking>(IID_IMediaSeeking);
        ComPtr<IMediaPosition> mp = c.Seeking<IMediaPosition>(IID_IMediaPosition);
        ASSERT_TRUE(ms);
        ASSERT_TRUE(mp);
        LONGLONG v = 0;
        DWORD caps = 0;
        LONGLONG at = 0;
        REFTIME t = 0;
        // Every call gives the same code in both cases, so a caller cannot tell an unconnected
        // input from a source that cannot seek.
        EXPECT_EQ(ms->GetDuration(&v), E_NOTIMPL);
        EXPECT_EQ(ms->GetCapabilities(&caps), E_NOTIMPL);
        EXPECT_EQ(ms->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_NOTIMPL);
        EXPECT_EQ(ms->SetRate(1.0), E_NOTIMPL);
        EXPECT_EQ(mp->get_Duration(&t), E_NOTIMPL);
        EXPECT_EQ(mp->put_CurrentPosition(0.0), E_NOTIMPL);
    }

    // From here on the chain is complete and its source can seek, so errors no longer come from a
    // missing peer.
    SeekChain c;
    ASSERT_NO_FATAL_FAILURE(c.ConnectAll());
    ComPtr<IMediaSeeking> ms = c.Seeking<IMediaSeeking>(IID_IMediaSeeking);
    ComPtr<IMediaPosition> mp = c.Seeking<IMediaPosition>(IID_IMediaPosition);
    ASSERT_TRUE(ms);
    ASSERT_TRUE(mp);
    // A null out argument never reaches the peer.
    EXPECT_EQ(ms->GetDuration(nullptr), E_POINTER);
    EXPECT_EQ(ms->GetCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(ms->CheckCapabilities(nullptr), E_POINTER);
    EXPECT_EQ(ms->GetTimeFormat(nullptr), E_POINTER);
    EXPECT_EQ(ms->IsFormatSupported(nullptr), E_POINTER);
    EXPECT_EQ(ms->GetCurrentPosition(nullptr), E_POINTER);
    // With all pointers null, the missing result pointer alone decides the answer; the null
    // formats would be allowed to stand for the format in use.
    EXPECT_EQ(ms->ConvertTimeFormat(nullptr, nullptr, 0, nullptr), E_POINTER);
    EXPECT_EQ(ms->GetRate(nullptr), E_POINTER);
    EXPECT_EQ(mp->get_Duration(nullptr), E_POINTER);
    EXPECT_EQ(mp->CanSeekForward(nullptr), E_POINTER);
    // The peer's refusals come back as they are.
    EXPECT_EQ(ms->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    EXPECT_EQ(ms->SetRate(0.0), E_INVALIDARG);
    // One unit past the end, the smallest position that is out of range.
    LONGLONG beyond = kDuration + 1;
    EXPECT_EQ(ms->SetPositions(&beyond, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_INVALIDARG);
    // Refused seeks leave the counter untouched, so it tells how many seeks took effect.
    EXPECT_EQ(c.source->SeekCount(), 0);
    // The source offers no IMediaPosition, so neither does the chain.
    REFTIME t = 0;
    // The same chain answers through IMediaSeeking, so each interface is forwarded to its own
    // counterpart upstream and one is not translated into the other.
    EXPECT_EQ(mp->get_Duration(&t), E_NOTIMPL);
    // No automation type information stands behind IMediaPosition.
    UINT count = 7;
    EXPECT_EQ(mp->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
}

TEST(GraphSeeking, ThePassThroughIsOneObjectOfThePinAndCountsOnTheFilter) {
    // Read outside the inner scope, so the chain is gone before the second reading and an object
    // left over would raise the count.
    const LONG objectsBefore = CBaseObject::ObjectsActive();
    {
        SeekChain c;
        ASSERT_NO_FATAL_FAILURE(c.ConnectAll());
        IPin* out = c.pass->Output();
        // The count is read on the filter although the interfaces belong to its pin: references to
        // the pin, and to its pass-through, are kept by the filter.
        const LONG before = c.pass->RefCount();
        IMediaSeeking* ms = nullptr;
        ASSERT_EQ(out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&ms)), S_OK);
        EXPECT_EQ(c.pass->RefCount(), before + 1);
        IMediaSeeking* again = nullptr;
        ASSERT_EQ(out->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&again)), S_OK);
        // The second request returns the same pointer, so the pass-through is created once and not
        // per query.
        EXPECT_EQ(again, ms);
        IPin* pin = nullptr;
        // The way back must lead to the same pin. COM expects interfaces of one object to reach
        // each other, so the pass-through and the pin have to answer as one.
        ASSERT_EQ(ms->QueryInterface(IID_IPin, reinterpret_cast<void**>(&pin)), S_OK);
        EXPECT_EQ(pin, out);
        IMediaPosition* mp = nullptr;
        ASSERT_EQ(ms->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&mp)), S_OK);
        mp->Release();
        pin->Release();
        again->Release();
        ms->Release();
        // Four successful queries, four releases: the filter is back at its earlier count, and no
        // interface kept a reference for itself.
        EXPECT_EQ(c.pass->RefCount(), before);
        // An input pin does not pass seeking on.
        void* none = &none;
        EXPECT_EQ(c.pass->Input()->QueryInterface(IID_IMediaSeeking, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
    }
    EXPECT_EQ(CBaseObject::ObjectsActive(), objectsBefore);
}

}  // namespace
