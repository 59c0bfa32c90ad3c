/*
 * Implements the base filter, meaning its state changes, clock, graph membership and pin lookup,
 * together with the enumerator that walks its pins. State changes run under the filter lock
 * m_pLock and are passed on to the connected pins, going from Stopped through Paused to Running.
 * The clock pointer and start time have their own mutex, m_csClock, so stream time can be read
 * while a state change holds the filter lock. The enumerator keeps the filter alive and compares
 * pin versions, so a changed pin set is reported instead of being walked with stale positions.
 */
#include <cwchar>

#include "dshow_internal.h"
#include "platform/dshow.h"

using kv::dshow_detail::CopyName;

// ---------------------------------------------------------------------------
// CBaseFilter
// ---------------------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// The clock is the one interface released here; m_pGraph and m_pSink are held without a reference.
CBaseFilter::~CBaseFilter() {
    delete[] m_pName;
    SafeRelease(m_pClock);
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
    CheckPointer(State, E_POINTER);
    *State = m_State.load();
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock cObjectLock(m_pLock);
    // The new clock is counted before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (pClock != nullptr) pClock->AddRef();
    IReferenceClock* old = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_csClock);
        old = m_pClock;
        m_pClock = pClock;
    }
    // Released after m_csClock is given up, because the last Release may run the clock's own
    // teardown code.
    if (old != nullptr) old->Release();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    CheckPointer(pClock, E_POINTER);
    std::lock_guard<std::mutex> guard(m_csClock);
    *pClock = m_pClock;
    // The reference is taken under the mutex; otherwise SetSyncSource could release the clock
    // between the read and the AddRef.
    if (m_pClock != nullptr) m_pClock->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock cObjectLock(m_pLock);
    HRESULT hr = NOERROR;
    if (m_State.load() != State_Stopped) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin == nullptr || !pPin->IsConnected()) continue;
            const HRESULT hrTmp = pPin->Inactive();
            // The first failure is kept for the caller, but the loop goes on so that the remaining
            // pins are stopped as well.
            if (FAILED(hrTmp) && SUCCEEDED(hr)) hr = hrTmp;
        }
    }
    // Set even when a pin failed: the filter counts as stopped and hr carries the error.
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock cObjectLock(m_pLock);
    // Pins are activated only on the way up from Stopped. Going from Running to Paused changes
    // just the state, since the pins are active already.
    if (m_State.load() == State_Stopped) {
        const int cPins = GetPinCount();
        for (int c = 0; c < cPins; c++) {
            CBasePin* pPin = GetPin(c);
            if (pPin == nullptr || !pPin->IsConnected()) continue;
            const HRESULT hr = pPin->Active();
            if (FAILED(hr)) {
                // Leave nothing half started: the pins already made active go back.
                for (int u = 0; u < c; u++) {
                    CBasePin* pDone = GetPin(u);
                    if (pDone != nullptr && pDone->IsConnected()) pDone->Inactive();
                }
                return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock cObjectLock(m_pLock);
    if (m_State.load() == State_Stopped) {
        // Pins must be active before they run, so a stopped filter is paused first. Pause takes
        // m_pLock again while it is held here, so that lock has to be re-entrant.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    {
        std::lock_guard<std::mutex> guard(m_csClock);
        // Stored before the pins run, so that a pin asking for the stream time at once gets it
        // from the new start. A Run on a running filter updates just this value.
        m_tStart = tStart;
    }
    if (m_State.load() == State_Running) return NOERROR;
    const int cPins = GetPinCount();
    for (int c = 0; c < cPins; c++) {
        CBasePin* pPin = GetPin(c);
        if (pPin == nullptr || !pPin->IsConnected()) continue;
        const HRESULT hr = pPin->Run(tStart);
        if (FAILED(hr)) return hr;
    }
    m_State = State_Running;
    return S_OK;
}

// Stream time is the clock's time less the start time given to Run: clock 5,000,000 and start
// 2,000,000 give 3,000,000, or 0.3 s. Only m_csClock is taken, never the filter lock.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream) {
    IReferenceClock* clock = nullptr;
    REFERENCE_TIME start = 0;
    {
        std::lock_guard<std::mutex> guard(m_csClock);
        clock = m_pClock;
        if (clock == nullptr) return VFW_E_NO_CLOCK;
        // The extra reference keeps the clock alive for the GetTime call, which is made outside
        // the mutex because it runs another object's code.
        clock->AddRef();
        start = m_tStart;
    }
    REFERENCE_TIME now = 0;
    const HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr)) return hr;
    rtStream = now - start;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = kv::com::NewNoThrow<CEnumPins>(this, nullptr);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : NOERROR;
}

// Pin names serve as the ids, matching what CBasePin::QueryId returns. The comparison is
// case-sensitive, the first match wins, and the pin comes back with a reference the caller must
// release.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    CheckPointer(Id, E_POINTER);
    CAutoLock cObjectLock(m_pLock);
    const int cPins = GetPinCount();
    for (int i = 0; i < cPins; i++) {
        CBasePin* pPin = GetPin(i);
        if (pPin == nullptr || pPin->Name() == nullptr) continue;
        if (std::wcscmp(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    CheckPointer(pInfo, E_POINTER);
    CopyName(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    // The caller owns this reference and must release pGraph when it is not null.
    if (m_pGraph != nullptr) m_pGraph->AddRef();
    return NOERROR;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock cObjectLock(m_pLock);
    // The graph is not counted, since a graph holds its filters and a reference back would form a
    // cycle. A null pGraph means leaving, which also clears the sink.
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (m_pGraph != nullptr) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(m_pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) &&
            sink != nullptr) {
            // Not counted: the graph outlives its membership.
            m_pSink = sink;
            sink->Release();
        }
    }
    delete[] m_pName;
    m_pName = kv::dshow_detail::NewString(pName);
    if (pName != nullptr && m_pName == nullptr) return E_OUTOFMEMORY;
    return NOERROR;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* /*pVendorInfo*/) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr) return E_NOTIMPL;
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* /*pmt*/) {
    // Outside a graph there is nobody to carry out the reconnection.
    if (m_pGraph == nullptr) return E_NOINTERFACE;
    return m_pGraph->Reconnect(pPin);
}

STDMETHODIMP CBaseFilter::Register() {
    LPAMOVIESETUP_FILTER setup = GetSetupData();
    // A filter without setup data has nothing to register, which counts as success with S_FALSE.
    if (setup == nullptr) return S_FALSE;
    kv::com::FilterEntry entry;
    HRESULT hr = kv::com::FilterEntryFromSetup(setup, &entry);
    if (FAILED(hr)) return hr;
    return kv::com::ProcessRegistrationStore().RegisterFilter(entry);
}

STDMETHODIMP CBaseFilter::Unregister() {
    LPAMOVIESETUP_FILTER setup = GetSetupData();
    if (setup == nullptr) return S_FALSE;
    if (setup->clsID == nullptr) return E_POINTER;
    return kv::com::ProcessRegistrationStore().UnregisterFilter(*setup->clsID);
}

// ---------------------------------------------------------------------------
// CEnumPins
// ---------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter) {
    // Keeps the filter, and with it the pins, alive for as long as the enumerator exists.
    m_pFilter->AddRef();
    if (pEnumPins != nullptr) {
        // A clone continues at the same position and with the same snapshot, so it goes out of
        // sync at the same pin change as its source.
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    } else {
        m_PinCount = m_pFilter->GetPinCount();
        m_Version = m_pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown) {
        *ppv = static_cast<IEnumPins*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    // The count is kept in a local because no member may be touched after delete this.
    const LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

BOOL CEnumPins::AreWeOutOfSync() const { return m_pFilter->GetPinVersion() != m_Version ? TRUE : FALSE; }

STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched != nullptr)
        *pcFetched = 0;
    else if (cPins > 1)
        return E_INVALIDARG;
    // Count and position belong to the pin set seen at creation or at the last Reset; after a
    // version change the caller must Reset before going on.
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_PinCount) {
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        // A null pin is passed over and not counted, so fewer pins than m_PinCount may come back.
        if (pPin == nullptr) continue;
        ppPins[fetched] = pPin;
        pPin->AddRef();
        fetched++;
    }
    if (pcFetched != nullptr) *pcFetched = fetched;
    // With three pins, asking for two gives two and NOERROR; asking for two again gives one and
    // S_FALSE.
    return fetched == cPins ? NOERROR : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (AreWeOutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
    const ULONG left = static_cast<ULONG>(m_PinCount - m_Position);
    // Skipping past the end is refused as a whole and leaves the position unchanged.
    if (cPins > left) return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return NOERROR;
}

STDMETHODIMP CEnumPins::Reset() {
    // Takes a fresh snapshot, which is what brings an out-of-sync enumerator back into use.
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = kv::com::NewNoThrow<CEnumPins>(m_pFilter, this);
    return *ppEnum == nullptr ? E_OUTOFMEMORY : NOERROR;
}
