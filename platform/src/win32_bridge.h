// What the layer takes from the system on Windows.
//
// The layer keeps its own declarations (platform/wintypes.h and friends): the
// system's headers define the same names with other types and would collide
// with them everywhere. win32_bridge.cpp is the one file that includes
// <windows.h>; it offers the system's objects through the plain C++ functions
// below, which use standard types only, so the layer's sources can call them
// without seeing a system header. Handles are the system's own handles.
#pragma once

#if defined(_WIN32)

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::win {

// ole32 task memory: the blocks a filter graph frees with its own CoTaskMemFree.
void* TaskMemAlloc(size_t cb);
void* TaskMemRealloc(void* pv, size_t cb);
void TaskMemFree(void* pv);

// Bytes a CRITICAL_SECTION takes (checked against the system's type).
inline constexpr size_t kCritSecBytes = 4 * sizeof(void*) + 8;
void CritSecInit(void* cs);
void CritSecDelete(void* cs);
void CritSecEnter(void* cs);
void CritSecLeave(void* cs);

// kernel32 events, semaphores, waits and threads. The results are the system's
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
// The number of processors in the process affinity mask (0 when it cannot be read).
uint32_t AffinityProcessorCount();
void SleepFor(uint32_t ms);
uint32_t LastError();
void SetLastErrorCode(uint32_t code);

// The file of the loaded module that holds address, UTF-8; empty when unknown.
std::string ModulePathOf(const void* address);
// The module (its HINSTANCE) that holds address, or null.
void* ModuleHandleOf(const void* address);

// Registration in the system registry and filter mapper. Guids are 16 bytes in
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

// user32 windows. Handles are HWNDs; a dialog's procedure is reached through
// callback(context, ...), and its last message (WM_NCDESTROY) is the last
// call with that context. The template is an extended dialog template in
// memory (DWORD-aligned).
using DialogCallback = intptr_t (*)(void* context, void* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// *contextTaken tells whether the dialog took the context (it then hands it
// back with its last message), whether or not the dialog was made.
void* CreateDialogFromTemplate(void* instance, const void* dialogTemplate, void* parent, DialogCallback callback,
                               void* context, intptr_t initParam, bool* contextTaken);
// A window of the class; a name the system does not know becomes a plain
// window class of the program's own.
void* CreateWindowOfClass(uint32_t exStyle, const wchar_t* className, const wchar_t* title, uint32_t style, int x,
                          int y, int width, int height, void* parent, void* menu, void* instance);
bool DestroyWindowObject(void* hwnd);
bool IsWindowOfClass(void* hwnd, const wchar_t* className);
intptr_t SendMessageTo(void* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam);
void* DialogItem(void* dialog, int id);
int ControlId(void* hwnd);
bool SetText(void* hwnd, const wchar_t* text);
int Text(void* hwnd, wchar_t* buffer, int count);
int TextLength(void* hwnd);
bool SetDialogItemInt(void* dialog, int id, uint32_t value, bool isSigned);
uint32_t DialogItemInt(void* dialog, int id, int32_t* translated, bool isSigned);
bool CheckButton(void* dialog, int id, uint32_t check);
uint32_t ButtonChecked(void* dialog, int id);
bool Enable(void* hwnd, bool enable);
bool IsEnabled(void* hwnd);
bool Show(void* hwnd, int command);
bool IsVisible(void* hwnd);
bool MoveTo(void* hwnd, int x, int y, int width, int height, bool repaint);
bool WindowRect(void* hwnd, int32_t rect[4]);
bool MapDialogUnits(void* dialog, int32_t rect[4]);
void* ParentOf(void* hwnd);
void* Related(void* hwnd, uint32_t relation);
intptr_t WindowLong(void* hwnd, int index);
intptr_t SetWindowLongValue(void* hwnd, int index, intptr_t value);

// Runs the trial instruction (1: an SSE instruction, 2: an SSE2 instruction,
// 3: an undefined instruction, for tests) under a vectored exception handler
// and returns the exception code it raised, or 0 when it executed.
uint32_t RunTrial(uint32_t trial);

}  // namespace kv::win

#endif
