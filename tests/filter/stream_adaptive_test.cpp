// "Adaptive Conversion" through a running graph: the pairs the block interpolator falls back on are
// computed by the motion-compensated engine, every other picture stays as the block interpolator
// makes it, and the statistics query counts what was made. The expected pictures come from the
// two engines driven here directly, pair by pair, as the filter drives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <BlockFrameInterpolator.h>
#include <MCFrameInterpolation.h>

#include "PanClip.h"
#include "StreamRig.h"

using namespace kvtest;
using kv::graph::ReceivedSample;

namespace {

// 25 pictures per second in, 50 out: every pair has the instant of its earlier picture (phase 0)
// and one made-up picture half way (phase 512 of 1024).
constexpr REFERENCE_TIME kInput = 400000;
constexpr REFERENCE_TIME kTarget = 200000;
constexpr int32_t kHalfWay = 512;

// The picture the motion-compensated engine gives at half way through pair (earlier, later); with
// kMcfiEstimateOnly it only takes the pair's motion in.
Picture MotionCompensated(mcfi::McfiContext* engine, const Picture& earlier, const Picture& later, int32_t w,
                          int32_t h, int32_t index, uint32_t flags = 0) {
    return MotionCompensatedAt(engine, earlier, later, w, h, kHalfWay, index, flags);
}

// Which pairs the motion-compensated engine sees.
enum class McHistory {
    EveryPairOnceMade,  // made on the first fallen-back pair, then given the motion of every pair
    FallenBackOnly,     // only the pairs it computes (wrong: for the test's sake)
};

struct Expected {
    std::vector<Picture> pictures;  // every output picture, in order
    std::vector<int> fellBack;      // per pair, BfiFellBack after its made-up picture
};

// The output of a conversion of `clip` from a fresh filter: pair k (pictures k - 1 and k, index
// k) gives its earlier picture and then the made-up picture, from the block interpolator, or for a
// pair it falls back on (when `adaptive`) from the motion-compensated engine.
Expected Reference(const std::vector<Picture>& clip, int32_t w, int32_t h, bool adaptive,
                   McHistory history = McHistory::EveryPairOnceMade) {
    Expected e;
    BfiContext* bfi = BfiCreate(w, h, w);
    mcfi::McfiContext* mc = nullptr;
    for (size_t k = 1; k < clip.size(); ++k) {
        const int32_t index = static_cast<int32_t>(k);
        uint8_t *prev[3], *cur[3], *out[3];
        Planes(clip[k - 1], w, h, prev);
        Planes(clip[k], w, h, cur);
        const uint8_t* const prevIn[3] = {prev[0], prev[1], prev[2]};
        const uint8_t* const curIn[3] = {cur[0], cur[1], cur[2]};
        e.pictures.push_back(clip[k - 1]);
        Picture made(clip[k].size());
        Planes(made, w, h, out);
        BfiInterpolate(bfi, out, w, kHalfWay, 1024, prevIn, curIn, index);
        e.fellBack.push_back(BfiFellBack(bfi));
        if (adaptive && e.fellBack.back() == 1) {
            if (mc == nullptr) mc = mcfi::McfiCreate(w, h, 0);
            if (mc != nullptr) made = MotionCompensated(mc, clip[k - 1], clip[k], w, h, index);
        } else if (mc != nullptr && history == McHistory::EveryPairOnceMade) {
            MotionCompensated(mc, clip[k - 1], clip[k], w, h, index, mcfi::kMcfiEstimateOnly);
        }
        e.pictures.push_back(made);
    }
    if (mc != nullptr) mcfi::McfiDestroy(mc);
    BfiDestroy(bfi);
    return e;
}

StreamSettings Settings(DWORD flags) {
    StreamSettings s;
    s.mode = KVFR_MODE_INTERPOLATE;
    s.duration = kTarget;
    s.flags = flags;
    return s;
}

void PushClip(StreamRig& rig, const std::vector<Picture>& clip, REFERENCE_TIME origin = 0) {
    for (size_t k = 0; k < clip.size(); ++k) {
        kv::graph::SourcePicture p;
        p.bytes = clip[k];
        p.start = origin + kInput * static_cast<REFERENCE_TIME>(k);
        p.stop = p.start + kInput;
        ASSERT_EQ(rig.source->Push(p), S_OK) << k;
    }
}

struct Counts {
    ULONGLONG block, motion, copiedPairs, madeUp, copies;
};

void ExpectCounts(const KvFramerateStatistics& s, const Counts& c, const char* what) {
    EXPECT_EQ(s.blockPairs, c.block) << what;
    EXPECT_EQ(s.motionCompensatedPairs, c.motion) << what;
    EXPECT_EQ(s.copiedPairs, c.copiedPairs) << what;
    EXPECT_EQ(s.madeUpPictures, c.madeUp) << what;
    EXPECT_EQ(s.copiedPictures, c.copies) << what;
}

void ExpectPictures(const std::vector<ReceivedSample>& out, const std::vector<Picture>& expected, const char* what,
                    REFERENCE_TIME origin = 0) {
    ASSERT_EQ(out.size(), expected.size()) << what;
    for (size_t n = 0; n < out.size(); ++n) {
        EXPECT_EQ(out[n].start, origin + kTarget * static_cast<REFERENCE_TIME>(n)) << what << " " << n;
        EXPECT_TRUE(out[n].bytes == expected[n]) << what << ": picture " << n << " (pair " << n / 2 + 1 << ")";
    }
}

constexpr int32_t kW = 128, kH = 96;

// Slow pans the block interpolator follows, and runs of 4 pixels per picture it falls back on:
// two runs, so that the motion-compensated engine sees a pair again after one it did not see.
const std::vector<int32_t> kMixedSteps = {1, 1, 4, 4, 4, 1, 4, 4};
const std::vector<int> kMixedFallBacks = {0, 0, 1, 1, 1, 0, 1, 1};

TEST(StreamAdaptive, FallenBackPairsAreTheMotionEnginesAndTheOthersTheBlockInterpolators) {
    const std::vector<Picture> clip = Pan(kW, kH, kMixedSteps);
    const Expected adaptive = Reference(clip, kW, kH, true);
    // The clip is what the test needs: the block interpolator follows some pairs and not others.
    ASSERT_EQ(adaptive.fellBack, kMixedFallBacks);
    const Expected block = Reference(clip, kW, kH, false);
    // And the motion engine's history matters: without the followed pair's motion it would start
    // afresh on pair 7 and give other pictures.
    const Expected unfollowed = Reference(clip, kW, kH, true, McHistory::FallenBackOnly);
    EXPECT_FALSE(unfollowed.pictures == adaptive.pictures);
    // The motion engine makes other pictures than the copies of the fallen-back pairs.
    EXPECT_FALSE(block.pictures == adaptive.pictures);

    for (const bool on : {true, false}) {
        StreamRig rig(Yv12(kW, kH), Settings(on ? static_cast<DWORD>(KVFR_FLAG_ADAPTIVE) : 0u));
        ASSERT_TRUE(rig.ok);
        DWORD flags = 0;
        ASSERT_EQ(rig.conversion->GetConversionFlags(&flags), S_OK);
        EXPECT_EQ(flags, on ? static_cast<DWORD>(KVFR_FLAG_ADAPTIVE) : 0u);
        PushClip(rig, clip);
        ExpectPictures(rig.Finish(), on ? adaptive.pictures : block.pictures, on ? "adaptive" : "bit clear");
        // Counted per pair at its made-up picture; the pictures at the input instants count nowhere.
        if (on) {
            ExpectCounts(StatisticsOf(rig), {3, 5, 0, 8, 0}, "adaptive");
        } else {
            ExpectCounts(StatisticsOf(rig), {3, 0, 5, 8, 5}, "bit clear");
        }
    }
}

TEST(StreamAdaptive, WhereTheMotionEngineHasNothingToDoTheBlockInterpolatorsPicturesStay) {
    const struct {
        const char* what;
        int32_t w, h;
        std::vector<int32_t> steps;
        int fellBack;  // every pair's
        Counts counts;
    } cases[] = {
        {"a clip the block interpolator follows", kW, kH, {1, 0, 1, 1, 0, 1}, 0, {6, 0, 0, 6, 0}},
        // 48 x 32 lies below the motion-compensated engine's 64 x 48: the copies stay.
        {"a size the motion engine cannot serve", 48, 32, {4, 4, 4}, 1, {0, 0, 3, 3, 3}},
    };
    for (const auto& c : cases) {
        const std::vector<Picture> clip = Pan(c.w, c.h, c.steps);
        const Expected block = Reference(clip, c.w, c.h, false);
        ASSERT_EQ(block.fellBack, std::vector<int>(c.steps.size(), c.fellBack)) << c.what;
        StreamRig rig(Yv12(c.w, c.h), Settings(KVFR_FLAG_ADAPTIVE));
        ASSERT_TRUE(rig.ok) << c.what;
        PushClip(rig, clip);
        ExpectPictures(rig.Finish(), block.pictures, c.what);
        ExpectCounts(StatisticsOf(rig), c.counts, c.what);
    }
}

TEST(StreamAdaptive, HighspeedConversionWinsOverTheAdaptiveBit) {
    const std::vector<Picture> clip = Pan(kW, kH, kMixedSteps);
    std::vector<std::vector<ReceivedSample>> runs;
    for (const DWORD flags : {static_cast<DWORD>(KVFR_FLAG_HIGHSPEED),
                              static_cast<DWORD>(KVFR_FLAG_HIGHSPEED | KVFR_FLAG_ADAPTIVE)}) {
        StreamRig rig(Yv12(kW, kH), Settings(flags));
        ASSERT_TRUE(rig.ok);
        PushClip(rig, clip);
        runs.push_back(rig.Finish());
        ExpectCounts(StatisticsOf(rig), {0, 8, 0, 8, 0}, "highspeed");
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t n = 0; n < runs[0].size(); ++n) EXPECT_TRUE(runs[0][n].bytes == runs[1][n].bytes) << n;
}

TEST(StreamAdaptive, AfterAFlushBothEnginesStartAfreshAndTheCountsGoOn) {
    const std::vector<Picture> clip = Pan(kW, kH, kMixedSteps);
    // After the seek the stream goes on from picture 3, inside the first run of fast pairs: the
    // motion engine must not continue the history of the pairs before the flush.
    const std::vector<Picture> after(clip.begin() + 3, clip.end());
    const Expected fresh = Reference(after, kW, kH, true);
    ASSERT_EQ(fresh.fellBack, std::vector<int>(kMixedFallBacks.begin() + 3, kMixedFallBacks.end()));

    StreamRig rig(Yv12(kW, kH), Settings(KVFR_FLAG_ADAPTIVE));
    ASSERT_TRUE(rig.ok);
    PushClip(rig, std::vector<Picture>(clip.begin(), clip.begin() + 5));  // pairs 1 to 4
    rig.source->DeliverBeginFlush();
    rig.source->DeliverEndFlush();
    rig.sink->ClearRecords();
    const REFERENCE_TIME origin = 40000000;
    PushClip(rig, after, origin);
    ExpectPictures(rig.Finish(), fresh.pictures, "after the flush", origin);
    // Before the flush pairs 1 and 2 were followed and 3 and 4 fell back; after it one of five
    // pairs is followed.
    ExpectCounts(StatisticsOf(rig), {3, 6, 0, 9, 0}, "across the flush");
}

TEST(StreamAdaptive, InterlacedInputIsLeftToTheFieldEngine) {
    VideoTypeDesc desc;
    desc.vih2 = true;
    desc.interlaceFlags = AMINTERLACE_IsInterlaced;  // bob only: every sample field by field
    desc.width = kW;
    desc.height = kH;
    const std::vector<Picture> clip = Pan(kW, kH, kMixedSteps);
    std::vector<std::vector<ReceivedSample>> runs;
    for (const DWORD flags : {0u, static_cast<DWORD>(KVFR_FLAG_ADAPTIVE)}) {
        StreamRig rig(MakeVideoType(desc), Settings(flags));
        ASSERT_TRUE(rig.ok);
        PushClip(rig, clip);
        runs.push_back(rig.Finish());
        ExpectCounts(StatisticsOf(rig), {0, 0, 0, 0, 0}, "interlaced");
    }
    ASSERT_FALSE(runs[0].empty());
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t n = 0; n < runs[0].size(); ++n) {
        EXPECT_EQ(runs[0][n].start, runs[1][n].start) << n;
        EXPECT_TRUE(runs[0][n].bytes == runs[1][n].bytes) << n;
    }
}

TEST(StreamStatistics, NewFilterCountsNothingAndStreamingStartsTheCountsAgain) {
    const std::vector<Picture> clip = Pan(kW, kH, {4, 4});
    StreamRig rig(Yv12(kW, kH), Settings(0));
    ASSERT_TRUE(rig.ok);
    ExpectCounts(StatisticsOf(rig), {0, 0, 0, 0, 0}, "new");
    kv::ComPtr<IKvFramerateStatistics> stats;
    ASSERT_EQ(rig.filter->QueryInterface(IID_IKvFramerateStatistics, stats.putVoid()), S_OK);
    EXPECT_EQ(stats->GetStatistics(nullptr), E_POINTER);
    PushClip(rig, clip);
    rig.Finish();
    // Kept through the end of the stream and the stop, so that a host reads them afterwards.
    ASSERT_EQ(rig.graph.Stop(), S_OK);
    ExpectCounts(StatisticsOf(rig), {0, 0, 2, 2, 2}, "stopped");
    ASSERT_EQ(rig.graph.Run(), S_OK);
    ExpectCounts(StatisticsOf(rig), {0, 0, 0, 0, 0}, "running again");
}

}  // namespace
