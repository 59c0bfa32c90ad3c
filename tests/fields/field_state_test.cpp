// The field paths' engines, deinterlacer and half-built picture, seen from inside a filter object
// made from the filter's own code and streaming in a graph.
#include <gtest/gtest.h>

#include "RunningFilter.h"

using namespace fieldtest;

TEST(FieldState, DeinterlacerLivesAcrossThePathsAndFollowsTheSize) {
    Running r(InterlacedYv12(64, 48, kBobOrWeave), KVFR_MODE_STANDARD, KVFR_FLAG_REALTIME);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Push(0), S_OK);
    void* const first = r.f->field.deinterlacer;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(r.f->field.deintMethod, 8u);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FieldStandard);
    EXPECT_NE(r.f->field.pendingOutput, nullptr);  // field 0 written, field 1 to come
    ASSERT_EQ(r.Push(1), S_OK);
    EXPECT_EQ(r.f->field.deinterlacer, first);
    // A progressive picture: the frame path leaves the deinterlacer and the half-built picture.
    ASSERT_EQ(r.Push(2, true), S_OK);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FrameStandard);
    EXPECT_EQ(r.f->field.deinterlacer, first);
    EXPECT_NE(r.f->field.pendingOutput, nullptr);
    EXPECT_EQ(r.f->timeline.fieldIndex % 2, 1u);
    // Back on the field path: the same deinterlacer, flushed; the half-built picture dropped and
    // the field index moved to a first field.
    const size_t before = r.sink->SampleCount();
    ASSERT_EQ(r.Push(3), S_OK);
    EXPECT_EQ(r.f->field.deinterlacer, first);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FieldStandard);
    EXPECT_EQ(r.sink->SampleCount(), before);
    // End of stream releases everything.
    r.source->DeliverEndOfStream();
    ASSERT_TRUE(r.sink->WaitForEndOfStream(5000));
    EXPECT_EQ(r.f->field.deinterlacer, nullptr);
    EXPECT_EQ(r.f->field.pendingOutput, nullptr);
    EXPECT_EQ(r.f->held.heldSample, nullptr);
}

TEST(FieldState, MotionAdaptiveMethodWithoutRealtime) {
    Running r(InterlacedYv12(64, 48), KVFR_MODE_STANDARD, 0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Push(0), S_OK);
    ASSERT_NE(r.f->field.deinterlacer, nullptr);
    EXPECT_EQ(r.f->field.deintMethod, 9u);
    EXPECT_EQ(r.f->field.fieldWidth, 64);
    EXPECT_EQ(r.f->field.fieldHeight, 48);
    EXPECT_EQ(r.f->field.fieldStride, 64);
    EXPECT_EQ(r.f->field.fieldOrder, 1);
}

TEST(FieldState, EachInterpolatePathDropsTheOtherOnesEngine) {
    Running r(InterlacedYv12(64, 48, kBobOrWeave), KVFR_MODE_INTERPOLATE, 0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Push(0), S_OK);
    ASSERT_NE(r.f->field.fieldEngine, nullptr);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FieldInterpolate);
    EXPECT_EQ(r.f->interpolation.interpolator, nullptr);
    ASSERT_EQ(r.Push(1, true), S_OK);
    EXPECT_EQ(r.f->field.fieldEngine, nullptr);
    EXPECT_NE(r.f->interpolation.interpolator, nullptr);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FrameInterpolate);
    ASSERT_EQ(r.Push(2), S_OK);
    EXPECT_NE(r.f->field.fieldEngine, nullptr);
    EXPECT_EQ(r.f->interpolation.interpolator, nullptr);
    EXPECT_EQ(r.f->timeline.lastPath, ConversionPath::FieldInterpolate);
    EXPECT_EQ(r.f->field.fieldWidth, 64);
    EXPECT_EQ(r.f->field.fieldHeight, 48);
    EXPECT_EQ(r.f->field.fieldStride, 64);
}

TEST(FieldState, AfterAnInputReconnectionTheNextPictureStartsAtAFirstField) {
    // A reconnection of the input releases the half-built picture but keeps the field index,
    // which may then be odd: no picture is started there, so none goes out half written.
    for (DWORD mode : {DWORD{KVFR_MODE_STANDARD}, DWORD{KVFR_MODE_INTERPOLATE}}) {
        Running r(InterlacedYv12(64, 48), mode, KVFR_FLAG_REALTIME);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.Push(0), S_OK);
        ASSERT_EQ(r.Push(1), S_OK);
        if (mode == KVFR_MODE_INTERPOLATE) {
            ASSERT_EQ(r.Push(2), S_OK);
        }
        r.f->ResetStreamingState(false);
        // The Standard path left field 3 to come (odd); make the Interpolate path's index odd too.
        if (r.f->timeline.fieldIndex % 2 == 0) r.f->timeline.fieldIndex += 1;
        const uint64_t odd = r.f->timeline.fieldIndex;
        const size_t before = r.sink->SampleCount();
        const int next = mode == KVFR_MODE_INTERPOLATE ? 3 : 2;
        ASSERT_EQ(r.Push(next), S_OK);
        ASSERT_EQ(r.Push(next + 1), S_OK);
        ASSERT_EQ(r.Push(next + 2), S_OK);
        const auto out = r.sink->Samples();
        ASSERT_GT(out.size(), before);
        for (size_t j = before; j < out.size(); ++j) {
            EXPECT_GE(out[j].start, FieldTime(odd + 1, 25000, 1000)) << j;
            // Both fields of each picture are flat fields of the stream, none left unwritten.
            EXPECT_NE(FlatSourceOf(out[j], r.geometry, 1).picture, -1) << j;
            EXPECT_NE(FlatSourceOf(out[j], r.geometry, 0).picture, -1) << j;
        }
    }
}

TEST(FieldState, PairIndicesStayPositiveWhenTheCounterGrowsLarge) {
    // 2c - 2 and 2c - 1 pass 2^31 once the input counter reaches 2^30: the engine is told the
    // index in 31 bits and still interpolates (at t = 0 each output field is the earlier field).
    Running r(InterlacedYv12(64, 48), KVFR_MODE_INTERPOLATE, 0);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Push(0), S_OK);
    r.f->timeline.inputCounter = 0x40000000u;
    ASSERT_EQ(r.Push(1), S_OK);
    const auto out = r.sink->Samples();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(FlatSourceOf(out[0], r.geometry, 1), (FieldSource{0, 1}));
    EXPECT_EQ(FlatSourceOf(out[0], r.geometry, 0), (FieldSource{0, 0}));
}
