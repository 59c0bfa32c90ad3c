// The filter's pins, its input allocator and the enumerator of offered output types.
#include <new>

#include "KvFrameRate.h"

// ================================================================================================
// CFrameRateMemAllocator
// ================================================================================================

CFrameRateMemAllocator::CFrameRateMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CMemAllocator(pName, pUnk, phr) {}

CFrameRateMemAllocator::~CFrameRateMemAllocator() = default;

// Raises the request in place, so the caller's own structure changes: a request for 1 buffer goes
// to the base class as 2, while one for 5 passes untouched.
STDMETHODIMP CFrameRateMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    // The filter holds one input picture while it waits for the next one, so upstream must always
    // have a second buffer to fill.
    if (pRequest != nullptr && pRequest->cBuffers < 2) pRequest->cBuffers = 2;
    return CMemAllocator::SetProperties(pRequest, pActual);
}

STDMETHODIMP CFrameRateMemAllocator::Decommit() { return CMemAllocator::Decommit(); }

// ================================================================================================
// CEnumMediaTypesArray
// ================================================================================================

CEnumMediaTypesArray* CEnumMediaTypesArray::Create(const std::vector<CMediaType>& types, LONG position) {
    // A null result stands for lack of memory whatever the step that failed; EnumMediaTypes and
    // Clone both turn it into E_OUTOFMEMORY. On success no reference is added, so the count the
    // object starts with belongs to the caller.
    if (!kv::com::AllocationAllowed(kv::com::kAllocObject)) return nullptr;
    CEnumMediaTypesArray* e = new (std::nothrow) CEnumMediaTypesArray();
    if (e == nullptr) return nullptr;
    // Copying the vector can throw, and an exception must not cross the COM methods that call
    // this, so it becomes a null result here.
    try {
        e->m_types = types;
    } catch (const std::bad_alloc&) {
        delete e;
        return nullptr;
    }
    // A copy that lost its format block could not be handed out as the type it stands for.
    for (size_t i = 0; i < types.size(); ++i) {
        if (e->m_types[i].cbFormat != types[i].cbFormat) {
            delete e;
            return nullptr;
        }
    }
    const LONG count = static_cast<LONG>(e->m_types.size());
    // Keeps 0 <= m_position <= count, which Next and Skip rely on. With 3 types, -1 becomes 0 and
    // 7 becomes 3; 3 itself is valid and means that nothing is left, as when an exhausted
    // enumerator is cloned.
    e->m_position = position < 0 ? 0 : (position > count ? count : position);
    return e;
}

STDMETHODIMP CEnumMediaTypesArray::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypesArray::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypesArray::Release() {
    // The new count is kept in a local because the member no longer exists once the object has
    // deleted itself.
    const LONG n = --m_cRef;
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
}

STDMETHODIMP CEnumMediaTypesArray::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    // Without pcFetched a caller asking for several types could not learn how many entries were
    // filled. For a single type the return code alone tells.
    if (pcFetched == nullptr && cMediaTypes > 1) return E_INVALIDARG;
    if (pcFetched != nullptr) *pcFetched = 0;
    if (cMediaTypes == 0) return S_OK;

    const LONG count = static_cast<LONG>(m_types.size());
    ULONG fetched = 0;
    // With 3 types and m_position 2, a request for 2 stores one pointer, sets *pcFetched to 1 and
    // returns S_FALSE. If an allocation or copy fails, the position stays on that type, so the
    // next call tries it again. The caller owns each returned structure and its format block.
    while (fetched < cMediaTypes && m_position < count) {
        AM_MEDIA_TYPE* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (pmt == nullptr) break;
        if (FAILED(CopyMediaType(pmt, &m_types[static_cast<size_t>(m_position)]))) {
            // A type without its format block is not the type; end the batch here.
            CoTaskMemFree(pmt);
            break;
        }
        ppMediaTypes[fetched++] = pmt;
        ++m_position;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypesArray::Skip(ULONG cMediaTypes) {
    if (cMediaTypes == 0) return S_OK;
    // Cannot go negative, as m_position never exceeds the count. Comparing unsigned values before
    // the cast below also keeps a huge request from wrapping: with 5 types at position 3, skipping
    // 3 or 0xFFFFFFFF both end at 5 with S_FALSE.
    const ULONG remaining = static_cast<ULONG>(static_cast<LONG>(m_types.size()) - m_position);
    if (cMediaTypes > remaining) {
        m_position = static_cast<LONG>(m_types.size());
        return S_FALSE;
    }
    m_position += static_cast<LONG>(cMediaTypes);
    return S_OK;
}

STDMETHODIMP CEnumMediaTypesArray::Reset() {
    m_position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypesArray::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    // The clone gets its own copy of the types and starts at the current position; afterwards the
    // two advance independently.
    CEnumMediaTypesArray* e = Create(m_types, m_position);
    *ppEnum = e;
    return e != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ================================================================================================
// CFlexTransformInputPin
// ================================================================================================

CFlexTransformInputPin::CFlexTransformInputPin(LPCTSTR pObjectName, CKvFrameRate* pFilter, HRESULT* phr, LPCWSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pKvFilter(pFilter) {
    // By default the base pin refuses to connect or disconnect unless the filter is stopped. This
    // lifts that check, and DynamicDisconnect depends on it.
    m_bCanReconnectWhenActive = TRUE;
}

CFlexTransformInputPin::~CFlexTransformInputPin() = default;

STDMETHODIMP CFlexTransformInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPinConnection) return GetInterface(static_cast<IPinConnection*>(this), ppv);
    return CTransformInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Decides in three stages: the filter must take the type at all, then the present output type is
// tried, and last the connected peer is asked about the types this input would lead to. With no
// output connected, the first stage is enough.
HRESULT CFlexTransformInputPin::CheckMediaType(const CMediaType* pmt) {
    HRESULT hr = m_pKvFilter->CheckInputType(pmt);
    if (hr != S_OK) return hr;
    CFlexTransformOutputPin* out = m_pKvFilter->OutputPin();
    if (out == nullptr) return E_UNEXPECTED;
    if (!out->IsConnected()) return S_OK;
    // A copy: the streaming thread may replace the output type meanwhile.
    CMediaType outType;
    if (FAILED(out->CopyCurrentMediaType(&outType))) return E_OUTOFMEMORY;
    hr = m_pKvFilter->CheckTransform(pmt, &outType);
    if (SUCCEEDED(hr)) return hr;
    // The current output cannot carry it; accept it when downstream would take the output type
    // it would become.
    std::vector<CMediaType> list;
    if (FAILED(m_pKvFilter->AddOutputType(pmt, list))) return VFW_E_TYPE_NOT_ACCEPTED;
    return out->QueryDownstreamAccept(list);
}

STDMETHODIMP CFlexTransformInputPin::EndOfStream() {
    // While an event is registered through NotifyEndOfStream, the end of stream is reported by
    // signalling it and goes no further downstream. The event stays registered until a null handle
    // cancels it.
    HANDLE event = endOfStreamEvent.load();
    if (event != nullptr) {
        SetEvent(event);
        return S_OK;
    }
    return CTransformInputPin::EndOfStream();
}

STDMETHODIMP CFlexTransformInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    // The allocator is created on first request and then shared by later calls, so the test and
    // the creation have to happen under one lock.
    CAutoLock lock(m_pLock);
    if (m_pAllocator == nullptr) {
        HRESULT hr = S_OK;
        CFrameRateMemAllocator* alloc = kv::com::NewNoThrow<CFrameRateMemAllocator>(nullptr, nullptr, &hr);
        if (alloc == nullptr) return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete alloc;
            return hr;
        }
        IMemAllocator* pAlloc = nullptr;
        // The new object starts with no references, so this query gives it its first, which
        // m_pAllocator holds. Until it succeeds nothing else refers to the object, which is why
        // the error paths delete it directly.
        hr = alloc->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(&pAlloc));
        if (FAILED(hr) || pAlloc == nullptr) {
            delete alloc;
            return FAILED(hr) ? hr : E_NOINTERFACE;
        }
        m_pAllocator = pAlloc;
    }
    // A second reference, for the caller, separate from the one the pin keeps.
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CFlexTransformInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    ALLOCATOR_PROPERTIES props{};
    // Upstream may bring its own allocator, which never went through SetProperties above, so the
    // two-buffer minimum is checked again here. An allocator with a single buffer is refused.
    if (FAILED(pAllocator->GetProperties(&props)) || props.cBuffers < 2) return E_FAIL;
    return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CFlexTransformInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    pProps->cBuffers = 2;
    pProps->cbBuffer = 0;
    pProps->cbAlign = 1;
    pProps->cbPrefix = 0;
    return S_OK;
}

STDMETHODIMP CFlexTransformInputPin::DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    // Runs the same check as an ordinary connection. While the graph is active, that check can in
    // turn ask the next filter through its own DynamicQueryAccept.
    CMediaType mt(*pmt);
    return CheckMediaType(&mt);
}

STDMETHODIMP CFlexTransformInputPin::NotifyEndOfStream(HANDLE hNotifyEvent) {
    if (hNotifyEvent != nullptr) {
        endOfStreamEvent.store(hNotifyEvent);
        return S_OK;
    }
    // A null handle cancels the registration. The exchange fetches and clears it in one step;
    // S_FALSE reports that there was nothing to cancel.
    return endOfStreamEvent.exchange(nullptr) == nullptr ? S_FALSE : S_OK;
}

STDMETHODIMP CFlexTransformInputPin::IsEndPin() { return S_FALSE; }

STDMETHODIMP CFlexTransformInputPin::DynamicDisconnect() { return Disconnect(); }

// ================================================================================================
// CFlexTransformOutputPin
// ================================================================================================

CFlexTransformOutputPin::CFlexTransformOutputPin(LPCTSTR pObjectName, CKvFrameRate* pFilter, HRESULT* phr,
                                                 LPCWSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pKvFilter(pFilter) {
    m_bCanReconnectWhenActive = TRUE;
}

CFlexTransformOutputPin::~CFlexTransformOutputPin() {
    delete outputQueue;
    outputQueue = nullptr;
}

STDMETHODIMP CFlexTransformOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    CEnumMediaTypesArray* e = nullptr;
    {
        // The lock covers only the copying. The enumerator then owns a snapshot, so a later
        // SetOutputTypes or ClearOutputTypes does not disturb a caller still walking it.
        CAutoLock lock(&m_csOutputTypes);
        e = CEnumMediaTypesArray::Create(outputTypes);
    }
    *ppEnum = e;
    return e != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFlexTransformOutputPin::CheckMediaType(const CMediaType* pmt) {
    CFlexTransformInputPin* in = m_pKvFilter->InputPin();
    if (in == nullptr || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    // A copy: a type attached to a sample may replace the input type meanwhile.
    CMediaType inType;
    if (FAILED(in->CopyCurrentMediaType(&inType))) return E_OUTOFMEMORY;
    return m_pKvFilter->CheckTransform(&inType, pmt);
}

HRESULT CFlexTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    // The base class settles the allocator with the peer first, so the filter's own step runs only
    // after that has succeeded.
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr)) return hr;
    return m_pKvFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}

HRESULT CFlexTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    // Drops any pending announcement. Code that wants the new type attached to the next sample has
    // to set typeChanged after this call, not before.
    typeChanged.store(false);
    return CTransformOutputPin::SetMediaType(pmt);
}

HRESULT CFlexTransformOutputPin::Active() {
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr)) return hr;
    // The Overlay Mixer must be fed on the streaming thread, and the highspeed option asks for
    // no extra thread at all.
    if (GetPinFilterClassId(m_Connected) == CLSID_OverlayMixer) return S_OK;
    DWORD flags = 0;
    m_pKvFilter->GetConversionFlags(&flags);
    if ((flags & KVFR_FLAG_HIGHSPEED) != 0) return S_OK;

    hr = S_OK;
    // The arguments request a worker thread unconditionally instead of letting the queue decide,
    // with batches of one sample, so that a picture does not wait for others to fill a batch.
    COutputQueue* queue =
        kv::com::NewNoThrow<COutputQueue>(m_Connected, &hr, FALSE, TRUE, 1, FALSE, 2, THREAD_PRIORITY_NORMAL, false);
    if (queue == nullptr) {
        // Undoes the base class activation above, which has already committed the allocator.
        CBaseOutputPin::Inactive();
        return E_FAIL;
    }
    if (FAILED(hr)) {
        // A queue without its thread would swallow every sample; the pause fails instead.
        delete queue;
        CBaseOutputPin::Inactive();
        return hr;
    }
    // Set before the queue is published in outputQueue, so no sample can enter it while a lost
    // type would go unreported.
    queue->SetTypeNotDeliveredCallback(&CFlexTransformOutputPin::OnTypeNotDelivered, this);
    outputQueue = queue;
    return hr;
}

// Raises typeChanged again when the queue reports that a type it had accepted did not arrive, so
// Deliver attaches it to a later sample.
void CFlexTransformOutputPin::OnTypeNotDelivered(void* context) {
    static_cast<CFlexTransformOutputPin*>(context)->typeChanged.store(true);
}

HRESULT CFlexTransformOutputPin::Inactive() {
    // The queue goes before the base class decommits the allocator, so samples still waiting are
    // returned first.
    delete outputQueue;  // stops its thread and frees what is still queued
    outputQueue = nullptr;
    return CBaseOutputPin::Inactive();
}

HRESULT CFlexTransformOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                                   REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    // With bufferWait off, AM_GBF_NOWAIT is added to the caller's flags, so the call fails at once
    // when no buffer is free instead of blocking. With it on, the flags pass unchanged.
    return CTransformOutputPin::GetDeliveryBuffer(ppSample, pStartTime, pEndTime,
                                                  bufferWait.load() ? dwFlags : dwFlags | AM_GBF_NOWAIT);
}

// Uses up the caller's reference to a non-null sample on every path: the queue takes it over, and
// the other two branches release it here.
HRESULT CFlexTransformOutputPin::Deliver(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    // The type goes with this sample; should the delivery fail, the next one carries it again.
    bool carried = false;
    if (typeChanged.load() && SUCCEEDED(pSample->SetMediaType(&m_mt))) {
        carried = true;
        // Cleared before the hand-over, because OnTypeNotDelivered may set it again from then on
        // and a later clear would erase that.
        typeChanged.store(false);
    }
    HRESULT hr;
    if (outputQueue != nullptr) {
        hr = outputQueue->Receive(pSample);
    } else if (m_pInputPin != nullptr) {
        hr = m_pInputPin->Receive(pSample);
        pSample->Release();
    } else {
        pSample->Release();
        hr = VFW_E_NOT_CONNECTED;
    }
    // S_FALSE counts as not delivered too. With a queue, S_OK means only that the sample was
    // accepted; a later loss comes back through OnTypeNotDelivered.
    if (hr != S_OK && carried) typeChanged.store(true);
    return hr;
}

HRESULT CFlexTransformOutputPin::DeliverEndOfStream() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    if (outputQueue != nullptr) {
        // Goes through the queue so that it stays behind the samples already waiting. S_OK
        // therefore does not mean that downstream has seen it yet.
        outputQueue->EOS();
        return S_OK;
    }
    return m_Connected->EndOfStream();
}

HRESULT CFlexTransformOutputPin::DeliverBeginFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    if (outputQueue != nullptr) {
        // The queue discards its waiting samples and passes the flush on itself, so calling the
        // connected pin here as well would flush it twice.
        outputQueue->BeginFlush();
        return S_OK;
    }
    return m_Connected->BeginFlush();
}

HRESULT CFlexTransformOutputPin::DeliverEndFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    if (outputQueue != nullptr) {
        outputQueue->EndFlush();
        return S_OK;
    }
    return m_Connected->EndFlush();
}

HRESULT CFlexTransformOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    if (outputQueue != nullptr) {
        // Queued like the samples, so the new segment reaches downstream after those that belong
        // to the old one.
        outputQueue->NewSegment(tStart, tStop, dRate);
        return S_OK;
    }
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CFlexTransformOutputPin::ResetOutputQueue() {
    // Clears the result the queue has stored, such as a failure or the end of stream, so that it
    // takes samples again. Direct delivery stores none.
    if (outputQueue != nullptr) outputQueue->Reset();
    return S_OK;
}

HRESULT CFlexTransformOutputPin::ClearOutputTypes() {
    std::vector<CMediaType> old;
    {
        CAutoLock lock(&m_csOutputTypes);
        // Only the swap needs the lock; the old types and their format blocks are freed after it
        // is released.
        old.swap(outputTypes);
    }
    return S_OK;
}

HRESULT CFlexTransformOutputPin::SetOutputTypes(std::vector<CMediaType>& types) {
    {
        CAutoLock lock(&m_csOutputTypes);
        // Takes over the caller's list instead of copying it. The previous list lands in types and
        // is freed outside the lock, so the caller's vector comes back empty.
        outputTypes.swap(types);
    }
    types.clear();
    return S_OK;
}

HRESULT CFlexTransformOutputPin::QueryDownstreamAccept(const std::vector<CMediaType>& types) {
    IPin* peer = m_Connected;
    if (peer == nullptr) return VFW_E_NOT_CONNECTED;
    const bool stopped = m_pKvFilter->IsStopped() != FALSE;
    IPinConnection* pc = nullptr;
    if (FAILED(peer->QueryInterface(IID_IPinConnection, reinterpret_cast<void**>(&pc)))) pc = nullptr;
    // Outside the stopped state a peer can be asked only through IPinConnection, so one without it
    // counts as refusing every type.
    if (!stopped && pc == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    HRESULT hr = VFW_E_TYPE_NOT_ACCEPTED;
    // The first S_OK ends the search; otherwise the last answer is returned, which may be S_FALSE,
    // so callers should compare with S_OK rather than use SUCCEEDED. An empty list yields
    // VFW_E_TYPE_NOT_ACCEPTED.
    for (const CMediaType& mt : types) {
        hr = stopped ? peer->QueryAccept(&mt) : pc->DynamicQueryAccept(&mt);
        if (hr == S_OK) break;
    }
    if (pc != nullptr) pc->Release();
    return hr;
}
