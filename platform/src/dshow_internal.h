// Small helpers shared by the DirectShow base-class sources.
#pragma once

#include <cwchar>

#include "platform/comalloc.h"
#include "platform/wintypes.h"

namespace kv::dshow_detail {

// A CoTaskMem copy of a wide string, or null.
inline WCHAR* TaskMemString(LPCWSTR s) {
    if (s == nullptr) s = L"";
    const size_t n = std::wcslen(s) + 1;
    auto* p = static_cast<WCHAR*>(CoTaskMemAlloc(n * sizeof(WCHAR)));
    if (p != nullptr) std::wmemcpy(p, s, n);
    return p;
}

// Copies src into dst[cap], cut to fit and always terminated.
inline void CopyName(WCHAR* dst, size_t cap, LPCWSTR src) {
    size_t i = 0;
    if (src != nullptr) {
        for (; i + 1 < cap && src[i] != 0; ++i) dst[i] = src[i];
    }
    dst[i] = 0;
}

// A new[] copy of a wide string (null for null or when memory is short).
inline WCHAR* NewString(LPCWSTR s) {
    if (s == nullptr) return nullptr;
    const size_t n = std::wcslen(s) + 1;
    auto* p = new (std::nothrow) WCHAR[n];
    if (p != nullptr) std::wmemcpy(p, s, n);
    return p;
}

}  // namespace kv::dshow_detail
