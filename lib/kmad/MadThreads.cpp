// The threads of field calls. The work of one field is a list of items in
// three steps: bands of the spatial estimate (with the copy of the kept field
// when asked), groups of block rows of the analysis and bands of the
// synthesis (luma, then chroma). Two fields queued one after the other go in
// one job, side by side: the second needs of the first only the counters that
// the first leaves in each block row, so each of its block rows waits for that
// row of the first field and for nothing else.
//
// The calling thread and the context's workers take items in list order. An
// item of the analysis or the synthesis starts once its field's estimate is
// done; an analysis group follows the group above it block by block (a block
// reads the results of its left and upper neighbours only) and a synthesis
// band starts once its own block rows are analysed. So every thread count
// gives the pictures of one thread; without workers the calling thread does
// the fields one after the other, each step in order.
#include <platform/workers.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "MadInternal.h"

namespace {

// Analysis items per thread: enough that a thread held back by the system
// delays only a small part of a field, few enough that a thread rarely waits
// for another (it waits only at the first row of its group).
constexpr int32_t kGroupsPerThread = 4;

struct SlotWork {
    MadContext* ctx;
    bool analyse;
    bool copy_kept;
    int32_t estimate_items;  // bands of the estimate, and as many of the copy of the kept field
    MadProgress estimated;   // estimate items done
    MadRowProgress* rows;    // per block row of the analysis
};

struct FieldJob {
    SlotWork slot[kMadFieldsInFlight];
    int32_t slots;
    int32_t bands;   // of the estimate and of each synthesis pass
    int32_t group;   // block rows per analysis item
    int32_t groups;  // analysis items per field
    int32_t estimate_end, analysis_end, total;
    const int32_t* order;  // the analysis items in list order: slot * groups + group
    std::atomic<int32_t> next{0};
};

}  // namespace

struct MadWorkerPool {
    kv::sync::WorkerPool threads;
    int32_t wanted;  // threads asked for when the workers were started
    int32_t count;   // workers that take part (started, with their buffers)
    FieldJob* job;
    MadRowProgress* progress;  // kMadFieldsInFlight runs of progress_rows
    int32_t* order;            // kMadFieldsInFlight * progress_rows
    int32_t progress_rows;
    uint8_t* line_buf[kv::sync::kMaxPoolThreads][2];  // per thread; the caller's are the context's
};

namespace {

void RunSynthesisBand(FieldJob* job, SlotWork& w, int32_t k, uint8_t* const buffers[2]) {
    MadContext* c = w.ctx;
    // A band needs only its own block rows and the one above finished, so it
    // may start while the analysis goes on below it.
    const int32_t band = k % job->bands;
    if (w.analyse) {
        int32_t b0, b1;
        MadSynthesisBandRows(c, band, job->bands, &b0, &b1);
        for (int32_t by = b0 > 0 ? b0 - 1 : 0; by < b1; ++by) w.rows[by].finished.WaitAtLeast(1, 1);
    }
    MadSynthesizeBand(c, k < job->bands, band, job->bands, buffers);
}

void RunItems(FieldJob* job, uint8_t* const buffers[2]) {
    for (;;) {
        const int32_t i = job->next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job->total) return;
        if (i < job->estimate_end) {
            int32_t s = 0, k = i;
            while (k >= job->slot[s].estimate_items) k -= job->slot[s++].estimate_items;
            SlotWork& w = job->slot[s];
            if (k < job->bands)
                MadSpatialBand(w.ctx, k, job->bands);
            else
                MadCopyKeptBand(w.ctx, k - job->bands, job->bands);
            w.estimated.PublishOneMore();
            continue;
        }
        int32_t s, k;
        if (i < job->analysis_end) {
            const int32_t a = job->order[i - job->estimate_end];
            s = a / job->groups;
            k = a % job->groups;
        } else {
            s = (i - job->analysis_end) / (2 * job->bands);
            k = (i - job->analysis_end) % (2 * job->bands);
        }
        SlotWork& w = job->slot[s];
        w.estimated.WaitAtLeast(w.estimate_items, w.estimate_items);
        if (i < job->analysis_end) {
            // The field before leaves the counters that these rows read.
            MadRowProgress* before = s > 0 && job->slot[s - 1].analyse ? job->slot[s - 1].rows : nullptr;
            const int32_t first = k * job->group;
            MadAnalyzeRows(w.ctx, first, std::min(w.ctx->blocks_y, first + job->group), w.rows, before);
        } else {
            RunSynthesisBand(job, w, k, buffers);
        }
    }
}

void RunOnThread(void* arg, int32_t thread) {
    auto* pool = static_cast<MadWorkerPool*>(arg);
    RunItems(pool->job, pool->line_buf[thread]);
    if (thread != 0) pool->job->slot[0].ctx->kernels.after_process();
}

void ReleasePool(MadWorkerPool* pool) {
    pool->threads.Stop();
    for (int32_t t = 1; t < kv::sync::kMaxPoolThreads; ++t)
        for (uint8_t* p : pool->line_buf[t]) MadFree(p);
    MadFree(pool->progress);
    MadFree(pool->order);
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
    MadWorkerPool* pool = c->pool;
    if (pool->progress_rows != c->blocks_y) {
        MadFree(pool->progress);
        MadFree(pool->order);
        pool->progress_rows = 0;
        const size_t rows = size_t(kMadFieldsInFlight) * size_t(c->blocks_y);
        pool->progress = static_cast<MadRowProgress*>(MadAlloc(sizeof(MadRowProgress) * rows));
        pool->order = static_cast<int32_t*>(MadAlloc(sizeof(int32_t) * rows));
        if (pool->progress == nullptr || pool->order == nullptr) return nullptr;
        for (size_t i = 0; i < rows; ++i) new (&pool->progress[i]) MadRowProgress();
        pool->progress_rows = c->blocks_y;
    }
    return pool->count > 0 ? pool : nullptr;
}

// The bytes of `rows` rows of `bytes` bytes each, rows `stride` apart (either
// sign).
struct RowSet {
    uintptr_t first;  // lowest row
    uintptr_t step;
    int32_t rows, bytes;
};
RowSet RowsOf(const uint8_t* p, int32_t rows, int32_t stride, int32_t bytes) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(p);
    if (stride < 0 && rows > 1) return {base - uintptr_t(-intptr_t(stride)) * uintptr_t(rows - 1), uintptr_t(-intptr_t(stride)), rows, bytes};
    return {base, uintptr_t(intptr_t(stride)), rows, bytes};
}

bool Meet(const RowSet& a, const RowSet& b) {
    if (a.rows < 1 || b.rows < 1 || a.bytes < 1 || b.bytes < 1) return false;
    const uintptr_t a_end = a.first + a.step * uintptr_t(a.rows - 1) + uintptr_t(a.bytes);
    const uintptr_t b_end = b.first + b.step * uintptr_t(b.rows - 1) + uintptr_t(b.bytes);
    if (a_end <= b.first || b_end <= a.first) return false;
    // Rows of one step that interleave without touching (the two fields of
    // one picture) do not meet.
    if (a.step == b.step && a.step > 0) {
        const uintptr_t d = b.first >= a.first ? (b.first - a.first) % a.step
                                               : (a.step - (a.first - b.first) % a.step) % a.step;
        if (d >= uintptr_t(a.bytes) && a.step - d >= uintptr_t(b.bytes)) return false;
    }
    return true;
}

// What a field call reads (its three fields) and writes (its output rows),
// plane by plane.
struct FieldRows {
    RowSet read[9];
    int32_t reads = 0;
    RowSet write[3];
};

FieldRows RowsOfCall(const MadContext* c, bool copy_kept) {
    FieldRows f;
    // Every row a field of either parity can have, and every output row the
    // call may write (the missing parity, and the kept one when it copies it).
    const int32_t rows = (c->height + 1) >> 1, crows = ((c->height >> 1) + 1) >> 1;
    const uint8_t* const* fields[3] = {c->field_a, c->field_b, c->kept};
    const int32_t strides[3] = {c->field_a_stride, c->field_b_stride, c->kept_stride};
    for (int v = 0; v < 3; ++v) {
        if (fields[v][0] == nullptr) continue;
        f.read[f.reads++] = RowsOf(fields[v][0], rows, strides[v], c->width);
        for (int p = 1; p <= 2; ++p) f.read[f.reads++] = RowsOf(fields[v][p], crows, strides[v] >> 1, c->chroma_width);
    }
    const int32_t missing = c->kept_top ? 1 : 0;
    for (int p = 0; p < 3; ++p) {
        const int32_t s = p == 0 ? c->out_stride : c->out_chroma_stride;
        const int32_t lines = p == 0 ? c->height : c->height >> 1;
        const int32_t bytes = p == 0 ? c->width : c->chroma_width;
        f.write[p] = copy_kept ? RowsOf(c->out[p], lines, s, bytes)
                               : RowsOf(MadRow(c->out[p], missing, s), (lines - missing + 1) >> 1, 2 * s, bytes);
    }
    return f;
}

bool WritesMeet(const FieldRows& w, const FieldRows& other, bool with_writes) {
    for (const RowSet& o : w.write) {
        for (int32_t i = 0; i < other.reads; ++i)
            if (Meet(o, other.read[i])) return true;
        if (with_writes)
            for (const RowSet& x : other.write)
                if (Meet(o, x)) return true;
    }
    return false;
}

// Whether the fields must go one after the other, each on one thread: an
// output that shares memory with a field the synthesis reads (the bands would
// read rows that other bands have already written), or a field that reads or
// writes what another one writes.
bool MustGoInOrder(const MadFieldSteps* steps, int32_t count) {
    FieldRows rows[kMadFieldsInFlight];
    for (int32_t s = 0; s < count; ++s) {
        rows[s] = RowsOfCall(steps[s].ctx, steps[s].copy_kept);
        if (WritesMeet(rows[s], rows[s], false)) return true;
        for (int32_t t = 0; t < s; ++t)
            if (WritesMeet(rows[s], rows[t], true) || WritesMeet(rows[t], rows[s], false)) return true;
    }
    return false;
}

void RunInOrder(const MadFieldSteps& f) {
    MadContext* c = f.ctx;
    if (f.copy_kept) MadCopyKeptBand(c, 0, 1);
    if (c->kept_top)
        MadSpatialFieldKeptTop(c);
    else
        MadSpatialFieldKeptBottom(c);
    if (f.analyse) MadAnalyzeBlocks(c);
    MadSynthesizeField(c);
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

void MadRunFieldSteps(const MadFieldSteps* steps, int32_t count) {
    MadContext* c = steps[0].ctx;
    MadWorkerPool* pool = c->blocks_x > 0 && c->blocks_y > 0 && !MustGoInOrder(steps, count) ? PoolFor(c) : nullptr;
    if (pool == nullptr) {
        for (int32_t s = 0; s < count; ++s) RunInOrder(steps[s]);
        return;
    }
    const int32_t threads = pool->count + 1;
    FieldJob job;
    job.slots = count;
    // A few bands per thread, so that a thread that the system holds back for
    // a while delays only a small part of a step. A synthesis band assembles
    // one block row more than it writes, which bounds how many there are.
    job.bands = std::min(2 * threads, std::max(1, c->blocks_y / 4));
    job.group = std::max(1, (c->blocks_y + kGroupsPerThread * threads - 1) / (kGroupsPerThread * threads));
    job.groups = (c->blocks_y + job.group - 1) / job.group;
    job.estimate_end = 0;
    int32_t analysed = 0;
    for (int32_t s = 0; s < count; ++s) {
        SlotWork& w = job.slot[s];
        w.ctx = steps[s].ctx;
        w.analyse = steps[s].analyse;
        w.copy_kept = steps[s].copy_kept;
        // The copy of the kept field touches nothing the estimate reads or
        // writes: its bands go with the estimate's.
        w.estimate_items = w.copy_kept ? 2 * job.bands : job.bands;
        w.estimated.Reset();
        w.rows = pool->progress + size_t(s) * size_t(c->blocks_y);
        for (int32_t by = 0; by < c->blocks_y; ++by) {
            w.rows[by].blocks.Reset();
            w.rows[by].finished.Reset();
        }
        job.estimate_end += w.estimate_items;
        if (w.analyse) ++analysed;
    }
    // The first field's groups lead by about a group per thread, which is
    // when its first rows finish; from there the two fields' groups alternate.
    int32_t* order = pool->order;
    int32_t n = 0, next[kMadFieldsInFlight] = {};
    const int32_t lead = std::min(job.groups, threads);
    for (bool more = true; more;) {
        more = false;
        for (int32_t s = 0; s < count; ++s) {
            if (!job.slot[s].analyse) continue;
            const int32_t take = s == 0 && next[0] == 0 ? lead : 1;
            for (int32_t t = 0; t < take && next[s] < job.groups; ++t) order[n++] = s * job.groups + next[s]++;
            more = more || next[s] < job.groups;
        }
    }
    job.order = order;
    job.analysis_end = job.estimate_end + analysed * job.groups;
    job.total = job.analysis_end + count * 2 * job.bands;
    pool->job = &job;
    pool->line_buf[0][0] = c->line_buf[0];
    pool->line_buf[0][1] = c->line_buf[1];
    pool->threads.Run(&RunOnThread, pool, threads);
    pool->job = nullptr;
}
