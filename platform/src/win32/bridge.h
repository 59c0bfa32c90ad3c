// What the layer takes from the system on Windows where a layer function
// cannot be written next to the system's.
//
// The layer keeps its own declarations (platform/wintypes.h and friends): the
// system's headers define the same names with other types and would collide
// with them everywhere, so only the files in this folder that include
// <windows.h> see the system, and they implement the layer's declarations
// directly wherever the two can stand in one file: the window functions
// (dialog.cpp), the module paths (module.cpp), the worker pool's word waits
// (sync.cpp), the processor count (threads.cpp) and the processor probes'
// trials (cpu_trial.cpp). Where a layer function has the very signature of
// the system function it stands for (CloseHandle, SetEvent, CoTaskMemAlloc),
// or is a member of a layer class (CCritSec), it cannot; it then reaches the
// system through the plain C++ function below, which uses standard types
// only. Handles are the system's own handles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::win {

// ole32 task memory (comalloc.cpp): the blocks a filter graph frees with its own CoTaskMemFree.
void* TaskMemAlloc(size_t cb);
void* TaskMemRealloc(void* pv, size_t cb);
void TaskMemFree(void* pv);

// Critical sections (sync.cpp). Bytes a CRITICAL_SECTION takes (checked
// against the system's type).
inline constexpr size_t kCritSecBytes = 4 * sizeof(void*) + 8;
void CritSecInit(void* cs);
void CritSecDelete(void* cs);
void CritSecEnter(void* cs);
void CritSecLeave(void* cs);

// kernel32 events, semaphores, waits and threads (threads.cpp). The results are the system's
// (null handles and FALSE with the thread's last error set on failure).
void* CreateEventObject(bool manualReset, bool initialState);
bool SetEventObject(void* h);
bool ResetEventObject(void* h);
void* CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount);
bool ReleaseSemaphoreObject(void* h, int32_t releaseCount, int32_t* previousCount);
uint32_t WaitObjects(uint32_t count, void* const* handles, bool all, uint32_t ms);
bool CloseObject(void* h);
using ThreadRoutine = uint32_t (*)(void*);
void* StartThread(ThreadRoutine routine, void* parameter, uint32_t* threadId);
bool ThreadExitCode(void* h, uint32_t* code);
bool SetPriority(void* h, int priority);
int Priority(void* h);
uint32_t CurrentThreadId();
void SleepFor(uint32_t ms);
uint32_t LastError();
void SetLastErrorCode(uint32_t code);

// Modules (module.cpp): the module's file name; empty when it cannot be told.
std::wstring ModuleFileName(void* module);

// Registration in the system registry and filter mapper (registry.cpp). Guids are 16 bytes in
// the GUID layout; results are HRESULTs. RegisterServer writes
// HKCR\CLSID\{clsid} (its name), InprocServer32 (the file of module) and its
// ThreadingModel "Both"; UnregisterServer removes that key (absent is S_OK).
int32_t RegisterServer(const void* clsid, const wchar_t* name, void* module);
int32_t UnregisterServer(const void* clsid);
// The filter under the DirectShow filters category through IFilterMapper2,
// with merit and pins; pins has the REGFILTERPINS layout. Unregistering a
// filter that is not there is S_OK.
int32_t RegisterFilter(const void* clsid, const wchar_t* name, uint32_t merit, uint32_t pinCount, const void* pins);
int32_t UnregisterFilter(const void* clsid);

}  // namespace kv::win
