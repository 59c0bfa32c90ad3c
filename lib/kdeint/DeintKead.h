// The edge-adaptive method's handle and line kernels (portable and SSE2).
#pragma once

#include <cstdint>

#include "DeintInternal.h"

// dst[x] = |a[x] - b[x]| for x = 2 to width - 3; nothing else is written.
using DeintKeadAbsDiffFn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t width);
// One missing line from the fields before (p) and after (n), the kept lines
// above (ka) and below (kb) and the spatial estimate e.
using DeintKeadBlendFn = void (*)(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n,
                                  const uint8_t* e, uint8_t* out, int32_t width);
using DeintCopyLineFn = void (*)(uint8_t* dst, const uint8_t* src, int32_t count);

void DeintKeadAbsDiffLine(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t width);
void DeintKeadBlendLine(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n, const uint8_t* e,
                        uint8_t* out, int32_t width);
// Same results on every column; narrower rows than one step run the portable
// loop.
void DeintKeadAbsDiffLineSse2(const uint8_t* a, const uint8_t* b, uint8_t* dst, int32_t width);
void DeintKeadBlendLineSse2(const uint8_t* p, const uint8_t* ka, const uint8_t* kb, const uint8_t* n, const uint8_t* e,
                            uint8_t* out, int32_t width);

struct DeintKeadHandle {
    DeintKeadAbsDiffFn abs_diff_line;
    DeintKeadBlendFn blend_line;
    DeintCopyLineFn copy_line;
    int32_t width;
    int32_t height;
    uint32_t fourcc;
    uint8_t* work_lines;  // D_-2 .. D_+2, then the estimate E
    int32_t work_stride;
};

// The SSE2 kernels take over from this width on.
inline constexpr int32_t kDeintKeadSse2MinWidth = 64;

void DeintKeadPlane(const DeintKeadHandle* h, uint8_t* out, int32_t out_stride, const uint8_t* p, const uint8_t* k,
                    const uint8_t* n, int32_t in_stride, int32_t width, int32_t height, int32_t kept_parity,
                    int32_t copy);
