// What the engines write: exact blends of flat pictures, the ends of the
// interval, reuse of stored vectors, motion on a panning picture, bottom-up
// pictures, odd sizes and the split screen.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "McfiContext.h"
#include "kernels/SubpelKernels.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::McfiContext;
using mcfi_test::Picture;

using mcfi_test::Engine;

// w is the share of a in 256ths: 256 gives a and 0 gives b. The shift rounds down whichever input
// is larger, so Blend(10, 11, 128) is 11 + (-128 >> 8) = 10. The tests pass the second picture as
// a and the first as b, with w = 256 minus the phase.
uint8_t Blend(int a, int b, int w) { return uint8_t(b + (((a - b) * w) >> 8)); }

int32_t Process(McfiContext* e, Picture& first, Picture& second, Picture& out, int32_t time, int32_t base,
                int32_t index, uint32_t flags = 0) {
    // The engine's own mode picks the entry point, so one test body can drive frame and field
    // engines alike.
    return e->field_mode
               ? mcfi::McfiProcessField(e, &first.desc(), &second.desc(), &out.desc(), time, base, index, flags, 0)
               : mcfi::McfiProcessFrame(e, &first.desc(), &second.desc(), &out.desc(), time, base, index, flags, 0);
}

void FillNoise(Picture& p, uint32_t seed) {
    // The seed fixes the whole sequence, so two pictures of the same format and size with
    // different seeds are unrelated but repeat from run to run.
    std::mt19937 rng(seed);
    p.Fill([&](int, int) { return uint8_t(rng()); }, [&](int, int) { return uint8_t(rng()); });
}

struct Format {
    uint32_t in, out;
};
constexpr Format kFormats[] = {{mcfi::kFourccYV12, mcfi::kFourccYV12},
                               {mcfi::kFourccNV12, mcfi::kFourccYV12},
                               {mcfi::kFourccNV12, mcfi::kFourccNV12},
                               {mcfi::kFourccYV12, mcfi::kFourccNV12}};

// Expected chroma byte of an output: U and V of YV12 planes, the interleaved
// bytes of NV12.
void ExpectChroma(Picture& out, uint8_t u, uint8_t v, const char* what) {
    // A failed ASSERT in here leaves this helper and not the calling test, which goes on with its
    // next phase.
    if (out.desc().fourcc == mcfi::kFourccYV12) {
        for (uint8_t b : out.Plane(1)) ASSERT_EQ(b, u) << what << " U";
        for (uint8_t b : out.Plane(2)) ASSERT_EQ(b, v) << what << " V";
    } else {
        const std::vector<uint8_t> plane = out.Plane(2);
        // Rows are ChromaWidth() bytes apart, but the check covers 2 * (width / 2) bytes of them.
        // With an odd width, the byte left after the last U,V pair is not compared.
        for (int y = 0; y < out.ChromaHeight(); ++y)
            for (int x = 0; x < 2 * (out.width() >> 1); ++x)
                ASSERT_EQ(plane[size_t(y) * out.ChromaWidth() + x], (x & 1) ? v : u)
                    << what << " x " << x << " y " << y;
        EXPECT_TRUE(out.UnusedUntouched());
    }
}

TEST(McfiOutput, FlatPicturesGiveTheExactBlendAtEveryPhase) {
    struct Size {
        int w, h, field;
    };
    // Widths and heights that leave columns and lines outside the block grid.
    const Size sizes[] = {{100, 70, 0}, {64, 48, 0}, {730, 600, 0}, {100, 140, 1}, {66, 50, 1}};
    for (const Size& sz : sizes)
        for (const Format& fmt : kFormats) {
            Engine e(mcfi::McfiCreate(sz.w, sz.h, sz.field));
            ASSERT_TRUE(e);
            // A field engine is created with the frame height and reports the height of one field,
            // 70 for 140, so the pictures must be made from this value and not from sz.h.
            const int h = e->height, bs = e->cur_field->blockwidth;
            const int wb = e->cur_field->width_b, rows = mcfi::McfiBlockRows(e.get());
            const uint8_t l1 = 40, l2 = 220, u1 = 10, u2 = 250, v1 = 200, v2 = 30;
            Picture first(sz.w, h, fmt.in), second(sz.w, h, fmt.in);
            const bool nv12 = fmt.in == mcfi::kFourccNV12;
            // In NV12 the chroma callback gets byte positions, so even x is U and odd x is V. For
            // YV12 it fills both planes with U, and plane 2 is overwritten with V below.
            first.Fill([&](int, int) { return l1; }, [&](int x, int) { return nv12 ? ((x & 1) ? v1 : u1) : u1; });
            second.Fill([&](int, int) { return l2; }, [&](int x, int) { return nv12 ? ((x & 1) ? v2 : u2) : u2; });
            if (!nv12) {
                first.FillPlane(2, [&](int, int) { return v1; });
                second.FillPlane(2, [&](int, int) { return v2; });
            }
            first.desc().parity = 1;
            second.desc().parity = 0;
            for (int out_parity : {0, 1}) {
                if (!sz.field && out_parity == 1) continue;
                // The phases crowd around the two switching points, 12 to 13 and 244 to 245, and
                // take in both ends of the interval.
                for (int32_t time : {0, 1, 11, 12, 13, 50, 128, 200, 243, 244, 245, 255, 256}) {
                    SCOPED_TRACE(::testing::Message()
                                 << sz.w << "x" << sz.h << " field " << sz.field << " in " << fmt.in << " out "
                                 << fmt.out << " parity " << out_parity << " time " << time);
                    // The negative stride makes the output bottom-up, with three spare bytes per
                    // line.
                    Picture out(sz.w, h, fmt.out, -(sz.w + 3));
                    out.desc().parity = out_parity;
                    ASSERT_EQ(Process(e.get(), first, second, out, time, 256, time), 0);
                    // The phase stops at 255, so at time 256 the second picture still has a weight
                    // of 1/256, while at time 0 it has the full 256.
                    const int t = std::min(255, time), w = 256 - t;
                    const uint8_t blend = Blend(l2, l1, w);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < sz.w; ++x) {
                            uint8_t want = blend;
                            const bool block_row = y < rows * bs;
                            // Close to the ends, block rows show one picture unblended: w > 243
                            // means phases 0 to 12 and w < 12 means 245 and up. Phase 13 has w =
                            // 243 and is blended again: 40 + (180 * 243 >> 8) = 210. Lines below
                            // the block rows keep the plain blend, while columns right of the grid
                            // follow their row.
                            if (!sz.field && block_row && w > 243) want = l2;
                            if (!sz.field && block_row && w < 12) want = l1;
                            // In a field engine the last line of a parity 0 output comes from the
                            // second picture alone, whatever the phase.
                            if (sz.field && out_parity == 0 && y == h - 1) want = l2;
                            ASSERT_EQ(out.At(0, x, y), want) << "x " << x << " y " << y << " wb " << wb;
                        }
                    // Chroma has no switch near the ends, so the plain blend is expected at phases
                    // where the luma shows a single picture.
                    ExpectChroma(out, Blend(u2, u1, w), Blend(v2, v1, w), "chroma");
                }
            }
        }
}

TEST(McfiOutput, TimeZeroGivesBackTheEarlierPicture) {
    for (int32_t stride : {0, -131})
        for (const Format& fmt : kFormats) {
            // Planes can be compared byte for byte only when input and output share a layout.
            if (fmt.in != fmt.out) continue;
            Engine e(mcfi::McfiCreate(120, 90, 0));
            Picture first(120, 90, fmt.in, stride), second(120, 90, fmt.in, stride), out(120, 90, fmt.out);
            FillNoise(first, 1);
            FillNoise(second, 2);
            // Phase 0 gives the second picture its full weight. On noise the vectors found have no
            // meaning, so exact equality shows that they do not reach the output here.
            ASSERT_EQ(Process(e.get(), first, second, out, 0, 1000, 0), 0);
            EXPECT_EQ(out.Plane(0), second.Plane(0));
            EXPECT_EQ(out.Plane(2), second.Plane(2));
            if (fmt.in == mcfi::kFourccYV12) {
                EXPECT_EQ(out.Plane(1), second.Plane(1));
            }
        }
}

// Pictures of a texture moving right by `speed` pixels per picture.
void FillPan(Picture& p, int k, double speed) {
    // Chroma is sampled at 2 * x, so it moves with the luma although its plane is half as wide.
    // The offset of 50 gives it another part of the texture.
    p.Fill([&](int x, int y) { return mcfi_test::Texture(x - speed * k, y); },
           [&](int x, int y) { return mcfi_test::Texture(2 * x - speed * k + 50, 2 * y); });
}

TEST(McfiOutput, SameIndexReusesTheVectorsByteForByte) {
    Engine a(mcfi::McfiCreate(160, 120, 0)), b(mcfi::McfiCreate(160, 120, 0));
    Picture p0(160, 120), p1(160, 120), p2(160, 120);
    FillPan(p0, 0, 3);
    FillPan(p1, 1, 3);
    FillPan(p2, 2, 3);
    Picture out_a(160, 120), out_again(160, 120), out_b(160, 120);
    ASSERT_EQ(Process(a.get(), p1, p0, out_a, 1, 3, 0), 0);
    ASSERT_EQ(Process(a.get(), p2, p1, out_a, 1, 3, 1), 0);
    // Copied now because the engine's field is live: a repeated estimation could change both
    // numbers, and the checks after the next call would have nothing to compare with.
    const int32_t sad = a->cur_field->sum_SAD, bad = a->cur_field->num_bad_blocks;
    // Same pictures, same index: the engine must compose from the vectors it holds and leave the
    // statistics alone.
    ASSERT_EQ(Process(a.get(), p2, p1, out_again, 1, 3, 1), 0);
    EXPECT_EQ(out_again.Plane(0), out_a.Plane(0));
    EXPECT_EQ(out_again.Plane(1), out_a.Plane(1));
    EXPECT_EQ(out_again.Plane(2), out_a.Plane(2));
    EXPECT_EQ(a->cur_field->sum_SAD, sad);
    EXPECT_EQ(a->cur_field->num_bad_blocks, bad);
    // Estimating first and composing from the stored vectors gives the same picture.
    ASSERT_EQ(Process(b.get(), p1, p0, out_b, 1, 3, 0), 0);
    // Estimates index 1 and keeps its vectors. The next call repeats the index, so it goes
    // straight to composing and must match engine a, which did both in one call. Index 0 came
    // first in both engines to give them the same history.
    ASSERT_EQ(Process(b.get(), p2, p1, out_b, 1, 3, 1, mcfi::kMcfiEstimateOnly), 0);
    ASSERT_EQ(Process(b.get(), p2, p1, out_b, 1, 3, 1), 0);
    EXPECT_EQ(out_b.Plane(0), out_a.Plane(0));
    EXPECT_EQ(out_b.Plane(1), out_a.Plane(1));
}

double MeanAbsDiff(Picture& p, const std::function<double(int, int)>& want, int border) {
    double sum = 0;
    int n = 0;
    // The border keeps picture edges, where motion leaves the picture, out of the mean. Both sides
    // must be longer than twice the border, or n stays 0 and the division has no valid result.
    for (int y = border; y < p.height() - border; ++y)
        for (int x = border; x < p.width() - border; ++x, ++n) sum += std::fabs(p.At(0, x, y) - want(x, y));
    return sum / n;
}

TEST(McfiOutput, SteadyPanConvergesAndInterpolatesTheMidPicture) {
    for (int field : {0, 1}) {
        SCOPED_TRACE(field ? "field engine" : "frame engine");
        // The field engine gets twice the height, so both modes work on pictures of 256 x 192.
        const int w = 256, h = field ? 384 : 192, fh = field ? h / 2 : h;
        Engine e(mcfi::McfiCreate(w, h, field));
        const double speed = 4;
        Picture out(w, fh);
        for (int k = 0; k < 6; ++k) {
            Picture second(w, fh), first(w, fh);
            FillPan(second, k, speed);
            FillPan(first, k + 1, speed);
            // Fields of one progressive source: same lines, so offsets do not apply
            // to the content; the engine's half-line shift is tested elsewhere.
            first.desc().parity = 1;
            second.desc().parity = 0;
            out.desc().parity = 0;
            ASSERT_EQ(Process(e.get(), first, second, out, 1, 2, k), 0);
            // Vectors settle over several pairs, so the checks wait for the sixth one.
            if (k < 5) continue;
            const mcfi::VectorField& f = *e->cur_field;
            int right = 0, total = 0;
            // Counts the inner blocks that found the true motion: 4 pixels per picture is -16 in
            // quarter pixels. One block is left out at the top and left and two at the bottom and
            // right, where the clamp can forbid that vector.
            for (int y = 1; y < f.height_b - 2; ++y)
                for (int x = 1; x < f.width_b - 2; ++x, ++total)
                    if (f.At(x, y).x == -16) ++right;
            EXPECT_GE(right, total * 9 / 10);
            // The picture checks are for the frame engine; a field engine moves lines by its
            // parity offset, so its output does not line up with this reference.
            if (field) continue;
            // Time 1 of 2 lies halfway between the pictures at k and k + 1, so the reference is
            // the texture moved by speed * (k + 0.5).
            auto mid = [&](int x, int y) { return double(mcfi_test::Texture(x - speed * (k + 0.5), y)); };
            // The same two pictures mixed without motion. The engine must stay below a quarter of
            // this error, which a plain blend cannot do.
            Picture blend(w, fh);
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < w; ++x)
                    blend.At(0, x, y) =
                        Blend(mcfi_test::Texture(x - speed * k, y), mcfi_test::Texture(x - speed * (k + 1), y), 128);
            const double err = MeanAbsDiff(out, mid, 16), blend_err = MeanAbsDiff(blend, mid, 16);
            EXPECT_LT(err, 2.0);
            EXPECT_LT(err * 4, blend_err);
        }
    }
}

// SAD members that always sum the whole block.
template <unsigned Pos>
uint32_t FullSad(const uint8_t* cur, const uint8_t* ref, int32_t stride, int32_t) {
    // The limit passed in is dropped and the largest int32 put in its place, so the sum does not
    // stop early.
    return mcfi::SubpelSad<8, Pos>(cur, ref, stride, 0x7FFFFFFF);
}
template <std::size_t... P>
constexpr std::array<mcfi::SadKernel, 16> FullMembers(std::index_sequence<P...>) {
    // Expands to one function pointer per position 0 to 15, in index order, so the array can stand
    // in for the engine's own table.
    return {&FullSad<unsigned(P)>...};
}
// Static storage matters: the engine keeps pointers into this array, which must outlive it.
constexpr std::array<mcfi::SadKernel, 16> kFullSad = FullMembers(std::make_index_sequence<16>());

TEST(McfiOutput, EarlyStopAndFullSumMatchingGiveTheSameResult) {
    Engine early(mcfi::McfiCreateEx(200, 150, 0, 0)), full(mcfi::McfiCreateEx(200, 150, 0, 0));
    // The three views share one table. They are replaced before the first call so that the engines
    // do not part in their vector history. Stopping early may save time but must not change a
    // choice, since a candidate over its limit has already lost.
    full->kernels.sad_views = {kFullSad.data(), kFullSad.data(), kFullSad.data()};
    std::mt19937 rng(17);
    for (int k = 0; k < 5; ++k) {
        Picture second(200, 150), first(200, 150);
        FillPan(second, k, 2.75);
        FillPan(first, k + 1, 2.75);
        // Noise makes costs pass their limits at varying rows.
        for (int i = 0; i < 3000; ++i) first.At(0, int(rng() % 200), int(rng() % 150)) = uint8_t(rng());
        Picture oa(200, 150), ob(200, 150);
        ASSERT_EQ(Process(early.get(), first, second, oa, 2, 5, k), 0);
        ASSERT_EQ(Process(full.get(), first, second, ob, 2, 5, k), 0);
        EXPECT_EQ(oa.Plane(0), ob.Plane(0));
        EXPECT_EQ(early->cur_field->sum_SAD, full->cur_field->sum_SAD);
        EXPECT_EQ(early->cur_field->num_bad_blocks, full->cur_field->num_bad_blocks);
        const mcfi::VectorField &fa = *early->cur_field, &fb = *full->cur_field;
        for (int y = 0; y < fa.height_b; ++y)
            for (int x = 0; x < fa.width_b; ++x) {
                // Equal pictures could hide different vectors on smooth areas, so the vectors are
                // compared one by one.
                ASSERT_EQ(fa.At(x, y).x, fb.At(x, y).x);
                ASSERT_EQ(fa.At(x, y).y, fb.At(x, y).y);
            }
    }
}

TEST(McfiOutput, BottomUpPicturesGiveTheSameLogicalPicture) {
    struct Size {
        int w, h, field;
    };
    const Size sizes[] = {{97, 61, 0}, {736, 580, 0}, {130, 98, 1}};
    for (const Size& sz : sizes)
        for (const Format& fmt : kFormats) {
            SCOPED_TRACE(::testing::Message()
                         << sz.w << "x" << sz.h << " field " << sz.field << " " << fmt.in << "->" << fmt.out);
            Engine up(mcfi::McfiCreate(sz.w, sz.h, sz.field)), down(mcfi::McfiCreate(sz.w, sz.h, sz.field));
            const int h = up->height;
            for (int k = 0; k < 3; ++k) {
                // The first set uses the default stride and the second is bottom-up with other
                // line lengths. FillPan writes through logical coordinates, so both sets hold the
                // same content.
                Picture f1(sz.w, h, fmt.in), s1(sz.w, h, fmt.in), o1(sz.w, h, fmt.out);
                Picture f2(sz.w, h, fmt.in, -(sz.w + 1)), s2(sz.w, h, fmt.in, -(sz.w + 1)), o2(sz.w, h, fmt.out, -sz.w);
                for (Picture* p : {&f1, &f2}) FillPan(*p, k + 1, 1.5);
                for (Picture* p : {&s1, &s2}) FillPan(*p, k, 1.5);
                // The two inputs have opposite parity and swap it from pair to pair, so the field
                // engine goes through both arrangements.
                for (Picture* p : {&f1, &f2}) p->desc().parity = k & 1;
                for (Picture* p : {&s1, &s2}) p->desc().parity = !(k & 1);
                ASSERT_EQ(Process(up.get(), f1, s1, o1, 3, 7, k, mcfi::kMcfiSplitScreen), 0);
                ASSERT_EQ(Process(down.get(), f2, s2, o2, 3, 7, k, mcfi::kMcfiSplitScreen), 0);
                // Plane() hands out lines in logical order, which makes a bottom-up picture
                // comparable with a top-down one.
                EXPECT_EQ(o1.Plane(0), o2.Plane(0));
                EXPECT_EQ(o1.Plane(2), o2.Plane(2));
                if (fmt.out == mcfi::kFourccYV12) {
                    EXPECT_EQ(o1.Plane(1), o2.Plane(1));
                }
            }
        }
}

TEST(McfiOutput, EveryOutputByteIsWritten) {
    for (int field : {0, 1})
        for (const Format& fmt : kFormats) {
            Engine e(mcfi::McfiCreate(101, 77, field));
            const int h = e->height;
            Picture first(101, h, fmt.in), second(101, h, fmt.in);
            FillNoise(first, 5);
            FillNoise(second, 6);
            first.desc().parity = 0;
            second.desc().parity = 1;
            std::vector<uint8_t> planes[2][3];
            // The same call runs on an output preset to 0 and then to 255. A byte the engine skips
            // keeps its preset and differs between the runs.
            for (int fill = 0; fill < 2; ++fill) {
                Picture out(101, h, fmt.out);
                out.FillPlane(0, [&](int, int) { return uint8_t(fill ? 255 : 0); });
                out.FillPlane(2, [&](int, int) { return uint8_t(fill ? 255 : 0); });
                if (fmt.out == mcfi::kFourccYV12) out.FillPlane(1, [&](int, int) { return uint8_t(fill ? 255 : 0); });
                // Index 0 in both runs: the second reuses the stored vectors, so a difference
                // cannot come from a new estimation.
                ASSERT_EQ(Process(e.get(), first, second, out, 100, 256, 0), 0);
                for (int p = 0; p < 3; ++p)
                    if (p != 1 || fmt.out == mcfi::kFourccYV12) planes[fill][p] = out.Plane(p);
            }
            for (int p = 0; p < 3; ++p) {
                if (fmt.out == mcfi::kFourccNV12 && p == 2) {
                    // The interleaved plane: every U,V pair of the 50 chroma columns.
                    ASSERT_EQ(planes[0][p].size(), planes[1][p].size());
                    // Width 101 makes interleaved rows of 101 bytes, of which 50 pairs fill 100.
                    // Byte 100 of a row belongs to no pair and is skipped.
                    for (size_t i = 0; i < planes[0][p].size(); ++i)
                        if (i % 101 < 100) {
                            ASSERT_EQ(planes[0][p][i], planes[1][p][i]) << "plane 2 byte " << i;
                        }
                    continue;
                }
                // For NV12, plane 1 was not collected, so two empty vectors are compared and pass.
                EXPECT_EQ(planes[0][p], planes[1][p]) << "field " << field << " plane " << p;
            }
        }
}

TEST(McfiOutput, SplitScreenKeepsTheEarlierPictureOnTheLeft) {
    Engine e(mcfi::McfiCreate(720, 100, 0));
    Picture first(720, 100), second(720, 100), out(720, 100);
    FillNoise(first, 8);
    FillNoise(second, 9);
    ASSERT_EQ(Process(e.get(), first, second, out, 1, 2, 0, mcfi::kMcfiSplitScreen), 0);
    // Half of the 90 block columns, 45, times 8 pixels.
    const int split_blocks = (90 >> 1) * 8;  // 360: block rows
    int differ = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 720; ++x) {
            const bool left = y < 96 ? x < split_blocks : x < 360;
            // The divider (two columns each side of the boundary) is drawn black.
            if (x >= split_blocks - 2 && x < split_blocks + 2) {
                ASSERT_EQ(out.At(0, x, y), 0);
                continue;
            }
            if (left) {
                ASSERT_EQ(out.At(0, x, y), second.At(0, x, y)) << x << "," << y;
            } else if (out.At(0, x, y) != second.At(0, x, y)) {
                ++differ;
            }
        }
    // Right of the divider lie 358 * 100 pixels. Noise can match by chance, so the test asks for
    // 30000 differing ones instead of all of them.
    EXPECT_GT(differ, 300 * 100);
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 50; ++y) {
            // Chroma splits at 180 and carries no divider: columns 178 to 181 hold kept or blended
            // samples, not black.
            for (int x = 0; x < 180; ++x) ASSERT_EQ(out.At(p, x, y), second.At(p, x, y));
            for (int x = 180; x < 360; ++x)
                ASSERT_EQ(out.At(p, x, y), Blend(second.At(p, x, y), first.At(p, x, y), 128));
        }
    // Field engines ignore the split screen.
    Engine f(mcfi::McfiCreate(720, 200, 1));
    Picture ff(720, 100), fs(720, 100), fo(720, 100);
    FillNoise(ff, 8);
    FillNoise(fs, 9);
    ff.desc().parity = 1;
    ASSERT_EQ(Process(f.get(), ff, fs, fo, 1, 2, 0, mcfi::kMcfiSplitScreen), 0);
    // The engine drops the flag from its state, and chroma sample 0, which a split would have kept
    // from the second picture, is blended.
    EXPECT_EQ(f->flags & mcfi::kMcfiSplitScreen, 0u);
    EXPECT_EQ(fo.At(1, 0, 0), Blend(fs.At(1, 0, 0), ff.At(1, 0, 0), 128));
}

TEST(McfiOutput, WithoutAWorkerTheChromaIsStillBlended) {
    Engine e(mcfi::McfiCreate(128, 96, 0));
    mcfi::McfiStopWorker(e.get());
    ASSERT_FALSE(mcfi::McfiHasWorker(e.get()));
    Picture first(128, 96), second(128, 96), out(128, 96);
    FillNoise(first, 3);
    FillNoise(second, 4);
    ASSERT_EQ(Process(e.get(), first, second, out, 1, 4, 0), 0);
    // Time 1 of 4 is phase 64, so the second picture weighs 256 - 64 = 192. Noise input makes a
    // chroma line left undone show up.
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) ASSERT_EQ(out.At(p, x, y), Blend(second.At(p, x, y), first.At(p, x, y), 192));
    mcfi::McfiStopWorker(e.get());  // twice is safe
}

}  // namespace

namespace {

TEST(McfiOutput, FieldEngineReadsTheOtherParityAtTheOutputLines) {
    // A static interlaced frame: the fields are its even and odd lines. Whatever
    // the phase, an output field of either parity must show that parity's lines.
    const int w = 160, fh = 60;
    // A vertical wave of 32 frame lines makes neighbouring lines differ clearly. Values stay
    // within 128 +- 110, so the cast to a byte does not wrap.
    auto frame = [](int x, int y) { return 128 + 90 * std::sin(2 * M_PI * y / 32.0) + 20 * std::sin(x * 0.3); };
    for (int first_top : {0, 1})
        for (int out_top : {0, 1})
            for (int32_t time : {1, 128, 255}) {
                SCOPED_TRACE(::testing::Message()
                             << "first top " << first_top << " output top " << out_top << " t " << time);
                Engine e(mcfi::McfiCreate(w, 2 * fh, 1));
                Picture first(w, fh), second(w, fh), out(w, fh);
                auto field_of = [&](Picture& p, int top) {
                    p.Fill([&](int x, int y) { return uint8_t(std::lround(frame(x, 2 * y + (top ? 0 : 1)))); },
                           [](int, int) { return uint8_t(128); });
                    p.desc().parity = top;
                };
                field_of(first, first_top);
                field_of(second, !first_top);
                out.desc().parity = out_top;
                for (int k = 0; k < 3; ++k) ASSERT_EQ(Process(e.get(), first, second, out, time, 256, k), 0);
                double err = 0, naive = 0;
                int n = 0;
                // Of the two inputs, the one with the output's parity already holds the wanted
                // lines; the other is one frame line off.
                Picture& same = out_top == first_top ? first : second;
                Picture& other = out_top == first_top ? second : first;
                for (int y = 8; y < fh - 16; ++y)
                    for (int x = 8; x < w - 16; ++x, ++n) {
                        const double want = frame(x, 2 * y + (out_top ? 0 : 1));
                        err += std::fabs(out.At(0, x, y) - want);
                        naive += std::fabs((same.At(0, x, y) + other.At(0, x, y)) / 2.0 - want);
                    }
                EXPECT_LT(err / n, 3.0);
                EXPECT_LT(err * 3, naive);
            }
}

TEST(McfiOutput, CostSumOfLargePicturesSaturates) {
    // 4000 x 3000 in 16x16 blocks: every block costs 65280 plus its penalty,
    // which adds up to more than 2^31.
    Engine e(mcfi::McfiCreateEx(4000, 3000, 0, 0));
    Picture first(4000, 3000), second(4000, 3000), out(4000, 3000);
    first.Fill([](int, int) { return uint8_t(0); }, [](int, int) { return uint8_t(0); });
    second.Fill([](int, int) { return uint8_t(255); }, [](int, int) { return uint8_t(255); });
    ASSERT_EQ(Process(e.get(), first, second, out, 1, 2, 0, mcfi::kMcfiEstimateOnly), 0);
    // 250 x 187 blocks (3000 / 16 cut down) at 65280 make 3051840000, above INT32_MAX =
    // 2147483647. A plain 32-bit sum would wrap, so the total must stop at the maximum.
    EXPECT_EQ(e->cur_field->sum_SAD, INT32_MAX);
    EXPECT_EQ(e->cur_field->num_bad_blocks, 250 * 187);
}

}  // namespace

namespace {

TEST(McfiOutput, SplitScreenChromaKeepsWholeChromaPairs) {
    // Widths of 4k and 4k + 2: the kept left part is (width >> 1) >> 1 chroma
    // pixels, and the blended rest starts at the U byte of the next pair.
    for (int w : {720, 722})
        for (const Format& fmt : kFormats) {
            SCOPED_TRACE(::testing::Message() << w << " " << fmt.in << "->" << fmt.out);
            Engine e(mcfi::McfiCreate(w, 64, 0));
            Picture first(w, 64, fmt.in), second(w, 64, fmt.in), out(w, 64, fmt.out);
            FillNoise(first, 21);
            FillNoise(second, 22);
            ASSERT_EQ(Process(e.get(), first, second, out, 1, 2, 0, mcfi::kMcfiSplitScreen), 0);
            // 720 gives 360 chroma pixels with 180 kept; 722 gives 361, and again 180. In NV12
            // that is 360 kept bytes, so the cut falls between pairs.
            const int cw = w >> 1, left = cw >> 1;
            // Chroma sample i of component c (0 U, 1 V) of a picture.
            auto sample = [](Picture& p, int c, int i, int y) {
                // NV12 keeps both components in plane 2 as byte pairs, so sample i of V is byte 2
                // * i + 1; in YV12 the component picks plane 1 or 2.
                if (p.desc().fourcc == mcfi::kFourccNV12) return p.At(2, 2 * i + c, y);
                return p.At(1 + c, i, y);
            };
            for (int y = 0; y < 32; ++y)
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < cw; ++i) {
                        const uint8_t a = sample(second, c, i, y), b = sample(first, c, i, y);
                        ASSERT_EQ(sample(out, c, i, y), i < left ? a : Blend(a, b, 128))
                            << "c " << c << " i " << i << " y " << y;
                    }
        }
}

}  // namespace
