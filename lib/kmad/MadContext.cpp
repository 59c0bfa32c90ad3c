// The context of kmad: its allocator, creation and destruction, the block
// grid, and the order of the steps of one field call.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "MadInternal.h"

// ---------------------------------------------------------------------------
// Allocator: 64-byte blocks with the C library's address in the word before.

namespace {

constexpr size_t kAlign = 64;
constexpr size_t kSlack = kAlign + sizeof(void*) - 1;

std::atomic<int32_t> g_fail_countdown{0};

bool InjectedFailure() {
    int32_t n = g_fail_countdown.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_fail_countdown.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) return n == 1;
    }
    return false;
}

void* AlignInside(void* raw) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    const uintptr_t block = (base + kAlign - 1) & ~uintptr_t(kAlign - 1);
    std::memcpy(reinterpret_cast<void*>(block - sizeof(void*)), &raw, sizeof raw);
    return reinterpret_cast<void*>(block);
}

void* RawOf(void* p) {
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(p) - sizeof(void*), sizeof raw);
    return raw;
}

}  // namespace

void MadFailAllocationAfter(int32_t n) { g_fail_countdown.store(n < 0 ? 0 : n, std::memory_order_relaxed); }

void* MadAlloc(size_t size) {
    if (size > std::numeric_limits<size_t>::max() - kSlack || InjectedFailure()) return nullptr;
    void* raw = std::malloc(size + kSlack);
    return raw ? AlignInside(raw) : nullptr;
}

void MadFree(void* p) {
    if (p != nullptr) std::free(RawOf(p));
}

void* MadRealloc(void* p, size_t size) {
    if (p == nullptr || size > std::numeric_limits<size_t>::max() - kSlack || InjectedFailure()) return nullptr;
    void* raw = std::realloc(RawOf(p), size + kSlack);
    return raw ? AlignInside(raw) : nullptr;
}

// ---------------------------------------------------------------------------
// Creation and the block grid

namespace {

int32_t RoundUp16(int32_t v) { return (v + 15) & ~15; }

// Spatial luma rows of the estimate: whole tiles of 16 picture lines.
size_t SpatialLumaBytes(int32_t width, int32_t height) { return size_t(RoundUp16(height)) / 2 * size_t(RoundUp16(width)); }
size_t SpatialChromaBytes(int32_t width, int32_t height) { return size_t((height >> 1) >> 1) * size_t(width >> 1); }

void GridCounts(int32_t width, int32_t height, int32_t coarse_x, int32_t coarse_y, int32_t* bx, int32_t* by) {
    *by = coarse_y ? (height + 7) / 12 : (height - 1) >> 3;
    *bx = coarse_x ? (width + 7) / 12 : (width - 1) >> 3;
}

// Largest picture side accepted: keeps every product of the library's
// 32-bit row arithmetic (rows times strides, block counts) well in range.
constexpr int32_t kMadMaxSize = 16384;

}  // namespace

MadContext* MadCreate(int32_t width, int32_t height, int32_t grid_x, int32_t grid_y) {
    if (width < kMadMinSize || height < kMadMinSize || width > kMadMaxSize || height > kMadMaxSize) return nullptr;
    auto* ctx = static_cast<MadContext*>(MadAlloc(sizeof(MadContext)));
    if (ctx == nullptr) return nullptr;
    std::memset(ctx, 0, sizeof *ctx);
    ctx->height = height;
    ctx->field_height = height >> 1;
    ctx->width = width;
    ctx->chroma_width = width >> 1;
    ctx->coarse_grid_y = grid_y == 0;
    ctx->coarse_grid_x = grid_x == 0;
    GridCounts(width, height, ctx->coarse_grid_x, ctx->coarse_grid_y, &ctx->blocks_x, &ctx->blocks_y);
    const size_t w16 = size_t(RoundUp16(width));
    const size_t blocks = size_t(ctx->blocks_x) * size_t(ctx->blocks_y);
    ctx->spatial[0] = static_cast<uint8_t*>(MadAlloc(SpatialLumaBytes(width, height)));
    ctx->spatial[1] = static_cast<uint8_t*>(MadAlloc(SpatialChromaBytes(width, height)));
    ctx->spatial[2] = static_cast<uint8_t*>(MadAlloc(SpatialChromaBytes(width, height)));
    ctx->line_buf[0] = static_cast<uint8_t*>(MadAlloc(w16 * 8));
    ctx->line_buf[1] = static_cast<uint8_t*>(MadAlloc(w16 * 8));
    ctx->counters = static_cast<int32_t*>(MadAlloc(blocks * sizeof(int32_t)));
    ctx->blocks = static_cast<MadBlockRecord*>(MadAlloc(blocks * sizeof(MadBlockRecord)));
    if (!ctx->spatial[0] || !ctx->spatial[1] || !ctx->spatial[2] || !ctx->line_buf[0] || !ctx->line_buf[1] ||
        !ctx->counters || !ctx->blocks) {
        MadDestroy(ctx);
        return nullptr;
    }
    std::memset(ctx->counters, 0, blocks * sizeof(int32_t));
    std::memset(ctx->blocks, 0, blocks * sizeof(MadBlockRecord));
    ctx->history_empty = 1;
    MadInitKernels(ctx);
    MadSelectKernels(ctx);
    return ctx;
}

namespace {

void FreeTwin(MadContext* ctx) {
    MadContext* t = ctx->twin;
    if (t == nullptr) return;
    for (uint8_t* p : t->spatial) MadFree(p);
    MadFree(t->blocks);
    MadFree(t);
    ctx->twin = nullptr;
}

// The twin for the second of two queued fields, made on first need; null when
// memory runs out (the fields then go one after the other).
MadContext* TwinOf(MadContext* ctx) {
    if (ctx->twin == nullptr) {
        auto* t = static_cast<MadContext*>(MadAlloc(sizeof(MadContext)));
        if (t == nullptr) return nullptr;
        std::memcpy(static_cast<void*>(t), ctx, sizeof *t);
        t->pool = nullptr;
        t->history = nullptr;
        t->twin = nullptr;
        t->queued = 0;
        t->spatial[0] = static_cast<uint8_t*>(MadAlloc(SpatialLumaBytes(ctx->width, ctx->height)));
        t->spatial[1] = static_cast<uint8_t*>(MadAlloc(SpatialChromaBytes(ctx->width, ctx->height)));
        t->spatial[2] = static_cast<uint8_t*>(MadAlloc(SpatialChromaBytes(ctx->width, ctx->height)));
        t->blocks = static_cast<MadBlockRecord*>(
            MadAlloc(size_t(ctx->blocks_x) * size_t(ctx->blocks_y) * sizeof(MadBlockRecord)));
        ctx->twin = t;
        if (!t->spatial[0] || !t->spatial[1] || !t->spatial[2] || !t->blocks) {
            FreeTwin(ctx);
            return nullptr;
        }
    }
    // A test may choose other kernels between calls.
    ctx->twin->kernels = ctx->kernels;
    return ctx->twin;
}

}  // namespace

void MadDestroy(MadContext* ctx) {
    if (ctx == nullptr) return;
    MadFinishFields(ctx);
    MadStopWorkers(ctx);
    FreeTwin(ctx);
    for (uint8_t* p : ctx->spatial) MadFree(p);
    for (uint8_t* p : ctx->line_buf) MadFree(p);
    MadFree(ctx->blocks);
    MadFree(ctx->counters);
    MadFree(ctx->history);
    MadFree(ctx);
}

void MadReset(MadContext* ctx) {
    if (ctx == nullptr) return;
    MadFinishFields(ctx);
    std::memset(ctx->counters, 0, size_t(ctx->blocks_x) * size_t(ctx->blocks_y) * sizeof(int32_t));
    ctx->history_empty = 1;
}

MadBlockRecord* MadSetBlockGrid(MadContext* ctx, int32_t grid_x, int32_t grid_y) {
    if (ctx == nullptr) return nullptr;
    MadFinishFields(ctx);
    const int32_t coarse_x = grid_x == 0, coarse_y = grid_y == 0;
    int32_t bx, by;
    GridCounts(ctx->width, ctx->height, coarse_x, coarse_y, &bx, &by);
    const size_t blocks = size_t(bx) * size_t(by);
    // Both buffers are obtained before anything changes, so a failure leaves
    // the old grid, its counts and its buffers in force.
    auto* counters = static_cast<int32_t*>(MadAlloc(blocks * sizeof(int32_t)));
    auto* records = static_cast<MadBlockRecord*>(MadAlloc(blocks * sizeof(MadBlockRecord)));
    if (counters == nullptr || records == nullptr) {
        MadFree(counters);
        MadFree(records);
        return nullptr;
    }
    std::memset(counters, 0, blocks * sizeof(int32_t));
    std::memset(records, 0, blocks * sizeof(MadBlockRecord));
    MadFree(ctx->counters);
    MadFree(ctx->blocks);
    ctx->counters = counters;
    ctx->blocks = records;
    ctx->coarse_grid_x = coarse_x;
    ctx->coarse_grid_y = coarse_y;
    ctx->blocks_x = bx;
    ctx->blocks_y = by;
    FreeTwin(ctx);  // made again for the new grid when needed
    return records;
}

void MadGetInfo(const MadContext* ctx, int32_t* width_out, int32_t* height_out, int32_t* grid_x_out,
                int32_t* grid_y_out) {
    if (ctx == nullptr) return;
    if (width_out) *width_out = ctx->width;
    if (height_out) *height_out = ctx->height;
    if (grid_x_out) *grid_x_out = ctx->coarse_grid_x == 0;
    if (grid_y_out) *grid_y_out = ctx->coarse_grid_y == 0;
}

// ---------------------------------------------------------------------------
// Field calls

void MadCopyFieldLines(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t bytes,
                       int32_t lines) {
    for (int32_t r = 0; r < (lines >> 1); ++r)
        std::memcpy(MadRow(dst, r, dst_stride), MadRow(src, r, src_stride), size_t(bytes));
}

namespace {

// Rows of one parity in a plane of `lines` lines: parity 0 the even lines.
int32_t ParityRows(int32_t lines, int32_t parity) { return (lines - parity + 1) >> 1; }

}  // namespace

void MadCopyKeptBand(MadContext* ctx, int32_t band, int32_t bands) {
    // Every row of the kept field goes to the output rows of its parity (the
    // top field of an odd number of lines has one row more than half).
    const int32_t kb = ctx->kept_top ? 0 : 1;
    const int32_t os = ctx->out_stride, ocs = ctx->out_chroma_stride, ks = ctx->kept_stride, kcs = ks >> 1;
    const int32_t rows = ParityRows(ctx->height, kb), crows = ParityRows(ctx->height >> 1, kb);
    const int32_t r0 = int32_t(int64_t(rows) * band / bands), r1 = int32_t(int64_t(rows) * (band + 1) / bands);
    const int32_t c0 = int32_t(int64_t(crows) * band / bands), c1 = int32_t(int64_t(crows) * (band + 1) / bands);
    MadCopyFieldLines(MadRow(ctx->out[0], 2 * r0 + kb, os), 2 * os, MadRow(ctx->kept[0], r0, ks), ks, ctx->width,
                      2 * (r1 - r0));
    for (int p = 1; p <= 2; ++p)
        MadCopyFieldLines(MadRow(ctx->out[p], 2 * c0 + kb, ocs), 2 * ocs, MadRow(ctx->kept[p], c0, kcs), kcs,
                          ctx->chroma_width, 2 * (c1 - c0));
}

namespace {

void CopyRows(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t bytes, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r)
        std::memcpy(MadRow(dst, r, dst_stride), MadRow(src, r, src_stride), size_t(bytes));
}

// Missing rows past the ones the estimate and the synthesis cover (the top
// field of an odd number of lines has one row more than field_height, and
// likewise for chroma) are copies of the kept row next to them.
void FillExtraMissingRows(MadContext* ctx) {
    if (ctx->kept_top) return;  // the bottom field never has more rows than field_height
    const int32_t os = ctx->out_stride, ocs = ctx->out_chroma_stride;
    if (ParityRows(ctx->height, 0) > ctx->field_height) {
        const int32_t j = ctx->field_height;
        std::memcpy(MadRow(ctx->out[0], 2 * j, os), MadRow(ctx->kept[0], j - 1, ctx->kept_stride), size_t(ctx->width));
    }
    const int32_t n = ctx->field_height >> 1;
    for (int32_t j = n; j < ParityRows(ctx->height >> 1, 0); ++j)
        for (int p = 1; p <= 2; ++p)
            std::memcpy(MadRow(ctx->out[p], 2 * j, ocs), MadRow(ctx->kept[p], j - 1, ctx->kept_stride >> 1),
                        size_t(ctx->chroma_width));
}

// Whether a call has what it needs to run (a call without it does nothing).
bool CallIsComplete(const MadContext* ctx, const MadFieldView* out, const MadFieldView* kept) {
    return ctx != nullptr && out != nullptr && kept != nullptr && out->luma != nullptr && kept->luma != nullptr;
}

MadFieldCall MakeCall(const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
                      const MadFieldView* field_b, int32_t kept_bottom, bool copy_kept) {
    const MadFieldView none{nullptr, nullptr, nullptr, 0};
    MadFieldCall f{*out, *kept, none, none, kept_bottom, copy_kept};
    if (field_a != nullptr && field_a->luma != nullptr) {
        f.field_a = *field_a;
        if (field_b != nullptr && field_b->luma != nullptr) f.field_b = *field_b;
    }
    return f;
}

// Records the views of a call in c (the context or its twin).
void RecordViews(MadContext* c, const MadFieldCall& f) {
    const bool have_a = f.field_a.luma != nullptr, have_b = f.field_b.luma != nullptr;
    c->field_a_stride = have_a ? f.field_a.stride : 0;
    c->field_b_stride = have_b ? f.field_b.stride : 0;
    c->kept_stride = f.kept.stride;
    const MadFieldView* views[4] = {&f.field_a, &f.field_b, &f.kept, &f.out};
    uint8_t** dsts[4] = {c->field_a, c->field_b, c->kept, c->out};
    for (int v = 0; v < 4; ++v) {
        const bool absent = views[v]->luma == nullptr;
        dsts[v][0] = views[v]->luma;
        dsts[v][1] = absent ? nullptr : views[v]->chroma1;
        dsts[v][2] = absent ? nullptr : views[v]->chroma2;
    }
    c->out_stride = f.out.stride;
    c->out_chroma_stride = f.out.stride >> 1;
    c->kept_top = f.kept_bottom == 0;
}

// Fields of alternating parity carry the counters over; the same parity twice
// in a row clears them. The field of `slot` is the next after the context's
// last one; a field beside another reads them as 0 instead of clearing them,
// since the one before still writes them.
void CarryCounters(MadContext* ctx, MadContext* slot, int32_t kept_bottom) {
    slot->counters_zero = 0;
    if (kept_bottom != ctx->last_kept_bottom) {
        ctx->last_kept_bottom = kept_bottom;
    } else if (slot == ctx) {
        std::memset(ctx->counters, 0, size_t(ctx->blocks_x) * size_t(ctx->blocks_y) * sizeof(int32_t));
    } else {
        slot->counters_zero = 1;
    }
}

void RunField(MadContext* ctx, const MadFieldCall& f) {
    RecordViews(ctx, f);
    CarryCounters(ctx, ctx, f.kept_bottom);
    const bool have_a = f.field_a.luma != nullptr;
    if (!have_a) MadAssignAllSpatial(ctx);  // nothing of the missing parity to move: every row from the estimate
    // The estimate, the analysis (with a field A) and the synthesis.
    const MadFieldSteps steps{ctx, have_a, f.copy_kept};
    MadRunFieldSteps(&steps, 1);
    FillExtraMissingRows(ctx);
    ctx->kernels.after_process();
}

// Two queued fields, each with a field A, side by side; the second in the
// twin, whose estimate and records then become the context's, as after the
// two calls one after the other.
void RunFieldPair(MadContext* ctx, const MadFieldCall* f) {
    MadContext* twin = TwinOf(ctx);
    if (twin == nullptr) {
        RunField(ctx, f[0]);
        RunField(ctx, f[1]);
        return;
    }
    RecordViews(ctx, f[0]);
    CarryCounters(ctx, ctx, f[0].kept_bottom);
    RecordViews(twin, f[1]);
    CarryCounters(ctx, twin, f[1].kept_bottom);
    const MadFieldSteps steps[2] = {{ctx, true, f[0].copy_kept}, {twin, true, f[1].copy_kept}};
    MadRunFieldSteps(steps, 2);
    FillExtraMissingRows(ctx);
    FillExtraMissingRows(twin);
    twin->counters_zero = 0;
    for (int p = 0; p < 3; ++p) std::swap(ctx->spatial[p], twin->spatial[p]);
    std::swap(ctx->blocks, twin->blocks);
    ctx->kernels.after_process();
}

// A field call done at once, or queued. A field without a field A sets every
// counter at once: it is never queued behind another.
void Submit(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
            const MadFieldView* field_b, int32_t kept_bottom, bool copy_kept, bool queue) {
    if (!CallIsComplete(ctx, out, kept)) return;
    const MadFieldCall f = MakeCall(out, kept, field_a, field_b, kept_bottom, copy_kept);
    queue = queue && f.field_a.luma != nullptr;
    if (!queue || ctx->queued == kMadFieldsInFlight) MadFinishFields(ctx);
    if (queue)
        ctx->queue[ctx->queued++] = f;
    else
        RunField(ctx, f);
}

}  // namespace

void MadProcessField(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
                     const MadFieldView* field_b, int32_t kept_bottom) {
    Submit(ctx, out, kept, field_a, field_b, kept_bottom, true, false);
}

void MadProcessFieldMissingOnly(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept,
                                const MadFieldView* field_a, const MadFieldView* field_b, int32_t kept_bottom) {
    Submit(ctx, out, kept, field_a, field_b, kept_bottom, false, false);
}

void MadQueueField(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
                   const MadFieldView* field_b, int32_t kept_bottom) {
    Submit(ctx, out, kept, field_a, field_b, kept_bottom, true, true);
}

void MadQueueFieldMissingOnly(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept,
                              const MadFieldView* field_a, const MadFieldView* field_b, int32_t kept_bottom) {
    Submit(ctx, out, kept, field_a, field_b, kept_bottom, false, true);
}

void MadFinishFields(MadContext* ctx) {
    if (ctx == nullptr || ctx->queued == 0) return;
    const int32_t n = ctx->queued;
    ctx->queued = 0;
    if (n == 1)
        RunField(ctx, ctx->queue[0]);
    else
        RunFieldPair(ctx, ctx->queue);
}

void MadProcessFrame(MadContext* ctx, const MadFieldView* out, const MadFieldView* frame, int32_t kept_bottom) {
    if (ctx == nullptr || out == nullptr || frame == nullptr || frame->luma == nullptr) return;
    MadFinishFields(ctx);
    // A field of a frame with an odd stride has chroma rows 2 * (stride >> 1)
    // apart, which no field view can describe (its chroma stride is always its
    // luma stride halved): such a frame would be read past its rows.
    if (frame->stride & 1) return;
    const size_t luma_bytes = size_t(ctx->field_height) * size_t(ctx->width);
    const size_t chroma_bytes = size_t(ctx->field_height >> 1) * size_t(ctx->chroma_width);
    if (ctx->history == nullptr) {
        ctx->history = static_cast<uint8_t*>(MadAlloc(luma_bytes + 2 * chroma_bytes));
        ctx->history_empty = 1;
    }
    const int32_t s = frame->stride, cs = s >> 1;
    auto field_of = [&](int32_t bottom) {
        return MadFieldView{frame->luma + (bottom ? s : 0), frame->chroma1 + (bottom ? cs : 0),
                            frame->chroma2 + (bottom ? cs : 0), 2 * s};
    };
    const MadFieldView kept = field_of(kept_bottom ? 1 : 0);
    const MadFieldView field_a = field_of(kept_bottom ? 0 : 1);
    MadFieldView field_b{nullptr, nullptr, nullptr, 0};
    if (ctx->history != nullptr && !ctx->history_empty)
        field_b = {ctx->history, ctx->history + luma_bytes, ctx->history + luma_bytes + chroma_bytes, ctx->width};
    MadProcessField(ctx, out, &kept, &field_a, &field_b, kept_bottom);
    // Without a history block nothing is stored and the next call again runs
    // without field B.
    if (ctx->history == nullptr) return;
    CopyRows(ctx->history, ctx->width, field_a.luma, field_a.stride, ctx->width, ctx->field_height);
    CopyRows(ctx->history + luma_bytes, ctx->chroma_width, field_a.chroma1, field_a.stride >> 1, ctx->chroma_width,
             ctx->field_height >> 1);
    CopyRows(ctx->history + luma_bytes + chroma_bytes, ctx->chroma_width, field_a.chroma2, field_a.stride >> 1,
             ctx->chroma_width, ctx->field_height >> 1);
    ctx->history_empty = 0;
}
