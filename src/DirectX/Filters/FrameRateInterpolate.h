// The filter's progressive interpolation context over the two engines.
#pragma once

#include <cstdint>

struct BfiContext;
namespace mcfi {
struct McfiContext;
}

struct InterpolatorContext {
    mcfi::McfiContext* mcfiEngine = nullptr;  // set when useMcfi is 1
    BfiContext* bfiEngine = nullptr;          // set when useMcfi is 0
    int32_t inputStride = 0;                  // luma stride of the input pictures (their width)
    uint32_t options = 0;                     // flags for the motion-compensated engine (split screen)
    int32_t useMcfi = 0;
    // The picture size the engine was created for; another size needs a new context.
    int32_t width = 0;
    int32_t height = 0;
};

// Null when the record or the engine cannot be made (allocation, or a size the engine refuses).
InterpolatorContext* CreateInterpolator(int32_t width, int32_t height, int32_t inputStride, int32_t useMcfi);
void DestroyInterpolator(InterpolatorContext* ctx);

// Computes the output picture at phase num / den between the earlier and the later picture.
// Planes are given as luma, V, U (their order in a YV12 buffer); pair index as the engines take it.
void RunInterpolator(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                     uint8_t* const out[3], int32_t outputStride, int32_t num, int32_t den, int32_t index);
void SetInterpolatorOptions(InterpolatorContext* ctx, uint32_t options);
void GetInterpolatorOptions(InterpolatorContext* ctx, uint32_t* options);
