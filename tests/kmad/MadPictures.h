// Guarded YV12 pictures for whole-field tests of kmad, their field views, and
// a plain reference of the spatial estimate.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "MadTestSupport.h"
#include "kdeint/DeintTestSupport.h"

namespace madtest {

using Rows = std::vector<std::vector<uint8_t>>;

// A YV12 picture whose planes each lie against inaccessible pages.
struct Pic {
    int32_t w, h, stride;
    deinttest::Picture pic;
    Pic(int32_t w_, int32_t h_, int32_t stride_, bool tail = true)
        : w(w_), h(h_), stride(stride_), pic(kDeintFourccYV12, w_, h_, stride_, tail) {}
    // Plane 0 luma, 1 the first chroma plane (V), 2 the second (U).
    const deinttest::GuardedPlane& plane(int p) const { return pic.plane(p == 0 ? 0 : p == 1 ? 2 : 1); }
    // The wrapped picture stores the two chroma planes in the opposite order, so indices 1 and 2
    // are swapped here exactly as in plane().
    uint8_t* base(int p) const { return pic.ptr(p == 0 ? 0 : p == 1 ? 2 : 1); }
    // The field of one parity (0 top, 1 bottom).
    MadFieldView Field(int parity) const {
        // Chroma rows lie half a luma stride apart, and the view carries just the doubled luma
        // stride. With stride 64 the bottom field starts at luma byte 64 and chroma byte 32, and
        // the view's stride is 128.
        const int32_t cs = stride >> 1;
        return {base(0) + (parity ? stride : 0), base(1) + (parity ? cs : 0), base(2) + (parity ? cs : 0), 2 * stride};
    }
    MadFieldView Whole() const { return {base(0), base(1), base(2), stride}; }
    Rows PlaneRows(int p) const { return plane(p).Rows(); }
    void SetPlane(int p, const Rows& rows) const { plane(p).SetRows(rows); }
    bool Intact() const { return pic.Intact(); }
};

// Of five rows, parity 0 gives rows 0, 2 and 4, parity 1 gives rows 1 and 3.
inline Rows FieldRows(const Rows& plane, int parity) {
    Rows f;
    for (size_t r = size_t(parity); r < plane.size(); r += 2) f.push_back(plane[r]);
    return f;
}

// Reference of the spatial estimate of the missing field from kept field rows
// K (luma: fh rows used; chroma: fh >> 1 rows).
inline int RefDirection(const Rows& k, int y0, int x0, int reach) {
    // Compares seven pairs of neighbouring kept rows, the upper shifted by d and the lower by -d.
    // Squaring each pair's sum lets one badly matching pair outweigh several slightly bad ones. A
    // shift beyond reach would read outside the row, so it gets the largest cost instead.
    auto cost = [&](int d) -> int64_t {
        if (std::abs(d) > reach) return INT64_MAX;
        int64_t c = 0;
        for (int r = 0; r < 7; ++r) {
            int64_t s = 0;
            for (int x = 0; x < 16; ++x)
                s += std::abs(k[size_t(y0 + r)][size_t(x0 + x + d)] - k[size_t(y0 + r + 1)][size_t(x0 + x - d)]);
            c += s * s;
        }
        return c;
    };
    const int64_t c0 = cost(0);
    if (c0 < 50) return 0;
    const int64_t cp = cost(1), cm = cost(-1);
    // Directions 1 and -1 are out of reach together, and then both exceed c0 and return here,
    // which keeps INT64_MAX out of the doubling at the end.
    if (cp > c0 && cm > c0) return 0;
    const int side = cp < cm ? 1 : -1;
    const int64_t base = side > 0 ? cp : cm;
    int choice = side;
    int64_t best = base;
    // Both longer steps are compared with the cost of step 1, not with the best so far. With costs
    // 100, 60 and 80 for steps 1 to 3, the choice ends at step 3 with best 80.
    for (int s = 2; s <= 3; ++s)
        if (cost(side * s) < base) {
            choice = side * s;
            best = cost(side * s);
        }
    // A slanted direction must cost at most half of the vertical one: for c0 = 100 a best of 50
    // stays, 51 falls back to 0.
    return 2 * best > c0 ? 0 : choice;
}

// Tiles cover 16 pixels by 8 field rows, and the last column and row are moved back to end at the
// field edge. At w = 100 the seventh tile starts at 84 and overwrites part of the sixth, which
// starts at 80, so the tile order matters.
inline Rows RefSpatialLuma(const Rows& k, int w, int h, bool kept_top) {
    const int fh = h >> 1, cols = (w + 15) >> 4, trows = (h + 15) >> 4;
    Rows est(static_cast<size_t>(fh), std::vector<uint8_t>(static_cast<size_t>(w)));
    for (int ty = 0; ty < trows; ++ty) {
        const int y0 = ty == trows - 1 ? fh - 8 : 8 * ty;
        for (int tx = 0; tx < cols; ++tx) {
            const int x0 = tx == cols - 1 ? w - 16 : 16 * tx;
            const int reach = std::min(x0, w - 16 - x0);
            const int d = (tx == 0 || tx == cols - 1) ? 0 : RefDirection(k, y0, x0, reach);
            for (int r = 0; r < 8; ++r) {
                const int y = y0 + r;
                for (int x = 0; x < 16; ++x) {
                    int v;
                    // With the top field kept, missing row y lies between kept rows y and y + 1;
                    // with the bottom field kept, between y - 1 and y. The one row lacking a
                    // neighbour copies the other.
                    if (kept_top)
                        v = y == fh - 1
                                ? k[size_t(y)][size_t(x0 + x)]
                                : (k[size_t(y)][size_t(x0 + x + d)] + k[size_t(y + 1)][size_t(x0 + x - d)] + 1) >> 1;
                    else
                        v = y == 0 ? k[0][size_t(x0 + x)]
                                   : (k[size_t(y - 1)][size_t(x0 + x + d)] + k[size_t(y)][size_t(x0 + x - d)] + 1) >> 1;
                    est[size_t(y)][size_t(x0 + x)] = uint8_t(v);
                }
            }
        }
    }
    return est;
}

// Chroma has no direction search: each missing row is the rounded vertical average, so 10 and 13
// give 12, and the edge row is a copy.
inline Rows RefSpatialChroma(const Rows& k, int cw, int n, bool kept_top) {
    Rows est(static_cast<size_t>(n), std::vector<uint8_t>(static_cast<size_t>(cw)));
    for (int j = 0; j < n; ++j)
        for (int x = 0; x < cw; ++x) {
            if (kept_top)
                est[size_t(j)][size_t(x)] =
                    j == n - 1 ? k[size_t(j)][size_t(x)]
                               : uint8_t((k[size_t(j)][size_t(x)] + k[size_t(j + 1)][size_t(x)] + 1) >> 1);
            else
                est[size_t(j)][size_t(x)] =
                    j == 0 ? k[0][size_t(x)]
                           : uint8_t((k[size_t(j - 1)][size_t(x)] + k[size_t(j)][size_t(x)] + 1) >> 1);
        }
    return est;
}

// Content with edges in several directions plus noise, so that tiles choose
// directions other than 0.
inline void FillTextured(const Pic& p, Rng& rng, int shift = 0) {
    for (int pl = 0; pl < 3; ++pl) {
        const deinttest::GuardedPlane& g = p.plane(pl);
        for (int32_t r = 0; r < g.rows(); ++r)
            for (int32_t x = 0; x < g.width(); ++x) {
                // Strips 24 pixels wide slant by -1, 0 or 1 pixel per row in turn. shift moves the
                // stripes to the left while the strip borders stay in place.
                const int band = ((x + shift + r * ((x / 24) % 3 - 1)) / 5) & 1;
                g.row(r)[x] = uint8_t(band * 150 + 40 + int(rng.Below(20)));
            }
    }
}

}  // namespace madtest
