// Registration of the module's classes and filters on Windows: the system
// registry and filter mapper (registry.cpp), for the module the loader gave
// DllMain.
#include "platform/classfactory.h"
#include "template_walk.h"
#include "win32/bridge.h"

namespace kv::com {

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

}  // namespace kv::com
