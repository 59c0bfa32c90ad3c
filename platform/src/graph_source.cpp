/*
 * Builds video media types and feeds pictures or ready-made samples into a filter graph through a
 * source filter with one output pin. Push takes a buffer from the pin's allocator, fills and marks
 * it, and delivers it. PlainSample can wrap such a sample so that downstream finds only
 * IMediaSample on it. Two locks divide the work: m_configLock guards the types and buffer wishes
 * that the pin reads while connecting, and m_pushLock keeps deliveries from overlapping. A
 * begin-flush stays outside m_pushLock, because it has to reach a push that is blocked while
 * holding it.
 */
#include <cstring>

#include "platform/graph.h"

namespace kv::graph {

namespace {

// The bytes of a width x |height| picture of bits per pixel, formed so that
// nothing can overflow: -1 when the size describes no picture (width of 0 or
// below, height 0, no bits) or its bytes do not fit 31 bits.
int64_t ImageBytes(LONG width, LONG height, WORD bits) {
    const int64_t w = width;
    // Widened before the sign is changed: the lowest LONG, -2147483648, has no positive
    // counterpart in 32 bits. A negative height is a top-down bitmap and takes as many bytes as a
    // positive one.
    const int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
    if (w <= 0 || h == 0 || bits == 0) return -1;
    // w * h is below 2^62; the bytes fit 31 bits only when w * h * bits does.
    const int64_t pixels = w * h;
    // Dividing the limit instead of multiplying the pixels keeps the test itself from overflowing.
    // At 12 bits the limit is 17179869176 / 12 = 1431655764 pixels.
    if (pixels > INT64_C(8) * INT32_MAX / bits) return -1;
    // Multiplied before dividing so that 12-bit formats come out whole: 1920 x 1080 is 2073600
    // pixels, times 12 is 24883200 bits, or 3110400 bytes.
    const int64_t bytes = pixels * bits / 8;
    // A picture smaller than one byte, such as 1 x 1 at 1 bit, divides down to 0 and is refused as
    // well.
    return bytes > 0 && bytes <= INT32_MAX ? bytes : -1;
}

// The picture size a video type describes: biSizeImage when set, else from
// the bitmap header; 0 for a type without a video format block, -1 for a
// picture whose size cannot be formed.
int64_t PictureBytes(const CMediaType& mt) {
    // Points into the format block of mt, so it may be used only while mt is alive and unchanged.
    const BITMAPINFOHEADER* bih = nullptr;
    // The block length is tested before the cast, so a type that names this format but carries a
    // short block is not read past its end.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat != nullptr) {
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    } else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
               mt.pbFormat != nullptr) {
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    }
    if (bih == nullptr) return 0;
    // A biSizeImage above 31 bits is not an error here; the size is then worked out from the
    // dimensions.
    if (bih->biSizeImage > 0 && bih->biSizeImage <= INT32_MAX) return bih->biSizeImage;
    return ImageBytes(bih->biWidth, bih->biHeight, bih->biBitCount);
}

}  // namespace

// Describes one uncompressed picture size as a media type, with the VIDEOINFOHEADER2 layout when
// info2 is set and VIDEOINFOHEADER otherwise. interlaceFlags has a place only in the former and is
// dropped for the latter.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, bool info2, REFERENCE_TIME avgTimePerFrame,
                     DWORD interlaceFlags) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = subtype;
    // The depth for any subtype not listed below, so a new packed or planar format must be added
    // here or its sizes come out wrong.
    WORD bits = 32;
    if (subtype == MEDIASUBTYPE_YV12 || subtype == MEDIASUBTYPE_IYUV || subtype == MEDIASUBTYPE_NV12) {
        bits = 12;
    } else if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) {
        bits = 16;
    }
    const int64_t h = height < 0 ? -static_cast<int64_t>(height) : height;
    const int64_t bytes = ImageBytes(width, height, bits);
    // Dimensions that describe no picture still yield a type, with an image size of 0; the
    // function has no failure result.
    const DWORD sizeImage = bytes > 0 ? static_cast<DWORD>(bytes) : 0;
    BITMAPINFOHEADER bih{};
    bih.biSize = sizeof(BITMAPINFOHEADER);
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    bih.biCompression = FourccFromMediaSubtype(subtype);
    bih.biSizeImage = sizeImage;
    if (info2) {
        VIDEOINFOHEADER2 vih{};
        vih.AvgTimePerFrame = avgTimePerFrame;
        vih.dwInterlaceFlags = interlaceFlags;
        // The aspect ratio is that of the picture itself, which means square pixels. Both terms
        // are kept at 1 or more.
        vih.dwPictAspectRatioX = static_cast<DWORD>(width > 0 ? width : 1);
        vih.dwPictAspectRatioY = static_cast<DWORD>(h > 0 ? h : 1);
        vih.bmiHeader = bih;
        mt.formattype = FORMAT_VideoInfo2;
        mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    } else {
        VIDEOINFOHEADER vih{};
        vih.AvgTimePerFrame = avgTimePerFrame;
        vih.bmiHeader = bih;
        mt.formattype = FORMAT_VideoInfo;
        mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    }
    mt.SetSampleSize(sizeImage);
    mt.bTemporalCompression = FALSE;
    return mt;
}

// ---------------------------------------------------------------------------
// SourceOutputPin
// ---------------------------------------------------------------------------

SourceOutputPin::SourceOutputPin(SourceFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseOutputPin(L"Source output pin", pFilter, pLock, phr, L"Out"), m_pSource(pFilter) {}

// Accept-any is looked at first and bypasses the list. Otherwise the proposed type must equal one
// of the listed types; a partial match is not enough.
HRESULT SourceOutputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // SetMediaTypes may replace the list from another thread, so the lock is held for the whole
    // walk.
    std::lock_guard<std::mutex> guard(m_pSource->m_configLock);
    if (m_pSource->m_acceptAny) return S_OK;
    for (const CMediaType& t : m_pSource->m_types) {
        if (t == *pmt) return S_OK;
    }
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers the types in list order. Running past the end gives VFW_S_NO_MORE_ITEMS, which is a
// success code, so SUCCEEDED alone does not tell that a type was returned.
HRESULT SourceOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    std::lock_guard<std::mutex> guard(m_pSource->m_configLock);
    if (iPosition < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= m_pSource->m_types.size()) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pSource->m_types[static_cast<size_t>(iPosition)]);
}

// The buffer size comes from the first source that gives a positive one: the size set by
// SetBufferRequest, the picture of the connected type, its fixed sample size, and at last a single
// byte.
HRESULT SourceOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProps, E_POINTER);
    LONG count = 0;
    LONG size = 0;
    {
        // Both values are copied out together and the lock is dropped before the allocator is
        // called.
        std::lock_guard<std::mutex> guard(m_pSource->m_configLock);
        count = m_pSource->m_bufferCount;
        size = m_pSource->m_bufferSize;
    }
    if (size <= 0) {
        const int64_t picture = PictureBytes(m_mt);
        // A picture no buffer can hold is no type to stream.
        if (picture < 0) return VFW_E_INVALIDMEDIATYPE;
        // The cast loses nothing, since PictureBytes keeps its results within 31 bits.
        size = static_cast<LONG>(picture);
        if (size <= 0 && m_mt.bFixedSizeSamples && m_mt.lSampleSize > 0 && m_mt.lSampleSize <= INT32_MAX) {
            size = static_cast<LONG>(m_mt.lSampleSize);
        }
        if (size <= 0) size = 1;
    }
    // The incoming wishes are only ever raised. With 4 buffers already asked for and a count of 2
    // set here, the request stays at 4.
    ALLOCATOR_PROPERTIES request = *pProps;
    if (request.cBuffers < count) request.cBuffers = count;
    if (request.cbBuffer < size) request.cbBuffer = size;
    if (request.cbAlign <= 0) request.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    // The allocator may grant fewer buffers than requested as long as there is one, but each must
    // hold the size needed here. A larger size that came in through pProps is not insisted on.
    if (actual.cBuffers < 1 || actual.cbBuffer < size) return E_FAIL;
    return S_OK;
}

// ---------------------------------------------------------------------------
// SourceFilter
// ---------------------------------------------------------------------------

SourceFilter::SourceFilter(std::vector<CMediaType> types, REFCLSID clsid)
    : CBaseFilter(L"Graph source", nullptr, &m_csFilter, clsid), m_types(std::move(types)) {
    HRESULT hr = S_OK;
    // The pin shares the filter's lock, and the filter owns it through this plain pointer until
    // the destructor deletes it.
    m_pPin = new SourceOutputPin(this, &m_csFilter, &hr);
}

SourceFilter::~SourceFilter() { delete m_pPin; }

CBasePin* SourceFilter::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

STDMETHODIMP SourceFilter::Stop() {
    // The filter lock is kept until the push is over, so no connection
    // change on this source overlaps it either.
    CAutoLock lock(&m_csFilter);
    // The base class stop comes before the wait below. In the DirectShow base classes it decommits
    // the pin's allocator, which wakes a Push waiting for a buffer; waiting for the push lock
    // first could wait for a Push that nothing wakes.
    const HRESULT hr = CBaseFilter::Stop();
    // Taken only to wait until a delivery in progress has left.
    std::lock_guard<std::mutex> push(m_pushLock);
    return hr;
}

void SourceFilter::SetAcceptAnyType(bool any) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_acceptAny = any;
}

// A size of 0 or less leaves the choice to DecideBufferSize. The values count at the next buffer
// negotiation, not for buffers already agreed.
void SourceFilter::SetBufferRequest(LONG count, LONG size) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_bufferCount = count;
    m_bufferSize = size;
}

void SourceFilter::SetMediaTypes(std::vector<CMediaType> types) {
    {
        std::lock_guard<std::mutex> guard(m_configLock);
        m_types = std::move(types);
    }
    // Tells enumerators handed out earlier that their list is out of date. It follows the swap, so
    // whoever enumerates again finds the new types.
    m_pPin->IncrementTypeVersion();
}

// Copies one picture into a downstream buffer and delivers it. The sample reference taken here is
// released on every path once the buffer has been obtained.
HRESULT SourceFilter::Push(const SourcePicture& picture) {
    std::lock_guard<std::mutex> push(m_pushLock);
    IMediaSample* pSample = nullptr;
    REFERENCE_TIME start = picture.start;
    REFERENCE_TIME stop = picture.stop;
    // A stop time without a start time is not passed on; hasStop counts only together with
    // hasTime.
    HRESULT hr = m_pPin->GetDeliveryBuffer(&pSample, picture.hasTime ? &start : nullptr,
                                           picture.hasTime && picture.hasStop ? &stop : nullptr, 0);
    if (FAILED(hr)) return hr;
    if (pSample == nullptr) return E_UNEXPECTED;

    BYTE* buffer = nullptr;
    pSample->GetPointer(&buffer);
    const LONG size = pSample->GetSize();
    // A picture that does not fit is refused whole, never cut. A negative reported size counts as
    // no room.
    if (picture.bytes.size() > static_cast<size_t>(size < 0 ? 0 : size)) {
        pSample->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    // The copy is skipped for an empty picture, whose data pointer may be null.
    if (!picture.bytes.empty()) std::memcpy(buffer, picture.bytes.data(), picture.bytes.size());
    pSample->SetActualDataLength(static_cast<LONG>(picture.bytes.size()));
    // Buffers are reused, so times and flags are written even when unset; otherwise values from an
    // earlier picture could remain.
    pSample->SetTime(picture.hasTime ? &start : nullptr, picture.hasTime && picture.hasStop ? &stop : nullptr);
    pSample->SetSyncPoint(picture.syncPoint ? TRUE : FALSE);
    pSample->SetPreroll(picture.preroll ? TRUE : FALSE);
    pSample->SetDiscontinuity(picture.discontinuity ? TRUE : FALSE);
    if (picture.mediaType.has_value()) {
        CMediaType attached(*picture.mediaType);
        hr = pSample->SetMediaType(&attached);
        if (FAILED(hr)) {
            pSample->Release();
            return hr;
        }
    }
    // The extended properties are touched only for values other than the defaults. A sample
    // without IMediaSample2 then fails the push.
    if (picture.typeSpecificFlags != 0 || picture.streamId != AM_STREAM_MEDIA) {
        IMediaSample2* s2 = nullptr;
        hr = pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2));
        if (SUCCEEDED(hr) && s2 != nullptr) {
            // Covers the fields before pbBuffer, so writing them back cannot replace the buffer
            // pointer or its size.
            constexpr DWORD kFields = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
            AM_SAMPLE2_PROPERTIES props{};
            // Read first and then changed, so the length, times and flags set above survive the
            // write.
            hr = s2->GetProperties(kFields, reinterpret_cast<BYTE*>(&props));
            if (SUCCEEDED(hr)) {
                props.dwTypeSpecificFlags = picture.typeSpecificFlags;
                props.dwStreamId = picture.streamId;
                hr = s2->SetProperties(kFields, reinterpret_cast<const BYTE*>(&props));
            }
            s2->Release();
        }
        if (FAILED(hr)) {
            pSample->Release();
            return hr;
        }
    }

    if (picture.withoutSample2) {
        auto* plain = new (std::nothrow) PlainSample(pSample, picture.claimedLength);
        // The wrapper holds its own reference to the sample. If the wrapper could not be made,
        // this release gives the buffer back.
        pSample->Release();
        if (plain == nullptr) return E_OUTOFMEMORY;
        hr = m_pPin->Deliver(plain);
        plain->Release();
        return hr;
    }
    hr = m_pPin->Deliver(pSample);
    pSample->Release();
    return hr;
}

// Delivers the caller's sample as it is, with no copy and no size check. The caller keeps its own
// reference.
HRESULT SourceFilter::PushSample(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    std::lock_guard<std::mutex> push(m_pushLock);
    return m_pPin->Deliver(pSample);
}

// The push lock places the end of stream after any picture still being delivered.
HRESULT SourceFilter::DeliverEndOfStream() {
    std::lock_guard<std::mutex> push(m_pushLock);
    return m_pPin->DeliverEndOfStream();
}

HRESULT SourceFilter::DeliverBeginFlush() {
    // Not under the push lock: a flush is what frees a push blocked downstream.
    return m_pPin->DeliverBeginFlush();
}

HRESULT SourceFilter::DeliverEndFlush() {
    // Waits until the push that the begin-flush freed has returned.
    std::lock_guard<std::mutex> push(m_pushLock);
    return m_pPin->DeliverEndFlush();
}

HRESULT SourceFilter::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    std::lock_guard<std::mutex> push(m_pushLock);
    return m_pPin->DeliverNewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------
// PlainSample
// ---------------------------------------------------------------------------

PlainSample::PlainSample(IMediaSample* inner, LONG claimedLength) : m_inner(inner), m_claimed(claimedLength) {
    if (m_inner != nullptr) m_inner->AddRef();
}

PlainSample::PlainSample(LONG size, LONG claimedLength) : m_claimed(claimedLength) {
    if (size < 0) size = 0;
    // m_own keeps a pointer to these bytes, so the vector must not be resized afterwards.
    m_buffer.assign(static_cast<size_t>(size), 0);
    HRESULT hr = S_OK;
    m_own = new CMediaSample(L"Plain sample", nullptr, &hr, m_buffer.data(), size);
    // Two references are taken on the same sample, one for m_own and one for m_inner, and the
    // destructor gives back each.
    m_own->AddRef();
    m_inner = m_own;
    m_inner->AddRef();
}

PlainSample::~PlainSample() {
    SafeRelease(m_inner);
    if (m_own != nullptr) m_own->Release();
}

// Any other interface is refused, IMediaSample2 included, which is what makes a receiver take its
// plain IMediaSample path.
STDMETHODIMP PlainSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        *ppv = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) PlainSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) PlainSample::Release() {
    // The count is kept in a local because the object is gone after the delete.
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

STDMETHODIMP PlainSample::GetPointer(BYTE** ppBuffer) { return m_inner->GetPointer(ppBuffer); }
STDMETHODIMP_(LONG) PlainSample::GetSize() { return m_inner->GetSize(); }
STDMETHODIMP PlainSample::GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) { return m_inner->GetTime(s, e); }
STDMETHODIMP PlainSample::SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) { return m_inner->SetTime(s, e); }
STDMETHODIMP PlainSample::IsSyncPoint() { return m_inner->IsSyncPoint(); }
STDMETHODIMP PlainSample::SetSyncPoint(BOOL b) { return m_inner->SetSyncPoint(b); }
STDMETHODIMP PlainSample::IsPreroll() { return m_inner->IsPreroll(); }
STDMETHODIMP PlainSample::SetPreroll(BOOL b) { return m_inner->SetPreroll(b); }
STDMETHODIMP_(LONG) PlainSample::GetActualDataLength() {
    // A claimed length of 0 or more hides the real one: a claim of 5000 is reported even if the
    // inner sample holds 3000 bytes. A negative claim shows the real length.
    return m_claimed >= 0 ? m_claimed : m_inner->GetActualDataLength();
}
STDMETHODIMP PlainSample::SetActualDataLength(LONG l) {
    const HRESULT hr = m_inner->SetActualDataLength(l);
    // Once a new length has been accepted the claim is dropped; after a failure it stays.
    if (SUCCEEDED(hr)) m_claimed = -1;
    return hr;
}
STDMETHODIMP PlainSample::GetMediaType(AM_MEDIA_TYPE** pp) { return m_inner->GetMediaType(pp); }
STDMETHODIMP PlainSample::SetMediaType(AM_MEDIA_TYPE* p) { return m_inner->SetMediaType(p); }
STDMETHODIMP PlainSample::IsDiscontinuity() { return m_inner->IsDiscontinuity(); }
STDMETHODIMP PlainSample::SetDiscontinuity(BOOL b) { return m_inner->SetDiscontinuity(b); }
STDMETHODIMP PlainSample::GetMediaTime(LONGLONG* s, LONGLONG* e) { return m_inner->GetMediaTime(s, e); }
STDMETHODIMP PlainSample::SetMediaTime(LONGLONG* s, LONGLONG* e) { return m_inner->SetMediaTime(s, e); }

}  // namespace kv::graph
