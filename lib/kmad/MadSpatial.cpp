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

// The luma tiles. kept_top: missing row j lies between kept rows j and j + 1;
// otherwise between j - 1 and j.
void SpatialLuma(MadContext* ctx, bool kept_top) {
  const int32_t w = ctx->width, fh = ctx->field_height, ks = ctx->kept_stride;
  const int32_t cols = (w + 15) >> 4, rows = (ctx->height + 15) >> 4;
  const uint8_t* kept = ctx->kept[0];
  for (int32_t ty = 0; ty < rows; ++ty) {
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

void SpatialChroma(MadContext* ctx, bool kept_top) {
  const int32_t n = ctx->field_height >> 1, cw = ctx->chroma_width, cs = ctx->kept_stride >> 1;
  for (int p = 1; p <= 2; ++p) {
    const uint8_t* k = ctx->kept[p];
    uint8_t* est = ctx->spatial[p];
    if (kept_top) {
      ctx->kernels.line_average(est, cw, k, cs, cw, n - 1);
      std::memcpy(est + std::ptrdiff_t(n - 1) * cw, MadRow(k, n - 1, cs), size_t(cw));
    } else {
      std::memcpy(est, k, size_t(cw));
      ctx->kernels.line_average(est + cw, cw, k, cs, cw, n - 1);
    }
  }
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

void MadSpatialFieldKeptTop(MadContext* ctx) {
  SpatialLuma(ctx, true);
  SpatialChroma(ctx, true);
}

void MadSpatialFieldKeptBottom(MadContext* ctx) {
  SpatialLuma(ctx, false);
  SpatialChroma(ctx, false);
}
