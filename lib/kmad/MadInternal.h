// Internals of kmad shared by its sources and reached by its tests: the kernel
// table, the context, the block record, the search state and the steps of one
// field call.
#pragma once

#include <cstddef>
#include <cstdint>

#include <platform/workers.h>

#include "kmad.h"

// ---------------------------------------------------------------------------
// Kernel table

// Horizontal row kernels: src is one row of the current block, dst the same
// columns of the row being assembled; dst is updated in place.
using MadHRowFn = void (*)(const uint8_t* src, uint8_t* dst);
// Vertical kernels: a points at rows of the block row above, b at rows of the
// current one, both src_stride apart; width columns of every output row.
using MadVertFn = void (*)(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                           int32_t width);
// Tile kernels: kept row k is src + k * src_stride; 8 output rows of 16 bytes.
using MadTileFn = void (*)(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
using MadBlockSadFn = uint32_t (*)(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b,
                                   int32_t limit);
using MadRowSadsFn = void (*)(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
using MadRowSadFn = uint32_t (*)(const uint8_t* a, const uint8_t* b);
using MadActivityFn = uint32_t (*)(const uint8_t* src, int32_t stride);
using MadDirCostFn = uint32_t (*)(const uint8_t* src, int32_t stride, int32_t d);
using MadLineAvgFn = void (*)(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t width,
                              int32_t rows);
using MadHookFn = void (*)();

// 35 slots; "fine" is the 8-pixel grid step, "coarse" the 12-pixel one. The
// order is fixed: a slot's number is its position, as the comments give it.
struct MadKernelTable {
    MadHRowFn hblend_luma_coarse;        // 0
    MadHRowFn hcopy_luma;                // 1
    MadHRowFn hcopy_chroma;              // 2
    MadHRowFn hcopy_chroma_tail_coarse;  // 3
    MadHRowFn hblend_luma_fine;          // 4
    MadHRowFn hblend_chroma_fine;        // 5
    MadHRowFn hcopy_chroma_tail_fine;    // 6
    MadHRowFn hcopy_luma_tail_coarse;    // 7
    MadHRowFn hblend_chroma_coarse;      // 8
    MadHRowFn hcopy_luma_tail_fine;      // 9
    MadVertFn vcopy_4rows;               // 10
    MadVertFn vblend_luma_coarse;        // 11
    MadVertFn vblend_luma_fine;          // 12
    MadVertFn vcopy_2rows;               // 13
    MadVertFn vblend_chroma_coarse;      // 14
    MadVertFn vblend_chroma_fine;        // 15
    MadTileFn edge_tile;                 // 16
    MadTileFn edge_tile_first_copy;      // 17
    MadTileFn edge_tile_last_copy;       // 18
    MadHookFn unused[5];                 // 19-23: empty, never filled or called
    MadBlockSadFn sad_16x8;              // 24
    MadBlockSadFn sad_8x4;               // 25
    MadRowSadsFn row_sads_16x8;          // 26
    MadRowSadsFn row_sads_add_8x4;       // 27
    MadRowSadFn sad_row_8;               // 28
    MadRowSadFn sad_row_16;              // 29
    MadActivityFn activity_16x8;         // 30
    MadActivityFn activity_8x4;          // 31
    MadDirCostFn edge_direction_cost;    // 32
    MadLineAvgFn line_average;           // 33
    MadHookFn after_process;             // 34
};
static_assert(sizeof(MadKernelTable) == 35 * sizeof(void*));

// Portable forms.
void MadHBlendLumaCoarse(const uint8_t* src, uint8_t* dst);
void MadHCopyLuma(const uint8_t* src, uint8_t* dst);
void MadHCopyChroma(const uint8_t* src, uint8_t* dst);
void MadHCopyChromaTailCoarse(const uint8_t* src, uint8_t* dst);
void MadHBlendLumaFine(const uint8_t* src, uint8_t* dst);
void MadHBlendChromaFine(const uint8_t* src, uint8_t* dst);
void MadHCopyChromaTailFine(const uint8_t* src, uint8_t* dst);
void MadHCopyLumaTailCoarse(const uint8_t* src, uint8_t* dst);
void MadHBlendChromaCoarse(const uint8_t* src, uint8_t* dst);
void MadHCopyLumaTailFine(const uint8_t* src, uint8_t* dst);
void MadVCopy4Rows(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                   int32_t width);
void MadVBlendLumaCoarse(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                         int32_t width);
void MadVBlendLumaFine(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                       int32_t width);
void MadVCopy2Rows(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                   int32_t width);
void MadVBlendChromaCoarse(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                           int32_t width);
void MadVBlendChromaFine(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                         int32_t width);
void MadEdgeTile(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
void MadEdgeTileFirstCopy(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
void MadEdgeTileLastCopy(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
uint32_t MadSad16x8(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
uint32_t MadSad8x4(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
void MadRowSads16x8(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
void MadRowSadsAdd8x4(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
uint32_t MadSadRow8(const uint8_t* a, const uint8_t* b);
uint32_t MadSadRow16(const uint8_t* a, const uint8_t* b);
uint32_t MadActivity16x8(const uint8_t* src, int32_t stride);
uint32_t MadActivity8x4(const uint8_t* src, int32_t stride);
uint32_t MadEdgeDirectionCost(const uint8_t* src, int32_t stride, int32_t d);
void MadLineAverage(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t width,
                    int32_t rows);
void MadNoHook();

// Forms installed on every processor (two and four bytes at a time).
void MadHCopyChromaTailCoarseWide(const uint8_t* src, uint8_t* dst);
void MadHCopyChromaTailFineWide(const uint8_t* src, uint8_t* dst);
void MadHBlendChromaCoarseWide(const uint8_t* src, uint8_t* dst);

// MMX forms.
void MadHBlendLumaCoarseMmx(const uint8_t* src, uint8_t* dst);
void MadHCopyLumaMmx(const uint8_t* src, uint8_t* dst);
void MadHCopyChromaMmx(const uint8_t* src, uint8_t* dst);
void MadHBlendLumaFineMmx(const uint8_t* src, uint8_t* dst);
void MadHBlendChromaFineMmx(const uint8_t* src, uint8_t* dst);
void MadHCopyLumaTailCoarseMmx(const uint8_t* src, uint8_t* dst);
void MadHCopyLumaTailFineMmx(const uint8_t* src, uint8_t* dst);
void MadVBlendLumaCoarseMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                            int32_t width);
void MadVBlendLumaFineMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                          int32_t width);
void MadVBlendChromaCoarseMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                              int32_t width);
void MadVBlendChromaFineMmx(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                            int32_t width);
void MadEmptyMmxState();

// SSE forms.
void MadEdgeTileSse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
void MadEdgeTileFirstCopySse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
void MadEdgeTileLastCopySse(const uint8_t* src, uint8_t* dst, int32_t dst_stride, int32_t src_stride, int32_t d);
uint32_t MadSad16x8Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
uint32_t MadSad8x4Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
void MadRowSads16x8Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
void MadRowSadsAdd8x4Sse(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
uint32_t MadSadRow8Sse(const uint8_t* a, const uint8_t* b);
uint32_t MadSadRow16Sse(const uint8_t* a, const uint8_t* b);
uint32_t MadActivity16x8Sse(const uint8_t* src, int32_t stride);
uint32_t MadActivity8x4Sse(const uint8_t* src, int32_t stride);
uint32_t MadEdgeDirectionCostSse(const uint8_t* src, int32_t stride, int32_t d);
void MadLineAverageSse(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t width,
                       int32_t rows);

// SSE2 forms.
uint32_t MadSad16x8Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
uint32_t MadSad8x4Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t limit);
void MadRowSads16x8Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
void MadRowSadsAdd8x4Sse2(const uint8_t* a, const uint8_t* b, int32_t stride_a, int32_t stride_b, int32_t* sums);
uint32_t MadSadRow16Sse2(const uint8_t* a, const uint8_t* b);
uint32_t MadActivity16x8Sse2(const uint8_t* src, int32_t stride);
uint32_t MadActivity8x4Sse2(const uint8_t* src, int32_t stride);
uint32_t MadEdgeDirectionCostSse2(const uint8_t* src, int32_t stride, int32_t d);
void MadVBlendLumaFineSse2(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                           int32_t width);
void MadVBlendChromaFineSse2(uint8_t* dst, int32_t dst_stride, const uint8_t* a, const uint8_t* b, int32_t src_stride,
                             int32_t width);

// Fills every kernel slot (hblend_luma_coarse to edge_tile_last_copy and
// sad_16x8 to line_average) with its portable form and after_process with
// MadNoHook; the empty slots `unused` are left as they are.
void MadInitKernelTable(MadKernelTable* table);
// Switches slots to the forms that `flags` (a MadGetCpuFlags word) allows.
void MadInstallKernels(MadKernelTable* table, uint32_t flags);

// ---------------------------------------------------------------------------
// Processor probe

struct MadCpuInfo {
    char vendor[12];
    uint32_t zero;  // terminates the vendor string
    uint32_t features_edx;
    uint32_t features_ecx;
    uint32_t ext_features_edx;
    uint32_t ext_features_ecx;
};

// 1 after filling the record, 0 without the cpuid instruction.
int32_t MadCpuid(MadCpuInfo* info);

// ---------------------------------------------------------------------------
// Block record and context

struct MadBlockRecord {
    int32_t row_dx[8];  // per luma row: horizontal offset of its motion-compensated source
    int32_t ref_vy[2];  // block vector into A [0] and B [1], vertical (field rows)
    int32_t ref_vx[2];  // the same, horizontal (pixels)
    int32_t sym_vx;     // symmetric vector: A moved by +v, B by -v
    int32_t sym_vy;
    int32_t row_src[8];     // 1 field A, 2 field B
    int32_t chroma_src[4];  // the same per chroma row
    int32_t row_cost[8];
    int32_t chroma_cost[4];
    uint32_t spatial_rows;         // bit r: luma row r from the spatial estimate
    uint32_t spatial_chroma_rows;  // bit c: chroma row c from the spatial estimate
    int32_t activity;
    int32_t confidence;
};
// spatial_rows and spatial_chroma_rows with every row of the block taken from the estimate.
inline constexpr uint32_t kMadAllLumaRows = (1u << 8) - 1;
inline constexpr uint32_t kMadAllChromaRows = (1u << 4) - 1;

struct MadWorkerPool;

// Fields that one job may work on side by side.
inline constexpr int32_t kMadFieldsInFlight = 2;

// A field call waiting in the context's queue.
struct MadFieldCall {
    MadFieldView out, kept, field_a, field_b;
    int32_t kept_bottom;
    bool copy_kept;
};

struct MadContext {
    MadKernelTable kernels;
    int32_t height;
    int32_t field_height;
    int32_t width;
    int32_t chroma_width;
    int32_t blocks_x;
    int32_t blocks_y;
    int32_t field_a_stride;
    int32_t field_b_stride;
    int32_t kept_stride;
    uint8_t* field_a[3];
    uint8_t* field_b[3];
    uint8_t* kept[3];
    uint8_t* out[3];
    uint8_t* spatial[3];
    uint8_t* line_buf[2];
    MadBlockRecord* blocks;
    int32_t* counters;
    int32_t kept_top;
    int32_t last_kept_bottom;
    int32_t coarse_grid_y;
    int32_t coarse_grid_x;
    int32_t out_stride;
    int32_t out_chroma_stride;
    uint8_t* history;
    int32_t history_empty;
    // Threads of a field call: the count asked for (0 or below: as many as the
    // machine has processors) and the workers that help the calling thread
    // (null until a field call needs them).
    int32_t threads_requested;
    MadWorkerPool* pool;
    // Queued field calls (MadQueueField), done at the latest by MadFinishFields.
    MadFieldCall queue[kMadFieldsInFlight];
    int32_t queued;
    // The context in which the second of two queued fields is worked on beside
    // the first: the same table, geometry and counters, its own estimate and
    // block records (null until needed).
    MadContext* twin;
    // 1 while the field of this context reads every counter as 0: the field
    // before it keeps the same parity, and is still writing the counters.
    int32_t counters_zero;
};

// Replaces the kernel selection with the given feature word (tests reach
// every form this way); returns the word.
uint32_t MadSelectKernelsFor(MadContext* ctx, uint32_t flags);
// Portable forms, then the forms of the processor; returns its feature word.
void MadInitKernels(MadContext* ctx);
uint32_t MadSelectKernels(MadContext* ctx);

// Test seam: the n-th following MadAlloc or MadRealloc (1 = the next one)
// fails; 0 disarms it.
void MadFailAllocationAfter(int32_t n);

// Row r of a plane.
inline uint8_t* MadRow(uint8_t* p, int32_t r, int32_t stride) { return p + std::ptrdiff_t(r) * stride; }
inline const uint8_t* MadRow(const uint8_t* p, int32_t r, int32_t stride) { return p + std::ptrdiff_t(r) * stride; }

// Block placement of the grid: the block's top field row and left column.
inline int32_t MadBlockY(const MadContext* c, int32_t by) {
    return by == c->blocks_y - 1 ? c->field_height - 8 : (c->coarse_grid_y ? 6 * by : 4 * by);
}
inline int32_t MadBlockX(const MadContext* c, int32_t bx) {
    return bx == c->blocks_x - 1 ? c->width - 16 : (c->coarse_grid_x ? 12 * bx : 8 * bx);
}
// Grid positions (used by the search window, also in the last column and row).
inline int32_t MadGridX(const MadContext* c, int32_t bx) { return c->coarse_grid_x ? 12 * bx : 8 * bx; }
inline int32_t MadGridY(const MadContext* c, int32_t by) { return c->coarse_grid_y ? 6 * by : 4 * by; }

// ---------------------------------------------------------------------------
// Steps of a field call

void MadSpatialFieldKeptTop(MadContext* ctx);
void MadSpatialFieldKeptBottom(MadContext* ctx);
// Band `band` of `bands` of the estimate for the current call's parity:
// bands cover disjoint rows, so they may run at once.
void MadSpatialBand(MadContext* ctx, int32_t band, int32_t bands);
// Direction of the tile whose first kept row starts at tile. reach is how
// many pixels left and right of the tile's 16 columns may be read; a
// direction that needs more is not evaluated.
int32_t MadEdgeDirection(MadContext* ctx, const uint8_t* tile, int32_t reach = 3);

// Copies lines >> 1 rows of `bytes` bytes (lines counts the picture lines
// whose one field the rows are); nothing for 0 or fewer.
void MadCopyFieldLines(uint8_t* dst, int32_t dst_stride, const uint8_t* src, int32_t src_stride, int32_t bytes,
                       int32_t lines);

void MadAnalyzeBlocks(MadContext* ctx);
// A count that threads wait on, one per cache line (the counts of
// neighbouring rows are written by different threads).
using MadProgress = kv::sync::Progress;
// Per block row of the analysis: the blocks done, and 1 once the row is
// finished (second pass included). Apart, so that a thread waiting for the
// whole row is not woken by every block.
struct MadRowProgress {
    MadProgress blocks;
    MadProgress finished;
};
// Analyses block rows [first, end), both passes, as MadAnalyzeBlocks does.
// With progress (per block row of this field), the rows wait for the row
// above the range and publish their own, so ranges may run at once on several
// threads; with before (per block row of the field before, which writes the
// counters these rows read), each row first waits until that row is finished.
void MadAnalyzeRows(MadContext* ctx, int32_t first, int32_t end, MadRowProgress* progress, MadRowProgress* before);
// Every missing row of every block from the spatial estimate (used when no
// field of the missing parity is given).
void MadAssignAllSpatial(MadContext* ctx);
void MadSynthesizeField(MadContext* ctx);
// The luma (or chroma) pass over band `band` of `bands` of the block rows,
// in the two given line buffers; bands write disjoint output rows.
void MadSynthesizeBand(MadContext* ctx, bool luma, int32_t band, int32_t bands, uint8_t* const buffers[2]);
// The block rows [first, end) that band `band` of `bands` writes; it also
// assembles the row above first.
void MadSynthesisBandRows(const MadContext* ctx, int32_t band, int32_t bands, int32_t* first, int32_t* end);

// ---------------------------------------------------------------------------
// Threads of a field call

// The threads a field call would use now: the count asked for, else the
// processors this process may run on, capped.
int32_t MadResolvedThreads(const MadContext* ctx);
// Workers running for the context (0 without a pool).
int32_t MadWorkerCount(const MadContext* ctx);
// One field whose views are recorded in ctx (the context or its twin), and
// the steps it needs besides the estimate and the synthesis.
struct MadFieldSteps {
    MadContext* ctx;
    bool analyse;    // a field A is there to analyse
    bool copy_kept;  // the kept field is copied into the output too
};
// Runs the steps of `count` fields (at most kMadFieldsInFlight; the first is
// the context's own) on the calling thread and the workers of the first
// (started here when needed), with the pictures of one thread doing the
// fields one after the other.
void MadRunFieldSteps(const MadFieldSteps* fields, int32_t count);
// Band `band` of `bands` of the copy of the kept field into the output.
void MadCopyKeptBand(MadContext* ctx, int32_t band, int32_t bands);
void MadStopWorkers(MadContext* ctx);

// ---------------------------------------------------------------------------
// Match costs and searches

inline constexpr int32_t kMadCostInit = 1 << 24;

struct MadSearchState {
    MadBlockSadFn sad_16x8;
    MadBlockSadFn sad_8x4;
    MadRowSadsFn row_sads_16x8;
    MadRowSadsFn row_sads_add_8x4;
    const uint8_t* ref[3];
    const uint8_t* cur[3];
    int32_t row_dx[8];
    int32_t row_min[8];
    int32_t chroma_row_cost[4];
    int32_t max_vx;
    int32_t min_vx;
    int32_t max_vy;
    int32_t min_vy;
    int32_t ref_stride;
    int32_t cur_stride;
    int32_t best_cost;
    int32_t best_vx;
    int32_t best_vy;
    uint32_t dir_mask;
};

// Copies the four cost kernels of the context's table into the state.
void MadLoadSearchKernels(MadSearchState* state, const MadContext* ctx);

void MadMatchCost(MadSearchState* state, int32_t vx, int32_t vy, uint32_t mask);
void MadSymmetricMatchCost(MadSearchState* state, int32_t vx, int32_t vy, uint32_t mask);
void MadRowMatchCosts(MadSearchState* state, int32_t vx, int32_t vy);
void MadChromaRowCosts(MadSearchState* state, int32_t vx, int32_t vy);
void MadKeptFieldDetail(const MadContext* ctx, const uint8_t* luma, const uint8_t* chroma1, const uint8_t* chroma2,
                        int32_t stride, int32_t detail[8], int32_t chroma_detail[4]);
void MadSquareSearch(MadSearchState* state);
void MadHexagonSearch(MadSearchState* state);
void MadDiamondSearch(MadSearchState* state);
void MadSetSearchWindow(MadSearchState* state, const MadContext* ctx, int32_t bx, int32_t by);
void MadBlockPlanes(const MadContext* ctx, int32_t bx, int32_t by, int32_t stride, const uint8_t* luma,
                    const uint8_t* chroma1, const uint8_t* chroma2, int32_t last_row, const uint8_t** luma_out,
                    const uint8_t** chroma1_out, const uint8_t** chroma2_out);
int32_t MadCandidateSeen(const int32_t (*list)[2], int32_t count, int32_t vx, int32_t vy);

// ---------------------------------------------------------------------------
// Block analysis steps

void MadSymmetricSearch(MadContext* ctx, MadSearchState* state, int32_t bx, int32_t by, MadBlockRecord* record);
int32_t MadSearchAgainstSpatial(MadContext* ctx, MadSearchState* state, int32_t bx, int32_t by, MadBlockRecord* record,
                                int32_t which);
void MadLowerRowCosts(MadContext* ctx, MadBlockRecord* record, int32_t by, const uint8_t* const kept[3],
                      const uint8_t* const field_a[3], const uint8_t* const field_b[3]);
void MadDecideRows(MadContext* ctx, MadBlockRecord* record, int32_t bx, int32_t by);
void MadFinishBlocks(MadContext* ctx);
