// The block frame interpolator: computes the picture at a phase between two
// progressive YV12 pictures from block motion, or copies the nearer picture
// when the pair shows too little reliable small motion.
//
// Pictures have three planes: luma `width` x `height`, then two chroma planes
// of (`width` >> 1) x (`height` >> 1) with half the luma stride. Output plane k
// is always computed from plane k of the inputs. Everything runs on the
// caller's thread, helped by the instance's own worker threads (see
// BfiSetThreads); an instance must not be used by two callers at once.
#pragma once
#include <cstdint>

struct BfiContext;

// Creates an instance for one picture size and one input luma stride. Returns
// null when an allocation fails or the size cannot be served (a side below 1,
// or strides and buffers that would not fit 31 bits). `cpu_mask` limits the
// processor features whose kernels may be used.
BfiContext* BfiCreateEx(int32_t width, int32_t height, int32_t in_stride, uint32_t cpu_mask);
BfiContext* BfiCreate(int32_t width, int32_t height, int32_t in_stride);

// Sets how many threads a call may use, the calling thread included; 0 takes
// the processors this process may run on, which is also what a new instance
// starts with, 1 runs everything on the calling thread, n takes n (up to 64).
// Every count gives the same bytes. Returns the threads started, the caller
// included: fewer than asked when workers cannot be started. A call uses no
// more of them than the picture has window rows, and only the calling thread
// for pictures of fewer than 256 windows (about 128 x 128 pixels), which gain
// nothing from workers.
int32_t BfiSetThreads(BfiContext* ctx, int32_t threads);

// Releases the instance; null is allowed.
void BfiDestroy(BfiContext* ctx);

// Writes the picture at phase num / den (0 = prev, den = cur, 0 <= num <= den,
// den > 0) into out_planes at out_stride (chroma out_stride >> 1). `index`
// numbers the input pair: the same index reuses the held pictures and motion,
// the next one takes cur as the new later picture, any other restarts.
// The same as BfiInterpolatePhases with one instant.
void BfiInterpolate(BfiContext* ctx, uint8_t* const out_planes[3], int32_t out_stride, int32_t num, int32_t den,
                    const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3], int32_t index);

// One output instant of a pair: its phase num / den (the den of the call)
// and the three planes it is written into.
struct BfiPhaseOutput {
    uint8_t* out_planes[3];
    int32_t num;
};

// Writes `count` instants of one pair in one call: exactly the bytes, and the
// state left behind (held pictures, motion, BfiFellBack), of BfiInterpolate
// called for phases[0], phases[1], ... in turn with the other arguments
// unchanged. The pair is imported and estimated at most once; the instants
// that are composed are computed side by side on the instance's threads, each
// with buffers of its own. No two instants' planes may overlap, nor overlap
// the input planes. count <= 0 writes nothing.
void BfiInterpolatePhases(BfiContext* ctx, int32_t count, const BfiPhaseOutput* phases, int32_t out_stride,
                          int32_t den, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                          int32_t index);

// BfiInterpolatePhases, and besides it the estimation of the next pair, the
// later picture and `next_planes` (strides as the inputs'), as pair index + 1:
// the same bytes and state as BfiInterpolatePhases followed by the estimation
// that the first call for index + 1 with a phase between its pictures runs,
// so that call and the later ones for index + 1 neither import nor estimate,
// and BfiFellBack then answers for index + 1. Where this pair's instants are
// composed, the next pair is estimated beside them on the instance's threads.
// The instants are written before the call returns; only the estimation
// looks ahead. count <= 0 writes nothing and still estimates the next pair.
void BfiInterpolatePhasesAhead(BfiContext* ctx, int32_t count, const BfiPhaseOutput* phases, int32_t out_stride,
                               int32_t den, const uint8_t* const prev_planes[3], const uint8_t* const cur_planes[3],
                               int32_t index, const uint8_t* const next_planes[3]);

// Whether the last estimation fell back to the nearer picture: 1 when the
// pair showed too little reliable small motion (every phase of it is a copy),
// 0 when it found usable motion, -1 before the first estimation or for a null
// instance. Phases 0 and den copy without estimating and leave it unchanged.
int32_t BfiFellBack(const BfiContext* ctx);
