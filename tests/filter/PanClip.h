// Photograph-like test clips for the Interpolate path: textured YV12 pictures panned by given
// steps, and the motion-compensated engine driven on them as the filter drives it.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <MCFrameInterpolation.h>

namespace kvtest {

using Picture = std::vector<uint8_t>;

inline uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// Smooth value noise of several octaves: texture in every window, as a photograph has.
inline double Texture(int32_t x, int32_t y, uint32_t seed) {
    double v = 0, amplitude = 60;
    for (int32_t cell = 16; cell >= 2; cell /= 2, amplitude *= 0.6) {
        const int32_t gx = x / cell, gy = y / cell;
        const double fx = static_cast<double>(x % cell) / cell, fy = static_cast<double>(y % cell) / cell;
        auto at = [&](int32_t a, int32_t b) { return static_cast<double>(Hash(a, b, seed + cell) & 255) / 127.5 - 1; };
        const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
        const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
        v += amplitude * (top * (1 - fy) + bottom * fy);
    }
    return v;
}

inline uint8_t Level(double v) { return static_cast<uint8_t>(std::lround(std::fmin(235, std::fmax(16, 128 + v)))); }

// A YV12 picture (luma, V, U) of the texture seen from (ox, 0).
inline Picture TexturePicture(int32_t w, int32_t h, int32_t ox) {
    Picture p(static_cast<size_t>(w) * h * 3 / 2);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) p[static_cast<size_t>(y) * w + x] = Level(Texture(x + ox, y, 1));
    uint8_t* v = p.data() + static_cast<size_t>(w) * h;
    uint8_t* u = v + static_cast<size_t>(w / 2) * (h / 2);
    for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = 0; x < w / 2; ++x) {
            v[static_cast<size_t>(y) * (w / 2) + x] = Level(0.3 * Texture(x + ox / 2, y, 2));
            u[static_cast<size_t>(y) * (w / 2) + x] = Level(0.3 * Texture(x + ox / 2, y, 3));
        }
    return p;
}

// The texture panned by steps[k] pixels from picture k to picture k + 1.
inline std::vector<Picture> Pan(int32_t w, int32_t h, const std::vector<int32_t>& steps) {
    std::vector<Picture> clip;
    int32_t ox = 0;
    clip.push_back(TexturePicture(w, h, ox));
    for (int32_t step : steps) clip.push_back(TexturePicture(w, h, ox += step));
    return clip;
}

inline void Planes(const Picture& p, int32_t w, int32_t h, uint8_t* planes[3]) {
    uint8_t* b = const_cast<uint8_t*>(p.data());
    planes[0] = b;
    planes[1] = b + static_cast<size_t>(w) * h;
    planes[2] = planes[1] + static_cast<size_t>(w / 2) * (h / 2);
}

// The picture the motion-compensated engine gives at phase num / 1024 of pair (earlier, later);
// with kMcfiEstimateOnly it only takes the pair's motion in.
inline Picture MotionCompensatedAt(mcfi::McfiContext* engine, const Picture& earlier, const Picture& later, int32_t w,
                                   int32_t h, int32_t num, int32_t index, uint32_t flags = 0) {
    Picture out(earlier.size());
    auto describe = [&](const Picture& p) {
        uint8_t* planes[3];
        Planes(p, w, h, planes);
        mcfi::PictureDesc d = {};
        d.planes[0] = planes[0];
        d.planes[1] = planes[2];
        d.planes[2] = planes[1];
        d.stride = w;
        d.fourcc = mcfi::kFourccYV12;
        return d;
    };
    const mcfi::PictureDesc first = describe(later), second = describe(earlier);
    mcfi::PictureDesc output = describe(out);
    EXPECT_EQ(mcfi::McfiProcessFrame(engine, &first, &second, &output, num, 1024, index, flags,
                                     mcfi::kMcfiQuarterPixel),
              mcfi::kMcfiOk);
    return out;
}

}  // namespace kvtest
