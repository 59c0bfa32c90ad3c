// The SSE2 kernel sets inside the engine: which tables the selection
// installs with and without the SSE2 bit, and whole engine runs with and
// without SSE2 giving the same pictures and vectors on a textured moving clip.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

#include "McfiContext.h"
#include "kernels/MedianCompose.h"
#include "kernels/SubpelKernels.h"
#include "mcfi_pictures.h"
#include "simd/Sse2Kernels.h"

namespace {

using mcfi::McfiContext;
using mcfi_test::Picture;

// Frees the engine on every way out of a test, including the early return of a failed ASSERT.
// unique_ptr skips the deleter when creation returned null.
struct EngineDeleter {
    void operator()(McfiContext* c) const { mcfi::McfiDestroy(c); }
};
using Engine = std::unique_ptr<McfiContext, EngineDeleter>;

// Every feature bit except SSE2, so the MMX and SSE bits stay set and a difference between two
// engines comes from SSE2 alone.
constexpr uint32_t kNoSse2 = ~mcfi::kMcfiCpuSse2;

// Fixes the order of a triple: entry 0 is whole-pixel, 1 half-pixel, 2 quarter-pixel. It checks
// which view is installed, not what its kernels compute.
template <typename Fn, std::size_t N>
void ExpectViews(const mcfi::ViewTriple<Fn>& v, const mcfi::KernelViews<Fn, N>& t, const char* what) {
    EXPECT_EQ(v[0], t.WholePixelView()) << what;
    EXPECT_EQ(v[1], t.HalfPixelView()) << what;
    EXPECT_EQ(v[2], t.QuarterPixelView()) << what;
}

// Checks both block sizes whatever size the engine works with, since the set carries the triples
// for both.
void ExpectSse2Tables(const mcfi::McfiKernelSet& k) {
    ExpectViews(k.compose_views_8x8, mcfi::MedianCompose8x8Sse2Table, "compose 8x8");
    ExpectViews(k.compose_views_16x16, mcfi::MedianCompose16x16Sse2Table, "compose 16x16");
    ExpectViews(k.sad_views_8x8, mcfi::SubpelSad8x8Sse2Table, "sad 8x8");
    ExpectViews(k.sad_views_16x16, mcfi::SubpelSad16x16Sse2Table, "sad 16x16");
}

void ExpectPortableTables(const mcfi::McfiKernelSet& k) {
    ExpectViews(k.compose_views_8x8, mcfi::MedianCompose8x8Table, "compose 8x8");
    ExpectViews(k.compose_views_16x16, mcfi::MedianCompose16x16Table, "compose 16x16");
    ExpectViews(k.sad_views_8x8, mcfi::SubpelSad8x8Table, "sad 8x8");
    ExpectViews(k.sad_views_16x16, mcfi::SubpelSad16x16Table, "sad 16x16");
}

TEST(Sse2Selection, Sse2BitInstallsSse2TablesAndMaskingItThePortableOnes) {
    struct Case {
        int w, h;
        bool large;
    };
    // The small picture is expected to use 8x8 blocks and the large one 16x16; the flag selects
    // the tables to compare with below.
    for (const Case c : {Case{352, 288, false}, Case{736, 592, true}}) {
        Engine on(mcfi::McfiCreateEx(c.w, c.h, 0, ~0u));
        Engine off(mcfi::McfiCreateEx(c.w, c.h, 0, kNoSse2));
        ASSERT_TRUE(on && off);
        // Needed for the SSE2 expectations that follow: the mask of all ones only permits the
        // features the processor reports.
        ASSERT_NE(on->cpu_flags & mcfi::kMcfiCpuSse2, 0u) << "x86-64 always has SSE2";
        ExpectSse2Tables(on->kernel_bank);
        ExpectSse2Tables(on->kernels);
        ExpectPortableTables(off->kernel_bank);
        ExpectPortableTables(off->kernels);
        // The block size picks the triple, the precision (quarter at creation) the view.
        const auto& sse2_compose = c.large ? mcfi::MedianCompose16x16Sse2Table : mcfi::MedianCompose8x8Sse2Table;
        const auto& portable_compose = c.large ? mcfi::MedianCompose16x16Table : mcfi::MedianCompose8x8Table;
        const auto& sse2_sad = c.large ? mcfi::SubpelSad16x16Sse2Table : mcfi::SubpelSad8x8Sse2Table;
        const auto& portable_sad = c.large ? mcfi::SubpelSad16x16Table : mcfi::SubpelSad8x8Table;
        EXPECT_EQ(on->kernels.compose_table, sse2_compose.QuarterPixelView());
        EXPECT_EQ(on->kernels.sad_table, sse2_sad.QuarterPixelView());
        EXPECT_EQ(off->kernels.compose_table, portable_compose.QuarterPixelView());
        EXPECT_EQ(off->kernels.sad_table, portable_sad.QuarterPixelView());
    }
}

TEST(Sse2Selection, FeatureWordAloneDecides) {
    Engine e(mcfi::McfiCreateEx(352, 288, 0, ~0u));
    ASSERT_TRUE(e);
    // Selecting again on a live engine must replace the tables each time. The sequence goes from
    // SSE2 to portable twice and then back, so a table left over from an earlier selection would
    // show up.
    mcfi::McfiSelectKernels(e.get(), mcfi::kMcfiCpuSse2);
    ExpectSse2Tables(e->kernels);
    mcfi::McfiSelectKernels(e.get(), mcfi::kMcfiCpuMmx | mcfi::kMcfiCpuSse);
    ExpectPortableTables(e->kernels);
    mcfi::McfiSelectKernels(e.get(), 0);
    ExpectPortableTables(e->kernels);
    mcfi::McfiSelectKernels(e.get(), ~0u);
    ExpectSse2Tables(e->kernels);
}

// A texture moving by a non-whole amount per picture, so every quarter
// position occurs, with a second object moving the other way.
void FillMoving(Picture& p, int k) {
    // The background content moves left by 1.37 and down by 0.61 per picture. Against picture 0
    // the horizontal shifts are 1.37, 2.74 and 4.11, each with a different fraction.
    const double dx = 1.37 * k, dy = -0.61 * k;
    p.Fill(
        [&](int x, int y) {
            // For k = 0 the object covers columns 41 to 119 and rows 31 to 89, then moves right by
            // 2 per picture. In a field picture of 72 rows the bottom edge cuts it off.
            const bool inside = x > 40 + 2 * k && x < 120 + 2 * k && y > 30 && y < 90;
            return inside ? mcfi_test::Texture(x * 1.7 - 3.1 * k, y * 1.3 + 0.77 * k)
                          : mcfi_test::Texture(x + dx, y + dy);
        },
        [&](int x, int y) { return uint8_t(128 + ((x * 3 + y * 5 + k * 7) % 40)); });
}

// Everything is flattened in call order, so two runs compare element by element only if they made
// the same calls.
struct ClipRun {
    std::vector<std::vector<uint8_t>> planes;
    std::vector<int16_t> vectors;
};

void AppendVectors(ClipRun& r, const mcfi::VectorFieldInfo& info) {
    for (int y = 0; y < info.height_b; ++y)
        for (int x = 0; x < info.width_b; ++x) {
            // Rows are stride_b entries apart, which may exceed width_b, so only the used part of
            // each row is copied. The cast widens the product before it is computed.
            const mcfi::MotionVector& v = info.vectors[std::ptrdiff_t(y) * info.stride_b + x];
            r.vectors.push_back(v.x);
            r.vectors.push_back(v.y);
        }
}

// Runs one engine over the clip: for each pair, several instants at each
// precision; collects every output plane and the vectors of every call.
ClipRun RunClip(int w, int h, int field_mode, uint32_t mask, int32_t stride_sign) {
    Engine e(mcfi::McfiCreateEx(w, h, field_mode, mask));
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed creation is
    // recorded here and an empty run returned; the caller's non-empty checks then stop the test.
    EXPECT_TRUE(e);
    ClipRun r;
    if (!e) return r;
    // A field picture holds half the lines of the frame height given to the engine.
    const int ph = field_mode ? h / 2 : h;
    constexpr int kPictures = 4;
    std::vector<std::unique_ptr<Picture>> clip;
    for (int k = 0; k < kPictures; ++k) {
        clip.push_back(std::make_unique<Picture>(w, ph, mcfi::kFourccYV12, stride_sign * w));
        FillMoving(*clip.back(), k);
        // Parity alternates 1, 0, 1, 0 from the first picture on.
        clip.back()->desc().parity = (k & 1) ^ 1;
    }
    Picture out(w, ph, mcfi::kFourccYV12, stride_sign * w);
    out.desc().parity = 1;
    for (int k = 1; k < kPictures; ++k) {
        for (int32_t precision : {mcfi::kMcfiQuarterPixel, mcfi::kMcfiHalfPixel, mcfi::kMcfiWholePixel})
            for (int32_t t : {7, 64, 128, 200, 250}) {
                mcfi::VectorFieldInfo cur{}, prev{};
                // A copy of the descriptor, so the pointers to this iteration's cur and prev never
                // remain in out.
                mcfi::PictureDesc o = out.desc();
                o.info_cur = &cur;
                o.info_prev = &prev;
                const int32_t code = field_mode
                                         ? mcfi::McfiProcessField(e.get(), &clip[k]->desc(), &clip[k - 1]->desc(), &o,
                                                                  t, 256, k, 0, precision)
                                         : mcfi::McfiProcessFrame(e.get(), &clip[k]->desc(), &clip[k - 1]->desc(), &o,
                                                                  t, 256, k, 0, precision);
                EXPECT_EQ(code, 0);
                // Three pairs, three precisions, five instants and three planes make 135 entries
                // per run.
                for (int p = 0; p < 3; ++p) r.planes.push_back(out.Plane(p));
                // Both infos start zeroed, so a call that supplies no vector field leaves the
                // pointer null and adds nothing.
                if (cur.vectors) AppendVectors(r, cur);
                if (prev.vectors) AppendVectors(r, prev);
            }
    }
    return r;
}

struct ClipCase {
    int w, h, field_mode;
    int32_t stride_sign;
    friend std::ostream& operator<<(std::ostream& os, const ClipCase& c) {
        return os << c.w << "x" << c.h << (c.field_mode ? " field" : " frame")
                  << (c.stride_sign < 0 ? " bottom-up" : "");
    }
};

class Sse2EngineTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(Sse2EngineTest, SameBytesAndVectorsWithAndWithoutSse2) {
    const ClipCase c = GetParam();
    const ClipRun with = RunClip(c.w, c.h, c.field_mode, ~0u, c.stride_sign);
    const ClipRun without = RunClip(c.w, c.h, c.field_mode, kNoSse2, c.stride_sign);
    // Two empty runs would compare equal, so both lists must hold something before the comparison
    // means anything.
    ASSERT_FALSE(with.planes.empty());
    ASSERT_FALSE(with.vectors.empty());
    ASSERT_EQ(with.vectors, without.vectors);
    ASSERT_EQ(with.planes.size(), without.planes.size());
    // Entry i is plane i % 3 of call i / 3. Entry 50 is plane 2 of call 16, which is pair k = 2,
    // quarter-pixel, t = 64.
    for (std::size_t i = 0; i < with.planes.size(); ++i) ASSERT_EQ(with.planes[i], without.planes[i]) << "plane " << i;
    // The clip moves: some vector is not zero.
    bool moving = false;
    // If every vector were zero, the two runs would agree without the motion search having been
    // exercised.
    for (int16_t v : with.vectors) moving |= v != 0;
    EXPECT_TRUE(moving);
}

INSTANTIATE_TEST_SUITE_P(Clips, Sse2EngineTest,
                         ::testing::Values(ClipCase{176, 144, 0, 1}, ClipCase{176, 144, 1, -1},
                                           ClipCase{736, 592, 0, -1}, ClipCase{736, 592, 1, 1}),
                         [](const auto& info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names and needs them unique, as in 176x144_field_bottom_up.
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) +
                                    (info.param.field_mode ? "_field" : "_frame") +
                                    (info.param.stride_sign < 0 ? "_bottom_up" : "");
                         });

}  // namespace
