// The Interpolate field path through a running graph: every output field computed by the
// motion-compensated engine in field mode at its own instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FieldRig.h"

using namespace fieldtest;

TEST(FieldInterpolate, FieldsAtTheirInstantsBetweenTheFieldsAroundThem) {
    const Planes g{64, 48};
    struct Case {
        REFERENCE_TIME target;
        int64_t num, den;  // field instants: m * den * 10^7 / (2 num)
        bool tff;
        DWORD flags;
    };
    const Case cases[] = {
        {400000, 25000, 1000, true, 0},  // 25i -> 25: every field at an input field's instant
        {400000, 25000, 1000, false, 0},
        {200000, 50000, 1000, true, 0},  // 25i -> 50: fields halfway between input fields
        {333667, 30000, 1001, true, 0},  // 25i -> 29.97
        {333667, 30000, 1001, false, 0},
        // "Specify Refresh Rate": one field per target period, output pictures of two periods.
        {200000, 50000, 2000, true, KVFR_FLAG_SPECIFY_REFRESH_RATE},
        {333667, 30000, 2002, false, KVFR_FLAG_SPECIFY_REFRESH_RATE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + (c.tff ? " tff " : " bff ") + std::to_string(c.flags));
        StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, c.target, c.flags));
        ASSERT_TRUE(rig.ok);
        const int pictures = 8;
        std::vector<REFERENCE_TIME> starts;
        for (int k = 0; k < pictures; ++k) {
            starts.push_back(400000LL * k);
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), starts[k], starts[k] + 400000, c.tff)), S_OK);
        }
        const auto out = rig.Finish();
        const auto plan = PlanInterpolate(starts, c.tff, c.num, c.den);
        ASSERT_EQ(out.size(), plan.size() / 2);
        for (size_t j = 0; j < out.size(); ++j) {
            EXPECT_EQ(out[j].start, FieldTime(2 * j, c.num, c.den));
            EXPECT_EQ(out[j].stop, FieldTime(2 * j + 2, c.num, c.den));
            EXPECT_EQ(out[j].actual, static_cast<LONG>(g.Bytes()));
            for (size_t m = 2 * j; m < 2 * j + 2; ++m) {
                const PlannedField& f = plan[m];
                ASSERT_FALSE(f.copy);
                const int expected = FlatBlend(FlatValue(f.a.picture, f.a.parity, 0),
                                               FlatValue(f.b.picture, f.b.parity, 0), f.time, f.base);
                std::string why;
                EXPECT_TRUE(LumaFieldIs(out[j].bytes, g, f.parity, expected, &why)) << "field " << m << ": " << why;
            }
        }
        // 25i -> 25: the output pictures are the input pictures.
        if (c.target == 400000) {
            for (size_t j = 0; j < out.size(); ++j) {
                EXPECT_EQ(FlatSourceOf(out[j], g, 1), (FieldSource{static_cast<int>(j), 1})) << j;
                EXPECT_EQ(FlatSourceOf(out[j], g, 0), (FieldSource{static_cast<int>(j), 0})) << j;
            }
        }
    }
}

TEST(FieldInterpolate, DistantFieldsAreCopiedNotInterpolated) {
    // A gap of five output pictures: each pair of fields lies more than one output picture apart.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, 400000, 0));
    ASSERT_TRUE(rig.ok);
    const std::vector<REFERENCE_TIME> starts = {0, 2000000, 2400000};
    for (size_t k = 0; k < starts.size(); ++k)
        ASSERT_EQ(
            rig.source->Push(Picture(FlatFieldPicture(g, static_cast<int>(k)), starts[k], starts[k] + 400000, true)),
            S_OK);
    const auto out = rig.Finish();
    const auto plan = PlanInterpolate(starts, true, 25000, 1000);
    ASSERT_EQ(out.size(), 6u);
    for (size_t m = 0; m < 10; ++m) {
        ASSERT_TRUE(plan[m].copy) << m;
        // Copied whole, chroma included, into the output field's parity.
        EXPECT_EQ(FlatSourceOf(out[m / 2], g, plan[m].parity), plan[m].a) << "field " << m;
    }
    EXPECT_EQ(plan[4].a, (FieldSource{0, 1}));
    EXPECT_EQ(plan[5].a, (FieldSource{0, 0}));
    // The last pair is interpolated again.
    EXPECT_FALSE(plan[10].copy);
}

TEST(FieldInterpolate, LateOutputPicturesAreSkippedUnderAClock) {
    TestClock clock;
    IReferenceClock* ref = clock.get();
    const Planes g{64, 48};
    for (bool withClock : {true, false}) {
        StreamSettings s = Settings(KVFR_MODE_INTERPOLATE, 400000, 0);
        s.clock = withClock ? ref : nullptr;
        StreamRig rig(InterlacedYv12(g.w, g.h), s);
        ASSERT_TRUE(rig.ok);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 400000, true)), S_OK);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 400000, 800000, true)), S_OK);
        ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 2), 4000000, 4400000, true)), S_OK);
        const auto out = rig.Finish();
        if (withClock) {
            // Fields 2 to 17 lie more than three field periods before the new picture.
            ASSERT_EQ(out.size(), 2u);
            EXPECT_EQ(out[1].start, 3600000);
            EXPECT_EQ(out[1].stop, 4000000);
            EXPECT_EQ(FlatSourceOf(out[1], g, 1), (FieldSource{1, 0}));
            EXPECT_EQ(FlatSourceOf(out[1], g, 0), (FieldSource{1, 0}));
        } else {
            ASSERT_EQ(out.size(), 10u);
            for (size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j].start, static_cast<REFERENCE_TIME>(400000 * j));
        }
    }
}

TEST(FieldInterpolate, OddPlaneRowCountsEndWithAWrittenRow) {
    // The engine leaves the last (top-field) row of a plane with an odd row count to the path,
    // which repeats the row above: 64x50 has 25 chroma rows, 64x51 also 51 luma rows.
    for (const Planes g : {Planes{64, 50}, Planes{64, 51}}) {
        SCOPED_TRACE(g.h);
        StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, 200000, 0));
        ASSERT_TRUE(rig.ok);
        for (int k = 0; k < 4; ++k)
            ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, k), 400000LL * k, 400000LL * (k + 1), true)), S_OK);
        const auto out = rig.Finish();
        ASSERT_EQ(out.size(), 6u);
        for (size_t j = 0; j < out.size(); ++j)
            for (int p = 0; p < 3; ++p) {
                const LONG n = g.Rows(p);
                if ((n & 1) == 0) continue;
                const auto row = [&](LONG r) { return out[j].bytes.begin() + static_cast<ptrdiff_t>(g.Row(p, r)); };
                EXPECT_TRUE(std::equal(row(n - 1), row(n - 1) + g.Width(p), row(n - 2)))
                    << "picture " << j << " plane " << p;
            }
    }
}

TEST(FieldInterpolate, EnginePairIndicesFollowThePictures) {
    // Consecutive pairs carry consecutive numbers: a stream interpolated in one piece gives the
    // same pictures as the same stream after a dropped (out of order) picture that restarts nothing.
    const Planes g{64, 48};
    std::vector<std::vector<BYTE>> in;
    for (int k = 0; k < 4; ++k) in.push_back(RandomPicture(g, 70 + k));
    auto run = [&](bool withDropped) {
        StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, 200000, 0));
        EXPECT_TRUE(rig.ok);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(rig.source->Push(Picture(in[k], 400000LL * k, 400000LL * (k + 1), true)), S_OK);
            if (withDropped && k == 1) {
                EXPECT_EQ(rig.source->Push(Picture(in[0], 0, 400000, true)), S_OK);
            }
        }
        return rig.Finish();
    };
    const auto plain = run(false);
    const auto dropped = run(true);
    ASSERT_EQ(plain.size(), 6u);
    ASSERT_EQ(dropped.size(), 6u);
    // Up to the dropped picture both runs agree; after it the engine restarts (the index jumps),
    // which may change the estimate but never the time stamps.
    for (size_t j = 0; j < 6; ++j) {
        EXPECT_EQ(plain[j].start, dropped[j].start);
        if (j < 2) {
            EXPECT_EQ(plain[j].bytes, dropped[j].bytes) << j;
        }
    }
}

TEST(FieldInterpolate, VerySlowTargetsKeepTheirPhase) {
    // A target of 1000 s per picture: field instants 5 * 10^9 apart, pair distances beyond 32 bits.
    const Planes g{64, 48};
    StreamRig rig(InterlacedYv12(g.w, g.h), Settings(KVFR_MODE_INTERPOLATE, 10000000000LL, 0));
    ASSERT_TRUE(rig.ok);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 0), 0, 16000000000LL, true)), S_OK);
    ASSERT_EQ(rig.source->Push(Picture(FlatFieldPicture(g, 1), 16000000000LL, 32000000000LL, true)), S_OK);
    const auto out = rig.Finish();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].stop, 10000000000LL);
    // Field 1 at 5 * 10^9 lies between the held picture's fields (0 and 8 * 10^9).
    const int expected = FlatBlend(FlatValue(0, 1, 0), FlatValue(0, 0, 0), 5000000000LL, 8000000000LL);
    std::string why;
    EXPECT_TRUE(LumaFieldIs(out[0].bytes, g, 0, expected, &why)) << why;
    // Field 3 at 1.5 * 10^10: the held picture's second field towards the new first field.
    const int later = FlatBlend(FlatValue(0, 0, 0), FlatValue(1, 1, 0), 7000000000LL, 8000000000LL);
    EXPECT_TRUE(LumaFieldIs(out[1].bytes, g, 0, later, &why)) << why;
}
