/*
 * Opens a shared library with dlopen and looks names up in the handle it returns; nothing here
 * closes it again.
 */
#include <dlfcn.h>

#include "HostModule.h"

namespace kvhost {

void* LoadModule(const std::string& path, std::string* error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror may return null, and then the path stands in as the reason.
        const char* e = dlerror();
        *error = e != nullptr ? e : path;
    }
    return module;
}

void* ModuleSymbol(void* module, const char* name) { return dlsym(module, name); }

}  // namespace kvhost
