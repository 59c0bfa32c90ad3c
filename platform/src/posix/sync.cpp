// The layer's own critical sections, kernel objects (a process-wide handle
// table), threads and word waits where there is no Windows.
#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <new>
#include <vector>

#include "platform/sync.h"
#include "process_shared.h"
#include "sync_system.h"

// ---------------------------------------------------------------------------
// CCritSec
// ---------------------------------------------------------------------------
CCritSec::CCritSec() = default;
CCritSec::~CCritSec() = default;
void CCritSec::Enter() { m_mutex.lock(); }
void CCritSec::Leave() { m_mutex.unlock(); }

// ---------------------------------------------------------------------------
// Processors and word waits
// ---------------------------------------------------------------------------
namespace kv::sync {

// Counts the processors the calling thread may run on, not those installed. A failed query returns
// 0, so callers must treat 0 as unknown.
uint32_t AffinityProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<uint32_t>(CPU_COUNT(&set)) : 0u;
}

// The futex calls below pass the atomic's address to the kernel as a plain 32-bit word, which
// needs the same size and no hidden lock.
static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t) && std::atomic<int32_t>::is_always_lock_free);

// The kernel compares the word with old and goes to sleep as one step, so a change followed by
// WakeAll just before the call isn't missed. There is no time limit, and a return doesn't prove
// that the word changed.
void WaitWhileEqual(std::atomic<int32_t>& word, int32_t old) {
    // An interrupted or refused sleep returns at once: the caller looks again.
    syscall(SYS_futex, reinterpret_cast<volatile int32_t*>(&word), FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

// Store the new value before calling this: a thread woken while the word still holds the old value
// would go back to sleep. The private futex form reaches only threads of this process.
void WakeAll(std::atomic<int32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<volatile int32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace kv::sync

// ---------------------------------------------------------------------------
// Kernel objects and the handle table
// ---------------------------------------------------------------------------
namespace kv::sync {

enum class Kind { Event, Semaphore, Thread };

// One per blocked wait, on the waiting thread's stack. Its own condition variable lets an object
// wake just the threads that wait on it.
struct Waiter {
    std::condition_variable cv;
};

struct SyncObject {
    explicit SyncObject(Kind k) : kind(k) {}
    // Constant after construction, so it can be read without the mutex.
    const Kind kind;
    // All fields below are guarded by the state mutex.
    bool manualReset = false;
    bool signaled = false;  // events; threads once they have returned
    LONG count = 0;         // semaphores
    LONG maxCount = 0;
    // Stays STILL_ACTIVE until the thread routine returns, then holds its result.
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    // Not owned. WaitLocked adds its stack entry and must remove it before it returns.
    std::vector<Waiter*> waiters;
};

namespace {

constexpr uint64_t kHandleTag = 1ull << 63;
// 31 bits, so that a generation shifted up by 32 never reaches the tag in bit 63.
constexpr uint32_t kGenerationMask = 0x7FFFFFFFu;
constexpr size_t kMaxSlots = size_t{1} << 20;

// A table entry that is reused after a close. The generation tells the current handle from older
// ones to the same index; a null object means the slot is free.
struct Slot {
    uint32_t generation = 1;
    std::shared_ptr<SyncObject> object;
};

// One mutex guards the table and the state of every object, so that a wait
// on several objects sees and takes them at one instant. Never destroyed:
// threads that outlive main still signal through it.
struct State {
    std::mutex mutex;
    std::vector<Slot> slots;
    // Indexes of slots without an object. Slots are never removed from the table, only recycled
    // through this list.
    std::vector<uint32_t> freeSlots;
    size_t open = 0;
};

// Goes through the shared state rather than a local static, so copies of the layer that share it
// use one handle table and one mutex.
State& S() { return *static_cast<State*>(kv::platform::Shared().syncState); }

thread_local DWORD t_lastErrorWord = ERROR_SUCCESS;

// The last-error word of the copy whose state is shared, so that an error set
// in a module reads the same in its host.
DWORD& LastError() { return *kv::platform::Shared().lastError(); }

// Packs tag, generation and index + 1 into the handle. Index 0 with generation 1 gives
// 0x8000000100000001. The tag keeps a handle from ever being null, and the + 1 lets Lookup reject
// a zero low half.
HANDLE Encode(uint32_t index, uint32_t generation) {
    const uint64_t v =
        kHandleTag | (static_cast<uint64_t>(generation & kGenerationMask) << 32) | (static_cast<uint64_t>(index) + 1);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(v));
}

// Caller holds the state mutex.
std::shared_ptr<SyncObject> Lookup(HANDLE h) {
    const uint64_t v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(h));
    if ((v & kHandleTag) == 0) return nullptr;
    const uint64_t low = v & 0xFFFFFFFFull;
    if (low == 0) return nullptr;
    const uint64_t index = low - 1;
    const uint32_t generation = static_cast<uint32_t>(v >> 32) & kGenerationMask;
    State& s = S();
    if (index >= s.slots.size()) return nullptr;
    const Slot& slot = s.slots[index];
    // A handle kept after its close carries an older generation and fails here, even if the slot
    // now holds a new object.
    if (slot.generation != generation || !slot.object) return nullptr;
    return slot.object;
}

// Caller holds the state mutex. Null (with the last error set) on failure.
HANDLE Insert(std::shared_ptr<SyncObject> object) {
    State& s = S();
    try {
        uint32_t index;
        if (!s.freeSlots.empty()) {
            index = s.freeSlots.back();
            s.freeSlots.pop_back();
        } else {
            if (s.slots.size() >= kMaxSlots) {
                LastError() = ERROR_NOT_ENOUGH_MEMORY;
                return nullptr;
            }
            // The free list can never hold more entries than there are slots, so this capacity is
            // enough. Reserving before the slot is added means a failed allocation leaves the
            // table unchanged.
            s.freeSlots.reserve(s.slots.size() + 1);  // so that closing never allocates
            s.slots.emplace_back();
            index = static_cast<uint32_t>(s.slots.size() - 1);
        }
        s.slots[index].object = std::move(object);
        ++s.open;
        return Encode(index, s.slots[index].generation);
    } catch (const std::bad_alloc&) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
}

uint32_t CreationKindOf(Kind kind) {
    switch (kind) {
    case Kind::Event:
        return kCreateEvent;
    case Kind::Semaphore:
        return kCreateSemaphore;
    case Kind::Thread:
        return kCreateThread;
    }
    return 0;
}

std::shared_ptr<SyncObject> MakeObject(Kind kind) {
    // A refused creation looks to the caller exactly like running out of memory.
    if (!CreationFaults().Allow(CreationKindOf(kind))) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    try {
        return std::make_shared<SyncObject>(kind);
    } catch (const std::bad_alloc&) {
        LastError() = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
}

// Caller holds the state mutex. Waking hands nothing over: each woken thread tests the object
// again, so when an auto-reset event wakes three waiters, one takes it and the others sleep on.
// One notification is enough because each Waiter belongs to a single thread.
void Notify(SyncObject& o) {
    for (Waiter* w : o.waiters) w->cv.notify_one();
}

bool Ready(const SyncObject& o) { return o.kind == Kind::Semaphore ? o.count > 0 : o.signaled; }

// Call only when Ready is true, under the same lock. Manual-reset events and finished threads are
// left signaled, so they release every waiter.
void Take(SyncObject& o) {
    if (o.kind == Kind::Semaphore) {
        --o.count;
    } else if (o.kind == Kind::Event && !o.manualReset) {
        o.signaled = false;
    }
}

// Caller holds lk on the state mutex.
DWORD WaitLocked(std::unique_lock<std::mutex>& lk, SyncObject* const* objs, DWORD n, bool all, DWORD ms) {
    // A fixed end time, so wakeups that find nothing to take don't lengthen the wait. It isn't
    // used for INFINITE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Waiter w;
    bool registered = false;
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        bool done = false;
        if (all) {
            bool every = true;
            // Tests everything before taking anything, so a wait for all never holds some of its
            // objects while it sleeps.
            for (DWORD i = 0; i < n && every; ++i) every = Ready(*objs[i]);
            if (every) {
                for (DWORD i = 0; i < n; ++i) Take(*objs[i]);
                result = WAIT_OBJECT_0;
                done = true;
            }
        } else {
            // The lowest ready index wins, and only that object is taken.
            for (DWORD i = 0; i < n; ++i) {
                if (Ready(*objs[i])) {
                    Take(*objs[i]);
                    result = WAIT_OBJECT_0 + i;
                    done = true;
                    break;
                }
            }
        }
        // A zero timeout ends here after one look, without joining any waiter list.
        if (done || ms == 0) break;
        if (!registered) {
            try {
                for (DWORD i = 0; i < n; ++i) objs[i]->waiters.push_back(&w);
            } catch (const std::bad_alloc&) {
                // Removes the entry from the lists it had reached; erasing from the others does
                // nothing.
                for (DWORD i = 0; i < n; ++i) std::erase(objs[i]->waiters, &w);
                LastError() = ERROR_NOT_ENOUGH_MEMORY;
                return WAIT_FAILED;
            }
            registered = true;
        }
        if (ms == INFINITE) {
            // Sleeping releases the state mutex, which is what lets other threads signal. It is
            // held again on return, before the objects are tested.
            w.cv.wait(lk);
        } else if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
            ms = 0;  // one last look, then time out
        }
    }
    if (registered) {
        // w is about to leave the stack, so no list may still point to it. An object listed twice
        // loses both entries, as erase removes every match.
        for (DWORD i = 0; i < n; ++i) std::erase(objs[i]->waiters, &w);
    }
    return result;
}

}  // namespace

void* NewSyncState() { return new State; }

// The address differs per thread, so it must be fetched on the thread that uses it and not kept
// for another.
uint32_t* LastErrorSlot() { return &t_lastErrorWord; }

size_t OpenHandleCount() {
    std::lock_guard<std::mutex> g(S().mutex);
    return S().open;
}

// The returned reference keeps the object usable even after its handle is closed.
std::shared_ptr<SyncObject> ObjectFromHandle(HANDLE h) {
    std::lock_guard<std::mutex> g(S().mutex);
    return Lookup(h);
}

// Used by CAMEvent, which keeps its object and skips the table lookups.
void SetObject(SyncObject& o) {
    std::lock_guard<std::mutex> g(S().mutex);
    o.signaled = true;
    Notify(o);
}

void ResetObject(SyncObject& o) {
    std::lock_guard<std::mutex> g(S().mutex);
    o.signaled = false;
}

DWORD WaitObject(SyncObject& o, DWORD ms) {
    std::unique_lock<std::mutex> lk(S().mutex);
    SyncObject* p = &o;
    return WaitLocked(lk, &p, 1, false, ms);
}

}  // namespace kv::sync

using kv::sync::Kind;
using kv::sync::SyncObject;

DWORD GetLastError() { return kv::sync::LastError(); }
void SetLastError(DWORD dwErrCode) { kv::sync::LastError() = dwErrCode; }

HANDLE kv::sync::NewEvent(BOOL bManualReset, BOOL bInitialState) {
    auto obj = kv::sync::MakeObject(Kind::Event);
    if (!obj) return nullptr;
    // No lock is needed yet: until Insert publishes a handle, no other thread can reach the
    // object.
    obj->manualReset = bManualReset != FALSE;
    obj->signaled = bInitialState != FALSE;
    std::lock_guard<std::mutex> g(kv::sync::S().mutex);
    return kv::sync::Insert(std::move(obj));
}

namespace {

// Runs f on the object behind h (of the given kind) under the state mutex;
// FALSE with ERROR_INVALID_HANDLE when there is none.
template <class F>
BOOL WithObject(HANDLE h, Kind kind, F&& f) {
    // f runs with the mutex held, so it must not call anything that locks it again, such as
    // CloseHandle or another WithObject.
    std::lock_guard<std::mutex> g(kv::sync::S().mutex);
    auto obj = kv::sync::Lookup(h);
    if (!obj || obj->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return f(*obj);
}

}  // namespace

BOOL SetEvent(HANDLE hEvent) {
    return WithObject(hEvent, Kind::Event, [](SyncObject& o) {
        o.signaled = true;
        kv::sync::Notify(o);
        return TRUE;
    });
}

BOOL ResetEvent(HANDLE hEvent) {
    return WithObject(hEvent, Kind::Event, [](SyncObject& o) {
        o.signaled = false;
        return TRUE;
    });
}

HANDLE kv::sync::NewSemaphore(LONG lInitialCount, LONG lMaximumCount) {
    auto obj = kv::sync::MakeObject(Kind::Semaphore);
    if (!obj) return nullptr;
    obj->count = lInitialCount;
    obj->maxCount = lMaximumCount;
    std::lock_guard<std::mutex> g(kv::sync::S().mutex);
    return kv::sync::Insert(std::move(obj));
}

BOOL ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
    return WithObject(hSemaphore, Kind::Semaphore, [&](SyncObject& o) {
        if (lReleaseCount <= 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Written as a subtraction so that the sum can't overflow. With count 3 and maximum 5,
        // releasing 3 fails because 3 > 2, and the count stays 3.
        if (lReleaseCount > o.maxCount - o.count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (lpPreviousCount != nullptr) *lpPreviousCount = o.count;
        o.count += lReleaseCount;
        kv::sync::Notify(o);
        return TRUE;
    });
}

// nCount must not exceed MAXIMUM_WAIT_OBJECTS, the size of both arrays. All handles are resolved
// under the same lock that the wait starts with, so none can be closed in between.
DWORD kv::sync::WaitMany(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
    // The references keep every object alive for the whole wait.
    std::shared_ptr<SyncObject> refs[MAXIMUM_WAIT_OBJECTS];
    SyncObject* objs[MAXIMUM_WAIT_OBJECTS];
    std::unique_lock<std::mutex> lk(kv::sync::S().mutex);
    for (DWORD i = 0; i < nCount; ++i) {
        refs[i] = kv::sync::Lookup(lpHandles[i]);
        if (!refs[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        objs[i] = refs[i].get();
        if (bWaitAll) {
            // A wait for all would take a repeated object twice after testing it once, driving a
            // semaphore with count 1 to -1. A wait for any takes one object, so repeats are
            // harmless there.
            for (DWORD j = 0; j < i; ++j) {
                if (objs[j] == objs[i]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    const DWORD r = kv::sync::WaitLocked(lk, objs, nCount, bWaitAll != FALSE, dwMilliseconds);
    lk.unlock();  // the references drop after the mutex is free
    return r;
}

BOOL CloseHandle(HANDLE hObject) {
    std::shared_ptr<SyncObject> dropped;  // destroyed after the mutex is released
    std::lock_guard<std::mutex> g(kv::sync::S().mutex);
    if (!kv::sync::Lookup(hObject)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    kv::sync::State& s = kv::sync::S();
    // Undoes Encode's + 1. The Lookup above has already proved the index to be in range.
    const uint32_t index = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(hObject) & 0xFFFFFFFFu) - 1);
    kv::sync::Slot& slot = s.slots[index];
    dropped = std::move(slot.object);
    slot.object.reset();
    // Makes every copy of the closed handle stale. Waits in progress and a running thread hold
    // their own references and carry on. After 0x7FFFFFFF the generation restarts at 1.
    slot.generation = (slot.generation + 1) & kv::sync::kGenerationMask;
    if (slot.generation == 0) slot.generation = 1;
    s.freeSlots.push_back(index);  // capacity reserved when the slot was made
    --s.open;
    return TRUE;
}

HANDLE kv::sync::NewThread(LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, LPDWORD lpThreadId) {
    auto obj = kv::sync::MakeObject(Kind::Thread);
    if (!obj) return nullptr;
    HANDLE h;
    {
        std::lock_guard<std::mutex> g(kv::sync::S().mutex);
        // Passes a copy, since the thread needs the object too. The lock ends with this block
        // because CloseHandle in the failure path takes it again.
        h = kv::sync::Insert(obj);
    }
    if (h == nullptr) return nullptr;
    // The new thread reports its system thread id before it runs the routine,
    // so that the id can be returned as Windows does.
    struct Start {
        std::mutex m;
        std::condition_variable cv;
        DWORD id = 0;
        bool started = false;
    };
    // Shared by both threads: the new one may still be notifying when the creator has already
    // returned.
    std::shared_ptr<Start> start;
    try {
        start = std::make_shared<Start>();
        std::thread t([obj, start, lpStartAddress, lpParameter] {
            {
                std::lock_guard<std::mutex> g(start->m);
                start->id = GetCurrentThreadId();
                start->started = true;
            }
            start->cv.notify_one();
            const DWORD rc = lpStartAddress(lpParameter);
            // The routine ran without the mutex. Exit code and signal are set under one lock, so
            // whoever sees the thread as finished also reads its final code.
            std::lock_guard<std::mutex> g(kv::sync::S().mutex);
            obj->exitCode = rc;
            obj->signaled = true;
            kv::sync::Notify(*obj);
        });
        t.detach();
    } catch (const std::exception&) {
        // Close first, then set the error, so that the close can't overwrite it.
        CloseHandle(h);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::unique_lock<std::mutex> lk(start->m);
    // The flag covers a thread that reported before this wait began.
    start->cv.wait(lk, [&] { return start->started; });
    if (lpThreadId != nullptr) *lpThreadId = start->id;
    return h;
}

BOOL kv::sync::ThreadExitCode(HANDLE hThread, LPDWORD lpExitCode) {
    return WithObject(hThread, Kind::Thread, [&](SyncObject& o) {
        *lpExitCode = o.exitCode;
        return TRUE;
    });
}

BOOL SetThreadPriority(HANDLE hThread, int nPriority) {
    return WithObject(hThread, Kind::Thread, [&](SyncObject& o) {
        // The value is only recorded for GetThreadPriority to read back; no scheduling call is
        // made here.
        o.priority = nPriority;
        return TRUE;
    });
}

int GetThreadPriority(HANDLE hThread) {
    // Returned as is when the handle isn't a thread's, since the lambda then never runs.
    int priority = THREAD_PRIORITY_ERROR_RETURN;
    WithObject(hThread, Kind::Thread, [&](SyncObject& o) {
        priority = o.priority;
        return TRUE;
    });
    return priority;
}

DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

void Sleep(DWORD dwMilliseconds) {
    if (dwMilliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

// ---------------------------------------------------------------------------
// CAMEvent
// ---------------------------------------------------------------------------
CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) {
    m_hEvent = CreateEvent(nullptr, fManualReset, FALSE, nullptr);
    if (m_hEvent != nullptr) m_object = kv::sync::ObjectFromHandle(m_hEvent);
    // An earlier failure in *phr is kept. Without an object, Set and Reset do nothing and Wait
    // returns FALSE at once.
    if (!m_object && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

void CAMEvent::Set() {
    if (m_object) kv::sync::SetObject(*m_object);
}

void CAMEvent::Reset() {
    if (m_object) kv::sync::ResetObject(*m_object);
}

BOOL CAMEvent::Wait(DWORD dwTimeout) {
    if (!m_object) return FALSE;
    // A timeout and a failed wait both give FALSE. On an auto-reset event, TRUE also means that
    // this call consumed the signal.
    return kv::sync::WaitObject(*m_object, dwTimeout) == WAIT_OBJECT_0 ? TRUE : FALSE;
}
