// A synthetic test clip: a textured object moving at a fixed sub-pixel speed
// over a still textured background, so that motion is visible and known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Y4m.h"

namespace kvfr {

struct ClipDesc {
    int32_t width = 720;
    int32_t height = 576;
    uint32_t rateNum = 25;
    uint32_t rateDen = 1;
    uint32_t pictures = 75;  // three seconds at 25 pictures per second
    PixelLayout layout = PixelLayout::Yv12;
    FieldOrder fieldOrder = FieldOrder::Progressive;
    // Object speed in 1/256 pixel per picture (704 = 2.75 pixels).
    int32_t speedX256 = 704;
    int32_t speedY256 = 128;
    uint32_t seed = 1;
};

// The Y4M format that describes the clip.
Y4mFormat ClipFormat(const ClipDesc& desc);

class SyntheticClip {
public:
    explicit SyntheticClip(const ClipDesc& desc);

    const ClipDesc& Desc() const { return desc_; }
    // Renders picture k into dst (ClipFormat(desc).PictureBytes() bytes) in
    // the filter's layout.  Interlaced clips render each field at its own
    // instant, half a picture apart.
    void Render(uint32_t k, uint8_t* dst) const;

    // Object position (1/256 pixel) at time t, counted in half pictures.
    int64_t ObjectX256(int64_t halfPictures) const;
    int64_t ObjectY256(int64_t halfPictures) const;

    static constexpr int32_t kObjectWidth = 160;
    static constexpr int32_t kObjectHeight = 120;

private:
    uint8_t SampleLuma(int32_t x, int32_t y, int64_t halfPictures, bool* onObject) const;

    ClipDesc desc_;
    std::vector<uint8_t> background_;  // luma, width x height
    std::vector<uint8_t> objectLuma_;  // (kObjectWidth + 1) x (kObjectHeight + 1)
};

// Writes the whole clip as a Y4M file; false with an error text on failure.
bool WriteClipFile(const ClipDesc& desc, const std::string& path, std::string* error);

}  // namespace kvfr
