// Entry points, picture buffers and the copies of the block frame interpolator.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BfiContext.h"
#include "BfiCpu.h"
#include "BfiThreads.h"

namespace {

constexpr int64_t kMaxBytes = 0x7FFFFFFF;

void* Alloc(int64_t bytes) { return std::calloc(static_cast<size_t>(bytes > 0 ? bytes : 1), 1); }

void ReleaseBuffers(BfiContext* ctx) {
    std::free(ctx->tmp_y);
    std::free(ctx->tmp_c);
    std::free(ctx->rows_y);
    std::free(ctx->rows_c);
    std::free(ctx->vec_cur);
    std::free(ctx->vec_prev);
    std::free(ctx->vec_cur_old);
    std::free(ctx->candidates);
    std::free(ctx->block_flags);
    for (uint8_t* p : ctx->planes_alloc) std::free(p);
    std::free(ctx->vec_prev_next);
    std::free(ctx->block_flags_next);
    for (uint8_t* p : ctx->next_alloc) std::free(p);
}

// Pixel (0, 0) of each plane of a padded picture allocated as `alloc`.
void SetOrigins(const BfiContext* ctx, uint8_t* const alloc[3], uint8_t* origins[3]) {
    origins[0] = alloc[0] + kBfiMarginY * ctx->stride_y + kBfiMarginY;
    for (int p = 1; p < 3; ++p) origins[p] = alloc[p] + kBfiMarginC * ctx->stride_c + kBfiMarginC;
}

// Copies rows of `width` bytes between strides; pointer steps are signed.
void CopyPlane(uint8_t* dst, ptrdiff_t dst_stride, const uint8_t* src, ptrdiff_t src_stride, int32_t width,
               int32_t rows) {
    if (width <= 0) return;
    for (int32_t y = 0; y < rows; ++y)
        std::memcpy(dst + y * dst_stride, src + y * src_stride, static_cast<size_t>(width));
}

// Edge replication of one padded plane: every byte of the allocation outside
// the picture takes the value of the nearest picture pixel. Rows [y0, y1)
// take their left and right margins; the rows above the picture copy its
// first row and those below its last (each once that row has its margins).
void PadRows(uint8_t* origin, int32_t stride, int32_t margin, int32_t width, int32_t y0, int32_t y1) {
    const int32_t right = stride - width - margin;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = origin + static_cast<ptrdiff_t>(y) * stride;
        std::memset(row - margin, row[0], static_cast<size_t>(margin));
        std::memset(row + width, row[width - 1], static_cast<size_t>(right));
    }
}

void PadAbove(uint8_t* origin, int32_t stride, int32_t margin) {
    uint8_t* first = origin - margin;
    for (ptrdiff_t y = 1; y <= margin; ++y) std::memcpy(first - y * stride, first, static_cast<size_t>(stride));
}

void PadBelow(uint8_t* origin, int32_t stride, int32_t margin, int32_t height, int64_t alloc_rows) {
    uint8_t* last = origin - margin + static_cast<ptrdiff_t>(height - 1) * stride;
    const int64_t below = alloc_rows - margin - height;
    for (ptrdiff_t y = 1; y <= below; ++y) std::memcpy(last + y * stride, last, static_cast<size_t>(stride));
}

void PadPlane(uint8_t* origin, int32_t stride, int32_t margin, int32_t width, int32_t height, int64_t alloc_rows) {
    if (width <= 0 || height <= 0) return;
    PadRows(origin, stride, margin, width, 0, height);
    PadAbove(origin, stride, margin);
    PadBelow(origin, stride, margin, height, alloc_rows);
}

// A job in bands of rows of every plane, shared out among the pool's threads as they come; each
// band is done by `band`.
struct BandJob {
    const BfiContext* ctx;
    uint8_t* const* dst;
    const uint8_t* const* src;
    int32_t bands;
    void (*band)(const BandJob& job, int32_t band);
    std::atomic<int32_t> next{0};
};

void RunBands(void* p, int32_t) {
    BandJob* job = static_cast<BandJob*>(p);
    for (int32_t band; (band = job->next.fetch_add(1, std::memory_order_relaxed)) < job->bands;) job->band(*job, band);
}

// With threads a picture is imported in bands of rows: each band's rows of
// the three planes are copied and given their margins, the margins above the
// picture by the first band and those below it by the last. There are no
// more bands than threads, and no more threads than window rows, so every
// band of every plane has rows.
void ImportBand(const BandJob& job, int32_t band) {
    const BfiContext* ctx = job.ctx;
    const int64_t rows_y = BfiPaddedRowsY(ctx->height);
    for (int p = 0; p < 3; ++p) {
        const int32_t width = p ? ctx->width >> 1 : ctx->width, height = p ? ctx->height >> 1 : ctx->height;
        const int32_t stride = p ? ctx->stride_c : ctx->stride_y, margin = p ? kBfiMarginC : kBfiMarginY;
        const ptrdiff_t in = p ? ctx->in_stride >> 1 : ctx->in_stride;
        if (width <= 0 || height <= 0) continue;
        const int32_t y0 = BfiBandStart(height, band, job.bands), y1 = BfiBandStart(height, band + 1, job.bands);
        CopyPlane(job.dst[p] + static_cast<ptrdiff_t>(y0) * stride, stride, job.src[p] + y0 * in, in, width, y1 - y0);
        PadRows(job.dst[p], stride, margin, width, y0, y1);
        if (band == 0) PadAbove(job.dst[p], stride, margin);
        if (band == job.bands - 1) PadBelow(job.dst[p], stride, margin, height, p ? rows_y >> 1 : rows_y);
    }
}

// A copy into the output in bands as the import is, without margins.
void CopyBand(const BandJob& job, int32_t band) {
    const BfiContext* ctx = job.ctx;
    for (int p = 0; p < 3; ++p) {
        const int32_t width = p ? ctx->width >> 1 : ctx->width, height = p ? ctx->height >> 1 : ctx->height;
        const ptrdiff_t in = p ? ctx->in_stride >> 1 : ctx->in_stride;
        const ptrdiff_t out = p ? ctx->out_stride >> 1 : ctx->out_stride;
        const int32_t y0 = BfiBandStart(height, band, job.bands), y1 = BfiBandStart(height, band + 1, job.bands);
        if (width > 0 && y1 > y0) CopyPlane(job.dst[p] + y0 * out, out, job.src[p] + y0 * in, in, width, y1 - y0);
    }
}

void ImportPicture(BfiContext* ctx, uint8_t* const dst[3], const uint8_t* const src[3]) {
    const int32_t threads = BfiThreadCount(ctx);
    if (threads > 1) {
        BandJob job{ctx, dst, src, threads, &ImportBand};
        BfiRunJob(ctx, &RunBands, &job);
        return;
    }
    const ptrdiff_t in_y = ctx->in_stride, in_c = ctx->in_stride >> 1;
    CopyPlane(dst[0], ctx->stride_y, src[0], in_y, ctx->width, ctx->height);
    for (int p = 1; p < 3; ++p) CopyPlane(dst[p], ctx->stride_c, src[p], in_c, ctx->width >> 1, ctx->height >> 1);
    BfiPadPicture(ctx, dst);
}

}  // namespace

int64_t BfiPaddedRowsY(int32_t height) { return ((static_cast<int64_t>(height) + 15) & ~int64_t{15}) + 32; }

void BfiPadPicture(BfiContext* ctx, uint8_t* const planes[3]) {
    const int64_t rows_y = BfiPaddedRowsY(ctx->height);
    PadPlane(planes[0], ctx->stride_y, kBfiMarginY, ctx->width, ctx->height, rows_y);
    for (int p = 1; p < 3; ++p)
        PadPlane(planes[p], ctx->stride_c, kBfiMarginC, ctx->width >> 1, ctx->height >> 1, rows_y >> 1);
}

void BfiImportPictures(BfiContext* ctx, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                       int64_t delta) {
    if (delta == 1) {
        // The later picture of the previous pair is this pair's earlier one.
        for (int p = 0; p < 3; ++p) std::swap(ctx->pic_prev[p], ctx->pic_cur[p]);
    } else {
        ImportPicture(ctx, ctx->pic_prev, prev_planes);
    }
    ImportPicture(ctx, ctx->pic_cur, cur_planes);
}

void BfiCopyPicture(BfiContext* ctx, const uint8_t* const planes[3]) {
    BandJob job{ctx, ctx->out_planes, planes, BfiThreadCount(ctx), &CopyBand};
    if (job.bands > 1)
        BfiRunJob(ctx, &RunBands, &job);
    else
        CopyBand(job, 0);
}

BfiContext* BfiCreateEx(int32_t width, int32_t height, int32_t in_stride, uint32_t cpu_mask) {
    if (width < 1 || height < 1) return nullptr;
    // Every size is formed in 64 bits and must fit 31 bits, so no stride or
    // buffer can wrap for an extreme picture size.
    const int64_t stride_y = ((static_cast<int64_t>(width) + 15) & ~int64_t{15}) + 32;
    const int64_t stride_c = stride_y >> 1;
    const int64_t rows_y = BfiPaddedRowsY(height);
    const int64_t blocks_x = (width - 1) >> 3, blocks_y = (height - 1) >> 3;
    const int64_t blocks = blocks_x * blocks_y;
    const int64_t luma_bytes = stride_y * rows_y;
    const int64_t chroma_bytes = stride_c * (rows_y >> 1);
    const int64_t sizes[] = {stride_y,
                             luma_bytes,
                             chroma_bytes,
                             16 * stride_y,
                             blocks * int64_t{sizeof(BfiCandidates)},
                             blocks * int64_t{sizeof(BfiVector)}};
    for (int64_t s : sizes)
        if (s > kMaxBytes) return nullptr;

    BfiContext* ctx = static_cast<BfiContext*>(std::calloc(1, sizeof(BfiContext)));
    if (!ctx) return nullptr;
    ctx->cpu_flags = BfiGetCpuFlags();
    ctx->cpu_mask = cpu_mask;
    ctx->cpu_flags_used = ctx->cpu_flags & cpu_mask;
    BfiFillKernels(&ctx->kernels, ctx->cpu_flags_used);
    ctx->height = height;
    ctx->in_stride = in_stride;
    ctx->width = width;
    ctx->blocks_x = static_cast<int32_t>(blocks_x);
    ctx->blocks_y = static_cast<int32_t>(blocks_y);
    ctx->stride_y = static_cast<int32_t>(stride_y);
    ctx->stride_c = static_cast<int32_t>(stride_c);

    ctx->tmp_y = static_cast<uint8_t*>(Alloc(512));
    ctx->tmp_c = static_cast<uint8_t*>(Alloc(256));
    ctx->rows_y = static_cast<uint8_t*>(Alloc(16 * stride_y));
    ctx->rows_c = static_cast<uint8_t*>(Alloc(16 * stride_c));
    ctx->vec_cur = static_cast<BfiVector*>(Alloc(blocks * int64_t{sizeof(BfiVector)}));
    ctx->vec_prev = static_cast<BfiVector*>(Alloc(blocks * int64_t{sizeof(BfiVector)}));
    ctx->vec_cur_old = static_cast<BfiVector*>(Alloc(blocks * int64_t{sizeof(BfiVector)}));
    ctx->candidates = static_cast<BfiCandidates*>(Alloc(blocks * int64_t{sizeof(BfiCandidates)}));
    ctx->block_flags = static_cast<uint32_t*>(Alloc(blocks * int64_t{sizeof(uint32_t)}));
    bool ok = ctx->tmp_y && ctx->tmp_c && ctx->rows_y && ctx->rows_c && ctx->vec_cur && ctx->vec_prev &&
              ctx->vec_cur_old && ctx->candidates && ctx->block_flags;
    for (int i = 0; i < 6; ++i) {
        ctx->planes_alloc[i] = static_cast<uint8_t*>(Alloc(i % 3 == 0 ? luma_bytes : chroma_bytes));
        ok = ok && ctx->planes_alloc[i];
    }
    if (!ok) {
        ReleaseBuffers(ctx);
        std::free(ctx);
        return nullptr;
    }
    SetOrigins(ctx, ctx->planes_alloc, ctx->pic_prev);
    SetOrigins(ctx, ctx->planes_alloc + 3, ctx->pic_cur);
    ctx->last_index = -2;
    BfiSetThreads(ctx, 0);
    return ctx;
}

BfiContext* BfiCreate(int32_t width, int32_t height, int32_t in_stride) {
    return BfiCreateEx(width, height, in_stride, 0xFFFFFFFFu);
}

void BfiDestroy(BfiContext* ctx) {
    if (!ctx) return;
    BfiStopThreads(ctx);
    ReleaseBuffers(ctx);
    std::free(ctx);
}

namespace {

void SetOutput(BfiContext* ctx, uint8_t* const out_planes[3]) {
    for (int p = 0; p < 3; ++p) ctx->out_planes[p] = out_planes[p];
}

bool Between(int32_t num, int32_t den) { return num != 0 && num != den; }

// Imports and estimates pair `index` unless the instance holds it.
void EstimatePair(BfiContext* ctx, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                  int32_t index) {
    if (index == ctx->last_index) return;
    std::swap(ctx->vec_cur, ctx->vec_cur_old);
    BfiImportPictures(ctx, prev_planes, cur_planes, static_cast<int64_t>(index) - ctx->last_index);
    BfiEstimateMotion(ctx);
    ctx->last_index = index;
}

// The third picture and the second vectors and flags, made once.
bool MakeNextBuffers(BfiContext* ctx) {
    if (ctx->next_alloc[0]) return true;
    const int64_t luma_bytes = int64_t{ctx->stride_y} * BfiPaddedRowsY(ctx->height);
    const int64_t chroma_bytes = int64_t{ctx->stride_c} * (BfiPaddedRowsY(ctx->height) >> 1);
    const int64_t blocks = int64_t{ctx->blocks_x} * ctx->blocks_y;
    uint8_t* alloc[3] = {static_cast<uint8_t*>(Alloc(luma_bytes)), static_cast<uint8_t*>(Alloc(chroma_bytes)),
                         static_cast<uint8_t*>(Alloc(chroma_bytes))};
    BfiVector* vec_prev = static_cast<BfiVector*>(Alloc(blocks * int64_t{sizeof(BfiVector)}));
    uint32_t* flags = static_cast<uint32_t*>(Alloc(blocks * int64_t{sizeof(uint32_t)}));
    if (!alloc[0] || !alloc[1] || !alloc[2] || !vec_prev || !flags) {
        for (uint8_t* p : alloc) std::free(p);
        std::free(vec_prev);
        std::free(flags);
        return false;
    }
    for (int p = 0; p < 3; ++p) ctx->next_alloc[p] = alloc[p];
    SetOrigins(ctx, alloc, ctx->pic_next);
    ctx->vec_prev_next = vec_prev;
    ctx->block_flags_next = flags;
    return true;
}

// Composes the instants of the held pair and estimates pair `index` + 1 (the
// held later picture and `next_planes`) in the same job, into the third
// picture and the second vectors and flags; then that pair is the one held,
// as if it had been estimated after the instants. The instants read the held
// pictures, vectors and flags only, the estimation the later picture, the
// later pair's vectors into the earlier picture (its `vec_cur_old`) and its
// own arrays.
void ComposeAndEstimate(BfiContext* ctx, const BfiInstant* instants, int32_t count,
                        const uint8_t* const next_planes[3], int32_t index) {
    ImportPicture(ctx, ctx->pic_next, next_planes);
    BfiContext next = *ctx;
    for (int p = 0; p < 3; ++p) {
        next.pic_prev[p] = ctx->pic_cur[p];
        next.pic_cur[p] = ctx->pic_next[p];
    }
    next.vec_cur = ctx->vec_cur_old;
    next.vec_cur_old = ctx->vec_cur;
    next.vec_prev = ctx->vec_prev_next;
    next.block_flags = ctx->block_flags_next;
    BfiRunInstants(ctx, instants, count, true, true, &next);
    ++ctx->estimations;
    std::swap(ctx->vec_cur, ctx->vec_cur_old);
    std::swap(ctx->vec_prev, ctx->vec_prev_next);
    std::swap(ctx->block_flags, ctx->block_flags_next);
    for (int p = 0; p < 3; ++p) {
        uint8_t* earlier = ctx->pic_prev[p];
        ctx->pic_prev[p] = ctx->pic_cur[p];
        ctx->pic_cur[p] = ctx->pic_next[p];
        ctx->pic_next[p] = earlier;
    }
    ctx->fallback = next.fallback;
    ctx->last_index = index + 1;
}

// The instants that are composed, side by side in groups of the lanes there
// are; on the calling thread alone one after the other. With `next_planes`
// the last group is composed beside the estimation of the next pair, when
// the workers and the buffers allow it; returns whether it was.
bool ComposeInstants(BfiContext* ctx, const BfiInstant* instants, int32_t count, const uint8_t* const next_planes[3],
                     int32_t index) {
    if (count > 0 && BfiThreadCount(ctx) > 1) {
        const bool ahead = next_planes && MakeNextBuffers(ctx);
        const int32_t lanes = BfiReserveLanes(ctx, count);
        for (int32_t k = 0; k < count; k += lanes) {
            const int32_t n = count - k < lanes ? count - k : lanes;
            if (ahead && k + n == count)
                ComposeAndEstimate(ctx, instants + k, n, next_planes, index);
            else
                BfiRunInstants(ctx, instants + k, n, true, true);
        }
        return ahead;
    }
    for (int32_t k = 0; k < count; ++k) {
        SetOutput(ctx, instants[k].out_planes);
        BfiProjectVectors(ctx, instants[k].num, instants[k].den);
        BfiComposeFrame(ctx, instants[k].num, instants[k].den);
    }
    return false;
}

void InterpolatePhases(BfiContext* ctx, int32_t count, const BfiPhaseOutput* phases, int32_t out_stride, int32_t den,
                       const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3], int32_t index,
                       const uint8_t* const next_planes[3]) {
    ctx->out_stride = out_stride;
    // The copies at the pair's own pictures come from the planes passed and
    // need no estimation; the first instant between them estimates a new pair.
    bool between = false;
    for (int32_t k = 0; k < count; ++k) between = between || Between(phases[k].num, den);
    if (between) EstimatePair(ctx, prev_planes, cur_planes, index);
    BfiInstant composed[kBfiMaxLanes] = {};
    int32_t waiting = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t num = phases[k].num;
        if (!Between(num, den) || ctx->fallback == 1) {
            SetOutput(ctx, phases[k].out_planes);
            // At exactly half way the earlier picture is the nearer one.
            BfiCopyPicture(ctx, num == 0 || (num != den && 2 * static_cast<int64_t>(num) <= den) ? prev_planes
                                                                                                   : cur_planes);
            continue;
        }
        if (waiting == kBfiMaxLanes) {
            ComposeInstants(ctx, composed, waiting, nullptr, index);
            waiting = 0;
        }
        composed[waiting++] = {num, den, {phases[k].out_planes[0], phases[k].out_planes[1], phases[k].out_planes[2]}};
    }
    const bool estimated = ComposeInstants(ctx, composed, waiting, next_planes, index);
    if (count > 0) SetOutput(ctx, phases[count - 1].out_planes);
    if (next_planes && !estimated) EstimatePair(ctx, cur_planes, next_planes, index + 1);
    if (ctx->kernels.end_hook) ctx->kernels.end_hook();
}

}  // namespace

void BfiInterpolatePhases(BfiContext* ctx, int32_t count, const BfiPhaseOutput* phases, int32_t out_stride,
                          int32_t den, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                          int32_t index) {
    if (count > 0) InterpolatePhases(ctx, count, phases, out_stride, den, prev_planes, cur_planes, index, nullptr);
}

void BfiInterpolatePhasesAhead(BfiContext* ctx, int32_t count, const BfiPhaseOutput* phases, int32_t out_stride,
                               int32_t den, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                               int32_t index, const uint8_t* const next_planes[3]) {
    InterpolatePhases(ctx, count < 0 ? 0 : count, phases, out_stride, den, prev_planes, cur_planes, index,
                      next_planes);
}

void BfiInterpolate(BfiContext* ctx, uint8_t* const out_planes[3], int32_t out_stride, int32_t num, int32_t den,
                    const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3], int32_t index) {
    const BfiPhaseOutput phase{{out_planes[0], out_planes[1], out_planes[2]}, num};
    BfiInterpolatePhases(ctx, 1, &phase, out_stride, den, prev_planes, cur_planes, index);
}

int32_t BfiFellBack(const BfiContext* ctx) {
    if (!ctx || ctx->estimations == 0) return -1;
    return ctx->fallback == 1 ? 1 : 0;
}
