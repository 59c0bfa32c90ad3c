/*
 * Computes the times of output slots, finds the first slot at or after a given time, and copies
 * pictures between buffers. The free functions turn a slot index into a time directly from the
 * origin and the rate, in 128-bit arithmetic clamped to 64 bits, so rounding does not build up
 * from slot to slot. OutputTimeline binds them to its own origin and rate and moves its position
 * between a frame index and a field index when the conversion path changes. Its origin has to be
 * set by StartFrames or StartFields before slot times mean anything.
 */
#include "FrameRateTimeline.h"

#include <cstring>
#include <platform/int128.h>

namespace kvframerate {

namespace {

int64_t Saturate(kv::Int128 v) {
    if (v > INT64_MAX) return INT64_MAX;
    if (v < INT64_MIN) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Guards the divisions by the rate below; callers answer an invalid rate with the origin, 0 or
// false instead of dividing.
bool ValidRate(int32_t rateNum, int32_t rateDen) { return rateNum > 0 && rateDen > 0; }

constexpr int64_t kCadenceShortGap = 333667;  // two field periods of 60000/1001
constexpr int64_t kCadenceLongGap = 500500;   // three field periods
constexpr int64_t kCadenceTolerance = 100;
constexpr int64_t kCadenceShift = 83416;  // both gaps become 417083/417084

// Both bounds are exclusive: around 333667 the gaps 333568 to 333766 pass.
bool Near(int64_t gap, int64_t target) {
    const int64_t d = gap - target;
    return d > -kCadenceTolerance && d < kCadenceTolerance;
}

}  // namespace

// Multiplies before dividing, so each slot is off by less than one unit. At 30000/1001 slots 1, 2
// and 3 lie at 333666, 667333 and 1001000, while adding up a rounded duration would reach only
// 1000998.
int64_t FrameSlotTime(int64_t origin, uint64_t n, int32_t rateNum, int32_t rateDen) {
    if (!ValidRate(rateNum, rateDen)) return origin;
    const kv::Int128 offset = static_cast<kv::Int128>(n) * rateDen * kUnitsPerSecond / rateNum;
    return Saturate(origin + offset);
}

// Rounded down, so it can be one unit shorter than the distance between two slots: 333666 at
// 30000/1001, where slots 1 and 2 are 333667 apart.
int64_t FrameSlotDuration(int32_t rateNum, int32_t rateDen) {
    if (!ValidRate(rateNum, rateDen)) return 0;
    return static_cast<int64_t>(rateDen) * kUnitsPerSecond / rateNum;
}

// Without specifyRefreshRate a field lasts half a target period, with it a whole one, because the
// doubled denominator cancels the 2 in the divisor. At 50/1 field 1 lies at 100000 or at 200000.
int64_t FieldSlotTime(int64_t origin, uint64_t m, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate) {
    if (!ValidRate(rateNum, rateDen)) return origin;
    const kv::Int128 den = static_cast<kv::Int128>(rateDen) * (specifyRefreshRate ? 2 : 1);
    const kv::Int128 offset =
        static_cast<kv::Int128>(m) * den * kUnitsPerSecond / (2 * static_cast<kv::Int128>(rateNum));
    return Saturate(origin + offset);
}

int64_t ThreeFieldPeriods(int32_t rateNum, int32_t rateDen, bool specifyRefreshRate) {
    if (!ValidRate(rateNum, rateDen)) return 0;
    const kv::Int128 den = static_cast<kv::Int128>(rateDen) * (specifyRefreshRate ? 2 : 1);
    return Saturate(3 * den * kUnitsPerSecond / (2 * static_cast<kv::Int128>(rateNum)));
}

namespace {

// Smallest n >= 0 with origin + floor(n * num / den) >= x: floor(y) >= x holds exactly when
// y >= x for an integer x, so n = ceil((x - origin) * den / num).
uint64_t FirstSlotFrom(int64_t origin, kv::Int128 x, kv::Int128 num, kv::Int128 den) {
    // With origin 0, rate 30000/1001 and x = 333667 the result is 2, since slot 1 lies at 333666,
    // one unit too early. An x at or before the origin gives slot 0.
    const kv::Int128 y = x - origin;
    if (y <= 0) return 0;
    const kv::Int128 n = (y * den + num - 1) / num;
    return n > kv::Int128(UINT64_MAX) ? UINT64_MAX : static_cast<uint64_t>(n);
}

}  // namespace

// x is 128 bits wide so that a caller may subtract a threshold from a time near the lower end of
// the 64-bit range without wrapping.
uint64_t FirstFrameSlotFrom(int64_t origin, kv::Int128 x, int32_t rateNum, int32_t rateDen) {
    if (!ValidRate(rateNum, rateDen)) return 0;
    return FirstSlotFrom(origin, x, static_cast<kv::Int128>(rateDen) * kUnitsPerSecond, rateNum);
}

uint64_t FirstFieldSlotFrom(int64_t origin, kv::Int128 x, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate) {
    if (!ValidRate(rateNum, rateDen)) return 0;
    const kv::Int128 den = static_cast<kv::Int128>(rateDen) * (specifyRefreshRate ? 2 : 1);
    return FirstSlotFrom(origin, x, den * kUnitsPerSecond, 2 * static_cast<kv::Int128>(rateNum));
}

// At 25/1 a frame counts as 400001 units, so the room is 800006 plus kFieldLead, or 1600008 plus
// kFieldLead with specifyRefreshRate. An invalid rate leaves no room.
bool LeavesRoomForSlots(int64_t time, int32_t rateNum, int32_t rateDen, bool specifyRefreshRate) {
    if (!ValidRate(rateNum, rateDen)) return false;
    // Two output frames of either timeline (a field frame under "Specify Refresh Rate" spans two
    // target periods), the field paths' lead of 8 ms, and a unit of rounding per slot.
    const kv::Int128 frame = static_cast<kv::Int128>(rateDen) * kUnitsPerSecond / rateNum + 1;
    const kv::Int128 room = frame * (specifyRefreshRate ? 4 : 2) + kFieldLead + 4;
    return static_cast<kv::Int128>(time) + room <= INT64_MAX;
}

bool IsTimelineBreak(int64_t previous, int64_t start) {
    // The distance in unsigned arithmetic is exact for any two 64-bit times.
    const uint64_t distance = start >= previous ? static_cast<uint64_t>(start) - static_cast<uint64_t>(previous)
                                                : static_cast<uint64_t>(previous) - static_cast<uint64_t>(start);
    // Jumps backwards count like jumps forwards, and a distance of exactly kMaxInputGap is not yet
    // a break.
    return distance > static_cast<uint64_t>(kMaxInputGap);
}

// Position of t between sh and sc, scaled to 0..kPhaseBase: halfway gives half of kPhaseBase.
// Times outside the interval are clamped to its ends, and equal end points give 0 rather than a
// division by zero.
int32_t InterpolationPhase(int64_t t, int64_t sh, int64_t sc) {
    if (sc == sh) return 0;
    const kv::Int128 p = (static_cast<kv::Int128>(t) - sh) * kPhaseBase / (static_cast<kv::Int128>(sc) - sh);
    if (p < 0) return 0;
    if (p > kPhaseBase) return kPhaseBase;
    return static_cast<int32_t>(p);
}

// Consumes the flag, so a second call for the same sample does not set the timeline up again.
bool OutputTimeline::TakeStart() {
    if (!timelineStarting) return false;
    timelineStarting = false;
    return true;
}

uint64_t OutputTimeline::StartFrames(int64_t start, bool align, kv::Int128 alignedFrom) {
    // The origin must be stored first, because FirstFrameFrom measures from it. Aligned at 25/1,
    // an alignedFrom of 733334 gives slot 2, at 800000.
    timelineOrigin = align ? 0 : start;
    return align ? FirstFrameFrom(alignedFrom) : 0;
}

void OutputTimeline::StartFields(int64_t start, bool align) {
    // Aligning moves the origin to 0 only for a negative start; otherwise the fields start at the
    // picture itself.
    timelineOrigin = align && start < 0 ? 0 : start;
    fieldIndex = 0;
}

// Hands the position over to the frame index. With two fields per frame, field 7 becomes frame 3
// with field 1 left over; a lone field 1 is no whole frame and stays where it is.
void OutputTimeline::ContinueAsFrames() {
    if (fieldIndex == 0) return;
    if (rate.oneFieldPerPeriod) {
        frameIndex = fieldIndex;
        fieldIndex = 0;
    } else if (fieldIndex > 1) {
        frameIndex = fieldIndex / 2;
        fieldIndex = fieldIndex % 2;
    }
}

// Reverses ContinueAsFrames: frame 3 with field 1 left over becomes field 7 again. A frameIndex of
// 0 leaves the field index alone.
void OutputTimeline::ContinueAsFields() {
    if (frameIndex == 0) return;
    fieldIndex = rate.oneFieldPerPeriod ? frameIndex : (fieldIndex % 2) + 2 * frameIndex;
    frameIndex = 0;
}

int64_t OutputTimeline::FrameTime(uint64_t k) const {
    return FrameSlotTime(timelineOrigin, k, rate.numerator, rate.denominator);
}

int64_t OutputTimeline::FrameDuration() const { return FrameSlotDuration(rate.numerator, rate.denominator); }

int64_t OutputTimeline::FieldTime(uint64_t m) const {
    return FieldSlotTime(timelineOrigin, m, rate.numerator, rate.denominator, rate.oneFieldPerPeriod);
}

int64_t OutputTimeline::ThreeFieldPeriods() const {
    // The qualification is needed: inside the class the plain name finds this member, not the free
    // function.
    return kvframerate::ThreeFieldPeriods(rate.numerator, rate.denominator, rate.oneFieldPerPeriod);
}

// The time of field 2 from origin 0: at 50/1 this is 200000, or 400000 with one field per period.
int64_t OutputTimeline::FieldFrameDuration() const {
    return FieldSlotTime(0, 2, rate.numerator, rate.denominator, rate.oneFieldPerPeriod);
}

uint64_t OutputTimeline::FirstFrameFrom(kv::Int128 x) const {
    return FirstFrameSlotFrom(timelineOrigin, x, rate.numerator, rate.denominator);
}

uint64_t OutputTimeline::FirstFieldFrom(kv::Int128 x) const {
    return FirstFieldSlotFrom(timelineOrigin, x, rate.numerator, rate.denominator, rate.oneFieldPerPeriod);
}

// Evens out alternating short and long gaps. State 3 expects a long gap next, state 2 a short one.
// For short, long, short the countdown runs 2, 1, 0, so the third gap is the first one changed.
// The picture between a long and a short gap is moved back by the same shift as sc in one call and
// as sh in the next, so its time stays consistent.
void ApplyCadenceCorrection(CadenceState* cadence, int64_t* sh, int64_t* sc) {
    const int64_t gap = *sc - *sh;
    int64_t shiftedHeld = *sh, shiftedNew = *sc;
    switch (cadence->state) {
    case 3:
        if (Near(gap, kCadenceLongGap)) {
            cadence->countdown -= 1;
            shiftedNew = *sc - kCadenceShift;
            cadence->state = 2;
        } else {
            // The countdown may still be 0 here, but neither shifted value was changed, so the
            // times pass through as they came. The next call starts counting afresh.
            cadence->state = 0;
        }
        break;
    case 2:
        if (Near(gap, kCadenceShortGap)) {
            cadence->countdown -= 1;
            shiftedHeld = *sh - kCadenceShift;
            cadence->state = 3;
        } else {
            cadence->state = 0;
        }
        break;
    default:
        if (Near(gap, kCadenceShortGap)) {
            cadence->countdown = 2;
            cadence->state = 3;
        } else if (Near(gap, kCadenceLongGap)) {
            cadence->countdown = 2;
            cadence->state = 2;
        } else {
            cadence->countdown = 3;
            cadence->state = 0;
        }
        break;
    }
    if (cadence->countdown <= 0) {
        *sh = shiftedHeld;
        *sc = shiftedNew;
        // Held at 0 while the pattern lasts, so it does not run further below zero.
        cadence->countdown = 0;
    }
}

// Bytes the planes really cover, with odd sizes rounded down for chroma: 5 x 3 takes 15 + 2 * 2 =
// 19 in YV12 and 30 otherwise. A size that is not positive gives 0, which CopyPicture refuses.
uint64_t PictureLayoutBytes(bool yv12, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    return yv12 ? w * h + 2 * ((w >> 1) * (h >> 1)) : w * h * 2;
}

void CopyPlaneLines(int32_t rows, const uint8_t* src, uint8_t* dst, ptrdiff_t dstStride, ptrdiff_t srcStride,
                    int32_t width) {
    if (rows <= 0 || width <= 0) return;
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst, src, static_cast<size_t>(width));
        dst += dstStride;
        src += srcStride;
    }
}

// Copies the top left area common to both pictures; a larger output keeps its old contents outside
// it. On false nothing has been written, neither pixels nor actualLength.
bool CopyPicture(const PictureView& out, const PictureView& in, int32_t* actualLength) {
    if (out.yv12 != in.yv12 || !out.data || !in.data) return false;
    const uint64_t outBytes = PictureLayoutBytes(out.yv12, out.width, out.height);
    const uint64_t inBytes = PictureLayoutBytes(in.yv12, in.width, in.height);
    // Both layouts must fit their buffers before any row is touched, and the output must also fit
    // the 32-bit length reported back.
    if (outBytes == 0 || inBytes == 0 || outBytes > out.size || inBytes > in.size || outBytes > INT32_MAX) return false;
    const int32_t w = in.width < out.width ? in.width : out.width;
    const int32_t h = in.height < out.height ? in.height : out.height;
    if (out.yv12) {
        CopyPlaneLines(h, in.data, out.data, out.width, in.width, w);
        const ptrdiff_t inLuma = static_cast<ptrdiff_t>(in.width) * in.height;
        const ptrdiff_t outLuma = static_cast<ptrdiff_t>(out.width) * out.height;
        const ptrdiff_t inChroma = static_cast<ptrdiff_t>(in.width >> 1) * (in.height >> 1);
        const ptrdiff_t outChroma = static_cast<ptrdiff_t>(out.width >> 1) * (out.height >> 1);
        // V follows luma, U follows V; both half width and half height.
        for (int plane = 0; plane < 2; ++plane) {
            CopyPlaneLines(h >> 1, in.data + inLuma + plane * inChroma, out.data + outLuma + plane * outChroma,
                           out.width >> 1, in.width >> 1, w >> 1);
        }
    } else {
        CopyPlaneLines(h, in.data, out.data, static_cast<ptrdiff_t>(out.width) * 2,
                       static_cast<ptrdiff_t>(in.width) * 2, w * 2);
    }
    // A YV12 sample announces w * h * 3 / 2 bytes, which for odd sizes is a little more than
    // its planes cover; never more than the buffer holds.
    uint64_t length = outBytes;
    if (out.yv12) {
        const uint64_t nominal = static_cast<uint64_t>(out.width) * static_cast<uint64_t>(out.height) * 3 / 2;
        // A 5 x 3 output has a nominal length of 22 and planes of 19 bytes: a 20-byte buffer
        // reports 19, one of 22 or more reports 22.
        length = nominal <= out.size && nominal <= INT32_MAX ? nominal : outBytes;
    }
    *actualLength = static_cast<int32_t>(length);
    return true;
}

}  // namespace kvframerate
