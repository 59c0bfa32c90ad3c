// A clip that looks like camera footage to a motion search: a picture with detail at every scale
// (noise of several octaves, with hard-edged shapes) panned at a sub-pixel speed, and an object of
// its own texture moving across it the other way. A smooth synthetic pattern flatters the search;
// this one makes it work as it would on real video. YV12, any size; fields of an interlaced
// picture are taken half a picture apart.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <cstdint>
#include <random>
#include <vector>

namespace kvbench {

class PhotoClip {
public:
    PhotoClip(int32_t width, int32_t height, uint32_t seed = 7)
        : w_(width), h_(height), tw_(width + width / 2 + 64), th_(height + height / 2 + 64) {
        std::mt19937 rng(seed);
        luma_ = Layer(rng, tw_, th_, 96.0, true);
        u_ = Layer(rng, tw_ / 2, th_ / 2, 24.0, false);
        v_ = Layer(rng, tw_ / 2, th_ / 2, 24.0, false);
        object_ = Layer(rng, tw_ / 4, th_ / 4, 110.0, true);
    }

    int32_t Width() const { return w_; }
    int32_t Height() const { return h_; }
    size_t PictureBytes() const { return static_cast<size_t>(w_) * h_ * 3 / 2; }

    // Picture k (YV12: Y, then V, then U) into dst.
    void Render(int k, bool interlaced, uint8_t* dst) const {
        uint8_t* y = dst;
        uint8_t* v = y + static_cast<size_t>(w_) * h_;
        uint8_t* u = v + static_cast<size_t>(w_ / 2) * (h_ / 2);
        for (int32_t row = 0; row < h_; ++row) {
            const double t = k + (interlaced && (row & 1) ? 0.5 : 0.0);
            RenderRow(luma_, tw_, t, row, 1, y + static_cast<size_t>(row) * w_, w_, true);
        }
        for (int32_t row = 0; row < h_ / 2; ++row) {
            const double t = k + (interlaced && (row & 1) ? 0.5 : 0.0);
            RenderRow(v_, tw_ / 2, t, row, 2, v + static_cast<size_t>(row) * (w_ / 2), w_ / 2, false);
            RenderRow(u_, tw_ / 2, t, row, 2, u + static_cast<size_t>(row) * (w_ / 2), w_ / 2, false);
        }
    }

private:
    // Noise of several octaves around 128 (amplitude halving with each finer octave), with
    // random discs and bars of flat tone for edges.
    static std::vector<float> Layer(std::mt19937& rng, int32_t w, int32_t h, double amplitude, bool shapes) {
        std::vector<float> out(static_cast<size_t>(w) * h, 128.0f);
        std::uniform_real_distribution<double> unit(-1.0, 1.0);
        double a = amplitude;
        for (int32_t cell = std::max(w, h) / 8; cell >= 2; cell /= 2, a *= 0.55) {
            const int32_t gw = w / cell + 2, gh = h / cell + 2;
            std::vector<double> grid(static_cast<size_t>(gw) * gh);
            for (double& g : grid) g = unit(rng);
            for (int32_t y = 0; y < h; ++y) {
                const double fy = static_cast<double>(y) / cell;
                const int32_t gy = static_cast<int32_t>(fy);
                const double sy = Smooth(fy - gy);
                for (int32_t x = 0; x < w; ++x) {
                    const double fx = static_cast<double>(x) / cell;
                    const int32_t gx = static_cast<int32_t>(fx);
                    const double sx = Smooth(fx - gx);
                    const double* g0 = &grid[static_cast<size_t>(gy) * gw + gx];
                    const double* g1 = g0 + gw;
                    const double n = (g0[0] * (1 - sx) + g0[1] * sx) * (1 - sy) + (g1[0] * (1 - sx) + g1[1] * sx) * sy;
                    out[static_cast<size_t>(y) * w + x] += static_cast<float>(a * n);
                }
            }
        }
        if (shapes) {
            std::uniform_int_distribution<int32_t> px(0, w - 1), py(0, h - 1), size(4, std::max(8, h / 12));
            std::uniform_int_distribution<int32_t> tone(30, 225);
            for (int s = 0; s < 60; ++s) {
                const int32_t cx = px(rng), cy = py(rng), r = size(rng);
                const float level = static_cast<float>(tone(rng));
                const bool disc = (s & 1) != 0;
                for (int32_t y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
                    for (int32_t x = std::max(0, cx - 2 * r); x < std::min(w, cx + 2 * r); ++x) {
                        const int32_t dx = x - cx, dy = y - cy;
                        if (disc ? dx * dx + dy * dy < r * r : std::abs(dy) < r / 4) {
                            float& p = out[static_cast<size_t>(y) * w + x];
                            p = 0.7f * level + 0.3f * p;
                        }
                    }
            }
        }
        for (float& p : out) p = std::clamp(p, 16.0f, 235.0f);
        return out;
    }
    static double Smooth(double f) { return f * f * (3 - 2 * f); }

    // One row at time t (pictures) of a plane scaled by 1/scale: the background panned by
    // (2.37, 0.61) pixels per picture of a 1080-line picture (in proportion to the height), the
    // object over it moving by (-6.1, 2.3).
    void RenderRow(const std::vector<float>& layer, int32_t lw, double t, int32_t row, int32_t scale, uint8_t* out,
                   int32_t width, bool luma) const {
        const double speed = h_ / 1080.0 / scale;
        const double bx = 8 + 2.37 * speed * t, by = 8 + 0.61 * speed * t + row;
        const int32_t lh = static_cast<int32_t>(layer.size() / static_cast<size_t>(lw));
        const int32_t ow = tw_ / 4, oh = th_ / 4;
        const double ox0 = (0.6 * w_ - 6.1 * h_ / 1080.0 * t) / scale, oy0 = (0.3 * h_ + 2.3 * h_ / 1080.0 * t) / scale;
        const double ow_s = 0.25 * w_ / scale, oh_s = 0.3 * h_ / scale;
        for (int32_t x = 0; x < width; ++x) {
            double value;
            const double rx = x - ox0, ry = row - oy0;
            if (rx >= 0 && ry >= 0 && rx < ow_s && ry < oh_s) {
                // The object's texture moves with it (whole-pixel positions inside: it is the
                // object's own motion that the search has to find).
                value = luma ? Sample(object_, ow, oh, rx * scale + 0.5, ry * scale + 0.5) : 128.0 + (rx - ry) * 0.05;
            } else {
                value = Sample(layer, lw, lh, bx + x, by);
            }
            out[x] = static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
        }
    }

    static double Sample(const std::vector<float>& layer, int32_t lw, int32_t lh, double x, double y) {
        x = std::clamp(x, 0.0, lw - 1.001);
        y = std::clamp(y, 0.0, lh - 1.001);
        const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
        const double fx = x - ix, fy = y - iy;
        const float* p = &layer[static_cast<size_t>(iy) * lw + ix];
        return (p[0] * (1 - fx) + p[1] * fx) * (1 - fy) + (p[lw] * (1 - fx) + p[lw + 1] * fx) * fy;
    }

    int32_t w_, h_, tw_, th_;
    std::vector<float> luma_, u_, v_, object_;
};

// Pictures 0 .. pictures-1 of the clip as a Y4M file (4:2:0, Y4M's U before V); false when the
// file cannot be written.
inline bool WriteY4m(const PhotoClip& clip, const std::string& path, uint32_t rate, uint32_t pictures,
                     bool interlaced) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const int32_t width = clip.Width(), height = clip.Height();
    std::fprintf(f, "YUV4MPEG2 W%d H%d F%u:1 I%c A1:1 C420jpeg\n", width, height, rate, interlaced ? 't' : 'p');
    std::vector<uint8_t> picture(clip.PictureBytes());
    const size_t luma = static_cast<size_t>(width) * height, chroma = luma / 4;
    bool ok = true;
    for (uint32_t k = 0; k < pictures; ++k) {
        clip.Render(static_cast<int>(k), interlaced, picture.data());
        ok = ok && std::fputs("FRAME\n", f) >= 0 && std::fwrite(picture.data(), 1, luma, f) == luma &&
             std::fwrite(picture.data() + luma + chroma, 1, chroma, f) == chroma &&
             std::fwrite(picture.data() + luma, 1, chroma, f) == chroma;
    }
    return std::fclose(f) == 0 && ok;
}

}  // namespace kvbench
