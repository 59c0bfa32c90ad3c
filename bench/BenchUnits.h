// What the end-to-end benchmarks share: confining a process to some of its processors (as taskset
// does) and the unit of their copy multiples, one plain copy of one picture.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvbench {

// Confines the calling thread, and the threads and processes it starts later, to the first
// `cpus` processors it may run on now (0: all of them, nothing changes). Returns whether the mask
// was changed; `saved` receives the mask it had.
inline bool ConfineToFirst(int cpus, cpu_set_t* saved) {
    CPU_ZERO(saved);
    if (cpus <= 0 || sched_getaffinity(0, sizeof *saved, saved) != 0) return false;
    cpu_set_t keep;
    CPU_ZERO(&keep);
    for (int c = 0, kept = 0; c < CPU_SETSIZE && kept < cpus; ++c)
        if (CPU_ISSET(c, saved)) {
            CPU_SET(c, &keep);
            ++kept;
        }
    return sched_setaffinity(0, sizeof keep, &keep) == 0;
}

// The fastest of a few plain copies of `bytes` bytes, in seconds.
inline double CopySeconds(size_t bytes) {
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    double best = 1e9;
    for (int round = 0; round < 20; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        a[static_cast<size_t>(round)] ^= 1;
    }
    return best;
}

}  // namespace kvbench
