// Streams that move between the field paths and the frame paths, change their picture size, or
// bring pictures the field paths cannot serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldRig.h"

using namespace fieldtest;

namespace {

SourcePicture WithType(SourcePicture p, const CMediaType& type) {
    p.mediaType = type;
    return p;
}

bool LeftColumnsAre(const ReceivedSample& s, const Planes& outGeometry, LONG columns, int parity, BYTE value) {
    for (LONG r = parity != 0 ? 0 : 1; r < outGeometry.h; r += 2)
        for (LONG x = 0; x < columns; ++x)
            if (s.bytes[outGeometry.Row(0, r) + static_cast<size_t>(x)] != value) return false;
    return true;
}

}  // namespace

TEST(FieldSwitch, StandardModeMovesBetweenFieldAndFramePaths) {
    // Bob-or-weave input: a sample flagged weave is a progressive picture for the frame path.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h, kBobOrWeave), Settings(KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME));
    ASSERT_TRUE(rig.ok);
    const bool weave[] = {false, true, false, false, false};
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), 400000LL * k, 400000LL * (k + 1), true, weave[k])),
                  S_OK);
    const auto out = rig.Finish();
    // Picture 0 goes out whole from the frame path, picture 1 too; the half-built field picture
    // of picture 0 is dropped when the field path comes back, and the field index moves to the
    // next picture start: slot 800000 has no output, picture 3 fills the next one.
    ASSERT_EQ(out.size(), 3u);
    const REFERENCE_TIME starts[] = {0, 400000, 1200000};
    const int sources[] = {0, 1, 3};
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(out[j].start, starts[j]) << j;
        EXPECT_EQ(out[j].stop, starts[j] + 400000) << j;
        EXPECT_EQ(FlatSourceOf(out[j], g, 1), (FieldSource{sources[j], 1})) << j;
        EXPECT_EQ(FlatSourceOf(out[j], g, 0), (FieldSource{sources[j], 0})) << j;
    }
}

TEST(FieldSwitch, InterpolateModeDropsTheOtherPathsEngineAndHeldPicture) {
    // Pictures 0 and 1 (150000 apart) leave an output picture with only its first field; the
    // progressive picture 2 goes to the frame path, which fills slots 0 and 1 with copies of
    // itself. Back on the field path, picture 3 has no held picture and gives nothing.
    const Planes g{64, 48};
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "held picture after the half-built one" : "held picture at its second field");
        StreamRig rig(InterlacedYv12(g.w, g.h, kBobOrWeave), Settings(KVFR_MODE_INTERPOLATE, 400000, 0));
        ASSERT_TRUE(rig.ok);
        const REFERENCE_TIME third = late ? 1400000 : 1000000;
        const REFERENCE_TIME starts[] = {0, 150000, 600000, third, 1800000};
        const bool weave[] = {false, false, true, false, false};
        for (int k = 0; k < 5; ++k)
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), starts[k], starts[k] + 400000, true, weave[k])),
                      S_OK);
        const auto out = rig.Finish();
        ASSERT_GE(out.size(), 2u);
        for (size_t j = 0; j < 2; ++j) {
            EXPECT_EQ(out[j].start, static_cast<REFERENCE_TIME>(400000 * j));
            EXPECT_EQ(FlatSourceOf(out[j], g, 1), (FieldSource{2, 1})) << j;
        }
        if (late) {
            // The half-built picture's second field would lie before the held picture: it is
            // completed but discarded, and the next picture starts at field 8.
            EXPECT_EQ(out.size(), 2u);
        } else {
            // The half-built picture survives the frame path and is completed by picture 3.
            ASSERT_EQ(out.size(), 4u);
            EXPECT_EQ(out[2].start, 800000);
            EXPECT_EQ(out[2].stop, 1200000);
            EXPECT_EQ(FlatSourceOf(out[2], g, 1), (FieldSource{0, 1}));
            EXPECT_EQ(FlatSourceOf(out[2], g, 0), (FieldSource{3, 1}));
            EXPECT_EQ(out[3].start, 1200000);
        }
    }
}

TEST(FieldSwitch, OneToOneHandOverNeverStartsAPictureAtItsSecondField) {
    // "Specify Refresh Rate": one field per 400000 and the hand-over between the Interpolate
    // paths is one to one. The frame path leaves its index at 3 (odd) with no half-built field
    // picture; back on the field path, field 5 would be the second field of a picture whose
    // first field (4) nobody wrote: the picture starts at field 6 instead.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h, kBobOrWeave),
                  Settings(KVFR_MODE_INTERPOLATE, 400000, KVFR_FLAG_SPECIFY_REFRESH_RATE));
    ASSERT_TRUE(rig.ok);
    const REFERENCE_TIME starts[] = {0, 400000, 800000, 1200000, 1600000, 2000000, 2400000, 2800000, 3200000};
    for (int k = 0; k < 9; ++k)
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), starts[k], starts[k] + 400000, true, k == 3)), S_OK)
            << k;
    const auto out = rig.Finish();
    // Fields 0 and 1; the frame path's slot 2 (a copy of picture 3); fields 6 and 7.
    ASSERT_EQ(out.size(), 3u);
    const REFERENCE_TIME expectedStarts[] = {0, 800000, 2400000};
    const REFERENCE_TIME expectedStops[] = {800000, 1200000, 3200000};
    for (size_t j = 0; j < 3; ++j) {
        EXPECT_EQ(out[j].start, expectedStarts[j]) << j;
        EXPECT_EQ(out[j].stop, expectedStops[j]) << j;
    }
    // Each field at the start of a held picture: that picture's first field, in either parity.
    EXPECT_EQ(FlatSourceOf(out[2], g, 1), (FieldSource{6, 1}));
    EXPECT_EQ(FlatSourceOf(out[2], g, 0), (FieldSource{7, 1}));
}

TEST(FieldSwitch, SizeChangeRecreatesTheDeinterlacerAndDropsTheHalfBuiltPicture) {
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), S_OK);
    const Planes narrow{48, 48};
    const CMediaType narrowType = InterlacedYv12(narrow.w, narrow.h);
    // The output connection is wider than the new pictures, so the pin takes the type as it is.
    ASSERT_EQ(rig.source->Push(WithType(Picture(FlatFieldPicture(narrow, 2), 800000, 1200000, true), narrowType)),
              S_OK);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(narrow, 3), 1200000, 1600000, true)), S_OK);
    const auto out = rig.Finish();
    // Slot 400000 lost its picture (picture 1's first field went with the old size); picture 2
    // fills slot 800000 in the left 48 columns of the unchanged output.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[1].start, 800000);
    EXPECT_TRUE(LeftColumnsAre(out[1], g, 48, 1, FlatValue(2, 1, 0)));
    EXPECT_TRUE(LeftColumnsAre(out[1], g, 48, 0, FlatValue(2, 0, 0)));
}

TEST(FieldSwitch, SizeChangeRecreatesTheFieldEngine) {
    const Planes g{128, 96};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, 400000, 0));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), S_OK);
    const Planes narrow{64, 96};
    ASSERT_EQ(rig.source->Push(WithType(Picture(FlatFieldPicture(narrow, 2), 800000, 1200000, true),
                                        InterlacedYv12(narrow.w, narrow.h))),
              S_OK);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(narrow, 3), 1200000, 1600000, true)), S_OK);
    const auto out = rig.Finish();
    // The held 128-wide picture is gone: picture 2 gives nothing, picture 3 completes slot 800000.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].start, 800000);
    EXPECT_TRUE(LeftColumnsAre(out[1], g, 64, 1, FlatValue(2, 1, 0)));
    EXPECT_TRUE(LeftColumnsAre(out[1], g, 64, 0, FlatValue(2, 0, 0)));
}

TEST(FieldSwitch, OutputOfAnotherHeightFailsTheField) {
    // The input turns lower than the output: a new output picture cannot take its fields.
    const Planes g{128, 96};
    for (DWORD mode : {DWORD{KVFR_MODE_STANDARD}, DWORD{KVFR_MODE_INTERPOLATE}}) {
        StreamRig rig(InterlacedYv12(g.w, g.h), Settings(mode, 400000, KVFR_FLAG_REALTIME));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), S_OK);
        const Planes low{128, 64};
        HRESULT hr = rig.source->Push(
            WithType(Picture(FlatFieldPicture(low, 2), 800000, 1200000, true), InterlacedYv12(low.w, low.h)));
        // The pin takes the lower type (the output is at least as tall); the path refuses it.
        if (mode == KVFR_MODE_STANDARD) {
            EXPECT_EQ(hr, E_FAIL);
        } else {
            EXPECT_EQ(hr, S_OK);  // no held picture of that size yet: no output picture needed
            hr = rig.source->Push(Picture(FlatFieldPicture(low, 3), 1200000, 1600000, true));
            EXPECT_EQ(hr, E_FAIL);
        }
        const auto out = rig.Finish();
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST(FieldSwitch, OddWidthIsRefused) {
    for (DWORD mode : {DWORD{KVFR_MODE_STANDARD}, DWORD{KVFR_MODE_INTERPOLATE}}) {
        StreamRig rig(InterlacedYv12(66, 48), Settings(mode, 400000, KVFR_FLAG_REALTIME));
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture({66, 48}, 0), 0, 400000, true)), S_OK);
        const Planes odd{65, 48};
        kvtest::VideoTypeDesc desc;
        desc.vih2 = true;
        desc.width = 65;
        desc.height = 48;
        desc.interlaceFlags = kBobOnly;
        const HRESULT hr = rig.source->Push(WithType(
            Picture(std::vector<BYTE>(odd.Bytes() + 64, 0x50), 400000, 800000, true), kvtest::MakeVideoType(desc)));
        // The pin takes the type (the output is wider); the path cannot split an odd width.
        EXPECT_EQ(hr, E_FAIL);
        rig.Finish();
    }
}

TEST(FieldSwitch, AFailedDeliveryEndsThePictureAndKeepsTheHeldOne) {
    const Planes g{64, 48};
    for (DWORD mode : {DWORD{KVFR_MODE_STANDARD}, DWORD{KVFR_MODE_INTERPOLATE}}) {
        for (HRESULT refusal : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(refusal));
            StreamRig rig(InterlacedYv12(g.w, g.h), Settings(mode, 400000, KVFR_FLAG_REALTIME));
            ASSERT_TRUE(rig.ok);
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
            rig.sink->SetReceiveResult(refusal);
            // A failure or a refusal (S_FALSE: downstream is flushing or stopping) is handed back
            // and picture 1 does not become the held picture.
            EXPECT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), refusal);
            rig.sink->SetReceiveResult(S_OK);
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 2), 800000, 1200000, true)), S_OK);
            const auto out = rig.Finish();
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].start, 400000);
            // The second picture's fields come from the held picture 0: its second field (the
            // Standard path synthesises around it, the field engine is at t = 0 of the pair it
            // starts).
            EXPECT_EQ(FlatSourceOf(out[1], g, 1), (FieldSource{0, 0}));
        }
    }
}

TEST(FieldSwitch, AlignTimelineMovesTheOriginOnlyForANegativeStart) {
    // "Align Timeline" puts the origin at 0 only when the first picture starts before 0; the first
    // output picture is then the one at 0. Otherwise the origin is the first picture's start.
    const Planes g{64, 48};
    struct Case {
        DWORD mode;
        REFERENCE_TIME firstStart;
        REFERENCE_TIME firstOutput;
        int picture;  // the input picture the first output picture shows
    };
    const Case cases[] = {
        {KVFR_MODE_STANDARD, -400000, 0, 1},
        {KVFR_MODE_STANDARD, 1000000, 1000000, 0},
        {KVFR_MODE_INTERPOLATE, -400000, 0, 1},
        {KVFR_MODE_INTERPOLATE, 1000000, 1000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.firstStart));
        StreamRig rig(InterlacedYv12(g.w, g.h),
                      Settings(c.mode, 400000, KVFR_FLAG_REALTIME | KVFR_FLAG_ALIGN_TIMELINE));
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 4; ++k) {
            const REFERENCE_TIME start = c.firstStart + 400000LL * k;
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), start, start + 400000, true)), S_OK);
        }
        const auto out = rig.Finish();
        ASSERT_GE(out.size(), 1u);
        EXPECT_EQ(out[0].start, c.firstOutput);
        EXPECT_EQ(out[0].stop, c.firstOutput + 400000);
        EXPECT_EQ(FlatSourceOf(out[0], g, 1), (FieldSource{c.picture, 1}));
        EXPECT_EQ(FlatSourceOf(out[0], g, 0), (FieldSource{c.picture, 0}));
    }
}
