// The few functions of the system's COM runtime (ole32) and kernel32 that a
// Windows program over the layer calls itself: starting COM and creating the
// system's objects, loading a module, telling two files apart. Declared with
// their documented signatures; they are C functions, so the layer's types of
// the same layout bind to them. Windows builds only.
#pragma once

#if defined(_WIN32)

#include "platform/unknown.h"
#include "platform/wintypes.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);

EXTERN_C HRESULT STDAPICALLTYPE CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
EXTERN_C void STDAPICALLTYPE CoUninitialize();
EXTERN_C HRESULT STDAPICALLTYPE CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                                 LPVOID* ppv);

EXTERN_C HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
EXTERN_C void* WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
// The file of a module (null: the program's own); the length written, nSize when cut short.
EXTERN_C DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);

struct KV_FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
typedef struct _BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    KV_FILETIME ftCreationTime;
    KV_FILETIME ftLastAccessTime;
    KV_FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
} BY_HANDLE_FILE_INFORMATION;
static_assert(sizeof(BY_HANDLE_FILE_INFORMATION) == 52);
// The volume and file index name one file, whichever of its names opened it.
EXTERN_C BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, BY_HANDLE_FILE_INFORMATION* lpFileInformation);
// The processor time a process has used, in kernel and user mode (100 ns units).
EXTERN_C HANDLE WINAPI GetCurrentProcess();
EXTERN_C BOOL WINAPI GetProcessTimes(HANDLE hProcess, KV_FILETIME* lpCreationTime, KV_FILETIME* lpExitTime,
                                     KV_FILETIME* lpKernelTime, KV_FILETIME* lpUserTime);

#endif
