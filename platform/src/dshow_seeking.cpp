#include "platform/dshow.h"

// ---------------------------------------------------------------------------
// CPosPassThru
// ---------------------------------------------------------------------------

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk), m_pPin(pPin) {
    if (pPin == nullptr && phr != nullptr) *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition || riid == IID_IDispatch) {
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

namespace {

// The interface riid of the pin connected to pPin, or E_NOTIMPL: a filter
// that cannot reach a seeking peer cannot seek either.
template <class T>
HRESULT PeerInterface(IPin* pPin, REFIID riid, T** pp) {
    *pp = nullptr;
    if (pPin == nullptr) return E_NOTIMPL;
    IPin* pConnected = nullptr;
    if (FAILED(pPin->ConnectedTo(&pConnected)) || pConnected == nullptr) return E_NOTIMPL;
    T* p = nullptr;
    const HRESULT hr = pConnected->QueryInterface(riid, reinterpret_cast<void**>(&p));
    pConnected->Release();
    if (FAILED(hr) || p == nullptr) return E_NOTIMPL;
    *pp = p;
    return S_OK;
}

// Calls f on the peer's interface and releases it again.
template <class T, class F>
HRESULT OnPeer(HRESULT got, T* peer, F f) {
    if (FAILED(got)) return got;
    const HRESULT hr = f(peer);
    peer->Release();
    return hr;
}

}  // namespace

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS) {
    CheckPointer(ppMS, E_POINTER);
    return PeerInterface(m_pPin, IID_IMediaSeeking, ppMS);
}

HRESULT CPosPassThru::GetPeer(IMediaPosition** ppMP) {
    CheckPointer(ppMP, E_POINTER);
    return PeerInterface(m_pPin, IID_IMediaPosition, ppMP);
}

// One forwarding body per method: the peer's interface, the call, its result.
#define KV_SEEK_FORWARD(call)                  \
    IMediaSeeking* peer = nullptr;             \
    const HRESULT got = GetPeerSeeking(&peer); \
    return OnPeer(got, peer, [&](IMediaSeeking* to) { return to->call; })
#define KV_POSITION_FORWARD(call)       \
    IMediaPosition* peer = nullptr;     \
    const HRESULT got = GetPeer(&peer); \
    return OnPeer(got, peer, [&](IMediaPosition* to) { return to->call; })

// Whole methods of one pointer argument (null refused) or one value.
#define KV_SEEK_PTR(method, type)               \
    STDMETHODIMP CPosPassThru::method(type p) { \
        CheckPointer(p, E_POINTER);             \
        KV_SEEK_FORWARD(method(p));             \
    }
#define KV_POSITION_PTR(method, type)           \
    STDMETHODIMP CPosPassThru::method(type p) { \
        CheckPointer(p, E_POINTER);             \
        KV_POSITION_FORWARD(method(p));         \
    }
#define KV_SEEK_IN(method, type) \
    STDMETHODIMP CPosPassThru::method(type value) { KV_SEEK_FORWARD(method(value)); }
#define KV_POSITION_IN(method, type) \
    STDMETHODIMP CPosPassThru::method(type value) { KV_POSITION_FORWARD(method(value)); }

KV_SEEK_PTR(GetCapabilities, DWORD*)
KV_SEEK_PTR(CheckCapabilities, DWORD*)
KV_SEEK_PTR(IsFormatSupported, const GUID*)
KV_SEEK_PTR(QueryPreferredFormat, GUID*)
KV_SEEK_PTR(GetTimeFormat, GUID*)
KV_SEEK_PTR(IsUsingTimeFormat, const GUID*)
KV_SEEK_PTR(SetTimeFormat, const GUID*)
KV_SEEK_PTR(GetDuration, LONGLONG*)
KV_SEEK_PTR(GetStopPosition, LONGLONG*)
KV_SEEK_PTR(GetCurrentPosition, LONGLONG*)

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    KV_SEEK_FORWARD(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}

// Either position may be absent when its flags say it is not given.
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) {
    KV_SEEK_FORWARD(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}

// Either out argument may be null; the peer fills the other.
STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    KV_SEEK_FORWARD(GetPositions(pCurrent, pStop));
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    KV_SEEK_FORWARD(GetAvailable(pEarliest, pLatest));
}

KV_SEEK_IN(SetRate, double)
KV_SEEK_PTR(GetRate, double*)
KV_SEEK_PTR(GetPreroll, LONGLONG*)

// IDispatch: no type library stands behind the object, so automation
// clients find no type information and no names to call.
STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT* pctinfo) {
    CheckPointer(pctinfo, E_POINTER);
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CPosPassThru::GetTypeInfo(UINT /*iTInfo*/, LCID /*lcid*/, ITypeInfo** ppTInfo) {
    CheckPointer(ppTInfo, E_POINTER);
    *ppTInfo = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID /*riid*/, LPOLESTR* /*rgszNames*/, UINT /*cNames*/, LCID /*lcid*/,
                                         DISPID* /*rgDispId*/) {
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::Invoke(DISPID /*dispIdMember*/, REFIID /*riid*/, LCID /*lcid*/, WORD /*wFlags*/,
                                  DISPPARAMS* /*pDispParams*/, VARIANT* /*pVarResult*/, EXCEPINFO* /*pExcepInfo*/,
                                  UINT* /*puArgErr*/) {
    return E_NOTIMPL;
}

KV_POSITION_PTR(get_Duration, REFTIME*)
KV_POSITION_IN(put_CurrentPosition, REFTIME)
KV_POSITION_PTR(get_CurrentPosition, REFTIME*)
KV_POSITION_PTR(get_StopTime, REFTIME*)
KV_POSITION_IN(put_StopTime, REFTIME)
KV_POSITION_PTR(get_PrerollTime, REFTIME*)
KV_POSITION_IN(put_PrerollTime, REFTIME)
KV_POSITION_IN(put_Rate, double)
KV_POSITION_PTR(get_Rate, double*)
KV_POSITION_PTR(CanSeekForward, LONG*)
KV_POSITION_PTR(CanSeekBackward, LONG*)

#undef KV_SEEK_FORWARD
#undef KV_POSITION_FORWARD
#undef KV_SEEK_PTR
#undef KV_POSITION_PTR
#undef KV_SEEK_IN
#undef KV_POSITION_IN
