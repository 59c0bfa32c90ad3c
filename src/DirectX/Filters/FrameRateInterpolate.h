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

// Who made an output picture of RunInterpolator.
enum class PictureMaker : uint8_t {
    InputPicture,       // the instant of an input picture (phase 0 or 1): that picture itself
    BlockInterpolator,  // composed by the block interpolator
    MotionCompensated,  // computed by the motion-compensated engine
    NearerPicture,      // made up, but a copy of the nearer input picture (the pair fell back)
};

struct InterpolationOutcome {
    PictureMaker maker = PictureMaker::InputPicture;
    // The first made-up picture of its pair in this context: the pair was judged by this call.
    bool newPair = false;
};

struct InterpolatorContext {
    // Set when useMcfi; under `adaptive`, made on the first pair the block interpolator falls
    // back on.
    mcfi::McfiContext* mcfiEngine = nullptr;
    BfiContext* bfiEngine = nullptr;          // set when not useMcfi
    int32_t inputStride = 0;                  // luma stride of the input pictures (their width)
    uint32_t options = 0;                     // flags for the motion-compensated engine (split screen)
    // The motion-compensated engine ("Highspeed Conversion" at creation), else the block one.
    bool useMcfi = false;
    // With the block interpolator: a pair it falls back on goes to the motion-compensated engine.
    bool adaptive = false;
    // The motion-compensated engine cannot be made for this size: fallen-back pairs stay copies.
    bool mcfiRefused = false;
    // The pair whose made-up pictures were last computed, and who makes them; -1 before the first.
    int32_t judgedIndex = -1;
    PictureMaker judgedMaker = PictureMaker::InputPicture;
    // The picture size the engine was created for; another size needs a new context.
    int32_t width = 0;
    int32_t height = 0;
};

// Null when the record or the engine cannot be made (allocation, or a size the engine refuses).
// `adaptive` applies to the block interpolator only.
InterpolatorContext* CreateInterpolator(int32_t width, int32_t height, int32_t inputStride, bool useMcfi,
                                        bool adaptive = false);
void DestroyInterpolator(InterpolatorContext* ctx);

// Computes the output picture at phase num / den between the earlier and the later picture.
// Planes are given as luma, V, U (their order in a YV12 buffer); pair index as the engines take it.
// Under `adaptive` a pair the block interpolator falls back on is computed, at every made-up
// instant, by the motion-compensated engine, made on the first such pair; from then on that
// engine also estimates (without composing) every pair the block interpolator follows, under the
// same pair index, so its motion history runs on unbroken. A pair neither engine sees (one whose
// instants were all skipped) breaks the numbering for both, and both start afresh after it.
InterpolationOutcome RunInterpolator(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                                     uint8_t* const out[3], int32_t outputStride, int32_t num, int32_t den,
                                     int32_t index);

// The most instants of one pair the filter has computed at once.
constexpr int32_t kMostInstantsAtOnce = 8;

// One output instant of a pair: the planes it is written into (luma, V, U), their luma stride and
// its phase num over the pair's den.
struct InterpolatedInstant {
    uint8_t* out[3] = {};
    int32_t outputStride = 0;
    int32_t num = 0;
};

// RunInterpolator for several instants of one pair, in two steps. ComputeInstants does the block
// interpolator's part of every instant at once (side by side on its threads); FinishInstant then
// does the rest for each instant in turn (the judgement of the pair, the motion-compensated
// engine's calls) and gives its outcome. Together they leave exactly the pictures, engine states
// and outcomes of RunInterpolator called for each instant in turn, as long as FinishInstant is
// called for a prefix of the instants in their order, and the first instant whose num is neither 0
// nor den (where the block interpolator estimates the pair) comes first or after such instants only.
void ComputeInstants(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                     const InterpolatedInstant* instants, int32_t count, int32_t den, int32_t index);
InterpolationOutcome FinishInstant(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                                   const InterpolatedInstant& instant, int32_t den, int32_t index);
void SetInterpolatorOptions(InterpolatorContext* ctx, uint32_t options);
void GetInterpolatorOptions(InterpolatorContext* ctx, uint32_t* options);
