// A photograph-like texture (random levels on a 2-pixel grid, blended between them) panned a
// whole number of pixels to the left per picture: the steady pan over texture that the block
// interpolator does not follow from 2 pixels per picture on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtest {

class PanPicture {
public:
    // Pictures of width x height panned `speed` pixels per picture, for pictures 0 .. pictures-1.
    PanPicture(int width, int height, int speed, int pictures)
        : width_(width), height_(height), speed_(speed), gridW_((width + speed * pictures) / 2 + 2),
          grid_(static_cast<size_t>(gridW_) * (height / 2 + 2)) {
        uint32_t state = 12345;
        for (uint8_t& g : grid_) {
            state = state * 1103515245u + 12345u;
            g = static_cast<uint8_t>(16 + (state >> 16) % 224);
        }
    }

    // The luma of picture k, row by row.
    std::vector<uint8_t> Luma(int k) const {
        std::vector<uint8_t> luma;
        luma.reserve(static_cast<size_t>(width_) * height_);
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) luma.push_back(Level(x + speed_ * k, y));
        return luma;
    }

private:
    uint8_t Level(int x, int y) const {
        const int gx = x / 2, gy = y / 2, fx = x % 2, fy = y % 2;
        auto at = [&](int i, int j) { return static_cast<int>(grid_[static_cast<size_t>(j) * gridW_ + i]); };
        const int top = at(gx, gy) * (2 - fx) + at(gx + 1, gy) * fx;
        const int bottom = at(gx, gy + 1) * (2 - fx) + at(gx + 1, gy + 1) * fx;
        return static_cast<uint8_t>((top * (2 - fy) + bottom * fy + 2) / 4);
    }

    int width_, height_, speed_, gridW_;
    std::vector<uint8_t> grid_;
};

}  // namespace kvtest
