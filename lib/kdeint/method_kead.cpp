// Method 8, "kead": missing luma lines from an edge-directed spatial estimate
// blended with the temporal average of the neighbouring fields by a per-pixel
// motion measure; chroma, and luma without both neighbours, line-averaged.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DeintKead.h"

void DeintKeadAbsDiffLine(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t width) {
    for (int32_t x = 2; x < width - 2; ++x) dst[x] = uint8_t(std::abs(int(a[x]) - int(b[x])));
}

void DeintKeadBlendLine(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n, const uint8_t* e,
                        uint8_t* out, int32_t width) {
    for (int32_t x : {0, 1, width - 2, width - 1})
        if (x >= 0 && x < width) out[x] = e[x];
    for (int32_t x = 2; x < width - 2; ++x) {
        const int t = std::abs(p[x - 2] - n[x - 2]) + std::abs(p[x] - n[x]) + std::abs(p[x + 2] - n[x + 2]);
        const int m = std::clamp(8 * t - 120, 0, 256);
        const int lo = std::min(ka[x], kb[x]) - 5, hi = std::max(ka[x], kb[x]) + 5;
        const int tc = std::clamp((p[x] + n[x] + 1) >> 1, lo, hi);
        out[x] = uint8_t(tc + (((e[x] - tc) * m + 128) >> 8));
    }
}

namespace {

// Builds the spatial estimate of the line between ka and kb into e.
void SpatialEstimate(const DeintKeadHandle* h, const uint8_t* ka, const uint8_t* kb, uint8_t* e, int32_t w) {
    for (int32_t x = 0; x < w; ++x) e[x] = DeintAvg(ka[x], kb[x]);
    if (w <= 4) return;  // no room for a direction search
    uint8_t* d[5];
    for (int j = -2; j <= 2; ++j) {
        uint8_t* dj = h->work_lines + std::ptrdiff_t(j + 2) * h->work_stride;
        d[j + 2] = dj;
        h->abs_diff_line(ka + j, kb - j, dj, w);
        const uint8_t end = j == 0 ? 0 : 255;
        dj[0] = dj[1] = dj[w - 2] = dj[w - 1] = end;
    }
    auto sum = [&](int j, int32_t x) { return int(d[j + 2][x - 1]) + d[j + 2][x] + d[j + 2][x + 1]; };
    for (int32_t x = 3; x <= w - 3; ++x) {
        const int c0 = sum(0, x) - 9;
        const int sm1 = sum(-1, x), sp1 = sum(1, x);
        int dir = 0;
        if (sm1 >= c0 && sp1 >= c0) {
            dir = 0;
        } else if (sp1 < sm1) {
            dir = sum(2, x) <= sp1 ? 2 : 1;
        } else {
            dir = sum(-2, x) < sm1 ? -2 : -1;
        }
        e[x] = DeintAvg(ka[x + dir], kb[x - dir]);
    }
}

}  // namespace

void DeintKeadPlane(const DeintKeadHandle* h, uint8_t* out, int32_t out_stride, const uint8_t* p, const uint8_t* k,
                    const uint8_t* n, int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity,
                    int32_t copy) {
    const int32_t h2 = height / 2;
    if (h2 < 1 || width < 2) return;
    const std::ptrdiff_t step = 2 * std::ptrdiff_t(in_stride);
    uint8_t* e = h->work_lines + 5 * std::ptrdiff_t(h->work_stride);
    auto orow = [&](int32_t r) { return DeintRow(out, r, out_stride); };
    auto kept_out = [&](int32_t r) { return kept_parity ? 2 * r : 2 * r + 1; };
    if (!kept_parity) h->copy_line(orow(0), k, width);
    for (int32_t r = 0; r + 1 < h2; ++r) {
        const uint8_t* ka = k + r * step;
        const uint8_t* kb = ka + step;
        if (copy) h->copy_line(orow(kept_out(r)), ka, width);
        // The missing line between kept lines r and r + 1 is row r (bottom field
        // missing) or r + 1 (top field missing) of the missing field.
        const int32_t fr = kept_parity ? r : r + 1;
        SpatialEstimate(h, ka, kb, e, width);
        h->blend_line(p + fr * step, ka, kb, n + fr * step, e, orow(kept_parity ? 2 * r + 1 : 2 * r + 2), width);
    }
    const uint8_t* last = k + (h2 - 1) * step;
    if (copy) h->copy_line(orow(kept_out(h2 - 1)), last, width);
    if (kept_parity) h->copy_line(orow(2 * h2 - 1), last, width);
}

namespace {

void KeadDestroy(void* handle) {
    auto* h = static_cast<DeintKeadHandle*>(handle);
    if (h == nullptr) return;
    DeintAlignedFree(h->work_lines);
    DeintAlignedFree(h);
}

void* KeadCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t cpu_flags, const int32_t*, int32_t) {
    if (fourcc != kDeintFourccYV12 && fourcc != kDeintFourccNV12 && fourcc != kDeintFourccY800) return nullptr;
    // The line routine writes two columns at each end and a pair of lines.
    if (width < 2 || height < 2) return nullptr;
    auto* h = static_cast<DeintKeadHandle*>(DeintAlignedAlloc(sizeof(DeintKeadHandle), 16));
    if (h == nullptr) return nullptr;
    std::memset(static_cast<void*>(h), 0, sizeof(*h));
    const int64_t stride = (int64_t(width) + 15) & ~int64_t(15);
    if (stride > INT32_MAX) {
        KeadDestroy(h);
        return nullptr;
    }
    h->work_stride = int32_t(stride);
    h->work_lines = static_cast<uint8_t*>(DeintAlignedAlloc(size_t(6 * stride), 64));
    if (h->work_lines == nullptr) {
        KeadDestroy(h);
        return nullptr;
    }
    std::memset(h->work_lines, 0, size_t(6 * stride));
    h->width = width;
    h->height = height;
    h->fourcc = fourcc;
    h->abs_diff_line = DeintKeadAbsDiffLine;
    h->blend_line = DeintKeadBlendLine;
    h->copy_line = DeintCopyLine;
    if ((cpu_flags & kDeintCpuSse2) && width >= kDeintKeadSse2MinWidth) {
        h->abs_diff_line = DeintKeadAbsDiffLineSse2;
        h->blend_line = DeintKeadBlendLineSse2;
    }
    return h;
}

int32_t KeadProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const DeintKeadHandle*>(handle);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int k, int copy) {
        // The fields of the missing parity just before and just after the kept
        // one: previous and current for the first output, current and next for
        // the second.
        const DeintConstPlanes& before = i == 0 ? d->previous : d->current;
        const DeintConstPlanes& after = i == 0 ? d->current : d->next;
        int first_bob = 0;
        if (before.y != nullptr && after.y != nullptr) {
            const std::ptrdiff_t missing = k ? d->in_stride : 0;  // first row of the missing field
            DeintKeadPlane(h, out.y, d->out_stride, before.y + missing, d->current.y + (k ? 0 : d->in_stride),
                           after.y + missing, d->in_stride, h->width, h->height, k, copy);
            first_bob = 1;
        }
        DeintBobOutput(out, d->current, h->fourcc, first_bob, h->width, h->height, d->out_stride, d->in_stride, k,
                       copy);
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintKeadOps = {KeadCreate, KeadDestroy, KeadProcess, nullptr, nullptr, nullptr};
