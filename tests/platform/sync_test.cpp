// Critical sections, events, semaphores, waits, threads and the handle table.
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Long enough never to be reached when the awaited thing happens.
constexpr DWORD kLong = 10000;
// Short look for something that must not have happened.
constexpr DWORD kGlance = 30;

// Records the open handle count when built and compares it when destroyed. Declare it first in a
// test: locals are destroyed in reverse order, so it then looks after the others have closed their
// handles.
struct HandleLeakCheck {
    size_t before = kv::sync::OpenHandleCount();
    ~HandleLeakCheck() { EXPECT_EQ(kv::sync::OpenHandleCount(), before); }
};

TEST(CritSec, IsRecursiveAndExcludesOtherThreads) {
    CCritSec cs;
    std::atomic<bool> acquired{false};
    cs.Lock();
    // A second lock by the owner must return at once; a lock that is not recursive would hang
    // here.
    cs.Lock();
    EXPECT_TRUE(cs.IsLockedByCurrentThread());
    EXPECT_TRUE(CritCheckIn(&cs));
    std::thread other([&] {
        EXPECT_FALSE(cs.IsLockedByCurrentThread());
        // Blocks until the main thread has undone both of its locks.
        CAutoLock lock(&cs);
        EXPECT_TRUE(CritCheckIn(&cs));
        acquired = true;
    });
    // Gives the other thread time to reach the lock. If it starts late, the check below still
    // passes, so a slow machine causes no false failure.
    Sleep(kGlance);
    EXPECT_FALSE(acquired.load());
    cs.Unlock();  // still held once
    Sleep(kGlance);
    EXPECT_FALSE(acquired.load());
    EXPECT_TRUE(cs.IsLockedByCurrentThread());
    cs.Unlock();
    // The join guarantees that the flag is stored and the other thread's lock released before the
    // checks below.
    other.join();
    EXPECT_TRUE(acquired.load());
    EXPECT_FALSE(cs.IsLockedByCurrentThread());
    // CritCheckOut is true for a thread that does not hold the section, the opposite of
    // CritCheckIn.
    EXPECT_TRUE(CritCheckOut(&cs));
}

TEST(CritSec, AutoLockReleasesAtScopeEnd) {
    CCritSec cs;
    {
        CAutoLock a(&cs);
        // Two guards on one thread nest; if either failed to unlock, the section would still be
        // owned after the block.
        CAutoLock b(&cs);
        EXPECT_TRUE(cs.IsLockedByCurrentThread());
    }
    EXPECT_FALSE(cs.IsLockedByCurrentThread());
    // Taking the lock from another thread shows that it is really free; were it still held, the
    // join would hang.
    std::thread t([&] { CAutoLock c(&cs); });
    t.join();
}

TEST(Events, AutoAndManualReset) {
    HandleLeakCheck leaks;
    // The second argument chooses manual reset and the third the initial state: this event starts
    // unset and is cleared by the wait that takes it, the next starts set and stays so until
    // reset.
    HANDLE autoEv = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE manual = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    ASSERT_NE(autoEv, nullptr);
    ASSERT_NE(manual, nullptr);

    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(autoEv));
    EXPECT_TRUE(SetEvent(autoEv));  // a second set is not counted
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
    // The first wait used up the signal, and the two sets made only one, so this wait has to time
    // out.
    EXPECT_EQ(WaitForSingleObject(autoEv, kGlance), WAIT_TIMEOUT);

    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // initially set
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    EXPECT_TRUE(CloseHandle(autoEv));
    EXPECT_TRUE(CloseHandle(manual));
}

TEST(Events, SignalAcrossThreadsWakesExactlyOneAutoResetWaiter) {
    HandleLeakCheck leaks;
    HANDLE gate = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // Counts the wakeups. A maximum of 2 leaves room for both waiters' posts.
    HANDLE woke = CreateSemaphore(nullptr, 0, 2, nullptr);
    ASSERT_NE(gate, nullptr);
    ASSERT_NE(woke, nullptr);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(gate, INFINITE), WAIT_OBJECT_0);
            EXPECT_TRUE(ReleaseSemaphore(woke, 1, nullptr));
        });
    }
    // The set may come before either thread is waiting. The event then stays signalled until one
    // of them takes it, so the test need not wait for the threads to start.
    EXPECT_TRUE(SetEvent(gate));
    EXPECT_EQ(WaitForSingleObject(woke, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(woke, kGlance), WAIT_TIMEOUT);  // the other still waits
    EXPECT_TRUE(SetEvent(gate));
    EXPECT_EQ(WaitForSingleObject(woke, kLong), WAIT_OBJECT_0);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(WaitForSingleObject(gate, 0), WAIT_TIMEOUT);  // each set was taken once
    CloseHandle(gate);
    CloseHandle(woke);
}

TEST(Events, ManualResetReleasesEveryWaiter) {
    HandleLeakCheck leaks;
    HANDLE gate = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woke{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(WaitForSingleObject(gate, INFINITE), WAIT_OBJECT_0);
            ++woke;
        });
    }
    // The gate stays open, so a thread that reaches its wait after this call passes as well.
    SetEvent(gate);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woke.load(), 3);
    CloseHandle(gate);
}

TEST(Semaphores, CountsAndLimits) {
    HandleLeakCheck leaks;
    HANDLE sem = CreateSemaphore(nullptr, 2, 3, nullptr);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);

    // A value no count can have, so the check below shows that the call wrote it.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
    // The count reported is the one before the release: the waits had drained it to 0, and it is
    // now 2.
    EXPECT_EQ(previous, 0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseSemaphore(sem, 2, &previous));  // 2 + 2 > 3
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The refused releases changed nothing: the count is still 2, and one more reaches the maximum
    // of 3.
    EXPECT_TRUE(ReleaseSemaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
    CloseHandle(sem);

    // Each pair breaks the rule that the maximum is positive and the initial count lies between 0
    // and the maximum.
    struct Bad {
        LONG initial, maximum;
    };
    for (const Bad& b : {Bad{0, 0}, Bad{-1, 3}, Bad{4, 3}, Bad{0, -5}}) {
        EXPECT_EQ(CreateSemaphore(nullptr, b.initial, b.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// A bounded queue: items counts filled slots and room counts free ones. The producer takes room,
// writes and posts items; the consumer does the reverse.
TEST(Semaphores, ProducerAndConsumerAcrossThreads) {
    HandleLeakCheck leaks;
    constexpr int kItems = 2000;
    HANDLE items = CreateSemaphore(nullptr, 0, 4, nullptr);
    HANDLE room = CreateSemaphore(nullptr, 4, 4, nullptr);
    // Plain ints are enough, because a slot is read only after items is posted for it and
    // rewritten only after room is given back. Item 4 reuses slot 0 once item 0 has been consumed.
    int ring[4] = {};
    long long consumed = 0;
    std::thread consumer([&] {
        for (int i = 0; i < kItems; ++i) {
            ASSERT_EQ(WaitForSingleObject(items, INFINITE), WAIT_OBJECT_0);
            consumed += ring[i % 4];
            ASSERT_TRUE(ReleaseSemaphore(room, 1, nullptr));
        }
    });
    for (int i = 0; i < kItems; ++i) {
        ASSERT_EQ(WaitForSingleObject(room, INFINITE), WAIT_OBJECT_0);
        ring[i % 4] = i;
        ASSERT_TRUE(ReleaseSemaphore(items, 1, nullptr));
    }
    consumer.join();
    // The sum of 0 to 1999 is 1999000; a lost, repeated or overwritten item would normally change
    // it. The join above makes reading the plain total valid.
    EXPECT_EQ(consumed, static_cast<long long>(kItems) * (kItems - 1) / 2);
    CloseHandle(items);
    CloseHandle(room);
}

TEST(Waits, WaitAnyTakesOnlyTheLowestSignalled) {
    HandleLeakCheck leaks;
    HANDLE h[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, FALSE, nullptr),
                   CreateSemaphore(nullptr, 0, 5, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_TIMEOUT);
    SetEvent(h[1]);
    ReleaseSemaphore(h[2], 1, nullptr);
    // Entries 1 and 2 are both signalled, and the lower index wins. The semaphore must keep its
    // count, which the next wait takes; the third then finds nothing left.
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, WaitAllTakesEverythingAtOnceOrNothing) {
    HandleLeakCheck leaks;
    HANDLE h[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateSemaphore(nullptr, 0, 5, nullptr)};
    SetEvent(h[0]);
    // The event is set but the semaphore is at 0, so the wait for both must time out without
    // consuming the event.
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, kGlance), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0);  // was not taken by the failed wait
    // The check above took the signal, so it has to be given again for the waiter.
    SetEvent(h[0]);

    std::thread waiter([&] { EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, INFINITE), WAIT_OBJECT_0); });
    // Completes the pair. It works whether the waiter is already blocked or has yet to start,
    // since both objects keep their state until taken.
    ReleaseSemaphore(h[1], 1, nullptr);
    waiter.join();
    // The successful wait consumed both objects, so neither has anything left.
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_TIMEOUT);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, WaitAnyWakesForASignalFromAnotherThread) {
    HandleLeakCheck leaks;
    HANDLE h[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    std::thread setter([&] {
        // Makes it likely that the main thread is already blocked when the signal comes. The other
        // order passes too, because h[1] is manual-reset and stays set.
        Sleep(5);
        SetEvent(h[1]);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, kLong), WAIT_OBJECT_0 + 1);
    setter.join();
    for (HANDLE x : h) CloseHandle(x);
}

TEST(Waits, BadArgumentsFail) {
    HandleLeakCheck leaks;
    // Signalled and manual-reset, so an accepted wait returns at once and any failure below comes
    // from the arguments.
    HANDLE ev = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    for (HANDLE& x : many) x = ev;
    EXPECT_EQ(WaitForMultipleObjects(0, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, nullptr, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(2, many, TRUE, 0), WAIT_FAILED);  // the same object twice
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The same repeated handle is accepted when waiting for any, at exactly the maximum count, and
    // the lowest index is returned.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0), WAIT_OBJECT_0);
    CloseHandle(ev);
}

TEST(Handles, ClosedStaleAndForeignHandlesFailSafely) {
    HandleLeakCheck leaks;
    HANDLE first = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CloseHandle(first));
    // The slot is reused; the old handle must not reach the new object.
    HANDLE second = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(SetEvent(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Setting through the old handle must not have signalled the new event.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);

    int local = 0;
    // Differs from a live handle in bit 40 alone, so a lookup that ignored that bit would wrongly
    // accept it.
    HANDLE forged = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(second) ^ (1ull << 40));
    const HANDLE bad[] = {first, nullptr, INVALID_HANDLE_VALUE, &local, forged, reinterpret_cast<HANDLE>(uintptr_t{1})};
    for (HANDLE h : bad) {
        // Clears the error left by the previous round, so the check at the end sees one set in
        // this round.
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(SetEvent(h));
        EXPECT_FALSE(ResetEvent(h));
        EXPECT_FALSE(ReleaseSemaphore(h, 1, nullptr));
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // One closed handle fails the whole wait, even though the other entry is valid.
    const HANDLE mixed[2] = {second, first};
    EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);

    // A handle of the wrong kind is refused too.
    HANDLE sem = CreateSemaphore(nullptr, 0, 1, nullptr);
    EXPECT_FALSE(SetEvent(sem));
    EXPECT_FALSE(ReleaseSemaphore(second, 1, nullptr));
    EXPECT_TRUE(CloseHandle(sem));
    EXPECT_TRUE(CloseHandle(second));
    EXPECT_FALSE(CloseHandle(second));

    // A name is refused with an error instead of being ignored, so no handle is made and none
    // needs closing.
    EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Shared by the test and the threads it starts, so it must outlive them. seenId needs no lock: the
// test reads it only after the first thread has ended.
struct ThreadArgs {
    HANDLE go;
    HANDLE done;
    DWORD seenId;
};

DWORD ThreadBody(void* p) {
    auto* a = static_cast<ThreadArgs*>(p);
    a->seenId = GetCurrentThreadId();
    // Holds the thread here so the test can look at it while it is certainly running.
    WaitForSingleObject(a->go, INFINITE);
    SetEvent(a->done);
    // The return value becomes the exit code that GetExitCodeThread reports.
    return 1234;
}

TEST(Threads, RunExitAndOutliveTheirHandle) {
    HandleLeakCheck leaks;
    // go is auto-reset, so one set releases one thread and the second thread blocks again; done is
    // manual-reset and must be cleared between the two runs.
    ThreadArgs args{CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr), 0};
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, ThreadBody, &args, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_NORMAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread is still blocked on go, so it has no exit code of its own yet.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(t, kGlance), WAIT_TIMEOUT);

    SetEvent(args.go);
    EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 1234u);
    EXPECT_EQ(args.seenId, id);
    EXPECT_TRUE(CloseHandle(t));

    // Closing the handle of a running thread leaves it running.
    ResetEvent(args.done);
    t = CreateThread(nullptr, 0, ThreadBody, &args, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CloseHandle(t));
    SetEvent(args.go);
    // With the thread's handle closed, this event is the sign that the thread went on to its end.
    EXPECT_EQ(WaitForSingleObject(args.done, kLong), WAIT_OBJECT_0);
    EXPECT_FALSE(GetExitCodeThread(t, &code));

    // A missing thread function and a suspended start are both refused with a null handle, so
    // there is nothing to close.
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, ThreadBody, &args, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(args.go);
    CloseHandle(args.done);
}

TEST(AMEvent, KeepsASignalGivenBeforeTheWait) {
    HandleLeakCheck leaks;
    HRESULT hr = S_OK;
    {
        // Both constructors share hr, which starts as S_OK, so one check afterwards covers both.
        CAMEvent autoEv(FALSE, &hr);
        CAMManualResetEvent manual(&hr);
        ASSERT_EQ(hr, S_OK);
        EXPECT_FALSE(autoEv.Check());
        autoEv.Set();
        EXPECT_TRUE(autoEv.Wait(0));
        // Wait(0) took the signal, so nothing is left for Check.
        EXPECT_FALSE(autoEv.Check());

        manual.Set();
        EXPECT_TRUE(manual.Check());
        EXPECT_TRUE(manual.Check());
        manual.Reset();
        EXPECT_FALSE(manual.Wait(kGlance));

        // Its handle works with the handle functions.
        EXPECT_TRUE(SetEvent(autoEv));
        // Also uses up the signal, so the worker below blocks until it is set again.
        EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);

        // The worker waits on one event and answers on the other. Set may run before the worker
        // waits, and the signal must be kept until it does.
        std::thread worker([&] {
            EXPECT_TRUE(autoEv.Wait());
            manual.Set();
        });
        autoEv.Set();
        EXPECT_TRUE(manual.Wait(kLong));
        worker.join();
    }
}

TEST(Interlocked, CountsFromTwoThreads) {
    volatile LONG counter = 0;
    // Each round adds a net 1, so two threads of 10000 rounds reach 20000. An update lost between
    // the threads would leave another total.
    auto bump = [&] {
        for (int i = 0; i < 10000; ++i) {
            InterlockedIncrement(&counter);
            InterlockedIncrement(&counter);
            InterlockedDecrement(&counter);
        }
    };
    std::thread a(bump), b(bump);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    LONG word = 5;
    // The arguments are target, new value, expected value, and the old value is returned. 5 is not
    // the expected 4, so word stays 5; the next call expects 5 and stores 9.
    EXPECT_EQ(InterlockedCompareExchange(&word, 9, 4), 5);
    EXPECT_EQ(word, 5);
    EXPECT_EQ(InterlockedCompareExchange(&word, 9, 5), 5);
    EXPECT_EQ(word, 9);
    EXPECT_EQ(InterlockedExchange(&word, 1), 9);
    // Returns the value before the addition: 1 comes back and word becomes 4.
    EXPECT_EQ(InterlockedExchangeAdd(&word, 3), 1);
    EXPECT_EQ(word, 4);
}

}  // namespace

namespace {

TEST(CreationFaults, RefuseTheNthKernelObject) {
    HandleLeakCheck leaks;
    {
        // Makes the second event creation in this block fail, and only that one: the first and
        // third succeed. The effect is tied to the scope, so each block sets up its own failure.
        kv::sync::ScopedCreationFailure fail(2, kv::sync::kCreateEvent);
        HANDLE sem = CreateSemaphore(nullptr, 0, 1, nullptr);  // not counted
        HANDLE first = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        // Clears the error so that the code read below comes from the refused creation.
        SetLastError(ERROR_SUCCESS);
        HANDLE second = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
        HANDLE third = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        EXPECT_NE(sem, nullptr);
        EXPECT_NE(first, nullptr);
        EXPECT_EQ(second, nullptr);
        EXPECT_NE(third, nullptr);
        for (HANDLE h : {sem, first, third}) CloseHandle(h);
    }
    {
        kv::sync::ScopedCreationFailure fail(1, kv::sync::kCreateThread);
        EXPECT_EQ(CreateThread(
                      nullptr, 0, [](void*) -> DWORD { return 0; }, nullptr, 0, nullptr),
                  nullptr);
        // Confirms that the null handle came from the planned failure and not from some other
        // cause.
        EXPECT_TRUE(kv::sync::CreationFaults().Triggered());
    }
    {
        kv::sync::ScopedCreationFailure fail(1, kv::sync::kCreateEvent);
        HRESULT hr = S_OK;
        // The constructor cannot return an error, so it reports through hr and leaves the object
        // with a null handle.
        CAMEvent ev(FALSE, &hr);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        EXPECT_EQ(static_cast<HANDLE>(ev), nullptr);
        ev.Set();  // harmless without a handle
        EXPECT_FALSE(ev.Wait(0));
    }
}

// Doubles each request; 0 ends the thread.
class CDoubler : public CAMThread {
public:
    explicit CDoubler(HRESULT* phr = nullptr) : CAMThread(phr) {}
    // Ends the worker before the object goes away, since the thread runs this class's ThreadProc
    // and uses handled. Request 0 makes the loop return, then Close finishes with the thread. The
    // request is skipped if no thread exists.
    ~CDoubler() override {
        if (ThreadExists()) CallWorker(0);
        Close();
    }
    // Atomic because the worker thread increments it while the test reads it from another.
    std::atomic<int> handled{0};

protected:
    // Takes one request at a time and answers each with exactly one Reply, because the caller
    // stays blocked in CallWorker until the answer comes.
    DWORD ThreadProc() override {
        for (;;) {
            const DWORD request = GetRequest();
            if (request == 0) {
                // Request 0 needs its answer before the return too, or the caller that ended the
                // thread would wait on.
                Reply(0);
                return 7;
            }
            ++handled;
            Reply(request * 2);
        }
    }
};

TEST(AMThread, ServesRequestsFromSeveralCallers) {
    HandleLeakCheck leaks;
    {
        CDoubler worker;
        EXPECT_EQ(worker.CallWorker(5), static_cast<DWORD>(E_FAIL));  // no thread yet
        ASSERT_TRUE(worker.Create());
        // A second Create is refused while the thread exists.
        EXPECT_FALSE(worker.Create());
        EXPECT_TRUE(worker.ThreadExists());
        EXPECT_EQ(worker.CallWorker(21), 42u);
        std::vector<std::thread> callers;
        for (DWORD c = 1; c <= 3; ++c) {
            callers.emplace_back([&worker, c] {
                // Each request number is unique, so an answer handed to the wrong caller shows up:
                // caller 2's tenth request is 2010 and must return 4020.
                for (DWORD i = 1; i <= 100; ++i) EXPECT_EQ(worker.CallWorker(c * 1000 + i), 2 * (c * 1000 + i));
            });
        }
        for (auto& t : callers) t.join();
        // One request of 21 plus three callers with 100 each. The call made before Create never
        // reached the worker.
        EXPECT_EQ(worker.handled.load(), 301);
        EXPECT_EQ(worker.CallWorker(0), 0u);
        // After Close no thread exists, so the destructor sends no second request 0.
        worker.Close();
        EXPECT_FALSE(worker.ThreadExists());
    }
    {
        kv::sync::ScopedCreationFailure fail(1, kv::sync::kCreateThread);
        CDoubler worker;
        // A failed Create must leave no thread behind; the destructor relies on this to skip its
        // request.
        EXPECT_FALSE(worker.Create());
        EXPECT_FALSE(worker.ThreadExists());
    }
}

}  // namespace

namespace {

TEST(Handles, TableStaysConsistentUnderConcurrentUse) {
    HandleLeakCheck leaks;
    constexpr int kThreads = 4;
    constexpr int kRounds = 500;
    // Passes the most recently closed handle between the threads, so one thread tries a handle
    // whose slot another may have just reused.
    std::atomic<HANDLE> lastClosed{nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
                ASSERT_NE(h, nullptr);
                // A handle closed by any thread never reaches a live object.
                HANDLE stale = lastClosed.load();
                if (stale != nullptr) {
                    EXPECT_FALSE(SetEvent(stale));
                }
                EXPECT_TRUE(SetEvent(h));
                EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
                // A signal that reached this event through another thread's stale handle could
                // show here as an extra success.
                EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
                EXPECT_TRUE(CloseHandle(h));
                // Published only after the close, so a handle read from lastClosed is always one
                // already closed.
                lastClosed.store(h);
            }
        });
    }
    for (auto& t : threads) t.join();
}

}  // namespace

// The worker counts follow the processors the process may run on, not every processor of the
// machine: a thread confined to one processor sees one.
TEST(AvailableProcessors, FollowsTheAffinityMask) {
    cpu_set_t saved;
    // A pid of 0 means the calling thread, so the mask read here is the one changed below.
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(kv::sync::AvailableProcessors(), static_cast<uint32_t>(CPU_COUNT(&saved)));
    // Processor 0 may be outside the allowed set, so the search takes the lowest one that is in
    // it.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(kv::sync::AvailableProcessors(), 1u);
    // Puts the mask back; otherwise later tests on this thread, and threads they start, would stay
    // confined to one processor.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}
