/*
 * Pins down the arithmetic that places output pictures in time and the copying of one picture into
 * another. Slot instants are computed from an index, a rate and an origin, and a phase from an
 * instant and the two input pictures around it. Most tests walk a table of independent cases, but
 * the cadence and OutputTimeline tests carry state from call to call, so the order of their steps
 * matters. The copy tests fill the output with 0xEE beforehand, which makes a byte that should
 * have stayed alone show up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FrameRateTimeline.h"

using namespace kvframerate;

// The slot time is origin + floor(n * den * 10^7 / num), in units of 100 ns. For n = 4 at
// 30000/1001 that is 40040000000 / 30000 = 1334666.67, so 1334666. The origin is added outside the
// division, which is why 500 simply moves slot 3 from 1001000 to 1001500.
TEST(Timeline, FrameSlotsAreExactFloorsFromTheIndex) {
    struct Case {
        int64_t origin;
        uint64_t n;
        int32_t num, den;
        int64_t t;
    };
    const Case cases[] = {
        {0, 0, 30000, 1001, 0},
        {0, 1, 30000, 1001, 333666},
        {0, 2, 30000, 1001, 667333},
        {0, 3, 30000, 1001, 1001000},
        {0, 4, 30000, 1001, 1334666},
        {500, 3, 30000, 1001, 1001500},
        {0, 7, 25000, 1000, 2800000},
        {-400000, 1, 25000, 1000, 0},
        {0, 1, 24000, 1001, 417083},
        // n * D * 10^7 passes 2^63: the 128-bit product keeps it exact.
        {0, 1ull << 40, 30000, 1001, 366870379801258666ll},
        {0, 1ull << 62, 30000, 1001, INT64_MAX},  // saturates instead of wrapping
        // No timeline on a zero or negative rate: the origin comes back.
        {77, 5, 0, 1000, 77},
        {77, 5, -25000, 1000, 77},
        {77, 5, 25000, 0, 77},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameSlotTime(c.origin, c.n, c.num, c.den), c.t) << c.n << " at " << c.num << "/" << c.den;
    EXPECT_EQ(FrameSlotDuration(30000, 1001), 333666);
    EXPECT_EQ(FrameSlotDuration(25000, 1000), 400000);
    // With no rate the duration is 0, so callers get a defined value and no division by zero.
    EXPECT_EQ(FrameSlotDuration(0, 1000), 0);
}

TEST(Timeline, NeverAccumulates) {
    // Summing the duration would drift by a unit per few slots at 29.97.
    const int64_t dur = FrameSlotDuration(30000, 1001);
    EXPECT_EQ(FrameSlotTime(0, 30000, 30000, 1001), 10010000000ll);
    // The rounded duration 333666 times 30000 gives 10009980000, which is 20000 units (2 ms) short
    // of the exact slot. Output times must therefore come from the index and not from a running
    // sum.
    EXPECT_NE(FrameSlotTime(0, 30000, 30000, 1001), 30000 * dur);
    int64_t previous = FrameSlotTime(0, 0, 30000, 1001);
    for (uint64_t n = 1; n < 5000; ++n) {
        const int64_t t = FrameSlotTime(0, n, 30000, 1001);
        // The exact period is 333666 2/3, so flooring each slot makes neighbours 333666 or 333667
        // apart, and the error stays below one unit however large n grows.
        EXPECT_GE(t - previous, dur);
        EXPECT_LE(t - previous, dur + 1);
        previous = t;
    }
}

// Without refresh a field slot is half a frame period, floor(m * den * 10^7 / (2 * num)): field 3
// at 30000/1001 is 30030000000 / 60000 = 500500. With refresh each field takes a whole period, so
// the result must match FrameSlotTime for the same index, as the loop below checks.
TEST(Timeline, FieldSlots) {
    struct Case {
        uint64_t m;
        int32_t num, den;
        bool refresh;
        int64_t t;
    };
    const Case cases[] = {
        {1, 25000, 1000, false, 200000},
        {3, 25000, 1000, false, 600000},
        {1, 25000, 1000, true, 400000},  // one field per target period
        {1, 30000, 1001, false, 166833},
        {3, 30000, 1001, false, 500500},
        {1ull << 40, 30000, 1001, false, 183435189900629333ll},
    };
    for (const Case& c : cases) EXPECT_EQ(FieldSlotTime(0, c.m, c.num, c.den, c.refresh), c.t) << c.m;
    for (uint64_t n = 0; n < 100; ++n)
        EXPECT_EQ(FieldSlotTime(9, n, 30000, 1001, true), FrameSlotTime(9, n, 30000, 1001));
    EXPECT_EQ(ThreeFieldPeriods(25000, 1000, false), 600000);
    EXPECT_EQ(ThreeFieldPeriods(30000, 1001, false), 500500);
    // Three fields last three whole periods with refresh, 3 * 333666 2/3 = 1001000, against one
    // and a half periods without it. Multiplying before dividing keeps the thirds that 3 * 333666
    // would lose.
    EXPECT_EQ(ThreeFieldPeriods(30000, 1001, true), 1001000);
    EXPECT_EQ(ThreeFieldPeriods(0, 1001, true), 0);
}

// The phase is (t - sh) * 1024 / (sc - sh), rounded down and held to 0..1024: 333666 in a gap of
// 400000 is 854.19, so 854. A zero gap gives 0 instead of a division by zero. In the last case t -
// sh times 1024 does not fit in 64 bits, yet the answer must still clamp to 1024.
TEST(Timeline, PhaseIsANumeratorOver1024ClampedToTheGap) {
    struct Case {
        int64_t t, sh, sc;
        int32_t p;
    };
    const Case cases[] = {
        {0, 0, 400000, 0},
        {200000, 0, 400000, 512},
        {600000, 0, 800000, 768},
        {333666, 0, 400000, 854},
        {5, 5, 5, 0},               // coincident pictures: copies of the held one
        {-83416, 0, 417083, 0},     // before the earlier picture (after a cadence shift)
        {500000, 0, 400000, 1024},  // past the later one
        {INT64_MAX / 2, 0, INT64_MAX / 4, 1024},
    };
    for (const Case& c : cases) EXPECT_EQ(InterpolationPhase(c.t, c.sh, c.sc), c.p) << c.t;
}

// The index keeps its low 31 bits, so it wraps from 0x7fffffff to 0 and goes on counting; it does
// not stick at the maximum or turn negative.
TEST(Timeline, EngineIndexStaysNonNegative) {
    EXPECT_EQ(EngineIndex(5), 5);
    EXPECT_EQ(EngineIndex(0x7fffffffu), 0x7fffffff);
    EXPECT_EQ(EngineIndex(0x80000000u), 0);
    EXPECT_EQ(EngineIndex(0xffffffffu), 0x7fffffff);
    EXPECT_EQ(EngineIndex(0x100000001ull), 1);
}

TEST(Cadence, ThreeTwoPatternIsCorrectedFromTheThirdGap) {
    // Start times of 3:2 pulled-down film: gaps 333667, 500500, 333667, ...
    CadenceState cadence;
    int64_t start = 0;
    const int64_t gaps[] = {333667, 500500, 333667, 500500, 333667, 500500};
    // Expected (held shift, new shift) per gap.
    const int64_t heldShift[] = {0, 0, 83416, 0, 83416, 0};
    // The shift is half the difference of the two gaps, (500500 - 333667) / 2 = 83416 rounded
    // down. It belongs to the picture between a long and a short gap: moved as the new picture in
    // step 3, the same picture must be moved equally as the held one in step 4.
    const int64_t newShift[] = {0, 0, 0, 83416, 0, 83416};
    for (size_t i = 0; i < std::size(gaps); ++i) {
        // The correction works in place on copies. start itself stays uncorrected, because each
        // call expects the raw times, and feeding shifted ones back would change the gaps the
        // pattern is recognised by.
        int64_t sh = start, sc = start + gaps[i];
        ApplyCadenceCorrection(&cadence, &sh, &sc);
        EXPECT_EQ(start - sh, heldShift[i]) << i;
        EXPECT_EQ(start + gaps[i] - sc, newShift[i]) << i;
        start += gaps[i];
    }
    // Corrected gaps become two frame periods of 24000/1001.
    EXPECT_EQ(333667 + 83416, 417083);
    EXPECT_EQ(500500 - 83416, 417084);
}

// State 3 follows a short gap, 2 a long one and 0 a gap that fits neither. Two matching gaps must
// come first, so the shift begins with the third. After 400000 the count starts over: 333600 and
// 500420 pass unshifted and 333766 is the first one corrected again.
TEST(Cadence, AGapOutsideTheToleranceRestartsTheConfirmation) {
    CadenceState cadence;
    int64_t start = 0;
    struct Step {
        int64_t gap;
        bool shifted;
        int32_t state;
    };
    const Step steps[] = {
        {333667, false, 3}, {500500, false, 2}, {333667, true, 3}, {400000, false, 0},  // breaks the pattern
        {333600, false, 3}, {500420, false, 2}, {333766, true, 3}, {500500, true, 2},
        {333767, false, 0},  // just outside the tolerance
    };
    for (const Step& s : steps) {
        int64_t sh = start, sc = start + s.gap;
        ApplyCadenceCorrection(&cadence, &sh, &sc);
        EXPECT_EQ(sh != start || sc != start + s.gap, s.shifted) << s.gap;
        EXPECT_EQ(cadence.state, s.state) << s.gap;
        start += s.gap;
    }
}

namespace {

// Holds n usable bytes between two margins of 32 fill bytes; data() skips the first margin, so a
// write slightly before or after the picture lands in the margins and can be checked.
struct Buffer {
    Buffer(size_t n, uint8_t fill) : bytes(n + 64, fill) {}
    uint8_t* data() { return bytes.data() + 32; }
    std::vector<uint8_t> bytes;
};

}  // namespace

TEST(PictureCopy, CoversTheCommonPartAndKeepsTheRest) {
    struct Case {
        bool yv12;
        int32_t inW, inH, outW, outH;
    };
    const Case cases[] = {
        {true, 16, 8, 16, 8}, {true, 16, 8, 24, 12}, {true, 24, 12, 16, 8}, {true, 16, 12, 24, 8},
        {false, 8, 4, 8, 4},  {false, 8, 4, 12, 6},  {false, 12, 6, 8, 4},
    };
    for (const Case& c : cases) {
        const size_t inBytes = PictureLayoutBytes(c.yv12, c.inW, c.inH);
        const size_t outBytes = PictureLayoutBytes(c.yv12, c.outW, c.outH);
        Buffer in(inBytes, 0), out(outBytes, 0xEE);
        // Steps of 7 modulo 256 repeat only after 256 bytes, so a row or plane taken from an
        // offset wrong by less than that gives different values.
        for (size_t i = 0; i < inBytes; ++i) in.data()[i] = static_cast<uint8_t>(i * 7 + 1);
        PictureView vi{c.yv12, c.inW, c.inH, in.data(), inBytes};
        PictureView vo{c.yv12, c.outW, c.outH, out.data(), outBytes};
        int32_t actual = 0;
        ASSERT_TRUE(CopyPicture(vo, vi, &actual));
        // The reported length is that of the whole output picture, even when a smaller input
        // filled only part of it.
        EXPECT_EQ(actual, static_cast<int32_t>(outBytes));
        // Reference: per plane, pixel (x, y) inside both pictures is copied.
        auto check = [&](size_t inOff, size_t outOff, int32_t iw, int32_t ih, int32_t ow, int32_t oh, int32_t bpp) {
            for (int32_t y = 0; y < oh; ++y)
                for (int32_t x = 0; x < ow * bpp; ++x) {
                    // x counts bytes, not pixels, and rows follow each other without padding, so
                    // the row pitch is width * bpp. Input and output each use their own width.
                    const uint8_t got = out.data()[outOff + static_cast<size_t>(y * ow * bpp + x)];
                    const bool inside = y < ih && x < iw * bpp;
                    const uint8_t want = inside ? in.data()[inOff + static_cast<size_t>(y * iw * bpp + x)] : 0xEE;
                    ASSERT_EQ(got, want) << c.inW << "x" << c.inH << "->" << c.outW << "x" << c.outH << " at " << x
                                         << "," << y;
                }
        };
        if (c.yv12) {
            check(0, 0, c.inW, c.inH, c.outW, c.outH, 1);
            // The chroma planes start at offsets that depend on each picture's own size. Going
            // from 16x8 to 24x12 they begin at 128 and 160 in the input but at 288 and 360 in the
            // output, so one straight copy of the bytes would put them in the wrong place.
            const size_t ic = static_cast<size_t>((c.inW / 2) * (c.inH / 2)),
                         oc = static_cast<size_t>((c.outW / 2) * (c.outH / 2));
            const size_t il = static_cast<size_t>(c.inW * c.inH), ol = static_cast<size_t>(c.outW * c.outH);
            check(il, ol, c.inW / 2, c.inH / 2, c.outW / 2, c.outH / 2, 1);
            check(il + ic, ol + oc, c.inW / 2, c.inH / 2, c.outW / 2, c.outH / 2, 1);
        } else {
            check(0, 0, c.inW, c.inH, c.outW, c.outH, 2);
        }
        for (size_t i = 0; i < 32; ++i) {
            EXPECT_EQ(out.bytes[i], 0xEE);
            EXPECT_EQ(out.bytes[32 + outBytes + i], 0xEE);
        }
    }
}

TEST(PictureCopy, RefusesMisfitsWithoutTouchingTheOutput) {
    // Both buffers hold 256 bytes while a 16x8 YV12 picture needs 192. A refusal for a short
    // picture thus comes from the size stated in the view, not from the memory behind it.
    Buffer in(16 * 8 * 2, 1), out(16 * 8 * 2, 0xEE);
    const size_t yv = PictureLayoutBytes(true, 16, 8);
    struct Case {
        PictureView out, in;
    };
    const Case cases[] = {
        {{true, 16, 8, out.data(), yv}, {false, 16, 8, in.data(), 16 * 8 * 2}},  // subtype mismatch
        {{true, 16, 8, out.data(), yv}, {true, 16, 8, in.data(), yv - 1}},       // short input
        {{true, 16, 8, out.data(), yv - 1}, {true, 16, 8, in.data(), yv}},       // short output
        {{true, 16, 8, out.data(), yv}, {true, 0, 8, in.data(), yv}},            // no picture
        {{true, 16, 8, out.data(), yv}, {true, -16, 8, in.data(), yv}},
        {{true, 16, 8, nullptr, yv}, {true, 16, 8, in.data(), yv}},
        {{false, 16, 8, out.data(), 16 * 8 * 2}, {false, 16, 9, in.data(), 16 * 8 * 2}},
    };
    for (const Case& c : cases) {
        int32_t actual = -5;
        EXPECT_FALSE(CopyPicture(c.out, c.in, &actual));
        // A refused copy must leave the reported length alone as well; -5 is a value no successful
        // copy gives.
        EXPECT_EQ(actual, -5);
        for (uint8_t b : out.bytes) ASSERT_EQ(b, 0xEE);
    }
}

TEST(PictureCopy, PlaneLinesIgnoreEmptyRequests) {
    uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[8] = {};
    CopyPlaneLines(0, src, dst, 4, 4, 4);
    CopyPlaneLines(2, src, dst, 4, 4, 0);
    CopyPlaneLines(-1, src, dst, 4, 4, 4);
    for (uint8_t b : dst) EXPECT_EQ(b, 0);
    // Two lines of 3 bytes at a pitch of 4: the fourth byte of each line lies outside the copied
    // width and keeps its 0.
    CopyPlaneLines(2, src, dst, 4, 4, 3);
    const uint8_t want[8] = {1, 2, 3, 0, 5, 6, 7, 0};
    EXPECT_EQ(std::memcmp(dst, want, 8), 0);
}

TEST(PictureCopy, Yv12DataLengthIsThreeHalvesOfThePixels) {
    // For odd sizes the planes (half sizes rounded down) take less than w * h * 3 / 2 bytes; the
    // sample still announces w * h * 3 / 2 when its buffer holds that many.
    struct Case {
        int32_t w, h;
        size_t outSize;
        int32_t actual;
    };
    // The announced length is the smaller of w * h * 3 / 2, rounded down, and the output buffer.
    // For 7x5 that is 105 / 2 = 52, although the planes take only 35 + 6 + 6 = 47 and the buffer
    // has 64.
    const Case cases[] = {
        {16, 8, 192, 192},  // even: the two agree
        {5, 3, 22, 22},     // 15 * 3 / 2, planes 15 + 2 + 2
        {5, 3, 19, 19},     // a buffer of just the planes: no more than it holds
        {7, 5, 64, 52},
    };
    for (const Case& c : cases) {
        Buffer in(PictureLayoutBytes(true, c.w, c.h), 3), out(c.outSize, 0xEE);
        const PictureView vi{true, c.w, c.h, in.data(), PictureLayoutBytes(true, c.w, c.h)};
        const PictureView vo{true, c.w, c.h, out.data(), c.outSize};
        int32_t actual = 0;
        ASSERT_TRUE(CopyPicture(vo, vi, &actual)) << c.w << "x" << c.h;
        EXPECT_EQ(actual, c.actual) << c.w << "x" << c.h << " in " << c.outSize;
    }
}

TEST(Timeline, BreakOnlyBeyondTheLongestBridgedGap) {
    // The bound holds both ways and at the ends of the 64-bit range, with no overflow.
    struct Case {
        int64_t previous, start;
        bool brk;
    };
    // A gap of exactly kMaxInputGap is still bridged; one unit more breaks the timeline, whether
    // time runs forwards or backwards. The distance from INT64_MIN to INT64_MAX does not fit in a
    // signed 64-bit value, so a plain subtraction would overflow.
    const Case cases[] = {
        {0, kMaxInputGap, false},          {0, kMaxInputGap + 1, true},  {kMaxInputGap, 0, false},
        {kMaxInputGap + 1, 0, true},       {INT64_MIN, INT64_MAX, true}, {INT64_MAX, INT64_MIN, true},
        {INT64_MAX - 5, INT64_MAX, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsTimelineBreak(c.previous, c.start), c.brk) << c.previous << " " << c.start;
}

TEST(OutputTimeline, HandOversBetweenFrameAndFieldIndexKeepTheParityBit) {
    // The frame path takes the field index over in frames and the field path gives it back: a
    // half-built field picture (odd index) keeps its parity through both, except when every
    // target period holds one field and the two indices are one to one.
    struct Case {
        bool oneFieldPerPeriod;
        uint64_t fieldIndex, frameIndex;    // before the frame path
        uint64_t framesField, framesFrame;  // after ContinueAsFrames
        uint64_t backField;                 // after ContinueAsFields
    };
    // Seven fields become 3 frames with 1 field left over, and going back gives 3 * 2 + 1 = 7.
    // With one field per period the 7 moves across unchanged and nothing is left over.
    const Case cases[] = {
        {false, 0, 0, 0, 0, 0},  {false, 1, 0, 1, 0, 1}, {false, 6, 0, 0, 3, 6}, {false, 7, 0, 1, 3, 7},
        {false, 0, 5, 0, 5, 10}, {true, 7, 0, 0, 7, 7},  {true, 1, 0, 0, 1, 1},  {true, 0, 4, 0, 4, 4},
    };
    for (const Case& c : cases) {
        OutputTimeline t;
        t.rate = {25000, 1000, c.oneFieldPerPeriod};
        t.fieldIndex = c.fieldIndex;
        t.frameIndex = c.frameIndex;
        t.ContinueAsFrames();
        EXPECT_EQ(t.fieldIndex, c.framesField) << c.fieldIndex << " " << c.oneFieldPerPeriod;
        EXPECT_EQ(t.frameIndex, c.framesFrame) << c.fieldIndex << " " << c.oneFieldPerPeriod;
        t.ContinueAsFields();
        EXPECT_EQ(t.fieldIndex, c.backField) << c.fieldIndex << " " << c.oneFieldPerPeriod;
        // The frame index is emptied on the way back, since its frames are now counted in fields
        // and would otherwise be counted twice at the next hand-over.
        EXPECT_EQ(t.frameIndex, 0u);
    }
}

TEST(OutputTimeline, StartsAtTheFirstPictureOrOnMultiplesOfTheTarget) {
    OutputTimeline t;
    t.rate = {25000, 1000, false};  // 400000 per frame slot
    t.timelineStarting = true;
    EXPECT_TRUE(t.TakeStart());
    // TakeStart uses up the pending start, so only the first picture after a restart sets the
    // origin.
    EXPECT_FALSE(t.TakeStart());
    EXPECT_EQ(t.StartFrames(1000123, false, 1000123), 0u);
    EXPECT_EQ(t.timelineOrigin, 1000123);
    EXPECT_EQ(t.FrameTime(3), 1000123 + 1200000);
    // Aligned: origin 0, first slot at or after the given instant.
    EXPECT_EQ(t.StartFrames(1000123, true, 1000123), 3u);
    EXPECT_EQ(t.timelineOrigin, 0);
    // An instant that falls exactly on a slot takes that slot: 1200000 / 400000 is 3, not 4. The
    // earlier 1000123 lies between slots 2 and 3 and is rounded up to 3.
    EXPECT_EQ(t.StartFrames(1200000, true, 1200000), 3u);
    // The field paths align only a negative start.
    t.fieldIndex = 9;
    t.StartFields(1000123, true);
    EXPECT_EQ(t.timelineOrigin, 1000123);
    EXPECT_EQ(t.fieldIndex, 0u);
    // A negative start moves the origin to 0, so field times count up from zero; field 3 then
    // falls at 3 * 200000 = 600000.
    t.StartFields(-5, true);
    EXPECT_EQ(t.timelineOrigin, 0);
    EXPECT_EQ(t.FieldTime(3), 600000);
    EXPECT_EQ(t.FieldFrameDuration(), 400000);
    // The flag is changed without a new start, and the next calls already use it: a field now
    // lasts a whole period of 400000, and a frame built from two fields lasts 800000.
    t.rate.oneFieldPerPeriod = true;
    EXPECT_EQ(t.FieldTime(3), 1200000);
    EXPECT_EQ(t.FieldFrameDuration(), 800000);
}
