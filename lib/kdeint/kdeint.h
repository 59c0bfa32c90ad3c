// kdeint: a library of deinterlacing methods behind one procedural interface.
//
// A caller creates an instance for one method and one picture geometry, hands
// it one interlaced picture per call in a DeintFrameDesc and receives up to two
// progressive pictures per call. Each output keeps one field of the current
// picture row for row and synthesises the rows of the other field by the
// method's rule.
//
// Rows are numbered from 0 at the top; row r of a plane lies at the plane
// pointer plus r times its stride (a negative stride describes a bottom-up
// picture). The top field is the even rows, the bottom field the odd rows.
//
// Everything runs on the caller's thread (kmad shares its work with worker
// threads of its own and returns when it is done); an instance serves one
// call at a time. The library throws nothing and logs nothing.
#pragma once

#include <cstdint>

// Four-character codes of the picture formats.
inline constexpr uint32_t kDeintFourccYV12 = 0x32315659u;  // "YV12"
inline constexpr uint32_t kDeintFourccNV12 = 0x3231564Eu;  // "NV12"
inline constexpr uint32_t kDeintFourccY800 = 0x30303859u;  // "Y800"
inline constexpr uint32_t kDeintFourccYUY2 = 0x32595559u;  // "YUY2"

// Method identifiers.
inline constexpr uint32_t kDeintMethodWeave = 1;
inline constexpr uint32_t kDeintMethodBlend = 2;
inline constexpr uint32_t kDeintMethodBob = 3;
inline constexpr uint32_t kDeintMethodVtlin = 4;
inline constexpr uint32_t kDeintMethodVtmed = 5;
inline constexpr uint32_t kDeintMethodKvvideo = 6;
inline constexpr uint32_t kDeintMethodKpad = 7;
inline constexpr uint32_t kDeintMethodKead = 8;
inline constexpr uint32_t kDeintMethodKmad = 9;

// Keys and display names of the registry, in the order of the method ids.
inline constexpr const char16_t* kDeintKeyWeave = u"weave";
inline constexpr const char16_t* kDeintKeyBlend = u"blend";
inline constexpr const char16_t* kDeintKeyBob = u"bob";
inline constexpr const char16_t* kDeintKeyVtlin = u"vtlin";
inline constexpr const char16_t* kDeintKeyVtmed = u"vtmed";
inline constexpr const char16_t* kDeintKeyKvvideo = u"kvvideo";
inline constexpr const char16_t* kDeintKeyKpad = u"kpad";
inline constexpr const char16_t* kDeintKeyKead = u"kead";
inline constexpr const char16_t* kDeintKeyKmad = u"kmad";
inline constexpr const char16_t* kDeintNameWeave = u"Weave";
inline constexpr const char16_t* kDeintNameBlend = u"Field Blending";
inline constexpr const char16_t* kDeintNameBob = u"Line Averaging (Bob)";
inline constexpr const char16_t* kDeintNameVtlin = u"Vertical Temporal Linear Filter";
inline constexpr const char16_t* kDeintNameVtmed = u"Vertical Temporal Median Filter";
inline constexpr const char16_t* kDeintNameKvvideo = u"Kova Video Decoder Software Deinterlacer";
inline constexpr const char16_t* kDeintNameKpad = u"Kova Pixel Adaptive Deinterlacer";
inline constexpr const char16_t* kDeintNameKead = u"Kova Edge Adaptive Deinterlacer";
inline constexpr const char16_t* kDeintNameKmad = u"Kova Motion Adaptive Deinterlacer";

// Number of registered methods (the index range of DeintGetMethodInfo).
inline constexpr uint32_t kDeintMethodCount = 9;

// deint_flags bits.
inline constexpr uint32_t kDeintFlagTopFirst = 0x1;       // output1 keeps the top field
inline constexpr uint32_t kDeintFlagOut1SynthOnly = 0x2;  // output1: write only synthesised rows
inline constexpr uint32_t kDeintFlagOut2SynthOnly = 0x4;  // output2: the same
inline constexpr uint32_t kDeintFlagKeepHistory = 0x100;  // keep a copy of current for the next call

// Results of the processing functions.
inline constexpr int32_t kDeintOk = 0;
inline constexpr int32_t kDeintErrNoInstance = -1;
inline constexpr int32_t kDeintErrNoDescriptor = -2;
inline constexpr int32_t kDeintErrBadArgument = -3;  // a picture plane the format needs is missing

// One picture: plane pointers Y, U, V and a reserved entry nothing reads.
// YV12: U is the Cb plane (last in memory), V the Cr plane (right after luma),
// both of half width, half height and half stride. NV12: U is the interleaved
// chroma plane (full width in bytes, half height, luma stride). Y800: luma
// only. YUY2: the packed picture in Y.
struct DeintPlanes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    uint8_t* reserved;
};

struct DeintConstPlanes {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    const uint8_t* reserved;
};

// The picture descriptor of DeintProcess. A null Y pointer means the picture
// is absent (an output: not produced). The library never writes it.
struct DeintFrameDesc {
    DeintPlanes output1;        // keeps current's field of parity deint_flags bit 0
    DeintPlanes output2;        // keeps the other field
    DeintConstPlanes previous;  // the picture before current, or absent
    DeintConstPlanes current;   // the picture being deinterlaced
    DeintConstPlanes next;      // the picture after current, or absent
    int32_t out_stride;         // luma stride of both outputs
    int32_t in_stride;          // luma stride of the three inputs; may be negative
    uint32_t deint_flags;
    int32_t sequence;       // number of current; consecutive pictures, consecutive numbers
    const int32_t* params;  // per-call method parameters, may be null when param_count is 0
    int32_t param_count;
};

// Filled by DeintGetMethodInfo.
struct DeintMethodInfo {
    uint32_t method_id;
    char16_t key[128];
    char16_t display_name[1024];
};

struct DeintInstance;

// Creates an instance of method_id for pictures of the given size and format.
// Null for an unknown method, a format or parameter the method refuses, or
// lack of memory.
DeintInstance* DeintCreate(uint32_t method_id, int32_t width, int32_t height, uint32_t fourcc, const int32_t* params,
                           int32_t param_count);

// Deinterlaces one picture: 0 on success, -1 for a null instance, -2 for a
// null descriptor, -3 when a plane the format needs is missing from current or
// from a picture that is present (nothing is written then), otherwise the
// method's own result.
int32_t DeintProcess(DeintInstance* instance, const DeintFrameDesc* desc);

// The same as DeintProcess, with the same checks, results and pictures, but a
// method that can (kmad) may leave the work for later: the outputs are
// complete once DeintSettle returns, or once any other call on the instance
// does. Until then the pictures the descriptor names must stay as they are and
// the rows the call writes must not be read; two calls queued one after the
// other are then worked on side by side. With kDeintFlagKeepHistory, or for
// the other methods, it is DeintProcess.
int32_t DeintQueue(DeintInstance* instance, const DeintFrameDesc* desc);

// Completes every queued call: 0, or -1 for a null instance.
int32_t DeintSettle(DeintInstance* instance);

// Tells the method that the next picture does not continue the previous ones.
int32_t DeintFlush(DeintInstance* instance);

// Releases the instance and everything it owns; null is allowed.
void DeintDestroy(DeintInstance* instance);

// Copies registry entry `index` (0 to 8, stored order) into info. -1 for an
// index beyond the registry; 0 otherwise, also when info is null.
int32_t DeintGetMethodInfo(uint32_t index, DeintMethodInfo* info);

// 0x01040000: version 1.4.0.0, the major number in the highest byte.
uint32_t DeintGetVersion();

// The processor feature word handed to every method's create.
uint32_t DeintGetCpuFlags();

// Feature bits of DeintGetCpuFlags.
inline constexpr uint32_t kDeintCpuFpu = 0x4;
inline constexpr uint32_t kDeintCpuMmx = 0x8;
inline constexpr uint32_t kDeintCpuCmov = 0x10;
inline constexpr uint32_t kDeintCpu3dnow = 0x20;
inline constexpr uint32_t kDeintCpuCyrixMmx = 0x40;
inline constexpr uint32_t kDeintCpuSse = 0x80;
inline constexpr uint32_t kDeintCpu3dnowExt = 0x100;
inline constexpr uint32_t kDeintCpuSse2 = 0x200;
inline constexpr uint32_t kDeintCpuHtt = 0x400;
inline constexpr uint32_t kDeintCpuSse3 = 0x800;
inline constexpr uint32_t kDeintCpuLongMode = 0x1000;
inline constexpr uint32_t kDeintCpuSsse3 = 0x10000;
