// The steps between estimation and composition: the vector median, the clamp
// of displacements, finishing of candidate lists and the projection of window
// vectors to the output instant.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BfiContext.h"

namespace {

using Instance = std::unique_ptr<BfiContext, void (*)(BfiContext*)>;

Instance Make(int w, int h) { return Instance(BfiCreate(w, h, w), &BfiDestroy); }

TEST(BfiVectorMedian, ComponentsSortedSeparately) {
    const BfiVector v[16] = {{5, -1}, {-3, 7}, {0, 2}, {9, 9}, {1, -8}, {2, 2}, {2, 2}, {2, 2},
                             {2, 2},  {2, 2},  {2, 2}, {2, 2}, {2, 2},  {2, 2}, {2, 2}, {-100, -100}};
    EXPECT_EQ(BfiVectorMedian(0, v), (BfiVector{0, 0}));
    EXPECT_EQ(BfiVectorMedian(1, v), (BfiVector{5, -1}));
    // Even counts take the mean of the two middle values, rounded down.
    EXPECT_EQ(BfiVectorMedian(2, v), (BfiVector{1, 3}));
    EXPECT_EQ(BfiVectorMedian(2, v + 1), (BfiVector{-2, 4}));
    EXPECT_EQ(BfiVectorMedian(3, v), (BfiVector{0, 2}));
    EXPECT_EQ(BfiVectorMedian(5, v), (BfiVector{1, 2}));
    // No more than 15 vectors are looked at: the 16th would move the median.
    const BfiVector w[16] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1},
                             {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {0, 0}};
    EXPECT_EQ(BfiVectorMedian(16, w), (BfiVector{1, 1}));
    EXPECT_EQ(BfiVectorMedian(14, w), (BfiVector{0, 0}));
}

// Against the formula written plainly, on random lists of every length the engine can pass.
TEST(BfiVectorMedian, EqualsThePlainMedianOnRandomLists) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> value(-600, 600), length(0, 20);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int trial = 0; trial < 30000; ++trial) {
        BfiVector v[20];
        const int n = length(rng);
        // Few distinct values as well, so that ties are common; and the whole range, where the
        // mean of two middle values must not overflow.
        const bool ties = trial % 3 == 0, wide = trial % 3 == 1;
        for (int i = 0; i < n; ++i) {
            if (wide)
                v[i] = {any(rng), any(rng)};
            else
                v[i] = {ties ? value(rng) % 3 : value(rng), ties ? value(rng) % 2 : value(rng)};
        }
        BfiVector want{0, 0};
        const int m = std::min(n, 15);
        if (m == 1) want = v[0];
        if (m > 1) {
            std::vector<int64_t> xs, ys;
            for (int i = 0; i < m; ++i) {
                xs.push_back(v[i].x);
                ys.push_back(v[i].y);
            }
            std::sort(xs.begin(), xs.end());
            std::sort(ys.begin(), ys.end());
            const auto mid = [m](const std::vector<int64_t>& s) {
                return static_cast<int32_t>(m % 2 ? s[m / 2] : (s[m / 2 - 1] + s[m / 2]) >> 1);
            };
            want = {mid(xs), mid(ys)};
        }
        ASSERT_EQ(BfiVectorMedian(n, v), want) << "trial " << trial << ", " << n << " vectors";
    }
}

TEST(BfiClampVector, AreaStaysWithinEightPixelsOfThePicture) {
    struct Case {
        BfiVector in;
        int bx, by;
        BfiVector out;
    };
    const int w = 64, h = 40;
    const Case cases[] = {
        {{-36, 0}, 0, 0, {-32, 0}},                          // x = -9 becomes -8
        {{-32, -32}, 0, 0, {-32, -32}},                      // -8 stays
        {{4 * w + 1, 0}, 0, 0, {4 * w - 4, 0}},              // width + 0.25 becomes width - 1
        {{4 * (w - 1) + 3, 0}, 0, 0, {4 * (w - 1) + 3, 0}},  // whole part width - 1 keeps its fraction
        {{-200, 500}, 2, 3, {-96, 4 * (h - 24) - 4}},
        {{-64, -100}, 1, 1, {-64, -64}},
    };
    for (const Case& c : cases) {
        BfiVector d = c.in;
        BfiClampVector(&d, c.bx, c.by, h, w);
        EXPECT_EQ(d, c.out) << c.in.x << "," << c.in.y;
    }
}

TEST(BfiFinishCandidates, MedianInFrontAndWholePixelDuplicatesDropped) {
    BfiCandidates c{};
    c.n_cur = 2;
    c.disp_cur[0] = {0, 0};
    c.disp_cur[1] = {8, 4};
    BfiFinishCandidatesCur(&c, 2, 2, 64, 64);
    ASSERT_EQ(c.n_cur, 3);
    EXPECT_EQ(c.disp_cur[0], (BfiVector{4, 2}));
    EXPECT_EQ(c.disp_cur[1], (BfiVector{8, 4}));
    EXPECT_EQ(c.disp_cur[2], (BfiVector{0, 0}));

    // Same whole pixel, other quarter fractions: the earlier one stays.
    c = BfiCandidates{};
    c.n_prev = 2;
    c.disp_prev[0] = {1, 0};
    c.disp_prev[1] = {2, 1};
    BfiFinishCandidatesPrev(&c, 2, 2, 64, 64);
    ASSERT_EQ(c.n_prev, 1);
    EXPECT_EQ(c.disp_prev[0], (BfiVector{1, 0}));

    // A single entry is only clamped.
    c = BfiCandidates{};
    c.n_prev = 1;
    c.disp_prev[0] = {-500, 3};
    BfiFinishCandidatesPrev(&c, 0, 0, 64, 64);
    EXPECT_EQ(c.n_prev, 1);
    EXPECT_EQ(c.disp_prev[0], (BfiVector{-32, 3}));
}

class BfiProjection : public ::testing::Test {
protected:
    void SetUp() override {
        std::fill(ctx->block_flags, ctx->block_flags + blocks(), 0u);
        for (int i = 0; i < blocks(); ++i) ctx->vec_cur[i] = ctx->vec_prev[i] = {0, 0};
    }
    int blocks() const { return ctx->blocks_x * ctx->blocks_y; }
    const BfiCandidates& at(int bx, int by) const { return ctx->candidates[by * ctx->blocks_x + bx]; }
    // Only window (bx, by) of B carries vector v.
    void OnlyCur(int bx, int by, BfiVector v) {
        ctx->block_flags[by * ctx->blocks_x + bx] = kBfiCurAccepted;
        ctx->vec_cur[by * ctx->blocks_x + bx] = v;
    }
    int ProjectedCount() const {
        int n = 0;
        for (int i = 0; i < blocks(); ++i) n += ctx->candidates[i].projected;
        return n;
    }
    Instance ctx = Make(128, 96);  // 15 x 11 windows
};

TEST_F(BfiProjection, ZeroVectorLandsOnItsOwnWindowAtEveryPhase) {
    for (int num : {1, 300, 512, 1023}) {
        SetUp();
        ctx->block_flags[3 * ctx->blocks_x + 4] = kBfiCurAccepted | kBfiPrevAccepted;
        BfiProjectVectors(ctx.get(), num, 1024);
        EXPECT_EQ(ProjectedCount(), 1);
        ASSERT_EQ(at(4, 3).projected, 1);
        EXPECT_EQ(at(4, 3).n_prev, 1);
        EXPECT_EQ(at(4, 3).disp_prev[0], (BfiVector{0, 0}));
        EXPECT_EQ(at(4, 3).disp_cur[0], (BfiVector{0, 0}));
    }
}

TEST_F(BfiProjection, TrajectoryChoosesTheWindowItCrosses) {
    struct Case {
        int vx;
        int target_dx;
        BfiVector e_prev, e_cur;
    };
    // At half way e_prev = v and e_cur = -v (quarter pixels from half pixels).
    const Case cases[] = {
        {8, 0, {8, 0}, {-8, 0}},      {64, 2, {64, 0}, {-64, 0}},  {16, 1, {16, 0}, {-16, 0}},
        {-16, -1, {-16, 0}, {16, 0}}, {-15, 0, {-15, 0}, {15, 0}},
    };
    for (const Case& c : cases) {
        SetUp();
        OnlyCur(6, 5, {c.vx, 0});
        BfiProjectVectors(ctx.get(), 512, 1024);
        const BfiCandidates& t = at(6 + c.target_dx, 5);
        ASSERT_EQ(t.projected, 1) << c.vx;
        EXPECT_EQ(ProjectedCount(), 1) << c.vx;
        EXPECT_EQ(t.disp_prev[0], c.e_prev) << c.vx;
        EXPECT_EQ(t.disp_cur[0], c.e_cur) << c.vx;
    }
}

TEST_F(BfiProjection, TargetsBeyondTheGridAreClampedAndFullListsStayFull) {
    OnlyCur(13, 2, {400, 0});  // far to the right of the last column
    BfiProjectVectors(ctx.get(), 512, 1024);
    EXPECT_EQ(at(14, 2).projected, 1);
    EXPECT_EQ(ProjectedCount(), 1);

    // Five trajectories cross window (0, 4): the first four are listed (the
    // fifth, 128, would change the median), and the window is marked once.
    SetUp();
    for (int bx = 0; bx < 5; ++bx) OnlyCur(bx, 4, {-32 * bx, 0});
    BfiProjectVectors(ctx.get(), 512, 1024);
    EXPECT_EQ(ProjectedCount(), 1);
    const BfiCandidates& t = at(0, 4);
    ASSERT_EQ(t.n_cur, 5);
    const BfiVector want_cur[5] = {{48, 0}, {32, 0}, {64, 0}, {96, 0}, {0, 0}};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(t.disp_cur[j], want_cur[j]) << j;
    // Into A the entries clamp to -32 and collapse to two.
    ASSERT_EQ(t.n_prev, 2);
    EXPECT_EQ(t.disp_prev[0], (BfiVector{-32, 0}));
    EXPECT_EQ(t.disp_prev[1], (BfiVector{0, 0}));
}

TEST_F(BfiProjection, WithoutAcceptedVectorsListsFillWithZeroButTheFirstWindow) {
    BfiProjectVectors(ctx.get(), 400, 1024);
    EXPECT_EQ(ProjectedCount(), 0);
    EXPECT_EQ(at(0, 0).n_prev, 0);
    EXPECT_EQ(at(0, 0).n_cur, 0);
    for (int i = 1; i < blocks(); ++i) {
        const BfiCandidates& c = ctx->candidates[i];
        ASSERT_EQ(c.n_prev, 1) << i;
        ASSERT_EQ(c.n_cur, 1) << i;
        EXPECT_EQ(c.disp_prev[0], (BfiVector{0, 0}));
        EXPECT_EQ(c.disp_cur[0], (BfiVector{0, 0}));
    }
}

// With a denominator near 2^31 the projection gives what the same phase in
// 1024ths gives.
TEST_F(BfiProjection, WideDenominatorsProjectLikeTheirPhase) {
    OnlyCur(6, 5, {64, -30});
    ctx->block_flags[5 * ctx->blocks_x + 6] |= kBfiPrevAccepted;
    ctx->vec_prev[5 * ctx->blocks_x + 6] = {-40, 22};
    BfiProjectVectors(ctx.get(), 768, 1024);
    std::vector<BfiCandidates> want(ctx->candidates, ctx->candidates + blocks());
    BfiProjectVectors(ctx.get(), 1610612733, 2147483644);  // 3/4 exactly
    for (int i = 0; i < blocks(); ++i)
        ASSERT_EQ(std::memcmp(&want[i], &ctx->candidates[i], sizeof(BfiCandidates)), 0) << i;
}

}  // namespace

namespace {

// Stub matching kernels: log which position each call reads and return a
// cost the test chooses.
struct Call {
    const uint8_t* ref;
    int phase;
};
std::vector<Call> g_luma_calls;
int g_chroma_calls = 0;
uint32_t g_luma_cost = 1000;

template <int P>
uint32_t StubLuma(const uint8_t* ref, const uint8_t*, int32_t) {
    g_luma_calls.push_back({ref, P});
    return g_luma_cost;
}
uint32_t StubChroma(const uint8_t*, const uint8_t*, int32_t) {
    ++g_chroma_calls;
    return 0;
}

void InstallStubs(BfiKernels* k) {
    k->luma_sad[0] = &StubLuma<0>;
    k->luma_sad[1] = &StubLuma<1>;
    k->luma_sad[2] = &StubLuma<2>;
    k->luma_sad[3] = &StubLuma<3>;
    for (auto& c : k->chroma_sad) c = &StubChroma;
    g_luma_calls.clear();
    g_chroma_calls = 0;
    g_luma_cost = 1000;
}

// The half-pel vector a logged call evaluated, relative to `base`.
BfiVector Decode(const Call& c, const uint8_t* base, int stride) {
    const ptrdiff_t off = c.ref - base;
    ptrdiff_t wy = off / stride, wx = off - wy * stride;
    if (wx > stride / 2) wx -= stride, ++wy;
    if (wx < -stride / 2) wx += stride, --wy;
    return {static_cast<int32_t>(2 * wx + (c.phase & 1)), static_cast<int32_t>(2 * wy + (c.phase >> 1))};
}

BfiSearchState StubState() {
    BfiSearchState s{};
    BfiKernels k{};
    InstallStubs(&k);
    for (int p = 0; p < 4; ++p) {
        s.luma_sad[p] = k.luma_sad[p];
        s.chroma_sad[p] = k.chroma_sad[p];
    }
    static uint8_t plane[64];
    s.moving_y = s.fixed_y = s.moving_c1 = s.fixed_c1 = s.moving_c2 = s.fixed_c2 = plane;
    s.stride_y = 1000;
    s.stride_c = 500;
    s.x_min = -10, s.x_max = 10, s.y_min = -6, s.y_max = 6;
    s.best_cost = 0x1000000;
    s.penalty_shift = 4;
    return s;
}

TEST(BfiTryVector, RangeStrictImprovementAndEarlyStop) {
    BfiSearchState s = StubState();
    BfiTryVector(&s, 11, 0, 1);
    BfiTryVector(&s, 0, -7, 1);
    EXPECT_TRUE(g_luma_calls.empty());  // outside the range: no cost at all
    BfiTryVector(&s, 10, 6, 0x5);
    EXPECT_EQ(s.best_cost, 1000 + (16 << 4));
    EXPECT_EQ(s.cont_mask, 0x5u);
    BfiTryVector(&s, 6, -10, 0x7);  // y = -10 is out of range
    BfiTryVector(&s, 10, -6, 0x9);  // same cost: the first stays
    EXPECT_EQ(s.best_x, 10);
    EXPECT_EQ(s.best_y, 6);
    EXPECT_EQ(s.cont_mask, 0x5u);
    const int chroma_before = g_chroma_calls;
    g_luma_cost = s.best_cost;  // luma alone reaches the best: chroma is not read
    BfiTryVector(&s, 0, 0, 0x3);
    EXPECT_EQ(g_chroma_calls, chroma_before);
    g_luma_cost = 10;
    BfiTryVector(&s, 1, -1, 0x3);
    EXPECT_EQ(s.best_cost, 10 + (2 << 4));
    EXPECT_EQ(s.best_x, 1);
    EXPECT_EQ(s.best_y, -1);
    EXPECT_EQ(g_luma_calls.back().phase, 3);  // both halves odd
}

TEST(BfiSearchBlock, CandidatesAtWholePixelsEachOnce) {
    Instance ctx = Make(96, 80);
    InstallStubs(&ctx->kernels);
    const int bw = ctx->blocks_x, bx = 3, by = 2, i = by * bw + bx;
    ctx->vec_prev[i] = {-3, 3};     // the opposite vector, negated: (3, -3) -> (2, -4)
    ctx->vec_cur[i - 1] = {2, -4};  // the left neighbour: same whole pixel, skipped
    ctx->vec_cur[i - bw] = {7, 1};  // the upper neighbour: (6, 0)
    BfiSearchState s{};
    BfiSearchBlock(&s, ctx.get(), kBfiCurIntoPrev, bx, by, i);
    const uint8_t* base = ctx->pic_prev[0] + 8 * by * ctx->stride_y + 8 * bx;
    ASSERT_GE(g_luma_calls.size(), 3u);
    EXPECT_EQ(Decode(g_luma_calls[0], base, ctx->stride_y), (BfiVector{0, 0}));
    EXPECT_EQ(Decode(g_luma_calls[1], base, ctx->stride_y), (BfiVector{2, -4}));
    EXPECT_EQ(Decode(g_luma_calls[2], base, ctx->stride_y), (BfiVector{6, 0}));
    // Equal SADs everywhere: the penalty keeps (0, 0), the first one tried.
    EXPECT_EQ(ctx->vec_cur[i], (BfiVector{0, 0}));
    EXPECT_EQ(s.best_cost, 1000);
}

TEST(BfiRefineBlock, PredictorIsTheMedianOfAllButTheLastCandidate) {
    Instance ctx = Make(96, 80);
    InstallStubs(&ctx->kernels);
    const int bw = ctx->blocks_x, bx = 3, by = 2, i = by * bw + bx;
    std::fill(ctx->block_flags, ctx->block_flags + bw * ctx->blocks_y, 0u);
    ctx->vec_cur[i] = {4, -6};  // own
    ctx->vec_cur[i - 1] = {9, 3};
    ctx->block_flags[i - 1] = kBfiCurAccepted;  // left
    ctx->vec_cur[i + 1] = {-20, 40};
    ctx->block_flags[i + 1] = kBfiCurAccepted;  // right: last in the list, left out of the median
    BfiSearchState s{};
    BfiRefineBlock(&s, ctx.get(), kBfiCurIntoPrev, bx, by, i);
    EXPECT_EQ(s.pred_x, (4 + 9) >> 1);
    EXPECT_EQ(s.pred_y, (-6 + 3) >> 1);
    EXPECT_EQ(s.penalty_shift, 2);
    // Only the own vector: the predictor is (0, 0).
    std::fill(ctx->block_flags, ctx->block_flags + bw * ctx->blocks_y, 0u);
    BfiRefineBlock(&s, ctx.get(), kBfiCurIntoPrev, bx, by, i);
    EXPECT_EQ(s.pred_x, 0);
    EXPECT_EQ(s.pred_y, 0);
}

}  // namespace

namespace {

TEST(BfiPhaseEighths, NearestEighthHalvesUp) {
    EXPECT_EQ(BfiPhaseEighths(63, 1024), 0);
    EXPECT_EQ(BfiPhaseEighths(64, 1024), 1);
    EXPECT_EQ(BfiPhaseEighths(512, 1024), 4);
    EXPECT_EQ(BfiPhaseEighths(960, 1024), 8);
    EXPECT_EQ(BfiPhaseEighths(1023, 1024), 8);
    EXPECT_EQ(BfiPhaseEighths(2147483646, 2147483647), 8);
    EXPECT_EQ(BfiPhaseEighths(134217728, 2147483647), 1);
}

// One window with activity 100 is flat; with 101 it is searched. Both
// pictures are the same, so a searched window finds the zero vector.
TEST(BfiEstimateMotion, ActivityAboveOneHundredIsSearched) {
    for (const int activity : {100, 101}) {
        std::vector<uint8_t> luma(64 * 64, 0), chroma(32 * 32, 0);
        // Fifty 2s (and one 1 for 101) in the quadrant only window (0, 0) covers:
        // the rounded mean stays 0, so the activity is the sum.
        for (int k = 0; k < 50; ++k) luma[(k / 8) * 64 + (k % 8)] = 2;
        if (activity == 101) luma[7 * 64 + 7] = 1;
        const uint8_t* planes[3] = {luma.data(), chroma.data(), chroma.data()};
        Instance ctx = Make(64, 64);
        std::vector<uint8_t> out(64 * 64 * 2);
        uint8_t* out_planes[3] = {out.data(), out.data() + 64 * 64, out.data() + 64 * 64 + 32 * 32};
        BfiInterpolate(ctx.get(), out_planes, 64, 300, 1024, planes, planes, 0);
        EXPECT_EQ(ctx->kernels.activity(ctx->pic_prev[0], ctx->stride_y), static_cast<uint32_t>(activity));
        if (activity == 100) {
            EXPECT_EQ(ctx->block_flags[0], kBfiPrevFlat | kBfiCurFlat);
            EXPECT_EQ(ctx->fallback, 1);
        } else {
            EXPECT_EQ(ctx->fallback, 0);
            EXPECT_EQ(ctx->block_flags[0] & (kBfiPrevAccepted | kBfiCurAccepted), kBfiPrevAccepted | kBfiCurAccepted);
            EXPECT_EQ(ctx->block_flags[1], kBfiPrevFlat | kBfiCurFlat | kBfiPrevAccepted | kBfiCurAccepted);
        }
    }
}

// Each output plane in its own buffer with guard rows and columns: the
// composition writes exactly the plane, for low pictures (the first window
// row alone, as at height 12) and for the last window row's flush.
TEST(BfiComposeFrame, WritesExactlyTheOutputPlanes) {
    for (int h : {9, 12, 15, 16, 17, 23, 24, 25}) {
        for (int w : {9, 12, 16, 21, 24, 33}) {
            std::vector<uint8_t> a_y(w * h), b_y(w * h), a_c(2 * (w / 2) * (h / 2) + 1), b_c(a_c.size());
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    a_y[y * w + x] = static_cast<uint8_t>((x * 37 + y * 11 + (x * y) % 7) * 3);
                    b_y[y * w + x] = static_cast<uint8_t>(((x + 1) * 37 + y * 11 + ((x + 1) * y) % 7) * 3);
                }
            for (size_t i = 0; i < a_c.size(); ++i)
                a_c[i] = static_cast<uint8_t>(i * 13), b_c[i] = static_cast<uint8_t>(i * 13 + 5);
            const int cw = w / 2, ch = h / 2, os = w + 3, osc = os >> 1;
            const uint8_t* prev[3] = {a_y.data(), a_c.data(), a_c.data() + cw * ch};
            const uint8_t* cur[3] = {b_y.data(), b_c.data(), b_c.data() + cw * ch};
            const int guard = 2 * os;
            std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(os * h + 2 * guard, 0x5A),
                                              std::vector<uint8_t>(osc * ch + 2 * guard, 0x5A),
                                              std::vector<uint8_t>(osc * ch + 2 * guard, 0x5A)};
            uint8_t* out[3] = {planes[0].data() + guard, planes[1].data() + guard, planes[2].data() + guard};
            Instance ctx(BfiCreate(w, h, w), &BfiDestroy);
            BfiInterpolate(ctx.get(), out, os, 400, 1024, prev, cur, 0);
            // The same pair again, composed whatever the estimation decided.
            for (auto& plane : planes) std::fill(plane.begin(), plane.end(), 0x5A);
            ctx->fallback = 0;
            BfiInterpolate(ctx.get(), out, os, 400, 1024, prev, cur, 0);
            for (int p = 0; p < 3; ++p) {
                const int stride = p ? osc : os, pw = p ? cw : w, ph = p ? ch : h;
                for (int i = 0; i < static_cast<int>(planes[p].size()); ++i) {
                    const int rel = i - guard;
                    const bool inside = rel >= 0 && rel < stride * ph && rel % stride < pw;
                    if (inside) continue;
                    ASSERT_EQ(planes[p][i], 0x5A) << w << "x" << h << " plane " << p << " byte " << rel;
                }
            }
        }
    }
}

}  // namespace

namespace {

// The choice of a window's source with stub kernels: the rectangle SADs
// return a cost chosen per picture, the interpolation and store kernels log
// which picture was read and how the window was stored.
struct ChoiceRig {
    BfiContext* ctx = nullptr;
    uint32_t cost_a = 0, cost_b = 0, bidir = 0;
    std::vector<char> log;  // 'A' / 'B': window read from that picture; 's' plain store, 'a' average
};
ChoiceRig* g_rig = nullptr;

bool InA(const uint8_t* p) {
    const BfiContext* c = g_rig->ctx;
    const int64_t bytes = int64_t{c->stride_y} * BfiPaddedRowsY(c->height);
    return p >= c->planes_alloc[0] && p < c->planes_alloc[0] + bytes;
}
uint32_t RigRect(const uint8_t* a, int32_t, const uint8_t*, int32_t) { return InA(a) ? g_rig->cost_a : g_rig->cost_b; }
uint32_t RigZeroRect(const uint8_t*, int32_t, const uint8_t*, int32_t) { return 0; }
uint32_t RigBidir(const uint8_t*, const uint8_t*, int32_t) { return 2 * g_rig->bidir; }
uint32_t RigZeroSad(const uint8_t*, const uint8_t*, int32_t) { return 0; }
void RigInterp(uint8_t*, const uint8_t* src, int32_t) {
    // Only luma is logged: the chroma members keep their portable form.
    const BfiContext* c = g_rig->ctx;
    const int64_t bytes = int64_t{c->stride_y} * BfiPaddedRowsY(c->height);
    const bool luma_a = src >= c->planes_alloc[0] && src < c->planes_alloc[0] + bytes;
    const bool luma_b = src >= c->planes_alloc[3] && src < c->planes_alloc[3] + bytes;
    if (luma_a || luma_b) g_rig->log.push_back(luma_a ? 'A' : 'B');
}
void RigStore(const uint8_t*, uint8_t*, int32_t) { g_rig->log.push_back('s'); }
void RigStoreAvg(const uint8_t*, const uint8_t*, uint8_t*, int32_t) { g_rig->log.push_back('a'); }

// Window 0 of a two-window row: its cost is the right-hand term alone, which
// is s * (8 - t8) / 8 + s * t8 / 8 with s = cost / 2; at t8 = 0 the penalties
// are 0 for A and 400 for B.
std::string ChooseFirstWindow(uint32_t total_a, uint32_t total_b, uint32_t bidir) {
    Instance ctx(BfiCreateEx(24, 16, 24, 0), &BfiDestroy);
    ChoiceRig rig;
    rig.ctx = ctx.get();
    rig.cost_a = 2 * total_a;
    rig.cost_b = 2 * (total_b - 400);
    rig.bidir = bidir;
    g_rig = &rig;
    BfiKernels& k = ctx->kernels;
    for (auto& f : k.luma_interp) f = &RigInterp;
    k.sad_8x16 = &RigRect;
    k.sad_16x8 = &RigRect;
    k.sad_4x8 = &RigZeroRect;
    k.sad_8x4 = &RigZeroRect;
    k.luma_sad[0] = &RigBidir;
    k.chroma_sad[0] = &RigZeroSad;
    k.store_luma = k.fade_store_luma = &RigStore;
    k.store_luma_avg = k.fade_store_luma_avg = &RigStoreAvg;
    for (int i = 0; i < 2; ++i) {
        ctx->candidates[i] = BfiCandidates{};
        ctx->candidates[i].n_prev = ctx->candidates[i].n_cur = 1;
    }
    std::vector<uint8_t> out(24 * 16 * 2);
    ctx->out_planes[0] = out.data();
    ctx->out_planes[1] = out.data() + 24 * 16;
    ctx->out_planes[2] = out.data() + 24 * 16 + 12 * 8;
    ctx->out_stride = 24;
    EXPECT_EQ(BfiPhaseEighths(1, 1024), 0);
    BfiComposeFrame(ctx.get(), 1, 1024);
    g_rig = nullptr;
    // Window 0's entries end with its store.
    std::string first;
    for (char c : rig.log) {
        first.push_back(c);
        if (c == 's' || c == 'a') break;
    }
    return first;
}

TEST(BfiComposeChoice, TiesGoToTheLaterPictureAveragesOnlyWhenBothSidesFail) {
    struct Case {
        uint32_t a, b, bidir;
        const char* want;
    };
    const Case cases[] = {
        {900, 1000, 0, "As"},       // A cheaper
        {1000, 1000, 0, "Bs"},      // equal totals: B
        {1100, 1000, 0, "Bs"},      // B cheaper
        {1600, 1600, 1599, "ABa"},  // both above 1500, the average cheaper than both
        {1600, 1600, 1600, "Bs"},   // the average no cheaper
        {1500, 1600, 0, "As"},      // one side at 1500: no average
        {1600, 1500, 0, "Bs"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseFirstWindow(c.a, c.b, c.bidir), c.want) << c.a << " " << c.b << " " << c.bidir;
}

}  // namespace

namespace {

uint32_t g_activity = 0, g_sad = 0;
uint32_t FixedActivity(const uint8_t*, int32_t) { return g_activity; }
uint32_t FixedSad(const uint8_t*, const uint8_t*, int32_t) { return g_sad; }
uint32_t NoSad(const uint8_t*, const uint8_t*, int32_t) { return 0; }

// Every window has the same activity and every vector the same SAD, so the
// zero vector wins each search and the verdicts rest on the thresholds.
TEST(BfiEstimateMotion, AcceptanceThresholdsAreStrict) {
    struct Case {
        uint32_t activity, sad;
        int fallback;
        uint32_t flags;
    };
    const Case cases[] = {
        {500, 2499, 0, kBfiPrevAccepted | kBfiCurAccepted},  // pass 1 below activity + 2000, pass 2 below 5000
        {500, 2500, 1, kBfiPrevRejected | kBfiCurRejected},  // exactly activity + 2000: rejected, fall back
        {4000, 4999, 0, kBfiPrevAccepted | kBfiCurAccepted},
        {4000, 5000, 0, kBfiPrevRejected | kBfiCurRejected},  // accepted in pass 1, exactly 5000 in pass 2
        {100, 0, 1, kBfiPrevFlat | kBfiCurFlat},              // activity 100 is flat
    };
    for (const Case& c : cases) {
        Instance ctx = Make(32, 32);
        g_activity = c.activity;
        g_sad = c.sad;
        ctx->kernels.activity = &FixedActivity;
        for (auto& f : ctx->kernels.luma_sad) f = &FixedSad;
        for (auto& f : ctx->kernels.chroma_sad) f = &NoSad;
        BfiEstimateMotion(ctx.get());
        EXPECT_EQ(ctx->fallback, c.fallback) << c.activity << " " << c.sad;
        for (int i = 0; i < ctx->blocks_x * ctx->blocks_y; ++i) {
            EXPECT_EQ(ctx->block_flags[i], c.flags) << c.activity << " " << c.sad << " window " << i;
            EXPECT_EQ(ctx->vec_cur[i], (BfiVector{0, 0}));
            EXPECT_EQ(ctx->vec_prev[i], (BfiVector{0, 0}));
        }
    }
}

}  // namespace
