// Command line of the kvfr host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "IKvFrameRate.h"

namespace kvfr {

struct Options {
    std::string input;           // empty: the built-in synthetic clip; "-": standard input
    std::string output;          // empty: chosen by the host; "-": standard output
    std::string filterPath;      // --filter PATH
    std::string timestampsPath;  // --timestamps FILE
    std::optional<DWORD> mode;   // a KVFR_MODE_*; empty leaves the filter's mode
    bool modeImplied = false;    // the host chose Interpolate for a target given without --mode
    int64_t duration = 0;        // 0 leaves the filter's target; from --duration or --fps
    bool fpsInexact = false;     // --fps names a rate no target duration gives exactly
    std::string fpsText;         // --fps as given
    uint32_t fpsNum = 0, fpsDen = 1;  // the rate --fps names (29.97 names 30000/1001)
    std::string targetOption;    // the option that set the target, as given ("--fps 50"); empty: none
    bool alignTimeline = false;
    bool highspeed = false;
    bool adaptive = false;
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

// Reads a rate as people type it: N, N/D, or a decimal.  A decimal of two or more places that is
// a rate of the 1001-based family rounded to those places (29.97, 23.976, 59.94, 47.952, 119.88)
// means that family's rate (30000/1001 ...), as video tools take them; every other decimal
// (25.0, 12.5, 0.5) is exact.  False when the text is no such rate or does not fit 32 bits.
bool ParseRate(const std::string& text, uint32_t* num, uint32_t* den);

// Where --fps names a rate no target duration gives exactly: one line saying so, with the rate
// the filter runs at (the nearest it can) and its duration; empty otherwise.
std::string InexactRateNote(const Options& o);

// An option that cannot act with the others given (no o.mode is the filter's None): one line
// naming it and the fix; empty when every option given can act.  --auto turns mode None into
// Standard, so what Standard uses is kept.  On interlaced input the motion-compensated field
// engine serves interpolation without --highspeed; it draws no split screen, which the run
// notes (the clip decides, not the options).  --adaptive with --highspeed is refused: the filter
// gives every pair to the motion-compensated engine then, so the adaptive choice never acts.
std::string OptionConflict(const Options& o, bool interlacedInput);

}  // namespace kvfr
