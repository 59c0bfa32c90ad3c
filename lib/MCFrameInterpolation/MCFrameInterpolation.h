// Public interface of the motion-compensated interpolation engine.
//
// An engine computes one output picture (frame engine) or one output field
// (field engine) at an instant between two input pictures or fields: it
// estimates one motion vector per block for each new input pair and composes
// the output luma block by block, while its worker thread blends the chroma.
//
// The process calls take the later picture as `first` and the earlier one as
// `second`; the instant is time / time_base counted from `second`.
#pragma once
#include <cstdint>

namespace mcfi {

inline constexpr uint32_t kFourccYV12 = 0x32315659u;  // "YV12"
inline constexpr uint32_t kFourccNV12 = 0x3231564Eu;  // "NV12"

// Status codes of the process calls and McfiAllocOutput.
inline constexpr int32_t kMcfiOk = 0;
inline constexpr int32_t kMcfiNoMemory = -1;     // the engine-owned output cannot be allocated
inline constexpr int32_t kMcfiBadArgument = -2;  // null or incomplete descriptor, bad stride, time or index
inline constexpr int32_t kMcfiBadFormat = -3;    // a four-character code other than YV12 or NV12
inline constexpr int32_t kMcfiWrongKind = -4;    // a field engine given to McfiProcessFrame or the reverse

// Process flags.
inline constexpr uint32_t kMcfiDrawVectors = 1u << 0;
inline constexpr uint32_t kMcfiDrawStats = 1u << 1;
inline constexpr uint32_t kMcfiSplitScreen = 1u << 2;   // left half not interpolated (frame engines)
inline constexpr uint32_t kMcfiEstimateOnly = 1u << 3;  // a new pair: estimate vectors, write no output

// Precision arguments of the process calls; any other value means quarter pixel.
inline constexpr int32_t kMcfiHalfPixel = 1;
inline constexpr int32_t kMcfiWholePixel = 2;
inline constexpr int32_t kMcfiQuarterPixel = 0;

// Size limits of McfiCreate (the height is the frame height also for a field engine).
inline constexpr int32_t kMcfiMinWidth = 64, kMcfiMaxWidth = 4000;
inline constexpr int32_t kMcfiMinHeight = 48, kMcfiMaxHeight = 3000;

// One vector of a vector field, in quarter pixels. The vector v of the block at
// p means: the block of `first` at p matches `second` at p + v.
struct MotionVector {
    int16_t x;
    int16_t y;
    uint32_t reserved;  // written as zero, copied along with the vector
};
static_assert(sizeof(MotionVector) == 8);

// Summary of one vector field; the entries of row r start at vectors + r * stride_b.
struct VectorFieldInfo {
    MotionVector* vectors;
    int32_t blockwidth;
    int32_t blockheight;
    int32_t width_b;
    int32_t height_b;
    int32_t stride_b;
};

// A picture (or field) handed to or received from the engine. Width and height
// come from the engine. For YV12 the chroma stride is stride >> 1; for NV12
// planes[2] is the interleaved chroma plane (stride `stride`) and planes[1] is
// not read.
struct PictureDesc {
    uint8_t* planes[3];          // luma, U, V
    uint32_t reserved0;          // zero, not read
    int32_t stride;              // luma row stride in bytes, negative for a bottom-up picture
    uint32_t fourcc;             // kFourccYV12 or kFourccNV12
    int32_t parity;              // field engines: non-zero for a top field
    uint32_t reserved1;          // zero, not read
    VectorFieldInfo* info_cur;   // output only, optional: summary of the current pair's vectors
    VectorFieldInfo* info_prev;  // output only, optional: summary of the previous pair's vectors
};

struct McfiContext;

// Creates a frame engine (field_mode 0) or a field engine for pictures of the
// given width and frame height; null for sizes outside the limits or when memory
// runs out. cpu_mask limits the processor features the kernel selection may use.
McfiContext* McfiCreateEx(int32_t width, int32_t height, int32_t field_mode, uint32_t cpu_mask);
McfiContext* McfiCreate(int32_t width, int32_t height, int32_t field_mode);
void McfiDestroy(McfiContext* engine);

// index numbers the input pair: the same index as the last call reuses the
// vectors, the next one estimates anew, any other restarts the estimation.
// An output whose planes[0] is null receives the engine's own buffer (a stride
// of 0 is replaced by the width rounded up to 32).
int32_t McfiProcessFrame(McfiContext* engine, const PictureDesc* first, const PictureDesc* second, PictureDesc* output,
                         int32_t time, int32_t time_base, int32_t index, uint32_t flags, int32_t precision);
int32_t McfiProcessField(McfiContext* engine, const PictureDesc* first, const PictureDesc* second, PictureDesc* output,
                         int32_t time, int32_t time_base, int32_t index, uint32_t flags, int32_t precision);

// Supplies the engine-owned output picture for `output` (see McfiProcessFrame).
int32_t McfiAllocOutput(McfiContext* engine, PictureDesc* output);

}  // namespace mcfi
