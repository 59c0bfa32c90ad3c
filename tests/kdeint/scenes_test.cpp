// Every method on whole scenes: a constant picture, a static vertical ramp
// (all methods reproduce the inner rows exactly) and a moving vertical edge
// (the adaptive methods leave no combing behind; weave and blend do).
#include <gtest/gtest.h>

#include <cstring>

#include "DeintTestSupport.h"

using namespace deinttest;

namespace {

struct MethodRow {
    uint32_t id;
    int min_height;
};
const MethodRow kMethods[] = {{kDeintMethodWeave, 1}, {kDeintMethodBlend, 1},  {kDeintMethodBob, 1},
                              {kDeintMethodVtlin, 1}, {kDeintMethodVtmed, 1},  {kDeintMethodKpad, 4},
                              {kDeintMethodKead, 2},  {kDeintMethodKvvideo, 4}};

// Runs a method over one picture with previous and next given; both outputs,
// kept rows copied. Returns the two outputs' planes.
std::vector<std::vector<PlaneRows>> RunBoth(uint32_t id, const Picture& prev, const Picture& cur, const Picture& next,
                                            int w, int h, uint32_t parity) {
    DeintInstance* inst = DeintCreate(id, w, h, kDeintFourccYV12, nullptr, 0);
    EXPECT_NE(inst, nullptr) << id;
    Picture o1(kDeintFourccYV12, w, h, w, true), o2(kDeintFourccYV12, w, h, w, true);
    o1.FillConst(1);
    o2.FillConst(1);
    DeintFrameDesc d = EmptyDesc();
    d.previous = prev.In();
    d.current = cur.In();
    d.next = next.In();
    d.output1 = o1.Out();
    d.output2 = o2.Out();
    d.in_stride = cur.stride();
    d.out_stride = w;
    d.deint_flags = parity;
    EXPECT_EQ(DeintProcess(inst, &d), 0);
    DeintDestroy(inst);
    return {o1.Rows(), o2.Rows()};
}

TEST(DeintScenes, ConstantPictureStaysConstant) {
    const int w = 70, h = 20;
    Picture pic(kDeintFourccYV12, w, h, -w, true);
    pic.FillConst(137);
    for (const MethodRow& m : kMethods)
        for (uint32_t parity : {0u, 1u}) {
            const auto outs = RunBoth(m.id, pic, pic, pic, w, h, parity);
            for (const auto& out : outs)
                for (size_t pl = 0; pl < out.size(); ++pl)
                    for (const auto& row : out[pl])
                        for (uint8_t v : row) ASSERT_EQ(v, 137) << "method " << m.id << " plane " << pl;
        }
}

TEST(DeintScenes, StaticRampInnerRowsExact) {
    const int w = 70, h = 24;
    Picture pic(kDeintFourccYV12, w, h, w + 6, true);
    for (int pl = 0; pl < 3; ++pl)
        for (int r = 0; r < pic.plane(pl).rows(); ++r)
            std::memset(pic.plane(pl).row(r), 10 * r, size_t(pic.plane(pl).width()));
    for (const MethodRow& m : kMethods)
        for (uint32_t parity : {0u, 1u}) {
            const auto outs = RunBoth(m.id, pic, pic, pic, w, h, parity);
            // vtlin is exact where its seven rows lie inside the plane.
            const size_t margin = m.id == kDeintMethodVtlin ? 3 : 2;
            for (const auto& out : outs)
                for (size_t pl = 0; pl < out.size(); ++pl)
                    for (size_t r = margin; r + margin < out[pl].size(); ++r)
                        for (uint8_t v : out[pl][r])
                            ASSERT_EQ(v, 10 * r) << "method " << m.id << " plane " << pl << " row " << r;
        }
}

// A vertical edge (0 left, 200 right) moving right by 8 pixels from one
// field to the next, top field first. The first output keeps current's top
// field; its synthesised rows come after previous's bottom field, in which
// the edge was 8 pixels further left.
TEST(DeintScenes, MovingEdge) {
    const int w = 64, h = 16, x_now = 32;
    auto scene = [&](Picture& p, int top_edge, int bottom_edge) {
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) p.plane(0).row(r)[x] = x < ((r & 1) ? bottom_edge : top_edge) ? 0 : 200;
        for (int pl = 1; pl < 3; ++pl) p.plane(pl).FillConst(128);
    };
    Picture prev(kDeintFourccYV12, w, h, w, true), cur(kDeintFourccYV12, w, h, w, true),
        next(kDeintFourccYV12, w, h, w, true);
    scene(prev, x_now - 16, x_now - 8);
    scene(cur, x_now, x_now + 8);
    scene(next, x_now + 16, x_now + 24);
    struct Expect {
        uint32_t id;
        int lo, hi;  // range of the synthesised pixels where the old edge stood
    };
    const Expect expects[] = {
        {kDeintMethodWeave, 200, 200},  // combing: the old field shows through
        {kDeintMethodBlend, 100, 100},  // half of it
        {kDeintMethodBob, 0, 0},       {kDeintMethodVtlin, 0, 2}, {kDeintMethodVtmed, 0, 0},
        {kDeintMethodKpad, 0, 0},      {kDeintMethodKead, 0, 0},  {kDeintMethodKvvideo, 0, 0},
    };
    for (const Expect& e : expects) {
        const auto outs = RunBoth(e.id, prev, cur, next, w, h, 1);
        const PlaneRows& y = outs[0][0];
        for (int r = 3; r + 3 < h; r += 2)                 // synthesised rows between two kept rows
            for (int x = x_now - 7; x < x_now - 1; ++x) {  // kept rows 0 here, the old bottom field 200
                ASSERT_GE(y[size_t(r)][size_t(x)], e.lo) << "method " << e.id << " row " << r << " col " << x;
                ASSERT_LE(y[size_t(r)][size_t(x)], e.hi) << "method " << e.id << " row " << r << " col " << x;
            }
    }
}

}  // namespace
