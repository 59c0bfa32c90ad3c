/*
 * Implements pins: how two of them connect, agree on a media type and an allocator, and pass
 * samples along. Connect on one pin tries types through AttemptConnection, which calls
 * ReceiveConnection on the peer; both sides then store the type and run CompleteConnect, where an
 * output pin settles the allocator. Connection changes run under the filter's lock m_pLock, while
 * the current type has its own mutex so streaming code can read it without that lock. Samples
 * travel from the output pin's Deliver to the input pin's Receive, which checks state and sample
 * properties first. A failed attempt is undone through BreakConnect.
 */
#include <cstring>

#include "dshow_internal.h"
#include "platform/dshow.h"

namespace {

// Failures that only say "this type will not do"; the connection logic goes
// on with the next type and does not report them.
bool IsTypeRefusal(HRESULT hr) { return hr == E_FAIL || hr == E_INVALIDARG || hr == VFW_E_TYPE_NOT_ACCEPTED; }

// A new CMemAllocator with one reference, in *ppAlloc.
HRESULT NewMemAllocator(IMemAllocator** ppAlloc) {
    *ppAlloc = nullptr;
    HRESULT hr = S_OK;
    CMemAllocator* alloc = kv::com::NewNoThrow<CMemAllocator>(nullptr, nullptr, &hr);
    if (alloc == nullptr) return E_OUTOFMEMORY;
    // The reference is taken before hr is looked at, so that the release on the failure path can
    // bring the count to zero and destroy the allocator.
    alloc->NonDelegatingAddRef();
    if (FAILED(hr)) {
        alloc->NonDelegatingRelease();
        return hr;
    }
    *ppAlloc = alloc;
    return S_OK;
}

const CMediaType* AsMediaType(const AM_MEDIA_TYPE* pmt) {
    // CMediaType adds no data to AM_MEDIA_TYPE; DirectShow code relies on
    // treating one as the other.
    return static_cast<const CMediaType*>(pmt);
}

}  // namespace

// ---------------------------------------------------------------------------
// CBasePin
// ---------------------------------------------------------------------------

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_pName(kv::dshow_detail::NewString(pName)),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter) {
    // The only constructor failure is a name that could not be copied; a null name is allowed, and
    // phr may be null.
    if (pName != nullptr && m_pName == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
    // A pin deleted while connected still holds its peer.
    SafeRelease(m_Connected);
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: its references count on the filter. Whoever holds a pin, a
// connected peer included, therefore keeps the whole filter alive.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// Starts a connection from this side. pmt may be null (any type), partial (a pattern for proposed
// types) or complete (tried as the sole candidate).
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    // A filter that is not stopped refuses new connections unless the pin has declared that it can
    // reconnect while active.
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    const HRESULT hr = AgreeMediaType(pReceivePin, AsMediaType(pmt));
    if (FAILED(hr)) return hr;
    return NOERROR;
}

// Tries one type from end to end: direction and transport, own type check, own SetMediaType, the
// peer's ReceiveConnection, then CompleteConnect. A failure at any step returns the pin to the
// unconnected state, so the caller can go straight on to the next type.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // Called even though nothing is connected, because an override of CheckConnect may have
        // taken interfaces already, as CBaseOutputPin does with m_pInputPin.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == NOERROR) {
        // Set before the peer is called, so a peer that asks this pin for its connection or type
        // during ReceiveConnection finds both in place.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr)) return hr;
                // The peer had accepted: take that back too.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // CheckMediaType may refuse with a success code such as S_FALSE. Returned unchanged, that
        // would make TryMediaTypes report a connection that was never made.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_Connected != nullptr) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    BreakConnect();
    return hr;
}

// Offers the enumerator's types one by one until a connection succeeds. When the list runs out,
// the first failure that was not a mere type refusal is returned, for example E_OUTOFMEMORY, and
// otherwise VFW_E_NO_ACCEPTABLE_TYPES.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr)) return hr;
    HRESULT hrFailure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = nullptr;
        ULONG ulFetched = 0;
        hr = pEnum->Next(1, &pMediaType, &ulFetched);
        // Any result other than one type with S_OK ends the walk, including an enumerator that has
        // gone out of sync.
        if (hr != S_OK || ulFetched != 1 || pMediaType == nullptr) {
            if (ulFetched == 1) DeleteMediaType(pMediaType);
            return hrFailure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : hrFailure;
        }
        // The proposed type is tested against pmt as the pattern, not the other way round, because
        // the unset fields of pmt are the ones that match anything.
        if (pmt == nullptr || AsMediaType(pMediaType)->MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, AsMediaType(pMediaType));
            if (FAILED(hr) && SUCCEEDED(hrFailure) && !IsTypeRefusal(hr)) hrFailure = hr;
        } else {
            // hr still holds S_OK from Next; without this the test below would take a skipped type
            // for a connection.
            hr = VFW_E_NO_ACCEPTABLE_TYPES;
        }
        // Next hands over ownership, so the type is freed on each round, whether or not it
        // connected; both pins have made their own copies.
        DeleteMediaType(pMediaType);
        if (SUCCEEDED(hr)) return S_OK;
    }
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type is tried as it is.
    if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; i++) {
        IEnumMediaTypes* pEnum = nullptr;
        // With m_bTryMyTypesFirst false, round 0 uses the peer's types and round 1 this pin's own;
        // with it true the order is reversed.
        const bool peerPass = (i == (m_bTryMyTypesFirst ? 1 : 0));
        HRESULT hr = peerPass ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
        // A side that cannot list its types is passed over, since the other side's list may still
        // give a connection.
        if (FAILED(hr) || pEnum == nullptr) continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) return NOERROR;
        if (!IsTypeRefusal(hr)) hrFailure = hr;
    }
    return hrFailure;
}

// The passive half of AttemptConnection, called by the connecting pin. It repeats the checks from
// this pin's point of view and does not call ReceiveConnection back.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(AsMediaType(pmt));
    // Only S_OK accepts a type. Refusals given as S_FALSE, E_FAIL or E_INVALIDARG are turned into
    // one code, while other errors reach the connecting pin unchanged.
    if (hr != NOERROR) {
        BreakConnect();
        if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) hr = VFW_E_TYPE_NOT_ACCEPTED;
        return hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(AsMediaType(pmt));
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return NOERROR;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

// Undoes this side only; the peer keeps its reference until it is disconnected too.
STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock cObjectLock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Expects the caller to hold m_pLock.
HRESULT CBasePin::DisconnectInternal() {
    if (m_Connected == nullptr) return S_FALSE;
    // Runs while m_Connected is still set, so an override can use the peer. If it fails, the
    // connection is kept and the call can be repeated.
    const HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    CheckPointer(pPin, E_POINTER);
    // One read into a local, so that the null test, the result and the AddRef all concern the same
    // pointer.
    IPin* pConnected = m_Connected;
    *pPin = pConnected;
    if (pConnected == nullptr) return VFW_E_NOT_CONNECTED;
    pConnected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    // Only the type's leaf lock: the streaming thread asks for the type while
    // a state change may hold the filter lock and wait for it.
    if (m_Connected == nullptr) {
        // Zeroed so that a caller who frees the type regardless of the result finds nothing to
        // free.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    std::lock_guard<std::mutex> guard(m_csMediaType);
    // The caller gets a copy with its own format block and must release it with FreeMediaType.
    return CopyMediaType(pmt, &m_mt);
}

// Takes the type's mutex like ConnectionMediaType, but does not ask for a connection; Set frees
// what pmt held before.
HRESULT CBasePin::CopyCurrentMediaType(CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    std::lock_guard<std::mutex> guard(m_csMediaType);
    return pmt->Set(m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    // The caller must release pFilter from the returned structure.
    if (m_pFilter != nullptr) m_pFilter->AddRef();
    kv::dshow_detail::CopyName(pInfo->achName, MAX_PIN_NAME, m_pName);
    pInfo->dir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return NOERROR;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    CheckPointer(Id, E_POINTER);
    *Id = kv::dshow_detail::TaskMemString(m_pName);
    return *Id == nullptr ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pmt, E_POINTER);
    HRESULT hr = CheckMediaType(AsMediaType(pmt));
    // The question is answered with yes or no: any error from the check becomes S_FALSE.
    if (FAILED(hr)) hr = S_FALSE;
    return hr;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = kv::com::NewNoThrow<CEnumMediaTypes>(this, nullptr);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
    CAutoLock cObjectLock(m_pLock);
    m_pQSink = piqc;  // not counted, as DirectShow does
    return NOERROR;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    // Declared before the guard, so it is destroyed after the mutex is released and the old type
    // is freed outside the lock. If the copy fails, m_mt stays as it was.
    CMediaType copy;
    const HRESULT hr = copy.Set(*pmt);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> guard(m_csMediaType);
    // The copy is made outside the lock; under it the two only swap, so a
    // reader never sees a half-built type. The old type is freed with copy.
    std::swap(static_cast<AM_MEDIA_TYPE&>(m_mt), static_cast<AM_MEDIA_TYPE&>(copy));
    return NOERROR;
}

HRESULT CBasePin::CheckConnect(IPin* pPin) {
    CheckPointer(pPin, E_POINTER);
    PIN_DIRECTION pd;
    const HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) return hr;
    // An output connects to an input only; two pins of the same direction are refused.
    if (pd == m_dir) return VFW_E_INVALID_DIRECTION;
    return NOERROR;
}

// By default a pin proposes no types. The value is a success code, so callers must compare with
// S_OK instead of using SUCCEEDED.
HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) { return VFW_S_NO_MORE_ITEMS; }

// ---------------------------------------------------------------------------
// CEnumMediaTypes
// ---------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : m_pPin(pPin) {
    // Counts on the pin's filter, so the pin stays valid for as long as the enumerator exists.
    m_pPin->AddRef();
    if (pEnumMediaTypes != nullptr) {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    } else {
        m_Version = m_pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumMediaTypes*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

BOOL CEnumMediaTypes::AreWeOutOfSync() const { return m_pPin->GetMediaTypeVersion() != m_Version ? TRUE : FALSE; }

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
    CheckPointer(ppMediaTypes, E_POINTER);
    // Without pcFetched the caller could not learn of a short result, so a null is accepted only
    // when at most one type is asked for.
    if (pcFetched != nullptr)
        *pcFetched = 0;
    else if (cMediaTypes > 1)
        return E_INVALIDARG;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    HRESULT hrCopy = S_OK;
    while (fetched < cMediaTypes) {
        CMediaType cmt;
        const HRESULT hrGet = m_pPin->GetMediaType(m_Position, &cmt);
        // VFW_S_NO_MORE_ITEMS ends the list quietly; a real failure is remembered for the return
        // value.
        if (hrGet != S_OK) {
            if (FAILED(hrGet)) hrCopy = hrGet;
            break;
        }
        AM_MEDIA_TYPE* copy = CreateMediaType(&cmt);
        if (copy == nullptr) {
            hrCopy = E_OUTOFMEMORY;
            break;
        }
        // The position moves after the copy has succeeded, so a type lost to a failed allocation
        // is offered again by the next call.
        m_Position++;
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // An error is reported only if nothing was fetched. Otherwise the types already handed over
    // belong to the caller, who gets S_FALSE and their number.
    if (fetched == 0 && FAILED(hrCopy)) return hrCopy;
    return fetched == cMediaTypes ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    // Returns early because the check at the end would otherwise look at position -1 on a fresh
    // enumerator.
    if (cMediaTypes == 0) return S_OK;
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    const int64_t target = static_cast<int64_t>(m_Position) + cMediaTypes;
    // The sum is formed in 64 bits and capped, since a large ULONG count would overflow the int
    // position.
    m_Position = target > INT32_MAX ? INT32_MAX : static_cast<int>(target);
    CMediaType cmt;
    // Tests the last type skipped: from position 1, Skip(2) moves to 3 and looks at type 2. The
    // position stays there even when the list is shorter, unlike CEnumPins::Skip.
    return m_pPin->GetMediaType(m_Position - 1, &cmt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    m_Version = m_pPin->GetMediaTypeVersion();
    return NOERROR;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = kv::com::NewNoThrow<CEnumMediaTypes>(m_pPin, this);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : NOERROR;
}

// ---------------------------------------------------------------------------
// CBaseInputPin
// ---------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    SafeRelease(m_pAllocator);
    // The type copy taken from the last sample is owned by the pin; null is accepted.
    DeleteMediaType(m_pSynthesisedType);
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    CheckPointer(ppAllocator, E_POINTER);
    *ppAllocator = nullptr;
    CAutoLock cObjectLock(m_pLock);
    // Created on first request and kept, so repeated calls return the same allocator until
    // NotifyAllocator or BreakConnect replaces or drops it.
    if (m_pAllocator == nullptr) {
        const HRESULT hr = NewMemAllocator(&m_pAllocator);
        if (FAILED(hr)) return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    IMemAllocator* pOld = m_pAllocator;
    // Counted before the old one is released, because the output pin often passes back the very
    // allocator that GetAllocator gave it.
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (pOld != nullptr) pOld->Release();
    m_bReadOnly = bReadOnly ? TRUE : FALSE;
    return NOERROR;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) { return E_NOTIMPL; }

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // Decommit so that a sample blocked in GetBuffer is let go.
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

// Checks a sample and leaves its description in m_SampleProps; the data itself is not consumed
// here. S_OK means the sample may be processed, while S_FALSE means the pin is flushing and the
// sample is to be dropped.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;

    // The type copy of the previous sample is no longer needed.
    if (m_pSynthesisedType != nullptr) {
        DeleteMediaType(m_pSynthesisedType);
        m_pSynthesisedType = nullptr;
    }
    // Done after the old type copy is freed, since pMediaType may still have pointed to it.
    std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));

    IMediaSample2* pSample2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&pSample2))) &&
        pSample2 != nullptr) {
        // One call fills all properties. Here pMediaType is the sample's own pointer, so the pin
        // keeps no copy and frees nothing.
        hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        pSample2->Release();
        if (FAILED(hr)) return hr;
    } else {
        // A sample of the first interface only: build the same picture of it.
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwTypeSpecificFlags = 0;
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        m_SampleProps.dwSampleFlags = 0;
        if (pSample->IsDiscontinuity() == S_OK) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        }
        if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
        const HRESULT hrTime = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        if (SUCCEEDED(hrTime)) {
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
            // GetTime may succeed with a code other than S_OK when the sample has a start but no
            // stop time; then only the start is marked valid.
            if (hrTime == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        }
        AM_MEDIA_TYPE* pmt = nullptr;
        if (pSample->GetMediaType(&pmt) == S_OK && pmt != nullptr) {
            // This GetMediaType returns a copy that the caller must free. The pin keeps it because
            // m_SampleProps points to it until the next sample arrives.
            m_pSynthesisedType = pmt;
            m_SampleProps.pMediaType = pmt;
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        }
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
    }

    // What the sample says about its own data must hold before anyone reads it.
    if (m_SampleProps.cbBuffer < 0 || m_SampleProps.lActual < 0 || m_SampleProps.lActual > m_SampleProps.cbBuffer) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    if (m_SampleProps.pbBuffer == nullptr && m_SampleProps.cbBuffer > 0) return E_POINTER;

    // Most samples carry no new type and are done at this point; a changed type must pass
    // CheckMediaType again before its data is used.
    if (!(m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) return NOERROR;
    if (m_SampleProps.pMediaType != nullptr && CheckMediaType(AsMediaType(m_SampleProps.pMediaType)) == NOERROR) {
        return NOERROR;
    }
    // The graph is told to abort, because the sender changed to a format this pin cannot take.
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    // Stops at the first result other than S_OK, S_FALSE included. If the third of four samples
    // gives S_FALSE, the count is 2 and S_FALSE is returned.
    while (nSamples-- > 0) {
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        (*nSamplesProcessed)++;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
    // Blocks when any output pin of the filter delivers to a pin that blocks
    // (or the filter has no output pin at all).
    const int cPins = m_pFilter->GetPinCount();
    int cOutputPins = 0;
    for (int c = 0; c < cPins; c++) {
        CBasePin* pPin = m_pFilter->GetPin(c);
        if (pPin == nullptr || pPin->GetDirection() != PINDIR_OUTPUT) continue;
        IPin* pConnected = pPin->GetConnected();
        // Unconnected outputs are left out of the count, so a filter whose outputs are all
        // unconnected is also reported as blocking.
        if (pConnected == nullptr) continue;
        cOutputPins++;
        IMemInputPin* pInputPin = nullptr;
        if (SUCCEEDED(pConnected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInputPin))) &&
            pInputPin != nullptr) {
            const HRESULT hr = pInputPin->ReceiveCanBlock();
            pInputPin->Release();
            // Only a clear S_FALSE counts as non-blocking; an error is taken as "may block", the
            // cautious answer.
            if (hr != S_FALSE) return S_OK;
        } else {
            // Nothing is known about a peer without IMemInputPin, so it too is taken to block.
            return S_OK;
        }
    }
    return cOutputPins == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
    CAutoLock cObjectLock(m_pLock);
    // From here on CheckStreaming answers S_FALSE, so Receive turns samples away until EndFlush or
    // Inactive clears the flag.
    m_bFlushing = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
    CAutoLock cObjectLock(m_pLock);
    m_bFlushing = FALSE;
    m_bRunTimeError = FALSE;
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // A flush cut short by stopping must not carry over, or the pin would reject samples after the
    // next start.
    m_bFlushing = FALSE;
    return m_pAllocator->Decommit();
}

HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    // Tested before the stopped state, so a pin that is both flushing and stopped answers S_FALSE
    // and not an error.
    if (m_bFlushing.load()) return S_FALSE;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bRunTimeError.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Sends a quality message upstream. A sink given through SetSink takes precedence; otherwise the
// connected output pin gets it, provided that it offers IQualityControl.
HRESULT CBaseInputPin::PassNotify(Quality& q) {
    if (m_pQSink != nullptr) return m_pQSink->Notify(m_pFilter, q);
    IPin* pConnected = m_Connected;
    if (pConnected == nullptr) return VFW_E_NOT_FOUND;
    IQualityControl* pIQC = nullptr;
    HRESULT hr = pConnected->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pIQC));
    if (FAILED(hr) || pIQC == nullptr) return VFW_E_NOT_FOUND;
    hr = pIQC->Notify(m_pFilter, q);
    pIQC->Release();
    return hr;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) {
    // Quality messages come to output pins; an input pin has nobody to act.
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// CBaseOutputPin
// ---------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator != nullptr) {
        // Decommitted before the release, so that a thread waiting in GetBuffer is let go.
        m_pAllocator->Decommit();
        SafeRelease(m_pAllocator);
    }
    SafeRelease(m_pInputPin);
}

// Relies on CheckConnect having stored the peer's IMemInputPin in m_pInputPin. The allocator
// chosen here keeps its reference in m_pAllocator until BreakConnect.
HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Tries the input pin's allocator first and falls back to one made by this pin. A candidate is
// taken only if DecideBufferSize accepts it and the input pin is told of it successfully. On
// success *ppAlloc holds a reference for the caller.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    CheckPointer(pPin, E_POINTER);
    CheckPointer(ppAlloc, E_POINTER);
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop;
    std::memset(&prop, 0, sizeof(prop));
    // A pin without requirements says so; whatever it wrote then is not one.
    if (FAILED(pPin->GetAllocatorRequirements(&prop))) std::memset(&prop, 0, sizeof(prop));
    // Zero is no usable alignment; 1 means that any address will do.
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return NOERROR;
        }
    }
    // The peer's allocator did not work out, so its reference is dropped before *ppAlloc is filled
    // again.
    SafeRelease(*ppAlloc);

    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr)) return NOERROR;
        }
    }
    SafeRelease(*ppAlloc);
    return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    CheckPointer(ppAlloc, E_POINTER);
    return NewMemAllocator(ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                          DWORD dwFlags) {
    CheckPointer(ppSample, E_POINTER);
    *ppSample = nullptr;
    // No allocator means that no connection has been completed. Otherwise GetBuffer may wait until
    // a sample becomes free, and a decommit ends that wait.
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
    // Samples go through the peer's IMemInputPin, while end of stream, flushes and segments go
    // through its IPin in m_Connected.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    // Drops the interface left by an earlier check, since the query below overwrites the pointer.
    SafeRelease(m_pInputPin);
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr) || m_pInputPin == nullptr) {
        m_pInputPin = nullptr;
        // Samples can only be passed through IMemInputPin, so a peer without it cannot be
        // connected.
        return VFW_E_NO_TRANSPORT;
    }
    return NOERROR;
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator != nullptr) {
        // A pin being disconnected has nothing to deliver; let the buffers go.
        const HRESULT hr = m_pAllocator->Decommit();
        // Allocator and input interface are both kept on failure, so DisconnectInternal leaves the
        // connection whole.
        if (FAILED(hr)) return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    SafeRelease(m_pInputPin);
    return NOERROR;
}

HRESULT CBaseOutputPin::Active() {
    // Makes CBaseFilter::Pause fail and undo the pins it has already activated.
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // Buffers can be had from the allocator only while it is committed, so this must come before
    // the first GetDeliveryBuffer.
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = FALSE;
    if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
    // Also wakes a thread blocked in GetDeliveryBuffer, which could otherwise hold up the stop.
    return m_pAllocator->Decommit();
}

// Stream calls travel downstream and arrive at input pins; an output pin sends them through its
// Deliver methods and rejects any it receives.
STDMETHODIMP CBaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP CBaseOutputPin::EndFlush() { return E_UNEXPECTED; }
