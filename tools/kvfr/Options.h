// Command line of the kvfr host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvfr {

struct Options {
    std::string input;           // empty: the built-in synthetic clip; "-": standard input
    std::string output;          // empty: chosen by the host; "-": standard output
    std::string filterPath;      // --filter PATH
    std::string timestampsPath;  // --timestamps FILE
    int32_t mode = -1;           // -1 leaves the filter's mode; else 0 none, 1 standard, 2 interpolate
    int64_t duration = 0;        // 0 leaves the filter's target; from --duration or --fps
    bool fpsInexact = false;     // --fps names a rate no target duration gives exactly
    std::string fpsText;         // --fps as given
    bool alignTimeline = false;
    bool highspeed = false;
    bool refreshRate = false;
    bool realtime = false;
    bool autoConfig = false;
    bool splitScreenSet = false;
    int32_t splitScreen = 0;
    bool clock = false;
    uint64_t maxFrames = 0;  // 0: all pictures
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Parses argv (without the program name).  False with a reason for a usage
// error.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

std::string UsageText();

}  // namespace kvfr
