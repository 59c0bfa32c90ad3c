// Method 5, "vtmed": each synthesised luma pixel is the median of the kept
// pixels above and below and the other field's pixel at its place; chroma is
// line-averaged.
#include <algorithm>

#include "DeintInternal.h"

namespace {

// Limiting c to the range between a and b gives the median for any argument order: 100, 180 and
// 110 give max(100, 110) = 110, then min(110, 180) = 110.
inline uint8_t Median3(uint8_t a, uint8_t b, uint8_t c) {
    return std::min(std::max(std::min(a, b), c), std::max(a, b));
}

}  // namespace

// kept_parity must be 0 or 1 because it enters the row arithmetic: 1 keeps the even rows, 0 the
// odd ones.
void DeintVtmedPlane(uint8_t* dst, const uint8_t* even_src, const uint8_t* odd_src, int32_t out_stride,
                     int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity, int32_t copy_kept) {
    const int32_t f = height >> 1;
    if (f < 1 || width < 1) return;  // a plane of one row: nothing read or written
    const DeintWoven w{even_src, odd_src, 2 * std::ptrdiff_t(in_stride)};
    // Kept field row k is W row 2k + 1 - P.
    auto kept = [&](int32_t k) { return w.Row(2 * k + 1 - kept_parity); };
    auto out = [&](int32_t r) { return DeintRow(dst, r, out_stride); };
    // The other field's pixel survives only if it lies within the range of a and b; otherwise the
    // nearer of the two replaces it.
    auto median_row = [&](int32_t r, const uint8_t* a, const uint8_t* b) {
        const uint8_t* m = w.Row(r);
        uint8_t* o = out(r);
        for (int32_t x = 0; x < width; ++x) o[x] = Median3(a[x], m[x], b[x]);
    };
    if (kept_parity) {
        for (int32_t k = 0; k + 1 < f; ++k) {
            if (copy_kept) DeintCopyLine(out(2 * k), kept(k), width);
            median_row(2 * k + 1, kept(k), kept(k + 1));
        }
        if (copy_kept) DeintCopyLine(out(2 * f - 2), kept(f - 1), width);
        // The last row has no kept row below it, so it repeats the one above, even when copy_kept
        // is 0, because it is a synthesised row.
        DeintCopyLine(out(2 * f - 1), kept(f - 1), width);
    } else {
        DeintCopyLine(out(0), kept(0), width);
        for (int32_t k = 0; k + 1 < f; ++k) {
            if (copy_kept) DeintCopyLine(out(2 * k + 1), kept(k), width);
            median_row(2 * k + 2, kept(k), kept(k + 1));
        }
        if (copy_kept) DeintCopyLine(out(2 * f - 1), kept(f - 1), width);
    }
}

namespace {

int32_t VtmedProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const DeintSimpleHandle*>(handle);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int p, int c) {
        // This is the first plane left to the line averaging: 1 spares the luma written by the
        // median, 0 includes it when there is no previous picture to supply the other field.
        int first_bob = 1;
        if (i == 0 && d->previous.y == nullptr) {
            first_bob = 0;
        } else {
            const DeintConstPlanes& partner = i == 0 ? d->previous : d->current;
            const DeintFieldSources src = DeintGetFieldSources(d->current, partner, p, d->in_stride);
            DeintVtmedPlane(out.y, src.even.y, src.odd.y, d->out_stride, d->in_stride, h->width, h->height, p, c);
        }
        // Chroma is built from the current picture alone, whichever partner the luma used.
        DeintBobOutput(out, d->current, kDeintFourccYV12, first_bob, h->width, h->height, d->out_stride, d->in_stride,
                       p, c);
    });
    return 0;
}

}  // namespace

// VtmedProcess casts the handle to DeintSimpleHandle, so it must stay paired with
// DeintSimpleCreate.
const DeintMethodOps kDeintVtmedOps = {DeintSimpleCreate, DeintFreeHandle, VtmedProcess, nullptr, nullptr, nullptr};
