// A jump in the input time stamps far beyond any picture duration restarts the output timeline
// at the jumped-to picture on every conversion path, instead of filling the jump slot by slot.
#include <gtest/gtest.h>

#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;

namespace {

constexpr REFERENCE_TIME kTarget = 1000000000;  // 100 s per output picture: few slots to count
constexpr REFERENCE_TIME kJump = 200000000000;  // twice the longest gap bridged

struct PathCase {
    const char* name;
    DWORD mode;
    bool interlaced;
    DWORD extraFlags;
};

CMediaType InputType(bool interlaced) {
    VideoTypeDesc d;
    d.width = 64;
    d.height = 48;
    d.avgTimePerFrame = kTarget;
    if (interlaced) {
        d.vih2 = true;
        d.interlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;  // bob only
    }
    return MakeVideoType(d);
}

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class StreamGap : public ::testing::TestWithParam<PathCase> {};

// Pictures at 0, T, 2T, then 2T + jump and 3T + jump: across the jump nothing is emitted, and the
// pictures after it are stamped on a timeline whose origin is the first of them.
TEST_P(StreamGap, JumpRestartsTheTimelineAtTheNewPicture) {
    const PathCase& c = GetParam();
    for (const bool align : {false, true}) {
        StreamSettings s;
        s.mode = c.mode;
        s.duration = kTarget;
        s.flags |= c.extraFlags | (align ? static_cast<DWORD>(KVFR_FLAG_ALIGN_TIMELINE) : 0u);
        StreamRig rig(InputType(c.interlaced), s);
        ASSERT_TRUE(rig.ok) << c.name;
        const REFERENCE_TIME starts[] = {
            0, kTarget, 2 * kTarget, 2 * kTarget + kJump, 3 * kTarget + kJump, 4 * kTarget + kJump};
        for (size_t k = 0; k < std::size(starts); ++k) {
            auto p = rig.Picture(static_cast<BYTE>(10 * (k + 1)), starts[k], starts[k] + kTarget);
            p.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
            ASSERT_EQ(rig.source->Push(p), S_OK) << c.name << " picture " << k;
        }
        const std::vector<ReceivedSample> out = rig.Finish();
        ASSERT_FALSE(out.empty()) << c.name;
        size_t before = 0, after = 0;
        for (const ReceivedSample& r : out) {
            if (r.start < 3 * kTarget) {
                ++before;
            } else {
                ++after;
                // Slots of the new timeline: its origin is the jumped-to picture's start.
                EXPECT_GE(r.start, 2 * kTarget + kJump) << c.name;
                EXPECT_EQ((r.start - (2 * kTarget + kJump)) % (kTarget / 2), 0) << c.name << " " << r.start;
            }
        }
        // One slot per target period (or two fields of it) on each side of the jump, never the
        // two hundred periods the jump spans.
        EXPECT_GE(before, 1u) << c.name;
        EXPECT_LE(before, 6u) << c.name;
        EXPECT_GE(after, 1u) << c.name;
        EXPECT_LE(after, 6u) << c.name << " align " << align;
        EXPECT_EQ(out.front().start, 0) << c.name;
    }
}

// A jump back in time restarts the timeline too, rather than dropping every picture until the
// input catches up with the slots already delivered.
TEST_P(StreamGap, JumpBackRestartsTheTimeline) {
    const PathCase& c = GetParam();
    StreamSettings s;
    s.mode = c.mode;
    s.duration = kTarget;
    s.flags |= c.extraFlags;
    StreamRig rig(InputType(c.interlaced), s);
    ASSERT_TRUE(rig.ok) << c.name;
    const REFERENCE_TIME base = 3 * kJump;
    const REFERENCE_TIME starts[] = {base, base + kTarget, base + 2 * kTarget, 0, kTarget, 2 * kTarget};
    for (size_t k = 0; k < std::size(starts); ++k) {
        auto p = rig.Picture(static_cast<BYTE>(10 * (k + 1)), starts[k], starts[k] + kTarget);
        p.typeSpecificFlags = AM_VIDEO_FLAG_FIELD1FIRST;
        ASSERT_EQ(rig.source->Push(p), S_OK) << c.name << " picture " << k;
    }
    const std::vector<ReceivedSample> out = rig.Finish();
    size_t early = 0;
    for (const ReceivedSample& r : out) early += r.start < base ? 1 : 0;
    EXPECT_GE(early, 1u) << c.name;
}

// After a flush (a seek) the next picture starts a timeline of its own, as the first picture
// after streaming starts does: "Align Timeline" places it on multiples of the target however far
// the seek went, and lateness is judged against the first gap measured after the seek. A picture
// from before the flush plays no part, however far from the new ones it lies.
TEST(StreamFlush, SeekStartsAFreshTimelineWhereverItLands) {
    constexpr REFERENCE_TIME kTarget50 = 200000;   // 50 output pictures per second
    constexpr REFERENCE_TIME kFar = 300000000000;  // beyond the longest gap bridged
    const struct {
        const char* name;
        REFERENCE_TIME before;  // start of the stream before the seek
        REFERENCE_TIME after;   // start of the stream after it
    } seeks[] = {{"forward", 0, kFar + 50000}, {"back", kFar, 50000}};
    for (const auto& seek : seeks) {
        TestClock clock;
        StreamSettings s;
        s.mode = KVFR_MODE_INTERPOLATE;
        s.duration = kTarget50;
        s.flags = KVFR_FLAG_HIGHSPEED | KVFR_FLAG_ALIGN_TIMELINE;
        s.clock = clock.get();
        StreamRig rig(InputType(false), s);
        ASSERT_TRUE(rig.ok) << seek.name;
        // 25 pictures per second: a first gap of 400000.
        for (int k = 0; k < 3; ++k) {
            const REFERENCE_TIME t = seek.before + 400000 * k;
            ASSERT_EQ(rig.Push(static_cast<BYTE>(10 + k), t, t + 400000), S_OK) << seek.name;
        }
        rig.source->DeliverBeginFlush();
        rig.source->DeliverEndFlush();
        rig.sink->ClearRecords();
        // After the seek the pictures are 800000 apart: lateness is 7/4 of that gap, not of the
        // 400000 seen before the seek, so no instant is skipped.
        for (int k = 0; k < 3; ++k) {
            const REFERENCE_TIME t = seek.after + 800000 * k;
            ASSERT_EQ(rig.Push(static_cast<BYTE>(100 + k), t, t + 800000), S_OK) << seek.name;
        }
        const std::vector<ReceivedSample> out = rig.Finish();
        // Instants at multiples of the target from the first one at or after the first picture,
        // every one of them up to the last picture's start.
        const REFERENCE_TIME first = (seek.after / kTarget50 + 1) * kTarget50;
        const REFERENCE_TIME last = seek.after + 1600000;
        ASSERT_EQ(out.size(), static_cast<size_t>((last - first + kTarget50 - 1) / kTarget50)) << seek.name;
        for (size_t n = 0; n < out.size(); ++n) {
            EXPECT_EQ(out[n].start, first + kTarget50 * static_cast<REFERENCE_TIME>(n)) << seek.name << " " << n;
            EXPECT_EQ(out[n].stop, out[n].start + kTarget50) << seek.name << " " << n;
        }
    }
}

const PathCase kPaths[] = {
    {"FrameStandard", KVFR_MODE_STANDARD, false, 0},
    {"FrameInterpolate", KVFR_MODE_INTERPOLATE, false, 0},
    {"FieldStandard", KVFR_MODE_STANDARD, true, 0},
    {"FieldInterpolate", KVFR_MODE_INTERPOLATE, true, 0},
};

INSTANTIATE_TEST_SUITE_P(AllPaths, StreamGap, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

}  // namespace
