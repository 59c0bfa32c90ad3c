// kmad: a block motion-compensated deinterlacer for YV12 fields.
//
// Given the field to keep (K), the fields of the other parity just before it
// (A, always present) and just after it (B, optional), it writes the lines of
// the missing parity into an output picture. Each missing line of each block
// comes from an edge-directed spatial estimate made from K alone, or from A or
// B moved by the block's motion vector; overlapping blocks are cross-faded.
//
// A field call may share its work with worker threads of the context (see
// MadSetThreadCount); it returns when all of it is done. A context serves one
// call at a time. The library throws nothing and logs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// One field (or, for the output, one whole picture). A field inside a picture
// starts at the field's first line and carries twice the picture's stride. The
// chroma row stride is `stride` shifted right by one (arithmetic).
struct MadFieldView {
    uint8_t* luma;     // first luma row; null: the field is absent
    uint8_t* chroma1;  // first row of the first chroma plane (V)
    uint8_t* chroma2;  // first row of the second chroma plane (U)
    int32_t stride;
};

struct MadContext;
struct MadBlockRecord;

// Pictures narrower or lower than this are refused: the motion grid needs at
// least three block columns and rows.
inline constexpr int32_t kMadMinSize = 29;

// grid_x, grid_y: non-zero selects block steps of 8 pixels (lines), zero steps
// of 12. Null for a size below kMadMinSize, one too large to address, or lack
// of memory.
MadContext* MadCreate(int32_t width, int32_t height, int32_t grid_x, int32_t grid_y);
void MadDestroy(MadContext* ctx);
// Forgets the per-block stillness carried between fields and the frame entry
// point's stored field.
void MadReset(MadContext* ctx);
// Changes the block grid. Returns the new block records, or null when memory
// ran out, in which case the old grid stays in force.
MadBlockRecord* MadSetBlockGrid(MadContext* ctx, int32_t grid_x, int32_t grid_y);
// Writes width, height and whether each grid step is 8 through the non-null
// pointers; nothing for a null context.
void MadGetInfo(const MadContext* ctx, int32_t* width_out, int32_t* height_out, int32_t* grid_x_out,
                int32_t* grid_y_out);

// Threads of a field call, the calling thread included: 0 or below (the
// default) as many as the processors this process may run on, 1 everything on
// the calling thread, n n (up to 64). Every count gives the same pictures. When a worker cannot be
// started, fewer threads (at worst the calling thread alone) do the work.
void MadSetThreadCount(MadContext* ctx, int32_t threads);

// Deinterlaces one field: the kept field's lines and the synthesised lines.
// kept_bottom is non-zero when K is the bottom field (odd lines).
void MadProcessField(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
                     const MadFieldView* field_b, int32_t kept_bottom);
// The same, leaving the output's kept-parity lines untouched.
void MadProcessFieldMissingOnly(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept,
                                const MadFieldView* field_a, const MadFieldView* field_b, int32_t kept_bottom);
// Queued field calls: the same as MadProcessField and MadProcessFieldMissingOnly,
// with the same pictures, but the work may be done later, up to the return of
// MadFinishFields or of any other call on the context that processes, resets,
// re-grids or destroys. Until then the pictures the views name must stay as
// they are, and the output rows the call writes must not be read. Two queued
// fields are worked on side by side where neither reads nor writes what the
// other writes.
void MadQueueField(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept, const MadFieldView* field_a,
                   const MadFieldView* field_b, int32_t kept_bottom);
void MadQueueFieldMissingOnly(MadContext* ctx, const MadFieldView* out, const MadFieldView* kept,
                              const MadFieldView* field_a, const MadFieldView* field_b, int32_t kept_bottom);
// Does every queued field call; nothing for a null context or an empty queue.
void MadFinishFields(MadContext* ctx);
// Deinterlaces a whole frame keeping the field kept_bottom names; field B is
// the other field of the previous call's frame.
void MadProcessFrame(MadContext* ctx, const MadFieldView* out, const MadFieldView* frame, int32_t kept_bottom);

// The library's allocator: blocks aligned to 64 bytes. MadRealloc of null
// returns null; on failure the old block stays valid. Contents after a
// reallocation are unspecified.
void* MadAlloc(size_t size);
void MadFree(void* p);
void* MadRealloc(void* p, size_t size);

// The processor feature word of the library's own probe.
uint32_t MadGetCpuFlags();

inline constexpr uint32_t kMadCpuFpu = 0x1;
inline constexpr uint32_t kMadCpuMmx = 0x2;
inline constexpr uint32_t kMadCpuCmov = 0x4;
inline constexpr uint32_t kMadCpu3dnow = 0x8;
inline constexpr uint32_t kMadCpuCyrixMmx = 0x10;
inline constexpr uint32_t kMadCpuSse = 0x20;
inline constexpr uint32_t kMadCpu3dnowExt = 0x40;
inline constexpr uint32_t kMadCpuSse2 = 0x80;
inline constexpr uint32_t kMadCpuHtt = 0x100;
inline constexpr uint32_t kMadCpuSse3 = 0x200;
inline constexpr uint32_t kMadCpuLongMode = 0x400;
inline constexpr uint32_t kMadCpuSsse3 = 0x4000;
inline constexpr uint32_t kMadCpuSse41 = 0x8000;
inline constexpr uint32_t kMadCpuSse42 = 0x10000;
inline constexpr uint32_t kMadCpuXop = 0x20000;
