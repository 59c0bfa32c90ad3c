// The spatial estimate of the missing field: line averaging of the kept
// field, with each 16x8 luma tile averaged along one edge direction.
#include <cstdint>
#include <cstring>

#include "MadInternal.h"

namespace {

// Cost of direction d, or the largest value when its reads would leave the
// row (such a direction is never chosen).
int64_t DirectionCost(MadContext* ctx, const uint8_t* tile, int32_t d, int32_t reach) {
    if (d > reach || -d > reach) return INT64_MAX;
    return int64_t(ctx->kernels.edge_direction_cost(tile, ctx->kept_stride, d));
}

int32_t TileRows(const MadContext* ctx) { return (ctx->height + 15) >> 4; }

// The luma tiles of tile rows [ty0, ty1). kept_top: missing row j lies
// between kept rows j and j + 1; otherwise between j - 1 and j.
void SpatialLuma(MadContext* ctx, bool kept_top, int32_t ty0, int32_t ty1) {
    const int32_t w = ctx->width, fh = ctx->field_height, ks = ctx->kept_stride;
    const int32_t cols = (w + 15) >> 4, rows = TileRows(ctx);
    const uint8_t* kept = ctx->kept[0];
    for (int32_t ty = ty0; ty < ty1; ++ty) {
        const int32_t y0 = ty == rows - 1 ? fh - 8 : 8 * ty;
        for (int32_t tx = 0; tx < cols; ++tx) {
            const int32_t x0 = tx == cols - 1 ? w - 16 : 16 * tx;
            const uint8_t* tile = MadRow(kept, y0, ks) + x0;
            int32_t d = 0;
            if (tx != 0 && tx != cols - 1) {
                const int32_t right = w - 16 - x0;
                d = MadEdgeDirection(ctx, tile, x0 < right ? x0 : right);
            }
            uint8_t* dst = ctx->spatial[0] + std::ptrdiff_t(y0) * w + x0;
            if (kept_top) {
                (ty == rows - 1 ? ctx->kernels.edge_tile_last_copy : ctx->kernels.edge_tile)(tile, dst, w, ks, d);
            } else {
                const uint8_t* src = tile - std::ptrdiff_t(ks);  // kept row y0 - 1; never read on the first tile row
                (ty == 0 ? ctx->kernels.edge_tile_first_copy : ctx->kernels.edge_tile)(src, dst, w, ks, d);
            }
        }
    }
}

// Chroma rows [r0, r1) of the estimate, of n = field_height >> 1: averages of
// the kept rows around each, the edge row without a second kept row a copy.
void SpatialChroma(MadContext* ctx, bool kept_top, int32_t r0, int32_t r1) {
    const int32_t n = ctx->field_height >> 1, cw = ctx->chroma_width, cs = ctx->kept_stride >> 1;
    for (int p = 1; p <= 2; ++p) {
        const uint8_t* k = ctx->kept[p];
        uint8_t* est = ctx->spatial[p];
        if (kept_top) {
            const int32_t avg_end = r1 < n - 1 ? r1 : n - 1;
            if (avg_end > r0)
                ctx->kernels.line_average(est + std::ptrdiff_t(r0) * cw, cw, MadRow(k, r0, cs), cs, cw, avg_end - r0);
            if (r1 == n && r0 < n) std::memcpy(est + std::ptrdiff_t(n - 1) * cw, MadRow(k, n - 1, cs), size_t(cw));
        } else {
            if (r0 == 0 && r1 > 0) std::memcpy(est, k, size_t(cw));
            const int32_t first = r0 > 1 ? r0 : 1;
            if (r1 > first)
                ctx->kernels.line_average(est + std::ptrdiff_t(first) * cw, cw, MadRow(k, first - 1, cs), cs, cw,
                                          r1 - first);
        }
    }
}

// Band `band` of `bands`: a share of the luma tile rows and of the chroma
// rows. The last tile row overlaps the one above it and must rewrite it after
// it, so the two always share a band.
void SpatialBand(MadContext* ctx, bool top, int32_t band, int32_t bands) {
    const int32_t rows = TileRows(ctx);
    auto luma_edge = [&](int32_t b) {
        const int32_t e = int32_t(int64_t(rows) * b / bands);
        return e > 0 && e == rows - 1 ? rows : e;
    };
    SpatialLuma(ctx, top, luma_edge(band), luma_edge(band + 1));
    const int32_t n = ctx->field_height >> 1;
    SpatialChroma(ctx, top, int32_t(int64_t(n) * band / bands), int32_t(int64_t(n) * (band + 1) / bands));
}

}  // namespace

int32_t MadEdgeDirection(MadContext* ctx, const uint8_t* tile, int32_t reach) {
    const int64_t c0 = DirectionCost(ctx, tile, 0, reach);
    if (c0 < 50) return 0;
    const int64_t cp = DirectionCost(ctx, tile, 1, reach), cm = DirectionCost(ctx, tile, -1, reach);
    if (cp > c0 && cm > c0) return 0;
    int32_t choice;
    int64_t cost;
    // Each further step is compared with the one-pixel cost, not with the
    // choice so far; ties between the sides go to the minus side.
    const int32_t side = cp < cm ? 1 : -1;
    const int64_t first = side > 0 ? cp : cm;
    choice = side;
    cost = first;
    for (int32_t step = 2; step <= 3; ++step) {
        const int64_t c = DirectionCost(ctx, tile, side * step, reach);
        if (c < first) {
            choice = side * step;
            cost = c;
        }
    }
    return 2 * cost > c0 ? 0 : choice;
}

void MadSpatialFieldKeptTop(MadContext* ctx) { SpatialBand(ctx, true, 0, 1); }

void MadSpatialFieldKeptBottom(MadContext* ctx) { SpatialBand(ctx, false, 0, 1); }

void MadSpatialBand(MadContext* ctx, int32_t band, int32_t bands) { SpatialBand(ctx, ctx->kept_top != 0, band, bands); }
