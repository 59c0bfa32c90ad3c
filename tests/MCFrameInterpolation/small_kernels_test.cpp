// The small row and block kernels: portable forms against the plain formulas,
// SIMD forms against the portable ones, with sources against inaccessible
// pages and guard bytes around every destination.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "kernels/SmallKernels.h"
#include "support/KernelHarness.h"
#include "support/X87Probe.h"
#include "support/mcfi_reference.h"

namespace {

using kvtest::GuardedPlane;
using kvtest::X87Usable;

// Both ends of the 0 to 256 scale are here, plus values around the midpoint. A 255 pixel times 128
// is 32640 and fits a signed 16-bit lane, while times 129 it is 32895 and does not, so 127, 128
// and 129 straddle that step.
constexpr int kWeights[] = {0, 1, 2, 64, 127, 128, 129, 200, 243, 255, 256};

// Sources of `count` bytes at an offset into a row that ends at an
// inaccessible page, so any read past the row faults.
struct RowSources {
    // The offset moves only the start of the sources; their end stays against the inaccessible
    // page. Count 5 with offset 3 makes an 8-byte row whose kernel input starts at byte 3.
    RowSources(int count, int offset, std::mt19937& rng)
        : sa(1, count + offset, count + offset, kvtest::Guard::kAfter),
          sb(1, count + offset, count + offset, kvtest::Guard::kAfter),
          sc(1, count + offset, count + offset, kvtest::Guard::kAfter) {
        for (GuardedPlane* s : {&sa, &sb, &sc})
            for (int i = 0; i < s->width(); ++i) s->origin()[i] = uint8_t(rng());
        a = sa.origin() + offset;
        b = sb.origin() + offset;
        c = sc.origin() + offset;
        // The snapshots must come after the fill, and in the order sa, sb, sc, because Unchanged()
        // pairs plane and snapshot by index.
        for (const GuardedPlane* s : {&sa, &sb, &sc}) before.push_back(s->Content());
    }
    // The kernels only read their sources.
    bool Unchanged() const {
        const GuardedPlane* s[] = {&sa, &sb, &sc};
        for (int i = 0; i < 3; ++i)
            if (s[i]->Content() != before[size_t(i)] || !s[i]->Intact()) return false;
        return true;
    }
    GuardedPlane sa, sb, sc;
    // These point into sa, sb and sc, so they are valid only as long as those planes are.
    const uint8_t *a, *b, *c;
    std::vector<std::vector<uint8_t>> before;
};

struct RowCase {
    const char* name;
    // The kernel and its reference share one signature so that a test can pass both the same
    // arguments. Adapters ignore what their kernel does not take, such as w for copies or dst1 for
    // kernels with one output.
    std::function<void(uint8_t*, uint8_t*, const RowSources&, int w, int count)> run;  // dst0, dst1
    std::function<void(uint8_t*, uint8_t*, const RowSources&, int w, int count)> ref;
    // Bytes expected in each destination. With halves set, count is in source bytes, so count 7
    // gives 3 and the odd last byte produces no output.
    int written0(int count) const { return halves ? count / 2 : count; }
    bool halves;
    // When false, the second destination is neither compared nor checked for stray writes in the
    // length test.
    bool two_outputs;
};

// The portable and SIMD forms of an operation share one reference lambda, so agreeing with it also
// means agreeing with each other.
std::vector<RowCase> RowCases() {
    using namespace mcfi;
    auto blend = [](RowBlendKernel k) {
        // The kernel pointer is captured by value because the returned lambda outlives this call.
        return [k](uint8_t* d, uint8_t*, const RowSources& s, int w, int n) { k(d, s.a, s.b, w, n); };
    };
    auto blend_ref = [](uint8_t* d, uint8_t*, const RowSources& s, int w, int n) {
        for (int i = 0; i < n; ++i) d[i] = mcfi_test::RefBlend(s.a[i], s.b[i], w);
    };
    auto copy = [](RowCopyKernel k) {
        return [k](uint8_t* d, uint8_t*, const RowSources& s, int, int n) { k(d, s.a, n); };
    };
    auto copy_ref = [](uint8_t* d, uint8_t*, const RowSources& s, int, int n) {
        for (int i = 0; i < n; ++i) d[i] = s.a[i];
    };
    auto avg = [](RowAverageKernel k) {
        return [k](uint8_t* d, uint8_t*, const RowSources& s, int, int n) { k(d, s.a, s.b, n); };
    };
    auto avg_ref = [](uint8_t* d, uint8_t*, const RowSources& s, int, int n) {
        // The average rounds down: 10 and 11 give 10, whereas a bare pavgb instruction rounds up
        // to 11.
        for (int i = 0; i < n; ++i) d[i] = uint8_t((s.a[i] + s.b[i]) >> 1);
    };
    return {
        {"RowBlend", blend(RowBlend), blend_ref, false, false},
        {"RowBlendMmx", blend(RowBlendMmx), blend_ref, false, false},
        {"RowBlendSse2", blend(RowBlendSse2), blend_ref, false, false},
        {"RowCopy", copy(RowCopy), copy_ref, false, false},
        {"RowCopyMmx", copy(RowCopyMmx), copy_ref, false, false},
        {"RowAverage", avg(RowAverage), avg_ref, false, false},
        {"RowAverageSse", avg(RowAverageSse), avg_ref, false, false},
        {"FieldRowBlend",
         [](uint8_t* d, uint8_t*, const RowSources& s, int w, int n) { FieldRowBlend(d, s.a, s.b, s.c, w, n); },
         [](uint8_t* d, uint8_t*, const RowSources& s, int w, int n) {
             // Blends c towards the mean of a and b; the shift is 9 because a + b counts double.
             // With a 200, b 100, c 50 and w 256, the term is 200 * 256 >> 9 = 100 and the result
             // 150, the mean. Weight 0 leaves c. The difference can be negative, and the shift
             // then rounds down.
             for (int i = 0; i < n; ++i) d[i] = uint8_t(s.c[i] + (((s.a[i] + s.b[i] - 2 * s.c[i]) * w) >> 9));
         },
         false, false},
        {"Nv12RowBlend",
         [](uint8_t* d0, uint8_t* d1, const RowSources& s, int w, int n) { Nv12RowBlend(d0, d1, s.a, s.b, w, n); },
         [](uint8_t* d0, uint8_t* d1, const RowSources& s, int w, int n) {
             // Even source bytes go to the first output and odd ones to the second, so n source
             // bytes make n / 2 in each.
             for (int i = 0; i < n / 2; ++i) {
                 d0[i] = mcfi_test::RefBlend(s.a[2 * i], s.b[2 * i], w);
                 d1[i] = mcfi_test::RefBlend(s.a[2 * i + 1], s.b[2 * i + 1], w);
             }
         },
         true, true},
        {"Nv12RowSplit",
         [](uint8_t* d0, uint8_t* d1, const RowSources& s, int, int n) { Nv12RowSplit(d0, d1, s.a, n); },
         [](uint8_t* d0, uint8_t* d1, const RowSources& s, int, int n) {
             for (int i = 0; i < n / 2; ++i) {
                 d0[i] = s.a[2 * i];
                 d1[i] = s.a[2 * i + 1];
             }
         },
         true, true},
    };
}

TEST(RowKernels, EveryFormMatchesItsFormulaForEveryLength) {
    std::mt19937 rng(7);
    for (const RowCase& rc : RowCases()) {
        // Starts at the empty row and takes every length to 64, so vector loops meet each possible
        // leftover tail.
        for (int count = 0; count <= 64; ++count)
            for (int offset = 0; offset < 4; ++offset)
                for (int w : kWeights) {
                    SCOPED_TRACE(::testing::Message()
                                 << rc.name << " count " << count << " offset " << offset << " w " << w);
                    RowSources src(count, offset, rng);
                    const int n0 = rc.written0(count);
                    // Destinations are exactly as wide as the expected output and end at an
                    // inaccessible page, so a vector store that runs past the tail faults.
                    GuardedPlane got0(1, n0, n0, kvtest::Guard::kAfter), got1(1, n0, n0, kvtest::Guard::kAfter),
                        want0(1, n0, n0, kvtest::Guard::kAfter), want1(1, n0, n0, kvtest::Guard::kAfter);
                    rc.run(got0.origin(), got1.origin(), src, w, count);
                    rc.ref(want0.origin(), want1.origin(), src, w, count);
                    ASSERT_EQ(0, std::memcmp(got0.origin(), want0.origin(), size_t(n0)));
                    if (rc.two_outputs) {
                        ASSERT_EQ(0, std::memcmp(got1.origin(), want1.origin(), size_t(n0)));
                        ASSERT_TRUE(got1.Intact());
                    }
                    ASSERT_TRUE(got0.Intact());
                    ASSERT_TRUE(src.Unchanged());
                    // MMX registers share storage with the x87 stack, so a kernel that returns
                    // without clearing the MMX state breaks later x87 arithmetic. Probing after
                    // each call ties the failure to the case in the trace.
                    ASSERT_TRUE(X87Usable());
                }
    }
}

TEST(RowKernels, NegativeCountsDoNothing) {
    std::mt19937 rng(3);
    for (const RowCase& rc : RowCases()) {
        RowSources src(8, 0, rng);
        // The destinations have no writable width, so storing even one byte counts as a stray
        // write.
        GuardedPlane d0(1, 0, 0, kvtest::Guard::kAfter), d1(1, 0, 0, kvtest::Guard::kAfter);
        rc.run(d0.origin(), d1.origin(), src, 128, -5);
        EXPECT_TRUE(d0.Intact()) << rc.name;
        EXPECT_TRUE(d1.Intact()) << rc.name;
    }
}

TEST(RowKernels, NamedValues) {
    uint8_t d = 0;
    const uint8_t a10 = 10, a11 = 11, b20 = 20;
    mcfi::RowBlend(&d, &a10, &b20, 128, 1);
    EXPECT_EQ(d, 15);
    // The exact value is 15.5, which shows that the blend truncates: (11 * 128 + 20 * 128) >> 8 =
    // 15.
    mcfi::RowBlend(&d, &a11, &b20, 128, 1);
    EXPECT_EQ(d, 15);
    mcfi::RowBlend(&d, &a11, &b20, 256, 1);
    EXPECT_EQ(d, 11);
    mcfi::RowBlend(&d, &a11, &b20, 0, 1);
    EXPECT_EQ(d, 20);
    const uint8_t c = 100, e = 100;
    // With all three inputs equal the weighted difference is zero, so no weight may move the
    // result off 100.
    for (int w : kWeights) {
        mcfi::FieldRowBlend(&d, &c, &e, &c, w, 1);
        EXPECT_EQ(d, 100);
    }
}

TEST(RowKernels, ProbeSeesAnUnclearedMmxState) {
    // The check of the MMX state above is only meaningful if it notices a
    // missing clear.
    asm volatile("pxor %%mm0, %%mm0" ::: "mm0");
    EXPECT_FALSE(X87Usable());
    // Has to follow the failing probe; it also leaves the x87 state usable for the tests that run
    // next.
    mcfi::EndFrameHookMmx();
    EXPECT_TRUE(X87Usable());
}

// Block kernels: plain formulas on whole-pixel blocks.
using BlockRef = std::function<int(int ra, int rb, int ca, int cb, int w)>;
struct BlockCase {
    const char* name;
    int n;
    mcfi::BlockKernel kernel;
    BlockRef ref;
    // A false flag makes the test pass null for those pointers, so a kernel that reads them anyway
    // faults.
    bool reads_b;      // ref_b
    bool reads_coloc;  // coloc_a, coloc_b
};

// Blends the colocated pixels, then limits the result to the range spanned by the two references.
// With ra 10, rb 20 and both colocated pixels 100, the blend is 100 and the result 20.
int RefClamped(int ra, int rb, int ca, int cb, int w) {
    const int c = ((cb * (256 - w) + ca * w) >> 8) & 0xFF;
    const int lo = std::min(ra, rb), hi = std::max(ra, rb);
    return std::min(std::max(c, lo), hi);
}
// The weight belongs to ra: with ra 100, rb 200 and w 64 the result is (200 * 192 + 100 * 64) >> 8
// = 175.
int RefWeighted(int ra, int rb, int, int, int w) { return ((rb * (256 - w) + ra * w) >> 8) & 0xFF; }
int RefCopy(int ra, int, int, int, int) { return ra; }

TEST(BlockKernels, EveryFormMatchesItsFormula) {
    using namespace mcfi;
    const BlockCase cases[] = {
        {"BlockCopy8x8", 8, BlockCopy8x8, RefCopy, false, false},
        {"BlockCopy16x16", 16, BlockCopy16x16, RefCopy, false, false},
        {"BlockCopy8x8Mmx", 8, BlockCopy8x8Mmx, RefCopy, false, false},
        {"BlockCopy16x16Mmx", 16, BlockCopy16x16Mmx, RefCopy, false, false},
        {"ClampedBlend8x8", 8, ClampedBlend8x8, RefClamped, true, true},
        {"ClampedBlend16x16", 16, ClampedBlend16x16, RefClamped, true, true},
        {"ClampedBlend8x8Sse", 8, ClampedBlend8x8Sse, RefClamped, true, true},
        {"ClampedBlend16x16Sse2", 16, ClampedBlend16x16Sse2, RefClamped, true, true},
        {"WeightedBlend8x8", 8, WeightedBlend8x8, RefWeighted, true, false},
        {"WeightedBlend16x16", 16, WeightedBlend16x16, RefWeighted, true, false},
        {"WeightedBlend8x8Mmx", 8, WeightedBlend8x8Mmx, RefWeighted, true, false},
        {"WeightedBlend16x16Mmx", 16, WeightedBlend16x16Mmx, RefWeighted, true, false},
        {"WeightedBlend16x16Sse2", 16, WeightedBlend16x16Sse2, RefWeighted, true, false},
    };
    kvtest::Rng rng(11);
    for (const BlockCase& bc : cases)
        for (bool negative : {false, true})
            for (kvtest::Guard guard : {kvtest::Guard::kAfter, kvtest::Guard::kBefore})
                for (int w : kWeights) {
                    SCOPED_TRACE(::testing::Message() << bc.name << " negative " << negative << " w " << w);
                    const int n = bc.n;
                    kvtest::FootprintCache cache(n);
                    const kvtest::GuardedPlane& ra = cache.Get(0, n, n, negative, guard);
                    const kvtest::GuardedPlane& rb = cache.Get(1, n, n, negative, guard);
                    const kvtest::GuardedPlane& ca = cache.Get(2, n, n, negative, guard);
                    const kvtest::GuardedPlane& cb = cache.Get(3, n, n, negative, guard);
                    for (const kvtest::GuardedPlane* p : {&ra, &rb, &ca, &cb}) p->FillWith(rng, kvtest::Fill::kUniform);
                    // The stride sign is the reverse of the one asked for the sources, so a kernel
                    // that mixes up the two strides writes to the wrong place. A step of 11 or 19
                    // bytes also changes the row alignment as it goes.
                    kvtest::GuardedPlane dst(n, n, negative ? n + 3 : -(n + 3), guard);
                    BlockKernelArgs args{};
                    args.dst = dst.origin();
                    args.ref_a = ra.origin();
                    args.ref_b = bc.reads_b ? rb.origin() : nullptr;
                    args.coloc_a = bc.reads_coloc ? ca.origin() : nullptr;
                    args.coloc_b = bc.reads_coloc ? cb.origin() : nullptr;
                    args.dst_stride = dst.stride();
                    // One stride serves all the sources, which is why the four planes are
                    // requested with the same size and layout.
                    args.src_stride = ra.stride();
                    // Junk in the slot and reserved fields shows that the results do not depend on
                    // them.
                    args.slot = 0x12345678;
                    args.reserved0 = args.reserved1 = 0xFFFFFFFF;
                    for (auto& lane : args.weight) lane = int16_t(w);
                    bc.kernel(&args);
                    for (int y = 0; y < n; ++y)
                        for (int x = 0; x < n; ++x)
                            ASSERT_EQ(dst.at(y, x), bc.ref(ra.at(y, x), rb.at(y, x), ca.at(y, x), cb.at(y, x), w))
                                << "x " << x << " y " << y;
                    ASSERT_TRUE(dst.Intact());
                    ASSERT_TRUE(X87Usable());
                }
}

TEST(BlockKernels, WholePixelSadFormsSumTheWholeBlock) {
    kvtest::Rng rng(5);
    for (int n : {8, 16})
        for (bool negative : {false, true}) {
            kvtest::GuardedPlane cur(n, n, kvtest::Layout{negative, kvtest::Guard::kAfter}),
                ref(n, n, kvtest::Layout{negative, kvtest::Guard::kBefore});
            cur.FillWith(rng, kvtest::Fill::kUniform);
            ref.FillWith(rng, kvtest::Fill::kUniform);
            const int32_t stride = cur.stride();
            const uint32_t want = kvtest::RefSad(n, 0, cur.origin(), ref.origin(), stride, 0, false);
            const mcfi::SadKernel k = n == 8 ? mcfi::Sad8x8Sse : mcfi::Sad16x16Sse2;
            EXPECT_EQ(k(cur.origin(), ref.origin(), stride, 0x7FFFFFFF), want);
            // A limit of 0 must give the same full sum as the largest limit; a form that stopped
            // early would normally return less here.
            EXPECT_EQ(k(cur.origin(), ref.origin(), stride, 0), want);
        }
}

TEST(PrefetchHooks, ChangeNothing) {
    std::vector<uint8_t> buf(4096, 7);
    const std::vector<uint8_t> before = buf;
    for (mcfi::PrefetchKernel k : {mcfi::PrefetchBlock8x8, mcfi::PrefetchBlock16x16, mcfi::PrefetchRow,
                                   mcfi::PrefetchBlock8x8Sse, mcfi::PrefetchBlock16x16Sse, mcfi::PrefetchRowSse})
        for (int32_t arg : {-64, 0, 64, 200}) k(buf.data() + 2048, arg);
    mcfi::TouchRow(buf.data(), 1000);
    mcfi::EndFrameHook();
    EXPECT_EQ(buf, before);
}

}  // namespace
