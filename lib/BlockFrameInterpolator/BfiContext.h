// The instance record of the block frame interpolator and the steps that
// BfiInterpolate runs: import and padding, motion estimation, projection of
// the vectors to the output instant and window composition.
#pragma once
#include <cstdint>

#include "BfiKernels.h"
#include "BlockFrameInterpolator.h"

struct BfiThreads;

// A window vector (half luma pixels) or a displacement (quarter luma pixels).
struct BfiVector {
    int32_t x;
    int32_t y;
};

inline bool operator==(BfiVector a, BfiVector b) { return a.x == b.x && a.y == b.y; }

// Per-window estimation flags.
enum : uint32_t {
    kBfiPrevAccepted = 1,
    kBfiPrevRejected = 2,
    kBfiCurAccepted = 4,
    kBfiCurRejected = 8,
    kBfiPrevFlat = 16,
    kBfiCurFlat = 32,
};

// Candidate displacements of one output window at the current phase.
struct BfiCandidates {
    int32_t n_prev;
    int32_t n_cur;
    BfiVector disp_prev[5];  // into the earlier picture A
    BfiVector disp_cur[5];   // into the later picture B
    int32_t projected;
};

struct BfiContext {
    int32_t width, height;
    int32_t blocks_x, blocks_y;
    int32_t stride_y, stride_c;
    int32_t out_stride;
    int32_t in_stride;
    int32_t last_index;
    int32_t fallback;
    uint32_t cpu_flags;
    uint32_t cpu_mask;
    uint32_t cpu_flags_used;
    BfiVector* vec_cur;      // B's windows into A
    BfiVector* vec_prev;     // A's windows into B
    BfiVector* vec_cur_old;  // vec_cur of the previous estimation
    BfiCandidates* candidates;
    uint32_t* block_flags;
    uint8_t* out_planes[3];
    uint8_t* pic_prev[3];  // pixel (0, 0) of each padded plane of A
    uint8_t* pic_cur[3];   // the same for B
    uint8_t* tmp_y;        // two 16x16 windows, row stride 16
    uint8_t* tmp_c;        // four 8x8 windows, row stride 8
    uint8_t* rows_y;       // 16 rows of stride_y
    uint8_t* rows_c;       // 16 rows of stride_c: plane 1 in rows 0-7, plane 2 in 8-15
    uint8_t* planes_alloc[6];
    BfiKernels kernels;
    // Counts estimations run; lets callers see whether a call searched anew.
    uint32_t estimations;
    // A third padded picture and a second set of window vectors and flags,
    // made when a pair is first estimated beside the composition of the pair
    // before it: the next later picture and the next pair's motion while the
    // held pair is still being composed.
    uint8_t* pic_next[3];
    BfiVector* vec_prev_next;
    uint32_t* block_flags_next;
    uint8_t* next_alloc[3];
    // The workers and their buffers; null when every step runs on the caller.
    BfiThreads* threads;
};

// Padded geometry: pixel (0, 0) of luma at row and column 16, of chroma at 8.
inline constexpr int32_t kBfiMarginY = 16;
inline constexpr int32_t kBfiMarginC = 8;
int64_t BfiPaddedRowsY(int32_t height);

void BfiImportPictures(BfiContext* ctx, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                       int64_t delta);
void BfiPadPicture(BfiContext* ctx, uint8_t* const planes[3]);
void BfiCopyPicture(BfiContext* ctx, const uint8_t* const planes[3]);

// The search of one window in one direction: direction 1 matches B's window
// against A (into vec_cur), direction 2 A's window against B (into vec_prev).
enum : int { kBfiCurIntoPrev = 1, kBfiPrevIntoCur = 2 };

struct BfiSearchState {
    int32_t x_max, y_max, x_min, y_min;
    const uint8_t* moving_y;
    const uint8_t* fixed_y;
    const uint8_t* moving_c1;
    const uint8_t* fixed_c1;
    const uint8_t* moving_c2;
    const uint8_t* fixed_c2;
    int32_t stride_y, stride_c;
    int32_t pred_x, pred_y;
    BfiPhaseSadFn luma_sad[4];
    BfiPhaseSadFn chroma_sad[4];
    int32_t penalty_shift;
    int32_t best_cost;
    int32_t best_x, best_y;
    uint32_t cont_mask;
};

void BfiEstimateMotion(BfiContext* ctx);
int32_t BfiSearchBlock(BfiSearchState* s, BfiContext* ctx, int dir, int32_t bx, int32_t by, int32_t i);
int32_t BfiRefineBlock(BfiSearchState* s, BfiContext* ctx, int dir, int32_t bx, int32_t by, int32_t i);
void BfiTryVector(BfiSearchState* s, int32_t x, int32_t y, uint32_t mask);
void BfiHexagonSearch(BfiSearchState* s);
void BfiSquareSearch(BfiSearchState* s);
void BfiRingSearch(BfiSearchState* s, int32_t step);
BfiVector BfiVectorMedian(int count, const BfiVector* vectors);

void BfiProjectVectors(BfiContext* ctx, int32_t num, int32_t den);
void BfiClampVector(BfiVector* d, int32_t bx, int32_t by, int32_t height, int32_t width);
void BfiFinishCandidatesPrev(BfiCandidates* c, int32_t bx, int32_t by, int32_t height, int32_t width);
void BfiFinishCandidatesCur(BfiCandidates* c, int32_t bx, int32_t by, int32_t height, int32_t width);

void BfiComposeFrame(BfiContext* ctx, int32_t num, int32_t den);
// The phase in eighths, the nearest eighth with halves rounded up.
int32_t BfiPhaseEighths(int32_t num, int32_t den);
