// The motion-compensated engine's kernel set: the per-size block kernels, the
// three views of every block-kernel table, the row kernels and the hooks.
#include <climits>

#include "McfiContext.h"
#include "McfiKernelSet.h"
#include "checkasm/checkasm.h"

namespace {

using namespace checkasm;
using namespace mcfi;

// 54 pointers: 11 single kernels and view pointers per block-size group, 12
// view triples, 12 row kernels and hooks.
static_assert(sizeof(McfiKernelSet) == 54 * sizeof(void*), "a new field of the kernel set needs its check in WalkMcfi");

constexpr int kTrials = 6;

int Fx(unsigned pos) { return int(pos >> 2); }
int Fy(unsigned pos) { return int(pos & 3); }

// Block matching of an n x n block against the reference at `pos`, with the
// limit at its maximum, at the true sum and around it, and at values no
// caller passes; forms may differ only above the limit.
void CheckSad(Walker& w, SadKernel form, SadKernel portable, int n, unsigned pos) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& cur = w.Get(0, n, n, l);
            GuardedPlane& ref = w.Get(1, n + (Fy(pos) != 0), n + (Fx(pos) != 0), l);
            FillPlane(cur, w.rng(), FillOfTrial(t));
            FillPlane(ref, w.rng(), FillOfTrial(t + 1));
            const int32_t sum = int32_t(portable(cur.origin(), ref.origin(), cur.stride(), INT32_MAX));
            const int32_t limits[] = {
                INT32_MAX, sum, sum - 1, sum + 1, sum / 2, 0, -1, INT32_MIN, Range(w.rng(), 0, 65280)};
            for (int32_t limit : limits)
                if (!w.Same(
                        form, portable, {{&cur, &ref}, {}},
                        [&](SadKernel f) { return f(cur.origin(), ref.origin(), cur.stride(), limit); },
                        [&] { return Describe(l, t, "limit", limit); }, WithinLimit{limit}))
                    return;
        }
}

// Which sources of the argument record a block kernel reads.
enum Reads : unsigned { kRefA = 1, kRefB = 2, kColoc = 4 };

// A block kernel of an n x n block: ref_a at posA, ref_b at posB, the two
// co-located blocks at whole pixels; the sources it does not read are null.
// Weights 0 to 256 in all eight lanes; the slot and reserved words hold noise.
void CheckBlock(Walker& w, BlockKernel form, BlockKernel portable, int n, unsigned pos_a, unsigned pos_b,
                unsigned reads) {
    for (Layout l : kLayouts)
        for (int t = 0; t < kTrials; ++t) {
            GuardedPlane& ra = w.Get(0, n + (Fy(pos_a) != 0), n + (Fx(pos_a) != 0), l);
            GuardedPlane& rb = w.Get(1, n + (Fy(pos_b) != 0), n + (Fx(pos_b) != 0), l);
            GuardedPlane& ca = w.Get(2, n, n, l);
            GuardedPlane& cb = w.Get(3, n, n, l);
            GuardedPlane& dst = w.Get(4, n, n, l);
            Io io{{}, {&dst}};
            BlockKernelArgs args{};
            if (reads & kRefA) io.in.push_back(&ra), args.ref_a = ra.origin();
            if (reads & kRefB) io.in.push_back(&rb), args.ref_b = rb.origin();
            if (reads & kColoc)
                io.in.push_back(&ca), io.in.push_back(&cb), args.coloc_a = ca.origin(), args.coloc_b = cb.origin();
            for (GuardedPlane* p : io.in) FillPlane(*p, w.rng(), FillOfTrial(t + int(w.rng().Below(2))));
            FillPlane(dst, w.rng(), Fill::kUniform);
            args.dst = dst.origin();
            args.dst_stride = dst.stride();
            args.src_stride = ra.stride();
            const int weight = t == 0 ? 0 : t == 1 ? 256 : Range(w.rng(), 0, 256);
            for (int16_t& lane : args.weight) lane = int16_t(weight);
            args.slot = uint32_t(w.rng().Next());
            args.reserved0 = uint32_t(w.rng().Next());
            args.reserved1 = uint32_t(w.rng().Next());
            if (!w.Same(
                    form, portable, io, [&](BlockKernel f) { return f(&args), 0; },
                    [&] { return Describe(l, t, "weight", weight); }))
                return;
        }
}

// The three views of a table: entry i of the whole-pixel view serves
// position 0, of the half-pixel view i with the low bit of every fraction
// cleared, of the quarter-pixel view i itself.
template <typename Fn, typename Check>
void Views(Walker& w, const char* name, const ViewTriple<Fn>& form, const ViewTriple<Fn>& portable, unsigned entries,
           Check&& check) {
    const unsigned half_mask = entries == 256 ? 0xAA : 0xA;
    for (int v = 0; v < 3; ++v)
        for (unsigned i = 0; i < entries; ++i) {
            const unsigned member = v == 0 ? 0 : v == 1 ? (i & half_mask) : i;
            w.Slot(name, int(v * entries + i), form[v][i], portable[v][i], [&](Fn f, Fn q) { check(f, q, member); });
        }
}

const int kCounts[] = {0,  1,  2,  3,  4,  5,  7,  8,   9,   15,  16,  17,  23,
                       31, 32, 33, 47, 63, 64, 65, 100, 127, 128, 129, 255, 720};

// Row kernels: `in` source rows and `out` destination rows per call, with the
// byte counts each takes of `count`.
template <typename Fn, typename Call>
void CheckRow(Walker& w, Fn form, Fn portable, int in, int in_bytes(int), int out, int out_bytes(int), Call call) {
    for (Layout l : kLayouts)
        for (int count : kCounts) {
            const int weight = count % 3 == 0 ? 256 : count % 3 == 1 ? 0 : Range(w.rng(), 1, 255);
            Io io;
            std::vector<uint8_t*> src, dst;
            for (int k = 0; k < in; ++k) {
                GuardedPlane& p = w.Get(k, 1, in_bytes(count), l);
                FillPlane(p, w.rng(), FillOfTrial(count + k));
                io.in.push_back(&p);
                src.push_back(p.origin());
            }
            for (int k = 0; k < out; ++k) {
                GuardedPlane& p = w.Get(8 + k, 1, out_bytes(count), l);
                FillPlane(p, w.rng(), Fill::kUniform);
                io.out.push_back(&p);
                dst.push_back(p.origin());
            }
            if (!w.Same(
                    form, portable, io, [&](Fn f) { return call(f, dst, src, weight, count), 0; },
                    [&] { return Describe(l, 0, "count", count, "weight", weight); }))
                return;
        }
}

int All(int count) { return count; }
int Pairs(int count) { return count & ~1; }
int Half(int count) { return count / 2; }

// Prefetch hooks: they may not fault on the block or row they are given.
void CheckPrefetch(Walker& w, PrefetchKernel form, PrefetchKernel portable, int rows, int cols) {
    for (Layout l : kLayouts) {
        GuardedPlane& p = w.Get(0, rows, cols, l);
        FillPlane(p, w.rng(), Fill::kUniform);
        const int32_t arg = rows > 1 ? p.stride() : cols;
        if (!w.Same(
                form, portable, {{&p}, {}}, [&](PrefetchKernel f) { return f(p.origin(), arg), 0; },
                [&] { return Describe(l, 0); }))
            return;
    }
}

void WalkMcfi(Walker& w, const McfiKernelSet& k, const McfiKernelSet& p) {
    for (int n : {8, 16}) {
        const bool big = n == 16;
        w.Slot(big ? "sad_16x16" : "sad_8x8", -1, big ? k.sad_16x16 : k.sad_8x8, big ? p.sad_16x16 : p.sad_8x8,
               [&](SadKernel f, SadKernel q) { CheckSad(w, f, q, n, 0); });
        Views(w, big ? "sad_views_16x16" : "sad_views_8x8", big ? k.sad_views_16x16 : k.sad_views_8x8,
              big ? p.sad_views_16x16 : p.sad_views_8x8, 16,
              [&](SadKernel f, SadKernel q, unsigned pos) { CheckSad(w, f, q, n, pos); });
        Views(w, big ? "compose_views_16x16" : "compose_views_8x8", big ? k.compose_views_16x16 : k.compose_views_8x8,
              big ? p.compose_views_16x16 : p.compose_views_8x8, 256, [&](BlockKernel f, BlockKernel q, unsigned slot) {
                  CheckBlock(w, f, q, n, slot >> 4, slot & 15, kRefA | kRefB | kColoc);
              });
        Views(w, big ? "fetch_views_16x16" : "fetch_views_8x8", big ? k.fetch_views_16x16 : k.fetch_views_8x8,
              big ? p.fetch_views_16x16 : p.fetch_views_8x8, 16,
              [&](BlockKernel f, BlockKernel q, unsigned pos) { CheckBlock(w, f, q, n, pos, 0, kRefA); });
        struct Whole {
            const char* name;
            BlockKernel form, portable;
            unsigned reads;
        };
        const Whole whole[] = {
            {big ? "clamped_blend_16x16" : "clamped_blend_8x8", big ? k.clamped_blend_16x16 : k.clamped_blend_8x8,
             big ? p.clamped_blend_16x16 : p.clamped_blend_8x8, kRefA | kRefB | kColoc},
            {big ? "weighted_blend_16x16" : "weighted_blend_8x8", big ? k.weighted_blend_16x16 : k.weighted_blend_8x8,
             big ? p.weighted_blend_16x16 : p.weighted_blend_8x8, kRefA | kRefB},
            {big ? "block_copy_16x16" : "block_copy_8x8", big ? k.block_copy_16x16 : k.block_copy_8x8,
             big ? p.block_copy_16x16 : p.block_copy_8x8, kRefA},
        };
        for (const Whole& b : whole)
            w.Slot(b.name, -1, b.form, b.portable,
                   [&](BlockKernel f, BlockKernel q) { CheckBlock(w, f, q, n, 0, 0, b.reads); });
        w.Slot(big ? "prefetch_block_16x16" : "prefetch_block_8x8", -1,
               big ? k.prefetch_block_16x16 : k.prefetch_block_8x8, big ? p.prefetch_block_16x16 : p.prefetch_block_8x8,
               [&](PrefetchKernel f, PrefetchKernel q) { CheckPrefetch(w, f, q, n, n); });
    }
    using D = std::vector<uint8_t*>;
    w.Slot("row_blend", -1, k.row_blend, p.row_blend, [&](RowBlendKernel f, RowBlendKernel q) {
        CheckRow(w, f, q, 2, All, 1, All,
                 [](RowBlendKernel g, D& d, D& s, int wt, int c) { g(d[0], s[0], s[1], wt, c); });
    });
    w.Slot("field_row_blend", -1, k.field_row_blend, p.field_row_blend,
           [&](FieldRowBlendKernel f, FieldRowBlendKernel q) {
               CheckRow(w, f, q, 3, All, 1, All,
                        [](FieldRowBlendKernel g, D& d, D& s, int wt, int c) { g(d[0], s[0], s[1], s[2], wt, c); });
           });
    w.Slot("nv12_row_blend", -1, k.nv12_row_blend, p.nv12_row_blend, [&](Nv12RowBlendKernel f, Nv12RowBlendKernel q) {
        CheckRow(w, f, q, 2, Pairs, 2, Half,
                 [](Nv12RowBlendKernel g, D& d, D& s, int wt, int c) { g(d[0], d[1], s[0], s[1], wt, c); });
    });
    w.Slot("row_average", -1, k.row_average, p.row_average, [&](RowAverageKernel f, RowAverageKernel q) {
        CheckRow(w, f, q, 2, All, 1, All, [](RowAverageKernel g, D& d, D& s, int, int c) { g(d[0], s[0], s[1], c); });
    });
    w.Slot("row_copy", -1, k.row_copy, p.row_copy, [&](RowCopyKernel f, RowCopyKernel q) {
        CheckRow(w, f, q, 1, All, 1, All, [](RowCopyKernel g, D& d, D& s, int, int c) { g(d[0], s[0], c); });
    });
    w.Slot("nv12_row_split", -1, k.nv12_row_split, p.nv12_row_split, [&](Nv12RowSplitKernel f, Nv12RowSplitKernel q) {
        CheckRow(w, f, q, 1, Pairs, 2, Half,
                 [](Nv12RowSplitKernel g, D& d, D& s, int, int c) { g(d[0], d[1], s[0], c); });
    });
    // The row hook of the touching form reads at least 68 bytes.
    w.Slot("prefetch_row", -1, k.prefetch_row, p.prefetch_row, [&](PrefetchKernel f, PrefetchKernel q) {
        for (int length : {1, 64, 200, 720}) CheckPrefetch(w, f, q, 1, length);
    });
    w.Slot("touch_row", -1, k.touch_row, p.touch_row, [&](PrefetchKernel f, PrefetchKernel q) {
        for (int length : {68, 200, 720}) CheckPrefetch(w, f, q, 1, length);
    });
    w.Slot("end_frame", -1, k.end_frame, p.end_frame, [&](EndHook f, EndHook q) { CheckHook(w, f, q); });
}

TEST(CheckAsm, MotionCompensatedEngine) {
    // One instance gives selection its geometry; its tables are selected anew
    // for every word.
    std::unique_ptr<McfiContext, void (*)(McfiContext*)> ctx(McfiCreateEx(64, 64, 0, 0), McfiDestroy);
    ASSERT_TRUE(ctx);
    auto select = [&](uint32_t features) {
        McfiSelectKernels(ctx.get(), features);
        return ctx->kernel_bank;
    };
    // Per block size: the single block kernels, the prefetch hook, and three
    // views each of the SAD, compose and fetch tables; then the row kernels.
    const int entries = 2 * (1 + 3 + 1 + 3 * (16 + 256 + 16)) + 6 + 3;
    Library<McfiKernelSet> lib{"mcfi",  select,  select(0), McfiGetCpuFlags(), kMcfiCpuMmx | kMcfiCpuSse2,
                               entries, WalkMcfi};
    std::printf("%s\n", Prove(lib, 0x3CF1).c_str());
}

}  // namespace
