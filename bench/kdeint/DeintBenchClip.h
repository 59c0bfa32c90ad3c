// A synthetic progressive clip and its woven (interlaced) pictures, shared by
// the deinterlacing benchmarks and the quality figures, and the time of one
// plain copy of a picture that the benchmarks measure against.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace deintbench {

// One YV12 picture in one contiguous block: luma, then V, then U.
struct Yv12 {
    int w = 0, h = 0;
    std::vector<uint8_t> data;
    Yv12() = default;
    Yv12(int w_, int h_) : w(w_), h(h_), data(size_t(w_) * size_t(h_) * 3 / 2) {}
    uint8_t* y() { return data.data(); }
    uint8_t* v() { return data.data() + size_t(w) * size_t(h); }
    uint8_t* u() { return v() + size_t(w / 2) * size_t(h / 2); }
    const uint8_t* y() const { return data.data(); }
    const uint8_t* v() const { return data.data() + size_t(w) * size_t(h); }
    const uint8_t* u() const { return v() + size_t(w / 2) * size_t(h / 2); }
};

// Progressive picture t of a moving scene: a smooth background, a textured
// disc moving right and down, thin diagonal lines and a horizontal edge
// moving up, so that there is detail, motion and static areas.
inline Yv12 SceneFrame(int w, int h, int t) {
    Yv12 f(w, h);
    const double cx = w * 0.25 + 3.0 * t, cy = h * 0.4 + 1.0 * t, rad = h * 0.2;
    const double edge = h * 0.8 - 0.5 * t;
    for (int yy = 0; yy < h; ++yy)
        for (int x = 0; x < w; ++x) {
            double v = 60 + 80.0 * x / w + 30.0 * std::sin(yy * 0.05);
            const double dx = x - cx, dy = yy - cy;
            if (dx * dx + dy * dy < rad * rad) v = 128 + 90 * std::sin(dx * 0.35) * std::cos(dy * 0.3);
            if (((x + yy) % 23) == 0 && x < w / 2) v = 230;  // static diagonal lines
            if (yy > edge && x > w * 0.6) v = 30;
            f.y()[size_t(yy) * size_t(w) + size_t(x)] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    for (int yy = 0; yy < h / 2; ++yy)
        for (int x = 0; x < w / 2; ++x) {
            f.u()[size_t(yy) * size_t(w / 2) + size_t(x)] = uint8_t(128 + ((x + t) & 31));
            f.v()[size_t(yy) * size_t(w / 2) + size_t(x)] = uint8_t(128 - ((yy + t) & 31));
        }
    return f;
}

// The woven picture of two progressive pictures: even rows (top field) from
// the first, odd rows from the second.
inline Yv12 Weave(const Yv12& top, const Yv12& bottom) {
    Yv12 f(top.w, top.h);
    const int w = top.w, h = top.h;
    for (int r = 0; r < h; ++r) {
        const Yv12& s = (r & 1) ? bottom : top;
        std::copy(s.y() + size_t(r) * size_t(w), s.y() + size_t(r + 1) * size_t(w), f.y() + size_t(r) * size_t(w));
    }
    for (int r = 0; r < h / 2; ++r) {
        const Yv12& s = (r & 1) ? bottom : top;
        const size_t cw = size_t(w / 2);
        std::copy(s.u() + size_t(r) * cw, s.u() + size_t(r + 1) * cw, f.u() + size_t(r) * cw);
        std::copy(s.v() + size_t(r) * cw, s.v() + size_t(r + 1) * cw, f.v() + size_t(r) * cw);
    }
    return f;
}

// Seconds of one plain copy of the picture: the fastest of several batches,
// so that a busy machine disturbs the reference as little as possible.
inline double CopySeconds(const Yv12& src, Yv12& dst) {
    const int reps = 20;
    double best = 1e9;
    for (int batch = 0; batch < 5; ++batch) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) {
            std::memcpy(dst.data.data(), src.data.data(), src.data.size());
            // The compiler must assume the copied bytes are read, so no copy is
            // dropped or merged.
            asm volatile("" : : "r"(dst.data.data()) : "memory");
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
        if (t < best) best = t;
    }
    return best;
}

}  // namespace deintbench
