// Costs of the synchronisation layer on the paths the engines and the filter
// use per picture: an event round trip to a worker thread, an uncontended
// critical section, a task-memory block.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/com.h"

namespace {

// The engine's worker pattern: signal "go", wait for "done".
void BM_EventRoundTrip(benchmark::State& state) {
    HANDLE go = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        for (;;) {
            WaitForSingleObject(go, INFINITE);
            if (stop.load()) return;
            SetEvent(done);
        }
    });
    for (auto _ : state) {
        SetEvent(go);
        WaitForSingleObject(done, INFINITE);
    }
    stop = true;
    SetEvent(go);
    worker.join();
    CloseHandle(go);
    CloseHandle(done);
}
BENCHMARK(BM_EventRoundTrip)->UseRealTime();

void BM_CritSecUncontended(benchmark::State& state) {
    CCritSec cs;
    for (auto _ : state) {
        CAutoLock lock(&cs);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CritSecUncontended);

void BM_SetAndCheckEvent(benchmark::State& state) {
    CAMEvent ev;
    for (auto _ : state) {
        ev.Set();
        benchmark::DoNotOptimize(ev.Check());
    }
}
BENCHMARK(BM_SetAndCheckEvent);

void BM_TaskMemAllocFree(benchmark::State& state) {
    for (auto _ : state) {
        void* p = CoTaskMemAlloc(88);
        benchmark::DoNotOptimize(p);
        CoTaskMemFree(p);
    }
}
BENCHMARK(BM_TaskMemAllocFree);

}  // namespace

BENCHMARK_MAIN();
