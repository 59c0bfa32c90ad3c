// Arithmetic shared by the conversion paths: the output timelines, the
// interpolation phase, the 3:2 cadence correction and the picture copies.
// Plain functions on numbers and byte buffers, so they can be checked apart
// from the filter.
#pragma once

#include <cstddef>
#include <cstdint>

#include <platform/int128.h>

namespace kvframerate {

constexpr int64_t kUnitsPerSecond = 10000000;

// Frame timeline: T(n) = origin + floor(n * D * 10^7 / N), formed with a
// 128-bit product so that it stays exact for any 64-bit slot index.  A
// non-positive rate gives the origin (no timeline can be built on it).
int64_t FrameSlotTime(int64_t origin, uint64_t n, int32_t rateNum, int32_t rateDen);

// Frame duration (D * 10^7) / N.
int64_t FrameSlotDuration(int32_t rateNum, int32_t rateDen);

// Field timeline: Tf(m) = origin + floor(m * D' * 10^7 / (2 N)), D' = D, or
// 2 D when the refresh rate is specified (one field per target period).
int64_t FieldSlotTime(int64_t origin, uint64_t m, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate);

// Three field periods, (3 * D' * 10^7) / (2 N), in one division.
int64_t ThreeFieldPeriods(int32_t rateNum, int32_t rateDen, bool specifyRefreshRate);

// Smallest index whose slot time on the frame (field) timeline is at or after x; 0 when the
// origin is already there.  The loops jump with it over slots they would pass one by one, and
// a timeline aligned to the target duration starts with it at the first picture.
uint64_t FirstFrameSlotFrom(int64_t origin, kv::Int128 x, int32_t rateNum, int32_t rateDen);
uint64_t FirstFieldSlotFrom(int64_t origin, kv::Int128 x, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate);

// True when the slots a picture at `time` can produce or stamp (up to two output frames and the
// field lead past it) stay inside the time range, so none of them has to be cut off at its end.
bool LeavesRoomForSlots(int64_t time, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate);

// Longest gap between the start times of two consecutive input pictures that a conversion path
// bridges on its timeline: 10^11 units (10,000 s), ten times the longest picture duration the
// filter can be told to target, so that every gap of a stream at any target rate the filter
// serves (a slow stream missing a picture or two included) is filled as before.  A longer jump,
// either way, comes from a damaged or spliced stream rather than from picture durations;
// bridging a jump of days or years would emit (or skip) one slot per target period across it,
// so the timeline restarts at the new picture instead.
constexpr int64_t kMaxInputGap = 100000000000LL;

// True when `start` lies more than kMaxInputGap before or after `previous`.
bool IsTimelineBreak(int64_t previous, int64_t start);

// Position of instant t between the earlier picture's start sh and the later
// one's start sc, as a numerator over 1024, clamped to 0..1024; 0 when the
// two starts coincide.
int32_t InterpolationPhase(int64_t t, int64_t sh, int64_t sc);

// The pair index the engines are told: the input counter masked to 31 bits,
// so it never turns negative (one engine restart at the wrap).
inline int32_t EngineIndex(uint64_t counter) { return static_cast<int32_t>(counter & 0x7fffffffu); }

// 3:2 cadence correction for the motion-compensated engine.  Given the gap
// between the held and the new picture, updates the state and may move the
// held start (sh) or the new start (sc) earlier for this one call.
struct CadenceState {
    int32_t countdown = 0;
    int32_t state = 0;  // 0, 2 or 3
};
void ApplyCadenceCorrection(CadenceState* cadence, int64_t* sh, int64_t* sc);

// One picture in the layouts the filter carries.
struct PictureView {
    bool yv12 = false;   // YV12, else YUY2
    int32_t width = 0;   // biWidth (also the luma stride)
    int32_t height = 0;  // |biHeight|
    uint8_t* data = nullptr;
    size_t size = 0;  // bytes available at data
};

// Bytes a picture of that layout occupies (0 for a non-positive size).
uint64_t PictureLayoutBytes(bool yv12, int32_t width, int32_t height);

// Copies `in` into `out` over the common part of the two sizes (rows keep
// their destination stride; what lies outside stays as it was).  Refuses,
// touching nothing, when the layouts differ or either buffer is smaller than
// its picture.  On success *actualLength is the output picture's byte size
// (w * h * 3 / 2 for YV12 when the buffer holds that many).
bool CopyPicture(const PictureView& out, const PictureView& in, int32_t* actualLength);

// rows lines of width bytes; nothing when rows or width is not positive.
void CopyPlaneLines(int32_t rows, const uint8_t* src, uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t srcStride,
                    int32_t width);

}  // namespace kvframerate
