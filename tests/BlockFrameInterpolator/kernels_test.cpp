// Every slot of the kernel table, for every feature word, against a plain
// formula on random data. Sources and destinations are guarded planes against
// an inaccessible page (an over-read or over-write past the guarded end
// faults) with pattern bytes around every row that must survive; sources must
// hold what they held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BfiCpu.h"
#include "BfiKernels.h"
#include "support/GuardedMemory.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of a footprint of `rows` rows of `cols` bytes, `stride` apart.
size_t FootprintBytes(int cols, int rows, int stride) {
    // The last row counts only its own bytes, not a full stride, so nothing follows the last
    // pixel: 17 columns, 17 rows and stride 24 give 16 * 24 + 17 = 401.
    return rows <= 0 ? 0 : static_cast<size_t>(rows - 1) * static_cast<size_t>(stride) + static_cast<size_t>(cols);
}

// The footprint of `rows` rows of `cols` bytes, `stride` apart, that `bytes`
// holds from index `first`, copied into a guarded plane whose last byte (tail)
// or first byte lies against an inaccessible page, with pattern bytes around
// every row. Unchanged() after a call proves that a kernel only read it; a
// destination compares its content with FootprintOf the bytes it should hold.
class Guarded {
public:
    Guarded(const Bytes& bytes, int cols, int rows, int stride, bool tail, size_t first = 0)
        : plane_(rows, cols, stride, tail ? kvtest::Guard::kAfter : kvtest::Guard::kBefore), first_(first) {
        // With no rows the vector may be empty, so its data pointer is not touched.
        if (rows > 0) plane_.CopyFrom(bytes.data() + first, stride);
        // Taken after the copy, so Unchanged() compares with the bytes the kernel was given.
        before_ = plane_.Content();
    }
    uint8_t* get() const { return plane_.origin(); }
    Bytes Content() const { return plane_.Content(); }
    // Picks the plane's columns out of a vector laid out with the plane's stride, starting at
    // first_, and joins the rows without gaps. Bytes between rows drop out here; Intact() covers
    // those around the plane.
    Bytes FootprintOf(const Bytes& bytes) const {
        Bytes out;
        for (int y = 0; y < plane_.rows(); ++y) {
            const auto row = bytes.begin() + static_cast<std::ptrdiff_t>(first_) + std::ptrdiff_t(y) * plane_.stride();
            out.insert(out.end(), row, row + plane_.width());
        }
        return out;
    }
    bool Intact() const { return plane_.Intact(); }
    bool Unchanged() const { return plane_.Intact() && plane_.Content() == before_; }

private:
    kvtest::GuardedPlane plane_;
    size_t first_;
    Bytes before_;
};

// Rounds halves up: Avg(0, 1) is 1.
int Avg(int p, int q) { return (p + q + 1) >> 1; }

// The quarter-pel table, written out per phase.
int RefQuarter(int k, int a, int b, int c, int d) {
    // The low two bits of k are the horizontal quarter step and the next two the vertical one. a
    // is the pixel itself, b its right neighbour, c the one below and d the one diagonally below.
    // Weights add up to the divisor, so a flat area keeps its value. The bias of 3 before >> 2
    // rounds any fraction up, while 7 before >> 4 rounds an exact half down.
    switch (k) {
    case 0:
        return a;
    case 1:
        return (3 * a + b + 3) >> 2;
    case 2:
        return Avg(a, b);
    case 3:
        return (a + 3 * b + 3) >> 2;
    case 4:
        return (3 * a + c + 3) >> 2;
    case 5:
        return (8 * a + 3 * b + 3 * c + 2 * d + 7) >> 4;
    case 6:
        return (5 * a + 5 * b + 3 * c + 3 * d + 7) >> 4;
    case 7:
        return (3 * a + 8 * b + 2 * c + 3 * d + 7) >> 4;
    case 8:
        return Avg(a, c);
    case 9:
        return (5 * a + 3 * b + 5 * c + 3 * d + 7) >> 4;
    case 10:
        // The nested averages round twice and must not be merged into one sum: a = 1 with the rest
        // 0 gives Avg(1, 0) = 1, whereas (1 + 2) >> 2 would give 0.
        return Avg(Avg(a, b), Avg(c, d));
    case 11:
        return (3 * a + 5 * b + 3 * c + 5 * d + 7) >> 4;
    case 12:
        return (a + 3 * c + 3) >> 2;
    case 13:
        return (3 * a + 2 * b + 8 * c + 3 * d + 7) >> 4;
    case 14:
        return (3 * a + 3 * b + 5 * c + 5 * d + 7) >> 4;
    default:
        return (2 * a + 3 * b + 3 * c + 8 * d + 7) >> 4;
    }
}

// Bit 0 of p selects the half step to the right, bit 1 the half step down; both together use the
// same twice-rounded average as quarter phase 10.
int RefHalf(int p, int a, int b, int c, int d) {
    switch (p) {
    case 0:
        return a;
    case 1:
        return Avg(a, b);
    case 2:
        return Avg(a, c);
    default:
        return Avg(Avg(a, b), Avg(c, d));
    }
}

// A plane footprint held in a vector: reads outside it give 0, which only
// taps of weight 0 may ask for.
struct Plane {
    // Held by reference, so the vector must outlive the Plane.
    const Bytes& bytes;
    int stride;
    int operator()(int x, int y) const {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x);
        // The check is on the flat index, so one column past a row that is not the last reads the
        // padding or the next row, not 0.
        return i < bytes.size() ? bytes[i] : 0;
    }
};

// kPatterns is the number of patterns, not a pattern: a trial number modulo kPatterns selects one.
// A new pattern belongs before it and needs a case in Make, or it falls into the random default.
enum Pattern { kRandom, kZero, kFull, kZeroOne, kPatterns };

Bytes Make(size_t n, int pattern, std::mt19937& rng) {
    Bytes v(n);
    for (auto& b : v) {
        switch (pattern) {
        case kZero:
            b = 0;
            break;
        case kFull:
            b = 255;
            break;
        // Values of 0 and 1 keep the sums small, where a wrong rounding bias shows up directly in
        // the result.
        case kZeroOne:
            b = static_cast<uint8_t>(rng() & 1);
            break;
        default:
            b = static_cast<uint8_t>(rng());
            break;
        }
    }
    return v;
}

constexpr uint8_t kGuard = 0xA5;
// At least 16 trials are needed for WindowStoresWriteTheBlockOnly to pair each of the four
// patterns of one window with each of the other, since it takes them from t % 4 and t / 4 % 4.
constexpr int kTrials = 24;

// The AVX2 forms run only where the probe finds AVX2 (the MMX, SSE and SSE2
// forms on every x86 processor this code is built for).
uint32_t Runnable(uint32_t features) {
    // The conditional applies to the result of the mask test, since & binds tighter than ?:.
    // Keeping the bit on a processor without AVX2 would end the run with an illegal instruction.
    return BfiGetCpuFlags() & kBfiFeatureAvx2 ? features : features & ~kBfiFeatureAvx2;
}

// The test parameter is the feature word. A fresh table is filled from it before each test, so a
// test reaches whichever forms that word installs through the same slots.
class BfiKernelSlots : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { BfiFillKernels(&k_, Runnable(GetParam())); }
    BfiKernels k_{};
    // The seed depends only on the parameter, so a failing trial repeats on the next run. The
    // unsigned sum may wrap: 0xFFFFFFFF gives 12344.
    std::mt19937 rng_{12345u + GetParam()};
};

// The wanted block is computed pixel by pixel from the reference formulas and compared together
// with the bytes around it.
TEST_P(BfiKernelSlots, InterpolationMatchesPhaseFormulas) {
    for (int luma = 0; luma < 2; ++luma) {
        const int n = luma ? 16 : 8;
        const int phases = luma ? 16 : 4;
        for (int k = 0; k < phases; ++k) {
            // Tells whether the phase looks at the column to the right or the row below. Luma
            // phase 4 has fx false and fy true, so its source is 16 columns by 17 rows; with the
            // guard behind it, reading an 18th row faults.
            const bool fx = luma ? (k & 3) != 0 : (k & 1) != 0;
            const bool fy = luma ? (k >> 2) != 0 : (k >> 1) != 0;
            const BfiInterpFn fn = luma ? k_.luma_interp[k] : k_.chroma_interp[k];
            for (int t = 0; t < kTrials; ++t) {
                // At least n + 1, which leaves room for the extra column of a horizontal phase.
                const int stride = n + 1 + static_cast<int>(rng_() % 24);
                const Bytes src = Make(FootprintBytes(n + fx, n + fy, stride), t % kPatterns, rng_);
                const Guarded guarded(src, n + fx, n + fy, stride, t & 1);
                const uint8_t* s = guarded.get();
                // The block is written without gaps between rows, n bytes apart, after 32 pattern
                // bytes and before another 32. Comparing the whole vector also catches a write
                // just outside the block.
                Bytes dst(n * n + 64, kGuard);
                Bytes want = dst;
                const Plane p{src, stride};
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const int a = p(x, y), b = p(x + 1, y), c = p(x, y + 1), d = p(x + 1, y + 1);
                        want[32 + y * n + x] =
                            static_cast<uint8_t>(luma ? RefQuarter(k, a, b, c, d) : RefHalf(k, a, b, c, d));
                    }
                fn(dst.data() + 32, s, stride);
                ASSERT_EQ(dst, want) << (luma ? "luma" : "chroma") << " phase " << k << " trial " << t;
                ASSERT_TRUE(guarded.Unchanged()) << (luma ? "luma" : "chroma") << " phase " << k << " trial " << t;
            }
        }
    }
}

// Only the reference block is interpolated, so only its footprint grows with the phase; the
// current block stays n by n. Both are read with the one stride the kernel takes.
TEST_P(BfiKernelSlots, PhaseSadsMatchFormula) {
    for (int luma = 0; luma < 2; ++luma) {
        const int n = luma ? 16 : 8;
        for (int ph = 0; ph < 4; ++ph) {
            const BfiPhaseSadFn fn = luma ? k_.luma_sad[ph] : k_.chroma_sad[ph];
            for (int t = 0; t < kTrials; ++t) {
                const int stride = n + 1 + static_cast<int>(rng_() % 24);
                const Bytes ref = Make(FootprintBytes(n + (ph & 1), n + (ph >> 1), stride), t % kPatterns, rng_);
                // Dividing t by 2 makes this pattern change at a different pace from the
                // reference, so the two blocks are not always of the same kind.
                const Bytes cur = Make(FootprintBytes(n, n, stride), (t / 2) % kPatterns, rng_);
                const Guarded rr(ref, n + (ph & 1), n + (ph >> 1), stride, t & 1), rc(cur, n, n, stride, t & 2);
                const Plane pr{ref, stride}, pc{cur, stride};
                uint32_t want = 0;
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x)
                        want += static_cast<uint32_t>(
                            std::abs(RefHalf(ph, pr(x, y), pr(x + 1, y), pr(x, y + 1), pr(x + 1, y + 1)) - pc(x, y)));
                ASSERT_EQ(fn(rr.get(), rc.get(), stride), want) << "phase " << ph << " trial " << t;
                ASSERT_TRUE(rr.Unchanged() && rc.Unchanged()) << "phase " << ph << " trial " << t;
            }
        }
    }
}

TEST_P(BfiKernelSlots, ActivityIsDeviationFromRoundedMean) {
    for (int t = 0; t < 4 * kTrials; ++t) {
        const int stride = 16 + static_cast<int>(rng_() % 24);
        const Bytes w = Make(FootprintBytes(16, 16, stride), t % kPatterns, rng_);
        const Guarded region(w, 16, 16, stride, t & 1);
        const Plane p{w, stride};
        int sum = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) sum += p(x, y);
        // The mean is rounded to the nearest integer, halves up, before the deviations are taken.
        // A truncated mean would change the result, for example for a block that is half 0 and
        // half 255: the sum 32640 gives 128, not 127.
        const int m = (sum + 128) / 256;
        uint32_t want = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) want += static_cast<uint32_t>(std::abs(p(x, y) - m));
        ASSERT_EQ(k_.activity(region.get(), stride), want) << "trial " << t;
        ASSERT_TRUE(region.Unchanged()) << "trial " << t;
    }
}

TEST_P(BfiKernelSlots, RectangleSadsUseTheirOwnStrides) {
    struct Case {
        BfiRectSadFn fn;
        int w, h;
    };
    const Case cases[] = {{k_.sad_16x8, 16, 8}, {k_.sad_8x16, 8, 16}, {k_.sad_8x4, 8, 4}, {k_.sad_4x8, 4, 8}};
    for (const Case& c : cases) {
        for (int t = 0; t < kTrials; ++t) {
            // The two strides are drawn separately, so a kernel that steps both blocks by the same
            // stride reads the wrong rows and fails.
            const int sa = c.w + static_cast<int>(rng_() % 30), sb = c.w + static_cast<int>(rng_() % 30);
            const Bytes a = Make(FootprintBytes(c.w, c.h, sa), t % kPatterns, rng_);
            // The shift by one sets an all-zero block against an all-255 one when t % 4 is 1. That
            // is the largest possible sum, 128 * 255 = 32640 for 16x8.
            const Bytes b = Make(FootprintBytes(c.w, c.h, sb), (t + 1) % kPatterns, rng_);
            const Guarded ra(a, c.w, c.h, sa, t & 1), rb(b, c.w, c.h, sb, t & 2);
            const Plane pa{a, sa}, pb{b, sb};
            uint32_t want = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) want += static_cast<uint32_t>(std::abs(pa(x, y) - pb(x, y)));
            ASSERT_EQ(c.fn(ra.get(), sa, rb.get(), sb), want) << c.w << "x" << c.h << " trial " << t;
            ASSERT_TRUE(ra.Unchanged() && rb.Unchanged()) << c.w << "x" << c.h << " trial " << t;
        }
    }
}

// Weight of the byte already in place, per faded column, out of 8.
const int kLumaFadeRef[8] = {7, 6, 5, 4, 4, 3, 2, 1};
// Chroma has half as many faded pixels as luma. The row flushes use both tables too, by row
// instead of by column.
const int kChromaFadeRef[4] = {7, 5, 3, 1};

// Covers the eight store slots: luma or chroma, one window or the average of two, plain or faded.
// The fade blends only the left half of the block with what the destination already holds.
TEST_P(BfiKernelSlots, WindowStoresWriteTheBlockOnly) {
    struct Case {
        int n;
        bool avg, fade;
    };
    const Case cases[] = {{16, false, false}, {16, true, false}, {16, false, true}, {16, true, true},
                          {8, false, false},  {8, true, false},  {8, false, true},  {8, true, true}};
    for (const Case& c : cases) {
        for (int t = 0; t < kTrials; ++t) {
            const int n = c.n;
            const Bytes a = Make(n * n, t % kPatterns, rng_), b = Make(n * n, (t / 4) % kPatterns, rng_);
            const Guarded ra(a, n, n, n, t & 1), rb(b, n, n, n, t & 2);
            const uint8_t* pa = ra.get();
            const uint8_t* pb = rb.get();
            const int ds = n + static_cast<int>(rng_() % 20);
            // One spare row lies above the block and one below. The block itself starts at index
            // ds, which is why want is addressed with y + 1 and the guarded copy is taken from
            // that offset.
            const Bytes dst = Make(static_cast<size_t>(ds) * (n + 2), (t + 2) % kPatterns, rng_);
            Bytes want = dst;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    uint8_t& o = want[static_cast<size_t>(y + 1) * ds + x];
                    // The two windows are averaged before the fade, so the order of the two
                    // roundings is part of the expected result.
                    const int nv = c.avg ? Avg(a[y * n + x], b[y * n + x]) : a[y * n + x];
                    if (c.fade && x < n / 2) {
                        const int w = n == 16 ? kLumaFadeRef[x] : kChromaFadeRef[x];
                        // The bias of 3 rounds an exact half down: old 0 and new 255 at weight 4
                        // give (1020 + 3) >> 3 = 127.
                        o = static_cast<uint8_t>((w * o + (8 - w) * nv + 3) >> 3);
                    } else {
                        o = static_cast<uint8_t>(nv);
                    }
                }
            const Guarded out(dst, n, n, ds, (t & 4) != 0, static_cast<size_t>(ds));
            uint8_t* d = out.get();
            // The averaging slots take both windows and the others only the first; window b is
            // still checked afterwards in either case.
            if (n == 16) {
                if (c.avg)
                    (c.fade ? k_.fade_store_luma_avg : k_.store_luma_avg)(pa, pb, d, ds);
                else
                    (c.fade ? k_.fade_store_luma : k_.store_luma)(pa, d, ds);
            } else {
                if (c.avg)
                    (c.fade ? k_.fade_store_chroma_avg : k_.store_chroma_avg)(pa, pb, d, ds);
                else
                    (c.fade ? k_.fade_store_chroma : k_.store_chroma)(pa, d, ds);
            }
            ASSERT_EQ(out.Content(), out.FootprintOf(want))
                << n << " avg " << c.avg << " fade " << c.fade << " trial " << t;
            ASSERT_TRUE(out.Intact()) << n << " avg " << c.avg << " fade " << c.fade << " trial " << t;
            ASSERT_TRUE(ra.Unchanged() && rb.Unchanged()) << n << " avg " << c.avg << " fade " << c.fade;
        }
    }
}

// Flushes and the plain row copy: every width, row count and phase of the
// fade, against the row weights, with nothing written past width or rows.
TEST_P(BfiKernelSlots, RowKernelsWriteExactlyTheirRows) {
    enum { kCopy, kFlushLuma, kFlushChroma };
    const int widths[] = {1, 3, 5, 7, 8, 9, 13, 16, 21, 33, 64, 71};
    const int rows_list[] = {0, 1, 3, 4, 5, 8, 9, 15, 16, 20, 40};
    for (int kind = kCopy; kind <= kFlushChroma; ++kind) {
        const BfiRowsFn fn = kind == kCopy        ? k_.copy_rows
                             : kind == kFlushLuma ? k_.flush_rows_luma
                                                  : k_.flush_rows_chroma;
        // The kernels handle at most this many rows per call, whatever count they are given: rows
        // = 40 gives 16 rows for luma and the copy, and 8 for chroma. The expected data and both
        // guarded planes are sized to the clamped count, so a row too many hits the guard or the
        // pattern bytes.
        const int cap = kind == kFlushChroma ? 8 : 16;
        for (int width : widths) {
            for (int rows : rows_list) {
                if (kind != kCopy && rows == 0) continue;  // the flushes are called with at least one row
                const int n = rows < cap ? rows : cap;
                // Source and destination strides are independent and may equal the width, which
                // leaves no padding between rows.
                const int ss = width + static_cast<int>(rng_() % 9), ds = width + static_cast<int>(rng_() % 9);
                const int pat = static_cast<int>(rng_() % kPatterns);
                const Bytes src = Make(FootprintBytes(width, n, ss), pat, rng_);
                const bool tail = n ? (rng_() & 1) != 0 : false;
                const Guarded region(src, width, n, ss, tail);
                // With no rows the source is empty and the kernel gets the vector's own pointer,
                // which may be null, so it must return without reading.
                const uint8_t* s = n ? region.get() : src.data();
                const Bytes dst = Make(static_cast<size_t>(ds) * (cap + 2) + width, (pat + 1) % kPatterns, rng_);
                Bytes want = dst;
                for (int r = 0; r < n; ++r)
                    for (int x = 0; x < width; ++x) {
                        uint8_t& o = want[static_cast<size_t>(r) * ds + x];
                        const int bv = src[static_cast<size_t>(r) * ss + x];
                        int w = 0, c = 3;
                        if (kind == kFlushLuma && r < 8) {
                            w = kLumaFadeRef[r];
                            // Rows 3 and 4, where old and new weigh the same, round an exact half
                            // up, unlike the matching columns of the luma store. For 0 under 255
                            // this gives (1020 + 4) >> 3 = 128 instead of 127.
                            c = (r == 3 || r == 4) ? 4 : 3;
                        } else if (kind == kFlushChroma && r < 4) {
                            w = kChromaFadeRef[r];
                        }
                        // A weight of 0 marks a row outside the fade, or the plain copy, where the
                        // source byte is taken as it is.
                        o = w ? static_cast<uint8_t>((w * o + (8 - w) * bv + c) >> 3) : static_cast<uint8_t>(bv);
                    }
                // The destination is guarded on the opposite side from the source, so one trial
                // checks the end of one plane and the start of the other.
                const Guarded out(dst, width, n, ds, !tail);
                fn(out.get(), s, ss, width, rows, ds);
                ASSERT_EQ(out.Content(), out.FootprintOf(want))
                    << "kind " << kind << " width " << width << " rows " << rows;
                ASSERT_TRUE(out.Intact()) << "kind " << kind << " width " << width << " rows " << rows;
                ASSERT_TRUE(region.Unchanged()) << "kind " << kind << " width " << width << " rows " << rows;
            }
        }
    }
}

// Compares function pointers with tables filled from fewer feature bits: a slot that differs was
// replaced by the bit left out. No kernel is run here, so this holds the selection rules while the
// other tests hold the results.
TEST_P(BfiKernelSlots, SimdMembersAreInstalledByTheirBits) {
    BfiKernels portable{};
    BfiFillKernels(&portable, 0);
    const bool mmx = BfiHasSimdKernels() && (GetParam() & kBfiFeatureMmx);
    const bool sse = BfiHasSimdKernels() && (GetParam() & kBfiFeatureSse);
    for (int k = 0; k < 16; ++k) {
        // These luma phases depend on the MMX bit; the remaining seven, 1, 2, 3, 4, 8, 10 and 12,
        // depend on the SSE bit. Moving a phase to another form means changing this list as well.
        const bool by_mmx = k == 0 || k == 5 || k == 6 || k == 7 || k == 9 || k == 11 || k == 13 || k == 14 || k == 15;
        EXPECT_EQ(k_.luma_interp[k] != portable.luma_interp[k], by_mmx ? mmx : sse) << "luma phase " << k;
    }
    EXPECT_EQ(k_.chroma_interp[0] != portable.chroma_interp[0], mmx);
    for (int p = 1; p < 4; ++p) EXPECT_EQ(k_.chroma_interp[p] != portable.chroma_interp[p], sse);
    EXPECT_EQ(k_.fade_store_chroma != portable.fade_store_chroma, mmx);
    EXPECT_EQ(k_.fade_store_luma != portable.fade_store_luma, mmx);
    EXPECT_EQ(k_.store_chroma != portable.store_chroma, mmx);
    EXPECT_EQ(k_.store_luma != portable.store_luma, mmx);
    EXPECT_EQ(k_.fade_store_chroma_avg != portable.fade_store_chroma_avg, sse);
    EXPECT_EQ(k_.fade_store_luma_avg != portable.fade_store_luma_avg, sse);
    EXPECT_EQ(k_.store_chroma_avg != portable.store_chroma_avg, sse);
    EXPECT_EQ(k_.store_luma_avg != portable.store_luma_avg, sse);
    EXPECT_EQ(k_.flush_rows_chroma != portable.flush_rows_chroma, sse);
    EXPECT_EQ(k_.flush_rows_luma != portable.flush_rows_luma, sse);
    // The row copy is the same function for each feature word.
    EXPECT_EQ(k_.copy_rows, portable.copy_rows);
    EXPECT_EQ(portable.end_hook, nullptr);
    // The hook is present as soon as either bit has installed something and null in the portable
    // table, so it must be tested before a call.
    EXPECT_EQ(k_.end_hook != nullptr, mmx || sse);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(k_.luma_sad[p] != portable.luma_sad[p], sse);
        EXPECT_EQ(k_.chroma_sad[p] != portable.chroma_sad[p], sse);
    }
    EXPECT_EQ(k_.activity != portable.activity, sse);
    EXPECT_EQ(k_.sad_16x8 != portable.sad_16x8, sse);
    EXPECT_EQ(k_.sad_8x16 != portable.sad_8x16, sse);
    EXPECT_EQ(k_.sad_8x4 != portable.sad_8x4, sse);
    EXPECT_EQ(k_.sad_4x8 != portable.sad_4x8, sse);
    // The SSE2 forms replace the SSE ones in every matching slot, and only there.
    BfiKernels sse_only{};
    BfiFillKernels(&sse_only, GetParam() & ~kBfiFeatureSse2);
    // SSE2 counts only on top of SSE: the word with the SSE2 bit alone must leave the portable
    // forms in place.
    const bool sse2 = sse && (GetParam() & kBfiFeatureSse2);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(k_.luma_sad[p] != sse_only.luma_sad[p], sse2);
        EXPECT_EQ(k_.chroma_sad[p] != sse_only.chroma_sad[p], sse2);
    }
    EXPECT_EQ(k_.activity != sse_only.activity, sse2);
    // The AVX2 forms replace the luma SADs and the activity, and only those.
    BfiKernels sse2_only{};
    BfiFillKernels(&sse2_only, GetParam() & ~kBfiFeatureAvx2);
    // Masked like the table in SetUp, because on a processor without AVX2 that table was filled
    // without the bit and must then equal the SSE2 one.
    const bool avx2 = sse2 && (Runnable(GetParam()) & kBfiFeatureAvx2);
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(k_.luma_sad[p] != sse2_only.luma_sad[p], avx2);
        EXPECT_EQ(k_.chroma_sad[p], sse2_only.chroma_sad[p]);
    }
    EXPECT_EQ(k_.activity != sse2_only.activity, avx2);
    EXPECT_EQ(k_.sad_16x8, sse2_only.sad_16x8);
    EXPECT_EQ(k_.sad_16x8 != sse_only.sad_16x8, sse2);
    EXPECT_EQ(k_.sad_8x16 != sse_only.sad_8x16, sse2);
    EXPECT_EQ(k_.sad_8x4 != sse_only.sad_8x4, sse2);
    EXPECT_EQ(k_.sad_4x8 != sse_only.sad_4x8, sse2);
    // One interpolation slot and one flush slot stand for the families that have no SSE2 form and
    // keep the function they had before.
    EXPECT_EQ(k_.luma_interp[1], sse_only.luma_interp[1]);
    EXPECT_EQ(k_.flush_rows_luma, sse_only.flush_rows_luma);
    if (k_.end_hook) k_.end_hook();
}

// A new word in this list also needs a case in the naming function below. Otherwise it would be
// named All like the last one, and gtest refuses duplicate test names.
INSTANTIATE_TEST_SUITE_P(Features, BfiKernelSlots,
                         ::testing::Values(0u, kBfiFeatureMmx, kBfiFeatureSse, kBfiFeatureMmx | kBfiFeatureSse,
                                           kBfiFeatureSse2, kBfiFeatureSse | kBfiFeatureSse2,
                                           kBfiFeatureSse | kBfiFeatureSse2 | kBfiFeatureAvx2, 0xFFFFFFFFu),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             switch (info.param) {
                             case 0u:
                                 return std::string("Portable");
                             case kBfiFeatureMmx:
                                 return std::string("Mmx");
                             case kBfiFeatureSse:
                                 return std::string("Sse");
                             case kBfiFeatureMmx | kBfiFeatureSse:
                                 return std::string("MmxSse");
                             case kBfiFeatureSse2:
                                 return std::string("Sse2Alone");
                             case kBfiFeatureSse | kBfiFeatureSse2:
                                 return std::string("SseSse2");
                             case kBfiFeatureSse | kBfiFeatureSse2 | kBfiFeatureAvx2:
                                 return std::string("SseSse2Avx2");
                             default:
                                 return std::string("All");
                             }
                         });

// Fixed values that pin the rounding of each family.
TEST(BfiKernelValues, RoundingPoints) {
    BfiKernels k{};
    BfiFillKernels(&k, 0);
    uint8_t src[17 * 17] = {};
    uint8_t dst[256];
    // Fills the columns alternately with a and b, so the first output pixel has a as itself and b
    // to its right. The 17th row is left alone, since phases 1 and 3 do not look below.
    auto phase1 = [&](int k_phase, uint8_t a, uint8_t b) {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 17; ++x) src[y * 17 + x] = (x & 1) ? b : a;
        k.luma_interp[k_phase](dst, src, 17);
        return dst[0];
    };
    // The three sums are (0 + 2 + 3) >> 2 = 1, (6 + 0 + 3) >> 2 = 2 and (0 + 6 + 3) >> 2 = 2: the
    // exact values 0.5, 1.5 and 1.5 are rounded up.
    EXPECT_EQ(phase1(1, 0, 2), 1);
    EXPECT_EQ(phase1(1, 2, 0), 2);
    EXPECT_EQ(phase1(3, 0, 2), 2);
    // A flat picture must come out unchanged in all 16 phases, which fails if a phase's weights do
    // not add up to its divisor.
    for (int v : {0, 255, 77}) {
        std::fill(std::begin(src), std::end(src), static_cast<uint8_t>(v));
        for (int p = 0; p < 16; ++p) {
            k.luma_interp[p](dst, src, 17);
            for (uint8_t o : dst) ASSERT_EQ(o, v);
        }
    }

    uint8_t win[256], out[16 * 16];
    std::fill(std::begin(win), std::end(win), 255);
    std::fill(std::begin(out), std::end(out), 0);
    k.fade_store_luma(win, out, 16);
    // White faded over black, first row: weight 7 for the old byte gives (255 + 3) >> 3 = 32,
    // weight 4 gives 1023 >> 3 = 127 and weight 1 gives 1788 >> 3 = 223. From column 8 on the new
    // byte stands alone.
    const uint8_t luma_fade[16] = {32, 64, 96, 127, 127, 159, 191, 223, 255, 255, 255, 255, 255, 255, 255, 255};
    EXPECT_TRUE(std::equal(luma_fade, luma_fade + 16, out));
    std::fill(std::begin(out), std::end(out), 0);
    k.fade_store_chroma(win, out, 8);
    const uint8_t chroma_fade[8] = {32, 96, 159, 223, 255, 255, 255, 255};
    EXPECT_TRUE(std::equal(chroma_fade, chroma_fade + 8, out));

    // The output has one row more than the 16 that are flushed, and that last row must stay 0.
    uint8_t rows_buf[16 * 4], rows_out[17 * 4];
    std::fill(std::begin(rows_buf), std::end(rows_buf), 255);
    std::fill(std::begin(rows_out), std::end(rows_out), 0);
    k.flush_rows_luma(rows_out, rows_buf, 4, 4, 16, 4);
    // The same fade down the rows, except that the two middle rows give 128 where the columns
    // above give 127.
    const uint8_t flush[9] = {32, 64, 96, 128, 128, 159, 191, 223, 255};
    for (int r = 0; r < 9; ++r) EXPECT_EQ(rows_out[r * 4], flush[r]) << r;
    EXPECT_EQ(rows_out[16 * 4], 0);

    uint8_t act[256];
    std::fill(std::begin(act), std::end(act), 9);
    EXPECT_EQ(k.activity(act, 16), 0u);
    for (int i = 0; i < 256; ++i) act[i] = i < 128 ? 0 : 255;
    // The rounded mean is 128, so the 128 zeros add 128 each and the 128 bytes of 255 add 127
    // each: 16384 + 16256 = 32640.
    EXPECT_EQ(k.activity(act, 16), 32640u);
}

}  // namespace
