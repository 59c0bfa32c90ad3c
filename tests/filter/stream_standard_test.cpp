// Sample intake, the None mode and the Standard frame path, through a running graph.
#include <gtest/gtest.h>

#include <random>

#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;
using kv::graph::SourcePicture;

namespace {

StreamSettings Standard(REFERENCE_TIME duration, DWORD extraFlags = 0) {
    StreamSettings s;
    s.mode = KVFR_MODE_STANDARD;
    s.duration = duration;
    s.flags |= extraFlags;
    return s;
}

std::vector<int> Contents(const std::vector<ReceivedSample>& samples) {
    std::vector<int> v;
    for (const ReceivedSample& s : samples) v.push_back(s.bytes.empty() ? -1 : s.bytes[0]);
    return v;
}

}  // namespace

TEST(StreamStandard, Pal25ToNtscRepeatsEveryFifthPicture) {
    StreamRig rig(Yv12(64, 48), Standard(333667));
    ASSERT_TRUE(rig.ok);
    for (int k = 0; k < 14; ++k) ASSERT_EQ(rig.Push(static_cast<BYTE>(k), k * 400000LL, (k + 1) * 400000LL), S_OK);
    const auto out = rig.Finish();
    ASSERT_GE(out.size(), 14u);
    const std::vector<int> want = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 8, 9, 10, 11};
    const std::vector<int> got = Contents(out);
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + 14), want);
    for (size_t n = 0; n < out.size(); ++n) {
        EXPECT_EQ(out[n].timeResult, S_OK);
        EXPECT_EQ(out[n].start, SlotTime(n, 30000, 1001)) << n;
        EXPECT_EQ(out[n].stop, SlotTime(n, 30000, 1001) + 333666) << n;
    }
    EXPECT_EQ(out[4].start, 1334666);
    EXPECT_EQ(out[2].stop, 1000999);
}

TEST(StreamStandard, NtscToPalDropsPictures) {
    StreamRig rig(Yv12(64, 48), Standard(400000));
    ASSERT_TRUE(rig.ok);
    for (int k = 0; k < 14; ++k)
        ASSERT_EQ(rig.Push(static_cast<BYTE>(k), SlotTime(k, 30000, 1001), SlotTime(k + 1, 30000, 1001)), S_OK);
    const auto out = rig.Finish();
    const std::vector<int> got = Contents(out);
    for (int dropped : {2, 8}) EXPECT_EQ(std::count(got.begin(), got.end(), dropped), 0) << dropped;
    for (int kept : {0, 1, 3, 4, 5, 6, 7, 9, 10}) EXPECT_EQ(std::count(got.begin(), got.end(), kept), 1) << kept;
    for (size_t n = 0; n < out.size(); ++n) EXPECT_EQ(out[n].start, static_cast<REFERENCE_TIME>(400000 * n));
}

TEST(StreamStandard, AlignTimelineKeepsAlignedSlotsFromTheFirstPicture) {
    // The slots lie at multiples of the target duration, but the first picture fills only those
    // from its own time on: nothing repeats it back to 0.
    struct Case {
        REFERENCE_TIME start;                               // of picture 7; 8 follows it
        std::vector<std::pair<REFERENCE_TIME, int>> slots;  // slot start, picture
    };
    const Case cases[] = {
        {10000000, {{10000000, 7}, {10400000, 8}}},
        // A slot that the picture starts less than 2/3 of a period into is its own.
        {10100000, {{10000000, 7}, {10400000, 8}}},
        // One it starts later into would only repeat it ahead of its time.
        {10300000, {{10400000, 7}, {10800000, 8}}},
        {36000000000, {{36000000000, 7}, {36000400000, 8}}},  // one hour: two pictures, not 90,002
        {0, {{0, 7}, {400000, 8}}},
        {-200000, {{0, 8}}},
    };
    for (const Case& c : cases) {
        StreamRig rig(Yv12(64, 48), Standard(400000, KVFR_FLAG_ALIGN_TIMELINE));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.Push(7, c.start, c.start + 400000), S_OK);
        ASSERT_EQ(rig.Push(8, c.start + 400000, c.start + 800000), S_OK);
        const auto out = rig.Finish();
        std::vector<std::pair<REFERENCE_TIME, int>> slots;
        for (const ReceivedSample& r : out) slots.emplace_back(r.start, r.bytes[0]);
        EXPECT_EQ(slots, c.slots) << c.start;
    }
}

TEST(StreamStandard, WithoutStopTimesEachPictureGoesOutWhenTheNextArrives) {
    StreamRig rig(Yv12(64, 48), Standard(400000));
    ASSERT_TRUE(rig.ok);
    for (int k = 0; k < 5; ++k) {
        SourcePicture p = rig.Picture(static_cast<BYTE>(k), k * 400000LL, 0);
        p.hasStop = false;
        ASSERT_EQ(rig.source->Push(p), S_OK);
        EXPECT_EQ(rig.sink->SampleCount(), static_cast<size_t>(k));
    }
    const auto out = rig.Finish();
    EXPECT_EQ(Contents(out), (std::vector<int>{0, 1, 2, 3}));
}

TEST(StreamStandard, SameRateEmitsEveryPictureOnceOnItsSlot) {
    for (const GUID& subtype : {MEDIASUBTYPE_YV12, MEDIASUBTYPE_YUY2}) {
        StreamRig rig(subtype == MEDIASUBTYPE_YV12 ? Yv12(64, 48) : Yuy2(64, 48), Standard(400000));
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 6; ++k)
            ASSERT_EQ(rig.Push(static_cast<BYTE>(10 + k), 1000 + k * 400000LL, 1000 + (k + 1) * 400000LL), S_OK);
        const auto out = rig.Finish();
        ASSERT_EQ(out.size(), 6u);
        for (size_t n = 0; n < 6; ++n) {
            EXPECT_EQ(out[n].bytes[0], 10 + n);
            EXPECT_EQ(out[n].start, 1000 + static_cast<REFERENCE_TIME>(400000 * n));
            EXPECT_EQ(out[n].actual, static_cast<LONG>(PictureBytes(rig.inputType)));
        }
    }
}

TEST(StreamStandard, DownstreamRefusalStopsTheCallAndIsReturned) {
    StreamRig rig(Yv12(64, 48), Standard(400000));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(0, 0, 400000), S_OK);
    ASSERT_EQ(rig.sink->SampleCount(), 1u);
    rig.sink->SetReceiveResult(S_FALSE);
    // Ten slots of the held picture are due; the first refusal ends the call.
    EXPECT_EQ(rig.Push(1, 4000000, 4400000), S_FALSE);
    EXPECT_EQ(rig.sink->SampleCount(), 2u);
    rig.sink->SetReceiveResult(S_OK);
}

TEST(StreamStandard, RandomTimeStampsGiveOrderedNonOverlappingOutput) {
    std::mt19937 rng(5);
    for (REFERENCE_TIME target : {400000LL, 333667LL, 166833LL, 1000000LL}) {
        StreamRig rig(Yv12(64, 48), Standard(target));
        ASSERT_TRUE(rig.ok);
        REFERENCE_TIME t = 123456;
        for (int k = 0; k < 60; ++k) {
            const REFERENCE_TIME length = std::uniform_int_distribution<REFERENCE_TIME>(1, 900000)(rng);
            const REFERENCE_TIME jitter = std::uniform_int_distribution<REFERENCE_TIME>(-300000, 300000)(rng);
            ASSERT_EQ(rig.Push(static_cast<BYTE>(k), t + jitter, t + jitter + length), S_OK);
            t += std::uniform_int_distribution<REFERENCE_TIME>(0, 800000)(rng);
        }
        const auto out = rig.Finish();
        for (size_t n = 1; n < out.size(); ++n) {
            EXPECT_GE(out[n].start, out[n - 1].stop) << target << " " << n;
            EXPECT_GT(out[n].stop, out[n].start);
        }
    }
}

TEST(StreamNone, EveryPictureUnchangedWithItsOwnTimes) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    StreamRig rig(Yuy2(32, 16), s);
    ASSERT_TRUE(rig.ok);
    const REFERENCE_TIME starts[] = {5, 400000, 350000, 2000000};
    std::vector<SourcePicture> sent;
    for (int k = 0; k < 4; ++k) {
        SourcePicture p = rig.Picture(0, starts[k], starts[k] + 10);
        for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<BYTE>(i * 13 + k);
        ASSERT_EQ(rig.source->Push(p), S_OK);
        sent.push_back(p);
    }
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(out[k].bytes, sent[k].bytes);
        EXPECT_EQ(out[k].start, starts[k]);
        EXPECT_EQ(out[k].stop, starts[k] + 10);
    }
}

TEST(StreamNone, AttachedTypeChangeIsTakenOverAndPassedOn) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    StreamRig rig(Yv12(64, 48, false, 400000), s);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(1, 0, 400000), S_OK);
    SourcePicture p = rig.Picture(2, 400000, 600000);
    p.mediaType = Yv12(64, 48, false, 200000);
    ASSERT_EQ(rig.source->Push(p), S_OK);
    ASSERT_EQ(rig.Push(3, 600000, 800000), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FALSE(out[0].hasType);
    ASSERT_TRUE(out[1].hasType);
    EXPECT_EQ(AvgTimeOf(out[1].type), 200000);
    EXPECT_FALSE(out[2].hasType);
}

TEST(StreamIntake, NonMediaSamplePassesUnchangedAndUncounted) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    s.autoConfig = true;
    StreamRig rig(Yv12(64, 48, false, 0), s);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(1, 0, 400000), S_OK);
    SourcePicture control = rig.Picture(9, 100, 200);
    control.streamId = AM_STREAM_CONTROL;
    control.bytes.resize(10);
    ASSERT_EQ(rig.source->Push(control), S_OK);
    // The second media sample (not the third) configures the filter from the gap.
    ASSERT_EQ(rig.Push(2, 400000, 800000), S_OK);
    DWORD mode = 0;
    REFERENCE_TIME d = 0;
    rig.conversion->GetConversionMode(&mode);
    rig.conversion->GetAvgTimePerFrame(&d);
    EXPECT_EQ(mode, static_cast<DWORD>(KVFR_MODE_STANDARD));
    EXPECT_EQ(d, 400000);
    const auto out = rig.Finish();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[1].streamId, AM_STREAM_CONTROL);
    EXPECT_EQ(out[1].bytes, control.bytes);
    EXPECT_EQ(out[1].start, 100);
    EXPECT_FALSE(out[1].hasType);
}

TEST(StreamIntake, ControlSampleLeavesAPendingTypeChangeForTheNextPicture) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    s.autoConfig = true;
    StreamRig rig(Yv12(64, 48, false, 417083), s);
    ASSERT_TRUE(rig.ok);
    // The first picture switches to Standard and carries the new type; the sink refuses it,
    // so the type stays pending.
    rig.sink->SetReceiveResult(S_FALSE);
    EXPECT_EQ(rig.Push(1, 0, 417083), S_FALSE);
    rig.sink->SetReceiveResult(S_OK);
    SourcePicture control = rig.Picture(9, 0, 0);
    control.streamId = AM_STREAM_CONTROL;
    control.bytes.resize(4);
    ASSERT_EQ(rig.source->Push(control), S_OK);
    ASSERT_EQ(rig.Push(2, 417083, 834166), S_OK);
    // The refused slot is filled again from the held picture, now with the type.
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].hasType);
    EXPECT_EQ(out[1].streamId, AM_STREAM_CONTROL);
    EXPECT_FALSE(out[1].hasType);
    ASSERT_TRUE(out[2].hasType);
    EXPECT_EQ(AvgTimeOf(out[2].type), 417083);
    EXPECT_EQ(out[2].bytes[0], 1);
    EXPECT_FALSE(out[3].hasType);
    EXPECT_EQ(out[3].bytes[0], 2);
}

TEST(StreamIntake, AutoConfigurationFromTheFormat) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    s.autoConfig = true;
    StreamRig rig(Yv12(64, 48, false, 417083), s);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(1, 0, 417083), S_OK);
    DWORD mode = 0;
    REFERENCE_TIME d = 0;
    rig.conversion->GetConversionMode(&mode);
    rig.conversion->GetAvgTimePerFrame(&d);
    EXPECT_EQ(mode, static_cast<DWORD>(KVFR_MODE_STANDARD));
    EXPECT_EQ(d, 417083);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 1u);  // the first picture of the Standard path
    ASSERT_TRUE(out[0].hasType);
    EXPECT_EQ(AvgTimeOf(out[0].type), 417083);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].stop, 417083);
    EXPECT_EQ(AvgTimeOf(rig.inputType), 417083);
}

TEST(StreamIntake, AutoConfigurationFromTheSecondSampleOnlyForUsableGaps) {
    struct Case {
        REFERENCE_TIME second;
        bool configures;
    };
    // A gap of 0 or less, or one too short for any timeline, configures nothing.
    const Case cases[] = {{400000, true}, {0, false}, {-400000, false}, {3, false}};
    for (const Case& c : cases) {
        StreamSettings s;
        s.mode = KVFR_MODE_NONE;
        s.autoConfig = true;
        StreamRig rig(Yv12(64, 48, false, 0), s);
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.Push(1, 0, 400000), S_OK);
        EXPECT_EQ(rig.sink->SampleCount(), 1u);  // passed through unchanged
        ASSERT_EQ(rig.Push(2, c.second, c.second + 400000), S_OK);
        ASSERT_EQ(rig.Push(3, 800000, 1200000), S_OK);
        DWORD mode = 9;
        rig.conversion->GetConversionMode(&mode);
        EXPECT_EQ(mode, c.configures ? 1u : 0u) << c.second;
        const auto out = rig.Finish();
        EXPECT_EQ(out[0].start, 0);
    }
}

TEST(StreamIntake, AutoConfigurationDoesNothingInAConversionMode) {
    StreamSettings s = Standard(333667);
    s.autoConfig = true;
    StreamRig rig(Yv12(64, 48, false, 417083), s);
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(1, 0, 417083), S_OK);
    REFERENCE_TIME d = 0;
    rig.conversion->GetAvgTimePerFrame(&d);
    EXPECT_EQ(d, 333667);
}

TEST(StreamIntake, EndOfStreamAndFlushStartANewTimeline) {
    for (int how = 0; how < 2; ++how) {
        StreamRig rig(Yv12(64, 48), Standard(400000));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.Push(1, 0, 400000), S_OK);
        ASSERT_EQ(rig.Push(2, 400000, 800000), S_OK);
        if (how == 0) {
            rig.source->DeliverEndOfStream();
            EXPECT_TRUE(rig.sink->WaitForEndOfStream(5000));
        } else {
            rig.source->DeliverBeginFlush();
            rig.source->DeliverEndFlush();
        }
        rig.sink->ClearRecords();
        // The held picture went unemitted; the next one starts its own timeline.
        ASSERT_EQ(rig.Push(3, 8000123, 8400123), S_OK);
        const auto out = rig.Finish();
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].start, 8000123);
        EXPECT_EQ(out[0].bytes[0], 3);
    }
}

TEST(StreamIntake, InterlacedYuy2AndProgressiveSamplesOfBobOrWeaveTakeTheFramePath) {
    VideoTypeDesc desc;
    desc.subtype = MEDIASUBTYPE_YUY2;
    desc.vih2 = true;
    desc.interlaceFlags = 0x81;
    desc.width = 32;
    desc.height = 16;
    for (DWORD mode : {static_cast<DWORD>(KVFR_MODE_STANDARD), static_cast<DWORD>(KVFR_MODE_INTERPOLATE)}) {
        StreamSettings s = Standard(400000);
        s.mode = mode;
        StreamRig rig(MakeVideoType(desc), s);
        if (mode == KVFR_MODE_INTERPOLATE) {
            // Interpolate needs YV12 once the input is known: the mode stays where it was.
            continue;
        }
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(rig.Push(static_cast<BYTE>(k), k * 400000LL, (k + 1) * 400000LL), S_OK);
        const auto out = rig.Finish();
        EXPECT_EQ(Contents(out), (std::vector<int>{0, 1, 2}));
    }
}

TEST(StreamIntake, SampleSmallerThanItsPictureIsNotCopied) {
    StreamSettings s;
    s.mode = KVFR_MODE_NONE;
    StreamRig rig(Yv12(64, 48), s);
    ASSERT_TRUE(rig.ok);
    const LONG full = static_cast<LONG>(PictureBytes(rig.inputType));
    // A sample whose buffer holds half a picture, claiming a full one.
    auto* small = new kv::graph::PlainSample(full / 2, full / 2);
    REFERENCE_TIME a = 0, b = 400000;
    small->SetTime(&a, &b);
    const HRESULT hr = rig.source->PushSample(small);
    small->Release();
    EXPECT_NE(hr, S_OK);
    EXPECT_EQ(rig.sink->SampleCount(), 0u);
}

TEST(StreamStandard, SpecifyRefreshRateKeepsTheStampsOfAFrameStream) {
    std::vector<REFERENCE_TIME> stamps[2];
    for (int refresh = 0; refresh < 2; ++refresh) {
        StreamRig rig(Yv12(64, 48),
                      Standard(333667, refresh ? static_cast<DWORD>(KVFR_FLAG_SPECIFY_REFRESH_RATE) : 0u));
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 8; ++k) ASSERT_EQ(rig.Push(static_cast<BYTE>(k), k * 400000LL, (k + 1) * 400000LL), S_OK);
        for (const ReceivedSample& s : rig.Finish()) stamps[refresh].push_back(s.start);
    }
    EXPECT_EQ(stamps[0], stamps[1]);
    EXPECT_EQ(stamps[0].size(), 9u);
}

TEST(StreamStandard, HeldPictureOfAnotherFormatIsReplacedByTheNewOne) {
    StreamRig rig(Yv12(64, 48), Standard(400000));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.Push(1, 0, 400000), S_OK);
    // The next picture arrives in a smaller format: the held one cannot be read with it.
    SourcePicture p;
    p.mediaType = Yv12(32, 24);
    p.bytes.assign(static_cast<size_t>(PictureBytes(*p.mediaType)), 2);
    p.start = 800000;
    p.stop = 1200000;
    // The output connection is larger than the new pictures: the pin takes the type as it is.
    ASSERT_EQ(rig.source->Push(p), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(Contents(out), (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(out[1].start, 400000);
}

TEST(StreamStandard, DropsAndRepeatsFollowTheOutputTimeline) {
    // Slot n holds the last picture that starts no more than 2/3 of a target period after the
    // slot, for as long as the stream's last picture reaches more than that past the slot.
    struct Rate {
        int64_t num, den;
    };
    struct Case {
        Rate in;
        REFERENCE_TIME target;
        Rate out;
    };
    const Case cases[] = {
        {{25, 1}, 333667, {30000, 1001}},       {{30000, 1001}, 400000, {25000, 1000}},
        {{24, 1}, 400000, {25000, 1000}},       {{25, 1}, 416667, {23999, 1000}},
        {{50, 1}, 400000, {25000, 1000}},       {{25, 1}, 200000, {50000, 1000}},
        {{24000, 1001}, 333667, {30000, 1001}},
    };
    const REFERENCE_TIME firstStart = 1234567;
    const int pictures = 30;
    for (const Case& c : cases) {
        for (bool align : {false, true}) {
            StreamRig rig(Yv12(64, 48), Standard(c.target, align ? static_cast<DWORD>(KVFR_FLAG_ALIGN_TIMELINE) : 0u));
            ASSERT_TRUE(rig.ok);
            std::vector<REFERENCE_TIME> starts;
            for (int k = 0; k <= pictures; ++k) starts.push_back(firstStart + SlotTime(k, c.in.num, c.in.den));
            for (int k = 0; k < pictures; ++k)
                ASSERT_EQ(rig.Push(static_cast<BYTE>(k), starts[k], starts[k + 1]), S_OK);
            const auto out = rig.Finish();
            const REFERENCE_TIME origin = align ? 0 : firstStart;
            const REFERENCE_TIME thr = 2 * c.target / 3;
            // An aligned timeline starts at the first slot the first picture fills itself.
            size_t first = 0;
            while (align && firstStart - SlotTime(first, c.out.num, c.out.den) > thr) ++first;
            size_t n = first;
            for (; starts[pictures] - (origin + SlotTime(n, c.out.num, c.out.den)) > thr; ++n) {
                const REFERENCE_TIME t = origin + SlotTime(n, c.out.num, c.out.den);
                int j = 0;
                while (j + 1 < pictures && starts[j + 1] - t <= thr) ++j;
                ASSERT_LT(n - first, out.size()) << c.target << " align " << align;
                EXPECT_EQ(out[n - first].bytes[0], j) << c.target << " align " << align << " slot " << n;
                EXPECT_EQ(out[n - first].start, t);
                EXPECT_EQ(out[n - first].stop, t + SlotTime(1, c.out.num, c.out.den));
            }
            EXPECT_EQ(out.size(), n - first) << c.target << " align " << align;
        }
    }
}

TEST(StreamIntake, InputReconnectionWhileRunningKeepsTheTimeline) {
    // The held picture goes with the old connection, but the origin and the slot reached stay:
    // a picture 100000 past a slot after the reconnection still lands on that slot, where a
    // fresh timeline would start at the picture's own time.
    for (DWORD mode : {static_cast<DWORD>(KVFR_MODE_STANDARD), static_cast<DWORD>(KVFR_MODE_INTERPOLATE)}) {
        StreamSettings s = Standard(mode == KVFR_MODE_STANDARD ? 400000 : 200000);
        s.mode = mode;
        StreamRig rig(Yv12(64, 48), s);
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(rig.Push(static_cast<BYTE>(10 + k), 1000 + k * 400000LL, 1000 + (k + 1) * 400000LL), S_OK);
        const size_t before = rig.sink->SampleCount();
        kv::ComPtr<IPin> in;
        ASSERT_EQ(rig.filter->FindPin(L"In", in.put()), S_OK);
        CMediaType same = rig.inputType;
        ASSERT_EQ(in->ReceiveConnection(rig.source->OutputPin(), &same), S_OK);
        ASSERT_EQ(rig.Push(77, 1000 + 1700000, 1000 + 2100000), S_OK);
        const auto out = rig.Finish();
        ASSERT_GT(out.size(), before) << mode;
        for (size_t n = 0; n < out.size(); ++n) {
            const REFERENCE_TIME period = mode == KVFR_MODE_STANDARD ? 400000 : 200000;
            EXPECT_EQ(out[n].start, 1000 + period * static_cast<REFERENCE_TIME>(n)) << mode << " " << n;
        }
        // What follows the reconnection shows the new picture only: the old one was released.
        for (size_t n = before; n < out.size(); ++n) EXPECT_EQ(out[n].bytes[0], 77) << mode << " " << n;
    }
}

TEST(StreamIntake, FlushKeepsTheSampleCountOfTheStream) {
    // The automatic configuration looks at the second media sample since streaming started; a
    // flush in between starts a new timeline but not a new count.
    StreamSettings s = Standard(0);
    s.mode = KVFR_MODE_NONE;
    s.autoConfig = true;
    StreamRig rig(Yv12(64, 48, false, 0), s);
    ASSERT_TRUE(rig.ok);
    const struct {
        BYTE value;
        REFERENCE_TIME start;
    } pictures[] = {{1, 100000}, {2, 433433}};
    for (const auto& p : pictures) {
        ASSERT_EQ(rig.Push(p.value, p.start, p.start + 400000), S_OK);
        if (p.value == 1) {
            rig.source->DeliverBeginFlush();
            rig.source->DeliverEndFlush();
        }
    }
    DWORD mode = 9;
    REFERENCE_TIME target = 0;
    EXPECT_EQ(rig.conversion->GetConversionMode(&mode), S_OK);
    EXPECT_EQ(rig.conversion->GetAvgTimePerFrame(&target), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(KVFR_MODE_STANDARD));
    EXPECT_EQ(target, 333433);
}

TEST(StreamStandard, SpecifyRefreshRateStreamMovingBetweenFrameAndFieldPathsStaysInOrder) {
    // Bob-or-weave input: field pictures first, then woven ones for the frame path. With one
    // field per target period both paths read the shared index alike, so the frame path goes on
    // after the last field picture instead of going back to half its index.
    VideoTypeDesc desc;
    desc.vih2 = true;
    desc.interlaceFlags = 0x81;
    desc.width = 64;
    desc.height = 48;
    StreamRig rig(MakeVideoType(desc),
                  Standard(400000, KVFR_FLAG_SPECIFY_REFRESH_RATE | static_cast<DWORD>(KVFR_FLAG_REALTIME)));
    ASSERT_TRUE(rig.ok);
    const bool weave[] = {false, false, false, false, false, false, true, true, true, true};
    for (int k = 0; k < 10; ++k) {
        SourcePicture p = rig.Picture(static_cast<BYTE>(10 * k), 400000LL * k, 400000LL * (k + 1));
        p.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST | (weave[k] ? AM_VIDEO_FLAG_WEAVE : 0);
        ASSERT_EQ(rig.source->Push(p), S_OK) << k;
    }
    const auto out = rig.Finish();
    ASSERT_GE(out.size(), 5u);
    for (size_t n = 1; n < out.size(); ++n) EXPECT_GE(out[n].start, out[n - 1].stop) << n;
    for (const ReceivedSample& s : out) EXPECT_EQ(s.start % 400000, 0) << s.start;
}

TEST(StreamIntake, NonMediaSampleKeepsItsReferenceCount) {
    StreamRig rig(Yv12(64, 48), Standard(400000));  // direct delivery: nothing is queued
    ASSERT_TRUE(rig.ok);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(rig.source->Pin()->Allocator()->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    kv::ComPtr<IMediaSample2> sample2;
    ASSERT_EQ(sample->QueryInterface(IID_IMediaSample2, sample2.putVoid()), S_OK);
    AM_SAMPLE2_PROPERTIES props = {};
    ASSERT_EQ(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
    props.dwStreamId = AM_STREAM_CONTROL;
    props.lActual = 8;
    ASSERT_EQ(sample2->SetProperties(sizeof(props), reinterpret_cast<const BYTE*>(&props)), S_OK);
    sample2.reset();
    const ULONG before = sample->AddRef() - 1;
    sample->Release();
    EXPECT_EQ(rig.source->PushSample(sample), S_OK);
    const ULONG after = sample->AddRef() - 1;
    sample->Release();
    EXPECT_EQ(after, before);
    sample->Release();
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].streamId, static_cast<DWORD>(AM_STREAM_CONTROL));
}
