// Interlaced YV12 through a running graph with the filter module loaded by path.
#pragma once

#include <gtest/gtest.h>

#include "FieldPictures.h"
#include "StreamRig.h"

namespace fieldtest {

using kvtest::StreamRig;
using kvtest::StreamSettings;

inline StreamSettings Settings(DWORD mode, REFERENCE_TIME duration, DWORD flags) {
    StreamSettings s;
    s.mode = mode;
    s.duration = duration;
    // "Highspeed Conversion" makes the output pin deliver directly, so every result comes back
    // to the push; the field paths do not depend on it otherwise.
    s.flags = KVFR_FLAG_HIGHSPEED | flags;
    return s;
}

// A reference clock for the graph whose time never moves.
using kvtest::TestClock;

}  // namespace fieldtest
