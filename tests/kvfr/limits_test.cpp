// The host's copy of the engines' size limits against the engines' own, so that the two cannot
// drift apart; and the refusals they lead to.
#include <gtest/gtest.h>

#include "Limits.h"
#include "MCFrameInterpolation.h"
#include "kmad.h"

using namespace kvfr;

// Equality, not a range check: changing a limit in an engine header without changing the host's
// copy must fail here.
TEST(EngineLimits, AreTheEnginesOwn) {
    EXPECT_EQ(kMcEngineMinWidth, mcfi::kMcfiMinWidth);
    EXPECT_EQ(kMcEngineMaxWidth, mcfi::kMcfiMaxWidth);
    EXPECT_EQ(kMcEngineMinHeight, mcfi::kMcfiMinHeight);
    EXPECT_EQ(kMcEngineMaxHeight, mcfi::kMcfiMaxHeight);
    EXPECT_EQ(kDeinterlacerMinSide, kMadMinSize);
}

// A size limit applies only if the plan really runs the engine that has it. Mode, highspeed,
// realtime, field order and pixel layout together decide that, so the rows often repeat a size and
// change one of the others.
TEST(EngineLimits, EachPlanMeetsOnlyTheEngineItUses) {
    auto clip = [](int32_t w, int32_t h, FieldOrder order, PixelLayout layout = PixelLayout::Yv12) {
        Y4mFormat f;
        f.width = w;
        f.height = h;
        f.fieldOrder = order;
        f.layout = layout;
        return f;
    };
    auto plan = [](DWORD mode, bool highspeed, bool realtime) {
        ConversionPlan p;
        p.mode = mode;
        p.highspeed = highspeed;
        p.realtime = realtime;
        return p;
    };
    const FieldOrder P = FieldOrder::Progressive, T = FieldOrder::TopFirst;
    struct Case {
        Y4mFormat f;
        ConversionPlan p;
        bool refused;
    };
    // Heights 3000 and 3002 at width 4000 stand on either side of the upper limit. A height of 28
    // is too small only when fields must be deinterlaced by the engine that is not realtime: the
    // progressive and realtime rows pass. YUY2 is refused for interpolate at 64x48 yet accepted
    // for standard even at 2x2.
    const Case cases[] = {
        {clip(62, 48, P), plan(KVFR_MODE_INTERPOLATE, true, false), true},
        {clip(62, 48, P), plan(KVFR_MODE_INTERPOLATE, false, false), false},  // the block interpolator takes any size
        {clip(4000, 3000, P), plan(KVFR_MODE_INTERPOLATE, true, false), false},
        {clip(4000, 3002, P), plan(KVFR_MODE_INTERPOLATE, true, false), true},
        {clip(62, 48, T), plan(KVFR_MODE_INTERPOLATE, false, false), true},  // the field engine
        {clip(62, 48, T), plan(KVFR_MODE_STANDARD, false, false), false},
        {clip(64, 28, T), plan(KVFR_MODE_STANDARD, false, false), true},
        {clip(64, 28, T), plan(KVFR_MODE_STANDARD, false, true), false},  // the realtime deinterlacer
        {clip(64, 28, P), plan(KVFR_MODE_STANDARD, false, false), false},
        {clip(2, 2, T, PixelLayout::Yuy2), plan(KVFR_MODE_STANDARD, false, false), false},
        {clip(64, 48, P, PixelLayout::Yuy2), plan(KVFR_MODE_INTERPOLATE, false, false), true},
        {clip(2, 2, T), plan(KVFR_MODE_NONE, false, false), false},
    };
    // CheckEngineLimits returns the reason for a refusal, and an empty string means the plan is
    // accepted.
    for (const Case& c : cases)
        EXPECT_EQ(!CheckEngineLimits(c.f, c.p).empty(), c.refused)
            << c.f.width << "x" << c.f.height << " mode " << c.p.mode << ": " << CheckEngineLimits(c.f, c.p);
}
