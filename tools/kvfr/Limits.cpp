/*
 * Decides which engine a plan would run on a clip and compares the clip's layout and size with
 * what that engine takes. The result is empty for a fit, else a message built from the shared
 * limit constants, so the text follows a changed limit. Nothing is stored between calls.
 */
#include "Limits.h"

namespace kvfr {

namespace {

std::string Size(int32_t w, int32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

bool Within(const Y4mFormat& f, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
    return f.width >= minW && f.height >= minH && f.width <= maxW && f.height <= maxH;
}

}  // namespace

std::string CheckEngineLimits(const Y4mFormat& clip, const ConversionPlan& plan) {
    const bool interlaced = clip.fieldOrder != FieldOrder::Progressive;
    const std::string size = "; this clip is " + Size(clip.width, clip.height);
    if (plan.mode == KVFR_MODE_INTERPOLATE) {
        if (clip.layout != PixelLayout::Yv12)
            return "interpolation needs 4:2:0 input; this clip is 4:2:2 (C422): use --mode standard, or give "
                   "4:2:0 input (for example ffmpeg -i IN -pix_fmt yuv420p OUT.y4m)";
        // Interlaced input is tested first and gets the field engine with or without highspeed. A
        // null name means that no size range is checked here.
        const char* who = interlaced       ? "interlaced interpolation (the motion-compensated field engine)"
                          : plan.highspeed ? "the motion-compensated engine (--highspeed)"
                                           : nullptr;
        if (who != nullptr &&
            !Within(clip, kMcEngineMinWidth, kMcEngineMinHeight, kMcEngineMaxWidth, kMcEngineMaxHeight))
            return std::string(who) + " takes pictures of " + Size(kMcEngineMinWidth, kMcEngineMinHeight) + " to " +
                   Size(kMcEngineMaxWidth, kMcEngineMaxHeight) + size;
    }
    // Only 4:2:0 interlaced clips without realtime are held to these sides. Both sides count:
    // 720x28 is refused because 28 is below 29.
    if (plan.mode == KVFR_MODE_STANDARD && interlaced && clip.layout == PixelLayout::Yv12 && !plan.realtime &&
        !Within(clip, kDeinterlacerMinSide, kDeinterlacerMinSide, kDeinterlacerMaxSide, kDeinterlacerMaxSide))
        return "interlaced Standard conversion (the motion-adaptive deinterlacer) takes pictures of " +
               Size(kDeinterlacerMinSide, kDeinterlacerMinSide) + " to " +
               Size(kDeinterlacerMaxSide, kDeinterlacerMaxSide) + size + " (--realtime deinterlaces without it)";
    return std::string();
}

}  // namespace kvfr
