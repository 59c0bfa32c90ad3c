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

// The progressive paths hand the engines an instant's phase between two
// pictures as a numerator over this base.
constexpr int32_t kPhaseBase = 1024;

// Position of instant t between the earlier picture's start sh and the later
// one's start sc, as a numerator over kPhaseBase, clamped to 0..kPhaseBase; 0
// when the two starts coincide.
int32_t InterpolationPhase(int64_t t, int64_t sh, int64_t sc);

// The field paths place each output field this far ahead: a new picture also
// produces the fields up to 8 ms after its start, and a field up to 8 ms after
// the midpoint of two pictures still takes the earlier picture's field.
constexpr int64_t kFieldLead = 80000;

// The conversion path that ran last, as far as the paths record it: the
// Standard paths on every picture, the Interpolate paths when they create
// their engine.
enum class ConversionPath : int32_t {
    FrameStandard = 0,
    FrameInterpolate = 1,
    FieldStandard = 2,
    FieldInterpolate = 3,
};

// The rate both timelines run at for the picture being received: N/D, and
// whether the field timeline runs at the target rate itself ("Specify Refresh
// Rate": one field per target period) instead of at twice it.
struct SlotRate {
    int32_t numerator = 0;
    int32_t denominator = 0;
    bool oneFieldPerPeriod = false;
    bool Valid() const { return numerator > 0 && denominator > 0; }
};

// Fields the shared index counts per frame slot: two, or one when every
// target period holds one field.
constexpr uint64_t FieldsPerFrameSlot(bool oneFieldPerPeriod) { return oneFieldPerPeriod ? 1 : 2; }

// The output timeline the four conversion paths share, so that a stream
// moving between them keeps its time stamps.  The frame paths count it in
// frames, the field paths in fields (the Standard frame path reads the field
// index a frame slot at a time); each path first takes the position over in
// its own unit.  Slot instants are computed from the index each time, never
// accumulated.
struct OutputTimeline {
    int64_t timelineOrigin = 0;
    // Set once a conversion path has taken its first picture; also read by
    // the settings setters (under their own lock) as the stream-started test.
    bool timelineStarted = false;
    // The picture being received starts the timeline: the path that finds
    // this set fixes the origin (TakeStart) and clears it.
    bool timelineStarting = false;
    uint64_t fieldIndex = 0;
    uint64_t frameIndex = 0;
    // Number of the current input picture, the engines' pair index.
    uint32_t inputCounter = 0;
    ConversionPath lastPath = ConversionPath::FrameStandard;
    // The rate for the picture being received, set before a path runs.
    SlotRate rate;

    // True for the picture that starts the timeline, once.
    bool TakeStart();

    // Starts the timeline for a frame path at its first picture's start, or
    // under "Align Timeline" at 0 (instants at multiples of the target) from
    // the first frame slot at or after `alignedFrom`: earlier slots would only
    // repeat the first picture before its own time.  Returns that first slot;
    // the path keeps it in its own index.
    uint64_t StartFrames(int64_t start, bool align, kv::Int128 alignedFrom);
    // Starts the timeline for a field path at its first picture's start (0
    // under "Align Timeline" only for a negative start), at field 0.
    void StartFields(int64_t start, bool align);

    // Takes the position over from the field index (the frame Interpolate
    // path), and back into the field index (the field Interpolate path).  A
    // field index keeps its parity bit through both hand-overs unless each
    // target period holds one field, when they are one to one.
    void ContinueAsFrames();
    void ContinueAsFields();

    // The Standard frame path's slot: the field index read in frame slots,
    // and the step past one emitted slot.
    uint64_t FrameSlotOfFieldIndex() const { return fieldIndex / FieldsPerFrameSlot(rate.oneFieldPerPeriod); }
    void AdvanceFrameSlotOfFieldIndex() { fieldIndex += FieldsPerFrameSlot(rate.oneFieldPerPeriod); }

    // Instants of frame slot k and field slot m, the frame duration and
    // three field periods (the field paths' lateness measure), at `rate`.
    int64_t FrameTime(uint64_t k) const;
    int64_t FrameDuration() const;
    int64_t FieldTime(uint64_t m) const;
    int64_t ThreeFieldPeriods() const;
    // Two field periods: the duration of one output picture of the field paths.
    int64_t FieldFrameDuration() const;
    // First frame (field) slot whose instant is at or after x.
    uint64_t FirstFrameFrom(kv::Int128 x) const;
    uint64_t FirstFieldFrom(kv::Int128 x) const;
};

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
