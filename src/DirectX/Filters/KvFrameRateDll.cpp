// The COM server: class table, filter registration data and the module's entry points.
#include "KvFrameRate.h"
#include "KvFrameRateProp.h"

namespace {

const AMOVIESETUP_MEDIATYPE sudPinTypes = {&GUID_NULL, &GUID_NULL};

const AMOVIESETUP_PIN sudPins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &GUID_NULL, L"", 1, &sudPinTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &GUID_NULL, L"", 1, &sudPinTypes},
};

const AMOVIESETUP_FILTER sudKvFrameRate = {
    &CLSID_KvFrameRate, L"Kova Framerate Converter", MERIT_DO_NOT_USE, 2, sudPins,
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Kova Framerate Converter", &CLSID_KvFrameRate, CKvFrameRate::CreateInstance, nullptr, &sudKvFrameRate},
    {L"Kova Framerate Conversion Properties", &CLSID_KvFrameRateProp, CKvFrameRateProp::CreateInstance, nullptr,
     nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

KV_DEFINE_CLASS_OBJECT_ENTRY_POINTS()

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }

// The module's entry point for the loader's attach and detach notifications.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD ulReason, LPVOID pv) {
    return DllEntryPoint(hInstance, ulReason, pv);
}

KV_MODULE_LOADER_NOTIFIES(DllMain)
