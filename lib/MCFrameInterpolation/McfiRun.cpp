// The run driver: estimation, vector median and luma compositing on the calling
// thread, two block rows apart, while the worker blends the chroma planes.
#include <utility>

#include "McfiContext.h"

namespace mcfi {

namespace {

// Runs one picture: the worker is signalled first, then the calling thread either just composes or
// walks the block rows, estimating, filtering and composing. Overlays come last, after
// McfiWaitWorker, and later ones cover earlier ones.
void DrawOverlays(McfiContext* ctx, uint32_t mask) {
    if ((mask & kMcfiRunOutput) == 0) return;
    if (ctx->flags & kMcfiSplitScreen) McfiDrawSplitLine(ctx);
    if (ctx->flags & kMcfiDrawVectors) McfiDrawVectors(ctx);
    if (ctx->flags & kMcfiDrawStats) McfiDrawStats(ctx);
}

}  // namespace

int32_t McfiRun(McfiContext* ctx, uint32_t mask) {
    // Signalled even without chroma work, because McfiWaitWorker waits for an answer in each run.
    McfiSignalWorker(ctx, mask & kMcfiRunChroma);
    if ((mask & kMcfiRunEstimate) == 0) {
        const int32_t status = McfiComposePicture(ctx, (mask & kMcfiRunLuma) != 0);
        McfiWaitWorker(ctx);
        DrawOverlays(ctx, mask);
        return status;
    }

    BlockKernelArgs tmpl;
    McfiBuildTemplate(ctx, &tmpl);
    McfiEstimation est;
    McfiStartEstimation(ctx, &est);
    const int32_t rows = McfiBlockRows(ctx);
    const int32_t bh = ctx->cur_field->blockheight;
    // Two extra passes drain the delay. With rows = 3, pass 2 filters row 0 before estimating row
    // 2, and passes 3 and 4 filter rows 1 and 2.
    for (int32_t r = 0; r <= rows + 1; ++r) {
        if (r >= 2) {
            const int32_t y = r - 2;
            for (int32_t x = 0; x < ctx->cur_field->width_b; ++x)
                McfiVectorMedian(ctx->cur_field, ctx->filtered_field, y, x);
            if (mask & kMcfiRunLuma) {
                McfiComposeBlockRow(ctx, ctx->prev_field, y, ctx->flags, &tmpl, ctx->filtered_field);
                McfiAdvanceTemplate(&tmpl, bh);
            }
        }
        if (r < rows) {
            McfiEstimateRow(ctx, &est, r);
            McfiBorderCopies(ctx, ctx->cur_field, r);
        }
    }
    if (mask & kMcfiRunLuma) McfiBlendLinesBelow(ctx);
    McfiWaitWorker(ctx);
    McfiFinishEstimation(ctx, &est);
    std::swap(ctx->cur_field, ctx->filtered_field);
    DrawOverlays(ctx, mask);
    return 0;
}

}  // namespace mcfi
