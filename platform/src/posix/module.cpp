// Module paths and handles from the dynamic loader, and registration into the
// process registration store.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <new>

#include "platform/classfactory.h"

namespace kv::com {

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

}  // namespace kv::com
