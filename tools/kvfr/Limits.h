// What the filter's engines take, checked before a run so that a clip they cannot serve is
// refused with the limit and the clip's size instead of a failure at its first picture.
#pragma once

#include <cstdint>
#include <string>

#include "IKvFrameRate.h"
#include "Y4m.h"

namespace kvfr {

// Picture sizes the motion-compensated engine takes, in frame and in field mode.
constexpr int32_t kMcEngineMinWidth = 64, kMcEngineMaxWidth = 4000;
constexpr int32_t kMcEngineMinHeight = 48, kMcEngineMaxHeight = 3000;
// Sides the motion-adaptive deinterlacer of interlaced Standard conversion takes.
constexpr int32_t kDeinterlacerMinSide = 29, kDeinterlacerMaxSide = 16384;

// The conversion as it will run.
struct ConversionPlan {
    DWORD mode = KVFR_MODE_NONE;
    bool highspeed = false;
    bool adaptive = false;
    bool realtime = false;
};

// Empty when the engines the plan uses take the clip, else why not (one line).
std::string CheckEngineLimits(const Y4mFormat& clip, const ConversionPlan& plan);

}  // namespace kvfr
