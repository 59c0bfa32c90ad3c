// The COM server's classes in the system registry and the filter in the
// filter mapper's DirectShow filters category.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
// clang-format on

#include <cstring>
#include <new>

#include "bridge.h"

namespace kv::win {

namespace {

// Copies the bytes out, so p needs no GUID alignment, but it must point to a full 16 bytes.
GUID ToGuid(const void* p) {
    GUID g;
    std::memcpy(&g, p, sizeof g);
    return g;
}

// L"CLSID\\{...}"
std::wstring ClassKeyName(const void* clsid) {
    // The braced text is 38 characters plus a terminator, so 40 is enough.
    WCHAR text[40] = {};
    ::StringFromGUID2(ToGuid(clsid), text, 40);
    return std::wstring(L"CLSID\\") + text;
}

// Win32 codes become failing HRESULTs: ERROR_ACCESS_DENIED (5) turns into 0x80070005.
HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

HRESULT SetString(HKEY key, const WCHAR* valueName, const std::wstring& value) {
    // REG_SZ sizes are in bytes and include the terminator: a 10-character value is stored as 22
    // bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    return FromWin32(::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

// Opens the key when it already exists, so registering again overwrites the old values. On success
// the caller must close the key.
HRESULT CreateKey(HKEY parent, const std::wstring& name, HKEY* key) {
    return FromWin32(
        ::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key, nullptr));
}

// COM for the calls below, undone at the end when this call started it.
class ComScope {
public:
    ComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, meaning COM was already running on this thread in the same mode, also counts as
        // success and needs its own CoUninitialize. RPC_E_CHANGED_MODE is a failure code, so
        // nothing is undone for it although Result() reports S_OK.
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // Usable when started here or already started in another mode.
    HRESULT Result() const { return m_hr == RPC_E_CHANGED_MODE ? S_OK : m_hr; }

private:
    HRESULT m_hr;
};

// Runs work with a filter mapper that lives only for this call, so work must not keep the pointer.
// The result is the first failure, or whatever work returned.
HRESULT WithMapper(HRESULT (*work)(IFilterMapper2*, void*), void* context) {
    ComScope com;
    if (FAILED(com.Result())) return com.Result();
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                    reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    hr = work(mapper, context);
    // Released here, before com goes out of scope, because the interface must not outlive the
    // CoUninitialize in its destructor.
    mapper->Release();
    return hr;
}

}  // namespace

// Writes the class key with its display name, then InprocServer32 with the module's path and
// threading model. hr carries the first failure and makes the later steps skip, while the keys
// that were opened are still closed.
int32_t RegisterServer(const void* clsid, const wchar_t* name, void* module) {
    if (module == nullptr) return E_FAIL;  // the system would name the program instead
    const std::wstring path = ModuleFileName(module);
    if (path.empty()) return E_FAIL;
    try {
        HKEY classKey = nullptr;
        HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, ClassKeyName(clsid), &classKey);
        if (FAILED(hr)) return hr;
        // A null value name sets the key's default value; a null display name is stored as an
        // empty string.
        hr = SetString(classKey, nullptr, name != nullptr ? name : L"");
        HKEY serverKey = nullptr;
        if (SUCCEEDED(hr)) hr = CreateKey(classKey, L"InprocServer32", &serverKey);
        if (SUCCEEDED(hr)) {
            hr = SetString(serverKey, nullptr, path);
            if (SUCCEEDED(hr)) hr = SetString(serverKey, L"ThreadingModel", L"Both");
            ::RegCloseKey(serverKey);
        }
        ::RegCloseKey(classKey);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

int32_t UnregisterServer(const void* clsid) {
    try {
        // Removes the class key with its subkeys, InprocServer32 included. A key that is not there
        // counts as success, so unregistering twice is harmless.
        const LONG err = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyName(clsid).c_str());
        return err == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(err);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// WithMapper takes a plain function pointer, so the lambda cannot capture and its arguments travel
// through Work. Work can sit on the stack because WithMapper finishes before this returns; name
// and pins are borrowed for just as long.
int32_t RegisterFilter(const void* clsid, const wchar_t* name, uint32_t merit, uint32_t pinCount, const void* pins) {
    struct Work {
        GUID clsid;
        const wchar_t* name;
        REGFILTER2 data;
    } work{ToGuid(clsid), name, {}};
    // Version 1 selects the REGFILTERPINS form of the pin list, which is why pins is cast to that
    // type.
    work.data.dwVersion = 1;
    work.data.dwMerit = merit;
    work.data.cPins = pinCount;
    work.data.rgPins = static_cast<const REGFILTERPINS*>(pins);
    return WithMapper(
        [](IFilterMapper2* mapper, void* p) {
            auto* w = static_cast<Work*>(p);
            return mapper->RegisterFilter(w->clsid, w->name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &w->data);
        },
        &work);
}

int32_t UnregisterFilter(const void* clsid) {
    GUID id = ToGuid(clsid);
    return WithMapper(
        [](IFilterMapper2* mapper, void* p) {
            // The category and the null instance name match those given in RegisterFilter, so this
            // finds the entry made there. An entry already gone is reported as S_OK.
            const HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *static_cast<GUID*>(p));
            return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
        },
        &id);
}

}  // namespace kv::win
