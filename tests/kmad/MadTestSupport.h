// Test fixtures of kmad: the kernel forms of every slot, forced feature
// words, and the shared random data and guarded planes.
#pragma once

#include <cstdint>
#include <cstring>

#include "MadInternal.h"
#include "support/KernelHarness.h"

namespace madtest {

using kvtest::Fill;
using kvtest::Guard;
using kvtest::GuardedPlane;
using kvtest::Rng;

// A kernel table filled for a forced feature word.
inline MadKernelTable TableFor(uint32_t flags) {
    MadKernelTable t;
    std::memset(&t, 0, sizeof t);
    MadInitKernelTable(&t);
    MadInstallKernels(&t, flags);
    return t;
}

inline MadKernelTable PortableTable() {
    MadKernelTable t;
    std::memset(&t, 0, sizeof t);
    MadInitKernelTable(&t);
    return t;
}

// The feature words under test: none, MMX, MMX + SSE, everything.
inline const std::vector<uint32_t>& FeatureWords() {
    static const std::vector<uint32_t> words = {0u, kMadCpuMmx, kMadCpuMmx | kMadCpuSse,
                                                kMadCpuMmx | kMadCpuSse | kMadCpuSse2};
    return words;
}

// Frees the MMX registers after a kernel ran outside a field call.
inline void EndKernels() { MadEmptyMmxState(); }

}  // namespace madtest
