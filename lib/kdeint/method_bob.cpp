// Method 3, "bob", and the line averaging every other method falls back on.
#include <cstdlib>

#include "DeintInternal.h"

void DeintBobPlane(uint8_t* dst, uint8_t* dst_row1, const uint8_t* src, int32_t out_stride, int32_t in_stride,
                   int32_t width, int32_t height, int32_t kept_parity, int32_t copy_kept) {
    const int32_t f = height >> 1;
    // A plane of one row has no row of the other field to pair with; nothing
    // is read or written there.
    if (f < 1 || width < 1) return;
    const std::ptrdiff_t step = 2 * std::ptrdiff_t(in_stride);
    const std::ptrdiff_t ostep = 2 * std::ptrdiff_t(out_stride);
    auto kept = [&](int32_t k) { return src + std::ptrdiff_t(k) * step; };
    auto average = [&](uint8_t* o, const uint8_t* a, const uint8_t* b) {
        for (int32_t x = 0; x < width; ++x) o[x] = DeintAvg(a[x], b[x]);
    };
    if (kept_parity) {
        // Kept field on the even rows: row 2k at dst, row 2k + 1 at dst_row1.
        for (int32_t k = 0; k + 1 < f; ++k) {
            if (copy_kept) DeintCopyLine(dst + k * ostep, kept(k), width);
            average(dst_row1 + k * ostep, kept(k), kept(k + 1));
        }
        if (copy_kept) DeintCopyLine(dst + (f - 1) * ostep, kept(f - 1), width);
        DeintCopyLine(dst_row1 + (f - 1) * ostep, kept(f - 1), width);
    } else {
        // Kept field on the odd rows: row 2k + 1 at dst_row1, row 2k + 2 below it.
        DeintCopyLine(dst, kept(0), width);
        for (int32_t k = 0; k + 1 < f; ++k) {
            if (copy_kept) DeintCopyLine(dst_row1 + k * ostep, kept(k), width);
            average(dst + (k + 1) * ostep, kept(k), kept(k + 1));
        }
        if (copy_kept) DeintCopyLine(dst_row1 + (f - 1) * ostep, kept(f - 1), width);
    }
}

void DeintBobOutput(const DeintPlanes& out, const DeintConstPlanes& current, uint32_t fourcc, int first, int32_t width,
                    int32_t height, int32_t out_stride, int32_t in_stride, int kept_parity, int copy_kept) {
    const int n = DeintPlaneCount(fourcc);
    for (int pl = first; pl < n; ++pl) {
        const DeintPlaneGeom g = DeintGetPlaneGeom(fourcc, pl, width, height, out_stride, in_stride);
        uint8_t* o = DeintPlane(out, pl);
        const uint8_t* s = DeintPlane(current, pl);
        DeintBobPlane(o, o + g.out_stride, kept_parity ? s : s + g.in_stride, g.out_stride, g.in_stride, g.width,
                      g.height, kept_parity, copy_kept);
    }
}

namespace {

struct BobHandle {
    int32_t width;
    int32_t height;
    uint32_t fourcc;
};

void* BobCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t, const int32_t*, int32_t param_count) {
    if (fourcc != kDeintFourccYV12 && fourcc != kDeintFourccNV12 && fourcc != kDeintFourccY800) return nullptr;
    if (param_count > 0) return nullptr;
    auto* h = static_cast<BobHandle*>(std::malloc(sizeof(BobHandle)));
    if (h == nullptr) return nullptr;
    *h = {width, height, fourcc};
    return h;
}

int32_t BobProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const BobHandle*>(handle);
    DeintForEachOutput(*d, [&](int, const DeintPlanes& out, int p, int c) {
        DeintBobOutput(out, d->current, h->fourcc, 0, h->width, h->height, d->out_stride, d->in_stride, p, c);
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintBobOps = {BobCreate, DeintFreeHandle, BobProcess, nullptr, nullptr, nullptr};
