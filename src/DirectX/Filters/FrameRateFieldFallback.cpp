// The field paths are not built yet: until they are, interlaced YV12 pictures are converted by
// the Standard frame path rather than dropped.
#include "KvFrameRate.h"

#include <MCFrameInterpolation.h>

HRESULT CKvFrameRate::FieldStandard(IMediaSample* pSample) { return FrameStandard(pSample); }

HRESULT CKvFrameRate::FieldInterpolate(IMediaSample* pSample) { return FrameStandard(pSample); }

void CKvFrameRate::ReleaseFieldEngines() {
    // Nothing creates a deinterlacer while the field paths are missing.
    deinterlacer = nullptr;
    if (fieldEngine != nullptr) mcfi::McfiDestroy(fieldEngine);
    fieldEngine = nullptr;
}
