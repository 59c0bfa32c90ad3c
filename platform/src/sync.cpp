/*
 * Holds the threading rules that do not depend on the build: the Win32-style calls check their
 * arguments, set the last error on a bad one and pass the rest to kv::sync. CAMThread adds a
 * request channel to a worker thread: CallWorker stores a parameter and signals m_EventSend, the
 * worker picks it up with GetRequest or CheckRequest, and Reply stores the answer and signals
 * m_EventComplete.
 */
#include "platform/sync.h"

#include <thread>

#include "process_shared.h"
#include "sync_system.h"

// ---------------------------------------------------------------------------
// CCritSec
// ---------------------------------------------------------------------------
void CCritSec::Lock() {
    Enter();
    // The depth changes only while the section is held. Only the step from 0 to 1 records the
    // owner, so Lock, Lock, Unlock leaves depth 1 and the owner still set.
    if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

void CCritSec::Unlock() {
    // The owner is cleared before Leave; afterwards another thread may have stored its own id,
    // which a late clear would wipe out.
    if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
    Leave();
}

bool CCritSec::IsLockedByCurrentThread() const {
    // Relaxed order is enough: only the calling thread stores its own id, so a stale value from
    // another thread still compares unequal.
    return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

namespace kv::sync {

kv::com::FaultInjector& CreationFaults() { return *kv::platform::Shared().creationFaults; }

uint32_t AvailableProcessors() {
    // Both sources may answer 0 for unknown; the result is then 1, so callers can divide by it.
    uint32_t n = AffinityProcessorCount();
    if (n == 0) n = std::thread::hardware_concurrency();
    return n == 0 ? 1u : n;
}

}  // namespace kv::sync

// The argument rules are the same on every build.
HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return kv::sync::NewEvent(bManualReset, bInitialState);
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
    if (lpName != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A semaphore may start empty or full: 0 of 1 and 3 of 3 pass, 4 of 3 does not.
    if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kv::sync::NewSemaphore(lInitialCount, lMaximumCount);
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
    return WaitForMultipleObjects(1, &hHandle, FALSE, dwMilliseconds);
}

DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    if (nCount == 0 || nCount > MAXIMUM_WAIT_OBJECTS || lpHandles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return kv::sync::WaitMany(nCount, lpHandles, bWaitAll, dwMilliseconds);
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                    DWORD dwCreationFlags, LPDWORD lpThreadId) {
    // Creation flags such as CREATE_SUSPENDED are refused, not silently ignored.
    if (lpStartAddress == nullptr || dwCreationFlags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kv::sync::NewThread(lpStartAddress, lpParameter, lpThreadId);
}

BOOL GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
    if (lpExitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return kv::sync::ThreadExitCode(hThread, lpExitCode);
}

// ---------------------------------------------------------------------------
// CAMEvent
// ---------------------------------------------------------------------------
CAMEvent::~CAMEvent() {
    if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

// ---------------------------------------------------------------------------
// CAMThread
// ---------------------------------------------------------------------------
CAMThread::CAMThread(HRESULT* phr) : m_EventSend(FALSE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

DWORD CAMThread::InitialThreadProc(LPVOID pv) { return static_cast<CAMThread*>(pv)->ThreadProc(); }

BOOL CAMThread::Create() {
    CAutoLock lock(&m_WorkerLock);
    if (m_hThread != nullptr) return FALSE;
    // Without both events CallWorker could not exchange a request with the worker, so no thread is
    // started.
    if (static_cast<HANDLE>(m_EventSend) == nullptr || static_cast<HANDLE>(m_EventComplete) == nullptr) {
        return FALSE;
    }
    m_hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, nullptr);
    return m_hThread != nullptr ? TRUE : FALSE;
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
    // Held for the whole exchange, so requests from several threads run one after another and each
    // caller gets its own answer. The worker has to answer with Reply, which ends the wait below.
    CAutoLock lock(&m_AccessLock);
    if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
    m_dwParam = dwParam;
    m_EventSend.Set();
    m_EventComplete.Wait();
    return m_dwReturnVal;
}

void CAMThread::Close() {
    HANDLE h;
    {
        // Taking the handle out under the lock lets only one Close wait on it and close it. The
        // wait runs unlocked, so a worker that calls ThreadExists on its way out is not blocked.
        // It has no timeout: the worker must already be ending or have been told to.
        CAutoLock lock(&m_WorkerLock);
        h = m_hThread;
        m_hThread = nullptr;
    }
    if (h != nullptr) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

BOOL CAMThread::ThreadExists() const {
    CAutoLock lock(const_cast<CCritSec*>(&m_WorkerLock));
    return m_hThread != nullptr ? TRUE : FALSE;
}

DWORD CAMThread::GetRequest() {
    m_EventSend.Wait();
    return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
    if (!m_EventSend.Check()) return FALSE;
    if (pParam != nullptr) *pParam = m_dwParam;
    return TRUE;
}

void CAMThread::Reply(DWORD dw) {
    // Stored before the signal, because CallWorker reads it as soon as its wait ends.
    m_dwReturnVal = dw;
    m_EventComplete.Set();
}
