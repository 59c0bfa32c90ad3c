// A signed 128-bit integer for intermediate products of 64-bit times.
//
// 32-bit targets have no built-in 128-bit type, so every build uses this one
// and gets the same results: two's complement arithmetic modulo 2^128,
// division truncating toward zero, conversions to narrower integers keeping
// the low bits, exactly as the compilers' __int128 does where it exists.
#pragma once

#include <compare>
#include <cstdint>
#include <type_traits>

namespace kv {

class Int128 {
public:
    constexpr Int128() = default;
    // Any integer, sign-extended (signed types) or zero-extended (unsigned).
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr Int128(T v)  // NOLINT: implicit, as the built-in conversions are
        : m_lo(static_cast<uint64_t>(v)), m_hi(std::is_signed_v<T> && v < 0 ? ~uint64_t{0} : uint64_t{0}) {}

    static constexpr Int128 FromParts(uint64_t hi, uint64_t lo) {
        Int128 r;
        r.m_hi = hi;
        r.m_lo = lo;
        return r;
    }
    constexpr uint64_t High() const { return m_hi; }
    constexpr uint64_t Low() const { return m_lo; }

    // The low bits, as a conversion of __int128 to a narrower type gives them.
    template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
    constexpr explicit operator T() const {
        return static_cast<T>(m_lo);
    }

    friend constexpr Int128 operator+(Int128 a, Int128 b) {
        const uint64_t lo = a.m_lo + b.m_lo;
        return FromParts(a.m_hi + b.m_hi + (lo < a.m_lo ? 1 : 0), lo);
    }
    friend constexpr Int128 operator-(Int128 a) { return Int128{} - a; }
    friend constexpr Int128 operator-(Int128 a, Int128 b) {
        const uint64_t lo = a.m_lo - b.m_lo;
        return FromParts(a.m_hi - b.m_hi - (a.m_lo < b.m_lo ? 1 : 0), lo);
    }
    friend constexpr Int128 operator*(Int128 a, Int128 b) {
        Int128 r = MulWide(a.m_lo, b.m_lo);
        r.m_hi += a.m_hi * b.m_lo + a.m_lo * b.m_hi;
        return r;
    }
    // Truncates toward zero; the divisor must not be zero.
    friend constexpr Int128 operator/(Int128 a, Int128 b) {
        const bool negative = a.Negative() != b.Negative();
        const Int128 q = DivideMagnitudes(a.Magnitude(), b.Magnitude(), nullptr);
        return negative ? -q : q;
    }
    // Has the sign of the dividend; the divisor must not be zero.
    friend constexpr Int128 operator%(Int128 a, Int128 b) {
        Int128 rem;
        DivideMagnitudes(a.Magnitude(), b.Magnitude(), &rem);
        return a.Negative() ? -rem : rem;
    }
    Int128& operator+=(Int128 b) { return *this = *this + b; }
    Int128& operator-=(Int128 b) { return *this = *this - b; }
    Int128& operator*=(Int128 b) { return *this = *this * b; }
    Int128& operator/=(Int128 b) { return *this = *this / b; }

    friend constexpr bool operator==(Int128 a, Int128 b) { return a.m_hi == b.m_hi && a.m_lo == b.m_lo; }
    friend constexpr std::strong_ordering operator<=>(Int128 a, Int128 b) {
        const int64_t ah = static_cast<int64_t>(a.m_hi), bh = static_cast<int64_t>(b.m_hi);
        if (ah != bh) return ah <=> bh;
        return a.m_lo <=> b.m_lo;
    }

private:
    constexpr bool Negative() const { return (m_hi >> 63) != 0; }
    // |v| as an unsigned 128-bit pattern (the minimum keeps its pattern, which
    // read unsigned is its magnitude).
    constexpr Int128 Magnitude() const { return Negative() ? -*this : *this; }

    // The full product of two 64-bit words.
    static constexpr Int128 MulWide(uint64_t a, uint64_t b) {
        const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
        const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const uint64_t mid = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
        const uint64_t lo = (p00 & 0xFFFFFFFFu) | (mid << 32);
        const uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32);
        return FromParts(hi, lo);
    }

    // Unsigned division of two 128-bit patterns; the remainder into *rem.
    static constexpr Int128 DivideMagnitudes(Int128 n, Int128 d, Int128* rem) {
        if (n.m_hi == 0 && d.m_hi == 0) {
            if (rem != nullptr) *rem = Int128(n.m_lo % d.m_lo);
            return Int128(n.m_lo / d.m_lo);
        }
        Int128 q, r;
        for (int bit = 127; bit >= 0; --bit) {
            r = FromParts((r.m_hi << 1) | (r.m_lo >> 63), (r.m_lo << 1) | n.Bit(bit));
            if (!UnsignedLess(r, d)) {
                r = r - d;
                if (bit >= 64) {
                    q.m_hi |= uint64_t{1} << (bit - 64);
                } else {
                    q.m_lo |= uint64_t{1} << bit;
                }
            }
        }
        if (rem != nullptr) *rem = r;
        return q;
    }
    constexpr uint64_t Bit(int bit) const { return bit >= 64 ? (m_hi >> (bit - 64)) & 1 : (m_lo >> bit) & 1; }
    static constexpr bool UnsignedLess(Int128 a, Int128 b) {
        return a.m_hi != b.m_hi ? a.m_hi < b.m_hi : a.m_lo < b.m_lo;
    }

    uint64_t m_lo = 0;
    uint64_t m_hi = 0;
};

}  // namespace kv
