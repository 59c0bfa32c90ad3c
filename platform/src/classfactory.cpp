#include "platform/classfactory.h"

#if !defined(_WIN32)
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <climits>
#include <new>

#include "platform/comalloc.h"
#include "win32/bridge.h"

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

namespace {

// Walks a table for registration: per template its class step and, with setup
// data, its filter step (the filter's own class id, else the template's);
// unregistering takes the filter step first. A template without a class id
// is E_POINTER. The class step may ask to skip the filter step. Returns the
// first failure.
template <class ClassStep, class FilterStep>
HRESULT WalkTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister, ClassStep classStep,
                      FilterStep filterStep) {
    if (templates == nullptr && count > 0) return E_POINTER;
    HRESULT result = S_OK;
    auto keep = [&result](HRESULT hr) {
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    };
    for (int i = 0; i < count; ++i) {
        const CFactoryTemplate& t = templates[i];
        if (t.m_ClsID == nullptr) {
            keep(E_POINTER);
            continue;
        }
        const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
        const CLSID& filterId = setup != nullptr && setup->clsID != nullptr ? *setup->clsID : *t.m_ClsID;
        if (bRegister) {
            bool skipFilter = false;
            keep(classStep(t, &skipFilter));
            if (setup != nullptr && !skipFilter) keep(filterStep(*setup, filterId));
        } else {
            if (setup != nullptr) keep(filterStep(*setup, filterId));
            keep(classStep(t, nullptr));
        }
    }
    return result;
}

}  // namespace

HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister, const std::string& modulePath,
                          RegistrationStore& store) {
    return WalkTemplates(
        templates, count, bRegister,
        [&](const CFactoryTemplate& t, bool* skipFilter) -> HRESULT {
            if (!bRegister) return store.UnregisterServer(*t.m_ClsID);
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

#if defined(_WIN32)

std::string ModulePathOf(const void* address) { return kv::win::ModulePathOf(address); }

HINSTANCE ModuleHandleOf(const void* address) { return static_cast<HINSTANCE>(kv::win::ModuleHandleOf(address)); }

// The system registry and filter mapper, for the module the loader gave
// DllMain.
HRESULT RegisterModuleTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister) {
    HINSTANCE module = g_hInst != nullptr ? g_hInst : ModuleHandleOf(templates);
    if (bRegister && module == nullptr) return E_FAIL;
    return WalkTemplates(
        templates, count, bRegister,
        [&](const CFactoryTemplate& t, bool*) -> HRESULT {
            return bRegister ? kv::win::RegisterServer(t.m_ClsID, t.m_Name, module)
                             : kv::win::UnregisterServer(t.m_ClsID);
        },
        [&](const AMOVIESETUP_FILTER& setup, REFCLSID filterId) -> HRESULT {
            if (!bRegister) return kv::win::UnregisterFilter(&filterId);
            if (setup.nPins != 0 && setup.lpPin == nullptr) return E_POINTER;
            return kv::win::RegisterFilter(&filterId, setup.strName, setup.dwMerit, setup.nPins, setup.lpPin);
        });
}

#else

std::string ModulePathOf(const void* address) {
    try {
        Dl_info info{};
        if (address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
            info.dli_fname[0] == '/') {
            return std::string(info.dli_fname);
        }
        // The main program is reported by the name it was started with; ask the
        // kernel for its absolute path instead.
        char buf[PATH_MAX];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n > 0) return std::string(buf, static_cast<size_t>(n));
        return std::string();
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

HINSTANCE ModuleHandleOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

HRESULT RegisterModuleTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister) {
    std::string path;
    if (bRegister) {
        path = ModulePathOf(static_cast<const void*>(templates));
        if (path.empty()) return E_FAIL;
    }
    return RegisterTemplates(templates, count, bRegister, path, ProcessRegistrationStore());
}

#endif  // _WIN32

}  // namespace kv::com
