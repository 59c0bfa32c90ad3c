#include <algorithm>
#include <chrono>
#include <set>

#include "platform/graph.h"

namespace kv::graph {

namespace {

// The filters directly downstream of f (through its connected output pins).
std::vector<IBaseFilter*> DownstreamOf(IBaseFilter* f) {
    std::vector<IBaseFilter*> out;
    IEnumPins* pEnum = nullptr;
    if (FAILED(f->EnumPins(&pEnum)) || pEnum == nullptr) return out;
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    while (pEnum->Next(1, &pPin, &fetched) == S_OK && fetched == 1) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(pPin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) {
            IPin* pPeer = nullptr;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer != nullptr) {
                PIN_INFO info{};
                if (SUCCEEDED(pPeer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
                    out.push_back(info.pFilter);
                    info.pFilter->Release();  // the graph holds the filter
                }
                pPeer->Release();
            }
        }
        pPin->Release();
    }
    pEnum->Release();
    return out;
}

std::vector<IPin*> PinsOf(IBaseFilter* f) {
    std::vector<IPin*> pins;
    IEnumPins* pEnum = nullptr;
    if (FAILED(f->EnumPins(&pEnum)) || pEnum == nullptr) return pins;
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    while (pEnum->Next(1, &pPin, &fetched) == S_OK && fetched == 1) pins.push_back(pPin);
    pEnum->Release();
    return pins;  // counted
}

}  // namespace

FilterGraph::FilterGraph() = default;

FilterGraph::~FilterGraph() {
    Stop();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (Member& m : m_filters) {
        for (IPin* p : PinsOf(m.filter)) {
            p->Disconnect();
            p->Release();
        }
    }
    for (Member& m : m_filters) {
        m.filter->SetSyncSource(nullptr);
        m.filter->JoinFilterGraph(nullptr, nullptr);
        m.filter->Release();
    }
    m_filters.clear();
    SafeRelease(m_pClock);
}

STDMETHODIMP FilterGraph::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
        *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
        *ppv = static_cast<IMediaEventSink*>(this);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

STDMETHODIMP_(ULONG) FilterGraph::AddRef() { return 2; }
STDMETHODIMP_(ULONG) FilterGraph::Release() { return 1; }

STDMETHODIMP FilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    CheckPointer(pFilter, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const Member& m : m_filters) {
        if (m.filter == pFilter) return S_FALSE;
        if (pName != nullptr && m.name == pName) return VFW_E_DUPLICATE_NAME;
    }
    try {
        m_filters.push_back(Member{pFilter, pName != nullptr ? std::wstring(pName) : std::wstring()});
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    pFilter->AddRef();
    HRESULT hr = pFilter->JoinFilterGraph(this, pName);
    if (SUCCEEDED(hr) && m_pClock != nullptr) hr = pFilter->SetSyncSource(m_pClock);
    if (FAILED(hr)) {
        m_filters.pop_back();
        pFilter->JoinFilterGraph(nullptr, nullptr);
        pFilter->Release();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP FilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    CheckPointer(pFilter, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const Member& m) { return m.filter == pFilter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    for (IPin* p : PinsOf(pFilter)) {
        IPin* peer = nullptr;
        if (SUCCEEDED(p->ConnectedTo(&peer)) && peer != nullptr) {
            peer->Disconnect();
            peer->Release();
        }
        p->Disconnect();
        p->Release();
    }
    m_filters.erase(it);
    pFilter->SetSyncSource(nullptr);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP FilterGraph::EnumFilters(IEnumFilters** ppEnum) {
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP FilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(pName, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (const Member& m : m_filters) {
        if (m.name == pName) {
            *ppFilter = m.filter;
            m.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP FilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    return ppinOut->Connect(ppinIn, pmt);
}

STDMETHODIMP FilterGraph::Reconnect(IPin* ppin) { return ReconnectWith(ppin, nullptr); }

HRESULT FilterGraph::ReconnectWith(IPin* ppin, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppin, E_POINTER);
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    IPin* peer = nullptr;
    HRESULT hr = ppin->ConnectedTo(&peer);
    if (FAILED(hr) || peer == nullptr) return VFW_E_NOT_CONNECTED;
    PIN_DIRECTION dir;
    hr = ppin->QueryDirection(&dir);
    if (FAILED(hr)) {
        peer->Release();
        return hr;
    }
    IPin* out = dir == PINDIR_OUTPUT ? ppin : peer;
    IPin* in = dir == PINDIR_OUTPUT ? peer : ppin;
    CMediaType former;
    AM_MEDIA_TYPE mt{};
    if (SUCCEEDED(ppin->ConnectionMediaType(&mt))) {
        former.Set(mt);
        FreeMediaType(mt);
    }
    hr = out->Disconnect();
    if (SUCCEEDED(hr)) hr = in->Disconnect();
    if (SUCCEEDED(hr)) {
        if (pmt != nullptr) {
            hr = out->Connect(in, pmt);
        } else {
            hr = former.IsValid() ? out->Connect(in, &former) : E_FAIL;
            if (FAILED(hr)) hr = out->Connect(in, nullptr);
        }
    }
    peer->Release();
    return hr;
}

STDMETHODIMP FilterGraph::Disconnect(IPin* ppin) {
    CheckPointer(ppin, E_POINTER);
    return ppin->Disconnect();
}

STDMETHODIMP FilterGraph::SetDefaultSyncSource() {
    HRESULT hr = S_OK;
    CUnknown* clock = CSystemClock::CreateInstance(nullptr, &hr);
    if (clock == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    clock->NonDelegatingAddRef();
    IReferenceClock* rc = nullptr;
    hr = clock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rc));
    clock->NonDelegatingRelease();
    if (FAILED(hr)) return hr;
    hr = SetSyncSource(rc);
    rc->Release();
    return hr;
}

STDMETHODIMP FilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    {
        std::lock_guard<std::mutex> guard(m_eventLock);
        try {
            m_events.push_back(Event{EventCode, EventParam1, EventParam2});
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    m_eventCv.notify_all();
    return S_OK;
}

std::vector<IBaseFilter*> FilterGraph::DownstreamFirst() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> done;
    std::set<IBaseFilter*> inGraph;
    for (const Member& m : m_filters) inGraph.insert(m.filter);
    // Depth first, each filter after everything downstream of it.
    std::function<void(IBaseFilter*, int)> visit = [&](IBaseFilter* f, int depth) {
        if (done.count(f) != 0 || depth > 64) return;
        done.insert(f);
        for (IBaseFilter* d : DownstreamOf(f)) {
            if (inGraph.count(d) != 0) visit(d, depth + 1);
        }
        order.push_back(f);
    };
    for (const Member& m : m_filters) visit(m.filter, 0);
    return order;
}

size_t FilterGraph::FilterCount() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_filters.size();
}

HRESULT FilterGraph::Pause() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    for (IBaseFilter* f : DownstreamFirst()) {
        const HRESULT hr = f->Pause();
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT FilterGraph::Run(REFERENCE_TIME tStart) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_state == State_Stopped) {
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    for (IBaseFilter* f : DownstreamFirst()) {
        const HRESULT hr = f->Run(tStart);
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Running;
    return S_OK;
}

HRESULT FilterGraph::Run() {
    REFERENCE_TIME now = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (m_pClock != nullptr) m_pClock->GetTime(&now);
    }
    return Run(now);
}

HRESULT FilterGraph::Stop() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    HRESULT result = S_OK;
    for (IBaseFilter* f : DownstreamFirst()) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    m_state = State_Stopped;
    return result;
}

FILTER_STATE FilterGraph::State() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_state;
}

HRESULT FilterGraph::SetSyncSource(IReferenceClock* pClock) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (pClock != nullptr) pClock->AddRef();
    SafeRelease(m_pClock);
    m_pClock = pClock;
    HRESULT result = S_OK;
    for (const Member& m : m_filters) {
        const HRESULT hr = m.filter->SetSyncSource(pClock);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    return result;
}

IReferenceClock* FilterGraph::GetSyncSource() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_pClock != nullptr) m_pClock->AddRef();
    return m_pClock;
}

std::vector<FilterGraph::Event> FilterGraph::Events() {
    std::lock_guard<std::mutex> guard(m_eventLock);
    return m_events;
}

bool FilterGraph::WaitForEvent(LONG code, DWORD ms) {
    std::unique_lock<std::mutex> lock(m_eventLock);
    return m_eventCv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
        for (const Event& e : m_events) {
            if (e.code == code) return true;
        }
        return false;
    });
}

void FilterGraph::ClearEvents() {
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_events.clear();
}

}  // namespace kv::graph
