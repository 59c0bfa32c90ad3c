/*
 * Wraps LoadLibraryA and GetProcAddress behind untyped handles; a failed load is told as the path
 * and the decimal system error number.
 */
#include <platform/sync.h>
#include <platform/win32_system.h>

#include <string>

#include "HostModule.h"

namespace kvhost {

void* LoadModule(const std::string& path, std::string* error) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) *error = path + ": error " + std::to_string(GetLastError());
    return module;
}

void* ModuleSymbol(void* module, const char* name) { return GetProcAddress(static_cast<HMODULE>(module), name); }

}  // namespace kvhost
