// Method 7, "kpad": the kept field woven with the field just before it, with
// combing repaired pixel by pixel.
#include <cstdlib>

#include "DeintInternal.h"

namespace {

struct KpadHandle {
    int32_t width;
    int32_t height;
};

constexpr int32_t kDefaultThreshold = 8;

// Creation parameters are rejected, since KpadProcess reads the threshold from each frame. The
// result is null for another format, a picture that is too low or a failed allocation; otherwise
// the caller owns the handle.
void* KpadCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t, const int32_t*, int32_t param_count) {
    if (fourcc != kDeintFourccYV12 || param_count > 0) return nullptr;
    // Every plane, chroma included, needs a pair of rows.
    if (height < 4) return nullptr;
    auto* h = static_cast<KpadHandle*>(std::malloc(sizeof(KpadHandle)));
    if (h == nullptr) return nullptr;
    *h = {width, height};
    return h;
}

}  // namespace

// Each field pointer addresses that field's own first row and advances by two input strides, so
// top and bottom may lie in different pictures. A nonzero k keeps the top field. Synthesised rows
// are written whether or not copy is set.
void DeintKpadPlane(const uint8_t* top, const uint8_t* bottom, uint8_t* out, int32_t out_stride, int32_t in_stride,
                    int32_t width, int32_t height, int32_t k, int32_t copy, int32_t threshold) {
    const int32_t h2 = height / 2;
    if (h2 < 1 || width < 1) return;
    const std::ptrdiff_t step = 2 * std::ptrdiff_t(in_stride);
    const uint8_t* kept = k ? top : bottom;
    const uint8_t* cand = k ? bottom : top;
    auto krow = [&](int32_t r) { return kept + r * step; };
    auto orow = [&](int32_t r) { return DeintRow(out, r, out_stride); };
    // Output row of kept line r, and the candidate line between kept lines r
    // and r + 1 with its output row.
    auto kept_out = [&](int32_t r) { return k ? 2 * r : 2 * r + 1; };
    // When the bottom field is kept, output row 0 has no kept line above it and repeats the first
    // one.
    if (!k) DeintCopyLine(orow(0), krow(0), width);
    for (int32_t r = 0; r + 1 < h2; ++r) {
        if (copy) DeintCopyLine(orow(kept_out(r)), krow(r), width);
        const uint8_t* a = krow(r);
        const uint8_t* b = krow(r + 1);
        const uint8_t* o = k ? cand + r * step : cand + (r + 1) * step;
        uint8_t* dst = orow(k ? 2 * r + 1 : 2 * r + 2);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t da = int32_t(o[x]) - a[x], db = int32_t(o[x]) - b[x];
            const int32_t ada = da < 0 ? -da : da, adb = db < 0 ? -db : db;
            // The sign test demands a pixel above both neighbours or below both. With threshold 8,
            // neighbours 100 and 104 turn 120 into 102; neighbours 100 and 140 leave it, because
            // the differences 20 and -20 disagree.
            const bool combs = (ada > threshold) & (adb > threshold) & ((da ^ db) >= 0);
            const uint8_t avg = uint8_t((a[x] + b[x] + 1) >> 1);
            dst[x] = combs ? avg : o[x];
        }
    }
    if (copy) DeintCopyLine(orow(kept_out(h2 - 1)), krow(h2 - 1), width);
    if (k) DeintCopyLine(orow(2 * h2 - 1), krow(h2 - 1), width);
}

namespace {

int32_t KpadProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const KpadHandle*>(handle);
    const int32_t t = (d->param_count == 1 && d->params != nullptr) ? d->params[0] : kDefaultThreshold;
    const int b = int(d->deint_flags & kDeintFlagTopFirst);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int k, int copy) {
        if (i == 0 && d->previous.y == nullptr) {
            DeintBobOutput(out, d->current, kDeintFourccYV12, 0, h->width, h->height, d->out_stride, d->in_stride, k,
                           copy);
            return;
        }
        // The first output borrows one field from the previous picture, the top if b is 0 and the
        // bottom if b is 1. Later outputs take both from the current one.
        const DeintConstPlanes& top = (i == 0 && b == 0) ? d->previous : d->current;
        const DeintConstPlanes& bottom = (i == 0 && b == 1) ? d->previous : d->current;
        for (int pl = 0; pl < 3; ++pl) {
            const DeintPlaneGeom g =
                DeintGetPlaneGeom(kDeintFourccYV12, pl, h->width, h->height, d->out_stride, d->in_stride);
            // The bottom field starts one input row down in its picture.
            DeintKpadPlane(DeintPlane(top, pl), DeintPlane(bottom, pl) + g.in_stride, DeintPlane(out, pl), g.out_stride,
                           g.in_stride, g.width, g.height, k, copy, t);
        }
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintKpadOps = {KpadCreate, DeintFreeHandle, KpadProcess, nullptr, nullptr, nullptr};
