/*
 * Writes a GUID as 38 characters of braced upper-case hex plus a terminating zero; one routine
 * fills a caller's 39-character buffer, and both the wide-character conversion and the stream
 * printer build on it.
 */
#include "platform/wintypes.h"

#include <ostream>

namespace kv::com {

char* GuidToString(REFGUID g, char out[39]) {
    static const char kHex[] = "0123456789ABCDEF";
    char* p = out;
    auto put = [&p](uint32_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i) *p++ = kHex[(v >> (4 * i)) & 0xF];
    };
    *p++ = '{';
    put(g.Data1, 8);
    *p++ = '-';
    put(g.Data2, 4);
    *p++ = '-';
    put(g.Data3, 4);
    *p++ = '-';
    put(g.Data4[0], 2);
    put(g.Data4[1], 2);
    *p++ = '-';
    for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
    *p++ = '}';
    *p = '\0';
    return out;
}

}  // namespace kv::com

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    // The 39 includes the terminating zero, so a smaller buffer is left untouched.
    if (lpsz == nullptr || cchMax < 39) return 0;
    char narrow[39];
    kv::com::GuidToString(rguid, narrow);
    for (int i = 0; i < 39; ++i) lpsz[i] = static_cast<OLECHAR>(narrow[i]);
    return 39;
}

void PrintTo(const GUID& g, std::ostream* os) {
    char text[39];
    *os << kv::com::GuidToString(g, text);
}
