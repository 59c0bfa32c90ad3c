// Method 6, "kvvideo": the kept field woven with the field just before it,
// then a comb-repair pass over the whole frame that replaces a woven pixel
// lying beyond both kept neighbours by more than a threshold, when a
// horizontal neighbour in its group of eight does the same.
#include <cstdlib>
#include <cstring>

#include "DeintInternal.h"

namespace {

struct KvvideoHandle {
    int32_t width;
    int32_t height;
    int32_t comb_threshold;
    int32_t mark_combed;
    uint8_t* work_in;
    uint8_t* work_out;
    int32_t work_in_stride;
    int32_t work_out_stride;
};

constexpr int32_t kDefaultThreshold = 5;

int32_t ClampThreshold(int32_t t) { return t < 0 ? 0 : t > 255 ? 255 : t; }

// The planes of a work frame: luma, then V, then U.
DeintPlanes WorkPlanes(uint8_t* frame, int32_t stride, int32_t height) {
    uint8_t* v = frame + std::ptrdiff_t(stride) * height;
    uint8_t* u = v + std::ptrdiff_t(stride >> 1) * (height >> 1);
    return {frame, u, v, nullptr};
}

// Whether a picture lies in memory as one YV12 frame with a positive stride.
bool Contiguous(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t stride, int32_t height) {
    if (stride <= 0) return false;
    return v == y + std::ptrdiff_t(stride) * height && u == v + std::ptrdiff_t(stride >> 1) * (height >> 1);
}

void KvvideoDestroy(void* handle) {
    auto* h = static_cast<KvvideoHandle*>(handle);
    if (h == nullptr) return;
    DeintAlignedFree(h->work_in);
    DeintAlignedFree(h->work_out);
    std::free(h);
}

void* KvvideoCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t, const int32_t* params,
                    int32_t param_count) {
    if (fourcc != kDeintFourccYV12) return nullptr;
    if (param_count > 2 || (param_count > 0 && params == nullptr)) return nullptr;
    // The pass needs an even number of lines, at least four, so that every
    // tested line but the edge one has a kept line on both sides.
    if (width < 1 || height < 4 || (height & 1) != 0) return nullptr;
    auto* h = static_cast<KvvideoHandle*>(std::calloc(1, sizeof(KvvideoHandle)));
    if (h == nullptr) return nullptr;
    h->width = width;
    h->height = height;
    h->comb_threshold = kDefaultThreshold;
    h->mark_combed = 0;
    if (param_count >= 1) h->comb_threshold = ClampThreshold(params[0]);
    if (param_count >= 2) h->mark_combed = params[1];
    const int64_t stride = (int64_t(width) + 15) & ~int64_t(15);
    const int64_t bytes = stride * height * 3 / 2;
    if (stride > INT32_MAX || bytes > INT32_MAX) {
        KvvideoDestroy(h);
        return nullptr;
    }
    h->work_in_stride = h->work_out_stride = int32_t(stride);
    h->work_in = static_cast<uint8_t*>(DeintAlignedAlloc(size_t(bytes), 64));
    h->work_out = static_cast<uint8_t*>(DeintAlignedAlloc(size_t(bytes), 64));
    if (h->work_in == nullptr || h->work_out == nullptr) {
        KvvideoDestroy(h);
        return nullptr;
    }
    return h;
}

// The comb-repair pass over one plane. Lines of parity k are kept, and so is
// a tested line without a line on both sides; every other tested line is
// repaired from the lines above and below it.
void RepairPlane(const uint8_t* src, uint8_t* dst, int32_t src_stride, int32_t dst_stride, int32_t width,
                 int32_t height, int32_t t, int32_t k, bool luma, int32_t mark) {
    if (width < 1) return;
    // Combed luma values are masked per pixel of a group of eight by the bytes
    // of mark - 1: all ones for 0 (the average stays), zero for 1.
    const uint64_t mask = uint64_t(int64_t(mark) - 1);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* l1 = DeintRow(src, y, src_stride);
        uint8_t* out = DeintRow(dst, y, dst_stride);
        const bool kept = (y & 1) == (k ? 0 : 1);
        if (kept || y == 0 || y + 1 >= height) {
            std::memcpy(out, l1, size_t(width));
            continue;
        }
        const uint8_t* l0 = l1 - src_stride;
        const uint8_t* l2 = l1 + src_stride;
        for (int32_t g = 0; g < width; g += 8) {
            const int32_t n = width - g < 8 ? width - g : 8;
            bool raw[8];
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = g + i;
                const int a = l0[x], b = l1[x], c = l2[x];
                raw[i] = std::abs(a - b) > t && std::abs(c - b) > t && ((b <= a) == (b <= c));
            }
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = g + i;
                const bool combed = t == 0 || (raw[i] && ((i > 0 && raw[i - 1]) || (i + 1 < n && raw[i + 1])));
                if (!combed) {
                    out[x] = l1[x];
                    continue;
                }
                uint8_t v = DeintAvg(l0[x], l2[x]);
                if (luma) v &= uint8_t(mask >> (8 * i));
                out[x] = v;
            }
        }
    }
}

}  // namespace

// The pass over one YV12 frame: luma, then each chroma plane on its own, so
// that the two chroma planes never serve as each other's neighbours.
int32_t DeintKvvideoFrame(const DeintConstPlanes& src, const DeintPlanes& dst, int32_t src_stride, int32_t dst_stride,
                          int32_t width, int32_t height, int32_t t, int32_t k, int32_t mark) {
    if (src_stride % 16 != 0) return -1;
    RepairPlane(src.y, dst.y, src_stride, dst_stride, width, height, t, k, true, mark);
    RepairPlane(src.v, dst.v, src_stride >> 1, dst_stride >> 1, width >> 1, height >> 1, t, k, false, mark);
    RepairPlane(src.u, dst.u, src_stride >> 1, dst_stride >> 1, width >> 1, height >> 1, t, k, false, mark);
    return 0;
}

namespace {

int32_t KvvideoProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const KvvideoHandle*>(handle);
    int32_t t = h->comb_threshold, mark = h->mark_combed;
    if (d->param_count == 2 && d->params != nullptr) {
        t = ClampThreshold(d->params[0]);
        mark = d->params[1];
    }
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int k, int copy) {
        if (i == 0 && d->previous.y == nullptr) {
            DeintBobOutput(out, d->current, kDeintFourccYV12, 0, h->width, h->height, d->out_stride, d->in_stride, k,
                           copy);
            return;
        }
        const DeintConstPlanes& cur = d->current;
        DeintConstPlanes s;
        int32_t s_stride;
        if (i == 1 && d->in_stride % 16 == 0 && Contiguous(cur.y, cur.u, cur.v, d->in_stride, h->height)) {
            s = cur;
            s_stride = d->in_stride;
        } else {
            const DeintPlanes wi = WorkPlanes(h->work_in, h->work_in_stride, h->height);
            const DeintFieldSources src = DeintGetFieldSources(cur, i == 0 ? d->previous : cur, k, d->in_stride);
            DeintWeavePicture(wi, &src.even, &src.odd, h->work_in_stride, d->in_stride, h->width, h->height);
            s = {wi.y, wi.u, wi.v, nullptr};
            s_stride = h->work_in_stride;
        }
        const bool direct = copy && Contiguous(out.y, out.u, out.v, d->out_stride, h->height);
        const DeintPlanes dst = direct ? out : WorkPlanes(h->work_out, h->work_out_stride, h->height);
        const int32_t dst_stride = direct ? d->out_stride : h->work_out_stride;
        DeintKvvideoFrame(s, dst, s_stride, dst_stride, h->width, h->height, t, k, mark);
        if (direct) return;
        const DeintConstPlanes wo{dst.y, dst.u, dst.v, nullptr};
        if (copy) {
            DeintCopyPictureYV12(out, wo, d->out_stride, dst_stride, h->width, h->height);
        } else {
            // Only the lines of the missing parity go out.
            const DeintFieldSources only = DeintGetFieldSources(wo, wo, k, dst_stride);
            DeintWeavePicture(out, k ? nullptr : &only.even, k ? &only.odd : nullptr, d->out_stride, dst_stride,
                              h->width, h->height);
        }
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintKvvideoOps = {KvvideoCreate, KvvideoDestroy, KvvideoProcess, nullptr, nullptr, nullptr};
