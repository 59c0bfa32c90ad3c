// The regression suite's cases: short generated clips and the conversion options each runs with.
// Every host runs the same cases against the same lists (tests/regression/expected/<case>.txt).
#pragma once

#include <cstdint>
#include <ostream>

#include "SyntheticClip.h"
#include "Y4m.h"

namespace kvfrtest {

using kvfr::FieldOrder;
using kvfr::PixelLayout;

struct Case {
    const char* name;
    int32_t width, height;
    uint32_t rateNum;
    uint32_t pictures;
    PixelLayout layout;
    FieldOrder fieldOrder;
    const char* args;  // the conversion options
};

// The clip a case converts.
inline kvfr::ClipDesc ClipOf(const Case& c) {
    kvfr::ClipDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.rateNum = c.rateNum;
    desc.rateDen = 1;
    desc.pictures = c.pictures;
    desc.layout = c.layout;
    desc.fieldOrder = c.fieldOrder;
    return desc;
}

// Test names and failure messages show the case by its name.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr PixelLayout kYv12 = PixelLayout::Yv12;
constexpr PixelLayout kYuy2 = PixelLayout::Yuy2;
constexpr FieldOrder kProgressive = FieldOrder::Progressive;
constexpr FieldOrder kTopFirst = FieldOrder::TopFirst;

const Case kCases[] = {
    {"none", 176, 144, 25, 12, kYv12, kProgressive, "--mode none"},
    {"standard_25_to_30000_1001", 176, 144, 25, 15, kYv12, kProgressive, "--mode standard --fps 30000/1001"},
    // The host's stream starts at 0, where aligning the timeline must change nothing.
    {"standard_align_timeline", 176, 144, 25, 15, kYv12, kProgressive,
     "--mode standard --fps 30000/1001 --align-timeline"},
    {"interpolate_block_25_to_50", 352, 288, 25, 12, kYv12, kProgressive, "--mode interpolate --fps 50"},
    {"interpolate_highspeed_24_to_60", 352, 288, 24, 12, kYv12, kProgressive,
     "--mode interpolate --highspeed --fps 60"},
    {"interpolate_highspeed_split_screen", 352, 288, 24, 12, kYv12, kProgressive,
     "--mode interpolate --highspeed --split-screen 1 --fps 60"},
    {"interlaced_standard", 176, 144, 25, 15, kYv12, kTopFirst, "--mode standard --fps 30000/1001"},
    {"interlaced_interpolate", 352, 288, 25, 12, kYv12, kTopFirst, "--mode interpolate --fps 50"},
    {"yuy2_standard", 176, 144, 25, 15, kYuy2, kProgressive, "--mode standard --fps 30000/1001"},
};

}  // namespace kvfrtest
