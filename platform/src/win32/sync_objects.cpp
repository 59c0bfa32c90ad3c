// The layer's critical sections and kernel objects on Windows: the system's
// own, reached through the bridge (bridge.h), so that a handle from another
// module or a filter graph works here and the layer's handles can be waited
// on by the system.
#include "platform/sync.h"
#include "process_shared.h"
#include "sync_system.h"
#include "win32/bridge.h"

// ---------------------------------------------------------------------------
// CCritSec
// ---------------------------------------------------------------------------
static_assert(CCritSec::kSectionBytes == kv::win::kCritSecBytes);
// The system's section is built in place in m_section, whose size the assertion above ties to the
// bridge's. It must not be copied or moved while in use. The thread that entered may enter again,
// and must leave once for each entry.
CCritSec::CCritSec() { kv::win::CritSecInit(m_section); }
CCritSec::~CCritSec() { kv::win::CritSecDelete(m_section); }
void CCritSec::Enter() { kv::win::CritSecEnter(m_section); }
void CCritSec::Leave() { kv::win::CritSecLeave(m_section); }

// ---------------------------------------------------------------------------
// Kernel objects: the system's
// ---------------------------------------------------------------------------
namespace kv::sync {

// Holds no state, since handles here are the system's own and not pointers to objects of the
// layer.
struct SyncObject {};

namespace {
// Raised by Opened and lowered by CloseHandle. Relaxed order is enough because the number guards
// no other data.
std::atomic<size_t> g_openHandles{0};

// A created handle, counted; null stays null.
HANDLE Opened(void* h) {
    if (h != nullptr) g_openHandles.fetch_add(1, std::memory_order_relaxed);
    return h;
}

// Asked before the system creates anything, so a refusal leaves no handle to close. It looks to
// the caller like memory running out: a null handle with ERROR_NOT_ENOUGH_MEMORY as the last
// error.
bool CreationAllowed(uint32_t kind) {
    if (CreationFaults().Allow(kind)) return true;
    kv::win::SetLastErrorCode(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}
}  // namespace

// The shared state's handle table and last-error word are unused here.
void* NewSyncState() { return nullptr; }
// Gives callers a valid word for each thread, but GetLastError below does not read it: the real
// code is kept by the system.
uint32_t* LastErrorSlot() {
    static thread_local uint32_t unused = 0;
    return &unused;
}

size_t OpenHandleCount() { return g_openHandles.load(std::memory_order_relaxed); }

}  // namespace kv::sync

DWORD GetLastError() { return kv::win::LastError(); }
void SetLastError(DWORD dwErrCode) { kv::win::SetLastErrorCode(dwErrCode); }

// Any nonzero BOOL counts as true. A creation that is refused or fails returns null and leaves the
// handle count as it was.
HANDLE kv::sync::NewEvent(BOOL bManualReset, BOOL bInitialState) {
    if (!kv::sync::CreationAllowed(kv::sync::kCreateEvent)) return nullptr;
    return kv::sync::Opened(kv::win::CreateEventObject(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE hEvent) { return kv::win::SetEventObject(hEvent) ? TRUE : FALSE; }
BOOL ResetEvent(HANDLE hEvent) { return kv::win::ResetEventObject(hEvent) ? TRUE : FALSE; }

HANDLE kv::sync::NewSemaphore(LONG lInitialCount, LONG lMaximumCount) {
    if (!kv::sync::CreationAllowed(kv::sync::kCreateSemaphore)) return nullptr;
    return kv::sync::Opened(kv::win::CreateSemaphoreObject(lInitialCount, lMaximumCount));
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    // Zero and negative counts are turned away before the bridge is called, so the semaphore and
    // *lpPreviousCount stay untouched.
    if (lReleaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return kv::win::ReleaseSemaphoreObject(hSemaphore, lReleaseCount, lpPreviousCount) ? TRUE : FALSE;
}

DWORD kv::sync::WaitMany(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    return kv::win::WaitObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// The count drops only after a successful close, so a failed one leaves it unchanged.
BOOL CloseHandle(HANDLE hObject) {
    if (!kv::win::CloseObject(hObject)) return FALSE;
    kv::sync::g_openHandles.fetch_sub(1, std::memory_order_relaxed);
    return TRUE;
}

// The returned handle is counted like those of events and semaphores, and closing it does not end
// the thread.
HANDLE kv::sync::NewThread(LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, LPDWORD lpThreadId) {
    if (!kv::sync::CreationAllowed(kv::sync::kCreateThread)) return nullptr;
    return kv::sync::Opened(kv::win::StartThread(lpStartAddress, lpParameter, lpThreadId));
}

BOOL kv::sync::ThreadExitCode(HANDLE hThread, LPDWORD lpExitCode) {
    return kv::win::ThreadExitCode(hThread, lpExitCode) ? TRUE : FALSE;
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    return kv::win::SetPriority(hThread, nPriority) ? TRUE : FALSE;
}
int GetThreadPriority(HANDLE hThread) { return kv::win::Priority(hThread); }
DWORD GetCurrentThreadId() { return kv::win::CurrentThreadId(); }
void Sleep(DWORD dwMilliseconds) { kv::win::SleepFor(dwMilliseconds); }

// ---------------------------------------------------------------------------
// CAMEvent
// ---------------------------------------------------------------------------
CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) {
    m_hEvent = CreateEvent(nullptr, fManualReset, FALSE, nullptr);
    // An error already in *phr is kept, so one HRESULT can be passed through several constructors
    // and still hold the first failure. The caller must set it to a success code beforehand.
    if (m_hEvent == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

void CAMEvent::Set() {
    // Does nothing when creation failed in the constructor, as does Reset.
    if (m_hEvent != nullptr) SetEvent(m_hEvent);
}

void CAMEvent::Reset() {
    if (m_hEvent != nullptr) ResetEvent(m_hEvent);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
    // Without an event this returns at once, whatever the timeout.
    if (m_hEvent == nullptr) return FALSE;
    // A timeout and a failed wait both give FALSE, so the result alone does not tell them apart.
    return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0 ? TRUE : FALSE;
}
