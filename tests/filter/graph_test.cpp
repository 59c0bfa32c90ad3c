// The filter loaded from its module and connected between the graph's source and sink.
#include <chrono>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "FilterChain.h"

using namespace kvtest;
using kv::graph::SourcePicture;

namespace {

// A type whose subtype the filter does not take. It serves as a refused input and as an upstream
// entry that must be missing from the offered output types.
CMediaType Rgb32(LONG w, LONG h) {
    VideoTypeDesc s;
    s.subtype = MediaSubtypeFromFourcc(0xE436EB7E);
    s.width = w;
    s.height = h;
    return MakeVideoType(s);
}

// On the output side this is the row length in pixels, which may be larger than the picture's
// width when the downstream buffer has longer rows.
LONG WidthOf(const AM_MEDIA_TYPE& mt) { return HeaderOf(mt)->biWidth; }

}  // namespace

// ------------------------------------------------------------------------------------------------
// Connections
// ------------------------------------------------------------------------------------------------

TEST(Connection, EveryAcceptedTypeConnectsAndCarriesPictures) {
    // Positive and negative heights are both present. The sign of biHeight gives the row order, so
    // the comparison further down also shows that the filter keeps it.
    const CMediaType types[] = {Yv12(64, 48), Yv12(64, -48, true), Yuy2(32, 16), Yuy2(32, -16, true)};
    for (const CMediaType& type : types) {
        // A new chain for each type, with a source that offers only this one, so the connection
        // cannot settle on another.
        FilterChain chain({type});
        ASSERT_TRUE(chain.Ready());
        ASSERT_EQ(chain.ConnectInput(), S_OK);
        ASSERT_EQ(chain.ConnectOutput(), S_OK);
        const CMediaType in = FilterChain::TypeOf(chain.in.get());
        const CMediaType out = FilterChain::TypeOf(chain.sink->InputPin());
        EXPECT_EQ(in.subtype, type.subtype);
        EXPECT_EQ(in.formattype, type.formattype);
        EXPECT_EQ(out.subtype, type.subtype);
        EXPECT_EQ(out.formattype, type.formattype);
        EXPECT_EQ(WidthOf(out), WidthOf(type));
        EXPECT_EQ(HeaderOf(out)->biHeight, HeaderOf(type)->biHeight);

        ASSERT_EQ(chain.graph.Run(), S_OK);
        // The settings are left at their defaults, where pictures pass through unchanged: the sink
        // must see the same times and the same bytes. Different last arguments keep the two
        // pictures apart.
        const SourcePicture pictures[] = {FilterChain::Picture(type, 0, 400000, 1),
                                          FilterChain::Picture(type, 400000, 800000, 2)};
        for (const SourcePicture& p : pictures) ASSERT_EQ(chain.source->Push(p), S_OK);
        // By default samples reach the sink on the output queue's thread, so they may not have
        // arrived when Push returns. Stopping before this wait could lose them.
        ASSERT_TRUE(chain.sink->WaitForSamples(2, 5000));
        chain.graph.Stop();
        const auto samples = chain.sink->Samples();
        ASSERT_EQ(samples.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(samples[i].start, pictures[i].start);
            EXPECT_EQ(samples[i].stop, pictures[i].stop);
            EXPECT_EQ(samples[i].bytes, pictures[i].bytes);
        }
    }
}

TEST(Connection, RefusedTypesGiveTheExactCode) {
    VideoTypeDesc shortBlock;
    // One byte less than a VIDEOINFOHEADER, which has 88. The 111 below is likewise one less than
    // the 112 of a VIDEOINFOHEADER2.
    shortBlock.formatBytes = 87;
    VideoTypeDesc shortBlock2;
    shortBlock2.vih2 = true;
    shortBlock2.formatBytes = 111;
    VideoTypeDesc negativeWidth;
    negativeWidth.width = -64;
    VideoTypeDesc minHeight;
    // The smallest 32-bit value has no positive counterpart, so taking its absolute value would
    // overflow.
    minHeight.height = INT32_MIN;
    VideoTypeDesc huge;
    // 46341 * 46341 is 2147488281, just above the largest signed 32-bit value of 2147483647; 46340
    // squared would still fit.
    huge.width = 46341;
    huge.height = 46341;
    VideoTypeDesc uyvy;
    uyvy.subtype = MEDIASUBTYPE_UYVY;
    const CMediaType refused[] = {MakeVideoType(shortBlock),
                                  MakeVideoType(shortBlock2),
                                  MakeVideoType(negativeWidth),
                                  MakeVideoType(minHeight),
                                  MakeVideoType(huge),
                                  MakeVideoType(uyvy),
                                  Rgb32(64, 48)};
    for (const CMediaType& type : refused) {
        FilterChain chain({type});
        ASSERT_TRUE(chain.Ready());
        // The code the upstream pin sees, and a connection attempt that fails with nothing left.
        EXPECT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &type), VFW_E_TYPE_NOT_ACCEPTED);
        // The general connection attempt may end with another failure code, so only the direct
        // call above is held to an exact one.
        EXPECT_TRUE(FAILED(chain.ConnectInput(&type)));
        EXPECT_FALSE(FilterChain::Connected(chain.in.get()));
        EXPECT_FALSE(FilterChain::Connected(chain.source->OutputPin()));
        // QueryAccept answers a refusal with S_FALSE, which is a success code; a caller testing
        // only with FAILED would take it for a yes.
        EXPECT_EQ(chain.in->QueryAccept(&type), S_FALSE);
    }
}

TEST(Connection, OutputNeedsAConnectedInput) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_TRUE(chain.Ready());
    // The output types are derived from the input's type, so without an input there is nothing to
    // connect with.
    EXPECT_TRUE(FAILED(chain.ConnectOutput()));
    EXPECT_FALSE(FilterChain::Connected(chain.out.get()));
}

TEST(Connection, InterpolateNeedsYv12) {
    FilterChain chain({Yuy2(32, 16)});
    ASSERT_TRUE(chain.Ready());
    ASSERT_EQ(chain.conv->SetConversionMode(1), S_OK);
    ASSERT_EQ(chain.ConnectInput(), S_OK);
    // Mode 2 works on YV12 only, and a YUY2 input is already connected. The change is refused and
    // the former mode 1 stays in force.
    EXPECT_EQ(chain.conv->SetConversionMode(2), E_FAIL);
    DWORD mode = 9;
    ASSERT_EQ(chain.conv->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(mode, 1u);

    FilterChain yv12({Yv12(64, 48)});
    ASSERT_EQ(yv12.ConnectInput(), S_OK);
    // With a YV12 input the same change succeeds, and from then on the mode also narrows what the
    // input pin accepts.
    EXPECT_EQ(yv12.conv->SetConversionMode(2), S_OK);
    // In that mode a YUY2 type is no longer accepted.
    CMediaType yuy2 = Yuy2(32, 16);
    EXPECT_EQ(yv12.in->QueryAccept(&yuy2), S_FALSE);
}

TEST(Connection, ReceiveConnectionFromAnotherPinWhileConnected) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_EQ(chain.ConnectInput(), S_OK);
    auto* other = new kv::graph::SourceFilter({Yv12(64, 48)});
    chain.graph.AddFilter(other, L"other");
    CMediaType type = Yv12(64, 48);
    // Only a different pin gets this code. The pin that is already connected may call again to
    // announce a new format, which is what the InputReconnection tests do.
    EXPECT_EQ(chain.in->ReceiveConnection(other->OutputPin(), &type), VFW_E_ALREADY_CONNECTED);
    // Null arguments are reported as such even while the pin is connected, ahead of the connection
    // state.
    EXPECT_EQ(chain.in->ReceiveConnection(nullptr, &type), E_POINTER);
    EXPECT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), nullptr), E_POINTER);
    EXPECT_TRUE(FilterChain::Connected(chain.in.get()));
}

// ------------------------------------------------------------------------------------------------
// Offered output types
// ------------------------------------------------------------------------------------------------

TEST(OutputTypes, ConnectionTypeFirstThenAcceptedUpstreamTypesWithTheTarget) {
    // The first entry is the input's connection type, followed by the upstream pin's own list
    // without the types the filter refuses. So 64 appears twice, the RGB entry is missing, and 128
    // and 32 follow. Mode 0 keeps each type's duration, mode 1 puts the target of 333667 in its
    // place, and mode 2 does the same but also drops the YUY2 entry.
    struct Case {
        DWORD mode;
        std::vector<LONG> widths;
        std::vector<REFERENCE_TIME> durations;
    } cases[] = {
        {0, {64, 64, 128, 32}, {400000, 400000, 200000, 500000}},
        {1, {64, 64, 128, 32}, {333667, 333667, 333667, 333667}},
        {2, {64, 64, 128}, {333667, 333667, 333667}},
    };
    for (const Case& c : cases) {
        FilterChain chain(
            {Yv12(64, 48, false, 400000), Rgb32(64, 48), Yv12(128, 96, true, 200000), Yuy2(32, 16, false, 500000)});
        ASSERT_TRUE(chain.Ready());
        // The target is set in mode 0 as well, to show that it has no effect on the durations
        // there.
        ASSERT_EQ(chain.conv->SetAvgTimePerFrame(333667), S_OK);
        ASSERT_EQ(chain.conv->SetConversionMode(c.mode), S_OK);
        // Nothing is offered before the input is connected, whatever the settings are.
        EXPECT_TRUE(chain.OfferedTypes().empty());
        ASSERT_EQ(chain.ConnectInput(), S_OK);
        const std::vector<CMediaType> offered = chain.OfferedTypes();
        ASSERT_EQ(offered.size(), c.widths.size()) << "mode " << c.mode;
        for (size_t i = 0; i < offered.size(); ++i) {
            EXPECT_EQ(WidthOf(offered[i]), c.widths[i]) << "mode " << c.mode << " entry " << i;
            EXPECT_EQ(AvgTimeOf(offered[i]), c.durations[i]) << "mode " << c.mode << " entry " << i;
        }
    }
}

TEST(OutputTypes, FollowTheSettingsAndTheInputConnection) {
    FilterChain chain({Yv12(64, 48, false, 400000), Yuy2(32, 16, false, 400000)});
    ASSERT_EQ(chain.ConnectInput(), S_OK);
    // The connection type plus the two upstream types make 3. Mode 2 below takes away the YUY2
    // entry and leaves 2.
    EXPECT_EQ(chain.OfferedTypes().size(), 3u);
    ASSERT_EQ(chain.conv->SetConversionMode(1), S_OK);
    ASSERT_EQ(chain.conv->SetAvgTimePerFrame(166833), S_OK);
    // The list follows a new target at once, without reconnecting the input.
    for (const CMediaType& mt : chain.OfferedTypes()) EXPECT_EQ(AvgTimeOf(mt), 166833);
    ASSERT_EQ(chain.conv->SetConversionMode(2), S_OK);
    EXPECT_EQ(chain.OfferedTypes().size(), 2u);
    // Option bits do not rebuild the list.
    ASSERT_EQ(chain.conv->SetConversionFlags(0x2), S_OK);
    EXPECT_EQ(chain.OfferedTypes().size(), 2u);
    ASSERT_EQ(chain.in->Disconnect(), S_OK);
    EXPECT_TRUE(chain.OfferedTypes().empty());
}

// ------------------------------------------------------------------------------------------------
// Allocators
// ------------------------------------------------------------------------------------------------

TEST(Allocators, OutputBuffersHoldTheWholePicture) {
    // The last column holds lower limits for count, size, alignment and prefix. A 64 x 48 YV12
    // picture takes 64 * 48 * 3 / 2 = 4608 bytes, and that size must come out even when the type
    // gives no sample size or the sink states no requirements. Where the sink asks for more, as
    // with 3 buffers of 8000 bytes aligned to 16, its wishes set the limits.
    struct Case {
        ULONG sampleSize;
        std::optional<ALLOCATOR_PROPERTIES> requirements;
        ALLOCATOR_PROPERTIES least;
    } cases[] = {
        {4608, ALLOCATOR_PROPERTIES{0, 0, 0, 0}, {2, 4608, 1, 0}},
        {0, std::nullopt, {2, 4608, 1, 0}},  // a type without a sample size
        {100, ALLOCATOR_PROPERTIES{3, 8000, 16, 0}, {3, 8000, 16, 0}},
    };
    for (const Case& c : cases) {
        CMediaType type = Yv12(64, 48);
        type.lSampleSize = c.sampleSize;
        FilterChain chain({type});
        chain.sink->SetAllocatorRequirements(c.requirements);
        ASSERT_EQ(chain.ConnectBoth(), S_OK);
        IMemAllocator* alloc = chain.sink->NotifiedAllocator();
        ASSERT_NE(alloc, nullptr);
        ALLOCATOR_PROPERTIES props{};
        ASSERT_EQ(alloc->GetProperties(&props), S_OK);
        // NotifiedAllocator hands out a reference that the test must give back; the properties
        // have been copied by then.
        alloc->Release();
        EXPECT_GE(props.cBuffers, c.least.cBuffers);
        EXPECT_GE(props.cbBuffer, c.least.cbBuffer);
        EXPECT_GE(props.cbAlign, c.least.cbAlign);
    }
}

TEST(Allocators, UpstreamGetsTwoBuffersFromTheInputPin) {
    FilterChain chain({Yv12(64, 48)});
    // The source asks for a single buffer, so the second one must come from the input pin's own
    // requirement.
    chain.source->SetBufferRequest(1, 0);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    IMemAllocator* alloc = chain.source->Pin()->Allocator();
    ASSERT_NE(alloc, nullptr);
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(alloc->GetProperties(&props), S_OK);
    EXPECT_GE(props.cBuffers, 2);
}

// ------------------------------------------------------------------------------------------------
// Reconnecting a stopped output after a setting changed
// ------------------------------------------------------------------------------------------------

TEST(StoppedReconnection, RateChangeReconnectsWithTheNewDuration) {
    FilterChain chain({Yv12(64, 48, false, 400000)});
    // In mode 1 the output carries the target duration instead of the input's. The two are still
    // equal here, as the target starts at 400000, so the first check sees no difference.
    ASSERT_EQ(chain.conv->SetConversionMode(1), S_OK);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    EXPECT_EQ(AvgTimeOf(FilterChain::TypeOf(chain.sink->InputPin())), 400000);
    // The setter itself reconnects the stopped output before it returns, so the new duration can
    // be read from the sink's pin right away.
    ASSERT_EQ(chain.conv->SetAvgTimePerFrame(333667), S_OK);
    EXPECT_TRUE(FilterChain::Connected(chain.out.get()));
    EXPECT_EQ(AvgTimeOf(FilterChain::TypeOf(chain.sink->InputPin())), 333667);
    // Back in mode 0 the output takes the input's duration again, so this change reconnects it
    // too.
    ASSERT_EQ(chain.conv->SetConversionMode(0), S_OK);
    EXPECT_EQ(AvgTimeOf(FilterChain::TypeOf(chain.sink->InputPin())), 400000);
}

TEST(StoppedReconnection, RefusedConnectionIsReturnedAndTheSettingStays) {
    FilterChain chain({Yv12(64, 48, false, 400000)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    // Set only after the connection exists. From here the sink turns down every type, so the
    // reconnection started by the setter has to fail.
    chain.sink->SetAcceptPredicate([](const CMediaType&) { return false; });
    EXPECT_TRUE(FAILED(chain.conv->SetAvgTimePerFrame(333667)));
    REFERENCE_TIME d = 0;
    chain.conv->GetAvgTimePerFrame(&d);
    // The setting is stored although the call returns an error: a failure here means that the
    // output was lost, not that the value was rejected.
    EXPECT_EQ(d, 333667);
    EXPECT_FALSE(FilterChain::Connected(chain.out.get()));
    EXPECT_FALSE(FilterChain::Connected(chain.sink->InputPin()));
}

TEST(StoppedReconnection, PeerThatCannotDisconnectKeepsBothSidesConnected) {
    FilterChain chain({Yv12(64, 48, false, 400000)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    // A downstream filter that is not stopped refuses to disconnect.
    ASSERT_EQ(chain.sink->Pause(), S_OK);
    EXPECT_EQ(chain.conv->SetConversionMode(1), VFW_E_NOT_STOPPED);
    // Both ends are checked because a pin that let go while its peer refused would leave a
    // connection known to one side only.
    EXPECT_TRUE(FilterChain::Connected(chain.out.get()));
    EXPECT_TRUE(FilterChain::Connected(chain.sink->InputPin()));
    chain.sink->Stop();
}

// ------------------------------------------------------------------------------------------------
// Format changes from upstream
// ------------------------------------------------------------------------------------------------

TEST(InputReconnection, LargerPictureWhileRunningRenegotiatesTheOutput) {
    FilterChain chain({Yv12(64, 48)});
    // Changing the output format in a running graph needs a downstream pin that supports dynamic
    // reconnection; RefusedWhileRunningWithoutDynamicDownstream shows the result without it.
    chain.sink->SetDynamicReconnection(true);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    CMediaType larger = Yv12(128, 96);
    // The call comes from the pin that is already connected, so it means a format change and not a
    // second connection. The output is renegotiated before it returns, which is why the sink's
    // type can be checked next.
    ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &larger), S_OK);
    EXPECT_EQ(WidthOf(FilterChain::TypeOf(chain.in.get())), 128);
    EXPECT_EQ(WidthOf(FilterChain::TypeOf(chain.sink->InputPin())), 128);
    EXPECT_EQ(chain.sink->DynamicReconnectCount(), 1);
    IMemAllocator* alloc = chain.sink->NotifiedAllocator();
    ASSERT_NE(alloc, nullptr);
    ALLOCATOR_PROPERTIES props{};
    alloc->GetProperties(&props);
    alloc->Release();
    // The buffers must grow with the picture: 128 * 96 * 3 / 2 is 18432 bytes, against 4608 for
    // the first one.
    EXPECT_GE(props.cbBuffer, 128 * 96 * 3 / 2);
}

TEST(InputReconnection, DerivedRowLengthFromTheDownstreamBuffer) {
    // The row length follows from the size of the downstream buffer. For YV12, 663552 / 576 rows /
    // 1.5 bytes a pixel gives 768; for YUY2, 884736 / 576 / 2 gives 768 as well. Both are longer
    // than the 720 pixels of the new picture, so the output type takes 768 as its width.
    struct Case {
        CMediaType first, second;
        LONG bufferBytes;
        LONG width;
    } cases[] = {
        {Yv12(704, 576), Yv12(720, 576), 663552, 768},
        {Yuy2(704, 576), Yuy2(720, 576), 884736, 768},
    };
    for (Case& c : cases) {
        FilterChain chain({c.first});
        chain.sink->SetDynamicReconnection(true);
        // The buffer size is fixed before connecting. It is already larger than the first picture
        // needs, so the change to 720 can keep it.
        chain.sink->SetAllocatorRequirements(ALLOCATOR_PROPERTIES{2, c.bufferBytes, 1, 0});
        ASSERT_EQ(chain.ConnectBoth(), S_OK);
        ASSERT_EQ(chain.graph.Run(), S_OK);
        ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &c.second), S_OK);
        const CMediaType out = FilterChain::TypeOf(chain.out.get());
        EXPECT_EQ(WidthOf(out), c.width);
        // Both size fields must describe the whole buffer with its padded rows. The 720 x 576 YV12
        // picture alone would be only 622080 bytes.
        EXPECT_EQ(HeaderOf(out)->biSizeImage, static_cast<DWORD>(c.bufferBytes));
        EXPECT_EQ(out.lSampleSize, static_cast<ULONG>(c.bufferBytes));
    }
}

TEST(InputReconnection, TypeAnnouncedByTheDownstreamAllocatorMustFit) {
    FilterChain chain({Yv12(64, 48)});
    chain.sink->SetDynamicReconnection(true);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    // A surface with its own stride is taken.
    chain.sink->AttachTypeToNextBuffer(Yv12(256, 96));
    CMediaType larger = Yv12(128, 96);
    // The buffer's type has rows of 256 pixels for a picture 128 wide. The height is the same, so
    // the picture fits and the output adopts the longer rows.
    ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &larger), S_OK);
    EXPECT_EQ(WidthOf(FilterChain::TypeOf(chain.out.get())), 256);
    // One narrower than the input would be written past its rows: the reconnection fails.
    chain.sink->AttachTypeToNextBuffer(Yv12(160, 120));
    CMediaType wider = Yv12(192, 120);
    EXPECT_TRUE(FAILED(chain.in->ReceiveConnection(chain.source->OutputPin(), &wider)));
    // The output must not have taken over the type it refused, since later pictures would be
    // written with its shorter rows.
    EXPECT_NE(WidthOf(FilterChain::TypeOf(chain.out.get())), 160);
}

// A format change that the output cannot follow while running fails the input's reconnection as
// a whole: the input pin ends unconnected and offers nothing downstream.
TEST(InputReconnection, FailedRenegotiationLeavesTheInputUnconnected) {
    FilterChain chain({Yv12(64, 48)});
    chain.sink->SetDynamicReconnection(true);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    // Rows of 160 pixels cannot hold a picture 192 wide, which makes the renegotiation fail after
    // the input has begun to change its type.
    chain.sink->AttachTypeToNextBuffer(Yv12(160, 120));
    CMediaType wider = Yv12(192, 120);
    EXPECT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &wider), E_FAIL);
    EXPECT_FALSE(FilterChain::Connected(chain.in.get()));
    EXPECT_TRUE(chain.OfferedTypes().empty());
}

// While running, the downstream pin's own types are tried before the ones the output pin offers.
TEST(InputReconnection, DownstreamTypesAreTriedFirstWhileRunning) {
    FilterChain chain({Yv12(64, 48)});
    chain.sink->SetDynamicReconnection(true);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    // Set after the first connection, so it can only influence the renegotiation. The sink's type
    // has the new picture's height but rows twice as long, which tells it apart from the 128 wide
    // type the output pin would offer.
    chain.sink->SetOfferedTypes({Yv12(256, 96)});
    ASSERT_EQ(chain.graph.Run(), S_OK);
    CMediaType larger = Yv12(128, 96);
    ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &larger), S_OK);
    const CMediaType out = FilterChain::TypeOf(chain.sink->InputPin());
    EXPECT_EQ(WidthOf(out), 256);
    // 256 * 96 * 3 / 2 is 36864: the sample size follows the sink's row length and not the input's
    // width.
    EXPECT_EQ(out.lSampleSize, static_cast<ULONG>(256 * 96 * 3 / 2));
    EXPECT_EQ(chain.sink->DynamicReconnectCount(), 1);
}

TEST(InputReconnection, RefusedWhileRunningWithoutDynamicDownstream) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    // Counted before the attempt, to show later that the refusal did not rebuild or empty the
    // list.
    const size_t offered = chain.OfferedTypes().size();
    ASSERT_EQ(chain.graph.Run(), S_OK);
    CMediaType larger = Yv12(128, 96);
    // The refusal has to come before anything is changed, unlike a renegotiation that fails
    // halfway and leaves the input unconnected.
    EXPECT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &larger), VFW_E_TYPE_NOT_ACCEPTED);
    // The live connection keeps its type, its offered types and its allocator.
    EXPECT_TRUE(FilterChain::Connected(chain.in.get()));
    EXPECT_EQ(WidthOf(FilterChain::TypeOf(chain.in.get())), 64);
    EXPECT_EQ(chain.OfferedTypes().size(), offered);
    // Pushing a picture of the old format shows that the connection still works and does not
    // merely report itself as connected.
    ASSERT_EQ(chain.source->Push(FilterChain::Picture(Yv12(64, 48), 0, 400000)), S_OK);
    EXPECT_TRUE(chain.sink->WaitForSamples(1, 5000));
}

TEST(InputReconnection, WhileStoppedTheOutputIsReconnected) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    CMediaType larger = Yv12(128, 96);
    // No dynamic support is needed here: a stopped output can simply be disconnected and connected
    // again with the larger type.
    ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &larger), S_OK);
    EXPECT_TRUE(FilterChain::Connected(chain.out.get()));
    EXPECT_EQ(WidthOf(FilterChain::TypeOf(chain.sink->InputPin())), 128);
}

TEST(InputReconnection, OnlyTheDurationChangedKeepsTheOutput) {
    FilterChain chain({Yv12(64, 48, false, 400000)});
    chain.sink->SetDynamicReconnection(true);
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    CMediaType faster = Yv12(64, 48, false, 200000);
    ASSERT_EQ(chain.in->ReceiveConnection(chain.source->OutputPin(), &faster), S_OK);
    // The picture still fits the present output, so no renegotiation takes place, while the input
    // pin does store the new duration.
    EXPECT_EQ(chain.sink->DynamicReconnectCount(), 0);
    EXPECT_EQ(AvgTimeOf(FilterChain::TypeOf(chain.in.get())), 200000);
}

TEST(InputReconnection, DynamicDisconnectNeedsAStoppedFilter) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    kv::ComPtr<IPinConnection> pc;
    ASSERT_EQ(chain.in->QueryInterface(IID_IPinConnection, pc.putVoid()), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    // The name promises a disconnect at any time, but this pin allows it only when stopped; the
    // refused call leaves the pin as it was.
    EXPECT_EQ(pc->DynamicDisconnect(), VFW_E_NOT_STOPPED);
    chain.graph.Stop();
    EXPECT_EQ(pc->DynamicDisconnect(), S_OK);
    EXPECT_FALSE(FilterChain::Connected(chain.in.get()));
}

// ------------------------------------------------------------------------------------------------
// Delivery: the output queue and the changed-type mark
// ------------------------------------------------------------------------------------------------

TEST(Delivery, QueueThreadUnlessOverlayMixerOrHighspeed) {
    // Samples normally go through a queue with a thread of its own. An Overlay Mixer downstream or
    // option bit 0x2 makes the filter deliver directly on the thread that brought the picture. The
    // first case is the control for the other two.
    struct Case {
        const char* what;
        GUID sinkClsid;
        DWORD flags;
        bool onStreamingThread;
    } cases[] = {
        {"queue", kv::graph::CLSID_KvGraphSink, 0, false},
        {"overlay mixer", CLSID_OverlayMixer, 0, true},
        {"highspeed", kv::graph::CLSID_KvGraphSink, 0x2, true},
    };
    for (const Case& c : cases) {
        const CMediaType type = Yv12(64, 48);
        FilterChain chain({type}, c.sinkClsid);
        std::mutex lock;
        std::vector<std::thread::id> threads;
        // The hook runs on whichever thread delivers the sample, possibly not the test's, so the
        // list needs the lock.
        chain.sink->SetReceiveHook([&](IMediaSample*) {
            std::lock_guard<std::mutex> g(lock);
            threads.push_back(std::this_thread::get_id());
            return S_OK;
        });
        ASSERT_EQ(chain.conv->SetConversionFlags(c.flags), S_OK);
        ASSERT_EQ(chain.ConnectBoth(), S_OK);
        ASSERT_EQ(chain.graph.Run(), S_OK);
        ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 0, 400000)), S_OK);
        ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 400000, 800000)), S_OK);
        ASSERT_TRUE(chain.sink->WaitForSamples(2, 5000)) << c.what;
        chain.graph.Stop();
        std::lock_guard<std::mutex> g(lock);
        ASSERT_EQ(threads.size(), 2u);
        // The test calls Push itself and so acts as the streaming thread: a matching id means
        // direct delivery, a different one means the queue.
        for (const std::thread::id& id : threads)
            EXPECT_EQ(id == std::this_thread::get_id(), c.onStreamingThread) << c.what;
    }
}

// A changed output type goes with the next sample; when downstream does not take that sample,
// the following one carries it again.
TEST(Delivery, ChangedTypeIsSentAgainAfterARefusal) {
    const CMediaType type = Yv12(64, 48, false, 400000);
    FilterChain chain({type});
    int typed = 0;
    // Counts the samples that carry a type and turns down the first of them, while samples without
    // a type are taken.
    chain.sink->SetReceiveHook([&](IMediaSample* s) {
        AM_MEDIA_TYPE* pmt = nullptr;
        if (s->GetMediaType(&pmt) == S_OK) {
            // GetMediaType returns a copy that belongs to the caller, so it is freed at once; only
            // its presence matters here.
            DeleteMediaType(pmt);
            if (++typed == 1) return S_FALSE;  // the first sample with the type is not taken
        }
        return S_OK;
    });
    ASSERT_EQ(chain.conv->SetConversionFlags(0x2), S_OK);  // deliver on the streaming thread
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 0, 400000)), S_OK);
    // The upstream's pictures now come at another rate: the output type must follow.
    SourcePicture changed = FilterChain::Picture(type, 400000, 600000);
    changed.mediaType = Yv12(64, 48, false, 200000);
    // With direct delivery the sink's answer comes straight back through Push. The changed type
    // must now stay marked as unsent.
    EXPECT_EQ(chain.source->Push(changed), S_FALSE);
    ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 600000, 800000)), S_OK);
    ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 800000, 1000000)), S_OK);
    chain.graph.Stop();
    const auto samples = chain.sink->Samples();
    // Four pictures were pushed and the refused one is not recorded. Entry 1 is therefore the
    // third push: its picture brought no type of its own, so the type on it is the repeated one
    // with 200000. Entry 2 has none, as the type was accepted by then.
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_FALSE(samples[0].hasType);
    EXPECT_TRUE(samples[1].hasType);
    EXPECT_EQ(AvgTimeOf(samples[1].type), 200000);
    EXPECT_FALSE(samples[2].hasType);
}

// With the output queue the refusal arrives on the queue's thread; the type is still sent again
// with the first sample that goes out after the queue is restarted.
TEST(Delivery, ChangedTypeSurvivesARefusalOnTheQueueThread) {
    const CMediaType type = Yv12(64, 48, false, 400000);
    FilterChain chain({type});
    // Atomic because the queue's thread counts while the test's thread polls.
    std::atomic<int> typed{0};
    chain.sink->SetReceiveHook([&](IMediaSample* s) {
        AM_MEDIA_TYPE* pmt = nullptr;
        if (s->GetMediaType(&pmt) == S_OK) {
            DeleteMediaType(pmt);
            if (++typed == 1) return S_FALSE;
        }
        return S_OK;
    });
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    SourcePicture changed = FilterChain::Picture(type, 0, 200000);
    changed.mediaType = Yv12(64, 48, false, 200000);
    // The result is not checked: the sink's refusal happens later on the queue's thread, so this
    // call may return before it is known.
    chain.source->Push(changed);
    // Waits up to 500 * 10 ms, or 5 seconds, for the refusal. Stopping earlier could discard the
    // sample before the sink has seen it.
    for (int i = 0; i < 500 && typed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(typed.load(), 1);
    chain.graph.Stop();
    // A refusal ends delivery through the queue, so the graph is stopped and run again before the
    // next picture.
    ASSERT_EQ(chain.graph.Run(), S_OK);
    ASSERT_EQ(chain.source->Push(FilterChain::Picture(type, 0, 200000)), S_OK);
    ASSERT_TRUE(chain.sink->WaitForSamples(1, 5000));
    chain.graph.Stop();
    const auto samples = chain.sink->Samples();
    // The refused sample is not recorded, so the only entry is the one sent after the restart, and
    // it must carry the type.
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_TRUE(samples[0].hasType);
}

// ------------------------------------------------------------------------------------------------
// The input pin's own decisions, seen from upstream
// ------------------------------------------------------------------------------------------------

TEST(InputPin, LargerTypeIsAskedOfTheDownstreamFilter) {
    // In the third row the sink would accept the type, yet the answer is no: a running graph may
    // change the output only through IPinConnection, which this sink does not offer.
    struct Case {
        bool running;
        bool dynamic;
        bool sinkAccepts;
        HRESULT expected;
    } cases[] = {
        {false, false, true, S_OK},                                    // stopped: the downstream pin's QueryAccept
        {false, false, false, S_FALSE}, {true, false, true, S_FALSE},  // running: only through IPinConnection
        {true, true, true, S_OK},       {true, true, false, S_FALSE},
    };
    for (const Case& c : cases) {
        FilterChain chain({Yv12(64, 48)});
        chain.sink->SetDynamicReconnection(c.dynamic);
        ASSERT_EQ(chain.ConnectBoth(), S_OK);
        const bool accepts = c.sinkAccepts;
        // Width 64 always passes, so the sink's answer differs only for the larger type. The
        // predicate is set after connecting and cannot disturb the first connection.
        chain.sink->SetAcceptPredicate([accepts](const CMediaType& mt) { return accepts || WidthOf(mt) == 64; });
        if (c.running) {
            ASSERT_EQ(chain.graph.Run(), S_OK);
        }
        CMediaType larger = Yv12(128, 96);
        EXPECT_EQ(chain.in->QueryAccept(&larger), c.expected)
            << "running " << c.running << " dynamic " << c.dynamic << " accepts " << c.sinkAccepts;
        // A type that fits the present output is accepted without asking.
        CMediaType same = Yv12(64, 48, false, 200000);
        EXPECT_EQ(chain.in->QueryAccept(&same), S_OK);
        chain.graph.Stop();
    }
}

TEST(InputPin, StoredEndOfStreamEventTakesTheEndOfStream) {
    FilterChain chain({Yv12(64, 48)});
    ASSERT_EQ(chain.ConnectBoth(), S_OK);
    kv::ComPtr<IPinConnection> pc;
    ASSERT_EQ(chain.in->QueryInterface(IID_IPinConnection, pc.putVoid()), S_OK);
    // Manual reset and not signalled at first, so the wait below succeeds only if the end of
    // stream sets it.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(pc->NotifyEndOfStream(event), S_OK);
    ASSERT_EQ(chain.graph.Run(), S_OK);
    ASSERT_EQ(chain.source->DeliverEndOfStream(), S_OK);
    EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
    // The event replaces the downstream delivery; an end of stream must not be reported in both
    // ways.
    EXPECT_EQ(chain.sink->EndOfStreamCount(), 0);
    // Without the event the end of stream goes downstream again.
    ASSERT_EQ(pc->NotifyEndOfStream(nullptr), S_OK);
    ASSERT_EQ(chain.source->DeliverEndOfStream(), S_OK);
    EXPECT_TRUE(chain.sink->WaitForEndOfStream(5000));
    chain.graph.Stop();
    CloseHandle(event);
}
