// The layer on Windows hands out the system's objects: task memory a graph can
// free, kernel handles the system can wait on and set, threads and critical
// sections of kernel32, the module's path, and trial instructions run under
// real exception handling.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/com.h"
#include "platform/cpu.h"
#include "cpu_trial.h"
#include "win32/bridge.h"

namespace {

// These tests pass objects back and forth between two sides: the global Win32-style names
// (CoTaskMemAlloc, SetEvent, CCritSec) go through the layer, while the kv::win functions stand for
// the system. An object made on one side is used, waited on or freed on the other, so a private
// imitation in the layer would fail. The remaining tests pin the layer's own semantics, its
// failure hooks, module lookup and processor trials. Waits mostly use a timeout of 0, which polls
// the state without blocking.
TEST(BridgeTaskMemory, BlocksCrossBetweenTheLayerAndTheSystem) {
    // A block the layer hands out is freed by the system's allocator, and one
    // the system hands over is freed by the layer.
    void* mine = CoTaskMemAlloc(100);
    ASSERT_NE(mine, nullptr);
    kv::win::TaskMemFree(mine);
    void* theirs = kv::win::TaskMemAlloc(100);
    ASSERT_NE(theirs, nullptr);
    CoTaskMemFree(theirs);
    // One block makes the whole round trip: allocated by the system, grown from 8 to 4096 bytes by
    // the layer, then freed by the system. The old pointer is not kept, because a successful
    // realloc may move the block.
    void* grown = CoTaskMemRealloc(kv::win::TaskMemAlloc(8), 4096);
    ASSERT_NE(grown, nullptr);
    kv::win::TaskMemFree(grown);
}

// The hook counts task memory allocations and fires once: with 2, the first succeeds, the second
// returns null and the third succeeds again. Only the two real blocks need freeing.
TEST(BridgeTaskMemory, TheFailureHookStillFailsTheNthAllocation) {
    kv::com::ScopedAllocationFailure fail(2, kv::com::kAllocTaskMem);
    void* first = CoTaskMemAlloc(16);
    void* second = CoTaskMemAlloc(16);
    void* third = CoTaskMemAlloc(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_TRUE(kv::com::AllocationFailureTriggered());
    CoTaskMemFree(first);
    CoTaskMemFree(third);
}

TEST(BridgeEvents, AnEventOfTheSystemIsSetAndWaitedOnByTheLayer) {
    // What a peer's handle in NotifyEndOfStream gets: the layer's SetEvent on
    // a handle the system made, seen by the system's wait.
    void* theirs = kv::win::CreateEventObject(true, false);
    ASSERT_NE(theirs, nullptr);
    // Shows that the event starts unsignalled, so the successful wait below can only come from the
    // layer's SetEvent.
    EXPECT_EQ(kv::win::WaitObjects(1, &theirs, false, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(theirs));
    EXPECT_EQ(kv::win::WaitObjects(1, &theirs, false, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(theirs, 0), WAIT_OBJECT_0);  // manual reset: still set
    EXPECT_TRUE(ResetEvent(theirs));
    EXPECT_EQ(WaitForSingleObject(theirs, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(kv::win::CloseObject(theirs));
}

TEST(BridgeEvents, TheLayersEventsAreKernelObjects) {
    HANDLE mine = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(mine, nullptr);
    EXPECT_TRUE(kv::win::SetEventObject(mine));
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mine, 0), WAIT_TIMEOUT);  // auto reset
    EXPECT_TRUE(CloseHandle(mine));
    // The handle is already closed, so setting it must fail and leave the system's error code.
    EXPECT_FALSE(SetEvent(mine));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(BridgeEvents, CAMEventKeepsASignalGivenBeforeTheWait) {
    CAMEvent event;
    ASSERT_NE(static_cast<HANDLE>(event), nullptr);
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    // The successful wait took the signal, so a second look finds none.
    EXPECT_FALSE(event.Check());
}

TEST(BridgeWaits, WaitAnyTakesTheLowestSignalledAndWaitAllTakesAll) {
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    HANDLE c = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    const HANDLE all[3] = {a, b, c};
    // a is unset while b and c start signalled, so the lowest signalled index is 1. Only b is
    // reset by this wait, which leaves c to give index 2 on the next.
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2);
    SetEvent(a);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);  // c is taken
    SetEvent(c);
    // Only c was set since the timeout, so success proves that the failed wait-all consumed
    // neither a nor b.
    EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 20), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
    for (HANDLE h : all) CloseHandle(h);
}

TEST(BridgeSemaphores, CountsAndRefusesPostsAboveTheMaximum) {
    HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
    ASSERT_NE(s, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 1);
    // The count is now 2, the maximum. A refused post must leave it there, which the two
    // successful waits and the timeout after them confirm.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    // An initial count of 3 above a maximum of 2 is rejected at creation.
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(s);
}

// Lives on the test's stack and is shared with the thread, so it must outlast it. The test reads
// seenId only after waiting for the thread to end.
struct ThreadProbe {
    DWORD seenId = 0;
    HANDLE go = nullptr;
};

DWORD ProbeThread(LPVOID p) {
    auto* probe = static_cast<ThreadProbe*>(p);
    probe->seenId = GetCurrentThreadId();
    // Keeps the thread alive until the test has seen STILL_ACTIVE and changed its priority.
    WaitForSingleObject(probe->go, INFINITE);
    return 42;
}

TEST(BridgeThreads, AThreadRunsReportsItsIdAndExitCode) {
    ThreadProbe probe;
    probe.go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, &ProbeThread, &probe, 0, &id);
    ASSERT_NE(t, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
    SetEvent(probe.go);
    ASSERT_EQ(kv::win::WaitObjects(1, &t, false, 10000), WAIT_OBJECT_0);  // the system waits on it
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(probe.seenId, id);
    CloseHandle(t);
    CloseHandle(probe.go);
}

TEST(BridgeThreads, CreationFailuresAreInjectedBeforeTheSystemIsAsked) {
    // Taken before the injected failure, so the comparison at the end shows that a failed creation
    // leaves no handle counted as open.
    const size_t open = kv::sync::OpenHandleCount();
    {
        kv::sync::ScopedCreationFailure fail(1, kv::sync::kCreateThread);
        EXPECT_EQ(CreateThread(nullptr, 0, &ProbeThread, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    }
    EXPECT_EQ(kv::sync::OpenHandleCount(), open);
}

TEST(BridgeCriticalSections, AreRecursiveAndExcludeOtherThreads) {
    CCritSec cs;
    cs.Lock();
    cs.Lock();
    EXPECT_TRUE(cs.IsLockedByCurrentThread());
    std::atomic<bool> entered{false};
    std::thread other([&] {
        CAutoLock lock(&cs);
        entered = true;
    });
    // Gives the other thread time to reach the lock, which it must not get while this thread holds
    // it twice.
    Sleep(50);
    EXPECT_FALSE(entered.load());
    cs.Unlock();
    EXPECT_FALSE(entered.load());  // still held once
    cs.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_FALSE(cs.IsLockedByCurrentThread());
}

TEST(BridgeModules, TheModuleOfAnAddressIsThisProgram) {
    // A static object lies inside the program's own image, so its address identifies the module; a
    // stack or heap address would not.
    static const int here = 0;
    EXPECT_NE(kv::com::ModuleHandleOf(&here), nullptr);
    const std::string path = kv::com::ModulePathOf(&here);
    // Stops the test before size() - 4 could wrap around on a shorter path.
    ASSERT_GT(path.size(), 4u);
    EXPECT_EQ(path.substr(path.size() - 4), ".exe");
    EXPECT_EQ(kv::com::ModuleHandleOf(nullptr), nullptr);
}

TEST(BridgeRegistration, ANullModuleIsAFailure) {
    static const GUID kClass = kv::com::GuidFromString("{0B2E8A47-7C3B-4E44-9F0E-5D1A6C3B2F10}");
    EXPECT_EQ(kv::win::RegisterServer(&kClass, L"x", nullptr), E_FAIL);
    EXPECT_EQ(kv::win::UnregisterServer(&kClass), S_OK);  // nothing there is no failure
}

TEST(BridgeProbes, TrialsRunUnderRealExceptionHandling) {
    // The processor executes SSE and SSE2, an undefined instruction raises the
    // illegal-instruction exception, and the handler resumes after each.
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse), kv::cpu::kTrialExecuted);
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kTrialExecuted);
    EXPECT_EQ(kv::cpu::RunSystemTrial(3), kv::cpu::kExceptionIllegalInstruction);
    EXPECT_FALSE(kv::cpu::TrialKeepsFeature(kv::cpu::RunSystemTrial(3)));
    // Still usable from another thread, one handler each.
    uint32_t code = 0;
    // Joined within the statement, so code is written before it is read below.
    std::thread([&] { code = kv::cpu::RunSystemTrial(3); }).join();
    EXPECT_EQ(code, kv::cpu::kExceptionIllegalInstruction);
}

TEST(BridgeProbes, TheSeamStillDecides) {
    // The forced answer contradicts what the processor really does with SSE2, so getting it back
    // proves that the hook is asked first.
    kv::cpu::SetTrialHook([](kv::cpu::Trial) { return kv::cpu::kExceptionIllegalInstruction; });
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kExceptionIllegalInstruction);
    // Removing the hook restores real trials; left in place, it would also decide later trials in
    // this process.
    kv::cpu::SetTrialHook(nullptr);
    EXPECT_EQ(kv::cpu::RunTrial(kv::cpu::Trial::Sse2), kv::cpu::kTrialExecuted);
}

}  // namespace
