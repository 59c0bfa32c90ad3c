// Win32 and COM scalar types, result codes, GUIDs and declaration macros.
//
// Every name is the one Windows code spells, in the global namespace, so that
// filter code reads as it would on Windows. Widths follow Win32, not LP64:
// LONG, DWORD, ULONG and BOOL are 32 bits here (never `long`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

// ---------------------------------------------------------------------------
// Scalar types
// ---------------------------------------------------------------------------
typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef char CHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef int32_t INT;
// BOOL is a 32-bit integer, not a bool: any nonzero value counts as true, so test it against zero
// or FALSE. A comparison with TRUE misses a value such as 2.
typedef int32_t BOOL;
// One byte wide, unlike the four-byte BOOL, so the two cannot replace each other in a structure
// whose layout matters.
typedef uint8_t BOOLEAN;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t DWORDLONG;
typedef float FLOAT;
typedef double DOUBLE;
typedef size_t SIZE_T;
// The message parameter types follow the pointer width, so a pointer can travel in one. WPARAM is
// unsigned and LPARAM signed: a negative 32-bit value widened into either on a 64-bit build fills
// the upper half with ones.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef DWORD LCID;
typedef WORD LANGID;

typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef DWORD* LPDWORD;
typedef DWORD* PDWORD;
typedef LONG* LPLONG;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef UINT* LPUINT;

// One wide character type for every name and text of the system.
typedef wchar_t WCHAR;
// wchar_t has 2 bytes on Windows and usually 4 on Linux. A buffer size in bytes must therefore be
// computed with sizeof(WCHAR), and character counts must not be mixed with byte counts.
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR TCHAR;
typedef TCHAR* LPTSTR;
typedef const TCHAR* LPCTSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
// The ## operator pastes L onto the argument before any macro in it is expanded, so the argument
// has to be a string or character literal. With a macro name X the result would be the identifier
// LX.
#define TEXT(quote) L##quote
// Object names given to base-class constructors (debug names on Windows).
#define NAME(x) L##x

// 100 ns units.
typedef LONGLONG REFERENCE_TIME;

#define TRUE 1
#define FALSE 0

// Opaque handles. HANDLE values come from the handle table of platform/sync.h;
// HWND and HINSTANCE point to objects owned by whoever creates them.
typedef void* HANDLE;
typedef HANDLE* LPHANDLE;
// The handle structs are only declared here, which gives HWND and HINSTANCE distinct pointer
// types: passing one for the other does not compile. Both still convert implicitly to HANDLE,
// which is a plain void*.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// All bits set, which is a different value from null. CreateEvent, CreateSemaphore and
// CreateThread in platform/sync.h report failure with null, so their results have to be tested
// against null and not against this.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)))

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// ---------------------------------------------------------------------------
// Word packing
// ---------------------------------------------------------------------------
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// The cast to DWORD_PTR may sign-extend a negative LONG, but bits 16 to 31 stay the same and the
// mask drops the rest. HIWORD(0x12345678) is 0x1234. Being a static_cast, it does not accept a
// pointer.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))
// The low byte comes first: MAKEWORD(0x34, 0x12) is 0x1234. Each argument is masked to 8 bits, so
// higher bits of one cannot leak into the other.
#define MAKEWORD(a, b) (static_cast<WORD>((static_cast<DWORD>(a) & 0xff) | ((static_cast<DWORD>(b) & 0xff) << 8)))
// The low word comes first and the result is signed: a high word of 0x8000 or more gives a
// negative LONG.
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<DWORD>(a) & 0xffff) | ((static_cast<DWORD>(b) & 0xffff) << 16)))
// The step through DWORD keeps the upper half zero on a 64-bit build. MAKEWPARAM(0, 0x8000) starts
// as a negative LONG; widened directly it would become 0xFFFFFFFF80000000, while through DWORD it
// stays 0x80000000. The two macros below do the same.
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELRESULT(l, h) (static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(l, h))))

// Four-character codes: MAKEFOURCC('Y','V','1','2') is 0x32315659.
#define MAKEFOURCC(ch0, ch1, ch2, ch3)                                                                \
    (static_cast<DWORD>(static_cast<BYTE>(ch0)) | (static_cast<DWORD>(static_cast<BYTE>(ch1)) << 8) | \
     (static_cast<DWORD>(static_cast<BYTE>(ch2)) << 16) | (static_cast<DWORD>(static_cast<BYTE>(ch3)) << 24))
#define mmioFOURCC(ch0, ch1, ch2, ch3) MAKEFOURCC(ch0, ch1, ch2, ch3)
// FCC takes a 32-bit word whose bytes read in the written order (a big-endian
// spelling such as 0x59563132 for "YV12") and returns the four-character code.
#define FCC(ch4)                                                                                \
    ((((static_cast<DWORD>(ch4)) & 0xFF) << 24) | (((static_cast<DWORD>(ch4)) & 0xFF00) << 8) | \
     (((static_cast<DWORD>(ch4)) & 0xFF0000) >> 8) | (((static_cast<DWORD>(ch4)) & 0xFF000000) >> 24))

// ---------------------------------------------------------------------------
// HRESULT
// ---------------------------------------------------------------------------
typedef int32_t HRESULT;
typedef int32_t SCODE;

// Only the sign bit decides, so S_FALSE and the VFW_S_ codes also count as success. Compare with
// S_OK where those must be told apart.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define IS_ERROR(hr) (static_cast<uint32_t>(hr) >> 31 == 1)
// The low 16 bits: for E_INVALIDARG (0x80070057) this is 0x57, or 87, the value of
// ERROR_INVALID_PARAMETER.
#define HRESULT_CODE(hr) (static_cast<HRESULT>(hr) & 0xFFFF)
// Shifting the signed value right copies the sign bit downwards, and the 13-bit mask removes those
// copies together with the severity bit. 0x80070057 gives 0xFFFF8007 after the shift and 7,
// FACILITY_WIN32, after the mask.
#define HRESULT_FACILITY(hr) ((static_cast<HRESULT>(hr) >> 16) & 0x1fff)
// The cast to unsigned makes the shift bring in zeros, so a failure yields 1, which matches
// SEVERITY_ERROR, and not -1.
#define HRESULT_SEVERITY(hr) ((static_cast<uint32_t>(hr) >> 31) & 0x1)

#define SEVERITY_SUCCESS 0
#define SEVERITY_ERROR 1
#define FACILITY_NULL 0
#define FACILITY_ITF 4
#define FACILITY_WIN32 7

// MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200) gives 0x80040200. Only the code is masked; sev
// must be 0 or 1, and a facility wider than its field would run into the severity bit.
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | (code & 0xFFFF));
}
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
    // Zero stays S_OK, and a value with the top bit set is taken as a finished HRESULT and
    // returned unchanged, so converting twice does no harm. Anything else becomes a failure: 87
    // (0x57) turns into 0x80070057, E_INVALIDARG. A positive success code must not be passed in,
    // since S_FALSE (1) would come out as 0x80070001.
    return static_cast<HRESULT>(err) <= 0
               ? static_cast<HRESULT>(err)
               : static_cast<HRESULT>((err & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

// The failure codes exceed the range of int32_t as unsigned literals. The explicit casts turn them
// into the negative values that SUCCEEDED and FAILED look for.
#define KV_HR(v) static_cast<HRESULT>(static_cast<uint32_t>(v))

inline constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it; it serves as the "no" answer of calls such as
// IPropertyPage::IsPageDirty. An HRESULT cannot be used as a truth value, because S_OK is zero and
// S_FALSE is not.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;

inline constexpr HRESULT E_NOTIMPL = KV_HR(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = KV_HR(0x80004002u);
inline constexpr HRESULT E_POINTER = KV_HR(0x80004003u);
inline constexpr HRESULT E_ABORT = KV_HR(0x80004004u);
inline constexpr HRESULT E_FAIL = KV_HR(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = KV_HR(0x8000FFFFu);
inline constexpr HRESULT E_PENDING = KV_HR(0x8000000Au);
// This and the next three codes carry FACILITY_WIN32, so they equal HRESULT_FROM_WIN32 of a Win32
// error: E_HANDLE comes from 6, E_OUTOFMEMORY from 14 and E_INVALIDARG from 87.
inline constexpr HRESULT E_ACCESSDENIED = KV_HR(0x80070005u);
inline constexpr HRESULT E_HANDLE = KV_HR(0x80070006u);
inline constexpr HRESULT E_OUTOFMEMORY = KV_HR(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = KV_HR(0x80070057u);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = KV_HR(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = KV_HR(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = KV_HR(0x80040154u);
// FACILITY_ITF codes have a meaning only together with the interface or function that returned
// them. This value equals VFW_E_INVALIDMEDIATYPE, and SELFREG_E_CLASS equals VFW_E_INVALIDSUBTYPE,
// so the number alone does not tell them apart and a switch cannot have a case for both names.
inline constexpr HRESULT SELFREG_E_TYPELIB = KV_HR(0x80040200u);
inline constexpr HRESULT SELFREG_E_CLASS = KV_HR(0x80040201u);

// DirectShow codes.
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = KV_HR(0x00040103u);
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = KV_HR(0x80040200u);
inline constexpr HRESULT VFW_E_INVALIDSUBTYPE = KV_HR(0x80040201u);
inline constexpr HRESULT VFW_E_NEED_OWNER = KV_HR(0x80040202u);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = KV_HR(0x80040203u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = KV_HR(0x80040204u);
inline constexpr HRESULT VFW_E_FILTER_ACTIVE = KV_HR(0x80040205u);
inline constexpr HRESULT VFW_E_NO_TYPES = KV_HR(0x80040206u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = KV_HR(0x80040207u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = KV_HR(0x80040208u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = KV_HR(0x80040209u);
inline constexpr HRESULT VFW_E_NO_ALLOCATOR = KV_HR(0x8004020Au);
inline constexpr HRESULT VFW_E_RUNTIME_ERROR = KV_HR(0x8004020Bu);
inline constexpr HRESULT VFW_E_BUFFER_NOTSET = KV_HR(0x8004020Cu);
inline constexpr HRESULT VFW_E_BUFFER_OVERFLOW = KV_HR(0x8004020Du);
inline constexpr HRESULT VFW_E_BADALIGN = KV_HR(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = KV_HR(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = KV_HR(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = KV_HR(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = KV_HR(0x80040212u);
inline constexpr HRESULT VFW_E_NO_CLOCK = KV_HR(0x80040213u);
inline constexpr HRESULT VFW_E_NO_SINK = KV_HR(0x80040214u);
inline constexpr HRESULT VFW_E_NO_INTERFACE = KV_HR(0x80040215u);
inline constexpr HRESULT VFW_E_NOT_FOUND = KV_HR(0x80040216u);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = KV_HR(0x80040217u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = KV_HR(0x80040218u);
inline constexpr HRESULT VFW_E_CHANGING_FORMAT = KV_HR(0x80040219u);
// The values are not contiguous here or further down, so a code cannot be used as an index counted
// from the first one.
inline constexpr HRESULT VFW_E_STATE_CHANGED = KV_HR(0x80040223u);
inline constexpr HRESULT VFW_E_NOT_STOPPED = KV_HR(0x80040224u);
inline constexpr HRESULT VFW_E_NOT_PAUSED = KV_HR(0x80040225u);
inline constexpr HRESULT VFW_E_NOT_RUNNING = KV_HR(0x80040226u);
inline constexpr HRESULT VFW_E_WRONG_STATE = KV_HR(0x80040227u);
inline constexpr HRESULT VFW_E_START_TIME_AFTER_END = KV_HR(0x80040228u);
inline constexpr HRESULT VFW_E_INVALID_RECT = KV_HR(0x80040229u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = KV_HR(0x8004022Au);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED = KV_HR(0x8004022Bu);
inline constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = KV_HR(0x8004022Cu);
inline constexpr HRESULT VFW_E_DUPLICATE_NAME = KV_HR(0x8004022Du);
// Differs from VFW_E_DUPLICATE_NAME only in the severity bit: the same condition reported as a
// success, which a FAILED check lets through.
inline constexpr HRESULT VFW_S_DUPLICATE_NAME = KV_HR(0x0004022Du);
inline constexpr HRESULT VFW_E_TIMEOUT = KV_HR(0x8004022Eu);
inline constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = KV_HR(0x80040230u);
inline constexpr HRESULT VFW_E_CIRCULAR_GRAPH = KV_HR(0x80040231u);
inline constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = KV_HR(0x80040233u);
inline constexpr HRESULT VFW_E_ALREADY_CANCELLED = KV_HR(0x80040234u);
inline constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = KV_HR(0x80040236u);
inline constexpr HRESULT VFW_S_STATE_INTERMEDIATE = KV_HR(0x00040237u);
inline constexpr HRESULT VFW_E_NO_ADVISE_SET = KV_HR(0x80040239u);
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = KV_HR(0x00040242u);
inline constexpr HRESULT VFW_S_SOME_DATA_IGNORED = KV_HR(0x00040245u);
inline constexpr HRESULT VFW_S_CONNECTIONS_DEFERRED = KV_HR(0x00040246u);
inline constexpr HRESULT VFW_E_INVALID_CLSID = KV_HR(0x80040247u);
inline constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = KV_HR(0x80040248u);
inline constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = KV_HR(0x80040249u);
inline constexpr HRESULT VFW_S_RESOURCE_NOT_NEEDED = KV_HR(0x00040250u);
inline constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = KV_HR(0x80040251u);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = KV_HR(0x80040252u);
inline constexpr HRESULT VFW_S_MEDIA_TYPE_IGNORED = KV_HR(0x00040254u);
inline constexpr HRESULT VFW_E_PROCESSOR_NOT_SUITABLE = KV_HR(0x8004025Bu);
inline constexpr HRESULT VFW_E_NOT_IN_GRAPH = KV_HR(0x8004025Fu);
inline constexpr HRESULT VFW_S_ESTIMATED = KV_HR(0x00040260u);
inline constexpr HRESULT VFW_E_NO_TIME_FORMAT = KV_HR(0x80040261u);
inline constexpr HRESULT VFW_E_READ_ONLY = KV_HR(0x80040262u);
inline constexpr HRESULT VFW_E_BUFFER_UNDERFLOW = KV_HR(0x80040264u);
inline constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = KV_HR(0x80040265u);
inline constexpr HRESULT VFW_E_NO_TRANSPORT = KV_HR(0x80040266u);
inline constexpr HRESULT VFW_S_STREAM_OFF = KV_HR(0x00040267u);
inline constexpr HRESULT VFW_S_CANT_CUE = KV_HR(0x00040268u);
inline constexpr HRESULT VFW_S_NO_STOP_TIME = KV_HR(0x00040270u);

// Win32 error codes (GetLastError) used by the layer.
inline constexpr DWORD ERROR_SUCCESS = 0;
// These are plain positive numbers and not HRESULTs: FAILED is false for each of them. Pass them
// through HRESULT_FROM_WIN32 before returning them from a COM method.
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
// Distinct from ERROR_NOT_ENOUGH_MEMORY: only 14 converts to E_OUTOFMEMORY, while 8 converts to
// 0x80070008. Code that compares the converted result with E_OUTOFMEMORY has to allow for this.
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_TOO_MANY_POSTS = 298;

// ---------------------------------------------------------------------------
// Declaration macros
// ---------------------------------------------------------------------------
// 32-bit Windows passes COM methods and system entry points by __stdcall, so
// a method that misses its macro no longer overrides and does not compile.
// Elsewhere (x86-64 Windows, Linux) there is one calling convention.
#if defined(_WIN32) && defined(__i386__)
#define KV_STDCALL __stdcall
#else
#define KV_STDCALL
#endif
#define WINAPI KV_STDCALL
#define CALLBACK KV_STDCALL
#define APIENTRY KV_STDCALL
#define STDMETHODCALLTYPE KV_STDCALL
#define STDAPICALLTYPE KV_STDCALL
#ifndef EXTERN_C
#define EXTERN_C extern "C"
#endif
// C linkage gives the function an unmangled name, and two functions of that name with different
// parameters cannot both be declared this way.
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE
// Used to declare a method in an interface, where it supplies virtual and the calling convention.
// STDMETHODIMP below leaves virtual out and suits overrides and definitions outside the class,
// where virtual is not allowed.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#define DECLARE_INTERFACE(iface) struct iface
#define DECLARE_INTERFACE_(iface, base) struct iface : public base
// Exported entry points of a shared library (a Windows DLL names its exports
// in its .def file).
#if defined(_WIN32)
#define KV_DLLEXPORT
#else
// Keeps the symbol exported even when the library is built with hidden visibility as the default.
#define KV_DLLEXPORT __attribute__((visibility("default")))
#endif

// ---------------------------------------------------------------------------
// GUID
// ---------------------------------------------------------------------------
typedef struct _GUID {
    // The first three fields are integers in the machine's byte order, so on a little-endian
    // machine their bytes in memory run opposite to the written form. Data4 is a byte array and
    // keeps the written order.
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

// All of these name the same type, so the compiler does not notice an IID passed where a CLSID is
// meant, and overloads cannot differ by them alone.
typedef GUID IID;
typedef GUID CLSID;
typedef GUID FMTID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

// Compares field by field so that it also works in constant expressions, where memcmp is not
// available.
constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
constexpr bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
// A strict order for use as a map key.
constexpr bool operator<(const GUID& a, const GUID& b) {
    // The first differing field decides, and the integers compare by value. The order is therefore
    // that of the written hex digits, not that of a memcmp over the structure on a little-endian
    // machine.
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
    }
    // Equal GUIDs are not less than each other; an ordered container relies on this to recognise a
    // duplicate key.
    return false;
}

// Defines a GUID constant; usable in headers (one object per program) and in
// constant expressions.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

DEFINE_GUID(GUID_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

namespace kv::com {

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional) at compile
// time; a malformed string does not compile in a constant expression.
constexpr GUID GuidFromString(const char* s) {
    auto hex = [](char c) -> uint32_t {
        if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
        // Evaluating a throw is not allowed in a constant expression, which is what turns a bad
        // digit into a compile error. A call evaluated at run time throws the text as a const
        // char*.
        throw "bad hex digit in GUID";  // only reachable at compile time in practice
    };
    // The closing brace needs no counterpart to this, because nothing after the last digit is
    // read.
    if (*s == '{') ++s;
    // Both lambdas capture s by reference and move it forward, so the calls below must stay in the
    // order of the written form.
    auto take = [&](int digits) {
        uint32_t v = 0;
        // Each digit shifts the earlier ones up by four bits: "11CE" goes through 0x1, 0x11 and
        // 0x11C to 0x11CE. Eight digits, the longest group, just fill the 32 bits. In a string
        // that is too short, the terminator is no hex digit, so hex throws before anything beyond
        // it is read.
        for (int i = 0; i < digits; ++i) v = (v << 4) | hex(*s++);
        return v;
    };
    auto dash = [&] {
        if (*s++ != '-') throw "missing dash in GUID";
    };
    GUID g{};
    g.Data1 = take(8);
    dash();
    g.Data2 = static_cast<uint16_t>(take(4));
    dash();
    g.Data3 = static_cast<uint16_t>(take(4));
    dash();
    // The fourth group is written as four digits but stored as two bytes: "BF01" gives 0xBF and
    // then 0x01.
    g.Data4[0] = static_cast<uint8_t>(take(2));
    g.Data4[1] = static_cast<uint8_t>(take(2));
    dash();
    // The last group of twelve digits fills the remaining six bytes in written order.
    for (int i = 2; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(take(2));
    return g;
}

// "{05589F80-C356-11CE-BF01-00AA0055595A}" into out[39]; returns out.
char* GuidToString(REFGUID g, char out[39]);

}  // namespace kv::com

// Test frameworks print a GUID in its braced form.
void PrintTo(const GUID& g, std::ostream* os);

// Writes the braced form into lpsz; returns the characters written including
// the terminator, or 0 when cchMax is below 39.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
