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

const PathCase kPaths[] = {
    {"FrameStandard", KVFR_MODE_STANDARD, false, 0},
    {"FrameInterpolate", KVFR_MODE_INTERPOLATE, false, 0},
    {"FieldStandard", KVFR_MODE_STANDARD, true, 0},
    {"FieldInterpolate", KVFR_MODE_INTERPOLATE, true, 0},
};

INSTANTIATE_TEST_SUITE_P(AllPaths, StreamGap, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

}  // namespace
