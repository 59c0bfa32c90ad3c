// The scenes the quality programs render, and how a picture is scored against one: value noise
// of several octaves with the falling spectrum of a photograph (continuous, so it renders at any
// sub-pixel position and instant), and a textured object moving over a still background.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kvbench {

inline uint32_t Hash(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Value noise on a lattice of `cell` pixels with smooth (cubic) steps between lattice values, in
// -1 .. 1: summed over octaves it has the falling spectrum of a photograph, without pixel grain.
inline double Noise(double x, double y, double cell, uint32_t seed) {
    const double gx = std::floor(x / cell), gy = std::floor(y / cell);
    double fx = x / cell - gx, fy = y / cell - gy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto at = [&](double a, double b) {
        return static_cast<double>(Hash(static_cast<int32_t>(a), static_cast<int32_t>(b), seed) & 1023) / 511.5 - 1;
    };
    const double top = at(gx, gy) * (1 - fx) + at(gx + 1, gy) * fx;
    const double bottom = at(gx, gy + 1) * (1 - fx) + at(gx + 1, gy + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

inline double Photo(double x, double y, uint32_t seed) {
    double v = 0, amplitude = 1;
    for (double cell = 96; cell >= 3; cell /= 2, amplitude *= 0.6) v += amplitude * Noise(x, y, cell, seed + 17);
    return v;
}

inline uint8_t Clamp(double v) { return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// A YV12 picture (luma, then V, then U) from full-resolution luma and chroma values; each chroma
// sample is the mean of its 2x2 positions.
inline std::vector<uint8_t> PackYv12(int32_t w, int32_t h, const std::vector<double>& luma,
                                     const std::vector<double>& u, const std::vector<double>& v) {
    std::vector<uint8_t> p(static_cast<size_t>(w) * h * 3 / 2);
    for (size_t i = 0; i < luma.size(); ++i) p[i] = Clamp(luma[i]);
    uint8_t* vPlane = p.data() + luma.size();
    uint8_t* uPlane = vPlane + static_cast<size_t>(w / 2) * (h / 2);
    for (int32_t y = 0; y < h / 2; ++y)
        for (int32_t x = 0; x < w / 2; ++x) {
            const size_t a = static_cast<size_t>(2 * y) * w + 2 * x, b = a + w;
            const size_t c = static_cast<size_t>(y) * (w / 2) + x;
            uPlane[c] = Clamp((u[a] + u[a + 1] + u[b] + u[b + 1]) / 4);
            vPlane[c] = Clamp((v[a] + v[a + 1] + v[b] + v[b + 1]) / 4);
        }
    return p;
}

// The scene: a still background, and over it a rectangular object whose texture moves with it;
// its edges are covered by area, so sub-pixel positions render as a camera would see them.
class Scene {
public:
    Scene(int32_t w, int32_t h) : w_(w), h_(h), objectW_(w / 4.5), objectH_(h / 4.8) {
        background_.resize(static_cast<size_t>(w) * h);
        backU_.resize(background_.size());
        backV_.resize(background_.size());
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y) * w + x;
                background_[i] = 118 + 52 * Photo(x, y, 1);
                backU_[i] = 128 + 14 * Photo(x, y, 2);
                backV_[i] = 128 + 14 * Photo(x, y, 3);
            }
    }

    // The YV12 picture at time t (input pictures apart) for an object moving `speed` pixels
    // per picture to the right and a quarter of that downwards.
    std::vector<uint8_t> Render(double t, double speed) const {
        const double ox = w_ / 16.0 + speed * t, oy = h_ / 3.0 + speed * t / 4;
        std::vector<double> luma(static_cast<size_t>(w_) * h_), u(luma.size()), v(luma.size());
        for (int32_t y = 0; y < h_; ++y)
            for (int32_t x = 0; x < w_; ++x) {
                const size_t i = static_cast<size_t>(y) * w_ + x;
                // Part of the pixel the object covers: the product of its overlaps in x and y.
                const double cx = std::max(0.0, std::min(x + 1.0, ox + objectW_) - std::max<double>(x, ox));
                const double cy = std::max(0.0, std::min(y + 1.0, oy + objectH_) - std::max<double>(y, oy));
                const double cover = std::min(1.0, cx) * std::min(1.0, cy);
                // The object's own texture, fixed to it (sampled at the pixel's centre).
                const double px = x + 0.5 - ox, py = y + 0.5 - oy;
                const double object = 150 + 60 * Photo(px * 1.7 + 1000, py * 1.7 + 1000, 9);
                luma[i] = background_[i] * (1 - cover) + object * cover;
                u[i] = backU_[i] * (1 - cover) + (96 + 0.1 * object) * cover;
                v[i] = backV_[i] * (1 - cover) + (150 + 0.1 * object) * cover;
            }
        return PackYv12(w_, h_, luma, u, v);
    }

private:
    int32_t w_, h_;
    double objectW_, objectH_;
    std::vector<double> background_, backU_, backV_;
};

inline double PsnrY(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t luma) {
    double sum = 0;
    for (size_t i = 0; i < luma; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    if (sum == 0) return 99.0;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(luma) / sum);
}

}  // namespace kvbench
