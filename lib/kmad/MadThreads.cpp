// The threads of a field call. The work of one field is a list of items in
// three steps: bands of the spatial estimate, the block rows of the analysis
// and bands of the synthesis (luma, then chroma). The calling thread and the
// context's workers take items in list order; an item starts once every item
// of the steps before it is done, and an analysis row follows the row above
// it block by block (a block reads the results of its left and upper
// neighbours only), so every thread count gives the pictures of one thread.
// Without workers the calling thread takes every item in order.
#include <platform/workers.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "MadInternal.h"

namespace {

enum Step : int32_t { kEstimate, kAnalysis, kSynthesis, kSteps };

struct FieldJob {
    MadContext* ctx;
    int32_t items[kSteps];
    int32_t bands;   // of the estimate and of each synthesis pass
    bool copy_kept;  // the estimate's step also copies the kept field
    std::atomic<int32_t> next{0};
    MadProgress done[kSteps];
    MadRowProgress* progress;  // per analysis row: blocks done
};

}  // namespace

struct MadWorkerPool {
    kv::sync::WorkerPool threads;
    int32_t wanted;  // threads asked for when the workers were started
    int32_t count;   // workers that take part (started, with their buffers)
    FieldJob* job;
    MadRowProgress* progress;
    int32_t progress_rows;
    uint8_t* line_buf[kv::sync::kMaxPoolThreads][2];  // per thread; the caller's are the context's
};

namespace {

void RunItems(FieldJob* job, uint8_t* const buffers[2]) {
    MadContext* c = job->ctx;
    const int32_t total = job->items[kEstimate] + job->items[kAnalysis] + job->items[kSynthesis];
    for (;;) {
        int32_t i = job->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= total) return;
        int32_t step = kEstimate;
        while (i >= job->items[step]) i -= job->items[step++];
        if (step != kEstimate) job->done[kEstimate].WaitAtLeast(job->items[kEstimate]);
        switch (step) {
        case kEstimate:
            if (i < job->bands)
                MadSpatialBand(c, i, job->bands);
            else
                MadCopyKeptBand(c, i - job->bands, job->bands);
            break;
        case kAnalysis:
            MadAnalyzeRow(c, i, job->progress);
            break;
        default: {
            // A band needs only its own block rows and the one above finished,
            // so it may start while the analysis goes on below it.
            const int32_t band = i % job->bands;
            if (job->items[kAnalysis] > 0) {
                int32_t b0, b1;
                MadSynthesisBandRows(c, band, job->bands, &b0, &b1);
                for (int32_t by = b0 > 0 ? b0 - 1 : 0; by < b1; ++by) job->progress[by].finished.WaitAtLeast(1);
            }
            MadSynthesizeBand(c, i < job->bands, band, job->bands, buffers);
            break;
        }
        }
        job->done[step].PublishOneMore();
    }
}

void RunOnThread(void* arg, int32_t thread) {
    auto* pool = static_cast<MadWorkerPool*>(arg);
    RunItems(pool->job, pool->line_buf[thread]);
    if (thread != 0) pool->job->ctx->kernels.after_process();
}

void ReleasePool(MadWorkerPool* pool) {
    pool->threads.Stop();
    for (int32_t t = 1; t < kv::sync::kMaxPoolThreads; ++t)
        for (uint8_t* p : pool->line_buf[t]) MadFree(p);
    MadFree(pool->progress);
    pool->~MadWorkerPool();
    MadFree(pool);
}

// The pool for the threads the context asks for now, or null when the
// calling thread works alone.
MadWorkerPool* PoolFor(MadContext* c) {
    const int32_t wanted = MadResolvedThreads(c);
    if (c->pool != nullptr && c->pool->wanted != wanted) MadStopWorkers(c);
    if (wanted <= 1) return nullptr;
    if (c->pool == nullptr) {
        void* mem = MadAlloc(sizeof(MadWorkerPool));
        if (mem == nullptr) return nullptr;
        std::memset(mem, 0, sizeof(MadWorkerPool));
        auto* pool = new (mem) MadWorkerPool();
        pool->wanted = wanted;
        c->pool = pool;
        // A worker that cannot be started is not tried again until the count
        // changes: the threads that did start share the work.
        const int32_t threads = pool->threads.Start(wanted);
        const size_t buf_bytes = size_t((c->width + 15) & ~15) * 8;
        for (int32_t t = 1; t < threads; ++t) {
            pool->line_buf[t][0] = static_cast<uint8_t*>(MadAlloc(buf_bytes));
            pool->line_buf[t][1] = static_cast<uint8_t*>(MadAlloc(buf_bytes));
            if (pool->line_buf[t][0] == nullptr || pool->line_buf[t][1] == nullptr) break;
            pool->count = t;
        }
    }
    if (c->pool->progress_rows != c->blocks_y) {
        MadFree(c->pool->progress);
        c->pool->progress_rows = 0;
        c->pool->progress = static_cast<MadRowProgress*>(MadAlloc(sizeof(MadRowProgress) * size_t(c->blocks_y)));
        if (c->pool->progress == nullptr) return nullptr;
        for (int32_t i = 0; i < c->blocks_y; ++i) new (&c->pool->progress[i]) MadRowProgress();
        c->pool->progress_rows = c->blocks_y;
    }
    return c->pool->count > 0 ? c->pool : nullptr;
}

// Byte span of `rows` rows of `bytes` bytes, rows `stride` apart.
struct Span {
    uintptr_t lo, hi;
};
Span SpanOf(const uint8_t* p, int32_t rows, int32_t stride, int32_t bytes) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(p);
    const intptr_t step = intptr_t(rows - 1) * stride;
    const uintptr_t last = first + uintptr_t(step);
    return step >= 0 ? Span{first, last + uintptr_t(bytes)} : Span{last, first + uintptr_t(bytes)};
}

// Whether the output shares memory with a field the synthesis reads; the
// bands would then read rows that other bands have already written, so such
// a call runs on one thread in the order of one thread.
bool OutputMeetsFields(const MadContext* c) {
    const int32_t fh = c->field_height, cfh = fh >> 1;
    const Span out[3] = {SpanOf(c->out[0], c->height, c->out_stride, c->width),
                         SpanOf(c->out[1], c->height >> 1, c->out_chroma_stride, c->chroma_width),
                         SpanOf(c->out[2], c->height >> 1, c->out_chroma_stride, c->chroma_width)};
    for (int f = 0; f < 2; ++f) {
        uint8_t* const* field = f == 0 ? c->field_a : c->field_b;
        const int32_t stride = f == 0 ? c->field_a_stride : c->field_b_stride;
        if (field[0] == nullptr) continue;
        const Span in[3] = {SpanOf(field[0], fh, stride, c->width), SpanOf(field[1], cfh, stride >> 1, c->chroma_width),
                            SpanOf(field[2], cfh, stride >> 1, c->chroma_width)};
        for (const Span& o : out)
            for (const Span& s : in)
                if (o.lo < s.hi && s.lo < o.hi) return true;
    }
    return false;
}

}  // namespace

void MadSetThreadCount(MadContext* ctx, int32_t threads) {
    if (ctx == nullptr) return;
    ctx->threads_requested = threads;
}

int32_t MadResolvedThreads(const MadContext* ctx) { return kv::sync::ResolveThreadCount(ctx->threads_requested); }

int32_t MadWorkerCount(const MadContext* ctx) { return ctx->pool != nullptr ? ctx->pool->count : 0; }

void MadStopWorkers(MadContext* ctx) {
    if (ctx->pool == nullptr) return;
    ReleasePool(ctx->pool);
    ctx->pool = nullptr;
}

void MadRunFieldSteps(MadContext* c, bool analyse, bool copy_kept) {
    MadWorkerPool* pool = c->blocks_x > 0 && c->blocks_y > 0 && !OutputMeetsFields(c) ? PoolFor(c) : nullptr;
    if (pool == nullptr) {
        if (copy_kept) MadCopyKeptBand(c, 0, 1);
        if (c->kept_top)
            MadSpatialFieldKeptTop(c);
        else
            MadSpatialFieldKeptBottom(c);
        if (analyse) MadAnalyzeBlocks(c);
        MadSynthesizeField(c);
        return;
    }
    const int32_t threads = pool->count + 1;
    FieldJob job;
    job.ctx = c;
    // A few bands per thread, so that a thread that the system holds back for
    // a while delays only a small part of a step. A synthesis band assembles
    // one block row more than it writes, which bounds how many there are.
    job.bands = std::min(2 * threads, std::max(1, c->blocks_y / 4));
    // The copy of the kept field touches nothing the estimate reads or
    // writes: its bands go with the estimate's.
    job.copy_kept = copy_kept;
    job.items[kEstimate] = copy_kept ? 2 * job.bands : job.bands;
    job.items[kAnalysis] = analyse ? c->blocks_y : 0;
    job.items[kSynthesis] = 2 * job.bands;
    for (auto& d : job.done) d.Reset();
    for (int32_t i = 0; i < c->blocks_y; ++i) {
        pool->progress[i].blocks.Reset();
        pool->progress[i].finished.Reset();
    }
    job.progress = pool->progress;
    pool->job = &job;
    pool->line_buf[0][0] = c->line_buf[0];
    pool->line_buf[0][1] = c->line_buf[1];
    pool->threads.Run(&RunOnThread, pool, threads);
    pool->job = nullptr;
}
