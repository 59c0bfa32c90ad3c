// How the filter turns a target frame duration into the rate of its output timeline, and which
// durations it takes. Plain constants and arithmetic, with no COM in sight, so that a host can
// include this header and predict exactly the rate a duration gives (to pick the duration that
// gives a wanted rate) while it meets the filter itself only through its interfaces.
#pragma once

#include <cstdint>

namespace kvframerate {

// The target frame duration of a new filter: 25 pictures per second.
constexpr int64_t kNewFilterFrameDuration = 400000;

// What a target duration of zero or less stands for (a cleared custom rate on the property
// page, say): 29.97 pictures per second.
constexpr int64_t kUnsetFrameDuration = 333667;

// Target durations the rate fraction can carry (1 <= numerator < 2^31); a setter brings a
// shorter or longer one into this range, the automatic configuration ignores it.
constexpr int64_t kMinFrameDuration = 5;
constexpr int64_t kMaxFrameDuration = 10000000000LL;

// A duration outside the range as a setter stores it; one of zero or less means unset.
constexpr int64_t ClampFrameDuration(int64_t duration) {
    if (duration <= 0) return kUnsetFrameDuration;
    if (duration < kMinFrameDuration) return kMinFrameDuration;
    if (duration > kMaxFrameDuration) return kMaxFrameDuration;
    return duration;
}

// The rate of the output timeline: numerator / denominator pictures per second.
struct TimelineRate {
    int32_t numerator;
    int32_t denominator;
};

// The broadcast rates whose durations keep their exact fractions; both roundings of the NTSC
// frame duration give the NTSC rate.
struct BroadcastRate {
    int64_t duration;
    TimelineRate rate;
};
constexpr BroadcastRate kBroadcastRates[] = {
    {166833, {60000, 1001}}, {333666, {30000, 1001}}, {333667, {30000, 1001}},
    {417083, {24000, 1001}}, {667333, {15000, 1001}},
};

// Any other duration d gives floor(kPlainRateScale / d) / kPlainRateDenominator: the rate in
// thousandths of a picture per second.
constexpr int32_t kPlainRateDenominator = 1000;
constexpr int64_t kPlainRateScale = 10000000LL * kPlainRateDenominator;

// The broadcast entry of a duration, or null for a duration the table does not list.
constexpr const BroadcastRate* BroadcastRateOf(int64_t duration) {
    for (const BroadcastRate& b : kBroadcastRates) {
        if (b.duration == duration) return &b;
    }
    return nullptr;
}

// The timeline rate of a duration within [kMinFrameDuration, kMaxFrameDuration]: the numerator
// then lies in [1, 2 * 10^9].
constexpr TimelineRate TimelineRateFor(int64_t duration) {
    const BroadcastRate* b = BroadcastRateOf(duration);
    return b != nullptr ? b->rate
                        : TimelineRate{static_cast<int32_t>(kPlainRateScale / duration), kPlainRateDenominator};
}

// True for a duration the broadcast table gives its own fraction.
constexpr bool IsBroadcastDuration(int64_t duration) { return BroadcastRateOf(duration) != nullptr; }

}  // namespace kvframerate
