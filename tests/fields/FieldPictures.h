// Interlaced YV12 pictures made of known fields, and readers that tell which input field each
// output field came from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <platform/graph.h>

#include "FilterTestTypes.h"

namespace fieldtest {


using kv::graph::ReceivedSample;
using kv::graph::SourcePicture;

constexpr DWORD kBobOnly = AMINTERLACE_IsInterlaced;                                   // 0x01
constexpr DWORD kBobOrWeave = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;  // 0x81

inline CMediaType InterlacedYv12(LONG w, LONG h, DWORD flags = kBobOnly) {
    kvtest::VideoTypeDesc s;
    s.vih2 = true;
    s.width = w;
    s.height = h;
    s.interlaceFlags = flags;
    return kvtest::MakeVideoType(s);
}

// Plane geometry of a YV12 picture (V after luma, then U).
struct Planes {
    LONG w, h;
    size_t Luma() const { return static_cast<size_t>(w) * h; }
    size_t Chroma() const { return static_cast<size_t>(w / 2) * (h / 2); }
    size_t Bytes() const { return Luma() + 2 * Chroma(); }
    // Offset of row r of plane p (0 luma, 1 V, 2 U).
    size_t Row(int p, LONG r) const {
        if (p == 0) return static_cast<size_t>(r) * w;
        return Luma() + (p == 2 ? Chroma() : 0) + static_cast<size_t>(r) * (w / 2);
    }
    LONG Rows(int p) const { return p == 0 ? h : h / 2; }
    LONG Width(int p) const { return p == 0 ? w : w / 2; }
};

// Values of a picture whose every field is flat: picture k's top field and bottom field each
// carry one value per plane, all distinct for k < 15. Fields of one parity differ by 16 from
// picture to picture, so the edge-adaptive deinterlacer sees motion everywhere and fills a
// missing field from the kept one alone.
inline BYTE FlatValue(int k, int parity, int plane) {
    return static_cast<BYTE>(16 + 16 * k + (parity != 0 ? 0 : 8) + plane);
}

inline std::vector<BYTE> FlatFieldPicture(const Planes& g, int k) {
    std::vector<BYTE> b(g.Bytes());
    for (int p = 0; p < 3; ++p)
        for (LONG r = 0; r < g.Rows(p); ++r)
            std::fill_n(b.begin() + static_cast<ptrdiff_t>(g.Row(p, r)), g.Width(p),
                        FlatValue(k, (r & 1) == 0 ? 1 : 0, p));
    return b;
}

inline std::vector<BYTE> RandomPicture(const Planes& g, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<BYTE> b(g.Bytes());
    for (BYTE& v : b) v = static_cast<BYTE>(rng() >> 24);
    return b;
}

inline SourcePicture Picture(std::vector<BYTE> bytes, REFERENCE_TIME start, REFERENCE_TIME stop, bool tff,
                             bool weave = false) {
    SourcePicture p;
    p.bytes = std::move(bytes);
    p.start = start;
    p.stop = stop;
    p.typeSpecificFlags = (tff ? AM_VIDEO_FLAG_FIELD1FIRST : 0u) | (weave ? AM_VIDEO_FLAG_WEAVE : 0u);
    return p;
}

// The input field a flat output field shows: picture and parity, or (-1, -1) when the rows of
// that parity are not all one flat input field in all three planes.
struct FieldSource {
    int picture = -1;
    int parity = -1;
    bool operator==(const FieldSource& o) const { return picture == o.picture && parity == o.parity; }
};

inline FieldSource FlatSourceOf(const ReceivedSample& s, const Planes& g, int outParity) {
    if (s.bytes.size() < g.Bytes()) return {};
    const BYTE v = s.bytes[g.Row(0, outParity != 0 ? 0 : 1)];
    if (v < 16) return {};
    FieldSource f{(v - 16) / 16, ((v - 16) % 16) == 0 ? 1 : 0};
    if (((v - 16) % 16) != 0 && ((v - 16) % 16) != 8) return {};
    for (int p = 0; p < 3; ++p)
        for (LONG r = outParity != 0 ? 0 : 1; r < g.Rows(p); r += 2)
            for (LONG x = 0; x < g.Width(p); ++x)
                if (s.bytes[g.Row(p, r) + static_cast<size_t>(x)] != FlatValue(f.picture, f.parity, p)) return {};
    return f;
}

// Rows of parity `parity` of plane p of an output picture equal those rows of an input picture.
inline bool SameField(const ReceivedSample& s, const std::vector<BYTE>& in, const Planes& g, int parity) {
    if (s.bytes.size() < g.Bytes() || in.size() < g.Bytes()) return false;
    for (int p = 0; p < 3; ++p)
        for (LONG r = parity != 0 ? 0 : 1; r < g.Rows(p); r += 2)
            for (LONG x = 0; x < g.Width(p); ++x)
                if (s.bytes[g.Row(p, r) + static_cast<size_t>(x)] != in[g.Row(p, r) + static_cast<size_t>(x)])
                    return false;
    return true;
}

// Field slot m: floor(m * fieldDen * 10^7 / (2 * num)).
inline REFERENCE_TIME FieldTime(uint64_t m, int64_t num, int64_t den) {
    return static_cast<REFERENCE_TIME>(static_cast<__int128>(m) * den * 10000000 / (2 * num));
}

}  // namespace fieldtest
