// Plain models of the field paths' output, with nothing of the platform: the geometry of a YV12
// picture, pictures made of flat fields, the field timeline, and the Interpolate path's choice of
// input fields for every output field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fieldtest {

// Plane geometry of a YV12 picture (V after luma, then U).
struct Planes {
    int32_t w, h;
    size_t Luma() const { return static_cast<size_t>(w) * h; }
    size_t Chroma() const { return static_cast<size_t>(w / 2) * (h / 2); }
    size_t Bytes() const { return Luma() + 2 * Chroma(); }
    // Offset of row r of plane p (0 luma, 1 V, 2 U).
    size_t Row(int p, int32_t r) const {
        if (p == 0) return static_cast<size_t>(r) * w;
        return Luma() + (p == 2 ? Chroma() : 0) + static_cast<size_t>(r) * (w / 2);
    }
    int32_t Rows(int p) const { return p == 0 ? h : h / 2; }
    int32_t Width(int p) const { return p == 0 ? w : w / 2; }
};

// Values of a picture whose every field is flat: picture k's top field and bottom field each
// carry one value per plane, all distinct for k < 15. Fields of one parity differ by 16 from
// picture to picture, so the edge-adaptive deinterlacer sees motion everywhere and fills a
// missing field from the kept one alone.
inline uint8_t FlatValue(int k, int parity, int plane) {
    return static_cast<uint8_t>(16 + 16 * k + (parity != 0 ? 0 : 8) + plane);
}

inline std::vector<uint8_t> FlatFieldPicture(const Planes& g, int k) {
    std::vector<uint8_t> b(g.Bytes());
    for (int p = 0; p < 3; ++p)
        for (int32_t r = 0; r < g.Rows(p); ++r)
            std::fill_n(b.begin() + static_cast<ptrdiff_t>(g.Row(p, r)), g.Width(p),
                        FlatValue(k, (r & 1) == 0 ? 1 : 0, p));
    return b;
}

// An input field: picture and parity (1 the top field, the even rows), or (-1, -1) for none.
struct FieldSource {
    int picture = -1;
    int parity = -1;
    bool operator==(const FieldSource& o) const { return picture == o.picture && parity == o.parity; }
};

// Field slot m: floor(m * fieldDen * 10^7 / (2 * num)).
inline int64_t FieldTime(uint64_t m, int64_t num, int64_t den) {
    return static_cast<int64_t>(static_cast<__int128>(m) * den * 10000000 / (2 * num));
}

// The field engine's luma between two flat fields a (earlier) and b at t = time * 256 / base: a
// blend of weight t on the later field, truncated.
inline int FlatBlend(int a, int b, int64_t time, int64_t base) {
    const int64_t t = std::clamp<int64_t>(time * 256 / base, 0, 255);
    return static_cast<int>((b * t + a * (256 - t)) >> 8);
}

struct PlannedField {
    FieldSource a, b;    // earlier and later input field of the pair
    int64_t time, base;  // instant from a, distance of the pair
    bool copy;           // the pair is too far apart: a copied
    int parity;          // output parity
};

// The Interpolate path's choice for every output field, with pictures at `starts`, all flagged
// alike.
inline std::vector<PlannedField> PlanInterpolate(const std::vector<int64_t>& starts, bool tff, int64_t num,
                                                 int64_t den) {
    std::vector<PlannedField> plan;
    const int first = tff ? 1 : 0;
    const int64_t framePeriod = FieldTime(2, num, den);
    uint64_t m = 0;
    for (size_t k = 1; k < starts.size(); ++k) {
        const int64_t sh = starts[k - 1], s = starts[k];
        const int64_t mid = sh + (s - sh) / 2;
        for (; FieldTime(m, num, den) < s; ++m) {
            const int64_t t = FieldTime(m, num, den);
            PlannedField f;
            const int held = static_cast<int>(k - 1);
            if (t < mid) {
                f.a = {held, first};
                f.b = {held, 1 - first};
                f.time = t - sh;
                f.base = mid - sh;
            } else {
                f.a = {held, 1 - first};
                f.b = {static_cast<int>(k), first};
                f.time = t - mid;
                f.base = s - mid;
            }
            f.copy = f.base > framePeriod;
            f.parity = (m & 1) == 0 ? first : 1 - first;
            plan.push_back(f);
        }
    }
    return plan;
}

// Every luma byte of the output field equals `value`, but for the field's last row, which the
// engine composes from the rows beside the picture's bottom edge.
inline bool LumaFieldIs(const std::vector<uint8_t>& bytes, const Planes& g, int parity, int value, std::string* why) {
    if (bytes.size() < g.Bytes()) {
        *why = "short picture";
        return false;
    }
    for (int32_t r = parity != 0 ? 0 : 1; r < g.h - 2; r += 2)
        for (int32_t x = 0; x < g.w; ++x) {
            const int got = bytes[g.Row(0, r) + static_cast<size_t>(x)];
            if (got != value) {
                *why = "row " + std::to_string(r) + " column " + std::to_string(x) + ": " + std::to_string(got) +
                       " instead of " + std::to_string(value);
                return false;
            }
        }
    return true;
}

// The rows of parity `outParity` of every plane of `out` are the rows of parity `inParity` of
// `in`, in order: a field copied whole into a field of either parity.
inline bool FieldCopied(const std::vector<uint8_t>& out, int outParity, const std::vector<uint8_t>& in, int inParity,
                        const Planes& g) {
    if (out.size() < g.Bytes() || in.size() < g.Bytes()) return false;
    const int32_t outFirst = outParity != 0 ? 0 : 1, inFirst = inParity != 0 ? 0 : 1;
    for (int p = 0; p < 3; ++p)
        for (int32_t j = 0; 2 * j + std::max(outFirst, inFirst) < g.Rows(p); ++j) {
            const auto o = out.begin() + static_cast<ptrdiff_t>(g.Row(p, 2 * j + outFirst));
            if (!std::equal(o, o + g.Width(p), in.begin() + static_cast<ptrdiff_t>(g.Row(p, 2 * j + inFirst))))
                return false;
        }
    return true;
}

}  // namespace fieldtest
