// The host's sink as a graph manager sees it: a renderer by its flags, and the
// one that reports EC_COMPLETE (naming itself) once the end of the stream has
// reached it, after every picture before it.
#include <gtest/gtest.h>

#include <vector>

#include <platform/graph.h>
#include <platform/graph_manager.h>

#include "HostFilters.h"

namespace {

// Wires a push source straight to a callback sink in a real filter graph and checks what the sink
// tells the graph and its upstream. Both tests construct the two filters, check the shared
// HRESULT, add them to the graph and connect them with one YV12 type. The first then runs the
// graph, pushes pictures and ends the stream, watching the event queue; the second never runs it
// and compares the sink's buffer request with the allocator in place after connecting.
TEST(HostSink, IsARendererThatReportsCompletionAfterItsPictures) {
    const CMediaType type = kv::graph::VideoType(MEDIASUBTYPE_YV12, 16, 8);
    // YV12 takes a byte and a half per pixel: 128 luma bytes plus 64 chroma bytes make 192.
    const uint32_t bytes = 16 * 8 * 3 / 2;
    int delivered = 0;
    HRESULT hr = S_OK;
    auto* source = new kvfr::CHostSource(type, bytes, &hr);
    auto* sink = new kvfr::CHostSink(
        MEDIASUBTYPE_YV12,
        [&](const kvfr::SinkSample&) {
            ++delivered;
            return S_OK;
        },
        &hr);
    ASSERT_EQ(hr, S_OK);
    kv::graph::FilterGraph graph;
    ASSERT_EQ(graph.AddFilter(source, L"source"), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, L"sink"), S_OK);

    IAMFilterMiscFlags* flags = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), AM_FILTER_MISC_FLAGS_IS_RENDERER);
    flags->Release();

    ASSERT_EQ(graph.ConnectDirect(source->OutputPin(), sink->InputPin(), &type), S_OK);
    ASSERT_EQ(graph.Run(), S_OK);
    const std::vector<uint8_t> picture(bytes, 0x80);
    // Pictures abut in time: k = 1 spans 400000 to 800000, where k = 2 starts.
    for (int k = 0; k < 3; ++k) ASSERT_EQ(source->Push(picture.data(), bytes, k * 400000, (k + 1) * 400000, 0), S_OK);
    EXPECT_FALSE(graph.WaitForEvent(EC_COMPLETE, 0)) << "completion before the end of the stream";
    ASSERT_EQ(source->DeliverEndOfStream(), S_OK);
    ASSERT_TRUE(graph.WaitForEvent(EC_COMPLETE, 5000));
    // Counted only after EC_COMPLETE was seen, so a completion that overtook a picture can show as
    // fewer than 3.
    EXPECT_EQ(delivered, 3);
    bool named = false;
    // The cast to IBaseFilter matters: with several base classes, the raw sink pointer may hold a
    // different address. If several completions were queued, the last decides.
    for (const auto& e : graph.Events())
        if (e.code == EC_COMPLETE)
            named = e.param1 == S_OK && e.param2 == reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(sink));
    EXPECT_TRUE(named) << "EC_COMPLETE names its sender";
    EXPECT_EQ(graph.Stop(), S_OK);
}

// Fewer buffers would have the filter compute a pair's made-up pictures one at a time.
TEST(HostSink, AsksItsUpstreamForEnoughBuffersToHoldAPairsPictures) {
    const CMediaType type = kv::graph::VideoType(MEDIASUBTYPE_YV12, 16, 8);
    HRESULT hr = S_OK;
    auto* source = new kvfr::CHostSource(type, 16 * 8 * 3 / 2, &hr);
    auto* sink = new kvfr::CHostSink(MEDIASUBTYPE_YV12, [](const kvfr::SinkSample&) { return S_OK; }, &hr);
    ASSERT_EQ(hr, S_OK);
    kv::graph::FilterGraph graph;
    ASSERT_EQ(graph.AddFilter(source, L"source"), S_OK);
    ASSERT_EQ(graph.AddFilter(sink, L"sink"), S_OK);

    IMemInputPin* input = nullptr;
    ASSERT_EQ(sink->InputPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)), S_OK);
    ALLOCATOR_PROPERTIES asked{};
    ASSERT_EQ(input->GetAllocatorRequirements(&asked), S_OK);
    EXPECT_EQ(asked.cBuffers, kvfr::CHostSink::kBuffers);
    EXPECT_GE(kvfr::CHostSink::kBuffers, 4);

    ASSERT_EQ(graph.ConnectDirect(source->OutputPin(), sink->InputPin(), &type), S_OK);
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
    ALLOCATOR_PROPERTIES actual{};
    ASSERT_EQ(allocator->GetProperties(&actual), S_OK);
    // An allocator may grant more buffers than requested, so this is a lower bound.
    EXPECT_GE(actual.cBuffers, kvfr::CHostSink::kBuffers);
    allocator->Release();
    input->Release();
}

}  // namespace
