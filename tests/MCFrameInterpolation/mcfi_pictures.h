// Pictures for the engine tests: YV12 or NV12 in an exact-size allocation (so
// AddressSanitizer sees any access past a plane), top-down or bottom-up.
#pragma once
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "MCFrameInterpolation.h"

namespace mcfi_test {

class Picture {
public:
    // stride 0: the width; negative: the rows are stored bottom-up.
    Picture(int width, int height, uint32_t fourcc = mcfi::kFourccYV12, int32_t stride = 0)
        : width_(width), height_(height), fourcc_(fourcc) {
        std::memset(unused_u_, 0xEE, sizeof(unused_u_));
        pitch_ = stride == 0 ? width : std::abs(stride);
        negative_ = stride < 0;
        const size_t luma = size_t(pitch_) * size_t(height);
        if (fourcc == mcfi::kFourccYV12) {
            // The chroma stride is the luma stride shifted right, sign included.
            cpitch_ = std::abs((negative_ ? -pitch_ : pitch_) >> 1);
            const size_t chroma = size_t(cpitch_) * size_t(height >> 1);
            planes_[0] = std::make_unique<uint8_t[]>(luma);
            planes_[1] = std::make_unique<uint8_t[]>(chroma ? chroma : 1);
            planes_[2] = std::make_unique<uint8_t[]>(chroma ? chroma : 1);
            sizes_[0] = luma;
            sizes_[1] = sizes_[2] = chroma;
        } else {
            cpitch_ = pitch_;
            const size_t chroma = size_t(pitch_) * size_t(height >> 1);
            planes_[0] = std::make_unique<uint8_t[]>(luma);
            planes_[2] = std::make_unique<uint8_t[]>(chroma);
            sizes_[0] = luma;
            sizes_[2] = chroma;
        }
        for (int p = 0; p < 3; ++p)
            if (planes_[p]) std::memset(planes_[p].get(), 0x5A, sizes_[p]);
        desc_ = {};
        desc_.stride = negative_ ? -pitch_ : pitch_;
        desc_.fourcc = fourcc;
        for (int p = 0; p < 3; ++p) desc_.planes[p] = Top(p);
        // NV12 pictures carry a U pointer that must never be used.
        if (fourcc == mcfi::kFourccNV12) desc_.planes[1] = unused_u_;
    }

    mcfi::PictureDesc& desc() { return desc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int ChromaWidth() const { return fourcc_ == mcfi::kFourccYV12 ? width_ >> 1 : width_; }
    int ChromaHeight() const { return height_ >> 1; }
    bool UnusedUntouched() const {
        for (uint8_t b : unused_u_)
            if (b != 0xEE) return false;
        return true;
    }

    // Pixel (x, y) of plane p in picture coordinates (row 0 is the top row).
    uint8_t& At(int p, int x, int y) {
        const int32_t pitch = p == 0 ? pitch_ : cpitch_;
        return Top(p)[std::ptrdiff_t(y) * (negative_ ? -pitch : pitch) + x];
    }
    void FillPlane(int p, const std::function<uint8_t(int, int)>& f) {
        const int w = p == 0 ? width_ : ChromaWidth(), h = p == 0 ? height_ : ChromaHeight();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) At(p, x, y) = f(x, y);
    }
    void Fill(const std::function<uint8_t(int, int)>& luma, const std::function<uint8_t(int, int)>& chroma) {
        FillPlane(0, luma);
        FillPlane(2, chroma);
        if (fourcc_ == mcfi::kFourccYV12) FillPlane(1, chroma);
    }
    // The visible pixels of a plane, top row first.
    std::vector<uint8_t> Plane(int p) {
        const int w = p == 0 ? width_ : ChromaWidth(), h = p == 0 ? height_ : ChromaHeight();
        std::vector<uint8_t> out;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out.push_back(At(p, x, y));
        return out;
    }

private:
    uint8_t* Top(int p) {
        if (!planes_[p]) return nullptr;
        const int32_t pitch = p == 0 ? pitch_ : cpitch_;
        const int rows = p == 0 ? height_ : height_ >> 1;
        return negative_ && rows > 0 ? planes_[p].get() + std::ptrdiff_t(rows - 1) * pitch : planes_[p].get();
    }

    int width_, height_;
    uint32_t fourcc_;
    int32_t pitch_ = 0, cpitch_ = 0;
    bool negative_ = false;
    std::unique_ptr<uint8_t[]> planes_[3];
    size_t sizes_[3] = {};
    uint8_t unused_u_[64];
    mcfi::PictureDesc desc_;
};

// A smooth texture that can be sampled at any position, for motion tests.
inline uint8_t Texture(double x, double y) {
    const double v = 128 + 50 * std::sin(x * 0.21 + 0.7 * std::sin(y * 0.13)) + 40 * std::cos(y * 0.17 - x * 0.05) +
                     20 * std::sin((x + y) * 0.37);
    return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, v))));
}

struct EngineDeleter {
    void operator()(mcfi::McfiContext* c) const { mcfi::McfiDestroy(c); }
};
// An engine destroyed with its owner.
using Engine = std::unique_ptr<mcfi::McfiContext, EngineDeleter>;

}  // namespace mcfi_test
