// The interpolator through its entry points: copies, fall-back, motion,
// reuse of the held pair, sizes and the padded buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "BfiContext.h"
#include "BlockFrameInterpolator.h"
#include "BlockFrameInterpolator/picture.h"

namespace {

using bfitest::Picture;
using bfitest::Texture;

struct Destroy {
    void operator()(BfiContext* c) const { BfiDestroy(c); }
};
using Instance = std::unique_ptr<BfiContext, Destroy>;

Instance Make(int w, int h, int in_stride, uint32_t mask = 0xFFFFFFFFu) {
    return Instance(BfiCreateEx(w, h, in_stride, mask));
}

Picture Interp(BfiContext* ctx, const Picture& prev, const Picture& cur, int num, int den, int index, int out_stride,
               uint8_t fill = 0xEE) {
    Picture out(prev.width, prev.height, out_stride, fill);
    BfiInterpolate(ctx, out.planes, out_stride, num, den, prev.in(), cur.in(), index);
    return out;
}

Picture Textured(int w, int h, int stride, double dx, double dy = 0, int seed = 0) {
    Picture p(w, h, stride);
    p.Fill(Texture(dx, dy, seed));
    return p;
}

TEST(BfiInterpolate, PhaseZeroAndFullCopyThePassedPicturesAndHoldNothing) {
    const int w = 64, h = 48;
    Instance ctx = Make(w, h, w);
    const Picture a = Textured(w, h, w, 0), b = Textured(w, h, w, 3, 1, 1);
    const Picture o0 = Interp(ctx.get(), a, b, 0, 1024, 7, 80);
    EXPECT_TRUE(o0.SamePixels(a));
    const Picture o1 = Interp(ctx.get(), a, b, 1024, 1024, 7, 80);
    EXPECT_TRUE(o1.SamePixels(b));
    EXPECT_EQ(ctx->last_index, -2);
    EXPECT_EQ(ctx->estimations, 0u);
    // Nothing beyond each row's width is written at the wider output stride.
    for (int y = 0; y < h; ++y)
        for (int x = w; x < 80; ++x) ASSERT_EQ(o0.at(0, x, y), 0xEE);
}

TEST(BfiInterpolate, IdenticalPicturesGiveThatPictureAtAnyPhase) {
    const int w = 72, h = 56;
    const Picture a = Textured(w, h, w, 0);
    for (int num : {1, 100, 511, 512, 513, 900, 1023}) {
        Instance ctx = Make(w, h, w);
        const Picture out = Interp(ctx.get(), a, a, num, 1024, 0, w);
        EXPECT_EQ(ctx->fallback, 0);
        EXPECT_TRUE(out.SamePixels(a)) << "phase " << num;
    }
}

TEST(BfiInterpolate, SteadyTwoPixelPanFallsBackToTheNearerPicture) {
    const int w = 80, h = 64;
    const Picture a = Textured(w, h, w, 0), b = Textured(w, h, w, 2);
    struct Case {
        int num;
        bool earlier;
    };
    for (const Case c : {Case{1, true}, Case{511, true}, Case{512, true}, Case{513, false}, Case{1000, false}}) {
        Instance ctx = Make(w, h, w);
        const Picture out = Interp(ctx.get(), a, b, c.num, 1024, 3, w);
        EXPECT_EQ(ctx->fallback, 1);
        EXPECT_TRUE(out.SamePixels(c.earlier ? a : b)) << "phase " << c.num;
    }
}

TEST(BfiInterpolate, FlatPicturesAndEmptyGridsFallBack) {
    Picture flat_a(64, 64, 64, 90), flat_b(64, 64, 64, 200);
    Instance ctx = Make(64, 64, 64);
    EXPECT_TRUE(Interp(ctx.get(), flat_a, flat_b, 300, 1024, 0, 64).SamePixels(flat_a));
    EXPECT_EQ(ctx->fallback, 1);
    EXPECT_TRUE(Interp(ctx.get(), flat_a, flat_b, 700, 1024, 0, 64).SamePixels(flat_b));
    for (const auto& [w, h] : {std::pair{8, 40}, std::pair{40, 8}, std::pair{1, 1}, std::pair{3, 30}}) {
        const Picture a = Textured(w, h, w + 2, 0), b = Textured(w, h, w + 2, 1);
        Instance small = Make(w, h, w + 2);
        ASSERT_TRUE(small);
        EXPECT_TRUE(Interp(small.get(), a, b, 400, 1024, 0, w).SamePixels(a)) << w << "x" << h;
        EXPECT_TRUE(Interp(small.get(), a, b, 600, 1024, 0, w).SamePixels(b)) << w << "x" << h;
    }
}

// The public query follows the estimation of the latest pair: a copy phase
// leaves it, a restart on a pair that follows replaces it.
TEST(BfiFellBack, ReportsTheLatestEstimation) {
    const int w = 80, h = 64;
    EXPECT_EQ(BfiFellBack(nullptr), -1);
    const Picture a = Textured(w, h, w, 0), pan2 = Textured(w, h, w, 2), pan1 = Textured(w, h, w, 1);
    Instance ctx = Make(w, h, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), -1);
    Interp(ctx.get(), a, pan2, 0, 1024, 1, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), -1);
    Interp(ctx.get(), a, pan2, 300, 1024, 1, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), 1);
    Interp(ctx.get(), a, pan2, 1024, 1024, 9, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), 1);
    Interp(ctx.get(), a, pan1, 300, 1024, 9, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), 0);
    Interp(ctx.get(), pan1, pan1, 700, 1024, 9, w);  // same index: the held pair, no new estimation
    EXPECT_EQ(BfiFellBack(ctx.get()), 0);
    Picture flat(w, h, w, 90);
    Interp(ctx.get(), flat, flat, 700, 1024, 10, w);
    EXPECT_EQ(BfiFellBack(ctx.get()), 1);
}

// A one-pixel pan at half way is the picture moved by half a pixel: the
// rounded-up average of two horizontal neighbours, away from the edges.
TEST(BfiInterpolate, OnePixelPanAtHalfWayGivesTheHalfWayPicture) {
    const int w = 96, h = 80;
    const Picture a = Textured(w, h, w, 0), b = Textured(w, h, w, 1);
    Instance ctx = Make(w, h, w);
    const Picture out = Interp(ctx.get(), a, b, 512, 1024, 0, w);
    ASSERT_EQ(ctx->fallback, 0);
    for (int y = 24; y < h - 24; ++y)
        for (int x = 24; x < w - 24; ++x)
            ASSERT_EQ(out.at(0, x, y), (a.at(0, x - 1, y) + a.at(0, x, y) + 1) >> 1) << x << "," << y;
}

// The same holds at other phases and directions: a pan of one pixel right,
// down or both ways puts the output at a quarter-pixel position of A that B
// reproduces exactly, whichever side a window is taken from.
TEST(BfiInterpolate, OnePixelPansGiveTheQuarterPixelPictureInTheInterior) {
    BfiKernels k{};
    BfiFillKernels(&k, 0);
    const int w = 96, h = 80;
    for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        const Picture a = Textured(w, h, w, 0), b = Textured(w, h, w, dx, dy);
        for (int num : {256, 512, 768}) {
            Instance ctx = Make(w, h, w);
            const Picture out = Interp(ctx.get(), a, b, num, 1024, 0, w);
            ASSERT_EQ(ctx->fallback, 0);
            // B's windows point into A by (-2dx, -2dy) half pixels; the output lies
            // at e = v * num * 2 / 1024 quarter pixels into A.
            const int ex = -2 * dx * num * 2 / 1024, ey = -2 * dy * num * 2 / 1024;
            uint8_t want[256];
            for (int y = 24; y < h - 24; y += 16)
                for (int x = 24; x < w - 24; x += 16) {
                    const uint8_t* src = a.planes[0] + (y + (ey >> 2)) * w + x + (ex >> 2);
                    k.luma_interp[4 * (ey & 3) + (ex & 3)](want, src, w);
                    for (int yy = 0; yy < 16; ++yy)
                        for (int xx = 0; xx < 16; ++xx)
                            ASSERT_EQ(out.at(0, x + xx, y + yy), want[yy * 16 + xx])
                                << "pan " << dx << "," << dy << " phase " << num << " at " << x + xx << "," << y + yy;
                }
        }
    }
}

TEST(BfiInterpolate, SameIndexReusesNextIndexEstimatesOtherRestarts) {
    const int w = 80, h = 64;
    const Picture p0 = Textured(w, h, w, 0), p1 = Textured(w, h, w, 1), p2 = Textured(w, h, w, 2, 1),
                  p3 = Textured(w, h, w, 2.5, 2);
    const Picture junk(w, h, w, 17);
    Instance ctx = Make(w, h, w);
    const Picture first = Interp(ctx.get(), p0, p1, 300, 1024, 5, w);
    EXPECT_EQ(ctx->estimations, 1u);
    // The same index works on the held pair, whatever planes are passed.
    const Picture again = Interp(ctx.get(), junk, junk, 300, 1024, 5, w);
    EXPECT_EQ(again.bytes, first.bytes);
    EXPECT_EQ(ctx->estimations, 1u);
    // The next index reads only the new later picture.
    const Picture next = Interp(ctx.get(), junk, p2, 400, 1024, 6, w);
    EXPECT_EQ(ctx->estimations, 2u);
    EXPECT_EQ(ctx->last_index, 6);
    Instance fresh = Make(w, h, w);
    Interp(fresh.get(), p0, p1, 300, 1024, 5, w);  // gives it the same vector history
    EXPECT_EQ(Interp(fresh.get(), p1, p2, 400, 1024, 6, w).bytes, next.bytes);
    // Any other index copies both pictures.
    const Picture restart = Interp(ctx.get(), p2, p3, 600, 1024, 40, w);
    EXPECT_EQ(ctx->estimations, 3u);
    Instance other = Make(w, h, w);
    Interp(other.get(), p0, p1, 300, 1024, 5, w);
    Interp(other.get(), p1, p2, 400, 1024, 6, w);
    EXPECT_EQ(Interp(other.get(), p2, p3, 600, 1024, 2, w).bytes, restart.bytes);
}

// Every byte of every padded allocation takes the value of the nearest
// picture pixel, so no search or composition reads bytes never written.
TEST(BfiInterpolate, PaddingFillsEveryMarginByte) {
    for (const auto& [w, h] :
         {std::pair{9, 9}, std::pair{17, 13}, std::pair{33, 31}, std::pair{64, 48}, std::pair{21, 80}}) {
        Instance ctx = Make(w, h, w + 3);
        const Picture a = Textured(w, h, w + 3, 0), b = Textured(w, h, w + 3, 1, 1, 2);
        Interp(ctx.get(), a, b, 333, 1024, 0, w);
        const int64_t rows_y = BfiPaddedRowsY(h);
        for (int pic = 0; pic < 2; ++pic) {
            uint8_t* const* origins = pic ? ctx->pic_cur : ctx->pic_prev;
            const Picture& src = pic ? b : a;
            for (int p = 0; p < 3; ++p) {
                const int stride = p ? ctx->stride_c : ctx->stride_y;
                const int margin = p ? kBfiMarginC : kBfiMarginY;
                const int64_t rows = p ? rows_y >> 1 : rows_y;
                const uint8_t* base = origins[p] - margin * stride - margin;
                const int pw = src.plane_width(p), ph = src.plane_height(p);
                for (int64_t r = 0; r < rows; ++r)
                    for (int c = 0; c < stride; ++c) {
                        const int y = std::clamp(static_cast<int>(r) - margin, 0, ph - 1);
                        const int x = std::clamp(c - margin, 0, pw - 1);
                        ASSERT_EQ(base[r * stride + c], src.at(p, x, y))
                            << w << "x" << h << " pic " << pic << " plane " << p << " row " << r << " col " << c;
                    }
            }
        }
    }
}

TEST(BfiCreate, RefusesSizesThatCannotBeServed) {
    EXPECT_EQ(BfiCreate(0, 10, 10), nullptr);
    EXPECT_EQ(BfiCreate(10, 0, 10), nullptr);
    EXPECT_EQ(BfiCreate(-5, 10, 10), nullptr);
    EXPECT_EQ(BfiCreate(INT32_MAX, 16, 16), nullptr);
    EXPECT_EQ(BfiCreate(16, INT32_MAX, 16), nullptr);
    EXPECT_EQ(BfiCreate(1 << 16, 1 << 15, 1 << 16), nullptr);  // luma plane beyond 31 bits
    Instance ok(BfiCreate(1, 1, 1));
    EXPECT_NE(ok, nullptr);
    BfiDestroy(nullptr);
}

// Index and phase arithmetic is wide enough for every value the interface
// allows: a first index of INT32_MAX and a denominator near 2^31.
TEST(BfiInterpolate, ExtremeIndicesAndDenominators) {
    const int w = 64, h = 48;
    const Picture a = Textured(w, h, w, 0), b = Textured(w, h, w, 1);
    Instance ref = Make(w, h, w);
    const Picture want = Interp(ref.get(), a, b, 512, 1024, 0, w);
    Instance ctx = Make(w, h, w);
    EXPECT_EQ(Interp(ctx.get(), a, b, 512, 1024, INT32_MAX, w).bytes, want.bytes);
    EXPECT_EQ(ctx->last_index, INT32_MAX);
    Instance wide = Make(w, h, w);
    EXPECT_EQ(Interp(wide.get(), a, b, 1073741823, 2147483646, 0, w).bytes, want.bytes);
    // Near the end of the range the phase still picks the nearer picture.
    const Picture pan_b = Textured(w, h, w, 2);
    Instance fb = Make(w, h, w);
    EXPECT_TRUE(Interp(fb.get(), a, pan_b, 1073741823, 2147483646, 0, w).SamePixels(a));
    EXPECT_TRUE(Interp(fb.get(), a, pan_b, 1073741824, 2147483646, 0, w).SamePixels(pan_b));
}

// Every size from 9 to 80 both ways: the output is complete (two different
// prefills give the same bytes), stays inside its planes, and does not depend
// on the instance.
TEST(BfiInterpolate, EverySmallSizeGivesTheSamePictureTwice) {
    for (int h = 9; h <= 80; ++h) {
        for (int w = 9; w <= 80; ++w) {
            const int s = w + 5;
            const Picture a = Textured(w, h, s, 0, 0, w & 3), b = Textured(w, h, s, 1, 0.5, w & 3);
            Instance c1 = Make(w, h, s), c2 = Make(w, h, s, 0);
            const Picture o1 = Interp(c1.get(), a, b, 400, 1024, 0, w + 1, 0x00);
            const Picture o2 = Interp(c2.get(), a, b, 400, 1024, 0, w + 1, 0xFF);
            ASSERT_TRUE(o1.SamePixels(o2)) << w << "x" << h;
            for (int p = 0; p < 3; ++p)
                for (int y = 0; y < o1.plane_height(p); ++y)
                    for (int x = o1.plane_width(p); x < (p ? (w + 1) >> 1 : w + 1); ++x)
                        ASSERT_EQ(o1.at(p, x, y), 0) << w << "x" << h;
            for (size_t i = o1.bytes.size() - 64; i < o1.bytes.size(); ++i) ASSERT_EQ(o1.bytes[i], 0);
        }
    }
}

}  // namespace
