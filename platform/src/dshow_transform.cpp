#include <cstring>

#include "platform/dshow.h"

// ---------------------------------------------------------------------------
// CTransformFilter
// ---------------------------------------------------------------------------

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

CBasePin* CTransformFilter::GetPin(int n) {
    if (m_pInput == nullptr) {
        HRESULT hr = S_OK;
        m_pInput = kv::com::NewNoThrow<CTransformInputPin>(L"Transform input pin", this, &hr, L"In");
        if (m_pInput == nullptr) return nullptr;
        if (FAILED(hr)) {
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
        m_pOutput = kv::com::NewNoThrow<CTransformOutputPin>(L"Transform output pin", this, &hr, L"Out");
        if (m_pOutput == nullptr || FAILED(hr)) {
            delete m_pOutput;
            m_pOutput = nullptr;
            delete m_pInput;
            m_pInput = nullptr;
            return nullptr;
        }
    }
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lck(&m_csFilter);
    HRESULT hr = NOERROR;
    bool startedHere = false;
    if (m_State.load() == State_Paused) {
        // Nothing to start.
    } else if (m_pInput == nullptr || !m_pInput->IsConnected()) {
        // Nothing will come in: tell downstream once.
        if (m_pOutput != nullptr && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
    } else if (m_pOutput == nullptr || !m_pOutput->IsConnected()) {
        // Nothing can go out; samples are refused by CheckStreaming.
    } else if (m_State.load() == State_Stopped && !m_bStreamingStarted) {
        CAutoLock lck2(&m_csReceive);
        // Streaming state belongs to the receive lock.
        m_bSampleSkipped = FALSE;
        m_bQualityChanged = FALSE;
        hr = StartStreaming();
        if (SUCCEEDED(hr)) {
            m_bStreamingStarted = TRUE;
            startedHere = true;
        }
    }
    if (SUCCEEDED(hr)) {
        hr = CBaseFilter::Pause();
        if (FAILED(hr) && startedHere) {
            CAutoLock lck2(&m_csReceive);
            StopStreaming();
            m_bStreamingStarted = FALSE;
        }
    }
    return hr;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lck1(&m_csFilter);
    if (m_State.load() == State_Stopped) return NOERROR;
    // Whatever the connections are now, undo what the pause did: the pins are
    // made inactive and streaming is stopped.
    if (m_pInput != nullptr) m_pInput->Inactive();
    // A sample in progress may wait for an output buffer while holding the
    // receive lock; decommitting first lets that wait fail instead of
    // blocking the stop.
    if (m_pOutput != nullptr && m_pOutput->m_pAllocator != nullptr) {
        m_pOutput->m_pAllocator->Decommit();
    }
    // The receive lock waits for a sample in progress to finish.
    CAutoLock lck2(&m_csReceive);
    if (m_pOutput != nullptr) m_pOutput->Inactive();
    HRESULT hr = NOERROR;
    if (m_bStreamingStarted) {
        hr = StopStreaming();
        m_bStreamingStarted = FALSE;
    }
    m_State = State_Stopped;
    m_bEOSDelivered = FALSE;
    return hr;
}

HRESULT CTransformFilter::Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    CheckPointer(ppOutSample, E_POINTER);
    *ppOutSample = nullptr;
    if (m_pInput == nullptr || m_pOutput == nullptr) return E_UNEXPECTED;
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)) dwFlags |= AM_GBF_NOTASYNCPOINT;
    REFERENCE_TIME tStart = pProps->tStart;
    REFERENCE_TIME tStop = pProps->tStop;
    IMediaSample* pOutSample = nullptr;
    HRESULT hr =
        m_pOutput->GetDeliveryBuffer(&pOutSample, (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &tStart : nullptr,
                                     (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &tStop : nullptr, dwFlags);
    if (FAILED(hr)) return hr;
    if (pOutSample == nullptr) return E_UNEXPECTED;

    IMediaSample2* pOutSample2 = nullptr;
    if (SUCCEEDED(pOutSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pOutSample2))) &&
        pOutSample2 != nullptr) {
        constexpr DWORD kCopied = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
        AM_SAMPLE2_PROPERTIES outProps;
        std::memset(&outProps, 0, sizeof(outProps));
        hr = pOutSample2->GetProperties(kCopied, reinterpret_cast<BYTE*>(&outProps));
        if (SUCCEEDED(hr)) {
            outProps.cbData = kCopied;
            outProps.dwTypeSpecificFlags = pProps->dwTypeSpecificFlags;
            // A type the output buffer already carries stays; the input's own
            // type change is not the output's.
            outProps.dwSampleFlags =
                (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) | (pProps->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
            outProps.tStart = pProps->tStart;
            outProps.tStop = pProps->tStop;
            hr = pOutSample2->SetProperties(kCopied, reinterpret_cast<const BYTE*>(&outProps));
        }
        pOutSample2->Release();
        if (FAILED(hr)) {
            pOutSample->Release();
            return hr;
        }
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) m_bSampleSkipped = FALSE;
    } else {
        if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) {
            pOutSample->SetTime(&tStart, (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &tStop : nullptr);
        }
        if (pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) pOutSample->SetSyncPoint(TRUE);
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
            pOutSample->SetDiscontinuity(TRUE);
            m_bSampleSkipped = FALSE;
        }
        if (pProps->dwSampleFlags & AM_SAMPLE_PREROLL) pOutSample->SetPreroll(TRUE);
    }
    if (pSample != nullptr) {
        LONGLONG mediaStart = 0;
        LONGLONG mediaEnd = 0;
        if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == NOERROR) {
            pOutSample->SetMediaTime(&mediaStart, &mediaEnd);
        }
    }
    *ppOutSample = pOutSample;
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    if (pProps->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(pSample);
    IMediaSample* pOutSample = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, pOutSample);
    if (FAILED(hr)) {
        // The transform's error goes upstream.
    } else if (hr == NOERROR) {
        hr = m_pOutput->Deliver(pOutSample);
        m_bSampleSkipped = FALSE;
    } else {
        // S_FALSE: this sample is not delivered.
        m_bSampleSkipped = TRUE;
        hr = NOERROR;
    }
    pOutSample->Release();
    return hr;
}

HRESULT CTransformFilter::EndOfStream() {
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    return m_pOutput->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush() {
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------
// CTransformInputPin
// ---------------------------------------------------------------------------

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    const HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out != nullptr && out->IsConnected()) {
        return m_pTransformFilter->CheckTransform(pmt, &out->CurrentMediaType());
    }
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* pmt) {
    const HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, pmt);
}

HRESULT CTransformInputPin::CheckStreaming() {
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out == nullptr || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
    CAutoLock lck(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || out == nullptr || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lck(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || out == nullptr || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    const HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------
// CTransformOutputPin
// ---------------------------------------------------------------------------

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

CTransformOutputPin::~CTransformOutputPin() { delete m_pPosition; }

STDMETHODIMP CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking || riid == IID_IMediaPosition) {
        *ppv = nullptr;
        CPosPassThru* position = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_csPosition);
            if (m_pPosition == nullptr && m_pTransformFilter->m_pInput != nullptr) {
                HRESULT hr = S_OK;
                // Aggregated into this pin: its interfaces count on the pin, and so on the filter.
                m_pPosition = kv::com::NewNoThrow<CPosPassThru>(L"Transform position pass-through", GetOwner(), &hr,
                                                                static_cast<IPin*>(m_pTransformFilter->m_pInput));
                if (m_pPosition != nullptr && FAILED(hr)) {
                    delete m_pPosition;
                    m_pPosition = nullptr;
                }
                if (m_pPosition == nullptr) return E_OUTOFMEMORY;
            }
            position = m_pPosition;
        }
        if (position == nullptr) return E_NOINTERFACE;
        return position->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (in == nullptr || !in->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = CBaseOutputPin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    const HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut) {
    CheckPointer(pmtOut, E_POINTER);
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (in == nullptr || !in->IsConnected()) return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut) {
    const HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (in == nullptr || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

STDMETHODIMP CTransformOutputPin::Notify(IBaseFilter* /*pSender*/, Quality q) {
    const HRESULT hr = m_pTransformFilter->AlterQuality(q);
    if (hr != S_FALSE) return hr;
    if (m_pTransformFilter->m_pInput == nullptr) return VFW_E_NOT_FOUND;
    return m_pTransformFilter->m_pInput->PassNotify(q);
}
