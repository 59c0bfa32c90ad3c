// Format changes: the input pin taking a new type from its upstream pin, and the output pin
// renegotiating with its downstream pin while the filter is active.
#include <climits>

#include "KvFrameRate.h"

namespace {

// Holds a critical section for a scope when asked to.
class ConditionalLock {
public:
    ConditionalLock(CCritSec* cs, bool take) : m_cs(take ? cs : nullptr) {
        if (m_cs != nullptr) m_cs->Lock();
    }
    ~ConditionalLock() {
        if (m_cs != nullptr) m_cs->Unlock();
    }
    ConditionalLock(const ConditionalLock&) = delete;
    ConditionalLock& operator=(const ConditionalLock&) = delete;

private:
    CCritSec* m_cs;
};

bool IsRecoverable(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

}  // namespace

// ================================================================================================
// Input pin: a new type from the pin already connected, or a first connection
// ================================================================================================

STDMETHODIMP CFlexTransformInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);

    if (m_Connected != nullptr && m_Connected != pConnector) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    const bool wasConnected = m_Connected != nullptr;

    HRESULT hr;
    if (!wasConnected) {
        hr = CheckConnect(pConnector);
        if (FAILED(hr)) {
            BreakConnect();
            return hr;
        }
    }

    CMediaType mt(*pmt);
    hr = mt.cbFormat == pmt->cbFormat ? CheckMediaType(&mt) : E_OUTOFMEMORY;
    if (hr != S_OK) {
        // A refused change leaves a live connection as it was: its output types and allocator stay.
        if (!wasConnected) BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }

    if (!wasConnected) {
        m_Connected = pConnector;
        m_Connected->AddRef();
    }

    {
        // While pictures may flow, the held picture and engines that the new type releases must
        // not be pulled from under a running Receive.
        ConditionalLock receive(&m_pKvFilter->m_csReceive, !IsStopped());
        hr = SetMediaType(&mt);
        if (SUCCEEDED(hr)) hr = CompleteConnect(pConnector);
        if (FAILED(hr)) {
            m_Connected->Release();
            m_Connected = nullptr;
            BreakConnect();
            return hr;
        }
    }
    // No upstream filter here needs its allocator re-committed for a new type.
    return S_OK;
}

// ================================================================================================
// Output pin: renegotiation while the filter is active
// ================================================================================================

HRESULT CFlexTransformOutputPin::ReconnectOutput() {
    CAutoLock lock(m_pLock);
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    if (FAILED(AgreeOutputType(m_Connected))) return S_FALSE;

    IMediaSample* sample = nullptr;
    HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (hr != S_OK) {
        if (sample != nullptr) sample->Release();
        return hr;
    }
    if (sample == nullptr) return E_UNEXPECTED;

    CFlexTransformInputPin* in = m_pKvFilter->InputPin();
    const CMediaType& inType = in->CurrentMediaType();

    AM_MEDIA_TYPE* attached = nullptr;
    if (sample->GetMediaType(&attached) == S_OK && attached != nullptr) {
        // The downstream allocator announces a format of its own (a surface with its own stride).
        CMediaType mt(*attached);
        const bool whole = mt.cbFormat == attached->cbFormat;
        DeleteMediaType(attached);
        if (!whole || m_pKvFilter->CheckTransform(&inType, &mt) != S_OK) {
            sample->Release();
            return S_FALSE;
        }
        SetMediaType(&mt);
        sample->Release();
        return S_OK;
    }
    if (attached != nullptr) DeleteMediaType(attached);

    // Otherwise the buffer size tells the row length the downstream allocator has in mind.
    CMediaType mt(m_mt);
    BITMAPINFOHEADER* bmi = mt.cbFormat == m_mt.cbFormat ? GetBitmapInfoHeader(&mt) : nullptr;
    const int64_t size = sample->GetSize();
    const int64_t h = bmi != nullptr ? (bmi->biHeight < 0 ? -static_cast<int64_t>(bmi->biHeight) : bmi->biHeight) : 0;
    int64_t width = 0;
    if (bmi != nullptr && h > 0 && size > 0) {
        if (mt.subtype == MEDIASUBTYPE_YV12 || mt.subtype == MEDIASUBTYPE_IYUV) {
            width = (2 * size / 3) / h;
        } else {
            const int64_t bytesPerPixel = bmi->biBitCount / 8;
            if (bytesPerPixel > 0) width = (size / h) / bytesPerPixel;
        }
    }
    if (width <= 0 || width > INT32_MAX || size > INT32_MAX) {
        sample->Release();
        return S_FALSE;
    }
    bmi->biWidth = static_cast<LONG>(width);
    bmi->biSizeImage = static_cast<DWORD>(size);
    mt.lSampleSize = static_cast<ULONG>(size);
    if (m_pKvFilter->CheckTransform(&inType, &mt) != S_OK) {
        sample->Release();
        return S_FALSE;
    }
    SetMediaType(&mt);
    sample->Release();
    return S_OK;
}

HRESULT CFlexTransformOutputPin::AgreeOutputType(IPin* pReceivePin) {
    CheckPointer(pReceivePin, E_POINTER);
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    const int peerPass = m_bTryMyTypesFirst ? 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        IEnumMediaTypes* pEnum = nullptr;
        const HRESULT got = pass == peerPass ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        if (FAILED(got) || pEnum == nullptr) continue;
        const HRESULT hr = TryOutputTypes(pReceivePin, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) return S_OK;
        if (!IsRecoverable(hr)) result = hr;
    }
    return result;
}

HRESULT CFlexTransformOutputPin::TryOutputTypes(IPin* pReceivePin, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT remembered = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pmt = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pmt, &fetched) != S_OK || pmt == nullptr) {
            if (pmt != nullptr) DeleteMediaType(pmt);
            return FAILED(remembered) ? remembered : VFW_E_NO_ACCEPTABLE_TYPES;
        }
        {
            CMediaType mt(*pmt);
            hr = mt.cbFormat == pmt->cbFormat ? AttemptOutputConnection(pReceivePin, &mt) : E_OUTOFMEMORY;
        }
        if (FAILED(hr) && !IsRecoverable(hr) && remembered == S_OK) remembered = hr;
        DeleteMediaType(pmt);
        if (hr == S_OK) return S_OK;
    }
}

HRESULT CFlexTransformOutputPin::AttemptOutputConnection(IPin* pReceivePin, const CMediaType* pmt) {
    if (IsStopped()) return AttemptConnection(pReceivePin, pmt);

    // A dynamic reconnection to the pin the output is already connected to.
    if (pReceivePin != m_Connected) return E_FAIL;
    if (CheckMediaType(pmt) != S_OK) return E_FAIL;
    IPinConnection* pc = nullptr;
    if (FAILED(pReceivePin->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&pc))) || pc == nullptr)
        return E_FAIL;
    const HRESULT accepted = pc->DynamicQueryAccept(pmt);
    pc->Release();
    if (accepted != S_OK) return E_FAIL;

    HRESULT hr = pReceivePin->ReceiveConnection(this, pmt);
    if (FAILED(hr)) return hr;
    hr = SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    if (m_pInputPin == nullptr || m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;

    ALLOCATOR_PROPERTIES props{};
    m_pInputPin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0) props.cbAlign = 1;
    hr = m_pAllocator->Decommit();
    if (FAILED(hr)) return hr;
    hr = DecideBufferSize(m_pAllocator, &props);
    if (FAILED(hr)) return hr;
    hr = m_pAllocator->Commit();
    if (FAILED(hr)) return hr;
    return m_pInputPin->NotifyAllocator(m_pAllocator, FALSE);
}
