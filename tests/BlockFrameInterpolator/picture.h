// Small YV12 pictures for the interpolator's tests: three planes in one
// buffer, a chosen luma stride, and smooth textures that can be moved.
#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace bfitest {

struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> bytes;
    uint8_t* planes[3] = {};

    Picture(int w, int h, int s, uint8_t fill = 0) : width(w), height(h), stride(s) {
        const size_t luma = static_cast<size_t>(s) * h;
        const size_t chroma = static_cast<size_t>(s >> 1) * (h >> 1);
        bytes.assign(luma + 2 * chroma + 64, fill);  // 64 trailing bytes stay as filled
        planes[0] = bytes.data();
        planes[1] = planes[0] + luma;
        planes[2] = planes[1] + chroma;
    }
    Picture(const Picture& o) : width(o.width), height(o.height), stride(o.stride), bytes(o.bytes) { Rebase(o); }
    Picture& operator=(const Picture& o) {
        width = o.width;
        height = o.height;
        stride = o.stride;
        bytes = o.bytes;
        Rebase(o);
        return *this;
    }

    const uint8_t* const* in() const { return const_cast<const uint8_t* const*>(planes); }
    uint8_t& at(int p, int x, int y) { return planes[p][static_cast<size_t>(y) * (p ? stride >> 1 : stride) + x]; }
    uint8_t at(int p, int x, int y) const { return planes[p][static_cast<size_t>(y) * (p ? stride >> 1 : stride) + x]; }
    int plane_width(int p) const { return p ? width >> 1 : width; }
    int plane_height(int p) const { return p ? height >> 1 : height; }

    // Samples f(plane, x, y) over every pixel of every plane.
    void Fill(const std::function<int(int, double, double)>& f) {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < plane_height(p); ++y)
                for (int x = 0; x < plane_width(p); ++x) {
                    const int v = f(p, x, y);
                    at(p, x, y) = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
    }

    bool SamePixels(const Picture& o) const {
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < plane_height(p); ++y)
                for (int x = 0; x < plane_width(p); ++x)
                    if (at(p, x, y) != o.at(p, x, y)) return false;
        return true;
    }

private:
    void Rebase(const Picture& o) {
        for (int p = 0; p < 3; ++p) planes[p] = bytes.data() + (o.planes[p] - o.bytes.data());
    }
};

// A smooth texture with detail in every 16x16 window, sampled at (x - dx, y - dy)
// luma pixels (chroma at half the offset).
inline std::function<int(int, double, double)> Texture(double dx, double dy, int seed = 0) {
    return [=](int p, double x, double y) {
        const double s = p ? 2.0 : 1.0;
        const double u = x * s - dx, v = y * s - dy;
        const double k = 0.37 + 0.05 * seed;
        return static_cast<int>(std::lround(128 + 50 * std::sin(u * k + v * 0.23) +
                                            35 * std::sin(u * 0.19 - v * 0.41 + seed) + 20 * std::cos((u + v) * 0.61) +
                                            (p ? 10 * p : 0)));
    };
}

// A pan with an object moving against it: accepted, rejected and flat windows
// side by side, so every candidate path of the composition is taken.
inline Picture MovingScene(int w, int h, double pan, int frame) {
    Picture p(w, h, w + 6);
    const auto tex = Texture(pan * frame, 0.5 * frame, 3);
    p.Fill([&](int plane, double x, double y) {
        const double s = plane ? 2.0 : 1.0;
        const bool inside =
            x * s > w / 3.0 - 3 * frame && x * s < w / 2.0 - 3 * frame && y * s > h / 4.0 && y * s < h / 2.0;
        const bool flat = x * s > 0.7 * w && y * s > 0.6 * h;
        return flat ? 90 : inside ? 255 - tex(plane, y, x) : tex(plane, x, y);
    });
    return p;
}

}  // namespace bfitest
