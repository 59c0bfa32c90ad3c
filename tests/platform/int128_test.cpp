// kv::Int128 against the compiler's __int128: every operation on edge values
// and on random values of every width gives the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "platform/int128.h"

namespace {

using kv::Int128;
using Native = __int128;

// Joins the halves as unsigned, so a set top bit shifts without signed overflow; the last cast
// reads the 128 bits as two's complement. A high half of all ones with a low half of
// 0xFFFFFFFFFFFFFFFB gives -5.
Native ToNative(Int128 v) { return static_cast<Native>((static_cast<unsigned __int128>(v.High()) << 64) | v.Low()); }
Int128 FromNative(Native v) {
    const auto u = static_cast<unsigned __int128>(v);
    // The narrowing cast keeps the low 64 bits, so -1 becomes two halves of all ones.
    return Int128::FromParts(static_cast<uint64_t>(u >> 64), static_cast<uint64_t>(u));
}

// Wrapping arithmetic on the native type (its signed overflow is undefined).
Native Add(Native a, Native b) {
    // Unsigned addition wraps modulo 2^128: kMax + 1 gives kMin.
    return static_cast<Native>(static_cast<unsigned __int128>(a) + static_cast<unsigned __int128>(b));
}
Native Sub(Native a, Native b) {
    return static_cast<Native>(static_cast<unsigned __int128>(a) - static_cast<unsigned __int128>(b));
}
Native Mul(Native a, Native b) {
    // The low 128 bits of a product are the same for signed and unsigned operands, so -2 times 3
    // still gives -6.
    return static_cast<Native>(static_cast<unsigned __int128>(a) * static_cast<unsigned __int128>(b));
}

// Only bit 127 is set, which reads as -2^127 in the signed type.
constexpr Native kMin = static_cast<Native>(static_cast<unsigned __int128>(1) << 127);
constexpr Native kMax = ~kMin;

std::vector<Native> EdgeValues() {
    std::vector<Native> v = {0,
                             1,
                             -1,
                             2,
                             -2,
                             3,
                             7,
                             -7,
                             1024,
                             10000000,
                             -10000000,
                             INT32_MAX,
                             INT32_MIN,
                             UINT32_MAX,
                             INT64_MAX,
                             INT64_MIN,
                             static_cast<Native>(UINT64_MAX),
                             kMax,
                             kMin,
                             kMin + 1,
                             kMax - 1};
    // s runs 31, 36 and so on to 126, with 61 and 66 on either side of the 64-bit half boundary.
    // Stopping at 126 keeps the shifted value positive.
    for (int s = 31; s <= 126; s += 5) {
        v.push_back(static_cast<Native>(1) << s);
        v.push_back(-(static_cast<Native>(1) << s));
        v.push_back((static_cast<Native>(1) << s) - 1);
    }
    return v;
}

std::vector<Native> RandomValues(size_t n) {
    std::mt19937_64 rng(20261229);
    std::vector<Native> v;
    for (size_t i = 0; i < n; ++i) {
        const unsigned __int128 bits = (static_cast<unsigned __int128>(rng()) << 64) | rng();
        const int width = 1 + static_cast<int>(rng() % 128);  // values of every magnitude
        // Width 128 is handled apart because shifting by the full width is undefined; width 3
        // gives the mask 7.
        Native x = static_cast<Native>(width == 128 ? bits : bits & ((static_cast<unsigned __int128>(1) << width) - 1));
        // Sub wraps, so negating kMin is defined here too.
        if (rng() & 1) x = Sub(0, x);
        v.push_back(x);
    }
    return v;
}

// A failed ASSERT leaves only this helper, so the callers' loops go on to the next pair. A zero
// divisor is allowed and skips just the division checks.
void ExpectSame(Native a, Native b) {
    const Int128 x = FromNative(a), y = FromNative(b);
    ASSERT_EQ(ToNative(x + y), Add(a, b));
    ASSERT_EQ(ToNative(x - y), Sub(a, b));
    ASSERT_EQ(ToNative(x * y), Mul(a, b));
    ASSERT_EQ(ToNative(-x), Sub(0, a));
    ASSERT_EQ(x == y, a == b);
    ASSERT_EQ(x < y, a < b);
    ASSERT_EQ(x > y, a > b);
    ASSERT_EQ(x <= y, a <= b);
    ASSERT_EQ(static_cast<int64_t>(x), static_cast<int64_t>(a));
    ASSERT_EQ(static_cast<int32_t>(x), static_cast<int32_t>(a));
    if (b != 0 && !(a == kMin && b == -1)) {  // the native quotient overflows there
        // Native division truncates toward zero and the remainder takes the dividend's sign: -7 /
        // 2 is -3, remainder -1.
        ASSERT_EQ(ToNative(x / y), a / b);
        ASSERT_EQ(ToNative(x % y), a % b);
    }
}

TEST(Int128, MatchesNativeOnEdgeValues) {
    const std::vector<Native> edges = EdgeValues();
    for (Native a : edges) {
        // Both orders of each pair are run, since subtraction, ordering and division are not
        // symmetric.
        for (Native b : edges) ExpectSame(a, b);
    }
}

TEST(Int128, MatchesNativeOnRandomValues) {
    const std::vector<Native> values = RandomValues(4000);
    for (size_t i = 0; i + 1 < values.size(); ++i) ExpectSame(values[i], values[i + 1]);
    // Random dividends over small divisors, as the timelines divide.
    std::mt19937_64 rng(7);
    // The divisor lies in 1 to 200000, so the division checks are never skipped.
    for (Native a : values) ExpectSame(a, static_cast<Native>(1 + rng() % 200000));
}

TEST(Int128, ConvertsFromEveryIntegerWidth) {
    EXPECT_EQ(ToNative(Int128(int32_t{-5})), -5);
    EXPECT_EQ(ToNative(Int128(uint32_t{0xFFFFFFFFu})), static_cast<Native>(0xFFFFFFFFu));
    EXPECT_EQ(ToNative(Int128(INT64_MIN)), static_cast<Native>(INT64_MIN));
    EXPECT_EQ(ToNative(Int128(UINT64_MAX)), static_cast<Native>(UINT64_MAX));
    EXPECT_EQ(ToNative(Int128(int16_t{-1}) * 3 + 1), -2);
}

// The timelines' typical product: slot index times duration over a rate.
TEST(Int128, TimelineProductsMatchNative) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits spreads n over all magnitudes instead of mostly huge values.
        const uint64_t n = rng() >> (rng() % 64);
        const int32_t den = static_cast<int32_t>(1 + rng() % INT32_MAX);
        const int32_t num = static_cast<int32_t>(1 + rng() % INT32_MAX);
        // n is below 2^64, den below 2^31 and 10000000 below 2^24, so the product stays under
        // 2^119 and the native side cannot overflow.
        const Native expect = static_cast<Native>(n) * den * 10000000 / num;
        ASSERT_EQ(ToNative(Int128(n) * den * 10000000 / num), expect);
    }
}

}  // namespace
