// Field addressing, field copies and the half-built output picture of the two field paths.
#include <cstring>

#include <MCFrameInterpolation.h>
#include <kdeint.h>

#include "FrameRateField.h"
#include "FrameRateStream.h"
#include "KvFrameRate.h"

namespace kvframerate {

namespace {

// Rows of parity srcParity of one plane into the rows of parity dstParity of another.
void CopyPlaneField(const uint8_t* src, ptrdiff_t srcStride, int32_t srcParity, uint8_t* dst, ptrdiff_t dstStride,
                    int32_t dstParity, int32_t rows, int32_t width) {
    const int32_t srcRows = FieldRows(rows, srcParity);
    const int32_t dstRows = FieldRows(rows, dstParity);
    // The shorter field sets the count. In a plane of 5 rows the top field has 3 rows and the
    // bottom 2, so a copy across parities moves 2 and leaves the last top row unwritten.
    const int32_t n = srcRows < dstRows ? srcRows : dstRows;
    const uint8_t* s = src + (srcParity != 0 ? 0 : srcStride);
    uint8_t* d = dst + (dstParity != 0 ? 0 : dstStride);
    // Doubled strides step over the other field's rows, which stay as they are. The destination
    // stride comes before the source stride here, the reverse of this function's own order.
    CopyPlaneLines(n, s, d, 2 * dstStride, 2 * srcStride, width);
}

void RepeatLastRow(uint8_t* plane, ptrdiff_t stride, int32_t rows, int32_t width) {
    // With fewer than two rows there is no row above to copy from, and the read would fall before
    // the plane.
    if ((rows & 1) == 0 || rows < 2 || width <= 0) return;
    uint8_t* last = plane + stride * (rows - 1);
    std::memcpy(last, last - stride, static_cast<size_t>(width));
}

}  // namespace

void CopyFieldYV12(const Yv12Layout& src, int32_t srcParity, const Yv12Layout& dst, int32_t dstParity, int32_t width) {
    const int32_t rows = src.height < dst.height ? src.height : dst.height;
    CopyPlaneField(src.y, src.stride, srcParity, dst.y, dst.stride, dstParity, rows, width);
    // Each chroma plane has half the luma stride, width and height, so an odd luma height can go
    // with an even chroma height: 1081 rows give 540.
    const ptrdiff_t srcChroma = src.stride >> 1, dstChroma = dst.stride >> 1;
    CopyPlaneField(src.v, srcChroma, srcParity, dst.v, dstChroma, dstParity, rows >> 1, width >> 1);
    CopyPlaneField(src.u, srcChroma, srcParity, dst.u, dstChroma, dstParity, rows >> 1, width >> 1);
}

void RepeatLastOddRows(const Yv12Layout& p, int32_t width) {
    RepeatLastRow(p.y, p.stride, p.height, width);
    RepeatLastRow(p.v, p.stride >> 1, p.height >> 1, width >> 1);
    RepeatLastRow(p.u, p.stride >> 1, p.height >> 1, width >> 1);
}

int32_t ReceivedFieldOrder(CKvFrameRate& filter) {
    LONG tff = 0;
    CFlexTransformInputPin* in = filter.InputPin();
    // Without an input pin the order counts as bottom field first.
    if (in == nullptr) return 0;
    GetFieldInfo(&in->CurrentMediaType(), in->SampleProps(), nullptr, &tff);
    return tff != 0 ? 1 : 0;
}

void BeginFieldPicture(CKvFrameRate& filter, REFERENCE_TIME start, int32_t tff) {
    // A newly started timeline latches the order again, even over an earlier one.
    if (filter.timeline.TakeStart()) {
        const bool align = (filter.intake.streamSettings.conversionFlags & KVFR_FLAG_ALIGN_TIMELINE) != 0;
        filter.timeline.StartFields(start, align);
        filter.timeline.inputCounter = 0;
        filter.field.fieldOrder = tff;
    }
    // A negative order means none is latched yet; later pictures do not change it.
    if (filter.field.fieldOrder < 0) filter.field.fieldOrder = tff;
}

bool HeldPictureStart(CKvFrameRate& filter, REFERENCE_TIME start, REFERENCE_TIME* heldStart) {
    *heldStart = start;
    if (filter.held.heldSample == nullptr) return true;
    *heldStart = SampleStartTime(filter.held.heldSample);
    // Equal starts pass, so only a picture that goes backwards is dropped.
    return start >= *heldStart;
}

void DropStalePictures(CKvFrameRate& filter, int32_t width, int32_t height) {
    if (filter.held.heldSample != nullptr && !filter.HeldMatchesInput()) filter.HoldSample(nullptr);
    // The field size is still that of the earlier pictures here, so callers must store the new
    // size only after this call.
    if (filter.field.pendingOutput != nullptr &&
        (width != filter.field.fieldWidth || height != filter.field.fieldHeight))
        DropFieldOutput(filter);
}

HRESULT StartFieldOutput(CKvFrameRate& filter, IMediaSample* sample) {
    IMediaSample* out = nullptr;
    const HRESULT hr = filter.InitializeOutputSample(sample, &out);
    if (FAILED(hr)) return hr;
    CFlexTransformOutputPin* pin = filter.OutputPin();
    const CMediaType* type = pin != nullptr ? &pin->CurrentMediaType() : nullptr;
    uint8_t* buffer = nullptr;
    uint64_t bytes = 0;
    int32_t outW = 0, outH = 0;
    if (type != nullptr && type->subtype == MEDIASUBTYPE_YV12 && BitmapPictureSize(type, &outW, &outH)) {
        // Field rows of the output lie two strides apart in every plane only for an even width.
        if (outH == filter.field.fieldHeight && outW >= filter.field.fieldWidth && (outW & 1) == 0) {
            // The size is worked out in 64 bits and limited to INT32_MAX because it is later
            // stored as a LONG.
            bytes = PictureLayoutBytes(true, outW, outH);
            if (bytes <= INT32_MAX) buffer = SampleBufferHolding(out, bytes);
        }
    }
    // Every failed check above leaves the buffer null, so this one release covers them all.
    if (buffer == nullptr) {
        out->Release();
        return E_FAIL;
    }
    out->SetActualDataLength(static_cast<LONG>(bytes));
    filter.field.pendingOutput = out;
    filter.field.pendingBuffer = buffer;
    // The stride is the output's own width, which may exceed the input's.
    filter.field.pendingStride = outW;
    filter.field.pendingTopCopied = false;
    return S_OK;
}

HRESULT PrepareFieldOutput(CKvFrameRate& filter, IMediaSample* sample, bool* started) {
    *started = false;
    if (filter.field.pendingOutput != nullptr) return S_OK;
    // For example, at field 7 with no picture begun, the index moves to 8 and the next call can
    // start one.
    if ((filter.timeline.fieldIndex & 1) != 0) {
        filter.timeline.fieldIndex += 1;
        return S_FALSE;
    }
    const HRESULT hr = StartFieldOutput(filter, sample);
    *started = SUCCEEDED(hr);
    return hr;
}

void DropFieldOutput(CKvFrameRate& filter) {
    if (filter.field.pendingOutput != nullptr) filter.field.pendingOutput->Release();
    filter.field.pendingOutput = nullptr;
    filter.field.pendingBuffer = nullptr;
    filter.field.pendingTopCopied = false;
}

// Both paths call this only with an odd m, so m - 1 cannot wrap: m = 5 stamps the picture from
// field 4 to field 6.
HRESULT FinishFieldOutput(CKvFrameRate& filter, uint64_t m, bool deliver) {
    IMediaSample* out = filter.field.pendingOutput;
    if (out == nullptr) return S_OK;
    // A top field copied from a top field has already filled the last odd row, and repeating the
    // row above would overwrite real picture data.
    if (!filter.field.pendingTopCopied)
        RepeatLastOddRows(
            Yv12LayoutAt(filter.field.pendingBuffer, filter.field.pendingStride, filter.field.fieldHeight),
            filter.field.fieldWidth);
    REFERENCE_TIME start = filter.timeline.FieldTime(m - 1);
    REFERENCE_TIME stop = filter.timeline.FieldTime(m + 1);
    out->SetTime(&start, &stop);
    // Cleared before any of the exits below, so the next PrepareFieldOutput starts a fresh picture
    // even when delivery fails.
    filter.field.pendingOutput = nullptr;
    filter.field.pendingBuffer = nullptr;
    filter.field.pendingTopCopied = false;
    if (!deliver) {
        out->Release();
        return S_OK;
    }
    CFlexTransformOutputPin* pin = filter.OutputPin();
    if (pin == nullptr) {
        out->Release();
        return E_UNEXPECTED;
    }
    return pin->Deliver(out);
}

}  // namespace kvframerate

// With both pointers null, EnsureDeinterlacer and EnsureFieldEngine create new instances on their
// next use. The half-built output picture and the held sample are not touched here.
void CKvFrameRate::ReleaseFieldEngines() {
    DeintDestroy(field.deinterlacer);
    field.deinterlacer = nullptr;
    if (field.fieldEngine != nullptr) mcfi::McfiDestroy(field.fieldEngine);
    field.fieldEngine = nullptr;
}
