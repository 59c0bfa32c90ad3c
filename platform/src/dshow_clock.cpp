/*
 * Supplies two reference clocks: one reads the machine's monotonic clock in 100 ns units, the
 * other hands back the value held in m_time. The system clock keeps its latest reported time in an
 * atomic, so concurrent callers need no lock and do not see time step back. It offers no timed
 * notifications: both advise calls refuse, and callers have to poll GetTime.
 */
#include <chrono>

#include "platform/dshow.h"

CSystemClock::CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown* CSystemClock::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CUnknown* p = kv::com::NewNoThrow<CSystemClock>(L"System clock", pUnk, phr);
    // NewNoThrow reports lack of memory as null, so the error code is set here; phr itself may be
    // null.
    if (p == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CSystemClock::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSystemClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // REFERENCE_TIME counts units of 100 ns, so 1,500,000 ns become 15,000.
    const REFERENCE_TIME t = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
    // Monotonic already; the maximum keeps it so across threads as well.
    REFERENCE_TIME last = m_lastTime.load();
    // A failed exchange reloads last, so the loop ends when t is stored or another thread has
    // stored a time at least as late, which is then the one returned.
    while (t > last && !m_lastTime.compare_exchange_weak(last, t)) {
    }
    *pTime = t > last ? t : last;
    return S_OK;
}

STDMETHODIMP CSystemClock::AdviseTime(REFERENCE_TIME /*baseTime*/, REFERENCE_TIME /*streamTime*/, HEVENT /*hEvent*/,
                                      DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CSystemClock::AdvisePeriodic(REFERENCE_TIME /*startTime*/, REFERENCE_TIME /*periodTime*/,
                                          HSEMAPHORE /*hSemaphore*/, DWORD_PTR* pdwAdviseCookie) {
    CheckPointer(pdwAdviseCookie, E_POINTER);
    *pdwAdviseCookie = 0;
    return E_NOTIMPL;
}

// No advise call hands out a usable cookie, so there is nothing to cancel.
STDMETHODIMP CSystemClock::Unadvise(DWORD_PTR /*dwAdviseCookie*/) { return S_FALSE; }

STDMETHODIMP CSystemClock::GetClassID(CLSID* pClsID) {
    CheckPointer(pClsID, E_POINTER);
    *pClsID = CLSID_SystemClock;
    return NOERROR;
}

STDMETHODIMP CManualClock::GetTime(REFERENCE_TIME* pTime) {
    CheckPointer(pTime, E_POINTER);
    *pTime = m_time.load();
    return S_OK;
}
