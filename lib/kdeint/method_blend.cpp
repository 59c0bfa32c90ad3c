// Method 2, "blend": the woven picture filtered vertically with weights 1, 2, 1.
#include "DeintInternal.h"

namespace {

// Kept rows are filtered too, not copied from the source; with copy_kept zero they are left
// unwritten.
void BlendPlane(uint8_t* dst, const DeintWoven& w, int32_t out_stride, int32_t width, int32_t height, int kept_parity,
                int copy_kept) {
    const int32_t f = height >> 1;
    if (f < 1 || width < 1) return;  // a plane of one row has no pair of fields
    const int32_t rows = 2 * f;
    for (int32_t r = 0; r < rows; ++r) {
        // A nonzero kept_parity means the even rows are the kept ones.
        const bool kept = (r & 1) == (kept_parity ? 0 : 1);
        if (kept && !copy_kept) continue;
        uint8_t* o = DeintRow(dst, r, out_stride);
        // The outermost rows lack a neighbour on one side, so they take the woven row unfiltered.
        if (r == 0 || r == rows - 1) {
            DeintCopyLine(o, w.Row(r), width);
            continue;
        }
        const uint8_t* a = w.Row(r - 1);
        const uint8_t* b = w.Row(r);
        const uint8_t* c = w.Row(r + 1);
        // The added 2 rounds to nearest: 10, 20, 40 give 92 >> 2 = 23. The largest sum, 1022,
        // shifts to 255, so no clamp is needed.
        for (int32_t x = 0; x < width; ++x) o[x] = uint8_t((a[x] + 2 * b[x] + c[x] + 2) >> 2);
    }
}

void BlendOutput(const DeintPlanes& out, const DeintFieldSources& src, int32_t out_stride, int32_t in_stride,
                 int32_t width, int32_t height, int kept_parity, int copy_kept) {
    for (int pl = 0; pl < 3; ++pl) {
        const DeintPlaneGeom g = DeintGetPlaneGeom(kDeintFourccYV12, pl, width, height, out_stride, in_stride);
        // Rows of one field lie two picture rows apart, hence the doubled stride.
        const DeintWoven w{DeintPlane(src.even, pl), DeintPlane(src.odd, pl), 2 * std::ptrdiff_t(g.in_stride)};
        BlendPlane(DeintPlane(out, pl), w, g.out_stride, g.width, g.height, kept_parity, copy_kept);
    }
}

int32_t BlendProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const DeintSimpleHandle*>(handle);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int p, int c) {
        // Only the first output weaves with previous, falling back to current when it is absent;
        // next is never read.
        const DeintConstPlanes& partner = (i == 0 && d->previous.y != nullptr) ? d->previous : d->current;
        BlendOutput(out, DeintGetFieldSources(d->current, partner, p, d->in_stride), d->out_stride, d->in_stride,
                    h->width, h->height, p, c);
    });
    return 0;
}

}  // namespace

// Nothing carries over between calls, so flush, queue and settle stay null.
const DeintMethodOps kDeintBlendOps = {DeintSimpleCreate, DeintFreeHandle, BlendProcess, nullptr, nullptr, nullptr};
