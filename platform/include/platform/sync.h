// Critical sections, events, semaphores and threads with Win32 names.
//
// On Windows these are the system's kernel objects and their handles, so a
// handle from another module or a filter graph works here and the layer's
// handles can be waited on by the system. Elsewhere kernel objects (events,
// semaphores, threads) live in a process-wide handle table. A HANDLE is an index with a generation count, never a
// pointer, so a closed, stale or foreign handle is refused (FALSE / WAIT_FAILED with ERROR_INVALID_HANDLE) instead of
// touching freed memory. A wait keeps the objects it waits on alive even if their handles are closed meanwhile.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/comalloc.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------
// Critical sections
// ---------------------------------------------------------------------------

// Recursive: the owning thread may lock again, and must unlock as often. On
// Windows it is the system's critical section.
class CCritSec {
public:
    CCritSec();
    ~CCritSec();
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;

    void Lock();
    void Unlock();
    // True when the calling thread holds the lock.
    bool IsLockedByCurrentThread() const;

#if defined(_WIN32)
    // Bytes of the system's CRITICAL_SECTION kept inside the object.
    static constexpr size_t kSectionBytes = 4 * sizeof(void*) + 8;
#endif

private:
    // The lock itself, without the owner bookkeeping: each build's own.
    void Enter();
    void Leave();

#if defined(_WIN32)
    alignas(void*) unsigned char m_section[kSectionBytes];  // a CRITICAL_SECTION
#else
    std::recursive_mutex m_mutex;
#endif
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;  // guarded by m_mutex
};

// Lock-ownership checks for assertions.
inline BOOL CritCheckIn(const CCritSec* pcCrit) {
    return pcCrit != nullptr && pcCrit->IsLockedByCurrentThread() ? TRUE : FALSE;
}
inline BOOL CritCheckOut(const CCritSec* pcCrit) {
    return pcCrit != nullptr && pcCrit->IsLockedByCurrentThread() ? FALSE : TRUE;
}

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
    ~CAutoLock() { m_pLock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

protected:
    CCritSec* m_pLock;
};

// ---------------------------------------------------------------------------
// Handles and waits
// ---------------------------------------------------------------------------
inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080u;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004u;

inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Per-thread error of the last failing call below.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// Names are not supported: a non-null lpName fails with ERROR_NOT_SUPPORTED.
// Security attributes are ignored. Null on failure.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
#define CreateEventW CreateEvent
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// lMaximumCount > 0 and 0 <= lInitialCount <= lMaximumCount, else
// ERROR_INVALID_PARAMETER.
HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                       LPCWSTR lpName);
#define CreateSemaphoreW CreateSemaphore
// Fails (ERROR_TOO_MANY_POSTS) when the count would pass the maximum, and
// (ERROR_INVALID_PARAMETER) for a release count below 1; the count is then
// unchanged.
BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// Events are signalled while set (an auto-reset event is reset by the wait it
// satisfies), semaphores while their count is above zero (a satisfied wait
// takes one), threads once they have returned.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
// Wait-any returns WAIT_OBJECT_0 + the lowest index signalled and takes only
// that object; wait-all takes every object at once, when all are signalled.
// nCount must be 1..MAXIMUM_WAIT_OBJECTS and, for wait-all, the handles
// distinct (else ERROR_INVALID_PARAMETER).
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Closing a thread's handle does not stop the thread.
BOOL CloseHandle(HANDLE hObject);

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef LPTHREAD_START_ROUTINE PTHREAD_START_ROUTINE;

// Starts lpStartAddress(lpParameter) on a new thread. dwStackSize is ignored;
// dwCreationFlags must be 0 (else ERROR_INVALID_PARAMETER). Null when the
// thread cannot be started.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                    LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId);
// The thread's return value, or STILL_ACTIVE while it runs.
BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
// Priorities are recorded, not applied.
BOOL SetThreadPriority(HANDLE hThread, int nPriority);
int GetThreadPriority(HANDLE hThread);
DWORD GetCurrentThreadId();
void Sleep(DWORD dwMilliseconds);

namespace kv::sync {

// The processors this process may run on (its affinity mask, so a process confined to some
// cores does not start more workers than it has cores); at least 1.
uint32_t AvailableProcessors();

// Sleeps while `word` still holds `old` (it may also return early, so callers look again). The
// kernel compares the word as the thread goes to sleep, so a change (and its WakeAll) that comes
// after the caller's last look but before the sleep ends the wait: a futex on Linux, the
// system's address wait on Windows.
void WaitWhileEqual(std::atomic<int32_t>& word, int32_t old);
// Wakes every thread in WaitWhileEqual on `word`.
void WakeAll(std::atomic<int32_t>& word);

// Handles currently open (leak checks in tests).
size_t OpenHandleCount();

// Failure injection for CreateEvent (and CAMEvent), CreateSemaphore and
// CreateThread: a refused creation returns null with ERROR_NOT_ENOUGH_MEMORY,
// as when the system runs out of resources.
enum CreationKind : uint32_t {
    kCreateEvent = 1u,
    kCreateSemaphore = 2u,
    kCreateThread = 4u,
    kCreateAny = 7u,
};
kv::com::FaultInjector& CreationFaults();

class ScopedCreationFailure : public kv::com::ScopedFault {
public:
    explicit ScopedCreationFailure(uint32_t n, uint32_t kinds = kCreateAny) : ScopedFault(CreationFaults(), n, kinds) {}
};

struct SyncObject;
#if !defined(_WIN32)
// The object behind a handle (kept alive by the returned pointer), or null.
std::shared_ptr<SyncObject> ObjectFromHandle(HANDLE h);
#endif
}  // namespace kv::sync

// ---------------------------------------------------------------------------
// CAMEvent
// ---------------------------------------------------------------------------

// An event object that owns its handle. A signal given before Wait is kept.
class CAMEvent {
public:
    // phr receives E_OUTOFMEMORY when the event cannot be created (the object
    // then has a null handle; Set, Reset and Wait fail).
    explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
    ~CAMEvent();
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;

    operator HANDLE() const { return m_hEvent; }
    void Set();
    void Reset();
    // TRUE when signalled within dwTimeout milliseconds.
    BOOL Wait(DWORD dwTimeout = INFINITE);
    // Wait(0).
    BOOL Check() { return Wait(0); }

protected:
    HANDLE m_hEvent = nullptr;
    std::shared_ptr<kv::sync::SyncObject> m_object;
};

// A manual-reset event.
class CAMManualResetEvent : public CAMEvent {
public:
    explicit CAMManualResetEvent(HRESULT* phr = nullptr) : CAMEvent(TRUE, phr) {}
};

// ---------------------------------------------------------------------------
// CAMThread
// ---------------------------------------------------------------------------

// A worker thread that takes requests one at a time: the owner calls
// CallWorker(request), the thread's ThreadProc picks it up with GetRequest or
// CheckRequest and answers with Reply, which CallWorker returns.
class CAMThread {
public:
    explicit CAMThread(HRESULT* phr = nullptr);
    // Waits for the thread to end; derived classes make it end first.
    virtual ~CAMThread();
    CAMThread(const CAMThread&) = delete;
    CAMThread& operator=(const CAMThread&) = delete;

    // Starts the thread. FALSE when it already runs or cannot be started.
    BOOL Create();
    // Hands dwParam to the thread and waits for its Reply. E_FAIL (as a DWORD)
    // when there is no thread. Calls from several threads are served in turn.
    DWORD CallWorker(DWORD dwParam);
    // Waits for the thread to return and closes its handle.
    void Close();
    BOOL ThreadExists() const;

    // On the worker thread: wait for the next request / look for one.
    DWORD GetRequest();
    BOOL CheckRequest(DWORD* pParam);
    void Reply(DWORD dw);

    HANDLE GetRequestHandle() const { return m_EventSend; }
    DWORD GetRequestParam() const { return m_dwParam; }

protected:
    virtual DWORD ThreadProc() = 0;

    CCritSec m_AccessLock;  // serialises CallWorker
    CCritSec m_WorkerLock;  // guards the thread handle

private:
    static DWORD InitialThreadProc(LPVOID pv);

    CAMEvent m_EventSend;
    CAMEvent m_EventComplete;
    DWORD m_dwParam = 0;
    DWORD m_dwReturnVal = 0;
    HANDLE m_hThread = nullptr;
};

// ---------------------------------------------------------------------------
// Interlocked operations on 32-bit words
// ---------------------------------------------------------------------------
inline LONG InterlockedIncrement(LONG volatile* p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* p, LONG v) { return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) { return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST); }
// Stores exchange when *p equals comparand; returns the previous value.
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
