// Method 9 through DeintProcess: creation parameters, per-call re-grids,
// field numbering with history restarts, the field views handed to kmad and
// the kept lines.
#include <gtest/gtest.h>

#include <climits>

#include "DeintKmad.h"
#include "MadPictures.h"

using namespace madtest;

namespace {

// The cast is unchecked, so inst must be a non-null instance of method 9.
DeintMadHandle* HandleOf(DeintInstance* inst) { return static_cast<DeintMadHandle*>(inst->method_handle); }

TEST(MadAdapter, CreationParameters) {
    struct Case {
        std::vector<int32_t> params;
        int32_t count;
        bool null_params;
        uint32_t fourcc;
        int32_t w;
        bool ok;
        int32_t grid;
    };
    // Creation reduces the parameter to 0 or 1: 7 is stored as 1 and -3 as 0. Two parameters, a
    // null pointer with count 1, NV12 and a width of 28 are refused, and grid is not looked at for
    // those.
    const Case cases[] = {
        {{}, 0, true, kDeintFourccYV12, 64, true, 1},       {{7}, 1, false, kDeintFourccYV12, 64, true, 1},
        {{-3}, 1, false, kDeintFourccYV12, 64, true, 0},    {{0}, 1, false, kDeintFourccYV12, 64, true, 0},
        {{1, 1}, 2, false, kDeintFourccYV12, 64, false, 0}, {{}, 1, true, kDeintFourccYV12, 64, false, 0},
        {{}, 0, true, kDeintFourccNV12, 64, false, 0},      {{}, 0, true, kDeintFourccYV12, 28, false, 0},
    };
    for (const Case& c : cases) {
        DeintInstance* inst =
            DeintCreate(kDeintMethodKmad, c.w, 48, c.fourcc, c.null_params ? nullptr : c.params.data(), c.count);
        EXPECT_EQ(inst != nullptr, c.ok) << c.count;
        if (inst) {
            EXPECT_EQ(HandleOf(inst)->grid_mode, c.grid);
            EXPECT_EQ(HandleOf(inst)->last_field, -1);
            // Starting from -1, which no case expects, makes the check fail if MadGetInfo leaves
            // the value unwritten.
            int32_t gx = -1;
            MadGetInfo(HandleOf(inst)->context, nullptr, nullptr, &gx, nullptr);
            EXPECT_EQ(gx, c.grid);
        }
        DeintDestroy(inst);
    }
}

// One instance with three woven pictures and two outputs.
struct Rig {
    static constexpr int32_t kW = 64, kH = 48;
    Pic prev{kW, kH, kW}, cur{kW, kH, kW}, next{kW, kH, kW}, out1{kW, kH, kW}, out2{kW, kH, kW};
    DeintInstance* inst;
    // The shifts 0, 2 and 4 move the texture from picture to picture, so the fields differ in
    // motion as well as in noise. grid is passed by the address of this argument, which is valid
    // just during construction.
    explicit Rig(int32_t grid = 1) {
        Rng rng(21);
        FillTextured(prev, rng, 0);
        FillTextured(cur, rng, 2);
        FillTextured(next, rng, 4);
        inst = DeintCreate(kDeintMethodKmad, kW, kH, kDeintFourccYV12, &grid, 1);
    }
    ~Rig() { DeintDestroy(inst); }
    MadContext* ctx() const { return HandleOf(inst)->context; }
    DeintFrameDesc Desc(int32_t seq, bool o1, bool o2, uint32_t flags = 1) const {
        DeintFrameDesc d = deinttest::EmptyDesc();
        if (o1) d.output1 = out1.pic.Out();
        if (o2) d.output2 = out2.pic.Out();
        d.previous = prev.pic.In();
        d.current = cur.pic.In();
        d.next = next.pic.In();
        d.in_stride = d.out_stride = kW;
        d.deint_flags = flags;
        d.sequence = seq;
        return d;
    }
    // Runs one call and tells whether kmad's history was restarted.
    bool Restarted(const DeintFrameDesc& d) const {
        // Clearing the flag by hand first means that a 1 read afterwards was set during this very
        // call and is not left over from creation or an earlier break.
        ctx()->history_empty = 0;
        EXPECT_EQ(DeintProcess(inst, &d), 0);
        return ctx()->history_empty == 1;
    }
};

TEST(MadAdapter, FieldNumbersAndHistoryRestarts) {
    Rig r;
    // output1 is field 2 * sequence and output2 is field 2 * sequence + 1. A call continues the
    // history when its first requested field is one above last_field, which starts at -1.
    EXPECT_FALSE(r.Restarted(r.Desc(0, true, true)));  // fields 0 and 1
    EXPECT_EQ(HandleOf(r.inst)->last_field, 1);
    EXPECT_FALSE(r.Restarted(r.Desc(1, true, false)));  // field 2
    EXPECT_FALSE(r.Restarted(r.Desc(1, false, true)));  // field 3 continues
    EXPECT_TRUE(r.Restarted(r.Desc(2, false, true)));   // field 5 after 3: break
    EXPECT_EQ(HandleOf(r.inst)->last_field, 5);
    // Field 7 after 5: asking for output2 alone skips a field each time, so each such call is a
    // break.
    EXPECT_TRUE(r.Restarted(r.Desc(3, false, true)));
    EXPECT_TRUE(r.Restarted(r.Desc(9, true, true)));  // a gap in the sequence
    // Field 20 follows 19, the second field of sequence 9.
    EXPECT_FALSE(r.Restarted(r.Desc(10, true, true)));
    // A flush restarts the history.
    r.ctx()->history_empty = 0;
    EXPECT_EQ(DeintFlush(r.inst), 0);
    EXPECT_EQ(r.ctx()->history_empty, 1);
    // The flush leaves the number alone: 21 is still 2 * 10 + 1 from the last call.
    EXPECT_EQ(HandleOf(r.inst)->last_field, 21);
}

TEST(MadAdapter, FirstFieldContinuesOnlyWhenNumberedZero) {
    Rig r;
    // Sequence 3 makes this field 6, which does not follow the initial -1.
    EXPECT_TRUE(r.Restarted(r.Desc(3, true, false)));
    Rig s;
    EXPECT_TRUE(s.Restarted(s.Desc(0, false, true)));  // field 1 first
}

TEST(MadAdapter, FieldNumbersWrapAroundWithoutBreaks) {
    Rig r;
    // Doubling wraps in 32 bits: INT32_MAX - 1 gives fields -4 and -3, INT32_MAX gives -2 and -1,
    // INT32_MIN gives 0 and 1. This first call jumps from -1 to -4, so its result is not checked.
    r.Restarted(r.Desc(INT32_MAX - 1, true, true));
    EXPECT_FALSE(r.Restarted(r.Desc(INT32_MAX, true, true)));
    EXPECT_FALSE(r.Restarted(r.Desc(INT32_MIN, true, true)));
    EXPECT_FALSE(r.Restarted(r.Desc(INT32_MIN + 1, true, true)));
    // A negative odd sequence keeps the parities the flags give.
    DeintFrameDesc d = r.Desc(-3, true, true, 0);
    DeintProcess(r.inst, &d);
    const Rows o1 = r.out1.PlaneRows(0), o2 = r.out2.PlaneRows(0), c = r.cur.PlaneRows(0);
    // With flag bit 0 clear, output1 keeps the odd rows and output2 the even ones, although the
    // sequence is negative. The height of 48 is even, so y + 1 stays in range.
    for (size_t y = 0; y < c.size(); y += 2) {
        EXPECT_EQ(o1[y + 1], c[y + 1]);  // output1 keeps the bottom field
        EXPECT_EQ(o2[y], c[y]);
    }
}

TEST(MadAdapter, PerCallParameterRegrids) {
    Rig r(1);
    DeintFrameDesc d = r.Desc(0, true, false);
    const int32_t five = 5, one = 1, zero = 0, two[2] = {0, 0};
    d.params = &five;
    d.param_count = 1;
    // The address of the block array serves as the sign of a re-grid. It is compared but not
    // dereferenced, as the old array may be gone by then.
    MadBlockRecord* before = r.ctx()->blocks;
    DeintProcess(r.inst, &d);
    EXPECT_EQ(HandleOf(r.inst)->grid_mode, 5);
    EXPECT_NE(r.ctx()->blocks, before);  // re-gridded although the grid stays fine
    EXPECT_EQ(r.ctx()->coarse_grid_x, 0);
    // 5 and 1 both mean the fine grid, but the per-call value is stored as given, so the change
    // from 5 to 1 still re-grids.
    d.params = &one;
    before = r.ctx()->blocks;
    DeintProcess(r.inst, &d);
    EXPECT_EQ(HandleOf(r.inst)->grid_mode, 1);
    EXPECT_NE(r.ctx()->blocks, before);
    // Had these two zeros been taken, the mode would have become 0.
    d.params = two;
    d.param_count = 2;  // ignored
    DeintProcess(r.inst, &d);
    EXPECT_EQ(HandleOf(r.inst)->grid_mode, 1);
    // A failed re-grid is retried by the next call.
    d.params = &zero;
    d.param_count = 1;
    MadFailAllocationAfter(1);
    DeintProcess(r.inst, &d);
    MadFailAllocationAfter(0);
    EXPECT_EQ(HandleOf(r.inst)->grid_mode, 1);
    EXPECT_EQ(r.ctx()->coarse_grid_x, 0);
    // After the failure the stored mode is still 1 and so still differs from the requested 0; the
    // same descriptor therefore starts the re-grid again, now with allocations working.
    DeintProcess(r.inst, &d);
    EXPECT_EQ(HandleOf(r.inst)->grid_mode, 0);
    EXPECT_EQ(r.ctx()->coarse_grid_x, 1);
}

// The adapter's outputs equal kmad called directly with the views the
// method describes.
void ExpectSameAsDirect(bool with_prev, bool with_next, uint32_t flags) {
    SCOPED_TRACE(::testing::Message() << "prev " << with_prev << " next " << with_next << " flags " << flags);
    Rig r;
    // Sequence 0 with both outputs gives fields 0 and 1, which continue from a new instance
    // without a break, just as the directly driven context sees them.
    DeintFrameDesc d = r.Desc(0, true, true, flags);
    if (!with_prev) d.previous = {nullptr, nullptr, nullptr, nullptr};
    if (!with_next) d.next = {nullptr, nullptr, nullptr, nullptr};
    ASSERT_EQ(DeintProcess(r.inst, &d), 0);
    MadContext* ctx = MadCreate(Rig::kW, Rig::kH, 1, 1);
    Pic o1(Rig::kW, Rig::kH, Rig::kW), o2(Rig::kW, Rig::kH, Rig::kW);
    const int p = int(flags & 1);
    const int first = p ? 0 : 1;  // parity of the field output1 keeps (0 top)
    const MadFieldView none{nullptr, nullptr, nullptr, 0};
    // The first output takes its neighbours of opposite parity from the previous and the current
    // picture. Without a previous picture the current one's field moves up to a and b is absent.
    MadFieldView k = r.cur.Field(first), a = with_prev ? r.prev.Field(1 - first) : r.cur.Field(1 - first),
                 b = with_prev ? r.cur.Field(1 - first) : none;
    MadFieldView v1 = o1.Whole();
    MadProcessField(ctx, &v1, &k, &a, &b, first);
    // The second output keeps the other parity: a is the field just kept and b comes from the next
    // picture. It must run second on the same context, because the first field leaves counters
    // that the second starts from.
    k = r.cur.Field(1 - first);
    a = r.cur.Field(first);
    b = with_next ? r.next.Field(first) : none;
    MadFieldView v2 = o2.Whole();
    MadProcessField(ctx, &v2, &k, &a, &b, 1 - first);
    for (int pl = 0; pl < 3; ++pl) {
        EXPECT_EQ(r.out1.PlaneRows(pl), o1.PlaneRows(pl)) << "plane " << pl;
        EXPECT_EQ(r.out2.PlaneRows(pl), o2.PlaneRows(pl)) << "plane " << pl;
    }
    MadDestroy(ctx);
}

TEST(MadAdapter, ViewsOfBothOutputs) {
    for (uint32_t flags : {1u, 0u})
        for (bool prev : {true, false})
            for (bool next : {true, false}) ExpectSameAsDirect(prev, next, flags);
}

TEST(MadAdapter, SynthesisedRowsOnlyLeaveKeptLines) {
    Rig r;
    for (int pl = 0; pl < 3; ++pl) {
        r.out1.plane(pl).FillConst(0xEE);
        r.out2.plane(pl).FillConst(0xDD);
    }
    // Bits 2 and 4 turn off the copying of kept rows for output1 and output2 respectively.
    DeintFrameDesc d = r.Desc(0, true, true, 1 | 2 | 4);
    DeintProcess(r.inst, &d);
    const Rows o1 = r.out1.PlaneRows(0), o2 = r.out2.PlaneRows(0);
    for (size_t y = 0; y < o1.size(); ++y) {
        const bool kept1 = (y & 1) == 0;
        // A kept row must still hold the fill in full and a synthesised row must not, hence the
        // comparison of two booleans.
        EXPECT_EQ(o1[y] == std::vector<uint8_t>(64, 0xEE), kept1) << y;
        EXPECT_EQ(o2[y] == std::vector<uint8_t>(64, 0xDD), !kept1) << y;
    }
}

TEST(MadAdapter, OddInputStrideFallsBackToLineAveraging) {
    // A field view cannot describe an odd stride: doubled it is 130, which implies chroma rows 65
    // apart, while the real distance is 2 * (65 >> 1) = 64.
    const int32_t w = 64, h = 48, s = 65;
    Pic cur(w, h, s), out(w, h, w), ref(w, h, w);
    Rng rng(22);
    FillTextured(cur, rng);
    DeintInstance* inst = DeintCreate(kDeintMethodKmad, w, h, kDeintFourccYV12, nullptr, 0);
    DeintInstance* bob = DeintCreate(kDeintMethodBob, w, h, kDeintFourccYV12, nullptr, 0);
    DeintFrameDesc d = deinttest::EmptyDesc();
    d.output1 = out.pic.Out();
    d.current = cur.pic.In();
    d.previous = cur.pic.In();
    d.in_stride = s;
    d.out_stride = w;
    d.deint_flags = 1;
    EXPECT_EQ(DeintProcess(inst, &d), 0);
    // Just the output changes, so both methods get the same input, flags and strides.
    d.output1 = ref.pic.Out();
    EXPECT_EQ(DeintProcess(bob, &d), 0);
    for (int pl = 0; pl < 3; ++pl) EXPECT_EQ(out.PlaneRows(pl), ref.PlaneRows(pl));
    EXPECT_TRUE(cur.Intact());
    DeintDestroy(inst);
    DeintDestroy(bob);
}

TEST(MadAdapter, OddInputStrideWritesTheLastRowOfAnOddHeight) {
    // Line averaging of an odd number of rows: the row below the last kept
    // pair is written like every other row of the fall-back, a missing row as
    // a copy of the kept row above it, a kept row as a copy when the kept lines
    // are copied. 721x481 has an odd luma height, 721x483 odd chroma heights too.
    struct Case {
        int32_t h;
        int output;
        uint32_t flags;
    };
    const Case cases[] = {{481, 0, 6 | 0}, {481, 1, 6 | 1}, {481, 0, 0}, {481, 0, 1}, {481, 1, 1 | 4},
                          {483, 0, 6 | 0}, {483, 1, 6 | 1}, {483, 0, 1}, {483, 1, 0}};
    const int32_t w = 721, s = 721;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.h << " output " << c.output << " flags " << c.flags);
        Pic cur(w, c.h, s), out(w, c.h, w);
        Rng rng(23);
        FillTextured(cur, rng);
        for (int pl = 0; pl < 3; ++pl) out.plane(pl).FillConst(0xA5);
        DeintInstance* inst = DeintCreate(kDeintMethodKmad, w, c.h, kDeintFourccYV12, nullptr, 0);
        ASSERT_NE(inst, nullptr);
        DeintFrameDesc d = deinttest::EmptyDesc();
        (c.output == 0 ? d.output1 : d.output2) = out.pic.Out();
        d.previous = d.current = d.next = cur.pic.In();
        d.in_stride = s;
        d.out_stride = w;
        d.deint_flags = c.flags;
        d.sequence = 3;
        EXPECT_EQ(DeintProcess(inst, &d), 0);
        // p = 1 keeps the even rows and p = 0 the odd ones, so the second output has the opposite
        // p of the first. Flag value 2 stops the copying for output 0 and 4 for output 1.
        const int p = int(c.flags & 1u) ^ c.output;
        const int copy = (c.flags & (2u << c.output)) != 0 ? 0 : 1;
        for (int pl = 0; pl < 3; ++pl) {
            const Rows src = cur.PlaneRows(pl);
            // Starting from the fill value makes an unwanted write into an uncopied kept row show
            // up as a difference.
            Rows expected(src.size(), std::vector<uint8_t>(src[0].size(), 0xA5));
            deinttest::RefBob(expected, src, p, copy);
            const size_t last = src.size() - 1;
            // With an odd count the last row has an even number, such as 480 of 481 rows. It is a
            // missing row for p = 0 and a kept row for p = 1.
            if ((src.size() & 1) != 0) {
                if (p == 0)
                    expected[last] = src[last - 1];
                else if (copy)
                    expected[last] = src[last];
            }
            const Rows got = out.PlaneRows(pl);
            for (size_t r = 0; r < got.size(); ++r) EXPECT_EQ(got[r], expected[r]) << "plane " << pl << " row " << r;
        }
        EXPECT_TRUE(out.Intact());
        DeintDestroy(inst);
    }
}

}  // namespace
