// IClassFactory, the factory-template table and the COM server entry points.
//
// A module (the filter's shared library) supplies only its table:
//
//   CFactoryTemplate g_Templates[] = {
//     {L"Name", &CLSID_Thing, CThing::CreateInstance, nullptr, &sudThing},
//   };
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//
//   KV_DEFINE_CLASS_OBJECT_ENTRY_POINTS()      // DllGetClassObject, DllCanUnloadNow
//   STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
//   STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
//
// Everything below works on that table; the table-taking functions in kv::com
// serve tests and hosts that hold several tables. A module built with its own
// private copy of this layer shares the registration store, the handle table
// and the failure hooks with its host when the host executable exports its
// symbols (CMake ENABLE_EXPORTS); live objects and server locks stay per module.
#pragma once

#include <atomic>
#include <string>

#include "platform/registration.h"
#include "platform/unknown.h"

DEFINE_GUID(IID_IClassFactory, 0x00000001, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(LPUNKNOWN pUnkOuter, REFIID riid, void** ppvObject) PURE;
    STDMETHOD(LockServer)(BOOL fLock) PURE;

protected:
    ~IClassFactory() = default;
};

// Create function of a class: returns the new object (reference count 0) or
// null, and may report a failure through *phr, which arrives as S_OK.
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module is attached to the process and FALSE when it
// is detached (see DllEntryPoint).
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID != nullptr && *m_ClsID == rclsid; }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// The module's table (defined by the module that uses the entry points).
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // E_POINTER for a null ppv (else *ppv is cleared first); with an outer
    // unknown anything but IID_IUnknown is CLASS_E_NOAGGREGATION; an object
    // whose create function reported failure is deleted and the failure
    // returned; a null object is E_OUTOFMEMORY unless the function said why.
    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** pv) override;
    // Counts server locks for DllCanUnloadNow. An unlock without a lock is
    // ignored.
    STDMETHODIMP LockServer(BOOL fLock) override;

    // The number of server locks held in the process.
    static LONG ServerLocks();

private:
    const CFactoryTemplate* const m_pTemplate;
    std::atomic<ULONG> m_cRef{0};
};

namespace kv::com {

// The class object for rclsid from the given table. E_POINTER for a null pv
// (else *pv is cleared first); E_NOINTERFACE unless riid is IID_IUnknown or
// IID_IClassFactory; CLASS_E_CLASSNOTAVAILABLE for a class id not in the table
// (or one without a create function); E_OUTOFMEMORY when the factory cannot be
// allocated.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID rclsid, REFIID riid,
                                    void** pv);

// S_OK when no CBaseObject is alive and no server lock is held, else S_FALSE.
HRESULT CanUnloadNow();

// Registers (TRUE) or unregisters (FALSE) every class of the table in store:
// a server entry {class id, name, modulePath, "Both"} per template, and a
// filter entry per template with setup data. Unregistering what is absent
// succeeds. Returns the first failure.
HRESULT RegisterTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister, const std::string& modulePath,
                          RegistrationStore& store);

// Absolute path of the loaded file (shared library or executable) that holds
// the given address; empty when it cannot be told.
std::string ModulePathOf(const void* address);

// The module (shared library, DLL or executable) that holds the address, or
// null.
HINSTANCE ModuleHandleOf(const void* address);

// RegisterTemplates into the process registration store, with the path of the
// module that holds `templates`. On Windows the classes go to the system
// registry instead (HKCR\CLSID\{class id} with InprocServer32, the module's
// file and ThreadingModel "Both") and the filters to the system's filter
// mapper (IFilterMapper2, DirectShow filters category, with merit and pins);
// the first failure is returned.
HRESULT RegisterModuleTemplates(const CFactoryTemplate* templates, int count, BOOL bRegister);

}  // namespace kv::com

// Registers or unregisters the module's table in the process registration
// store, with the path of the file that holds g_Templates.
inline HRESULT AMovieDllRegisterServer2(BOOL bRegister) {
    return kv::com::RegisterModuleTemplates(g_Templates, g_cTemplates, bRegister);
}

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// The module handle given to DllEntryPoint on process attach (null before).
extern HINSTANCE g_hInst;

namespace kv::com {
// Calls each template's initialisation routine, if any, with bLoading.
void CallInitRoutines(const CFactoryTemplate* templates, int count, BOOL bLoading);
}  // namespace kv::com

// What a module's DllMain forwards to: on process attach and detach it records
// the module handle and runs the templates' initialisation routines; thread
// notifications do nothing. Always TRUE. There is no loader calling it here:
// a host that wants the routines run calls the module's DllMain itself.
inline BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID /*pv*/) {
    if (ulReason == DLL_PROCESS_ATTACH) {
        g_hInst = hInstance;
        kv::com::CallInitRoutines(g_Templates, g_cTemplates, TRUE);
    } else if (ulReason == DLL_PROCESS_DETACH) {
        kv::com::CallInitRoutines(g_Templates, g_cTemplates, FALSE);
    }
    return TRUE;
}

// A module's stand-in for the loader where there is none: on Linux the
// module's load and unload call its DllMain (named by dllMain) with the
// attach and detach notifications; on Windows the loader does, so this
// defines nothing.
#if defined(_WIN32)
#define KV_MODULE_LOADER_NOTIFIES(dllMain)
#else
#define KV_MODULE_LOADER_NOTIFIES(dllMain)                                                                        \
    namespace {                                                                                                   \
    struct KvModuleAttachment {                                                                                   \
        KvModuleAttachment() {                                                                                    \
            dllMain(kv::com::ModuleHandleOf(static_cast<const void*>(g_Templates)), DLL_PROCESS_ATTACH, nullptr); \
        }                                                                                                         \
        ~KvModuleAttachment() {                                                                                   \
            dllMain(kv::com::ModuleHandleOf(static_cast<const void*>(g_Templates)), DLL_PROCESS_DETACH, nullptr); \
        }                                                                                                         \
        KvModuleAttachment(const KvModuleAttachment&) = delete;                                                   \
        KvModuleAttachment& operator=(const KvModuleAttachment&) = delete;                                        \
    } g_kvModuleAttachment;                                                                                       \
    }
#endif

// The four entry points of a COM server module.
STDAPI KV_DLLEXPORT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
STDAPI KV_DLLEXPORT DllCanUnloadNow();
STDAPI KV_DLLEXPORT DllRegisterServer();
STDAPI KV_DLLEXPORT DllUnregisterServer();

// Defines DllGetClassObject and DllCanUnloadNow over g_Templates. Use once, in
// the module that defines the table.
#define KV_DEFINE_CLASS_OBJECT_ENTRY_POINTS()                                                     \
    STDAPI DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv) {                           \
        return kv::com::GetClassObjectFromTemplates(g_Templates, g_cTemplates, rClsID, riid, pv); \
    }                                                                                             \
    STDAPI DllCanUnloadNow() { return kv::com::CanUnloadNow(); }
