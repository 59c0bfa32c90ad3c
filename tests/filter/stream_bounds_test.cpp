// Time stamps at the ends of the time range and conversions of huge gaps: every path refuses a
// picture whose slots cannot be placed, stops at downstream's first refusal, and lets a flush
// or a stop from another thread end a conversion in progress.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;
using kv::graph::SourcePicture;

namespace {

struct PathCase {
    const char* name;
    DWORD mode;
    bool interlaced;
    DWORD extraFlags;
    bool clock;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

const PathCase kPaths[] = {
    {"FrameStandard", KVFR_MODE_STANDARD, false, 0, false},
    {"FrameInterpolate", KVFR_MODE_INTERPOLATE, false, 0, false},
    {"FieldStandard", KVFR_MODE_STANDARD, true, 0, false},
    {"FieldInterpolate", KVFR_MODE_INTERPOLATE, true, 0, false},
    // Behind a clock the paths skip late slots without delivering anything.
    {"FrameInterpolateLate", KVFR_MODE_INTERPOLATE, false, 0, true},
    {"FieldStandardRealtime", KVFR_MODE_STANDARD, true, KVFR_FLAG_REALTIME, true},
    {"FieldInterpolateLate", KVFR_MODE_INTERPOLATE, true, 0, true},
    {"FieldStandardRefresh", KVFR_MODE_STANDARD, true, KVFR_FLAG_SPECIFY_REFRESH_RATE, false},
};

CMediaType InputType(bool interlaced) {
    VideoTypeDesc d;
    d.width = 64;
    d.height = 48;
    if (interlaced) {
        d.vih2 = true;
        d.interlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;  // bob only
    }
    return MakeVideoType(d);
}

class Rig {
public:
    Rig(const PathCase& c, REFERENCE_TIME duration) {
        StreamSettings s;
        s.mode = c.mode;
        s.duration = duration;
        s.flags |= c.extraFlags;
        if (c.clock) s.clock = clock.get();
        rig = std::make_unique<StreamRig>(InputType(c.interlaced), s);
    }
    SourcePicture Picture(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop) const {
        SourcePicture p = rig->Picture(value, start, stop);
        p.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
        return p;
    }
    HRESULT Push(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop) {
        return rig->source->Push(Picture(value, start, stop));
    }

    TestClock clock;
    std::unique_ptr<StreamRig> rig;
};

// Runs `work` on a thread of its own and says whether it ended within a minute. A call that
// never ends leaves a thread that cannot be joined, so the test program ends at once.
bool Ends(std::future<void>& done, const char* what) {
    if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) return true;
    std::fprintf(stderr, "%s did not return\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

class StreamBounds : public ::testing::TestWithParam<PathCase> {};

}  // namespace

// A picture stamped so close to the end of the range that its slots would run past it is
// refused with an error before it starts a timeline; the stream goes on with the next picture.
TEST_P(StreamBounds, APictureWithoutRoomForItsSlotsIsRefused) {
    const PathCase& c = GetParam();
    struct Times {
        REFERENCE_TIME start;
        bool hasStop;
        REFERENCE_TIME stop;
    };
    std::vector<Times> times = {
        {INT64_MAX, false, 0},  // no stop: the stop one unit later does not exist
        {INT64_MAX - 1, true, INT64_MAX},
        {INT64_MAX - 80000, true, INT64_MAX},  // inside the field paths' lead
        {INT64_MAX - 400000, true, INT64_MAX - 100},
    };
    // Only the Standard frame path places its slots by the stop time.
    if (c.mode == KVFR_MODE_STANDARD && !c.interlaced) times.push_back({0, true, INT64_MAX});
    for (const Times& t : times) {
        SCOPED_TRACE(t.start);
        Rig r(c, 400000);
        ASSERT_TRUE(r.rig->ok);
        SourcePicture p = r.Picture(9, t.start, t.stop);
        p.hasStop = t.hasStop;
        EXPECT_EQ(r.rig->source->Push(p), E_INVALIDARG);
        EXPECT_EQ(r.rig->sink->SampleCount(), 0u);
        // Nothing was claimed: the next pictures start the timeline at their own time.
        for (int k = 0; k < 3; ++k) ASSERT_EQ(r.Push(static_cast<BYTE>(k), 400000LL * k, 400000LL * (k + 1)), S_OK);
        const std::vector<ReceivedSample> out = r.rig->Finish();
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.front().start, 0);
    }
}

// Near the end of the range, with room for the slots, every output stays inside it and in order.
TEST_P(StreamBounds, PicturesNearTheEndOfTheRangeAreStampedInsideIt) {
    const PathCase& c = GetParam();
    Rig r(c, 400000);
    ASSERT_TRUE(r.rig->ok);
    const REFERENCE_TIME base = INT64_MAX - 2000000000;
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(r.Push(static_cast<BYTE>(k), base + 400000LL * k, base + 400000LL * (k + 1)), S_OK) << k;
    const std::vector<ReceivedSample> out = r.rig->Finish();
    ASSERT_FALSE(out.empty());
    for (size_t n = 0; n < out.size(); ++n) {
        EXPECT_GE(out[n].start, base - 400000) << n;
        EXPECT_LT(out[n].start, out[n].stop) << n;
        EXPECT_LT(out[n].stop, INT64_MAX) << n;
        if (n > 0) {
            EXPECT_GE(out[n].start, out[n - 1].stop) << n;
        }
    }
}

// Downstream refusing a picture (S_FALSE) ends the call at once on every path, and the refusal
// is handed back.
TEST_P(StreamBounds, TheFirstRefusalEndsTheCall) {
    const PathCase& c = GetParam();
    Rig r(c, 400000);
    ASSERT_TRUE(r.rig->ok);
    ASSERT_EQ(r.Push(0, 0, 400000), S_OK);
    const size_t before = r.rig->sink->SampleCount();
    r.rig->sink->SetReceiveResult(S_FALSE);
    // Ten output pictures are due (behind a clock all but the last are skipped).
    EXPECT_EQ(r.Push(1, 4000000, 4400000), S_FALSE);
    EXPECT_EQ(r.rig->sink->SampleCount(), before + 1);
    r.rig->sink->SetReceiveResult(S_OK);
}

// At 2,000,000 pictures a second a gap of 9 * 10^10 units holds 1.8 * 10^10 slots. A flush from
// another thread makes downstream refuse them, which ends the conversion; a stop ends it too.
TEST_P(StreamBounds, FlushAndStopEndAConversionInProgress) {
    const PathCase& c = GetParam();
    constexpr REFERENCE_TIME kGap = 90000000000;
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "flush");
        Rig r(c, 5);
        ASSERT_TRUE(r.rig->ok);
        // The first picture alone fills the field paths' 8 ms lead, 16,000 pictures at this
        // rate: downstream takes none of them, so only the gap is converted below.
        r.rig->sink->SetReceiveResult(S_FALSE);
        r.Push(0, 0, 5);
        r.rig->sink->SetReceiveResult(S_OK);
        std::promise<void> pushed;
        std::future<void> pushDone = pushed.get_future();
        std::thread pusher([&] {
            r.Push(1, kGap, kGap + 5);
            pushed.set_value();
        });
        // Let the conversion get under way (a path behind the clock delivers only at the end).
        for (int i = 0; i < 2000 && r.rig->sink->SampleCount() < 3; ++i) {
            if (pushDone.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready) break;
        }
        std::promise<void> acted;
        std::future<void> actDone = acted.get_future();
        std::thread actor([&] {
            if (stop) {
                r.rig->graph.Stop();
            } else {
                r.rig->source->DeliverBeginFlush();
            }
            acted.set_value();
        });
        ASSERT_TRUE(Ends(actDone, stop ? "Stop" : "BeginFlush"));
        ASSERT_TRUE(Ends(pushDone, "the conversion"));
        actor.join();
        pusher.join();
        if (!stop) {
            EXPECT_EQ(r.rig->source->DeliverEndFlush(), S_OK);
            // The flush ended the timeline; the stream goes on with the next picture.
            ASSERT_EQ(r.Push(2, kGap + 1000, kGap + 1005), S_OK);
            ASSERT_EQ(r.Push(3, kGap + 1005, kGap + 1010), S_OK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, StreamBounds, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
