// Test fixtures of kmad: destinations of any shape with guard bytes, the
// kernel forms of every slot, forced feature words, and plain pictures.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "MadInternal.h"
#include "support/KernelHarness.h"

namespace madtest {

using kvtest::Fill;
using kvtest::Guard;
using kvtest::GuardedFootprint;
using kvtest::Rng;

// rows x cols bytes, rows `stride` apart (either sign), inside a buffer whose
// other bytes hold a pattern.
class GuardedRows {
public:
    static constexpr uint8_t kPattern = 0xA5;
    GuardedRows(int rows, int cols, int32_t stride, int margin = 32) : rows_(rows), cols_(cols), stride_(stride) {
        const size_t mag = size_t(stride < 0 ? -stride : stride);
        const size_t span = size_t(rows - 1) * mag + size_t(cols);
        buf_.assign(span + 2 * size_t(margin), kPattern);
        uint8_t* low = buf_.data() + margin;
        origin_ = stride >= 0 ? low : low + size_t(rows - 1) * mag;
        inside_.assign(buf_.size(), false);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < cols; ++x) inside_[size_t(&at(y, x) - buf_.data())] = true;
    }
    uint8_t* origin() { return origin_; }
    int32_t stride() const { return stride_; }
    uint8_t& at(int y, int x) { return origin_[std::ptrdiff_t(y) * stride_ + x]; }
    void Fill(Rng& rng) {
        for (int y = 0; y < rows_; ++y)
            for (int x = 0; x < cols_; ++x) at(y, x) = rng.Byte();
    }
    bool Intact() const {
        for (size_t i = 0; i < buf_.size(); ++i)
            if (!inside_[i] && buf_[i] != kPattern) return false;
        return true;
    }
    std::vector<uint8_t> Content() {
        std::vector<uint8_t> v;
        for (int y = 0; y < rows_; ++y)
            for (int x = 0; x < cols_; ++x) v.push_back(at(y, x));
        return v;
    }

private:
    int rows_, cols_;
    int32_t stride_;
    std::vector<uint8_t> buf_;
    std::vector<bool> inside_;
    uint8_t* origin_ = nullptr;
};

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
