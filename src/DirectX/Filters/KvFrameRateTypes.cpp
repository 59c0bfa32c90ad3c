// CKvFrameRate: media-type acceptance, negotiation and the list of offered output types.
#include <climits>
#include <new>

#include "KvFrameRate.h"

namespace {

VIDEOINFOHEADER* VideoInfoOf(AM_MEDIA_TYPE* pmt) {
    // Both video headers keep rcSource, rcTarget and AvgTimePerFrame at the same offsets.
    return GetBitmapInfoHeader(pmt) != nullptr ? reinterpret_cast<VIDEOINFOHEADER*>(pmt->pbFormat) : nullptr;
}

const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* pmt) {
    return GetBitmapInfoHeader(pmt) != nullptr ? reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat) : nullptr;
}

VIDEOINFOHEADER2* VideoInfo2Of(AM_MEDIA_TYPE* pmt) {
    if (pmt->formattype != FORMAT_VideoInfo2 || GetBitmapInfoHeader(pmt) == nullptr) return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER2*>(pmt->pbFormat);
}

const VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE* pmt) { return VideoInfo2Of(const_cast<AM_MEDIA_TYPE*>(pmt)); }

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

LONG AbsHeight(LONG h) { return h < 0 ? -h : h; }  // INT32_MIN never gets past CheckInputType

}  // namespace

HRESULT CKvFrameRate::CheckInputType(const CMediaType* mtIn) {
    if (mtIn == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mtIn->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    bool interpolate = false;
    {
        CAutoLock settings(&m_csSettings);
        interpolate = conversionEnabled && motionCompensated;
    }
    const bool yv12 = mtIn->subtype == MEDIASUBTYPE_YV12;
    if (!yv12 && (interpolate || mtIn->subtype != MEDIASUBTYPE_YUY2)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mtIn->formattype != FORMAT_VideoInfo && mtIn->formattype != FORMAT_VideoInfo2) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(mtIn);
    if (bmi == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    // A row length must be positive, |height| must exist, and every plane offset and copy length
    // must fit the 32-bit sizes of samples and buffers.
    if (bmi->biWidth <= 0 || bmi->biHeight == 0 || bmi->biHeight == INT32_MIN) return VFW_E_TYPE_NOT_ACCEPTED;
    if (GetPictureBytes(mtIn) > INT32_MAX) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKvFrameRate::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
    if (CheckInputType(mtIn) != S_OK || CheckInputType(mtOut) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (mtIn->subtype != mtOut->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* in = GetBitmapInfoHeader(mtIn);
    const BITMAPINFOHEADER* out = GetBitmapInfoHeader(mtOut);
    if (out->biWidth < in->biWidth) return VFW_E_TYPE_NOT_ACCEPTED;
    if (AbsHeight(out->biHeight) < AbsHeight(in->biHeight)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (out->biCompression != in->biCompression || out->biBitCount != in->biBitCount) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CKvFrameRate::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) {
    if (m_pInput == nullptr || m_pOutput == nullptr || !m_pInput->IsConnected() || !m_pOutput->IsConnected())
        return E_UNEXPECTED;
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProperties, E_POINTER);

    const CMediaType& outType = m_pOutput->CurrentMediaType();
    if (pProperties->cbAlign < 1) pProperties->cbAlign = 1;
    if (pProperties->cBuffers < 2) pProperties->cBuffers = 2;
    // Every path writes the whole output picture, whatever sample size the type announces.
    int64_t need = static_cast<int64_t>(outType.lSampleSize);
    const int64_t picture = GetPictureBytes(&outType);
    if (picture > need) need = picture;
    if (need > INT32_MAX) need = INT32_MAX;
    if (pProperties->cbBuffer < need) pProperties->cbBuffer = static_cast<LONG>(need);

    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr)) return hr;
    // One buffer is enough to stream, although two were asked for.
    if (actual.cbAlign < pProperties->cbAlign || actual.cBuffers < 1 || actual.cbBuffer < pProperties->cbBuffer)
        return E_FAIL;
    return S_OK;
}

HRESULT CKvFrameRate::GetMediaType(int, CMediaType*) {
    // The output pin offers its own list; there is nothing to enumerate here.
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CKvFrameRate::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) {
    if (direction == PINDIR_INPUT) {
        // An upstream whose types cannot be listed still connects; the list is then empty.
        RebuildOutputTypes();
        return S_OK;
    }
    KvCopyFrameFn fn = nullptr;
    if (pmt != nullptr) {
        if (pmt->subtype == MEDIASUBTYPE_YV12)
            fn = &CKvFrameRate::CopyFrameYV12;
        else if (pmt->subtype == MEDIASUBTYPE_YUY2)
            fn = &CKvFrameRate::CopyFrameYUY2;
    }
    copyFrame.store(fn);
    return S_OK;
}

HRESULT CKvFrameRate::BreakConnect(PIN_DIRECTION dir) {
    if (dir == PINDIR_INPUT) {
        if (m_pOutput == nullptr) return E_UNEXPECTED;
        OutputPin()->ClearOutputTypes();
    }
    return S_OK;
}

HRESULT CKvFrameRate::CompleteConnect(PIN_DIRECTION direction, IPin*) {
    if (direction != PINDIR_INPUT) return S_OK;
    // A new input format: what was held for the old one goes, the timeline stays.
    ResetStreamingState(false);
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    if (!m_pOutput->IsConnected()) return S_OK;
    if (m_pInput == nullptr) return E_UNEXPECTED;
    const CMediaType& in = m_pInput->CurrentMediaType();
    const CMediaType& out = m_pOutput->CurrentMediaType();
    // The output keeps its connection only when it can still take every picture of the input.
    if (!MediaTypesDiffer(&in, &out) && CheckTransform(&in, &out) == S_OK) return S_OK;

    CAutoLock lock(&m_csFilter);
    if (IsStopped()) return ReconnectStoppedOutput();
    CFlexTransformOutputPin* pin = OutputPin();
    pin->ResetOutputQueue();
    return pin->ReconnectOutput() == S_OK ? S_OK : E_FAIL;
}

// ------------------------------------------------------------------------------------------------
// Offered output types
// ------------------------------------------------------------------------------------------------

HRESULT CKvFrameRate::AddOutputType(const CMediaType* pmt, std::vector<CMediaType>& list) {
    if (pmt == nullptr) return E_POINTER;
    const Settings s = ReadSettings();
    try {
        list.emplace_back(*pmt);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    CMediaType& copy = list.back();
    if (copy.cbFormat != pmt->cbFormat) {
        // The format block could not be copied: such an entry could not describe a picture.
        list.pop_back();
        return E_OUTOFMEMORY;
    }
    if (s.conversionEnabled) {
        if (VIDEOINFOHEADER* vih = VideoInfoOf(&copy)) vih->AvgTimePerFrame = s.targetFrameDuration;
    }
    return S_OK;
}

HRESULT CKvFrameRate::RebuildOutputTypes() {
    CFlexTransformOutputPin* out = OutputPin();
    if (out == nullptr) return E_UNEXPECTED;
    out->ClearOutputTypes();
    if (m_pInput == nullptr || !m_pInput->IsConnected()) return S_FALSE;
    IPin* upstream = m_pInput->GetConnected();
    if (upstream == nullptr) return S_FALSE;

    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = upstream->EnumMediaTypes(&pEnum);
    if (FAILED(hr)) return hr;
    if (pEnum == nullptr) return E_POINTER;

    // Built without a lock and swapped in whole, so a reader never sees half a list.
    std::vector<CMediaType> list;
    {
        CMediaType connection;
        // Not ConnectionMediaType: it takes the filter lock, which the streaming thread must not wait for.
        if (SUCCEEDED(m_pInput->CopyCurrentMediaType(&connection)) && CheckInputType(&connection) == S_OK)
            AddOutputType(&connection, list);
    }
    for (;;) {
        AM_MEDIA_TYPE* pmt = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pmt, &fetched) != S_OK || pmt == nullptr) {
            if (pmt != nullptr) DeleteMediaType(pmt);
            break;
        }
        {
            CMediaType mt(*pmt);
            if (CheckInputType(&mt) == S_OK) AddOutputType(&mt, list);
        }
        DeleteMediaType(pmt);
    }
    out->SetOutputTypes(list);
    pEnum->Release();
    return S_OK;
}

AM_MEDIA_TYPE* CKvFrameRate::UpdateOutputType() {
    if (m_pInput == nullptr || m_pOutput == nullptr || !m_pInput->IsConnected() || !m_pOutput->IsConnected())
        return nullptr;
    // Runs for every output sample: the decision is made on the connection types themselves and
    // a copy is made only when the output type has to change.
    const CMediaType& input = m_pInput->CurrentMediaType();
    const CMediaType& output = m_pOutput->CurrentMediaType();
    const VIDEOINFOHEADER* iv = VideoInfoOf(&input);
    const VIDEOINFOHEADER* ov = VideoInfoOf(&output);
    if (iv == nullptr || ov == nullptr) return nullptr;
    const VIDEOINFOHEADER2* iv2 = VideoInfo2Of(&input);
    const VIDEOINFOHEADER2* ov2 = VideoInfo2Of(&output);

    bool aspect = false;
    DWORD ix = 0, iy = 0;
    if (ov2 != nullptr) {
        DWORD ox = 0, oy = 0;
        GetPictureAspectRatio(&input, &ix, &iy);
        GetPictureAspectRatio(&output, &ox, &oy);
        aspect = ix != ox || iy != oy;
    }
    const bool interlace = ov2 != nullptr && iv2 != nullptr && iv2->dwInterlaceFlags != ov2->dwInterlaceFlags;
    const Settings s = ReadSettings();
    const REFERENCE_TIME wanted = s.conversionEnabled ? s.targetFrameDuration : iv->AvgTimePerFrame;
    const bool duration = ov->AvgTimePerFrame != wanted;
    const bool rects = !SameRect(iv->rcSource, ov->rcSource) || !SameRect(iv->rcTarget, ov->rcTarget);
    if (!aspect && !interlace && !duration && !rects) return nullptr;

    AM_MEDIA_TYPE* copy = CreateMediaType(&output);
    if (copy == nullptr) return nullptr;
    VIDEOINFOHEADER* cv = VideoInfoOf(copy);
    if (cv == nullptr) {
        DeleteMediaType(copy);
        return nullptr;
    }
    if (VIDEOINFOHEADER2* cv2 = VideoInfo2Of(copy)) {
        if (aspect) {
            cv2->dwPictAspectRatioX = ix;
            cv2->dwPictAspectRatioY = iy;
        }
        if (interlace) cv2->dwInterlaceFlags = iv2->dwInterlaceFlags;
    }
    cv->AvgTimePerFrame = wanted;
    if (rects) {
        cv->rcSource = iv->rcSource;
        cv->rcTarget = iv->rcTarget;
    }
    return copy;
}
