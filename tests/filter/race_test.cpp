// Settings calls on one thread while pictures stream on another: every result is one the state
// rules allow, the rate pair is never torn, and the offered type list is never half built.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <platform/graph.h>

#include "FilterObject.h"
#include "FilterTestTypes.h"

using namespace kvtest;

namespace {

bool Allowed(HRESULT hr) { return hr == S_OK || hr == VFW_E_WRONG_STATE; }

// Source -> f -> sink in graph, connected and running; the graph owns the source and the sink.
bool RunAround(kv::graph::FilterGraph& graph, FilterObject& f, const CMediaType& type, kv::graph::SourceFilter** source,
               kv::graph::SinkFilter** sink) {
    *source = new kv::graph::SourceFilter({type});
    *sink = new kv::graph::SinkFilter();
    graph.AddFilter(*source, L"source");
    graph.AddFilter(*sink, L"sink");
    graph.AddFilter(static_cast<IBaseFilter*>(f.get()), L"kvfr");
    return graph.Connect((*source)->OutputPin(), f->InputPin()) == S_OK &&
           graph.Connect(f->OutputPin(), (*sink)->InputPin()) == S_OK && graph.Run() == S_OK;
}

}  // namespace

TEST(Race, SettersAgainstTheStreamingThread) {
    const CMediaType type = Yv12(64, 48, false, 400000);
    kv::graph::FilterGraph graph;
    auto* source = new kv::graph::SourceFilter({type, Yv12(128, 96, true, 333667)});
    auto* sink = new kv::graph::SinkFilter();
    graph.AddFilter(source, L"source");
    graph.AddFilter(sink, L"sink");
    FilterObject f;
    ASSERT_TRUE(f);
    IBaseFilter* filter = static_cast<IBaseFilter*>(f.get());
    graph.AddFilter(filter, L"kvfr");
    ASSERT_EQ(graph.Connect(source->OutputPin(), f->InputPin()), S_OK);
    ASSERT_EQ(graph.Connect(f->OutputPin(), sink->InputPin()), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);

    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::atomic<int> torn{0};

    std::thread setter([&] {
        // Rates the Standard path can keep up with: a very short target repeats each picture
        // thousands of times, which is right but only slow.
        const REFERENCE_TIME durations[] = {400000, 333667, 417083, 166833, -1, 20000000000LL, 250000};
        for (int i = 0; !done.load(); ++i) {
            if (!Allowed(f->SetAvgTimePerFrame(durations[i % 7]))) ++unexpected;
            if (!Allowed(f->SetConversionMode(static_cast<DWORD>(i % 2)))) ++unexpected;
            if (f->SetConversionFlags(0x1) != VFW_E_WRONG_STATE) ++unexpected;
            f->SetAutoConfig(i % 3 == 0);
            f->SetSplitScreen(i);
            REFERENCE_TIME d = 0;
            DWORD mode = 0;
            if (f->GetAvgTimePerFrame(&d) != S_OK || d < kvframerate::kMinFrameDuration) ++unexpected;
            if (f->GetConversionMode(&mode) != S_OK || mode > 1) ++unexpected;
            std::this_thread::yield();
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            const CKvFrameRate::Settings s = f->ReadSettings();
            LONG n = 0, d = 0;
            CKvFrameRate::RateFromDuration(s.targetFrameDuration, &n, &d);
            if (n != s.rateNumerator || d != s.rateDenominator) ++torn;
            IEnumMediaTypes* e = nullptr;
            if (f->OutputPin()->EnumMediaTypes(&e) == S_OK) {
                AM_MEDIA_TYPE* pmt = nullptr;
                while (e->Next(1, &pmt, nullptr) == S_OK) {
                    if (GetBitmapInfoHeader(pmt) == nullptr) ++torn;
                    DeleteMediaType(pmt);
                }
                e->Release();
            }
            std::this_thread::yield();
        }
    });

    // The upstream changes the frame duration of its type now and then, from another thread: the
    // streaming state and the connection types change under the receive lock only.
    std::thread reconnector([&] {
        const CMediaType types[] = {Yv12(64, 48, false, 400000), Yv12(64, 48, false, 333667)};
        for (int i = 0; !done.load(); ++i) {
            const HRESULT hr = f->InputPin()->ReceiveConnection(source->OutputPin(), &types[i % 2]);
            if (hr != S_OK) ++unexpected;
            std::this_thread::yield();
        }
    });

    // The streaming thread: pictures with their times, and now and then a new type attached.
    for (int i = 0; i < 300; ++i) {
        kv::graph::SourcePicture p;
        p.bytes.assign(type.lSampleSize, static_cast<BYTE>(i));
        p.start = i * 400000LL;
        p.stop = p.start + 400000;
        if (i % 50 == 25) p.mediaType = Yv12(64, 48, false, 200000 + i);
        const HRESULT hr = source->Push(p);
        EXPECT_TRUE(SUCCEEDED(hr)) << i << " " << std::hex << hr;
    }
    done.store(true);
    setter.join();
    reader.join();
    reconnector.join();
    graph.Stop();
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

// State changes, the automatic configuration on the streaming thread and the setters together:
// no lock is ever waited for against the order (filter lock, then receive lock), so this ends.
TEST(Race, StateChangesAgainstStreamingAndAutomaticConfiguration) {
    const CMediaType type = Yv12(64, 48, false, 417083);
    kv::graph::FilterGraph graph;
    FilterObject f;
    ASSERT_TRUE(f);
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    ASSERT_TRUE(RunAround(graph, f, type, &source, &sink));

    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    // Held around every push; the main thread takes it to reconnect, as no upstream delivers
    // while the application rebuilds the connections. Stops race the pushes freely.
    std::mutex pushGate;
    std::thread streaming([&] {
        for (int i = 0; !done.load(); ++i) {
            kv::graph::SourcePicture p;
            p.bytes.assign(type.lSampleSize, static_cast<BYTE>(i));
            p.start = i * 417083LL;
            p.stop = p.start + 417083;
            HRESULT hr;
            {
                std::lock_guard<std::mutex> gate(pushGate);
                hr = source->Push(p);
            }
            if (FAILED(hr)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // Calls that never reconnect.
    std::thread setter([&] {
        for (int i = 0; !done.load(); ++i) {
            f->SetAutoConfig(i % 4 != 0);
            f->SetSplitScreen(i);
            REFERENCE_TIME d = 0;
            DWORD mode = 0;
            if (f->GetAvgTimePerFrame(&d) != S_OK || f->GetConversionMode(&mode) != S_OK) ++unexpected;
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (FAILED(graph.Stop())) ++unexpected;
        {
            std::lock_guard<std::mutex> gate(pushGate);
            // Back to "None" while stopped, so that the next stream configures itself again.
            if (FAILED(f->SetConversionMode(0))) ++unexpected;
            sink->ClearRecords();
            if (FAILED(i % 2 == 0 ? graph.Run() : graph.Pause())) ++unexpected;
        }
    }
    done.store(true);
    graph.Stop();
    streaming.join();
    setter.join();
    EXPECT_EQ(unexpected.load(), 0);
}

// The statistics read on another thread while the Interpolate path counts: every read is one set
// of counts (never more copies than made-up pictures, never fewer than a read before), and the
// last read after the stream has every pair. Flat pictures: the block interpolator falls back on
// every pair, and "Adaptive Conversion" hands each to the motion-compensated engine.
TEST(Race, StatisticsReadWhileStreaming) {
    const CMediaType type = Yv12(64, 48, false, 400000);
    kv::graph::FilterGraph graph;
    FilterObject f;
    ASSERT_TRUE(f);
    ASSERT_EQ(f->SetAvgTimePerFrame(200000), S_OK);
    ASSERT_EQ(f->SetConversionMode(KVFR_MODE_INTERPOLATE), S_OK);
    ASSERT_EQ(f->SetConversionFlags(KVFR_FLAG_ADAPTIVE), S_OK);
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    ASSERT_TRUE(RunAround(graph, f, type, &source, &sink));

    std::atomic<bool> done{false};
    std::atomic<int> inconsistent{0};
    std::thread reader([&] {
        ULONGLONG seen = 0;
        while (!done.load()) {
            KvFramerateStatistics s{};
            if (f->GetStatistics(&s) != S_OK || s.copiedPictures > s.madeUpPictures || s.madeUpPictures < seen ||
                s.motionCompensatedPairs > s.madeUpPictures)
                ++inconsistent;
            seen = s.madeUpPictures;
            std::this_thread::yield();
        }
    });
    constexpr int kPictures = 40;
    for (int i = 0; i < kPictures; ++i) {
        kv::graph::SourcePicture p;
        p.bytes.assign(type.lSampleSize, static_cast<BYTE>(20 + 5 * i));
        p.start = i * 400000LL;
        p.stop = p.start + 400000;
        ASSERT_EQ(source->Push(p), S_OK);
    }
    source->DeliverEndOfStream();
    EXPECT_TRUE(sink->WaitForEndOfStream(10000));
    done.store(true);
    reader.join();
    graph.Stop();
    EXPECT_EQ(inconsistent.load(), 0);
    KvFramerateStatistics s{};
    ASSERT_EQ(f->GetStatistics(&s), S_OK);
    EXPECT_EQ(s.motionCompensatedPairs, static_cast<ULONGLONG>(kPictures - 1));
    EXPECT_EQ(s.madeUpPictures, static_cast<ULONGLONG>(kPictures - 1));
    EXPECT_EQ(s.blockPairs + s.copiedPairs + s.copiedPictures, 0u);
}
