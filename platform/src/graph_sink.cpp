#include <chrono>
#include <cstring>

#include "platform/graph.h"

namespace kv::graph {

// The sink's own allocator: it can hand out the next buffer with a type
// attached, as a renderer announcing a format of its own does.
class SinkFilter::TypeAttachingAllocator : public CMemAllocator {
public:
    explicit TypeAttachingAllocator(HRESULT* phr) : CMemAllocator(L"Sink allocator", nullptr, phr) {}

    void AttachToNext(const CMediaType& type) {
        std::lock_guard<std::mutex> guard(m_typeLock);
        m_next = type;
    }

    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override {
        const HRESULT hr = CMemAllocator::GetBuffer(ppBuffer, pStartTime, pEndTime, dwFlags);
        if (FAILED(hr)) return hr;
        std::optional<CMediaType> next;
        {
            std::lock_guard<std::mutex> guard(m_typeLock);
            next.swap(m_next);
        }
        if (next.has_value()) (*ppBuffer)->SetMediaType(&*next);
        return hr;
    }

private:
    std::mutex m_typeLock;
    std::optional<CMediaType> m_next;
};

// ---------------------------------------------------------------------------
// SinkInputPin
// ---------------------------------------------------------------------------

SinkInputPin::SinkInputPin(SinkFilter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBaseInputPin(L"Sink input pin", pFilter, pLock, phr, L"In"), m_pSink(pFilter) {}

SinkInputPin::~SinkInputPin() = default;

STDMETHODIMP SinkInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPinConnection) {
        bool dynamic = false;
        {
            std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
            dynamic = m_pSink->m_dynamic;
        }
        if (dynamic) return GetInterface(static_cast<IPinConnection*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT SinkInputPin::CheckMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    std::function<bool(const CMediaType&)> accept;
    HRESULT refusal = VFW_E_TYPE_NOT_ACCEPTED;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        accept = m_pSink->m_accept;
        refusal = m_pSink->m_refusalCode;
    }
    const bool ok = accept ? accept(*pmt) : pmt->majortype != GUID_NULL;
    return ok ? S_OK : refusal;
}

HRESULT SinkInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CheckPointer(pMediaType, E_POINTER);
    std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
    if (iPosition < 0) return E_INVALIDARG;
    if (static_cast<size_t>(iPosition) >= m_pSink->m_offered.size()) return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_pSink->m_offered[static_cast<size_t>(iPosition)]);
}

HRESULT SinkInputPin::Inactive() {
    bool keep = false;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        keep = m_pSink->m_keepAcrossStop;
    }
    if (!keep) m_pSink->ReleaseHeldSamples();
    return CBaseInputPin::Inactive();
}

HRESULT SinkInputPin::BreakConnect() {
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        SafeRelease(m_pSink->m_notified);
    }
    return CBaseInputPin::BreakConnect();
}

STDMETHODIMP SinkInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    bool dynamic = false;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        dynamic = m_pSink->m_dynamic;
    }
    if (dynamic && m_Connected != nullptr && m_Connected == pConnector) {
        // The same upstream pin with a new type while connected.
        const HRESULT hr = CheckMediaType(static_cast<const CMediaType*>(pmt));
        if (hr != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
        const HRESULT hrSet = SetMediaType(static_cast<const CMediaType*>(pmt));
        if (FAILED(hrSet)) return hrSet;
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        m_pSink->m_dynamicReconnects++;
        return S_OK;
    }
    return CBaseInputPin::ReceiveConnection(pConnector, pmt);
}

STDMETHODIMP SinkInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    CAutoLock lock(m_pLock);
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        if (!m_pSink->m_offerAllocator) return VFW_E_NO_ALLOCATOR;
    }
    if (m_pSink->m_pOwnAllocator == nullptr) {
        HRESULT hr = S_OK;
        auto* alloc = new (std::nothrow) SinkFilter::TypeAttachingAllocator(&hr);
        if (alloc == nullptr) return E_OUTOFMEMORY;
        alloc->NonDelegatingAddRef();
        m_pSink->m_pOwnAllocator = alloc;
    }
    *ppAllocator = m_pSink->m_pOwnAllocator;
    (*ppAllocator)->AddRef();
    return S_OK;
}

STDMETHODIMP SinkInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    const HRESULT hr = CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
    pAllocator->AddRef();
    SafeRelease(m_pSink->m_notified);
    m_pSink->m_notified = pAllocator;
    m_pSink->m_notifiedReadOnly = bReadOnly;
    return hr;
}

STDMETHODIMP SinkInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
    if (!m_pSink->m_requirements.has_value()) return E_NOTIMPL;
    *pProps = *m_pSink->m_requirements;
    return S_OK;
}

STDMETHODIMP SinkInputPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK) {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        m_pSink->m_refused++;
        return hr;
    }
    std::function<HRESULT(IMediaSample*)> hook;
    HRESULT result = S_OK;
    bool hold = false;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        hook = m_pSink->m_hook;
        result = m_pSink->m_receiveResult;
        hold = m_pSink->m_hold;
    }
    if (hook) {
        hr = hook(pSample);
        if (hr != S_OK) return hr;
    }
    IMediaSample2* s2 = nullptr;
    const bool hasSample2 =
        SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) && s2 != nullptr;
    if (s2 != nullptr) s2->Release();
    m_pSink->Record(pSample, m_SampleProps, hasSample2);
    if (result == S_OK && hold) {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        try {
            m_pSink->m_held.push_back(pSample);
            pSample->AddRef();
        } catch (...) {
        }
    }
    return result;
}

STDMETHODIMP SinkInputPin::ReceiveCanBlock() {
    std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
    return m_pSink->m_canBlock;
}

STDMETHODIMP SinkInputPin::EndOfStream() {
    HANDLE event = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        m_pSink->m_eos++;
        event = m_pSink->m_eosEvent;
    }
    m_pSink->m_recordCv.notify_all();
    if (event != nullptr) SetEvent(event);
    m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP SinkInputPin::BeginFlush() {
    const HRESULT hr = CBaseInputPin::BeginFlush();
    bool keep = false;
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_configLock);
        keep = m_pSink->m_keepAcrossStop;
    }
    if (!keep) m_pSink->ReleaseHeldSamples();
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        m_pSink->m_beginFlush++;
    }
    m_pSink->m_recordCv.notify_all();
    return hr;
}

STDMETHODIMP SinkInputPin::EndFlush() {
    const HRESULT hr = CBaseInputPin::EndFlush();
    {
        std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
        m_pSink->m_endFlush++;
    }
    m_pSink->m_recordCv.notify_all();
    return hr;
}

STDMETHODIMP SinkInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    CBaseInputPin::NewSegment(tStart, tStop, dRate);
    std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
    try {
        m_pSink->m_segments.push_back(tStart);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP SinkInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    return CheckMediaType(static_cast<const CMediaType*>(pmt)) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP SinkInputPin::NotifyEndOfStream(HANDLE hNotifyEvent) {
    std::lock_guard<std::mutex> guard(m_pSink->m_recordLock);
    m_pSink->m_eosEvent = hNotifyEvent;
    return S_OK;
}

STDMETHODIMP SinkInputPin::IsEndPin() { return S_OK; }

STDMETHODIMP SinkInputPin::DynamicDisconnect() {
    CAutoLock lock(m_pLock);
    return DisconnectInternal();
}

// ---------------------------------------------------------------------------
// SinkFilter
// ---------------------------------------------------------------------------

SinkFilter::SinkFilter(REFCLSID clsid) : CBaseFilter(L"Graph sink", nullptr, &m_csFilter, clsid) {
    HRESULT hr = S_OK;
    m_pPin = new SinkInputPin(this, &m_csFilter, &hr);
}

SinkFilter::~SinkFilter() {
    ReleaseHeldSamples();
    SafeRelease(m_notified);
    delete m_pPin;
    if (m_pOwnAllocator != nullptr) m_pOwnAllocator->NonDelegatingRelease();
}

CBasePin* SinkFilter::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

void SinkFilter::SetAcceptPredicate(std::function<bool(const CMediaType&)> accept) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_accept = std::move(accept);
}

void SinkFilter::SetRefusalCode(HRESULT hr) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_refusalCode = hr;
}

void SinkFilter::SetOfferedTypes(std::vector<CMediaType> types) {
    {
        std::lock_guard<std::mutex> guard(m_configLock);
        m_offered = std::move(types);
    }
    m_pPin->IncrementTypeVersion();
}

void SinkFilter::SetOfferOwnAllocator(bool offer) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_offerAllocator = offer;
}

void SinkFilter::SetAllocatorRequirements(std::optional<ALLOCATOR_PROPERTIES> props) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_requirements = props;
}

void SinkFilter::SetDynamicReconnection(bool allow) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_dynamic = allow;
    m_pPin->m_bCanReconnectWhenActive = allow;
}

void SinkFilter::AttachTypeToNextBuffer(const CMediaType& type) {
    CAutoLock lock(&m_csFilter);
    if (m_pOwnAllocator == nullptr) {
        // Made now so that it is the one offered at connection.
        IMemAllocator* alloc = nullptr;
        if (FAILED(m_pPin->GetAllocator(&alloc)) || alloc == nullptr) return;
        alloc->Release();
    }
    if (m_pOwnAllocator != nullptr) m_pOwnAllocator->AttachToNext(type);
}

void SinkFilter::SetReceiveResult(HRESULT hr) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_receiveResult = hr;
}

void SinkFilter::SetHoldSamples(bool hold, bool keepAcrossStop) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_hold = hold;
    m_keepAcrossStop = keepAcrossStop;
}

void SinkFilter::ReleaseHeldSamples() {
    std::vector<IMediaSample*> held;
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        held.swap(m_held);
    }
    for (IMediaSample* s : held) s->Release();
}

size_t SinkFilter::HeldSampleCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_held.size();
}

void SinkFilter::SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_hook = std::move(hook);
}

void SinkFilter::SetReceiveCanBlock(HRESULT hr) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_canBlock = hr;
}

void SinkFilter::Record(IMediaSample* pSample, const AM_SAMPLE2_PROPERTIES& props, bool hasSample2) {
    ReceivedSample r;
    r.timeResult = pSample->GetTime(&r.start, &r.stop);
    r.syncPoint = pSample->IsSyncPoint() == S_OK;
    r.preroll = pSample->IsPreroll() == S_OK;
    r.discontinuity = pSample->IsDiscontinuity() == S_OK;
    r.hasSample2 = hasSample2;
    r.sampleFlags = props.dwSampleFlags;
    r.typeSpecificFlags = props.dwTypeSpecificFlags;
    r.streamId = props.dwStreamId;
    AM_MEDIA_TYPE* pmt = nullptr;
    if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
        r.hasType = true;
        r.type.Set(*pmt);
    }
    DeleteMediaType(pmt);
    r.size = props.cbBuffer;
    r.actual = props.lActual;
    // The base pin has checked lActual against the buffer.
    if (props.pbBuffer != nullptr && props.lActual > 0) {
        try {
            r.bytes.assign(props.pbBuffer, props.pbBuffer + props.lActual);
        } catch (...) {
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_recordLock);
        try {
            m_samples.push_back(std::move(r));
        } catch (...) {
        }
    }
    m_recordCv.notify_all();
}

std::vector<ReceivedSample> SinkFilter::Samples() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_samples;
}

size_t SinkFilter::SampleCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_samples.size();
}

bool SinkFilter::WaitForSamples(size_t n, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_recordLock);
    return m_recordCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_samples.size() >= n; });
}

int SinkFilter::EndOfStreamCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_eos;
}

bool SinkFilter::WaitForEndOfStream(DWORD ms) {
    std::unique_lock<std::mutex> lock(m_recordLock);
    return m_recordCv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_eos > 0; });
}

int SinkFilter::BeginFlushCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_beginFlush;
}

int SinkFilter::EndFlushCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_endFlush;
}

int SinkFilter::RefusedCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_refused;
}

int SinkFilter::DynamicReconnectCount() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_dynamicReconnects;
}

std::vector<REFERENCE_TIME> SinkFilter::SegmentStarts() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_segments;
}

IMemAllocator* SinkFilter::NotifiedAllocator() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    if (m_notified != nullptr) m_notified->AddRef();
    return m_notified;
}

BOOL SinkFilter::NotifiedReadOnly() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    return m_notifiedReadOnly;
}

void SinkFilter::ClearRecords() {
    std::lock_guard<std::mutex> guard(m_recordLock);
    m_samples.clear();
    m_eos = 0;
    m_beginFlush = 0;
    m_endFlush = 0;
    m_refused = 0;
    m_dynamicReconnects = 0;
    m_segments.clear();
}

}  // namespace kv::graph
