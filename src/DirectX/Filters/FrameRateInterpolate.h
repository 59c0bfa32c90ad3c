// The filter's progressive interpolation context over the two engines.
#pragma once

#include <cstdint>

struct BfiContext;
namespace mcfi {
struct McfiContext;
}

// McfiCreate's mode for the two kinds of engine the filter makes.
constexpr int32_t kMcfiFrameMode = 0;  // progressive pictures
constexpr int32_t kMcfiFieldMode = 1;  // the fields of interlaced pictures, h / 2 lines each

struct InterpolatorContext {
    mcfi::McfiContext* mcfiEngine = nullptr;  // set when useMcfi
    BfiContext* bfiEngine = nullptr;          // set when not useMcfi
    int32_t inputStride = 0;                  // luma stride of the input pictures (their width)
    uint32_t options = 0;                     // flags for the motion-compensated engine (split screen)
    // The motion-compensated engine ("Highspeed Conversion" at creation), else the block one.
    bool useMcfi = false;
    // The picture size the engine was created for; another size needs a new context.
    int32_t width = 0;
    int32_t height = 0;
};

// Null when the record or the engine cannot be made (allocation, or a size the engine refuses).
InterpolatorContext* CreateInterpolator(int32_t width, int32_t height, int32_t inputStride, bool useMcfi);
void DestroyInterpolator(InterpolatorContext* ctx);

// Computes the output picture at phase num / den between the earlier and the later picture.
// Planes are given as luma, V, U (their order in a YV12 buffer); pair index as the engines take it.
void RunInterpolator(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                     uint8_t* const out[3], int32_t outputStride, int32_t num, int32_t den, int32_t index);
void SetInterpolatorOptions(InterpolatorContext* ctx, uint32_t options);
void GetInterpolatorOptions(InterpolatorContext* ctx, uint32_t* options);
