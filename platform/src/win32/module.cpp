// The loaded modules: which one holds an address, and its file.
#include <windows.h>

#include <new>

#include "bridge.h"

namespace kv::win {

// Returns the module's full path, or an empty string when the system call fails, memory runs out
// or the path outgrows the last buffer. ModulePathOf and RegisterServer both take empty as
// failure.
std::wstring ModuleFileName(void* module) {
    try {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n =
                ::GetModuleFileNameW(static_cast<HMODULE>(module), path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return std::wstring();
            // A path that does not fit is cut off and n equals the buffer size, so only a smaller
            // n, which leaves out the terminator, means a whole path.
            if (n < path.size()) {
                path.resize(n);
                return path;
            }
            // The buffer grows 260, 520, 1040 and so on; 33280 is the last size tried.
            if (path.size() >= 32768) return std::wstring();
            path.resize(path.size() * 2);
        }
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

}  // namespace kv::win

// The layer's module functions of platform/classfactory.h, written with the
// types they use (std::string, the module handle the system gives).
namespace kv::com {

HINSTANCE ModuleHandleOf(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr) return nullptr;
    // The flags make the name argument an address inside the module and leave its reference count
    // alone, so callers must not free the handle.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

std::string ModulePathOf(const void* address) {
    HMODULE module = ModuleHandleOf(address);
    if (module == nullptr) return std::string();
    const std::wstring wide = kv::win::ModuleFileName(module);
    if (wide.empty()) return std::string();
    try {
        // The length is passed explicitly, so n counts UTF-8 bytes without a terminator: a lone
        // U+00E9 gives 2.
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                            nullptr, nullptr);
        if (n <= 0) return std::string();
        std::string narrow(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), narrow.data(), n, nullptr,
                              nullptr);
        return narrow;
    } catch (const std::bad_alloc&) {
        return std::string();
    }
}

}  // namespace kv::com
