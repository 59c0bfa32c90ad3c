// The motion-adaptive deinterlacer's kernel table.
#include <climits>
#include <cstdlib>

#include "MadInternal.h"
#include "checkasm/checkasm.h"

namespace {

using namespace checkasm;

// The 35 pointers are 10 row, 6 vertical, 3 tile, 5 unused, 4 block-sum, 2 row-sum, 2 activity and
// 3 closing slots. The same 35 is handed to the Library in the test below, so a new slot means
// changing both numbers as well as WalkMad.
static_assert(sizeof(MadKernelTable) == 35 * sizeof(void*), "a new slot of the table needs its check in WalkMad");

// Trials per layout for the checks that count with t; those that loop over widths or directions
// take their fill pattern from that loop variable instead.
constexpr int kTrials = 8;

// Horizontal row kernels update n bytes of dst in place from n bytes of src.
void CheckHRow(Walker& w, MadHRowFn form, MadHRowFn portable, int n) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& src = w.Get(0, 1, n, l);
            GuardedPlane& dst = w.Get(1, 1, n, l);
            // dst is input as well as output here, so both rows get varied patterns, and t against
            // t + 1 keeps the two pattern choices one step apart.
            FillPlane(src, w.rng(), FillOfTrial(t));
            FillPlane(dst, w.rng(), FillOfTrial(t + 1));
            // The comma expression discards whatever the kernel yields and returns 0, which leaves
            // the bytes of dst as the thing to compare.
            if (!w.Same(
                    form, portable, {{&src}, {&dst}}, [&](MadHRowFn f) { return f(src.origin(), dst.origin()), 0; },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// Vertical kernels: `out` rows of `width` columns from a_rows rows of the
// block above (none: a is null) and b_rows of the current block.
void CheckVert(Walker& w, MadVertFn form, MadVertFn portable, int out, int a_rows, int b_rows) {
    // The widths sit on and beside multiples of 8, such as 15, 16, 17 and 23, 24, 25, where a form
    // that works in groups of 8 or 16 columns switches to its leftover columns.
    const int widths[] = {1, 2, 3, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 25, 31, 33, 40};
    for (Layout l : kLayouts)
        for (int width : widths) {
            GuardedPlane& a = w.Get(0, a_rows, width, l);
            GuardedPlane& b = w.Get(1, b_rows, width, l);
            // The destination strides the other way in half of the calls.
            GuardedPlane& dst = w.Get(2, out, width, Layout{width % 2 ? !l.negative : l.negative, l.guard});
            Io io{{&b}, {&dst}};
            // With a_rows at 0 plane a stays out of the inputs, so it is neither filled nor
            // passed. Otherwise it joins before the fill loop, which must see it.
            if (a_rows) io.in.push_back(&a);
            for (GuardedPlane* p : io.in) FillPlane(*p, w.rng(), FillOfTrial(width));
            FillPlane(dst, w.rng(), Fill::kUniform);
            if (!w.Same(
                    form, portable, io,
                    [&](MadVertFn f) {
                        // The kernel takes a single source stride, that of b. This is why a is
                        // requested with the same width and layout as b, while dst may run the
                        // other way.
                        return f(dst.origin(), dst.stride(), a_rows ? a.origin() : nullptr, b.origin(), b.stride(),
                                 width),
                               0;
                    },
                    [&] { return Describe(l, 0, "width", width); }))
                return;
        }
}

// Tiles read kept rows first..last of columns -|d| to 15 + |d| and write 8 rows
// of 16 bytes; kept row k is src + k * stride.
void CheckTile(Walker& w, MadTileFn form, MadTileFn portable, int first, int last) {
    // A tile leaning by d needs |d| extra columns on both sides, so the plane is cut to exactly
    // that: d = -3 gives 16 + 6 = 22 columns, d = 0 gives 16. A wider plane would hide reads
    // beyond the permitted reach.
    for (Layout l : kLayouts)
        for (int d = -3; d <= 3; ++d) {
            const int reach = std::abs(d);
            GuardedPlane& src = w.Get(0, last - first + 1, 16 + 2 * reach, l);
            GuardedPlane& dst = w.Get(1, 8, 16, l);
            // The shift by 3 maps directions -3 to 3 onto trial numbers 0 to 6, so the argument is
            // never negative.
            FillPlane(src, w.rng(), FillOfTrial(d + 3));
            FillPlane(dst, w.rng(), Fill::kUniform);
            // Places s where kept row 0, column 0 would be. With first = 1 the plane holds kept
            // rows 1 to 8 as its rows 0 to 7, so s points one row before it, and s + 1 * stride
            // lands on plane row 0. A kernel given this pointer must not read kept row 0.
            const uint8_t* s = &src.at(-first, reach);
            if (!w.Same(
                    form, portable, {{&src}, {&dst}},
                    [&](MadTileFn f) { return f(s, dst.origin(), dst.stride(), src.stride(), d), 0; },
                    [&] { return Describe(l, 0, "direction", d); }))
                return;
        }
}

// Two blocks with strides of their own, of opposite signs in half of the
// trials, filled for trial t.
struct Blocks {
    // References to planes obtained from the Walker, so returning a Blocks by value copies no
    // pixels.
    GuardedPlane& a;
    GuardedPlane& b;
};
Blocks TwoBlocks(Walker& w, int width, int height, Layout l, int t) {
    GuardedPlane& a = w.Get(0, height, width, l);
    // Odd trials flip the sign for b, so a form that used one stride for both blocks would walk b
    // in the wrong direction.
    GuardedPlane& b = w.Get(1, height, width, Layout{t % 2 ? !l.negative : l.negative, l.guard});
    FillPlane(a, w.rng(), FillOfTrial(t));
    FillPlane(b, w.rng(), FillOfTrial(t + 1));
    return {a, b};
}

// Checks a block sum that takes a limit. The portable form first runs with the largest limit to
// learn the true sum, and the limits tried are then built around that sum, where a wrong
// comparison would show.
void CheckBlockSad(Walker& w, MadBlockSadFn form, MadBlockSadFn portable, int width, int height) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            const Blocks blocks = TwoBlocks(w, width, height, l, t);
            GuardedPlane &a = blocks.a, &b = blocks.b;
            const int32_t sum = int32_t(portable(a.origin(), b.origin(), a.stride(), b.stride(), INT32_MAX));
            // The sum itself and its two neighbours test the boundary, a quarter of it is passed
            // part-way through most blocks, and 0 and -1 cover the low end. 128 * 255 = 32640 is
            // the largest sum a 16x8 block can reach; an 8x4 block stops at 8160. Identical blocks
            // give sum 0, so sum - 1 is simply -1.
            const int32_t limits[] = {INT32_MAX, sum, sum - 1, sum + 1, sum / 4, 0, -1, Range(w.rng(), 0, 128 * 255)};
            // The same limit goes to the kernel and to WithinLimit, so results are judged by the
            // limit that the call really ran with.
            for (int32_t limit : limits)
                if (!w.Same(
                        form, portable, {{&a, &b}, {}},
                        [&](MadBlockSadFn f) { return f(a.origin(), b.origin(), a.stride(), b.stride(), limit); },
                        [&] { return Describe(l, t, "limit", limit); }, WithinLimit{limit}))
                    return;
        }
}

// Row SAD arrays: `height` sums, stored or added to what the array holds.
void CheckRowSads(Walker& w, MadRowSadsFn form, MadRowSadsFn portable, int width, int height) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            const Blocks blocks = TwoBlocks(w, width, height, l, t);
            GuardedPlane &a = blocks.a, &b = blocks.b;
            // One 32-bit sum per block row: 8 rows take 32 bytes and 4 rows take 16, with the
            // plane ending right after the last sum.
            GuardedPlane& sums = w.Get(2, 1, height * 4, l);
            FillPlane(sums, w.rng(), Fill::kUniform);
            // Known starting values serve both kinds of kernel: one that stores must replace them,
            // one that adds must keep them. Values up to about 2^20 leave ample room, since a row
            // of 16 bytes adds at most 16 * 255 = 4080, so no sum can overflow.
            for (int r = 0; r < height; ++r) {
                const int32_t v = Range(w.rng(), 0, 1 << 20);
                // The plane is made of bytes, so the value is copied in rather than written
                // through an int pointer; this puts it in the machine's own byte order, as the
                // kernel expects.
                std::memcpy(sums.origin() + 4 * r, &v, 4);
            }
            if (!w.Same(
                    form, portable, {{&a, &b}, {&sums}},
                    [&](MadRowSadsFn f) {
                        // The array starts on a page or 32 bytes before its end: aligned.
                        return f(a.origin(), b.origin(), a.stride(), b.stride(),
                                 reinterpret_cast<int32_t*>(sums.origin())),
                               0;
                    },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// There is no limit and no output plane, so the returned sum is the whole result and is compared
// without a WithinLimit allowance.
void CheckRowSad(Walker& w, MadRowSadFn form, MadRowSadFn portable, int n) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& a = w.Get(0, 1, n, l);
            GuardedPlane& b = w.Get(1, 1, n, l);
            FillPlane(a, w.rng(), FillOfTrial(t));
            FillPlane(b, w.rng(), FillOfTrial(t + 1));
            if (!w.Same(
                    form, portable, {{&a, &b}, {}}, [&](MadRowSadFn f) { return f(a.origin(), b.origin()); },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// The activity kernel reads one block and returns a number, so the output list is empty and the
// return value carries the check.
void CheckActivity(Walker& w, MadActivityFn form, MadActivityFn portable, int width, int height) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& src = w.Get(0, height, width, l);
            FillPlane(src, w.rng(), FillOfTrial(t));
            if (!w.Same(
                    form, portable, {{&src}, {}}, [&](MadActivityFn f) { return f(src.origin(), src.stride()); },
                    [&] { return Describe(l, t); }))
                return;
        }
}

// Direction cost over kept rows 0 to 7, columns -|d| to 15 + |d|.
void CheckDirCost(Walker& w, MadDirCostFn form, MadDirCostFn portable) {
    for (Layout l : kLayouts)
        for (int d = -3; d <= 3; ++d) {
            const int reach = std::abs(d);
            // Uses the same column margin as the tile check. The pointer passed is column `reach`
            // of the plane, so for d = 2 the kernel's column -2 is the plane's first column and
            // column 17 its last.
            GuardedPlane& src = w.Get(0, 8, 16 + 2 * reach, l);
            FillPlane(src, w.rng(), FillOfTrial(d + 3));
            if (!w.Same(
                    form, portable, {{&src}, {}}, [&](MadDirCostFn f) { return f(&src.at(0, reach), src.stride(), d); },
                    [&] { return Describe(l, 0, "direction", d); }))
                return;
        }
}

// Line averages read rows + 1 source rows.
void CheckLineAverage(Walker& w, MadLineAvgFn form, MadLineAvgFn portable) {
    // Width 0 and row count 0 are included on purpose: a form must then write nothing, and a loop
    // that tests its count only after the first pass would be caught.
    const int widths[] = {0, 1, 2, 7, 8, 9, 13, 15, 16, 17, 31, 32, 33, 64, 100};
    for (Layout l : kLayouts)
        for (int width : widths)
            for (int rows : {0, 1, 2, 3, 5, 8}) {
                // Each output row comes from neighbouring source rows, hence the extra one; with
                // rows = 0 the source still has one row while dst has none.
                GuardedPlane& src = w.Get(0, rows + 1, width, l);
                GuardedPlane& dst = w.Get(1, rows, width, Layout{rows % 2 ? !l.negative : l.negative, l.guard});
                FillPlane(src, w.rng(), FillOfTrial(width + rows));
                FillPlane(dst, w.rng(), Fill::kUniform);
                if (!w.Same(
                        form, portable, {{&src}, {&dst}},
                        [&](MadLineAvgFn f) {
                            return f(dst.origin(), dst.stride(), src.origin(), src.stride(), width, rows), 0;
                        },
                        [&] { return Describe(l, 0, "width", width, "rows", rows); }))
                    return;
            }
}

// Visits the table once, pairing each slot of k with the same slot of p and choosing the block
// size and row counts that suit it. A wrong size here would either miss stray accesses or make a
// correct kernel fail.
void WalkMad(Walker& w, const MadKernelTable& k, const MadKernelTable& p) {
    struct HRow {
        const char* name;
        // A pointer to member lets one entry pick the same slot from both k and p, so the two
        // can't get out of step.
        MadHRowFn MadKernelTable::*slot;
        int n;
    };
    const HRow hrows[] = {
        {"hblend_luma_coarse", &MadKernelTable::hblend_luma_coarse, 16},
        {"hcopy_luma", &MadKernelTable::hcopy_luma, 16},
        {"hcopy_chroma", &MadKernelTable::hcopy_chroma, 8},
        {"hcopy_chroma_tail_coarse", &MadKernelTable::hcopy_chroma_tail_coarse, 8},
        {"hblend_luma_fine", &MadKernelTable::hblend_luma_fine, 16},
        {"hblend_chroma_fine", &MadKernelTable::hblend_chroma_fine, 8},
        {"hcopy_chroma_tail_fine", &MadKernelTable::hcopy_chroma_tail_fine, 8},
        {"hcopy_luma_tail_coarse", &MadKernelTable::hcopy_luma_tail_coarse, 16},
        {"hblend_chroma_coarse", &MadKernelTable::hblend_chroma_coarse, 8},
        {"hcopy_luma_tail_fine", &MadKernelTable::hcopy_luma_tail_fine, 16},
    };
    for (const HRow& h : hrows)
        w.Slot(h.name, -1, k.*h.slot, p.*h.slot, [&](MadHRowFn f, MadHRowFn q) { CheckHRow(w, f, q, h.n); });
    struct Vert {
        const char* name;
        MadVertFn MadKernelTable::*slot;
        // Rows written, rows read from the block above, and rows read from the current block. For
        // example, {6, 4, 4} makes 6 rows out of 4 + 4, and a_rows = 0 marks a copy that gets a
        // null a.
        int out, a_rows, b_rows;
    };
    const Vert verts[] = {
        {"vcopy_4rows", &MadKernelTable::vcopy_4rows, 4, 0, 4},
        {"vblend_luma_coarse", &MadKernelTable::vblend_luma_coarse, 6, 4, 4},
        {"vblend_luma_fine", &MadKernelTable::vblend_luma_fine, 4, 4, 4},
        {"vcopy_2rows", &MadKernelTable::vcopy_2rows, 2, 0, 2},
        {"vblend_chroma_coarse", &MadKernelTable::vblend_chroma_coarse, 3, 2, 2},
        {"vblend_chroma_fine", &MadKernelTable::vblend_chroma_fine, 2, 2, 2},
    };
    for (const Vert& v : verts)
        w.Slot(v.name, -1, k.*v.slot, p.*v.slot,
               [&](MadVertFn f, MadVertFn q) { CheckVert(w, f, q, v.out, v.a_rows, v.b_rows); });
    // The last two numbers are the kept rows the tile may read: 0 to 8 is nine rows for eight
    // output rows. The two copy variants below leave out row 0 or row 8, so their planes hold
    // eight rows.
    w.Slot("edge_tile", -1, k.edge_tile, p.edge_tile, [&](MadTileFn f, MadTileFn q) { CheckTile(w, f, q, 0, 8); });
    w.Slot("edge_tile_first_copy", -1, k.edge_tile_first_copy, p.edge_tile_first_copy,
           [&](MadTileFn f, MadTileFn q) { CheckTile(w, f, q, 1, 8); });
    w.Slot("edge_tile_last_copy", -1, k.edge_tile_last_copy, p.edge_tile_last_copy,
           [&](MadTileFn f, MadTileFn q) { CheckTile(w, f, q, 0, 7); });
    // These five share one name, so the index tells them apart. It starts at 19 because 10 row, 6
    // vertical and 3 tile slots come before them.
    for (int i = 0; i < 5; ++i)
        w.Slot("unused", 19 + i, k.unused[i], p.unused[i], [&](MadHookFn f, MadHookFn q) { CheckHook(w, f, q); });
    w.Slot("sad_16x8", -1, k.sad_16x8, p.sad_16x8,
           [&](MadBlockSadFn f, MadBlockSadFn q) { CheckBlockSad(w, f, q, 16, 8); });
    w.Slot("sad_8x4", -1, k.sad_8x4, p.sad_8x4,
           [&](MadBlockSadFn f, MadBlockSadFn q) { CheckBlockSad(w, f, q, 8, 4); });
    w.Slot("row_sads_16x8", -1, k.row_sads_16x8, p.row_sads_16x8,
           [&](MadRowSadsFn f, MadRowSadsFn q) { CheckRowSads(w, f, q, 16, 8); });
    w.Slot("row_sads_add_8x4", -1, k.row_sads_add_8x4, p.row_sads_add_8x4,
           [&](MadRowSadsFn f, MadRowSadsFn q) { CheckRowSads(w, f, q, 8, 4); });
    w.Slot("sad_row_8", -1, k.sad_row_8, p.sad_row_8, [&](MadRowSadFn f, MadRowSadFn q) { CheckRowSad(w, f, q, 8); });
    w.Slot("sad_row_16", -1, k.sad_row_16, p.sad_row_16,
           [&](MadRowSadFn f, MadRowSadFn q) { CheckRowSad(w, f, q, 16); });
    w.Slot("activity_16x8", -1, k.activity_16x8, p.activity_16x8,
           [&](MadActivityFn f, MadActivityFn q) { CheckActivity(w, f, q, 16, 8); });
    w.Slot("activity_8x4", -1, k.activity_8x4, p.activity_8x4,
           [&](MadActivityFn f, MadActivityFn q) { CheckActivity(w, f, q, 8, 4); });
    w.Slot("edge_direction_cost", -1, k.edge_direction_cost, p.edge_direction_cost,
           [&](MadDirCostFn f, MadDirCostFn q) { CheckDirCost(w, f, q); });
    w.Slot("line_average", -1, k.line_average, p.line_average,
           [&](MadLineAvgFn f, MadLineAvgFn q) { CheckLineAverage(w, f, q); });
    w.Slot("after_process", -1, k.after_process, p.after_process,
           [&](MadHookFn f, MadHookFn q) { CheckHook(w, f, q); });
}

// Builds a fresh table per call, so nothing installed for one flags word carries over to the next.
// Initialization has to come first: it supplies the portable forms, and installation then works on
// top of them.
MadKernelTable Select(uint32_t flags) {
    MadKernelTable t{};
    MadInitKernelTable(&t);
    MadInstallKernels(&t, flags);
    return t;
}

TEST(CheckAsm, MotionAdaptiveDeinterlacer) {
    // The portable forms are those of a table before any installation; the
    // word-wide forms that every processor gets are proved against them too.
    MadKernelTable portable{};
    MadInitKernelTable(&portable);
    // Select is passed as a function so that tables can be built for different flags words, while
    // `portable` stays the fixed reference.
    Library<MadKernelTable> lib{"kmad", Select, portable, MadGetCpuFlags(), kMadCpuMmx | kMadCpuSse | kMadCpuSse2,
                                35,     WalkMad};
    // 0x3AD1 is this library's own seed, used unless the command line supplies another.
    std::printf("%s\n", Prove(lib, 0x3AD1).c_str());
}

}  // namespace
