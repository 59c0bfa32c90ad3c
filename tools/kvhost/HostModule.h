// Loading a shared module and finding a symbol in it: the dynamic loader on Linux
// (HostModulePosix.cpp), kernel32 on Windows (HostModuleWin.cpp).
#pragma once

#include <string>

namespace kvhost {

// Null with the system's reason on failure.  A module loaded stays loaded.
void* LoadModule(const std::string& path, std::string* error);
void* ModuleSymbol(void* module, const char* name);

}  // namespace kvhost
