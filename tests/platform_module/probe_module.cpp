// A COM server module in miniature: one class, its own copy of the platform
// layer, and a few exported probes for the host's tests.
#include <platform/com.h>

namespace {

DEFINE_GUID(CLSID_ProbeThing, 0x8b1e6a52, 0x33c4, 0x4e0f, 0x9d, 0x27, 0x51, 0x62, 0x73, 0x84, 0x95, 0xa6);

class CProbeThing : public CUnknown {
public:
    CProbeThing(LPUNKNOWN outer) : CUnknown(NAME("Probe"), outer) {}
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
        auto* p = kv::com::NewNoThrow<CProbeThing>(outer);
        if (p == nullptr) *phr = E_OUTOFMEMORY;
        return p;
    }
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Probe Thing", &CLSID_ProbeThing, CProbeThing::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

KV_DEFINE_CLASS_OBJECT_ENTRY_POINTS()
STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

extern "C" KV_DLLEXPORT BOOL ProbeSetEvent(HANDLE h) { return SetEvent(h); }
extern "C" KV_DLLEXPORT HANDLE ProbeCreateEvent() { return CreateEvent(nullptr, TRUE, FALSE, nullptr); }
extern "C" KV_DLLEXPORT void* ProbeTaskMemAlloc(SIZE_T cb) { return CoTaskMemAlloc(cb); }
