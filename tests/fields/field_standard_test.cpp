// The Standard field path through a running graph: interlaced YV12 converted field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FieldRig.h"

using namespace fieldtest;

namespace {

constexpr REFERENCE_TIME kLead = 80000;

// What the path is expected to do with a stream: the source field of every output field, and
// whether it is a plain copy (same parity) or synthesised around that field.
struct FieldPlan {
    std::vector<FieldSource> source;
    std::vector<bool> copied;
    std::vector<int> parity;  // parity of each output field
};

struct Rate {
    int64_t num, den;
};

FieldPlan PlanStandard(const std::vector<REFERENCE_TIME>& starts, const std::vector<bool>& tff, Rate target,
                       bool refresh) {
    FieldPlan plan;
    const int64_t fieldDen = refresh ? 2 * target.den : target.den;
    const int fieldOrder = tff[0] ? 1 : 0;
    uint64_t m = 0;
    for (size_t k = 0; k < starts.size(); ++k) {
        const REFERENCE_TIME s = starts[k];
        const int first = tff[k] ? 1 : 0;
        const REFERENCE_TIME mid = k > 0 ? (starts[k - 1] + s) / 2 : s;
        for (; FieldTime(m, target.num, fieldDen) - kLead <= s; ++m) {
            const bool fromHeld = k > 0 && FieldTime(m, target.num, fieldDen) - kLead <= mid;
            const FieldSource src =
                fromHeld ? FieldSource{static_cast<int>(k - 1), 1 - first} : FieldSource{static_cast<int>(k), first};
            const int parity = (m & 1) == 0 ? fieldOrder : 1 - fieldOrder;
            plan.source.push_back(src);
            plan.parity.push_back(parity);
            plan.copied.push_back(src.parity == parity);
        }
    }
    return plan;
}

struct StandardCase {
    const char* name;
    Rate input;
    REFERENCE_TIME target;
    Rate output;
    bool tff;
    bool refresh;
};

const StandardCase kCases[] = {
    {"25i to 25 tff", {25, 1}, 400000, {25000, 1000}, true, false},
    {"25i to 25 bff", {25, 1}, 400000, {25000, 1000}, false, false},
    {"25i to 29.97 tff", {25, 1}, 333667, {30000, 1001}, true, false},
    {"25i to 29.97 bff", {25, 1}, 333667, {30000, 1001}, false, false},
    {"29.97i to 25 tff", {30000, 1001}, 400000, {25000, 1000}, true, false},
    {"25i to 50 tff", {25, 1}, 200000, {50000, 1000}, true, false},
    {"25i refresh 25 tff", {25, 1}, 400000, {25000, 1000}, true, true},
};

REFERENCE_TIME InputStart(int k, Rate r) { return kvtest::SlotTime(static_cast<uint64_t>(k), r.num, r.den); }

}  // namespace

TEST(FieldStandard, PlanOfTheCommonConversions) {
    // 25i to 29.97 top field first: fields 0-3 copied, 4-9 synthesised (4 around the second
    // field of picture 1, 5 around the first field of picture 2), 10-12 copied.
    std::vector<REFERENCE_TIME> starts;
    for (int k = 0; k < 8; ++k) starts.push_back(400000LL * k);
    const FieldPlan plan = PlanStandard(starts, std::vector<bool>(8, true), {30000, 1001}, false);
    ASSERT_GE(plan.source.size(), 13u);
    for (size_t m = 0; m < 13; ++m) EXPECT_EQ(plan.copied[m], m < 4 || m >= 10) << m;
    EXPECT_EQ(plan.source[4], (FieldSource{1, 0}));
    EXPECT_EQ(plan.source[5], (FieldSource{2, 1}));
}

TEST(FieldStandard, EveryOutputFieldComesFromTheNearestInputField) {
    const Planes g{64, 48};
    for (const StandardCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const DWORD flags = KVFR_FLAG_REALTIME | (c.refresh ? KVFR_FLAG_SPECIFY_REFRESH_RATE : 0u);
        StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, c.target, flags));
        ASSERT_TRUE(rig.ok);
        const int pictures = 12;
        std::vector<REFERENCE_TIME> starts;
        for (int k = 0; k < pictures; ++k) {
            starts.push_back(InputStart(k, c.input));
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), starts[k], InputStart(k + 1, c.input), c.tff)),
                      S_OK);
        }
        const auto out = rig.Finish();
        const FieldPlan plan = PlanStandard(starts, std::vector<bool>(pictures, c.tff), c.output, c.refresh);
        // Only whole pictures go out; the last half-built one is dropped at the end of the stream.
        ASSERT_EQ(out.size(), plan.source.size() / 2);
        const int64_t fieldDen = c.refresh ? 2 * c.output.den : c.output.den;
        for (size_t j = 0; j < out.size(); ++j) {
            EXPECT_EQ(out[j].start, FieldTime(2 * j, c.output.num, fieldDen)) << j;
            EXPECT_EQ(out[j].stop, FieldTime(2 * j + 2, c.output.num, fieldDen)) << j;
            EXPECT_EQ(out[j].actual, static_cast<LONG>(g.Bytes()));
            for (size_t f = 2 * j; f < 2 * j + 2; ++f) {
                const FieldSource got = FlatSourceOf(out[j], g, plan.parity[f]);
                EXPECT_EQ(got, plan.source[f]) << "field " << f << " got " << got.picture << "/" << got.parity;
            }
        }
    }
}

TEST(FieldStandard, CopiedFieldsAreWovenExactly) {
    // Textured pictures: a field whose parity matches is the input's rows byte for byte.
    const Planes g{64, 48};
    for (bool tff : {true, false}) {
        for (REFERENCE_TIME target : {REFERENCE_TIME{400000}, REFERENCE_TIME{333667}}) {
            SCOPED_TRACE(std::string(tff ? "tff " : "bff ") + std::to_string(target));
            const Rate output = target == 400000 ? Rate{25000, 1000} : Rate{30000, 1001};
            StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, target, KVFR_FLAG_REALTIME));
            ASSERT_TRUE(rig.ok);
            const int pictures = 10;
            std::vector<std::vector<BYTE>> in;
            std::vector<REFERENCE_TIME> starts;
            for (int k = 0; k < pictures; ++k) {
                in.push_back(RandomPicture(g, 100 + k));
                starts.push_back(400000LL * k);
                ASSERT_EQ(rig.source->Push(Picture(in.back(), starts[k], starts[k] + 400000, tff)), S_OK);
            }
            const auto out = rig.Finish();
            const FieldPlan plan = PlanStandard(starts, std::vector<bool>(pictures, tff), output, false);
            ASSERT_EQ(out.size(), plan.source.size() / 2);
            size_t copies = 0;
            for (size_t f = 0; f < 2 * out.size(); ++f) {
                if (!plan.copied[f]) continue;
                ++copies;
                EXPECT_TRUE(SameField(out[f / 2], in[plan.source[f].picture], g, plan.parity[f])) << "field " << f;
            }
            EXPECT_GT(copies, 0u);
            // At the same rate every output picture is an input picture, woven back whole.
            if (target == 400000) {
                ASSERT_EQ(out.size(), static_cast<size_t>(pictures - 1));
                for (size_t j = 0; j < out.size(); ++j)
                    EXPECT_TRUE(std::equal(in[j].begin(), in[j].end(), out[j].bytes.begin())) << j;
            }
        }
    }
}

TEST(FieldStandard, EachPictureGoesOutWhenTheNextOneArrives) {
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
    EXPECT_EQ(rig.sink->SampleCount(), 0u);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), S_OK);
    EXPECT_EQ(rig.sink->SampleCount(), 1u);
    // A picture that starts before the held one is dropped without output.
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 2), 200000, 600000, true)), S_OK);
    EXPECT_EQ(rig.sink->SampleCount(), 1u);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 3), 800000, 1200000, true)), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(FlatSourceOf(out[1], g, 1), (FieldSource{1, 1}));
    EXPECT_EQ(FlatSourceOf(out[1], g, 0), (FieldSource{1, 0}));
}

TEST(FieldStandard, FieldOrderIsLatchedAtTheStart) {
    // The stream starts top field first and turns bottom field first: output parities keep the
    // latched order, the source fields follow each sample's own flag.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME));
    ASSERT_TRUE(rig.ok);
    const bool tff[] = {true, true, false, false, false};
    for (int k = 0; k < 5; ++k)
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), 400000LL * k, 400000LL * (k + 1), tff[k])), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 4u);
    // Picture 1 (held when picture 2 arrives) is read in picture 2's order: its second field
    // is now its top field; picture 2's first field is its bottom one.
    EXPECT_EQ(FlatSourceOf(out[0], g, 1), (FieldSource{0, 1}));
    EXPECT_EQ(FlatSourceOf(out[0], g, 0), (FieldSource{0, 0}));
    EXPECT_EQ(FlatSourceOf(out[1], g, 1), (FieldSource{1, 1}));
    EXPECT_EQ(FlatSourceOf(out[1], g, 0), (FieldSource{1, 1}));  // bottom rows synthesised around it
    EXPECT_EQ(FlatSourceOf(out[2], g, 1), (FieldSource{2, 0}));  // top rows synthesised
    EXPECT_EQ(FlatSourceOf(out[2], g, 0), (FieldSource{2, 1}));  // cross: held's second field
}

TEST(FieldStandard, MotionAdaptiveMethodByDefault) {
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, 333667, 0));
    ASSERT_TRUE(rig.ok);
    const int pictures = 10;
    std::vector<std::vector<BYTE>> in;
    std::vector<REFERENCE_TIME> starts;
    for (int k = 0; k < pictures; ++k) {
        in.push_back(RandomPicture(g, 7 + k));
        starts.push_back(400000LL * k);
        ASSERT_EQ(rig.source->Push(Picture(in.back(), starts[k], starts[k] + 400000, true)), S_OK);
    }
    const auto out = rig.Finish();
    const FieldPlan plan = PlanStandard(starts, std::vector<bool>(pictures, true), {30000, 1001}, false);
    ASSERT_EQ(out.size(), plan.source.size() / 2);
    for (size_t f = 0; f < 2 * out.size(); ++f) {
        if (plan.copied[f]) {
            EXPECT_TRUE(SameField(out[f / 2], in[plan.source[f].picture], g, plan.parity[f])) << f;
        }
    }
}

TEST(FieldStandard, WithoutTheDeinterlacerThePictureFails) {
    // Pictures smaller than the motion-adaptive method serves: the deinterlacer cannot be made.
    StreamRig rig(InterlacedYv12(16, 16), Settings(KVFR_MODE_STANDARD, 400000, 0));
    ASSERT_TRUE(rig.ok);
    const Planes g{16, 16};
    EXPECT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), E_FAIL);
    EXPECT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), E_FAIL);
    EXPECT_EQ(rig.sink->SampleCount(), 0u);
}

TEST(FieldStandard, OddPlaneRowCountsEndWithAWrittenRow) {
    // A plane with an odd row count ends with a top-field row: a copied top field covers it,
    // otherwise it repeats the row above. 64x50: 25 chroma rows; 64x51: 51 luma and 25 chroma
    // rows; 64x49: 49 luma rows.
    for (const Planes g : {Planes{64, 50}, Planes{64, 51}, Planes{64, 49}}) {
        for (REFERENCE_TIME target : {REFERENCE_TIME{400000}, REFERENCE_TIME{333667}}) {
            SCOPED_TRACE(std::to_string(g.h) + " " + std::to_string(target));
            const Rate output = target == 400000 ? Rate{25000, 1000} : Rate{30000, 1001};
            StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_STANDARD, target, KVFR_FLAG_REALTIME));
            ASSERT_TRUE(rig.ok);
            const int pictures = 8;
            std::vector<REFERENCE_TIME> starts;
            for (int k = 0; k < pictures; ++k) {
                starts.push_back(400000LL * k);
                ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), starts[k], starts[k] + 400000, true)), S_OK);
            }
            const auto out = rig.Finish();
            const FieldPlan plan = PlanStandard(starts, std::vector<bool>(pictures, true), output, false);
            ASSERT_EQ(out.size(), plan.source.size() / 2);
            size_t repeated = 0;
            for (size_t j = 0; j < out.size(); ++j) {
                const size_t top = plan.parity[2 * j] == 1 ? 2 * j : 2 * j + 1;
                for (int p = 0; p < 3; ++p) {
                    const LONG n = g.Rows(p);
                    if ((n & 1) == 0) continue;
                    const auto row = [&](LONG r) { return out[j].bytes.begin() + static_cast<ptrdiff_t>(g.Row(p, r)); };
                    if (plan.copied[top]) {
                        EXPECT_EQ(*(row(n - 1) + 5), FlatValue(plan.source[top].picture, 1, p)) << j;
                    } else {
                        ++repeated;
                        EXPECT_TRUE(std::equal(row(n - 1), row(n - 1) + g.Width(p), row(n - 2))) << j << " plane " << p;
                    }
                }
            }
            EXPECT_EQ(repeated > 0, target != 400000);
        }
    }
}

TEST(FieldStandard, SpecifiedRefreshRateRunsTheFieldsAtTheTarget) {
    // 25i to a target of 25 with "Specify Refresh Rate": one field per 400000, pictures of 800000.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h),
                  Settings(KVFR_MODE_STANDARD, 400000, KVFR_FLAG_REALTIME | KVFR_FLAG_SPECIFY_REFRESH_RATE));
    ASSERT_TRUE(rig.ok);
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), 400000LL * k, 400000LL * (k + 1), true)), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 3u);
    for (size_t j = 0; j < out.size(); ++j) {
        EXPECT_EQ(out[j].start, static_cast<REFERENCE_TIME>(800000 * j));
        EXPECT_EQ(out[j].stop, static_cast<REFERENCE_TIME>(800000 * (j + 1)));
        EXPECT_EQ(FlatSourceOf(out[j], g, 1), (FieldSource{static_cast<int>(2 * j), 1})) << j;
    }
}

TEST(FieldStandard, LateFieldsAreSkippedInPairsUnderAClockInRealtime) {
    TestClock clock;
    IReferenceClock* ref = clock.get();
    const Planes g{64, 48};
    for (bool realtime : {true, false}) {
        StreamSettings s = Settings(KVFR_MODE_STANDARD, 400000, realtime ? KVFR_FLAG_REALTIME : 0u);
        s.clock = ref;
        StreamRig rig(InterlacedYv12(g.w, g.h), s);
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 4000000, 4400000, true)), S_OK);
        const auto out = rig.Finish();
        if (realtime) {
            // The half-built picture 0 keeps its first field and is completed at the first odd
            // field not behind: Tf(m) - 80000 + 600000 > 4000000 first for m = 19.
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].start, 3600000);
            EXPECT_EQ(out[0].stop, 4000000);
            EXPECT_EQ(FlatSourceOf(out[0], g, 1), (FieldSource{0, 1}));
        } else {
            EXPECT_EQ(out.size(), 10u);
        }
    }
}
