// Interlaced YV12 pictures made of known fields, and readers that tell which input field each
// output field came from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <platform/graph.h>

#include "FieldModel.h"
#include "FilterTestTypes.h"

namespace fieldtest {

using kv::graph::ReceivedSample;
using kv::graph::SourcePicture;

constexpr DWORD kBobOnly = AMINTERLACE_IsInterlaced;                                         // 0x01
constexpr DWORD kBobOrWeave = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;  // 0x81

inline CMediaType InterlacedYv12(LONG w, LONG h, DWORD flags = kBobOnly) {
    kvtest::VideoTypeDesc s;
    s.vih2 = true;
    s.width = w;
    s.height = h;
    s.interlaceFlags = flags;
    return kvtest::MakeVideoType(s);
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

// Rows of parity `parity` of every plane of an output picture equal those rows of an input picture.
inline bool SameField(const ReceivedSample& s, const std::vector<BYTE>& in, const Planes& g, int parity) {
    return FieldCopied(s.bytes, parity, in, parity, g);
}

}  // namespace fieldtest
