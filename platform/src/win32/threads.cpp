// kernel32 events, semaphores, waits, threads and the last-error word behind
// the layer's functions of the same names (see bridge.h).
#include <windows.h>

#include <new>

#include "bridge.h"

// Counts and codes pass between these types by value, so equal widths keep every bit. Pointers go
// through local DWORD or LONG variables instead, because equal size does not make the types
// interchangeable.
static_assert(sizeof(DWORD) == sizeof(uint32_t) && sizeof(LONG) == sizeof(int32_t));

namespace kv::win {

void* CreateEventObject(bool manualReset, bool initialState) {
    return ::CreateEventW(nullptr, manualReset ? TRUE : FALSE, initialState ? TRUE : FALSE, nullptr);
}
bool SetEventObject(void* h) { return ::SetEvent(h) != FALSE; }
bool ResetEventObject(void* h) { return ::ResetEvent(h) != FALSE; }

void* CreateSemaphoreObject(int32_t initialCount, int32_t maximumCount) {
    return ::CreateSemaphoreW(nullptr, initialCount, maximumCount, nullptr);
}

bool ReleaseSemaphoreObject(void* h, int32_t releaseCount, int32_t* previousCount) {
    LONG previous = 0;
    // A release that would push the count past its maximum fails as a whole: with maximum 3 and
    // count 2, releasing 2 returns false, adds nothing and leaves *previousCount unwritten.
    if (!::ReleaseSemaphore(h, releaseCount, &previous)) return false;
    if (previousCount != nullptr) *previousCount = previous;
    return true;
}

uint32_t WaitObjects(uint32_t count, void* const* handles, bool all, uint32_t ms) {
    return ::WaitForMultipleObjects(count, handles, all ? TRUE : FALSE, ms);
}

bool CloseObject(void* h) { return ::CloseHandle(h) != FALSE; }

namespace {

struct ThreadStart {
    ThreadRoutine routine;
    void* parameter;
};

DWORD WINAPI ThreadTrampoline(LPVOID p) {
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    // The new thread owns the heap block, so it copies the fields and frees the block before the
    // routine runs. Nothing is then left to free however the routine ends the thread.
    delete static_cast<ThreadStart*>(p);
    return start.routine(start.parameter);
}

}  // namespace

void* StartThread(ThreadRoutine routine, void* parameter, uint32_t* threadId) {
    auto* start = new (std::nothrow) ThreadStart{routine, parameter};
    if (start == nullptr) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD id = 0;
    HANDLE h = ::CreateThread(nullptr, 0, &ThreadTrampoline, start, 0, &id);
    if (h == nullptr) {
        delete start;
        return nullptr;
    }
    // The new thread may already be running here, so its routine must not count on *threadId being
    // filled in.
    if (threadId != nullptr) *threadId = id;
    return h;
}

bool ThreadExitCode(void* h, uint32_t* code) {
    DWORD c = 0;
    if (!::GetExitCodeThread(h, &c)) return false;
    *code = c;
    return true;
}

bool SetPriority(void* h, int priority) { return ::SetThreadPriority(h, priority) != FALSE; }
int Priority(void* h) { return ::GetThreadPriority(h); }
uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

void SleepFor(uint32_t ms) { ::Sleep(ms); }
uint32_t LastError() { return ::GetLastError(); }
void SetLastErrorCode(uint32_t code) { ::SetLastError(code); }

}  // namespace kv::win

// The layer's processor count (sync_system.h), written with its standard types.
namespace kv::sync {

uint32_t AffinityProcessorCount() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 0;
    uint32_t n = 0;
    // Each step clears the lowest set bit, so the loop runs once per processor: 1011 becomes 1010,
    // 1000, then 0, giving 3.
    for (; process != 0; process &= process - 1) ++n;
    return n;
}

}  // namespace kv::sync
