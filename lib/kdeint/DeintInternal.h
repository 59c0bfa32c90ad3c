// Internals of kdeint shared by the interface, the utilities and the methods:
// the method operation record, the instance, the aligned allocator, picture
// and row copies, the processor probe and the line-averaging routine every
// method falls back on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kdeint.h"

// ---------------------------------------------------------------------------
// Method operations

using DeintCreateOp = void* (*)(int32_t width, int32_t height, uint32_t fourcc, uint32_t cpu_flags,
                                const int32_t* params, int32_t param_count);
using DeintDestroyOp = void (*)(void* handle);
using DeintProcessOp = int32_t (*)(void* handle, const DeintFrameDesc* desc);
using DeintFlushOp = int32_t (*)(void* handle);
using DeintSettleOp = void (*)(void* handle);

// A method is one record of operations, defined in the method's own source
// file, in this fixed order. flush may be null (the interface then uses
// DeintDefaultFlush). queue and settle are null for a method that always works
// at once; one that may leave a call's work for later has both (DeintQueue).
struct DeintMethodOps {
    DeintCreateOp create;
    DeintDestroyOp destroy;
    DeintProcessOp process;
    DeintFlushOp flush;
    DeintProcessOp queue;
    DeintSettleOp settle;
};

struct DeintMethodEntry {
    uint32_t method_id;
    const char16_t* key;
    const char16_t* display_name;
    const DeintMethodOps* ops;
};

// The operation records, one per method source file.
extern const DeintMethodOps kDeintWeaveOps;
extern const DeintMethodOps kDeintBlendOps;
extern const DeintMethodOps kDeintBobOps;
extern const DeintMethodOps kDeintVtlinOps;
extern const DeintMethodOps kDeintVtmedOps;
extern const DeintMethodOps kDeintKpadOps;
extern const DeintMethodOps kDeintKeadOps;
extern const DeintMethodOps kDeintKmadOps;
extern const DeintMethodOps kDeintKvvideoOps;

// The registry in stored order (method 6 comes last).
extern const DeintMethodEntry kDeintRegistry[kDeintMethodCount];

// The build-identification text kept in the library's constant data.
extern const char kDeintVersionRecord[];

using DeintHook = void (*)();

// An instance, allocated 16-byte aligned and zeroed before use. The fields
// keep this order; after_process is the hook run after every processing call
// (DeintEmptyMmxState under the MMX bit, else DeintNoHook).
struct DeintInstance {
    void* method_handle;
    DeintCreateOp create;
    DeintDestroyOp destroy;
    DeintProcessOp process;
    DeintFlushOp flush;
    DeintHook after_process;
    DeintPlanes history_planes;
    int32_t history_stride;
    uint32_t history_parity;
    int32_t history_sequence;
    uint32_t flushed;
    uint8_t* history_block;
    size_t history_block_size;
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    uint32_t cpu_flags;
    DeintFrameDesc desc_copy;
    DeintProcessOp queue;   // null: DeintQueue works at once
    DeintSettleOp settle;
};

int32_t DeintDefaultFlush(void* handle);

// ---------------------------------------------------------------------------
// Utilities

// A block aligned to the smallest power of two not below `alignment` (at most
// 16384), with a 16-byte header in front (raw pointer, size asked, shift).
// Null for a size of 0 or one that does not fit. Not cleared.
void* DeintAlignedAlloc(size_t size, uint32_t alignment);
void DeintAlignedFree(void* block);

// Row r of a plane.
inline uint8_t* DeintRow(uint8_t* plane, int32_t r, int32_t stride) {
    return plane + std::ptrdiff_t(r) * std::ptrdiff_t(stride);
}
inline const uint8_t* DeintRow(const uint8_t* plane, int32_t r, int32_t stride) {
    return plane + std::ptrdiff_t(r) * std::ptrdiff_t(stride);
}

void DeintCopyLine(uint8_t* dst, const uint8_t* src, int32_t count);
void DeintCopyPlane(uint8_t* dst, const uint8_t* src, int32_t rows, int32_t dst_stride, int32_t src_stride,
                    int32_t bytes);
void DeintCopyPictureYV12(const DeintPlanes& dst, const DeintConstPlanes& src, int32_t dst_stride, int32_t src_stride,
                          int32_t width, int32_t height);
void DeintCopyPictureNV12(const DeintPlanes& dst, const DeintConstPlanes& src, int32_t dst_stride, int32_t src_stride,
                          int32_t width, int32_t height);
void DeintCopyPictureYUY2(uint8_t* dst, const uint8_t* src, int32_t dst_stride, int32_t src_stride, int32_t width,
                          int32_t height);

// Fills the rows of one plane alternately from two sources read with
// src_step between consecutive rows; an absent source leaves its rows alone.
void DeintInterleaveRows(uint8_t* dst, const uint8_t* even_src, const uint8_t* odd_src, int32_t width,
                         int32_t dst_stride, int32_t src_step, int32_t rows);

// Builds a YV12 picture from the even rows of one source and the odd rows of
// another. `even` points at row 0 of each plane, `odd` at row 1; a null group
// (or a null Y) is absent.
void DeintWeavePicture(const DeintPlanes& out, const DeintConstPlanes* even, const DeintConstPlanes* odd,
                       int32_t out_stride, int32_t in_stride, int32_t width, int32_t height);

struct DeintCpuidInfo {
    char vendor[13];
    uint32_t features_edx;
    uint32_t features_ecx;
    uint32_t ext_features_edx;
    uint32_t reserved;
};

int32_t DeintReadCpuid(DeintCpuidInfo* info);

void DeintNoHook();
void DeintEmptyMmxState();

// ---------------------------------------------------------------------------
// Plane geometry shared by the methods

// Number of planes a format carries in the descriptor (Y800 and YUY2 one,
// NV12 two, YV12 three; 0 for an unknown format).
int DeintPlaneCount(uint32_t fourcc);

struct DeintPlaneGeom {
    int32_t width;   // bytes per row
    int32_t height;  // rows
    int32_t out_stride;
    int32_t in_stride;
};

// Geometry of plane p (0 luma, 1 entry U, 2 entry V) of a picture.
DeintPlaneGeom DeintGetPlaneGeom(uint32_t fourcc, int p, int32_t width, int32_t height, int32_t out_stride,
                                 int32_t in_stride);

inline uint8_t* DeintPlane(const DeintPlanes& g, int p) { return p == 0 ? g.y : p == 1 ? g.u : g.v; }
inline const uint8_t* DeintPlane(const DeintConstPlanes& g, int p) { return p == 0 ? g.y : p == 1 ? g.u : g.v; }

// Per-output terms: the kept parity (1 = the even rows) and whether the
// kept-parity rows are written too.
inline int DeintKeptParity(uint32_t flags, int output_index) { return int(flags & kDeintFlagTopFirst) ^ output_index; }
// Each output has its synthesised-only bit, output2's next to output1's.
static_assert(kDeintFlagOut2SynthOnly == kDeintFlagOut1SynthOnly << 1);
inline int DeintCopyKept(uint32_t flags, int output_index) {
    return (flags & (kDeintFlagOut1SynthOnly << output_index)) ? 0 : 1;
}
inline const DeintPlanes& DeintOutput(const DeintFrameDesc& d, int i) { return i == 0 ? d.output1 : d.output2; }

// Calls fn(output index, output, kept parity, copy-kept) for each output the
// descriptor asks for, output1 first.
template <typename Fn>
void DeintForEachOutput(const DeintFrameDesc& d, Fn&& fn) {
    for (int i = 0; i < 2; ++i) {
        const DeintPlanes& out = DeintOutput(d, i);
        if (out.y != nullptr) fn(i, out, DeintKeptParity(d.deint_flags, i), DeintCopyKept(d.deint_flags, i));
    }
}

// Line averaging of one plane. src is the first row of the kept field in the
// current plane; dst_row1 is dst + out_stride. Writes rows 0 to 2F - 1 of the
// plane, F = height >> 1, and nothing at all when the plane has fewer than two
// rows.
void DeintBobPlane(uint8_t* dst, uint8_t* dst_row1, const uint8_t* src, int32_t out_stride, int32_t in_stride,
                   int32_t width, int32_t height, int32_t kept_parity, int32_t copy_kept);

// Line averaging of every plane of one output from current's field of
// parity P (one plane for Y800, two for NV12, three for YV12), starting at
// plane `first`.
void DeintBobOutput(const DeintPlanes& out, const DeintConstPlanes& current, uint32_t fourcc, int first, int32_t width,
                    int32_t height, int32_t out_stride, int32_t in_stride, int kept_parity, int copy_kept);

// Rounding average of two bytes (halves up).
inline uint8_t DeintAvg(int a, int b) { return uint8_t((a + b + 1) >> 1); }

// The woven picture W of one plane: even rows from one source, odd rows from
// another. even points at row 0 of its plane, odd at row 1 of its plane; both
// advance by two plane strides per row of their field.
struct DeintWoven {
    const uint8_t* even;
    const uint8_t* odd;
    std::ptrdiff_t field_step;
    const uint8_t* Row(int32_t j) const {
        return (j & 1) ? odd + std::ptrdiff_t(j >> 1) * field_step : even + std::ptrdiff_t(j >> 1) * field_step;
    }
};

// Handle of the methods that keep only the picture size.
struct DeintSimpleHandle {
    int32_t width;
    int32_t height;
};

// Creates a DeintSimpleHandle for a YV12 method without creation parameters.
void* DeintSimpleCreate(int32_t width, int32_t height, uint32_t fourcc, uint32_t cpu_flags, const int32_t* params,
                        int32_t param_count);
void DeintFreeHandle(void* handle);

// The picture that supplies the even rows and the one that supplies the odd
// rows of an output that keeps parity P of current and takes the other field
// from partner, each as a plane group pointing at its first row (odd: row 1).
struct DeintFieldSources {
    DeintConstPlanes even;
    DeintConstPlanes odd;
};
DeintFieldSources DeintGetFieldSources(const DeintConstPlanes& current, const DeintConstPlanes& partner,
                                       int kept_parity, int32_t in_stride);

// Method routines reached by tests as well.
void DeintVtlinPlane(uint8_t* dst, uint8_t* dst_row1, const uint8_t* even_src, const uint8_t* odd_src,
                     int32_t out_stride, int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity,
                     int32_t copy_kept);
void DeintVtmedPlane(uint8_t* dst, const uint8_t* even_src, const uint8_t* odd_src, int32_t out_stride,
                     int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity, int32_t copy_kept);
void DeintKpadPlane(const uint8_t* top, const uint8_t* bottom, uint8_t* out, int32_t out_stride, int32_t in_stride,
                    int32_t width, int32_t height, int32_t k, int32_t copy, int32_t threshold);
int32_t DeintKvvideoFrame(const DeintConstPlanes& src, const DeintPlanes& dst, int32_t src_stride, int32_t dst_stride,
                          int32_t width, int32_t height, int32_t threshold, int32_t kept_parity, int32_t mark);
