/*
 * Counts the live objects and gives COM objects their reference counting, with support for
 * aggregation. A CUnknown points at the outer object's IUnknown or, without one, at its own
 * m_ndUnknown. The NonDelegating methods work on the object's own count and delete it at zero.
 */
#include "platform/unknown.h"

namespace {
std::atomic<LONG> g_objectsActive{0};
}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) { g_objectsActive.fetch_add(1, std::memory_order_relaxed); }

CBaseObject::~CBaseObject() { g_objectsActive.fetch_sub(1, std::memory_order_acq_rel); }

// The acquire pairs with the destructor's release: a caller that reads 0 also sees what the
// derived destructors did, since they ran before the count went down.
LONG CBaseObject::ObjectsActive() { return g_objectsActive.load(std::memory_order_acquire); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName), m_pUnknown(pUnk != nullptr ? pUnk : &m_ndUnknown) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

CUnknown::~CUnknown() = default;

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // Hands out m_ndUnknown, not the outer object, so an aggregating owner can reach this object's
    // own count.
    if (riid == IID_IUnknown) return GetInterface(&m_ndUnknown, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() {
    return static_cast<ULONG>(m_cRef.fetch_add(1, std::memory_order_relaxed) + 1);
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    const LONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // Hold the count above zero while the destructor runs, so that an
        // AddRef/Release pair made during destruction cannot delete twice.
        m_cRef.store(1, std::memory_order_relaxed);
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 0 ? left : 0);
}

STDAPI GetInterface(LPUNKNOWN pUnk, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = pUnk;
    if (pUnk == nullptr) return E_NOINTERFACE;
    pUnk->AddRef();
    return NOERROR;
}
