// Minimal streaming side of CKvFrameRate: every picture is copied through with its own time
// stamps. Replaced by the conversion paths.
#include "FrameRateTimeline.h"
#include "KvFrameRate.h"

namespace {

// A missing bitmap header or buffer gives back the default view, whose null data CopyFrame tests
// for. A negative biHeight becomes its magnitude, so rows are copied in buffer order whatever the
// sign.
kvframerate::PictureView ViewOf(IMediaSample* sample, const CMediaType* type) {
    kvframerate::PictureView v;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(type);
    BYTE* data = nullptr;
    if (bmi == nullptr || sample == nullptr || FAILED(sample->GetPointer(&data))) return v;
    v.yv12 = type->subtype == MEDIASUBTYPE_YV12;
    v.width = bmi->biWidth;
    v.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    v.data = data;
    // A size of zero or less becomes 0, so a negative LONG cannot turn into a huge size_t and pass
    // CopyPicture's bounds check.
    v.size = static_cast<size_t>(sample->GetSize() > 0 ? sample->GetSize() : 0);
    return v;
}

HRESULT CopyFrame(IMediaSample* out, IMediaSample* in, const CMediaType* outType, const CMediaType* inType) {
    if (inType->subtype != outType->subtype) return E_FAIL;
    const kvframerate::PictureView o = ViewOf(out, outType);
    const kvframerate::PictureView i = ViewOf(in, inType);
    if (o.data == nullptr || i.data == nullptr) return E_FAIL;
    int32_t length = 0;
    if (!kvframerate::CopyPicture(o, i, &length)) return E_FAIL;
    out->SetActualDataLength(length);
    return S_OK;
}

}  // namespace

// Both entry points share one routine: the plane layout follows from the subtype ViewOf reads, not
// from which of the two was called.
HRESULT CKvFrameRate::CopyFrameYV12(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                    const CMediaType* inType) {
    return CopyFrame(out, in, outType, inType);
}

HRESULT CKvFrameRate::CopyFrameYUY2(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                    const CMediaType* inType) {
    return CopyFrame(out, in, outType, inType);
}

// Drops the sample references in either mode; with clear false the timeline, the indices and the
// counters survive. It takes no receive lock itself, so EndFlush takes it around the call.
void CKvFrameRate::ResetStreamingState(bool clear) {
    if (heldSample != nullptr) heldSample->Release();
    heldSample = nullptr;
    if (pendingOutput != nullptr) pendingOutput->Release();
    pendingOutput = nullptr;
    pendingBuffer = nullptr;
    if (!clear) return;
    timelineOrigin = 0;
    {
        CAutoLock settings(&m_csSettings);
        timelineStarted = 0;
    }
    fieldIndex = 0;
    frameIndex = 0;
    inputCounter = 0;
    lastPath = 0;
    fieldOrder = -1;
}

HRESULT CKvFrameRate::StartStreaming() {
    ResetStreamingState(true);
    sampleCount = 0;
    firstSampleStart = 0;
    return CTransformFilter::StartStreaming();
}

HRESULT CKvFrameRate::StopStreaming() {
    // The reset comes before the output pin check, so the held samples are released even when the
    // call ends in E_UNEXPECTED.
    ResetStreamingState(true);
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    OutputPin()->ResetOutputQueue();
    return CTransformFilter::StopStreaming();
}

HRESULT CKvFrameRate::EndOfStream() {
    ResetStreamingState(true);
    return CTransformFilter::EndOfStream();
}

// The inner scope gives up the receive lock before the base class's EndFlush runs.
HRESULT CKvFrameRate::EndFlush() {
    {
        CAutoLock lock(&m_csReceive);
        ResetStreamingState(true);
    }
    return CTransformFilter::EndFlush();
}

HRESULT CKvFrameRate::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    HRESULT hr = CTransformFilter::InitializeOutputSample(pSample, ppOutSample);
    if (FAILED(hr)) return hr;
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    AM_MEDIA_TYPE* attached = nullptr;
    if ((*ppOutSample)->GetMediaType(&attached) == S_OK && attached != nullptr) {
        // The attached type is copied and freed at once, so neither the accepting nor the refusing
        // path below has to free it.
        CMediaType mt(*attached);
        DeleteMediaType(attached);
        // A refused type releases the new output sample and nulls the pointer, so the caller owns
        // nothing after this failure.
        if (CheckTransform(&m_pInput->CurrentMediaType(), &mt) != S_OK) {
            (*ppOutSample)->Release();
            *ppOutSample = nullptr;
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        OutputPin()->SetMediaType(&mt);
    }
    if (AM_MEDIA_TYPE* changed = UpdateOutputType()) {
        CMediaType mt(*changed);
        DeleteMediaType(changed);
        OutputPin()->SetMediaType(&mt);
        OutputPin()->SetOutputTypeChanged(true);
    }
    return S_OK;
}

// Makes one output sample per input sample. A failed copy releases the output here and delivers
// nothing; after a good copy it goes to Deliver and is not touched again.
HRESULT CKvFrameRate::Receive(IMediaSample* pSample) {
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &out);
    if (FAILED(hr)) return hr;
    // Loaded once, so the null test and the call see the same routine even if another thread
    // stores a new one in between.
    KvCopyFrameFn copy = copyFrame.load();
    if (copy == nullptr || FAILED(copy(out, pSample, &m_pOutput->CurrentMediaType(), &m_pInput->CurrentMediaType()))) {
        out->Release();
        return E_FAIL;
    }
    return OutputPin()->Deliver(out);
}

// The four conversion paths all end in the same plain copy. Receive calls none of them, so
// forwarding to it cannot recurse.
HRESULT CKvFrameRate::FrameStandard(IMediaSample* pSample) { return Receive(pSample); }
HRESULT CKvFrameRate::FrameInterpolate(IMediaSample* pSample) { return Receive(pSample); }
HRESULT CKvFrameRate::FieldStandard(IMediaSample* pSample) { return Receive(pSample); }
HRESULT CKvFrameRate::FieldInterpolate(IMediaSample* pSample) { return Receive(pSample); }
