// The system's view of a registered filter, as a graph builder sees it.
//
//   filter_mapper_check present {CLSID} NAME MERIT
//   filter_mapper_check absent {CLSID}
//
// "present": the DirectShow filters category lists the class with that
// friendly name, and IFilterMapper2::EnumMatchingFilters finds it for a video
// input and output at exactly that merit and not above it. "absent": neither
// finds it. Exit code 0 when that holds, 1 when not, 2 on a usage or COM error.
#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

// Reads a string property of a filter moniker; empty when absent.
std::wstring ReadProperty(IMoniker* moniker, const wchar_t* name) {
    IPropertyBag* bag = nullptr;
    std::wstring out;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
        return out;
    }
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(bag->Read(name, &v, nullptr)) && v.vt == VT_BSTR) out = v.bstrVal;
    VariantClear(&v);
    bag->Release();
    return out;
}

// The friendly name under which an enumerator of filter monikers lists the
// class, or empty when it does not.
std::wstring FindInEnum(IEnumMoniker* e, const std::wstring& clsid, bool* found) {
    *found = false;
    if (e == nullptr) return std::wstring();
    IMoniker* moniker = nullptr;
    std::wstring name;
    while (e->Next(1, &moniker, nullptr) == S_OK) {
        if (!*found && _wcsicmp(ReadProperty(moniker, L"CLSID").c_str(), clsid.c_str()) == 0) {
            *found = true;
            name = ReadProperty(moniker, L"FriendlyName");
        }
        moniker->Release();
    }
    return name;
}

bool InCategory(const std::wstring& clsid, std::wstring* name) {
    ICreateDevEnum* devEnum = nullptr;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devEnum)))) {
        std::fprintf(stderr, "no system device enumerator\n");
        std::exit(2);
    }
    IEnumMoniker* e = nullptr;
    bool found = false;
    if (devEnum->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &e, 0) == S_OK) {
        *name = FindInEnum(e, clsid, &found);
        e->Release();
    }
    devEnum->Release();
    return found;
}

bool MatchedAtMerit(IFilterMapper2* mapper, const std::wstring& clsid, DWORD merit) {
    const GUID video[2] = {MEDIATYPE_Video, MEDIASUBTYPE_YV12};
    IEnumMoniker* e = nullptr;
    const HRESULT hr = mapper->EnumMatchingFilters(&e, 0, FALSE, merit, TRUE, 1, video, nullptr, nullptr, FALSE, TRUE,
                                                   1, video, nullptr, nullptr);
    if (FAILED(hr)) {
        std::fprintf(stderr, "EnumMatchingFilters failed: 0x%08lx\n", static_cast<unsigned long>(hr));
        std::exit(2);
    }
    bool found = false;
    FindInEnum(e, clsid, &found);
    if (e != nullptr) e->Release();
    return found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool present = argc == 5 && std::wcscmp(argv[1], L"present") == 0;
    const bool absent = argc == 3 && std::wcscmp(argv[1], L"absent") == 0;
    if (!present && !absent) {
        std::fprintf(stderr, "usage: filter_mapper_check present {CLSID} NAME MERIT | absent {CLSID}\n");
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    const std::wstring clsid = argv[2];
    IFilterMapper2* mapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper)))) {
        std::fprintf(stderr, "no filter mapper\n");
        return 2;
    }
    std::wstring name;
    const bool listed = InCategory(clsid, &name);
    int failures = 0;
    if (present) {
        const DWORD merit = static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 0));
        if (!listed || name != argv[3]) {
            std::fprintf(stderr, "not listed in the DirectShow filters category under its name\n");
            ++failures;
        }
        if (!MatchedAtMerit(mapper, clsid, merit)) {
            std::fprintf(stderr, "not matched for video at merit 0x%lx\n", static_cast<unsigned long>(merit));
            ++failures;
        }
        if (MatchedAtMerit(mapper, clsid, merit + 1)) {
            std::fprintf(stderr, "matched above its merit\n");
            ++failures;
        }
    } else {
        if (listed) {
            std::fprintf(stderr, "still listed in the DirectShow filters category\n");
            ++failures;
        }
        if (MatchedAtMerit(mapper, clsid, 0)) {
            std::fprintf(stderr, "still matched by the filter mapper\n");
            ++failures;
        }
    }
    mapper->Release();
    CoUninitialize();
    std::printf("%s: %s\n", present ? "present" : "absent", failures == 0 ? "ok" : "FAILED");
    return failures == 0 ? 0 : 1;
}
