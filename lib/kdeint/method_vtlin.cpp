// Method 4, "vtlin": a seven-tap vertical-temporal linear filter over the
// woven picture for every synthesised row.
#include "DeintInternal.h"

namespace {

// Nearest row of the same parity inside a plane of h rows (h >= 2), so that
// a replaced row still comes from the same picture.
int32_t ReflectRow(int32_t j, int32_t h) {
    while (j < 0) j += 2;
    while (j > h - 1) j -= 2;
    return j;
}

}  // namespace

void DeintVtlinPlane(uint8_t* dst, uint8_t* dst_row1, const uint8_t* even_src, const uint8_t* odd_src,
                     int32_t out_stride, int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity,
                     int32_t copy_kept) {
    // A plane of one row has only one field; nothing is read or written there.
    if (height < 2 || width < 1) return;
    const DeintWoven w{even_src, odd_src, 2 * std::ptrdiff_t(in_stride)};
    const std::ptrdiff_t ostep = 2 * std::ptrdiff_t(out_stride);
    // Symmetric taps summing to 256: 254 on the kept field, 2 on the other.
    static constexpr int kTaps[4] = {14, -70, 113, 142};
    for (int32_t r = 0; r < height; ++r) {
        uint8_t* __restrict o = (r & 1) ? dst_row1 + (r >> 1) * ostep : dst + (r >> 1) * ostep;
        const bool kept = (r & 1) == (kept_parity ? 0 : 1);
        if (kept) {
            if (copy_kept) DeintCopyLine(o, w.Row(r), width);
            continue;
        }
        // The seven rows, edge replacements applied once per row.
        const uint8_t* __restrict t0 = w.Row(ReflectRow(r - 3, height));
        const uint8_t* __restrict t1 = w.Row(ReflectRow(r - 2, height));
        const uint8_t* __restrict t2 = w.Row(ReflectRow(r - 1, height));
        const uint8_t* __restrict t3 = w.Row(r);
        const uint8_t* __restrict t4 = w.Row(ReflectRow(r + 1, height));
        const uint8_t* __restrict t5 = w.Row(ReflectRow(r + 2, height));
        const uint8_t* __restrict t6 = w.Row(ReflectRow(r + 3, height));
        for (int32_t x = 0; x < width; ++x) {
            int32_t s = kTaps[0] * (t0[x] + t6[x]) + kTaps[1] * (t1[x] + t5[x]) + kTaps[2] * (t2[x] + t4[x]) +
                        kTaps[3] * t3[x] + 128;
            s >>= 8;
            o[x] = uint8_t(s < 0 ? 0 : s > 255 ? 255 : s);
        }
    }
}

namespace {

int32_t VtlinProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const DeintSimpleHandle*>(handle);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int p, int c) {
        if (i == 0 && d->previous.y == nullptr) {
            DeintBobOutput(out, d->current, kDeintFourccYV12, 0, h->width, h->height, d->out_stride, d->in_stride, p,
                           c);
            return;
        }
        const DeintConstPlanes& partner = i == 0 ? d->previous : d->current;
        const DeintFieldSources src = DeintGetFieldSources(d->current, partner, p, d->in_stride);
        for (int pl = 0; pl < 3; ++pl) {
            const DeintPlaneGeom g =
                DeintGetPlaneGeom(kDeintFourccYV12, pl, h->width, h->height, d->out_stride, d->in_stride);
            uint8_t* o = DeintPlane(out, pl);
            DeintVtlinPlane(o, o + g.out_stride, DeintPlane(src.even, pl), DeintPlane(src.odd, pl), g.out_stride,
                            g.in_stride, g.width, g.height, p, c);
        }
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintVtlinOps = {DeintSimpleCreate, DeintFreeHandle, VtlinProcess, nullptr, nullptr, nullptr};
