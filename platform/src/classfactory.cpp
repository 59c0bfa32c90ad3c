/*
 * Serves COM class objects from a table of templates, and drives the init routines and
 * registration from the same table. GetClassObjectFromTemplates finds the entry for a class id and
 * wraps it in a CClassFactory, whose CreateInstance then calls that entry to build the object. A
 * factory keeps only a pointer to its entry, so the table must outlive the factories. The server
 * lock count is shared by all factories, and CanUnloadNow weighs it together with the count of
 * active objects.
 */
#include "platform/classfactory.h"

#include <climits>
#include <new>

#include "platform/comalloc.h"
#include "template_walk.h"

HINSTANCE g_hInst = nullptr;

namespace {
std::atomic<LONG> g_serverLocks{0};
}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject(NAME("Class Factory")), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return NOERROR;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    // Acquire-release lets the thread that takes the count to 0 see what the others wrote before
    // their releases, ahead of the delete. The result sits in a local because the members are gone
    // by then.
    const ULONG left = m_cRef.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) {
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    // An aggregated object must be asked for its (non-delegating) IUnknown,
    // the only interface through which the outer can control it.
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (m_pTemplate == nullptr || m_pTemplate->m_lpfnNew == nullptr) return E_UNEXPECTED;

    HRESULT hr = S_OK;
    CUnknown* pObj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (pObj == nullptr) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // The constructor failed part way; nobody else holds the object.
        delete pObj;
        return hr;
    }
    // A reference held across the query: if it succeeds, the one it took keeps the object alive
    // after the release; if it fails, the release drops the last one and destroys the object.
    pObj->NonDelegatingAddRef();
    hr = pObj->NonDelegatingQueryInterface(riid, pv);
    pObj->NonDelegatingRelease();
    if (FAILED(hr)) *pv = nullptr;
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        g_serverLocks.fetch_add(1, std::memory_order_acq_rel);
        return NOERROR;
    }
    LONG cur = g_serverLocks.load(std::memory_order_acquire);
    // A failed exchange reloads cur, so with a count of 1 and two unlocks at once, one stores 0
    // and the other sees 0 and stops. Surplus unlocks thus never take the count below 0.
    while (cur > 0 && !g_serverLocks.compare_exchange_weak(cur, cur - 1, std::memory_order_acq_rel)) {
    }
    return NOERROR;
}

LONG CClassFactory::ServerLocks() { return g_serverLocks.load(std::memory_order_acquire); }

namespace kv::com {

HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID rclsid, REFIID riid,
                                    void** pv) {
    CheckPointer(pv, E_POINTER);
    *pv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    if (templates == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
    for (int i = 0; i < count; ++i) {
        const CFactoryTemplate* t = &templates[i];
        // An entry without a creation function is passed over and the search goes on, so a later
        // entry with the same id can still match.
        if (!t->IsClassID(rclsid) || t->m_lpfnNew == nullptr) continue;
        CClassFactory* factory = NewNoThrow<CClassFactory>(t);
        if (factory == nullptr) return E_OUTOFMEMORY;
        factory->AddRef();
        *pv = static_cast<IClassFactory*>(factory);
        return NOERROR;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

void CallInitRoutines(const CFactoryTemplate* templates, int count, BOOL bLoading) {
    if (templates == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (templates[i].m_lpfnInit != nullptr) templates[i].m_lpfnInit(bLoading, templates[i].m_ClsID);
    }
}

HRESULT CanUnloadNow() {
    return CBaseObject::ObjectsActive() == 0 && CClassFactory::ServerLocks() == 0 ? S_OK : S_FALSE;
}

HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister, const std::string& modulePath,
                          RegistrationStore& store) {
    return WalkTemplates(
        templates, count, bRegister,
        [&](const CFactoryTemplate& t, bool* skipFilter) -> HRESULT {
            if (!bRegister) return store.UnregisterServer(*t.m_ClsID);
            // Copying the strings may throw; running out of memory becomes a result code here,
            // with skipFilter set for the walk.
            try {
                ServerEntry server;
                server.clsid = *t.m_ClsID;
                server.name = t.m_Name != nullptr ? t.m_Name : L"";
                server.modulePath = modulePath;
                server.threadingModel = L"Both";
                return store.RegisterServer(server);
            } catch (const std::bad_alloc&) {
                *skipFilter = true;
                return E_OUTOFMEMORY;
            }
        },
        [&](const AMOVIESETUP_FILTER& setup, REFCLSID filterId) -> HRESULT {
            if (!bRegister) return store.UnregisterFilter(filterId);
            FilterEntry filter;
            HRESULT hr = FilterEntryFromSetup(&setup, &filter);
            if (SUCCEEDED(hr)) hr = store.RegisterFilter(filter);
            return hr;
        });
}

}  // namespace kv::com
