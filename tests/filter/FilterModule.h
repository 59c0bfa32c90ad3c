// The filter's COM server module, loaded the way a host loads it: by path, through its entry
// points only.
#pragma once

#include <dlfcn.h>

#include <platform/com.h>
#include <platform/dshow.h>

#include <platform/comptr.h>
#include "IKvFrameRate.h"

namespace kvtest {

class FilterModule {
public:
    typedef HRESULT (*GetClassObjectFn)(REFCLSID, REFIID, void**);
    typedef HRESULT (*PlainFn)();

    static FilterModule& Get() {
        static FilterModule module;
        return module;
    }

    bool Loaded() const { return m_handle != nullptr && getClassObject != nullptr; }
    void* Symbol(const char* name) const { return m_handle != nullptr ? dlsym(m_handle, name) : nullptr; }

    HRESULT Factory(REFCLSID clsid, IClassFactory** factory) const {
        return getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(factory));
    }

    // A new filter object, asked for riid.
    HRESULT Create(REFIID riid, void** ppv, IUnknown* outer = nullptr) const {
        IClassFactory* factory = nullptr;
        HRESULT hr = Factory(CLSID_KvFrameRate, &factory);
        if (FAILED(hr)) return hr;
        hr = factory->CreateInstance(outer, riid, ppv);
        factory->Release();
        return hr;
    }

    GetClassObjectFn getClassObject = nullptr;
    PlainFn canUnloadNow = nullptr;
    PlainFn registerServer = nullptr;
    PlainFn unregisterServer = nullptr;

private:
    FilterModule() {
        m_handle = dlopen(KVFR_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) return;
        getClassObject = reinterpret_cast<GetClassObjectFn>(dlsym(m_handle, "DllGetClassObject"));
        canUnloadNow = reinterpret_cast<PlainFn>(dlsym(m_handle, "DllCanUnloadNow"));
        registerServer = reinterpret_cast<PlainFn>(dlsym(m_handle, "DllRegisterServer"));
        unregisterServer = reinterpret_cast<PlainFn>(dlsym(m_handle, "DllUnregisterServer"));
    }
    // The module stays loaded for the life of the process, as a COM runtime keeps it while
    // objects may still exist.
    void* m_handle = nullptr;
};

}  // namespace kvtest
