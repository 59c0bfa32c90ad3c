// The Interpolate field path's calls into the field engine, recorded on their way in (the test
// links the filter with McfiProcessField wrapped): the pair of fields and their order, the
// output field, the instant and distance, the pair index, the options and the precision.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <MCFrameInterpolation.h>

#include "RunningFilter.h"

using namespace fieldtest;

namespace {

// A field of a picture made by FlatFieldPicture(g, k), known by its first luma byte.
FieldSource FieldId(const uint8_t* luma) {
    if (luma == nullptr || luma[0] < 16) return {};
    const int v = luma[0] - 16;
    return {v / 16, v % 16 == 0 ? 1 : 0};
}

struct EngineCall {
    FieldSource first, second;
    int outputParity = -1;
    int32_t time = 0, base = 0, index = 0;
    uint32_t flags = 0;
    int32_t precision = -1;
    bool operator==(const EngineCall& o) const {
        return first == o.first && second == o.second && outputParity == o.outputParity && time == o.time &&
               base == o.base && index == o.index && flags == o.flags && precision == o.precision;
    }
};

struct EngineRecord {
    std::mutex lock;
    std::vector<EngineCall> calls;
    std::vector<mcfi::PictureDesc> descriptors;  // first, second, output of each call
} g_engine;

void ClearEngineRecord() {
    std::lock_guard<std::mutex> l(g_engine.lock);
    g_engine.calls.clear();
    g_engine.descriptors.clear();
}

std::vector<EngineCall> RecordedCalls() {
    std::lock_guard<std::mutex> l(g_engine.lock);
    return g_engine.calls;
}

}  // namespace

extern "C" int32_t __real__ZN4mcfi16McfiProcessFieldEPNS_11McfiContextEPKNS_11PictureDescES4_PS2_iiiji(
    mcfi::McfiContext*, const mcfi::PictureDesc*, const mcfi::PictureDesc*, mcfi::PictureDesc*, int32_t, int32_t,
    int32_t, uint32_t, int32_t);

extern "C" int32_t __wrap__ZN4mcfi16McfiProcessFieldEPNS_11McfiContextEPKNS_11PictureDescES4_PS2_iiiji(
    mcfi::McfiContext* engine, const mcfi::PictureDesc* first, const mcfi::PictureDesc* second,
    mcfi::PictureDesc* output, int32_t time, int32_t time_base, int32_t index, uint32_t flags, int32_t precision) {
    if (first != nullptr && second != nullptr && output != nullptr) {
        EngineCall c;
        c.first = FieldId(first->planes[0]);
        c.second = FieldId(second->planes[0]);
        c.outputParity = output->parity;
        c.time = time;
        c.base = time_base;
        c.index = index;
        c.flags = flags;
        c.precision = precision;
        std::lock_guard<std::mutex> l(g_engine.lock);
        g_engine.calls.push_back(c);
        g_engine.descriptors.push_back(*first);
        g_engine.descriptors.push_back(*second);
        g_engine.descriptors.push_back(*output);
    }
    return __real__ZN4mcfi16McfiProcessFieldEPNS_11McfiContextEPKNS_11PictureDescES4_PS2_iiiji(
        engine, first, second, output, time, time_base, index, flags, precision);
}

namespace {

// The calls for top-field-first pictures every 400000 to 50 pictures per second (fields every
// 100000): each output field between the two fields around it, the held picture's own pair
// numbered 2c - 2 and its second field with the new first field 2c - 1, c the picture's number.
std::vector<EngineCall> PlanEngineCalls(int pictures, uint32_t flags, int64_t firstCounter) {
    std::vector<EngineCall> calls;
    for (int k = 1; k < pictures; ++k) {
        const int64_t c = firstCounter + k;
        const REFERENCE_TIME sh = 400000LL * (k - 1), mid = sh + 200000;
        for (int64_t m = 4 * (k - 1); m < 4 * k; ++m) {
            const REFERENCE_TIME t = 100000 * m;
            EngineCall e;
            const bool firstPair = t < mid;
            e.second = firstPair ? FieldSource{k - 1, 1} : FieldSource{k - 1, 0};
            e.first = firstPair ? FieldSource{k - 1, 0} : FieldSource{k, 1};
            e.outputParity = (m & 1) == 0 ? 1 : 0;
            e.time = static_cast<int32_t>(t - (firstPair ? sh : mid));
            e.base = 200000;
            e.index = static_cast<int32_t>((2 * c - (firstPair ? 2 : 1)) & 0x7fffffff);
            e.flags = flags;
            e.precision = 0;
            calls.push_back(e);
        }
    }
    return calls;
}

}  // namespace

TEST(FieldEngineCalls, EachOutputFieldIsOneCallBetweenTheFieldsAroundIt) {
    for (LONG split : {0, 1}) {
        SCOPED_TRACE(split);
        ClearEngineRecord();
        Running r(InterlacedYv12(64, 48), KVFR_MODE_INTERPOLATE, 0, 200000);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.f->SetSplitScreen(split), S_OK);
        const int pictures = 5;
        for (int k = 0; k < pictures; ++k) ASSERT_EQ(r.Push(k), S_OK);
        const std::vector<EngineCall> expected = PlanEngineCalls(pictures, split != 0 ? mcfi::kMcfiSplitScreen : 0u, 0);
        const std::vector<EngineCall> got = RecordedCalls();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i])
                << "call " << i << ": first " << got[i].first.picture << "/" << got[i].first.parity << " second "
                << got[i].second.picture << "/" << got[i].second.parity << " time " << got[i].time << "/" << got[i].base
                << " index " << got[i].index;
        // Every field descriptor: one field of a whole YV12 picture, every other row of each plane.
        const Planes& g = r.geometry;
        std::lock_guard<std::mutex> l(g_engine.lock);
        for (const mcfi::PictureDesc& d : g_engine.descriptors) {
            const ptrdiff_t o = d.parity != 0 ? 0 : g.w;
            EXPECT_EQ(d.stride, 2 * g.w);
            EXPECT_EQ(d.fourcc, mcfi::kFourccYV12);
            EXPECT_EQ(d.planes[2], d.planes[0] - o + g.Row(1, 0) + o / 2);  // V
            EXPECT_EQ(d.planes[1], d.planes[2] + g.Chroma());               // U
            EXPECT_EQ(d.reserved0, 0u);
            EXPECT_EQ(d.reserved1, 0u);
            EXPECT_EQ(d.info_cur, nullptr);
            EXPECT_EQ(d.info_prev, nullptr);
        }
    }
}

TEST(FieldEngineCalls, PairIndicesAreToldInThirtyOneBits) {
    // Picture 1 numbered 2^30 + 1: its pairs 2^31 and 2^31 + 1 reach the engine as 0 and 1.
    ClearEngineRecord();
    Running r(InterlacedYv12(64, 48), KVFR_MODE_INTERPOLATE, 0, 200000);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.Push(0), S_OK);
    r.f->timeline.inputCounter = 0x40000000u;
    ASSERT_EQ(r.Push(1), S_OK);
    const std::vector<EngineCall> got = RecordedCalls();
    const std::vector<EngineCall> expected = PlanEngineCalls(2, 0, 0x40000000LL);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got[0].index, 0);
    EXPECT_EQ(got[3].index, 1);
}

TEST(FieldEngineCalls, DistancesBeyondTheEnginesRangeAreToldOver1024) {
    // A target of 1000 s: fields 5 * 10^9 apart, the pictures' fields 8 * 10^9 apart.
    ClearEngineRecord();
    Running r(InterlacedYv12(64, 48), KVFR_MODE_INTERPOLATE, 0, 10000000000LL);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.PushAt(0, 0), S_OK);
    ASSERT_EQ(r.PushAt(1, 16000000000LL), S_OK);
    const std::vector<EngineCall> got = RecordedCalls();
    ASSERT_EQ(got.size(), 4u);
    const int32_t times[] = {0, 640, 256, 896};  // floor(time * 1024 / (8 * 10^9))
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i].time, times[i]) << i;
        EXPECT_EQ(got[i].base, 1024) << i;
        EXPECT_EQ(got[i].index, i < 2 ? 0 : 1) << i;
    }
}
