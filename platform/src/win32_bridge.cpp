// The layer's way to the system on Windows (see win32_bridge.h): the only file
// that includes the system's headers. Nothing here is built elsewhere.
#if defined(_WIN32)

#include "win32_bridge.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <strmif.h>
#include <uuids.h>
#include <amvideo.h>
#include <dvdmedia.h>
// clang-format on

#include <cstring>
#include <new>

// ---------------------------------------------------------------------------
// The system's layouts: the same numbers the layer's types are checked against.
// ---------------------------------------------------------------------------
#include "abi_layout_checks.inc"

// Callers hold a critical section as raw storage of kCritSecBytes, which is 40 bytes with 8-byte
// pointers and 24 with 4-byte ones. A mismatch would let the system write past that storage, so it
// stops the build.
static_assert(sizeof(CRITICAL_SECTION) == kv::win::kCritSecBytes);
// Storage aligned for a pointer is therefore enough for the void* that the CritSec functions cast.
static_assert(alignof(CRITICAL_SECTION) <= alignof(void*));
static_assert(sizeof(DWORD) == sizeof(uint32_t) && sizeof(LONG) == sizeof(int32_t));

namespace kv::win {

// ---------------------------------------------------------------------------
// Task memory
// ---------------------------------------------------------------------------
void* TaskMemAlloc(size_t cb) { return ::CoTaskMemAlloc(cb); }
// Null has two meanings here: with cb 0 the block has been freed, while after a failed resize pv
// is still valid and still belongs to the caller.
void* TaskMemRealloc(void* pv, size_t cb) { return ::CoTaskMemRealloc(pv, cb); }
void TaskMemFree(void* pv) { ::CoTaskMemFree(pv); }

// ---------------------------------------------------------------------------
// Critical sections
// ---------------------------------------------------------------------------
void CritSecInit(void* cs) { ::InitializeCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecDelete(void* cs) { ::DeleteCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
// The owning thread may enter again without blocking, and each enter needs its own leave. The
// storage must have gone through CritSecInit first and must not move while in use.
void CritSecEnter(void* cs) { ::EnterCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }
void CritSecLeave(void* cs) { ::LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(cs)); }

// ---------------------------------------------------------------------------
// Kernel objects
// ---------------------------------------------------------------------------
void* CreateEventObject(bool manualReset, bool initialState) {
    // The event has no name and default security, so it is reached through the returned handle,
    // which the caller gives back with CloseObject.
    return ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}
bool SetEventObject(void* h) { return ::SetEvent(h) != FALSE; }
bool ResetEventObject(void* h) { return ::ResetEvent(h) != FALSE; }

void* CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    return ::CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
}

bool ReleaseSemaphoreObject(void* h, int32_t releaseCount, int32_t* previousCount) {
    LONG previous = 0;
    // On failure the count stays as it was and *previousCount is not touched. On success it gets
    // the count from before the release, so releasing 1 at count 2 reports 2.
    if (!::ReleaseSemaphore(h, releaseCount, &previous)) return false;
    if (previousCount != nullptr) *previousCount = previous;
    return true;
}

// The system's result comes back unchanged: WAIT_OBJECT_0 plus an index, a timeout or a failure
// code. The system accepts at most MAXIMUM_WAIT_OBJECTS handles and refuses a count of 0.
uint32_t WaitObjects(uint32_t count, void* const* handles, bool all, uint32_t ms) {
    return ::WaitForMultipleObjects(count, handles, all ? TRUE : FALSE, ms);
}

bool CloseObject(void* h) { return ::CloseHandle(h) != FALSE; }

namespace {

// Carries the routine and its argument through the single pointer that CreateThread passes on. It
// lives on the heap because StartThread may return before the new thread reads it.
struct ThreadStart {
    ThreadRoutine routine;
    void* parameter;
};

// Gives CreateThread the WINAPI calling convention it expects, which a plain ThreadRoutine does
// not have on 32-bit builds. The routine's result becomes the thread's exit code.
DWORD WINAPI ThreadTrampoline(LPVOID p) {
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    return start.routine(start.parameter);
}

}  // namespace

void* StartThread(ThreadRoutine routine, void* parameter, uint32_t* threadId) {
    auto* start = new (std::nothrow) ThreadStart{routine, parameter};
    // The last error is set by hand so that running out of memory looks to the caller like a
    // failed CreateThread: null plus an error code.
    if (start == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD id = 0;
    HANDLE h = ::CreateThread(nullptr, 0, &ThreadTrampoline, start, 0, &id);
    if (h == nullptr) {
        // No thread exists to run the trampoline, so the block is still owned here. After a
        // successful CreateThread it must not be touched again, since the trampoline deletes it.
        delete start;
        return nullptr;
    }
    if (threadId != nullptr) *threadId = id;
    return h;
}

// A thread that is still running reports STILL_ACTIVE (259) with a true result, so a routine that
// returns 259 cannot be told from one that has not finished.
bool ThreadExitCode(void* h, uint32_t* code) {
    DWORD c = 0;
    if (!::GetExitCodeThread(h, &c)) return false;
    *code = c;
    return true;
}

bool SetPriority(void* h, int priority) { return ::SetThreadPriority(h, priority) != FALSE; }
// Failure shows as THREAD_PRIORITY_ERROR_RETURN, not as 0, because 0 is the normal priority.
int Priority(void* h) { return ::GetThreadPriority(h); }
uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

uint32_t AffinityProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    uint32_t n = 0;
    // Clearing the lowest set bit each time makes the count independent of which processors are
    // allowed: a mask of 10100 goes to 10000 and then 0, giving 2.
    for (; process != 0; process &= process - 1) ++n;
    return n;
}
void SleepFor(uint32_t ms) { ::Sleep(ms); }
uint32_t LastError() { return ::GetLastError(); }
void SetLastErrorCode(uint32_t code) { ::SetLastError(code); }

// ---------------------------------------------------------------------------
// Modules
// ---------------------------------------------------------------------------
void* ModuleHandleOf(const void* address) {
    HMODULE module = nullptr;
    if (address == nullptr) return nullptr;
    // The flags make the system read the name argument as an address inside the module, hence the
    // odd cast. The reference count is left alone, so the handle must not be freed and does not
    // keep the module loaded.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

namespace {

// The module's file name; empty when it cannot be told.
std::wstring ModuleFileName(HMODULE module) {
    try {
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
            if (n == 0) return std::wstring();
            // A return value below the buffer size means the whole name fitted. A truncated name
            // returns the buffer size itself, so an equal value leads to another round with a
            // larger buffer.
            if (n < path.size()) {
                path.resize(n);
                return path;
            }
            // Ends the doubling. From MAX_PATH (260) the sizes run 520, 1040 and so on up to
            // 33280; a name that does not fit even there is reported as empty.
            if (path.size() >= 32768) return std::wstring();
            path.resize(path.size() * 2);
        }
    } catch (const std::bad_alloc&) {
        return std::wstring();
    }
}

}  // namespace

std::string ModulePathOf(const void* address) {
    HMODULE module = static_cast<HMODULE>(ModuleHandleOf(address));
    if (module == nullptr) return std::string();
    const std::wstring wide = ModuleFileName(module);
    if (wide.empty()) return std::string();
    try {
        // The first call only measures. Passing the length explicitly leaves the terminator out of
        // n, which suits std::string: four UTF-16 units such as "é.ax" need 5 bytes.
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

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------
namespace {

// Copying the bytes means the caller's 16-byte guid needs no particular alignment or type.
GUID ToGuid(const void* p) {
    GUID g;
    std::memcpy(&g, p, sizeof g);
    return g;
}

// L"CLSID\\{...}"
std::wstring ClassKeyName(const void* clsid) {
    // The braced text form of a guid is 38 characters plus a terminator, so 40 is enough.
    WCHAR text[40] = {};
    ::StringFromGUID2(ToGuid(clsid), text, 40);
    return std::wstring(L"CLSID\\") + text;
}

// For the registry calls, which return their error code directly instead of setting the last
// error. ERROR_FILE_NOT_FOUND (2), for example, becomes 0x80070002.
HRESULT FromWin32(LONG err) { return err == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(err); }

HRESULT SetString(HKEY key, const WCHAR* valueName, const std::wstring& value) {
    // REG_SZ sizes are in bytes and include the terminator: "Both" is stored as (4 + 1) * 2 = 10
    // bytes.
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    return FromWin32(::RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes));
}

HRESULT CreateKey(HKEY parent, const std::wstring& name, HKEY* key) {
    return FromWin32(
        ::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, key, nullptr));
}

// COM for the calls below, undone at the end when this call started it.
class ComScope {
public:
    ComScope() : m_hr(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        // S_FALSE, meaning COM was already started on this thread in the same mode, also counts as
        // success and needs its own CoUninitialize. RPC_E_CHANGED_MODE is a failure code, so that
        // case is left unbalanced on purpose although Result() reports S_OK for it.
        if (SUCCEEDED(m_hr)) ::CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // Usable when started here or already started in another mode.
    HRESULT Result() const { return m_hr == RPC_E_CHANGED_MODE ? S_OK : m_hr; }

private:
    HRESULT m_hr;
};

// Runs work with a filter mapper that lives just for this call. Work is a plain function pointer,
// so the lambdas passed in capture nothing and receive their data through context, which has to
// stay valid only until this returns.
HRESULT WithMapper(HRESULT (*work)(IFilterMapper2*, void*), void* context) {
    ComScope com;
    if (FAILED(com.Result())) return com.Result();
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = ::CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                    reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    hr = work(mapper, context);
    // The mapper has to go before com is destroyed at the end of the function, since its release
    // must happen while COM is still running.
    mapper->Release();
    return hr;
}

}  // namespace

int32_t RegisterServer(const void* clsid, const wchar_t* name, void* module) {
    if (module == nullptr) return E_FAIL;  // the system would name the program instead
    const std::wstring path = ModuleFileName(static_cast<HMODULE>(module));
    if (path.empty()) return E_FAIL;
    try {
        HKEY classKey = nullptr;
        HRESULT hr = CreateKey(HKEY_CLASSES_ROOT, ClassKeyName(clsid), &classKey);
        if (FAILED(hr)) return hr;
        // A null value name addresses the key's default value, where COM looks for the class name
        // here and for the server's path under InprocServer32.
        hr = SetString(classKey, nullptr, name != nullptr ? name : L"");
        HKEY serverKey = nullptr;
        if (SUCCEEDED(hr)) hr = CreateKey(classKey, L"InprocServer32", &serverKey);
        // Each later step runs only while hr is still a success, so the first error is the one
        // returned. serverKey is open exactly when this test passes, which is why it is closed
        // inside the block.
        if (SUCCEEDED(hr)) {
            hr = SetString(serverKey, nullptr, path);
            if (SUCCEEDED(hr)) hr = SetString(serverKey, L"ThreadingModel", L"Both");
            ::RegCloseKey(serverKey);
        }
        ::RegCloseKey(classKey);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

int32_t UnregisterServer(const void* clsid) {
    try {
        // Deletes the whole tree because the class key holds the InprocServer32 subkey, and a
        // plain key delete refuses a key that has subkeys.
        const LONG err = ::RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKeyName(clsid).c_str());
        return err == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(err);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

int32_t RegisterFilter(const void* clsid, const wchar_t* name, uint32_t merit, uint32_t pinCount, const void* pins) {
    struct Work {
        GUID clsid;
        const wchar_t* name;
        REGFILTER2 data;
    } work{ToGuid(clsid), name, {}};
    // Version 1 tells the mapper to read the pins as REGFILTERPINS through cPins and rgPins;
    // version 2 would make it read the same union as REGFILTERPINS2.
    work.data.dwVersion = 1;
    work.data.dwMerit = merit;
    work.data.cPins = pinCount;
    work.data.rgPins = static_cast<const REGFILTERPINS*>(pins);
    return WithMapper(
        [](IFilterMapper2* mapper, void* p) {
            auto* w = static_cast<Work*>(p);
            return mapper->RegisterFilter(w->clsid, w->name, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &w->data);
        },
        &work);
}

int32_t UnregisterFilter(const void* clsid) {
    GUID id = ToGuid(clsid);
    return WithMapper(
        [](IFilterMapper2* mapper, void* p) {
            const HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *static_cast<GUID*>(p));
            // An absent filter counts as done, so unregistering twice in a row succeeds both
            // times.
            return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
        },
        &id);
}

// ---------------------------------------------------------------------------
// Windows and dialogs
// ---------------------------------------------------------------------------
namespace {

struct DialogStart {
    DialogCallback callback;
    void* context;
};
// Holds the callback and context between CreateDialogFromTemplate and the dialog's first message.
// Both happen on the creating thread, so a slot per thread keeps dialogs made at the same time on
// different threads apart.
thread_local DialogStart t_dialogStart{nullptr, nullptr};
const WCHAR kCallbackProp[] = L"KvDialogCallback";
const WCHAR kContextProp[] = L"KvDialogContext";

// The system's dialog procedure of every dialog made here: the first message
// (before WM_INITDIALOG) fixes the dialog's callback, the last drops it.
INT_PTR CALLBACK DialogTrampoline(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto callback = reinterpret_cast<DialogCallback>(::GetPropW(hwnd, kCallbackProp));
    void* context = ::GetPropW(hwnd, kContextProp);
    // A window without the property is taken to be the dialog now being created, and it adopts
    // what is in the slot. Later messages find the callback through the window's properties
    // instead.
    if (callback == nullptr && t_dialogStart.callback != nullptr) {
        callback = t_dialogStart.callback;
        context = t_dialogStart.context;
        // Emptied before the callback runs, so that a callback which creates another dialog can
        // use the slot itself. The empty slot also tells CreateDialogFromTemplate that the context
        // was taken.
        t_dialogStart = {nullptr, nullptr};
        ::SetPropW(hwnd, kCallbackProp, reinterpret_cast<HANDLE>(callback));
        ::SetPropW(hwnd, kContextProp, context);
    }
    if (callback == nullptr) return FALSE;
    // The properties must be removed before the window is gone. The local copies still serve the
    // final callback below, after which the context may no longer exist, so nothing uses it after
    // that call.
    if (msg == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kCallbackProp);
        ::RemovePropW(hwnd, kContextProp);
    }
    return callback(context, hwnd, msg, wParam, lParam);
}

HINSTANCE InstanceOr(void* instance) {
    // Without an instance, the module of the running program's executable is used.
    return instance != nullptr ? static_cast<HINSTANCE>(instance) : ::GetModuleHandleW(nullptr);
}

LRESULT CALLBACK PlainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

void* CreateDialogFromTemplate(void* instance, const void* dialogTemplate, void* parent, DialogCallback callback,
                               void* context, intptr_t initParam, bool* contextTaken) {
    // Must be set before the call below, because the dialog's first messages arrive while the
    // system is still inside it.
    t_dialogStart = {callback, context};
    HWND dlg = ::CreateDialogIndirectParamW(InstanceOr(instance), static_cast<LPCDLGTEMPLATEW>(dialogTemplate),
                                            static_cast<HWND>(parent), &DialogTrampoline, initParam);
    *contextTaken = t_dialogStart.callback == nullptr;
    // If creation failed before any message arrived, the slot is still full. Clearing it keeps a
    // later dialog on this thread from adopting a context that the caller has taken back.
    t_dialogStart = {nullptr, nullptr};
    return dlg;
}

void* CreateWindowOfClass(uint32_t exStyle, const wchar_t* className, const wchar_t* title, uint32_t style, int x,
                          int y, int width, int height, void* parent, void* menu, void* instance) {
    HINSTANCE module = InstanceOr(instance);
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    // The class is looked up in the module and then among the system's own classes. An atom passed
    // in place of a name is not a string to look up or register, so it goes straight to
    // CreateWindowExW.
    if (className != nullptr && !IS_INTRESOURCE(className) && !::GetClassInfoExW(module, className, &info) &&
        !::GetClassInfoExW(nullptr, className, &info)) {
        // Starts from a zeroed structure after the failed lookups. The class stays registered once
        // the window is gone, so the next call with this name finds it in the first lookup.
        info = WNDCLASSEXW{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &PlainWindowProc;
        info.hInstance = module;
        info.lpszClassName = className;
        if (!::RegisterClassExW(&info)) return nullptr;
    }
    return ::CreateWindowExW(exStyle, className, title, style, x, y, width, height, static_cast<HWND>(parent),
                             static_cast<HMENU>(menu), module, nullptr);
}

bool DestroyWindowObject(void* hwnd) { return ::DestroyWindow(static_cast<HWND>(hwnd)) != FALSE; }

bool IsWindowOfClass(void* hwnd, const wchar_t* className) {
    WCHAR name[64] = {};
    if (::GetClassNameW(static_cast<HWND>(hwnd), name, 64) == 0) return false;
    // Compared without regard to case, as the system itself treats window class names.
    return ::lstrcmpiW(name, className) == 0;
}

intptr_t SendMessageTo(void* hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return ::SendMessageW(static_cast<HWND>(hwnd), msg, wParam, lParam);
}
void* DialogItem(void* dialog, int id) { return ::GetDlgItem(static_cast<HWND>(dialog), id); }
int ControlId(void* hwnd) { return ::GetDlgCtrlID(static_cast<HWND>(hwnd)); }
bool SetText(void* hwnd, const wchar_t* text) { return ::SetWindowTextW(static_cast<HWND>(hwnd), text) != FALSE; }
// count includes room for the terminator while TextLength leaves it out, so a full read needs a
// buffer of TextLength + 1. Longer text is cut to fit.
int Text(void* hwnd, wchar_t* buffer, int count) { return ::GetWindowTextW(static_cast<HWND>(hwnd), buffer, count); }
int TextLength(void* hwnd) { return ::GetWindowTextLengthW(static_cast<HWND>(hwnd)); }
bool SetDialogItemInt(void* dialog, int id, uint32_t value, bool isSigned) {
    return ::SetDlgItemInt(static_cast<HWND>(dialog), id, value, isSigned ? TRUE : FALSE) != FALSE;
}
uint32_t DialogItemInt(void* dialog, int id, int32_t* translated, bool isSigned) {
    BOOL ok = FALSE;
    const UINT v = ::GetDlgItemInt(static_cast<HWND>(dialog), id, &ok, isSigned ? TRUE : FALSE);
    // A result of 0 is ambiguous by itself, so *translated tells a real 0 from text that is no
    // number. With isSigned, a negative number comes back as its bit pattern: -5 is 0xFFFFFFFB.
    if (translated != nullptr) *translated = ok;
    return v;
}
bool CheckButton(void* dialog, int id, uint32_t check) {
    return ::CheckDlgButton(static_cast<HWND>(dialog), id, check) != FALSE;
}
uint32_t ButtonChecked(void* dialog, int id) { return ::IsDlgButtonChecked(static_cast<HWND>(dialog), id); }
// The result is the earlier state, not success: true means the window was disabled before the
// call.
bool Enable(void* hwnd, bool enable) { return ::EnableWindow(static_cast<HWND>(hwnd), enable ? TRUE : FALSE) != FALSE; }
bool IsEnabled(void* hwnd) { return ::IsWindowEnabled(static_cast<HWND>(hwnd)) != FALSE; }
// As with Enable, the result describes the past: true when the window was visible before the call.
bool Show(void* hwnd, int command) { return ::ShowWindow(static_cast<HWND>(hwnd), command) != FALSE; }
bool IsVisible(void* hwnd) { return ::IsWindowVisible(static_cast<HWND>(hwnd)) != FALSE; }
bool MoveTo(void* hwnd, int x, int y, int width, int height, bool repaint) {
    return ::MoveWindow(static_cast<HWND>(hwnd), x, y, width, height, repaint ? TRUE : FALSE) != FALSE;
}
namespace {
// Runs f on the rectangle as a RECT and copies it back when f succeeds.
template <class F>
bool OnRect(int32_t rect[4], F f) {
    // A RECT is filled and copied back field by field because its LONG members are a different
    // type from int32_t. When f fails, the caller's array keeps its old values.
    RECT rc = {rect[0], rect[1], rect[2], rect[3]};
    if (!f(&rc)) return false;
    rect[0] = rc.left;
    rect[1] = rc.top;
    rect[2] = rc.right;
    rect[3] = rc.bottom;
    return true;
}
}  // namespace
bool WindowRect(void* hwnd, int32_t rect[4]) {
    return OnRect(rect, [hwnd](RECT* rc) { return ::GetWindowRect(static_cast<HWND>(hwnd), rc) != FALSE; });
}
bool MapDialogUnits(void* dialog, int32_t rect[4]) {
    // Here the incoming values matter: they are dialog units, which MapDialogRect replaces with
    // pixels in place. WindowRect uses the array for output alone.
    return OnRect(rect, [dialog](RECT* rc) { return ::MapDialogRect(static_cast<HWND>(dialog), rc) != FALSE; });
}
void* ParentOf(void* hwnd) { return ::GetParent(static_cast<HWND>(hwnd)); }
void* Related(void* hwnd, uint32_t relation) { return ::GetWindow(static_cast<HWND>(hwnd), relation); }
// 0 can be the stored value or a failure; the two differ only in the thread's last error.
intptr_t WindowLong(void* hwnd, int index) { return ::GetWindowLongPtrW(static_cast<HWND>(hwnd), index); }
intptr_t SetWindowLongValue(void* hwnd, int index, intptr_t value) {
    // Returns the value that was replaced, so a caller can put it back later.
    return ::SetWindowLongPtrW(static_cast<HWND>(hwnd), index, value);
}

// ---------------------------------------------------------------------------
// Trial instructions
// ---------------------------------------------------------------------------
// Each trial is one instruction between two labels; a fault at the first
// label resumes at the second, which returns.
extern "C" {
// The explicit symbol names match the labels in the assembly below. Without them, 32-bit builds
// would add a leading underscore and the names would not link.
void KvTrialSse() __asm__("kv_trial_sse");
void KvTrialSse2() __asm__("kv_trial_sse2");
void KvTrialUndefined() __asm__("kv_trial_undefined");
// Declared as arrays so that the name itself gives the label's address; no data is read through
// it.
extern const char KvTrialSseEnd[] __asm__("kv_trial_sse_end");
extern const char KvTrialSse2End[] __asm__("kv_trial_sse2_end");
extern const char KvTrialUndefinedEnd[] __asm__("kv_trial_undefined_end");
}

// The start label must sit directly on the trial instruction, because TrialHandler compares the
// fault address with it. Both vector instructions just clear xmm0, a register a called function
// may overwrite.
__asm__(
    ".text\n"
    "kv_trial_sse:\n"
    "  xorps %xmm0, %xmm0\n"
    "kv_trial_sse_end:\n"
    "  ret\n"
    "kv_trial_sse2:\n"
    "  pxor %xmm0, %xmm0\n"
    "kv_trial_sse2_end:\n"
    "  ret\n"
    "kv_trial_undefined:\n"
    "  ud2\n"
    "kv_trial_undefined_end:\n"
    "  ret\n");

namespace {

struct TrialCode {
    void (*run)();
    const char* end;
};

// The order is the numbering RunTrial uses: trial 1 is entry 0, so a new trial goes at the end.
const TrialCode kTrials[] = {
    {&KvTrialSse, KvTrialSseEnd},
    {&KvTrialSse2, KvTrialSse2End},
    {&KvTrialUndefined, KvTrialUndefinedEnd},
};

// The handler runs on the thread that faulted, so a value per thread brings the code back to the
// RunTrial call that caused it, even with trials on several threads.
thread_local DWORD t_trialCode = 0;

// Any exception raised by a trial instruction is recorded and the trial
// resumed after it; exceptions elsewhere go to the next handler.
LONG CALLBACK TrialHandler(EXCEPTION_POINTERS* info) {
    const void* at = info->ExceptionRecord->ExceptionAddress;
    for (const TrialCode& t : kTrials) {
        // Handlers of this kind see exceptions from the whole process, so an exact address match
        // is what separates a trial's fault from everyone else's.
        if (at != reinterpret_cast<const void*>(t.run)) continue;
        t_trialCode = info->ExceptionRecord->ExceptionCode;
#if defined(_WIN64)
        // Moves execution to the ret after the instruction. Continuing without this would run the
        // same instruction again and fault without end.
        info->ContextRecord->Rip = reinterpret_cast<DWORD64>(t.end);
#else
        info->ContextRecord->Eip = reinterpret_cast<DWORD>(t.end);
#endif
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

uint32_t RunTrial(uint32_t trial) {
    // A number outside 1 to 3 returns 0, the same answer as a trial that executed.
    if (trial < 1 || trial > sizeof kTrials / sizeof kTrials[0]) return 0;
    // The 1 puts this handler ahead of those already registered, so they do not see the trial's
    // fault first.
    PVOID handler = ::AddVectoredExceptionHandler(1, &TrialHandler);
    if (handler == nullptr) return 0;  // no guard: the trial is not run, the feature stays
    // Clears what an earlier trial on this thread left, since the handler writes the code only on
    // a fault. RunTrial(3) then runs ud2, the handler stores 0xC000001D, the routine returns
    // normally and that code is the result.
    t_trialCode = 0;
    kTrials[trial - 1].run();
    const DWORD code = t_trialCode;
    ::RemoveVectoredExceptionHandler(handler);
    return code;
}

}  // namespace kv::win

#endif  // _WIN32
