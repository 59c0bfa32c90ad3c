// The Interpolate frame path through a running graph with the real engines.
#include <gtest/gtest.h>

#include <algorithm>

#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;

namespace {

StreamSettings Interpolate(REFERENCE_TIME duration, bool highspeed, DWORD extraFlags = 0) {
    StreamSettings s;
    s.mode = KVFR_MODE_INTERPOLATE;
    s.duration = duration;
    // Without "Highspeed Conversion" the output queue delivers on its own thread.
    s.flags = (highspeed ? static_cast<DWORD>(KVFR_FLAG_HIGHSPEED) : 0u) | extraFlags;
    return s;
}

// The luma the motion-compensated engine gives between two flat pictures a (earlier) and b at
// phase p over 1024: a blend of weight t = p / 4 on the later picture, truncated; within 12/256
// of either picture the engine copies that picture.
int FlatBlend(int a, int b, int64_t p) {
    int64_t t = p * 256 / 1024;
    t = std::clamp<int64_t>(t, 0, 255);
    const int64_t w = 256 - t;
    if (w > 243) return a;
    if (w < 12) return b;
    return static_cast<int>((b * t + a * w) >> 8);
}

int64_t Phase(int64_t t, int64_t sh, int64_t sc) {
    if (sc == sh) return 0;
    return std::clamp<int64_t>((t - sh) * 1024 / (sc - sh), 0, 1024);
}

BYTE Center(const ReceivedSample& s, LONG w, LONG h) { return s.bytes[static_cast<size_t>((h / 2) * w + w / 2)]; }

// Film pulled down to 60000/1001 fields: flat pictures 20, 45, 70, ... whose start gaps
// alternate 333667 and 500500. Returns the starts.
std::vector<int64_t> PushPulledDownFilm(StreamRig& rig, int count) {
    std::vector<int64_t> starts = {0};
    for (int k = 1; k < count; ++k) starts.push_back(starts.back() + (k % 2 == 1 ? 333667 : 500500));
    for (int k = 0; k < count; ++k)
        EXPECT_EQ(rig.Push(static_cast<BYTE>(20 + 25 * k), starts[k], starts[k] + 333667), S_OK);
    return starts;
}

}  // namespace

TEST(StreamInterpolate, SlotsAndTimesForCommonConversions) {
    struct Case {
        int64_t inNum, inDen;
        REFERENCE_TIME target;
        int64_t outNum, outDen;
    };
    const Case cases[] = {
        {25, 1, 333667, 30000, 1001},  // 25 -> 29.97
        {24, 1, 166667, 59999, 1000},  // 24 -> 60 (the filter's fraction for 166667)
        {25, 1, 200000, 50000, 1000},  // 25 -> 50
    };
    for (bool highspeed : {false, true}) {
        for (const Case& c : cases) {
            StreamRig rig(Yv12(64, 48), Interpolate(c.target, highspeed));
            ASSERT_TRUE(rig.ok);
            const int pictures = 9;
            for (int k = 0; k < pictures; ++k)
                ASSERT_EQ(rig.Push(static_cast<BYTE>(40 + k), SlotTime(k, c.inNum, c.inDen),
                                   SlotTime(k + 1, c.inNum, c.inDen)),
                          S_OK);
            const auto out = rig.Finish();
            // Every instant before the last picture's start, stamped contiguously.
            const REFERENCE_TIME last = SlotTime(pictures - 1, c.inNum, c.inDen);
            size_t expected = 0;
            while (SlotTime(expected, c.outNum, c.outDen) < last) ++expected;
            ASSERT_EQ(out.size(), expected) << c.target << " highspeed " << highspeed;
            for (size_t n = 0; n < out.size(); ++n) {
                EXPECT_EQ(out[n].start, SlotTime(n, c.outNum, c.outDen)) << n;
                EXPECT_EQ(out[n].stop, SlotTime(n + 1, c.outNum, c.outDen)) << n;
            }
        }
    }
}

TEST(StreamInterpolate, FlatPicturesGiveTheEnginesPhaseBlends) {
    // 25 -> 60: phases 0, 426, 853 between pictures 400000 apart.
    StreamRig rig(Yv12(64, 48), Interpolate(166667, true));
    ASSERT_TRUE(rig.ok);
    const int values[] = {40, 200, 100};
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(rig.Push(static_cast<BYTE>(values[k]), k * 400000LL, (k + 1) * 400000LL), S_OK);
    const auto out = rig.Finish();
    ASSERT_GE(out.size(), 4u);
    for (size_t n = 0; n < out.size(); ++n) {
        const int64_t t = SlotTime(n, 59999, 1000);
        const int pair = static_cast<int>(t / 400000);
        const int64_t p = Phase(t, pair * 400000LL, (pair + 1) * 400000LL);
        EXPECT_EQ(Center(out[n], 64, 48), FlatBlend(values[pair], values[pair + 1], p)) << n << " phase " << p;
    }
}

TEST(StreamInterpolate, BlockInterpolatorCopiesFlatPictures) {
    // Nothing to match in flat pictures: the block interpolator writes the nearer picture.
    StreamRig rig(Yv12(64, 48), Interpolate(100000, false));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
    ASSERT_EQ(rig.Push(200, 400000, 800000), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(Center(out[0], 64, 48), 40);
    EXPECT_EQ(Center(out[1], 64, 48), 40);
    EXPECT_EQ(Center(out[3], 64, 48), 200);
}

TEST(StreamInterpolate, AlignTimelineStartsAtTheFirstAlignedInstantOfTheFirstPicture) {
    // Instants at multiples of the target duration, none before the first picture: with it
    // alone nothing is due, as without the option.
    struct Case {
        REFERENCE_TIME start;
        REFERENCE_TIME firstInstant;
    };
    const Case cases[] = {
        {10000000, 10000000}, {10100000, 10400000}, {36000000000, 36000000000}, {-1000000, 0}, {0, 0}};
    for (const Case& c : cases) {
        StreamRig rig(Yv12(64, 48), Interpolate(400000, true, KVFR_FLAG_ALIGN_TIMELINE));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.Push(77, c.start, c.start + 400000), S_OK);
        EXPECT_EQ(rig.sink->SampleCount(), 0u) << c.start;
        // A picture that starts before the held one is dropped.
        ASSERT_EQ(rig.Push(90, c.start - 1, c.start + 400000), S_OK);
        EXPECT_EQ(rig.sink->SampleCount(), 0u) << c.start;
        ASSERT_EQ(rig.Push(77, c.firstInstant + 400000, c.firstInstant + 800000), S_OK);
        const auto out = rig.Finish();
        ASSERT_FALSE(out.empty()) << c.start;
        EXPECT_EQ(out[0].start, c.firstInstant) << c.start;
        for (size_t n = 0; n < out.size(); ++n) {
            EXPECT_EQ(out[n].start, c.firstInstant + static_cast<REFERENCE_TIME>(400000 * n)) << c.start;
            EXPECT_EQ(Center(out[n], 64, 48), 77);
        }
    }
}

TEST(StreamInterpolate, LateInstantsAreSkippedUnderAClock) {
    for (bool withClock : {true, false}) {
        HRESULT hr = S_OK;
        CManualClock* clock = new CManualClock(nullptr, nullptr, &hr);
        clock->NonDelegatingAddRef();
        IReferenceClock* ref = nullptr;
        clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&ref));
        StreamSettings s = Interpolate(200000, true);
        s.clock = withClock ? ref : nullptr;
        {
            StreamRig rig(Yv12(64, 48), s);
            ASSERT_TRUE(rig.ok);
            ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
            ASSERT_EQ(rig.Push(80, 400000, 800000), S_OK);     // first gap: 400000
            ASSERT_EQ(rig.Push(200, 1200000, 1600000), S_OK);  // 800000 > 7/4 of it
            const auto out = rig.Finish();
            if (withClock) {
                ASSERT_EQ(out.size(), 3u);
                EXPECT_EQ(out[2].start, 400000);
                EXPECT_EQ(out[2].stop, 1200000);
                EXPECT_EQ(Center(out[2], 64, 48), FlatBlend(80, 200, 768));
            } else {
                ASSERT_EQ(out.size(), 6u);
                for (size_t n = 0; n < 6; ++n) EXPECT_EQ(out[n].start, static_cast<REFERENCE_TIME>(200000 * n));
                EXPECT_EQ(Center(out[5], 64, 48), FlatBlend(80, 200, 768));
            }
        }
        ref->Release();
        clock->NonDelegatingRelease();
    }
}

TEST(StreamInterpolate, ThreeTwoCadenceIsCorrectedForTheMotionEngine) {
    StreamRig rig(Yv12(64, 48), Interpolate(166833, true));
    ASSERT_TRUE(rig.ok);
    const int count = 9;
    const std::vector<int64_t> starts = PushPulledDownFilm(rig, count);
    std::vector<int> values;
    for (int k = 0; k < count; ++k) values.push_back(20 + 25 * k);
    const auto out = rig.Finish();

    // The expected instants and phases: from the third gap on, the earlier picture of a 333667
    // gap and the later picture of a 500500 gap count 83416 earlier.
    size_t n = 0;
    for (int k = 1; k < count; ++k) {
        int64_t sh = starts[k - 1], sc = starts[k];
        if (k >= 3) {
            if (sc - sh == 333667)
                sh -= 83416;
            else
                sc -= 83416;
        }
        for (; SlotTime(n, 60000, 1001) < sc; ++n) {
            ASSERT_LT(n, out.size());
            const int64_t p = Phase(SlotTime(n, 60000, 1001), sh, sc);
            EXPECT_EQ(Center(out[n], 64, 48), FlatBlend(values[k - 1], values[k], p)) << "slot " << n << " gap " << k;
            EXPECT_EQ(out[n].start, SlotTime(n, 60000, 1001));
        }
    }
    EXPECT_EQ(n, out.size());
}

TEST(StreamInterpolate, BlockInterpolatorSeesThe32CadenceUncorrected) {
    // The same pulled-down starts without "Highspeed Conversion": every instant keeps its phase
    // between the true starts, and on flat pictures the block interpolator shows the nearer one.
    // With the correction, slots 6, 11 and 16 would lie past the middle of their gaps.
    StreamRig rig(Yv12(64, 48), Interpolate(166833, false));
    ASSERT_TRUE(rig.ok);
    const int count = 9;
    const std::vector<int64_t> starts = PushPulledDownFilm(rig, count);
    const auto out = rig.Finish();
    size_t n = 0;
    for (int k = 1; k < count; ++k) {
        for (; SlotTime(n, 60000, 1001) < starts[k]; ++n) {
            ASSERT_LT(n, out.size());
            const int64_t p = Phase(SlotTime(n, 60000, 1001), starts[k - 1], starts[k]);
            ASSERT_NE(p, 512);
            EXPECT_EQ(Center(out[n], 64, 48), 20 + 25 * (p < 512 ? k - 1 : k)) << "slot " << n << " phase " << p;
        }
    }
    EXPECT_EQ(n, out.size());
}

TEST(StreamInterpolate, HighspeedChoiceBetweenStreamsSwitchesEngines) {
    StreamRig rig(Yv12(64, 48), Interpolate(200000, false));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
    ASSERT_EQ(rig.Push(200, 400000, 800000), S_OK);
    auto out = rig.Finish();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(Center(out[1], 64, 48), FlatBlend(40, 200, 512));  // a copy, not a blend

    ASSERT_EQ(rig.graph.Stop(), S_OK);
    ASSERT_EQ(rig.conversion->SetConversionFlags(KVFR_FLAG_HIGHSPEED), S_OK);
    rig.sink->ClearRecords();
    ASSERT_EQ(rig.graph.Run(), S_OK);
    ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
    ASSERT_EQ(rig.Push(200, 400000, 800000), S_OK);
    out = rig.Finish();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(Center(out[1], 64, 48), FlatBlend(40, 200, 512));
}

TEST(StreamInterpolate, SplitScreenLeavesTheLeftHalfUninterpolated) {
    StreamSettings s = Interpolate(200000, true);
    s.splitScreen = 1;
    StreamRig rig(Yv12(64, 48), s);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
    ASSERT_EQ(rig.Push(200, 400000, 800000), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 2u);
    // The left quarter shows the earlier picture, the right quarter the blend.
    EXPECT_EQ(out[1].bytes[static_cast<size_t>(24 * 64 + 8)], 40);
    EXPECT_EQ(out[1].bytes[static_cast<size_t>(24 * 64 + 56)], FlatBlend(40, 200, 512));
}

TEST(StreamInterpolate, SizeChangeRecreatesTheContextAndDropsTheHeldPicture) {
    for (bool highspeed : {false, true}) {
        StreamRig rig(Yv12(128, 96), Interpolate(200000, highspeed));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
        ASSERT_EQ(rig.Push(200, 400000, 800000), S_OK);
        EXPECT_EQ(rig.sink->WaitForSamples(2, 5000), true);
        kv::graph::SourcePicture p;
        p.mediaType = Yv12(64, 48);
        p.bytes.assign(static_cast<size_t>(PictureBytes(*p.mediaType)), 90);
        p.start = 1200000;
        p.stop = 1600000;
        // The output connection is larger than the new pictures: the pin takes the type as it is.
        ASSERT_EQ(rig.source->Push(p), S_OK);
        const auto out = rig.Finish();
        // The held 128x96 picture is gone: the instants up to the new picture are copies of it.
        ASSERT_EQ(out.size(), 6u);
        for (size_t n = 2; n < 6; ++n) {
            EXPECT_EQ(out[n].start, static_cast<REFERENCE_TIME>(200000 * n));
            EXPECT_EQ(out[n].bytes[static_cast<size_t>(24 * 128 + 32)], 90) << n;
        }
    }
}

TEST(StreamInterpolate, ADownstreamFormatTooSmallForThePictureIsRefused) {
    StreamRig rig(Yv12(128, 96), Interpolate(200000, true));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(40, 0, 400000), S_OK);
    // The downstream allocator hands out a buffer announcing a smaller picture: no engine may
    // write a 128x96 picture into it, and nothing half-written goes out.
    rig.sink->AttachTypeToNextBuffer(Yv12(64, 48));
    EXPECT_TRUE(FAILED(rig.Push(200, 400000, 800000)));
    for (const ReceivedSample& s : rig.sink->Samples())
        EXPECT_EQ(s.actual, static_cast<LONG>(PictureBytes(rig.inputType)));
}

TEST(StreamInterpolate, InterlacedPicturesAreConvertedNotDropped) {
    VideoTypeDesc desc;
    desc.vih2 = true;
    desc.interlaceFlags = AMINTERLACE_IsInterlaced;  // bob only: every sample field by field
    desc.width = 64;
    desc.height = 48;
    for (DWORD mode : {static_cast<DWORD>(KVFR_MODE_STANDARD), static_cast<DWORD>(KVFR_MODE_INTERPOLATE)}) {
        StreamSettings s = Interpolate(400000, true);
        s.mode = mode;
        StreamRig rig(MakeVideoType(desc), s);
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 6; ++k) ASSERT_EQ(rig.Push(static_cast<BYTE>(k), k * 400000LL, (k + 1) * 400000LL), S_OK);
        const auto out = rig.Finish();
        EXPECT_GE(out.size(), 5u) << mode;
        for (size_t n = 1; n < out.size(); ++n) EXPECT_GE(out[n].start, out[n - 1].stop);
    }
}

TEST(StreamInterpolate, InstantBeforeTheHeldPictureAfterACadenceBreakShowsTheHeldPicture) {
    // After three gaps of a 3:2 cadence the later picture of the 500500 gap counts 83416 earlier;
    // when the next gap breaks the pattern that picture counts at its own start again, so the
    // first instant of that gap lies before it. It is shown as the held picture itself.
    StreamRig rig(Yv12(64, 48), Interpolate(100000, true));
    ASSERT_TRUE(rig.ok);
    const int64_t starts[] = {0, 333667, 834167, 1167834, 1668334, 2068334};
    const int values[] = {20, 60, 100, 140, 180, 220};
    for (int k = 0; k < 6; ++k) ASSERT_EQ(rig.Push(static_cast<BYTE>(values[k]), starts[k], starts[k] + 333667), S_OK);
    const auto out = rig.Finish();
    bool seen = false;
    for (const ReceivedSample& s : out) {
        if (s.start >= 1668334 - 83416 && s.start < 1668334) {
            seen = true;
            EXPECT_EQ(Center(s, 64, 48), values[4]) << s.start;
        }
    }
    EXPECT_TRUE(seen);
}
