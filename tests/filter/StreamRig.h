// A running graph source -> filter (the module, loaded by path) -> sink for the streaming tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <platform/graph.h>

#include "FilterModule.h"
#include "FilterTestTypes.h"
#include "TestClock.h"

namespace kvtest {

// Runs the filter in a live graph and collects what comes out of it. The settings are applied to
// the filter before anything is connected, then the graph is joined up and started, all from the
// rig's constructor. A test checks ok, pushes pictures, and calls Finish to end the stream and get
// the samples the sink received. The graph is stopped when the rig goes away.
struct StreamSettings {
    DWORD mode = KVFR_MODE_STANDARD;
    REFERENCE_TIME duration = 400000;
    DWORD flags = KVFR_FLAG_HIGHSPEED;  // direct delivery: every result comes back to the push
    bool autoConfig = false;
    LONG splitScreen = 0;
    IReferenceClock* clock = nullptr;
    LONG outputBuffers = 0;  // the sink asks for this many buffers (0: it asks nothing)
    const GUID* sinkClass = nullptr;  // the class the sink reports (null: the graph's own sink)
};

// Computed from the header, not from lSampleSize. A YV12 picture of 64x48 has 3072 luma bytes and
// two chroma planes of 32 * 24 = 768, together 4608; odd sizes round the chroma down. Other
// subtypes count as two bytes per pixel.
inline uint64_t PictureBytes(const CMediaType& mt) {
    const BITMAPINFOHEADER* bmi = HeaderOf(mt);
    const uint64_t w = static_cast<uint64_t>(bmi->biWidth);
    const uint64_t h = static_cast<uint64_t>(bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight);
    return mt.subtype == MEDIASUBTYPE_YV12 ? w * h + 2 * ((w / 2) * (h / 2)) : w * h * 2;
}

class StreamRig {
public:
    // Build runs in the body, after the default member initialisers, so the source and sink
    // pointers it sets are not put back to null.
    StreamRig(const CMediaType& input, const StreamSettings& s) : inputType(input) { ok = Build(s); }
    ~StreamRig() { graph.Stop(); }

    bool Build(const StreamSettings& s) {
        if (!FilterModule::Get().Loaded()) return false;
        if (FAILED(FilterModule::Get().Create(IID_IBaseFilter, filter.putVoid()))) return false;
        if (FAILED(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid()))) return false;
        if (FAILED(filter->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid()))) return false;
        if (FAILED(filter->QueryInterface(IID_ISplitScreenEffect, split.putVoid()))) return false;
        // A duration of 0 or less skips the call, which leaves the filter's own frame time in
        // place.
        if (s.duration > 0 && FAILED(conversion->SetAvgTimePerFrame(s.duration))) return false;
        if (FAILED(conversion->SetConversionMode(s.mode))) return false;
        if (FAILED(conversion->SetConversionFlags(s.flags))) return false;
        autoConfig->SetAutoConfig(s.autoConfig ? TRUE : FALSE);
        split->SetSplitScreen(s.splitScreen);
        source = new kv::graph::SourceFilter({inputType});
        sink = s.sinkClass != nullptr ? new kv::graph::SinkFilter(*s.sinkClass) : new kv::graph::SinkFilter();
        // Set before the pins connect, because buffer requirements are settled while the output
        // connection is made. Only the count is a real request: the size is 0 and the alignment 1.
        if (s.outputBuffers > 0) sink->SetAllocatorRequirements(ALLOCATOR_PROPERTIES{s.outputBuffers, 0, 1, 0});
        if (FAILED(graph.AddFilter(source, L"source")) || FAILED(graph.AddFilter(filter.get(), L"filter")) ||
            FAILED(graph.AddFilter(sink, L"sink")))
            return false;
        kv::ComPtr<IPin> in, out;
        if (FAILED(filter->FindPin(L"In", in.put())) || FAILED(filter->FindPin(L"Out", out.put()))) return false;
        if (FAILED(graph.Connect(source->OutputPin(), in.get()))) return false;
        if (FAILED(graph.Connect(out.get(), sink->InputPin()))) return false;
        // The clock has to be in place before Run, which starts the stream against it.
        if (s.clock != nullptr) graph.SetSyncSource(s.clock);
        return SUCCEEDED(graph.Run());
    }

    // A picture whose every byte is `value`.
    kv::graph::SourcePicture Picture(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop) const {
        kv::graph::SourcePicture p;
        // The size comes from the input type given at construction, so a test that changes the
        // type in mid-stream must build its own pictures.
        p.bytes.assign(static_cast<size_t>(PictureBytes(inputType)), value);
        p.start = start;
        p.stop = stop;
        return p;
    }

    HRESULT Push(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop) {
        return source->Push(Picture(value, start, stop));
    }

    // Ends the stream and returns everything the sink saw.
    std::vector<kv::graph::ReceivedSample> Finish() {
        source->DeliverEndOfStream();
        // The wait is bounded: if the end never arrives the test is marked as failed, yet the
        // samples received so far are still returned.
        EXPECT_TRUE(sink->WaitForEndOfStream(10000));
        return sink->Samples();
    }

    CMediaType inputType;
    kv::graph::FilterGraph graph;
    kv::ComPtr<IBaseFilter> filter;
    kv::ComPtr<IKvFramerateConversion> conversion;
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    kv::ComPtr<ISplitScreenEffect> split;
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    bool ok = false;
};

// What the filter's statistics query reports.
inline KvFramerateStatistics StatisticsOf(StreamRig& rig) {
    kv::ComPtr<IKvFramerateStatistics> stats;
    // Stays all zero if the query fails, so the caller gets defined values beside the recorded
    // failure.
    KvFramerateStatistics s{};
    EXPECT_EQ(rig.filter->QueryInterface(IID_IKvFramerateStatistics, stats.putVoid()), S_OK);
    if (stats) {
        EXPECT_EQ(stats->GetStatistics(&s), S_OK);
    }
    return s;
}

// floor(n * den * 10^7 / num), exact.
inline REFERENCE_TIME SlotTime(uint64_t n, int64_t num, int64_t den) {
    // The product is formed in 128 bits and divided once, so rounding does not add up over the
    // slots. At 24000/1001, slot 1 is 417083 and slot 3 is 1251250, where three rounded steps
    // would give 1251249. num must not be 0.
    return static_cast<REFERENCE_TIME>(static_cast<__int128>(n) * den * 10000000 / num);
}

}  // namespace kvtest
