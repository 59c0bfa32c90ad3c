// The regression suite's stored lists: one line per output picture, "index start stop hash", the
// output index, start and stop (100 ns units) and the 64-bit FNV-1a hash of the picture's bytes in
// the filter's layout, in hex. Every host that runs the suite's cases (the Linux kvfr, kvfr.exe
// under Wine, a graph of the system's own filters) writes and compares its lines the same way.
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kvfrtest {

inline uint64_t Fnv1a64(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

inline std::string ListLine(uint64_t index, int64_t start, int64_t stop, const std::vector<uint8_t>& picture) {
    char line[128];
    std::snprintf(line, sizeof line, "%" PRIu64 " %" PRId64 " %" PRId64 " %016" PRIx64 "\n", index, start, stop,
                  Fnv1a64(picture));
    return line;
}

// The lines of a text, without line ends (a carriage return before one included).
inline std::vector<std::string> ListLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Empty when the lists agree, else the first line that differs, both ways.
inline std::string FirstDifference(const std::string& expected, const std::string& actual) {
    const std::vector<std::string> want = ListLines(expected), got = ListLines(actual);
    for (size_t n = 0; n < std::max(want.size(), got.size()); ++n) {
        const std::string w = n < want.size() ? want[n] : "<end of list>";
        const std::string g = n < got.size() ? got[n] : "<end of list>";
        if (w != g)
            return "line " + std::to_string(n + 1) + " differs\n  expected: " + w + "\n  actual:   " + g + "\n(" +
                   std::to_string(want.size()) + " lines expected, " + std::to_string(got.size()) + " produced)";
    }
    return std::string();
}

}  // namespace kvfrtest
