// Method 1, "weave": the synthesised rows are the other field's rows unchanged.
#include "DeintInternal.h"

namespace {

int32_t WeaveProcess(void* handle, const DeintFrameDesc* d) {
    const auto* h = static_cast<const DeintSimpleHandle*>(handle);
    DeintForEachOutput(*d, [&](int i, const DeintPlanes& out, int p, int c) {
        // Without a previous picture the first output takes current's other
        // field, which makes it a copy of current.
        const DeintConstPlanes& partner = (i == 0 && d->previous.y != nullptr) ? d->previous : d->current;
        const DeintFieldSources src = DeintGetFieldSources(d->current, partner, p, d->in_stride);
        const DeintConstPlanes* even = &src.even;
        const DeintConstPlanes* odd = &src.odd;
        if (!c) (p ? even : odd) = nullptr;  // leave the kept rows as they are
        DeintWeavePicture(out, even, odd, d->out_stride, d->in_stride, h->width, h->height);
    });
    return 0;
}

}  // namespace

const DeintMethodOps kDeintWeaveOps = {DeintSimpleCreate, DeintFreeHandle, WeaveProcess, nullptr, nullptr, nullptr};
