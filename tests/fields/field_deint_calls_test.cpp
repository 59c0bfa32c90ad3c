// The Standard field path's calls into the deinterlacing library, recorded on their way in (the
// test links the filter with DeintQueue, DeintSettle and DeintFlush wrapped): which picture each
// call keeps and around which pictures, which output it writes, its flags, strides and sequence
// numbers, that no queued call is left unsettled when a picture's call returns, and the flush
// when another path ran in between.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <kdeint.h>

#include "RunningFilter.h"

using namespace fieldtest;

namespace {

// A picture made by FlatFieldPicture(g, k) is known by its first luma byte; -1 for none.
int PictureId(const uint8_t* luma) { return luma == nullptr ? -1 : (luma[0] - 16) / 16; }

struct Call {
    int output = 0;  // 1 or 2: the output written (3 for both, 0 for none)
    int current = -1, previous = -1, next = -1;
    int32_t sequence = 0;
    bool operator==(const Call& o) const {
        return output == o.output && current == o.current && previous == o.previous && next == o.next &&
               sequence == o.sequence;
    }
};

struct Record {
    std::mutex lock;
    std::vector<Call> calls;
    std::vector<DeintFrameDesc> descriptors;
    int flushes = 0;
    int unsettled = 0;  // calls queued since the last settle
} g_record;

void ClearRecord() {
    std::lock_guard<std::mutex> l(g_record.lock);
    g_record.calls.clear();
    g_record.descriptors.clear();
    g_record.flushes = 0;
    g_record.unsettled = 0;
}

int Unsettled() {
    std::lock_guard<std::mutex> l(g_record.lock);
    return g_record.unsettled;
}

}  // namespace

extern "C" int32_t __real__Z10DeintQueueP13DeintInstancePK14DeintFrameDesc(DeintInstance*, const DeintFrameDesc*);
extern "C" int32_t __real__Z11DeintSettleP13DeintInstance(DeintInstance*);
extern "C" int32_t __real__Z10DeintFlushP13DeintInstance(DeintInstance*);

extern "C" int32_t __wrap__Z10DeintQueueP13DeintInstancePK14DeintFrameDesc(DeintInstance* instance,
                                                                           const DeintFrameDesc* desc) {
    if (desc != nullptr) {
        Call c;
        c.output = (desc->output1.y != nullptr ? 1 : 0) | (desc->output2.y != nullptr ? 2 : 0);
        c.current = PictureId(desc->current.y);
        c.previous = PictureId(desc->previous.y);
        c.next = PictureId(desc->next.y);
        c.sequence = desc->sequence;
        std::lock_guard<std::mutex> l(g_record.lock);
        g_record.calls.push_back(c);
        g_record.descriptors.push_back(*desc);
        g_record.unsettled += 1;
    }
    return __real__Z10DeintQueueP13DeintInstancePK14DeintFrameDesc(instance, desc);
}

extern "C" int32_t __wrap__Z11DeintSettleP13DeintInstance(DeintInstance* instance) {
    {
        std::lock_guard<std::mutex> l(g_record.lock);
        g_record.unsettled = 0;
    }
    return __real__Z11DeintSettleP13DeintInstance(instance);
}

extern "C" int32_t __wrap__Z10DeintFlushP13DeintInstance(DeintInstance* instance) {
    {
        std::lock_guard<std::mutex> l(g_record.lock);
        g_record.flushes += 1;
    }
    return __real__Z10DeintFlushP13DeintInstance(instance);
}

namespace {

// The calls the Standard path makes for top-field-first pictures `ids` arriving at `starts`:
// every output field whose nearest input field (8 ms ahead) has the other parity is built
// around that field; a picture keeps the number its arrival gave it, plus 2, in both roles.
std::vector<Call> PlanCalls(const std::vector<int>& ids, const std::vector<REFERENCE_TIME>& starts, int64_t num,
                            int64_t den) {
    std::vector<Call> calls;
    int32_t counter = -1;
    int held = -1;
    REFERENCE_TIME heldStart = 0;
    uint64_t m = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        const REFERENCE_TIME s = starts[k];
        counter = k == 0 ? 0 : counter + 1;
        if (held >= 0 && s < heldStart) continue;  // dropped
        const REFERENCE_TIME mid = held >= 0 ? (heldStart + s) / 2 : s;
        for (; FieldTime(m, num, den) - 80000 <= s; ++m) {
            const bool fromHeld = held >= 0 && FieldTime(m, num, den) - 80000 <= mid;
            const int sourceParity = fromHeld ? 0 : 1;
            const int parity = (m & 1) == 0 ? 1 : 0;
            if (sourceParity == parity) continue;
            Call c;
            c.output = fromHeld ? 2 : 1;
            c.current = fromHeld ? held : ids[k];
            c.previous = fromHeld ? -1 : held;
            c.next = fromHeld ? ids[k] : -1;
            c.sequence = fromHeld ? counter + 1 : counter + 2;
            calls.push_back(c);
        }
        held = ids[k];
        heldStart = s;
    }
    return calls;
}

}  // namespace

TEST(FieldDeintCalls, EachSynthesisedFieldIsOneCallAroundItsNearestField) {
    // 25i to 29.97 with an out-of-order picture (id 9) among them: it is dropped, yet counted,
    // so the next picture's number is two above the held picture's.
    ClearRecord();
    Running r(InterlacedYv12(64, 48), KVFR_MODE_STANDARD, KVFR_FLAG_REALTIME, 333667);
    ASSERT_TRUE(r.ok);
    const std::vector<int> ids = {0, 1, 9, 2, 3, 4, 5, 6};
    const std::vector<REFERENCE_TIME> starts = {0, 400000, 200000, 800000, 1200000, 1600000, 2000000, 2400000};
    for (size_t k = 0; k < ids.size(); ++k) {
        ASSERT_EQ(r.PushAt(ids[k], starts[k]), S_OK) << k;
        EXPECT_EQ(Unsettled(), 0) << k;
    }
    const std::vector<Call> expected = PlanCalls(ids, starts, 30000, 1001);
    std::lock_guard<std::mutex> l(g_record.lock);
    ASSERT_EQ(g_record.calls.size(), expected.size());
    ASSERT_GT(expected.size(), 4u);
    for (size_t i = 0; i < expected.size(); ++i) {
        const Call& got = g_record.calls[i];
        EXPECT_EQ(got, expected[i]) << "call " << i << ": output " << got.output << " current " << got.current
                                    << " previous " << got.previous << " next " << got.next << " sequence "
                                    << got.sequence;
    }
    const Planes& g = r.geometry;
    for (const DeintFrameDesc& d : g_record.descriptors) {
        // Only the synthesised lines are written; output 1 keeps the top field of a top-field-first picture.
        EXPECT_EQ(d.deint_flags, kDeintFlagOut1SynthOnly | kDeintFlagOut2SynthOnly | kDeintFlagTopFirst);
        EXPECT_EQ(d.out_stride, g.w);
        EXPECT_EQ(d.in_stride, g.w);
        EXPECT_EQ(d.params, nullptr);
        EXPECT_EQ(d.param_count, 0);
        // Whole pictures: Y, then U last and V right after luma.
        for (const DeintConstPlanes* p : {&d.previous, &d.current, &d.next}) {
            if (p->y == nullptr) continue;
            EXPECT_EQ(p->v, p->y + g.Row(1, 0));
            EXPECT_EQ(p->u, p->y + g.Row(2, 0));
            EXPECT_EQ(p->reserved, nullptr);
        }
        const DeintPlanes& out = d.output1.y != nullptr ? d.output1 : d.output2;
        EXPECT_EQ(out.v, out.y + g.Row(1, 0));
        EXPECT_EQ(out.u, out.y + g.Row(2, 0));
        EXPECT_EQ(out.reserved, nullptr);
    }
}

TEST(FieldDeintCalls, TheDeinterlacerIsFlushedWhenAnotherPathRanInBetween) {
    ClearRecord();
    Running r(InterlacedYv12(64, 48, kBobOrWeave), KVFR_MODE_STANDARD, KVFR_FLAG_REALTIME);
    ASSERT_TRUE(r.ok);
    const auto flushes = [] {
        std::lock_guard<std::mutex> l(g_record.lock);
        return g_record.flushes;
    };
    // The first picture creates the deinterlacer: nothing to flush yet.
    ASSERT_EQ(r.Push(0), S_OK);
    ASSERT_EQ(r.Push(1), S_OK);
    EXPECT_EQ(flushes(), 0);
    ASSERT_EQ(r.Push(2, true), S_OK);  // a progressive picture: the frame path
    EXPECT_EQ(flushes(), 0);
    ASSERT_EQ(r.Push(3), S_OK);
    EXPECT_EQ(flushes(), 1);
    ASSERT_EQ(r.Push(4), S_OK);
    EXPECT_EQ(flushes(), 1);
}
