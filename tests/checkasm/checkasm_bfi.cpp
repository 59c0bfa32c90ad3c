// The block frame interpolator's kernel table.
#include "BfiCpu.h"
#include "BfiKernels.h"
#include "checkasm/checkasm.h"

namespace {

using namespace checkasm;

// 16 + 4 interpolators, 8 stores, 3 row kernels, the hook, 4 + 4 phase sums, the activity and 4
// rectangle sums make 45. The same number is given to Prove as the entry count, so a new slot has
// to change both and gain a call in WalkBfi.
static_assert(sizeof(BfiKernels) == 45 * sizeof(void*), "a new slot of the table needs its check in WalkBfi");

// FillOfTrial repeats after four trials, so eight give each kind of fill twice per layout.
constexpr int kTrials = 8;

// Sub-pel interpolation of an n x n window into an n x n buffer (stride n);
// the source footprint has a column (row) more when the phase has a
// horizontal (vertical) fraction.
void CheckInterp(Walker& w, BfiInterpFn form, BfiInterpFn portable, int n, bool fx, bool fy) {
    // fx and fy count as 0 or 1 in the plane sizes: n = 16 with only fx set gives 16 rows of 17
    // columns. A form that reads the extra row or column without the matching fraction leaves the
    // footprint and faults.
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& src = w.Get(0, n + fy, n + fx, l);
            // The buffer is a single row of n * n bytes because its rows follow each other without
            // a gap. It starts with random bytes, which Same puts back before the second call, so
            // a byte that only one of the two forms writes shows as a difference.
            GuardedPlane& dst = w.Get(1, 1, n * n, l);
            FillPlane(src, w.rng(), FillOfTrial(t));
            FillPlane(dst, w.rng(), Fill::kUniform);
            if (!w.Same(
                    form, portable, {{&src}, {&dst}},
                    [&](BfiInterpFn f) { return f(dst.origin(), src.origin(), src.stride()), 0; },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// Window stores: one n x n buffer (or two, averaged) into n rows of the
// picture, which the fading forms also read.
template <typename Fn>
void CheckStore(Walker& w, Fn form, Fn portable, int n) {
    // The function type alone tells whether a slot takes one source or two, so callers pass no
    // flag.
    constexpr bool kTwo = std::is_same_v<Fn, BfiStoreAvgFn>;
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& a = w.Get(0, 1, n * n, l);
            GuardedPlane& b = w.Get(1, 1, n * n, l);
            GuardedPlane& dst = w.Get(2, n, n, l);
            FillPlane(a, w.rng(), FillOfTrial(t));
            // Filled even when the form takes one source; it joins the inputs below only when it
            // is really read.
            FillPlane(b, w.rng(), FillOfTrial(t + 1));
            FillPlane(dst, w.rng(), FillOfTrial(t + 2));
            Io io{{&a}, {&dst}};
            if (kTwo) io.in.push_back(&b);
            if (!w.Same(
                    form, portable, io,
                    [&](Fn f) {
                        // This has to be if constexpr: the two function types take different
                        // numbers of arguments, so the branch not taken would not compile.
                        if constexpr (kTwo)
                            f(a.origin(), b.origin(), dst.origin(), dst.stride());
                        else
                            f(a.origin(), dst.origin(), dst.stride());
                        return 0;
                    },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// Row flushes and copies: `rows` rows of `width` bytes, of which a flush of a
// block row of `cap` rows touches no more than cap.
void CheckRows(Walker& w, BfiRowsFn form, BfiRowsFn portable, int cap) {
    const int widths[] = {1, 3, 5, 7, 8, 9, 13, 16, 21, 33, 64, 71};
    const int row_counts[] = {1, 3, 4, 5, 8, 9, 15, 16, 20};
    for (Layout l : kLayouts)
        for (int width : widths)
            for (int rows : row_counts) {
                // The planes get only the rows the kernel may touch, while the call still passes
                // the full count. With cap = 8 and rows = 20 they have 8 rows, and a form that
                // goes on to a ninth hits an inaccessible page.
                const int n = rows < cap ? rows : cap;
                GuardedPlane& src = w.Get(0, n, width, l);
                GuardedPlane& dst = w.Get(1, n, width, l);
                // There is no trial loop here; the sum of width and rows picks the fill instead,
                // so width 5 with 4 rows gives trial 9 and fill 1.
                FillPlane(src, w.rng(), FillOfTrial(width + rows));
                FillPlane(dst, w.rng(), FillOfTrial(width + rows + 1));
                if (!w.Same(
                        form, portable, {{&src}, {&dst}},
                        [&](BfiRowsFn f) {
                            return f(dst.origin(), src.origin(), src.stride(), width, rows, dst.stride()), 0;
                        },
                        [&] { return Describe(l, 0, "width", width, "rows", rows); }))
                    return;
            }
}

// The result is the only output, so both planes are inputs and Same compares the returned sums
// exactly. The kernel gets one stride for both blocks, so both planes need the same layout;
// opposite signs would lead it out of cur.
void CheckPhaseSad(Walker& w, BfiPhaseSadFn form, BfiPhaseSadFn portable, int n, bool fx, bool fy) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& ref = w.Get(0, n + fy, n + fx, l);
            GuardedPlane& cur = w.Get(1, n, n, l);
            FillPlane(ref, w.rng(), FillOfTrial(t));
            FillPlane(cur, w.rng(), FillOfTrial(t + 1));
            if (!w.Same(
                    form, portable, {{&ref, &cur}, {}},
                    [&](BfiPhaseSadFn f) { return f(ref.origin(), cur.origin(), ref.stride()); },
                    [&] { return Describe(l, t); }))
                return;
        }
}

void CheckActivity(Walker& w, BfiActivityFn form, BfiActivityFn portable) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& win = w.Get(0, 16, 16, l);
            FillPlane(win, w.rng(), FillOfTrial(t));
            if (!w.Same(
                    form, portable, {{&win}, {}}, [&](BfiActivityFn f) { return f(win.origin(), win.stride()); },
                    [&] { return Describe(l, t); }))
                return;
        }
}

void CheckRectSad(Walker& w, BfiRectSadFn form, BfiRectSadFn portable, int width, int height) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            // The two blocks have strides of their own: give them opposite signs
            // in half of the calls.
            const Layout lb{t % 2 ? !l.negative : l.negative, l.guard};
            // The ids 0 and 1 keep the blocks apart: in even trials shape and layout are equal,
            // and with one id Get would return the same plane twice, making every sum zero.
            GuardedPlane& a = w.Get(0, height, width, l);
            GuardedPlane& b = w.Get(1, height, width, lb);
            FillPlane(a, w.rng(), FillOfTrial(t));
            FillPlane(b, w.rng(), FillOfTrial(t + 1));
            if (!w.Same(
                    form, portable, {{&a, &b}, {}},
                    [&](BfiRectSadFn f) { return f(a.origin(), a.stride(), b.origin(), b.stride()); },
                    [&] { return Describe(l, t); }))
                return;
        }
}

void WalkBfi(Walker& w, const BfiKernels& k, const BfiKernels& p) {
    // The low two bits of the index are the horizontal phase and the high two the vertical one.
    // Index 4 has only a vertical fraction and gets a 17 x 16 source, index 6 has both and gets 17
    // x 17.
    for (int i = 0; i < 16; ++i)
        w.Slot("luma_interp", i, k.luma_interp[i], p.luma_interp[i],
               [&](auto f, auto q) { CheckInterp(w, f, q, 16, (i & 3) != 0, (i >> 2) != 0); });
    for (int i = 0; i < 4; ++i)
        w.Slot("chroma_interp", i, k.chroma_interp[i], p.chroma_interp[i],
               [&](auto f, auto q) { CheckInterp(w, f, q, 8, (i & 1) != 0, (i >> 1) != 0); });
    // The generic parameters keep each slot's own function type, from which CheckStore deduces
    // whether there is a second source.
    auto store = [&](const char* name, auto form, auto portable, int n) {
        w.Slot(name, -1, form, portable, [&](auto f, auto q) { CheckStore(w, f, q, n); });
    };
    store("fade_store_chroma", k.fade_store_chroma, p.fade_store_chroma, 8);
    store("fade_store_chroma_avg", k.fade_store_chroma_avg, p.fade_store_chroma_avg, 8);
    store("fade_store_luma", k.fade_store_luma, p.fade_store_luma, 16);
    store("fade_store_luma_avg", k.fade_store_luma_avg, p.fade_store_luma_avg, 16);
    store("store_chroma_avg", k.store_chroma_avg, p.store_chroma_avg, 8);
    store("store_chroma", k.store_chroma, p.store_chroma, 8);
    store("store_luma", k.store_luma, p.store_luma, 16);
    store("store_luma_avg", k.store_luma_avg, p.store_luma_avg, 16);
    auto rows = [&](const char* name, BfiRowsFn form, BfiRowsFn portable, int cap) {
        w.Slot(name, -1, form, portable, [&](auto f, auto q) { CheckRows(w, f, q, cap); });
    };
    rows("flush_rows_chroma", k.flush_rows_chroma, p.flush_rows_chroma, 8);
    rows("flush_rows_luma", k.flush_rows_luma, p.flush_rows_luma, 16);
    // A copy has no block row to stop at, so the cap lies far above every row count tried and the
    // planes get all the rows.
    rows("copy_rows", k.copy_rows, p.copy_rows, 1 << 30);
    // The hook has no data to compare, and CheckHook accepts a null entry, so a table may leave it
    // empty.
    w.Slot("end_hook", -1, k.end_hook, p.end_hook, [&](auto f, auto q) { CheckHook(w, f, q); });
    // Bit 0 of the index is the horizontal fraction and bit 1 the vertical one: 0 reads the block
    // itself, 1 a column more, 2 a row more and 3 both.
    for (int i = 0; i < 4; ++i) {
        w.Slot("luma_sad", i, k.luma_sad[i], p.luma_sad[i],
               [&](auto f, auto q) { CheckPhaseSad(w, f, q, 16, (i & 1) != 0, (i >> 1) != 0); });
        w.Slot("chroma_sad", i, k.chroma_sad[i], p.chroma_sad[i],
               [&](auto f, auto q) { CheckPhaseSad(w, f, q, 8, (i & 1) != 0, (i >> 1) != 0); });
    }
    w.Slot("activity", -1, k.activity, p.activity, [&](auto f, auto q) { CheckActivity(w, f, q); });
    // Sizes are given as width, then height, as in the slot names, while Get takes rows first;
    // CheckRectSad swaps them.
    auto rect = [&](const char* name, BfiRectSadFn form, BfiRectSadFn portable, int width, int height) {
        w.Slot(name, -1, form, portable, [&](auto f, auto q) { CheckRectSad(w, f, q, width, height); });
    };
    rect("sad_16x8", k.sad_16x8, p.sad_16x8, 16, 8);
    rect("sad_8x16", k.sad_8x16, p.sad_8x16, 8, 16);
    rect("sad_8x4", k.sad_8x4, p.sad_8x4, 8, 4);
    rect("sad_4x8", k.sad_4x8, p.sad_4x8, 4, 8);
}

// The table is cleared first, because SameTable compares its raw bytes: a slot left unset would
// otherwise hold garbage and make equal tables look different.
BfiKernels Select(uint32_t features) {
    BfiKernels k{};
    BfiFillKernels(&k, features);
    return k;
}

TEST(CheckAsm, BlockFrameInterpolator) {
    // Prove demands that each of these bits the machine has selects another form. Without SIMD
    // kernels no bit could, so the set is then empty and just the portable table is expected.
    const uint32_t simd = BfiHasSimdKernels() ? kBfiFeatureMmx | kBfiFeatureSse : 0u;
    Library<BfiKernels> lib{"bfi", Select, Select(0), BfiGetCpuFlags(), simd, 45, WalkBfi};
    std::printf("%s\n", Prove(lib, 0xB1F1).c_str());
}

}  // namespace
