// The engine instance and its vector fields, shared by the engine's own sources.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "BlockKernel.h"
#include "MCFrameInterpolation.h"
#include "McfiKernelSet.h"
#include "McfiWorker.h"

namespace mcfi {

// The descriptor of one vector field. The fields keep this order.
struct VectorField {
    MotionVector* vectors;  // entry (0, 0); rows -1 .. height_b + 1, columns -2 .. stride_b - 3
    void* reserved0;
    int32_t max_x;  // width - blockwidth
    int32_t max_y;  // height - blockheight
    uint8_t log2_blockwidth;
    uint8_t log2_blockheight;
    uint16_t reserved1;
    int32_t blockwidth;
    int32_t blockheight;
    int32_t width_b;
    int32_t height_b;
    int32_t stride_b;  // entries per row: at least width_b + 4, a multiple of 64
    int32_t pixels_per_block;
    int32_t sum_SAD;
    int32_t num_bad_blocks;
    int32_t num_mode1;

    MotionVector& At(int32_t x, int32_t y) { return vectors[std::ptrdiff_t(y) * stride_b + x]; }
    const MotionVector& At(int32_t x, int32_t y) const { return vectors[std::ptrdiff_t(y) * stride_b + x]; }
};

// One entry of the search's line buffer: the final track vectors of a block.
struct ScratchEntry {
    MotionVector a;
    MotionVector b;
};
static_assert(sizeof(ScratchEntry) == 16);

using McfiOp = void (*)(McfiContext*);
using McfiIndexOp = int32_t (*)(McfiContext*, int32_t);

// The engine instance, one 32-byte-aligned block zeroed at creation. The
// fields keep this order.
struct McfiContext {
    McfiKernelSet kernels;
    McfiKernelSet kernel_bank;
    McfiOp init;
    McfiOp start;
    McfiOp stop;
    McfiOp reset;
    McfiIndexOp process;
    McfiWorker worker;
    VectorField fields[3];
    VectorField* prev_field;
    VectorField* cur_field;
    VectorField* filtered_field;
    uint8_t* first_planes[3];
    void* first_reserved;
    uint8_t* second_planes[3];
    void* second_reserved;
    int32_t stride_input;
    uint32_t fourcc_input;
    ScratchEntry* column_scratch;  // entry 0; entry -1 lies just before it
    uint8_t* vector_memory;
    uint8_t* output_planes[3];
    void* output_reserved;
    int32_t stride_output;
    uint32_t fourcc_output;
    uint8_t* own_output;
    int32_t own_output_size;
    int32_t width;
    int32_t height;  // the field height for a field engine
    int32_t time;
    int32_t time_base;
    int32_t timefraction_x256;
    int32_t index;
    int32_t precision;  // stored form: 0 whole, 1 half, 2 quarter
    int32_t large_blocks;
    int32_t field_mode;
    int32_t output_parity;
    int16_t field_offset;
    int16_t first_offset;
    int16_t second_offset;
    uint32_t flags;
    uint32_t cpu_mask;
    uint32_t cpu_flags;
};

// Number of block rows estimated and composed: the field's last block row is
// produced by line blending.
inline int32_t McfiBlockRows(const McfiContext* ctx) { return ctx->cur_field->height_b - (ctx->field_mode ? 1 : 0); }

// Aligned allocation with a header of four words in front of the block.
void* McfiAllocAligned(std::ptrdiff_t size, uint32_t alignment);
void McfiFreeAligned(void* block);

int32_t McfiCompareExchange(std::atomic<int32_t>* word, int32_t exchange, int32_t comparand);

void McfiInit(McfiContext* ctx);
void McfiReset(McfiContext* ctx);
int32_t McfiProcessIndex(McfiContext* ctx, int32_t index);

// Motion estimation.
void McfiBuildUpdateTable();
const MotionVector* McfiUpdateTablePtr();
void McfiVectorClamp(MotionVector* v, int32_t column, int32_t row, int32_t max_x, int32_t max_y, int log2_block);
MotionVector McfiVectorAdd(MotionVector a, MotionVector b);
MotionVector McfiVectorScale(MotionVector v, int32_t k);

struct McfiEstimation {
    uint32_t counter;  // blocks since the start of the pass
    int64_t cost_sum;
};
void McfiStartEstimation(McfiContext* ctx, McfiEstimation* est);
void McfiEstimateRow(McfiContext* ctx, McfiEstimation* est, int32_t row);
void McfiFinishEstimation(McfiContext* ctx, const McfiEstimation* est);
// Border copies of the raw field once row `row` is complete.
void McfiBorderCopies(McfiContext* ctx, VectorField* raw, int32_t row);

// Vector median and compositing.
int64_t McfiVectorCost(const VectorField* raw, int32_t x, int32_t y, MotionVector k);
void McfiVectorMedian(const VectorField* raw, VectorField* filtered, int32_t y, int32_t x);
void McfiBuildTemplate(const McfiContext* ctx, BlockKernelArgs* tmpl);
void McfiAdvanceTemplate(BlockKernelArgs* tmpl, int32_t lines);
void McfiComposeBlockRow(McfiContext* ctx, const VectorField* prev, int32_t y, uint32_t flags,
                         const BlockKernelArgs* tmpl, const VectorField* filtered);
void McfiBlendRow(McfiContext* ctx, int32_t y, int32_t x0, int32_t x1);
void McfiBlendLinesBelow(McfiContext* ctx);
int32_t McfiComposePicture(McfiContext* ctx, bool luma);

// Run driver and chroma. The bits of McfiRun's mask; the chroma bit is the
// worker's job bit, handed on to the worker as it is.
inline constexpr uint32_t kMcfiRunEstimate = 1u << 0;       // estimate a new pair, with the vector median
inline constexpr uint32_t kMcfiRunLuma = 1u << 1;           // produce the output luma
inline constexpr uint32_t kMcfiRunChroma = kMcfiJobChroma;  // produce the output chroma (bit 2)
inline constexpr uint32_t kMcfiRunOutput = kMcfiRunLuma | kMcfiRunChroma;
static_assert(kMcfiRunChroma == 1u << 2);
int32_t McfiRun(McfiContext* ctx, uint32_t mask);
void McfiChromaPlanes(McfiContext* ctx);

// Overlay.
void McfiDrawSplitLine(McfiContext* ctx);
void McfiDrawVectors(McfiContext* ctx);
void McfiDrawStats(McfiContext* ctx);

}  // namespace mcfi
