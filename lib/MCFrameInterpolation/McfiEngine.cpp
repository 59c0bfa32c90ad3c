// Engine lifecycle, the process calls with their checks, the index rule and the
// engine's aligned allocations.
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "McfiContext.h"

namespace mcfi {

namespace {

// Creates and destroys engine instances, checks each process call and decides how much motion
// estimation it needs. McfiCreateEx lays out one zeroed context and one vector allocation, picks
// the kernels, builds the update table and starts the worker last. The frame and field entry
// points share Process, which stores the checked pictures and settings in the context and then
// calls McfiProcessIndex through the process pointer. That function compares the index with the
// last one and swaps cur_field and prev_field, so the vectors of one pair become predictors for
// the next.
constexpr bool IsKnownFourcc(uint32_t f) { return f == kFourccYV12 || f == kFourccNV12; }

// Rounds an alignment request up to a power of two 2^k; 0 and 1 give k = 0.
unsigned AlignmentShift(uint32_t alignment) {
    // An exact power keeps its value and anything else goes up: 64 gives k = 6, 65 gives k = 7.
    // The 64-bit shift lets k reach 32 for requests above 2^31.
    unsigned k = 0;
    while (k < 32 && (uint64_t(1) << k) < alignment) ++k;
    return k;
}

// Block counts round down: 1080 lines in 16-pixel blocks give 67 rows covering 1072 lines, and the
// last 8 lines belong to no block.
void InitVectorField(VectorField* f, int32_t width, int32_t height, int log2_block) {
    const int32_t bs = 1 << log2_block;
    f->max_x = width - bs;
    f->max_y = height - bs;
    f->log2_blockwidth = uint8_t(log2_block);
    f->log2_blockheight = uint8_t(log2_block);
    f->blockwidth = bs;
    f->blockheight = bs;
    f->width_b = width >> log2_block;
    f->height_b = height >> log2_block;
    // Adding 67 before dropping the low six bits leaves at least four spare entries: width_b 60
    // gives 64, 61 gives 128. The search needs them because it reads columns -2 to width_b + 1.
    f->stride_b = ((f->width_b + 67) >> 6) << 6;
    f->pixels_per_block = bs * bs;
}

// Hands out a pointer to the engine's own vectors, not a copy: later process calls may overwrite
// them and McfiDestroy frees them.
void Summarize(const VectorField* f, VectorFieldInfo* info) {
    info->vectors = f->vectors;
    info->blockwidth = f->blockwidth;
    info->blockheight = f->blockheight;
    info->width_b = f->width_b;
    info->height_b = f->height_b;
    info->stride_b = f->stride_b;
}

int32_t Process(McfiContext* ctx, bool field_call, const PictureDesc* first, const PictureDesc* second,
                PictureDesc* output, int32_t time, int32_t time_base, int32_t index, uint32_t flags,
                int32_t precision) {
    if (ctx == nullptr) return kMcfiBadArgument;
    if ((ctx->field_mode != 0) != field_call) return kMcfiWrongKind;
    if (first == nullptr || second == nullptr || output == nullptr) return kMcfiBadArgument;
    // All three input planes must be set, whichever format the inputs have.
    for (int p = 0; p < 3; ++p)
        if (first->planes[p] == nullptr || second->planes[p] == nullptr) return kMcfiBadArgument;

    int16_t field_offset = 0, first_offset = 0, second_offset = 0;
    if (ctx->field_mode) {
        const int first_top = first->parity != 0, second_top = second->parity != 0;
        const int out_top = output->parity != 0;
        if (first_top == second_top) return kMcfiBadArgument;
        // Offsets are in quarter pixels, so 2 is half a field line, the distance between lines of
        // opposite parity. With first top and output top, second_offset is -2 and first_offset 0;
        // with output bottom, first_offset is 2 and second_offset 0.
        field_offset = first_top ? -2 : 2;
        if (out_top == first_top)
            second_offset = field_offset;
        else
            first_offset = int16_t(-field_offset);
    }

    // INT32_MIN has no magnitude in 32 bits and is refused like a short stride.
    auto short_stride = [&](int32_t s) { return s == INT32_MIN || std::llabs(s) < ctx->width; };
    if (short_stride(first->stride) || short_stride(second->stride)) return kMcfiBadArgument;
    if (output->planes[0] != nullptr && short_stride(output->stride)) return kMcfiBadArgument;
    // The context holds a single input stride and fourcc for both pictures, so they must agree;
    // the format check below then needs to look at the first one only.
    if (first->stride != second->stride) return kMcfiBadArgument;
    if (first->fourcc != second->fourcc) return kMcfiBadArgument;
    if (!IsKnownFourcc(first->fourcc) || !IsKnownFourcc(output->fourcc)) return kMcfiBadFormat;
    // A given output must carry every plane its format is written through.
    if (output->planes[0] != nullptr &&
        (output->planes[2] == nullptr || (output->fourcc == kFourccYV12 && output->planes[1] == nullptr)))
        return kMcfiBadArgument;
    if (time < 0 || time > time_base || time_base <= 0 || index < 0) return kMcfiBadArgument;

    // Has to run before the output fields are copied into the context, because it fills in the
    // planes and may replace a zero stride.
    if (output->planes[0] == nullptr) {
        const int32_t status = McfiAllocOutput(ctx, output);
        if (status < 0) return status;
    }

    if (ctx->field_mode) ctx->output_parity = output->parity != 0;
    ctx->field_offset = field_offset;
    ctx->first_offset = first_offset;
    ctx->second_offset = second_offset;
    for (int p = 0; p < 3; ++p) {
        ctx->first_planes[p] = first->planes[p];
        ctx->second_planes[p] = second->planes[p];
        ctx->output_planes[p] = output->planes[p];
    }
    ctx->stride_input = first->stride;
    ctx->fourcc_input = first->fourcc;
    ctx->stride_output = output->stride;
    ctx->fourcc_output = output->fourcc;

    int64_t t = (int64_t(time) * 256) / time_base;
    // The fraction stays within 0 to 255: time 1 of 2 gives 128, while time equal to time_base
    // gives 256 and is cut to 255.
    ctx->timefraction_x256 = int32_t(t < 0 ? 0 : (t > 255 ? 255 : t));
    ctx->time = time;
    ctx->time_base = time_base;
    ctx->flags = ctx->field_mode ? (flags & ~kMcfiSplitScreen) : flags;
    // Any value other than half or whole pixel selects quarter. The views must be chosen before
    // process runs, since the search indexes sad_table directly.
    ctx->precision = precision == kMcfiHalfPixel ? 1 : (precision == kMcfiWholePixel ? 0 : 2);
    McfiSelectViews(ctx);

    const int32_t status = ctx->process(ctx, index);

    // Read after the process call because that call may have swapped the two field pointers. The
    // info is filled, and end_frame runs, even when status reports a failure.
    if (output->info_cur != nullptr) Summarize(ctx->cur_field, output->info_cur);
    if (output->info_prev != nullptr) Summarize(ctx->prev_field, output->info_prev);
    ctx->kernels.end_frame();
    return status;
}

}  // namespace

void* McfiAllocAligned(std::ptrdiff_t size, uint32_t alignment) {
    if (size <= 0) return nullptr;
    const unsigned k = AlignmentShift(alignment);
    const uint64_t align = uint64_t(1) << k;
    constexpr uint64_t kHeader = 4 * sizeof(uint64_t);
    const uint64_t limit = std::numeric_limits<std::size_t>::max() / 2;
    // Compares by subtraction so that the sum with alignment and header is not formed before it is
    // known to fit.
    if (uint64_t(size) > limit - align - kHeader) return nullptr;
    const uint64_t raw_size = uint64_t(size) + align - 1 + kHeader;
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(std::size_t(raw_size)));
    if (raw == nullptr) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + kHeader;
    // Rounds up from just past the header, so there is room for it in front of the block. With raw
    // at 1008 and alignment 64, base is 1040, the block starts at 1088 and the header at 1056.
    uint8_t* block = raw + ((base + align - 1) & ~uintptr_t(align - 1)) - reinterpret_cast<uintptr_t>(raw);
    const uint64_t header[4] = {uint64_t(reinterpret_cast<uintptr_t>(raw)), raw_size, uint64_t(size), k};
    std::memcpy(block - kHeader, header, sizeof(header));
    return block;
}

// Accepts only blocks from McfiAllocAligned: the address given to free is the first header word,
// 32 bytes before the block.
void McfiFreeAligned(void* block) {
    if (block == nullptr) return;
    uint64_t raw;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - 4 * sizeof(uint64_t), sizeof(raw));
    std::free(reinterpret_cast<void*>(uintptr_t(raw)));
}

int32_t McfiCompareExchange(std::atomic<int32_t>* word, int32_t exchange, int32_t comparand) {
    // On failure the call overwrites comparand with the current value; on success it already
    // equals the old one. Either way the return value is what the word held before.
    word->compare_exchange_strong(comparand, exchange);
    return comparand;
}

McfiContext* McfiCreateEx(int32_t width, int32_t height, int32_t field_mode, uint32_t cpu_mask) {
    auto* ctx = static_cast<McfiContext*>(McfiAllocAligned(sizeof(McfiContext), 32));
    if (ctx == nullptr) return nullptr;
    std::memset(static_cast<void*>(ctx), 0, sizeof(McfiContext));
    ctx->init = McfiInit;
    ctx->start = McfiStartWorker;
    ctx->stop = McfiStopWorker;
    ctx->reset = McfiReset;
    ctx->process = McfiProcessIndex;
    if (width < kMcfiMinWidth || width > kMcfiMaxWidth || height < kMcfiMinHeight || height > kMcfiMaxHeight) {
        // The stop pointer is already set here, so McfiDestroy calls it on a worker that is still
        // all zero; McfiStopWorker has to accept one that was never started.
        McfiDestroy(ctx);
        return nullptr;
    }
    ctx->width = width;
    ctx->height = height;
    ctx->field_mode = field_mode != 0;
    ctx->precision = 2;
    // Decided from the full picture height, before a field engine halves it: 1920x1080 fields use
    // 16-pixel blocks although each has 540 lines. Both limits must be exceeded.
    ctx->large_blocks = (width > 720 && height > 576) ? 1 : 0;
    if (ctx->field_mode) ctx->height = height >> 1;

    InitVectorField(&ctx->fields[0], ctx->width, ctx->height, ctx->large_blocks ? 4 : 3);
    ctx->fields[1] = ctx->fields[0];
    ctx->fields[2] = ctx->fields[0];
    // These point into the context itself, so a context must not be copied or moved in memory.
    ctx->cur_field = &ctx->fields[0];
    ctx->prev_field = &ctx->fields[1];
    ctx->filtered_field = &ctx->fields[2];

    const std::ptrdiff_t stride_b = ctx->fields[0].stride_b;
    // Eight bytes per vector and three rows beyond height_b. For 720x576, 72 block rows of 128
    // entries take 76800 bytes per field, and the line buffer adds 2048 to the three fields.
    const std::ptrdiff_t field_bytes = 8 * (std::ptrdiff_t(ctx->fields[0].height_b) + 3) * stride_b;
    const std::ptrdiff_t bytes = 3 * field_bytes + 16 * stride_b;
    ctx->vector_memory = static_cast<uint8_t*>(McfiAllocAligned(bytes, 64));
    if (ctx->vector_memory == nullptr) {
        McfiDestroy(ctx);
        return nullptr;
    }
    std::memset(ctx->vector_memory, 0, std::size_t(bytes));
    // Skips one row and two entries, so At(-2, -1) falls on the first byte of each field's share.
    for (int i = 0; i < 3; ++i)
        ctx->fields[i].vectors =
            reinterpret_cast<MotionVector*>(ctx->vector_memory + i * field_bytes + 8 * stride_b + 16);
    ctx->column_scratch = reinterpret_cast<ScratchEntry*>(ctx->vector_memory + 3 * field_bytes) + 1;

    ctx->cpu_mask = cpu_mask;
    McfiInitKernels(ctx);
    ctx->init(ctx);
    // Process accepts no negative index, so the first call can neither match -2 nor follow it as
    // -1, and takes the restart path.
    ctx->index = -2;
    ctx->start(ctx);
    return ctx;
}

McfiContext* McfiCreate(int32_t width, int32_t height, int32_t field_mode) {
    return McfiCreateEx(width, height, field_mode, 0xFFFFFFFFu);
}

void McfiDestroy(McfiContext* ctx) {
    if (ctx == nullptr) return;
    // The worker is stopped before the memory it shares with the engine is freed. The context
    // itself goes last, as the other pointers are read from it.
    if (ctx->stop != nullptr) ctx->stop(ctx);
    McfiFreeAligned(ctx->own_output);
    ctx->own_output = nullptr;
    ctx->own_output_size = 0;
    McfiFreeAligned(ctx->vector_memory);
    ctx->vector_memory = nullptr;
    McfiFreeAligned(ctx);
}

int32_t McfiProcessFrame(McfiContext* engine, const PictureDesc* first, const PictureDesc* second, PictureDesc* output,
                         int32_t time, int32_t time_base, int32_t index, uint32_t flags, int32_t precision) {
    return Process(engine, false, first, second, output, time, time_base, index, flags, precision);
}

int32_t McfiProcessField(McfiContext* engine, const PictureDesc* first, const PictureDesc* second, PictureDesc* output,
                         int32_t time, int32_t time_base, int32_t index, uint32_t flags, int32_t precision) {
    return Process(engine, true, first, second, output, time, time_base, index, flags, precision);
}

int32_t McfiAllocOutput(McfiContext* ctx, PictureDesc* output) {
    if (ctx == nullptr || output == nullptr) return kMcfiBadArgument;
    if (!IsKnownFourcc(output->fourcc)) return kMcfiBadFormat;
    // Rounds up to a multiple of 32: width 720 gives 736. A negative stride is refused just below,
    // unlike in Process, which takes its magnitude.
    if (output->stride == 0) output->stride = (ctx->width + 31) & ~31;
    if (output->stride < ctx->width) return kMcfiBadArgument;
    const int64_t h = ctx->height, s = output->stride;
    const int64_t chroma = ((h + 1) / 2) * ((s + 1) / 2);
    // Luma counts as four chroma planes, which also covers odd heights: height 5 and stride 32
    // give chroma 48 and size 288, where 160 + 96 bytes are needed.
    const int64_t size = 6 * chroma;
    if (size > std::numeric_limits<int32_t>::max()) return kMcfiNoMemory;
    // The buffer only grows and is reused by later calls, so an earlier picture placed in it gets
    // overwritten. Pointer and size are cleared together so that a failed allocation leaves them
    // consistent.
    if (ctx->own_output != nullptr && ctx->own_output_size < size) {
        McfiFreeAligned(ctx->own_output);
        ctx->own_output = nullptr;
        ctx->own_output_size = 0;
    }
    if (ctx->own_output == nullptr) {
        ctx->own_output = static_cast<uint8_t*>(McfiAllocAligned(std::ptrdiff_t(size), 32));
        if (ctx->own_output == nullptr) return kMcfiNoMemory;
        ctx->own_output_size = int32_t(size);
    }
    output->planes[0] = ctx->own_output;
    // Plane 2 directly follows luma and plane 1 follows it, so interleaved chroma rows of s bytes
    // starting at plane 2 fit in the two together.
    output->planes[2] = ctx->own_output + h * s;
    output->planes[1] = output->planes[2] + chroma;
    return kMcfiOk;
}

// Clears the current field because McfiProcessIndex swaps it into prev_field next, where the
// search then finds zero vectors as temporal predictors.
void McfiReset(McfiContext* ctx) {
    VectorField* f = ctx->cur_field;
    for (int32_t y = 0; y < f->height_b; ++y)
        std::memset(static_cast<void*>(&f->At(0, y)), 0, sizeof(MotionVector) * std::size_t(f->width_b));
    ctx->index = -2;
}

int32_t McfiProcessIndex(McfiContext* ctx, int32_t index) {
    // An equal index reuses the stored vectors and only composes output again, for instance at
    // another time between the same pictures. New pictures therefore need a new index.
    if (index == ctx->index) return McfiRun(ctx, kMcfiRunOutput);
    int passes = 1;
    // Widened to 64 bits so that adding 1 to the largest index cannot overflow. Going from 5 to 6
    // takes one pass; from 5 to 9 it resets and takes two.
    if (int64_t(index) != int64_t(ctx->index) + 1) {
        ctx->reset(ctx);
        passes = 2;
    }
    std::swap(ctx->cur_field, ctx->prev_field);
    // The extra pass estimates the same pair from zero vectors, and the swap makes its result the
    // predictor of the final pass. If it fails, index is still -2 and the next call restarts.
    for (; passes > 1; --passes) {
        const int32_t status = McfiRun(ctx, kMcfiRunEstimate);
        if (status != 0) return status;
        std::swap(ctx->cur_field, ctx->prev_field);
    }
    ctx->index = index;
    return McfiRun(ctx, (ctx->flags & kMcfiEstimateOnly) ? kMcfiRunEstimate : kMcfiRunEstimate | kMcfiRunOutput);
}

}  // namespace mcfi
