// Method "kmad": the motion-adaptive deinterlacer. The handle owns one kmad
// context; every requested output becomes one field call with the kept
// field, the fields of the other parity around it and the output picture.
// A running field number tells kmad when its motion history is broken.
#include <cstdlib>

#include "DeintInternal.h"
#include "DeintKmad.h"
#include "kmad.h"

namespace {

MadFieldView FieldView(const DeintConstPlanes& g, int32_t offset, int32_t stride) {
    // kmad's views are writable in form only; input fields are never written.
    return MadFieldView{const_cast<uint8_t*>(g.y) + offset, const_cast<uint8_t*>(g.v) + (offset >> 1),
                        const_cast<uint8_t*>(g.u) + (offset >> 1), 2 * stride};
}

constexpr MadFieldView kAbsent{nullptr, nullptr, nullptr, 0};

// Line averaging stops at the last pair of rows; a plane of an odd row count
// gets its last row the way the fall-back fills the others: a missing row
// repeats the kept row above it, a kept row is copied when the kept lines are.
void BobLastRowOfOddPlanes(const DeintPlanes& out, const DeintConstPlanes& current, int32_t width, int32_t height,
                           int32_t out_stride, int32_t in_stride, int kept_parity, int copy_kept) {
    for (int pl = 0; pl < 3; ++pl) {
        const DeintPlaneGeom g = DeintGetPlaneGeom(kDeintFourccYV12, pl, width, height, out_stride, in_stride);
        if ((g.height & 1) == 0 || g.height < 3) continue;
        const int32_t last = g.height - 1;
        // The last row of an odd count is even: missing when the odd rows are kept.
        const int32_t from = kept_parity ? last : last - 1;
        if (kept_parity && !copy_kept) continue;
        DeintCopyLine(DeintRow(DeintPlane(out, pl), last, g.out_stride),
                      DeintRow(DeintPlane(current, pl), from, g.in_stride), g.width);
    }
}

void* DeintMadCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t, const int32_t* params,
                     int32_t param_count) {
    if (fourcc != kDeintFourccYV12) return nullptr;
    if ((param_count > 0 && params == nullptr) || param_count > 1) return nullptr;
    auto* h = static_cast<DeintMadHandle*>(std::malloc(sizeof(DeintMadHandle)));
    if (h == nullptr) return nullptr;
    h->grid_mode = 1;
    if (param_count == 1) h->grid_mode = params[0] <= 0 ? 0 : 1;
    h->context = MadCreate(width, height, h->grid_mode, h->grid_mode);
    if (h->context == nullptr) {
        std::free(h);
        return nullptr;
    }
    h->last_field = -1;
    return h;
}

void DeintMadDestroy(void* handle) {
    auto* h = static_cast<DeintMadHandle*>(handle);
    if (h == nullptr) return;
    if (h->context != nullptr) MadDestroy(h->context);
    std::free(h);
}

// Field numbers wrap around in 32 bits, like the sequence numbers they come
// from, so that the history test holds for any sequence.
int32_t Wrap(uint32_t v) { return int32_t(v); }

// Every requested output as a field call; queued ones may be done later (at
// the latest by DeintMadSettle).
int32_t ProcessOutputs(void* handle, const DeintFrameDesc* d, bool queue) {
    auto* h = static_cast<DeintMadHandle*>(handle);
    if (h == nullptr || h->context == nullptr) return -1;
    if (d->param_count == 1 && d->params != nullptr) {
        const int32_t v = d->params[0];
        // A failed re-grid keeps the old grid, so the value is kept only once it
        // is in force; the next call tries again.
        if (v != h->grid_mode && MadSetBlockGrid(h->context, v, v) != nullptr) h->grid_mode = v;
    }
    int32_t width = 0, height = 0;
    MadGetInfo(h->context, &width, &height, nullptr, nullptr);
    const uint32_t p = d->deint_flags & kDeintFlagTopFirst;
    const int32_t s = d->in_stride;
    for (int i = 0; i < 2; ++i) {
        const DeintPlanes& o = i == 0 ? d->output1 : d->output2;
        if (o.y == nullptr) continue;
        const int32_t n = Wrap(uint32_t(d->sequence) * 2u + uint32_t(i));
        const bool copy = (d->deint_flags & (kDeintFlagOut1SynthOnly << i)) == 0;
        const int32_t kept_bottom = uint32_t(i) == p ? 1 : 0;
        if (n != Wrap(uint32_t(h->last_field) + 1u)) MadReset(h->context);
        h->last_field = n;
        if (s & 1) {
            MadFinishFields(h->context);  // the line averaging works at once
            // With an odd stride the chroma rows of a field are not half the
            // field's luma stride apart, which kmad's views assume: line-average
            // this output and start the motion history afresh after it.
            DeintBobOutput(o, d->current, kDeintFourccYV12, 0, width, height, d->out_stride, s, kept_bottom ? 0 : 1,
                           copy ? 1 : 0);
            BobLastRowOfOddPlanes(o, d->current, width, height, d->out_stride, s, kept_bottom ? 0 : 1, copy ? 1 : 0);
            h->last_field = n - 1;
            continue;
        }
        const int32_t k = p ? 0 : s, m = p ? s : 0;
        MadFieldView kept, a, b;
        if (i == 0) {
            kept = FieldView(d->current, k, s);
            a = d->previous.y != nullptr ? FieldView(d->previous, m, s) : kAbsent;
            b = FieldView(d->current, m, s);
        } else {
            kept = FieldView(d->current, m, s);
            a = FieldView(d->current, k, s);
            b = d->next.y != nullptr ? FieldView(d->next, k, s) : kAbsent;
        }
        if (a.luma == nullptr) {
            a = b;
            b = kAbsent;
        }
        const MadFieldView out{o.y, o.v, o.u, d->out_stride};
        if (queue)
            (copy ? MadQueueField : MadQueueFieldMissingOnly)(h->context, &out, &kept, &a, &b, kept_bottom);
        else
            (copy ? MadProcessField : MadProcessFieldMissingOnly)(h->context, &out, &kept, &a, &b, kept_bottom);
    }
    return 0;
}

int32_t DeintMadProcess(void* handle, const DeintFrameDesc* d) { return ProcessOutputs(handle, d, false); }
int32_t DeintMadQueue(void* handle, const DeintFrameDesc* d) { return ProcessOutputs(handle, d, true); }

void DeintMadSettle(void* handle) {
    auto* h = static_cast<DeintMadHandle*>(handle);
    if (h != nullptr) MadFinishFields(h->context);
}

int32_t DeintMadFlush(void* handle) {
    auto* h = static_cast<DeintMadHandle*>(handle);
    if (h == nullptr || h->context == nullptr) return -1;
    MadReset(h->context);
    return 0;
}

}  // namespace

const DeintMethodOps kDeintKmadOps = {DeintMadCreate, DeintMadDestroy, DeintMadProcess,
                                      DeintMadFlush,  DeintMadQueue,   DeintMadSettle};
