/*
 * Draws a repeatable test clip, a textured rectangle moving over a textured background, and can
 * write it to a Y4M file. The constructor computes both textures once; Render then samples them
 * through SampleLuma for the asked picture and derives chroma from position and luma. Time is
 * counted in half pictures, so the two fields of an interlaced picture show the object at
 * different places. Render changes no member, so pictures can be drawn in any order.
 */
#include "SyntheticClip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace kvfr {

namespace {

// The arithmetic is unsigned, so overflow wraps by definition and the same inputs give the same
// texture on every run.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

// Value noise: a coarse lattice of random values, bilinearly interpolated,
// plus fine grain, so that block matching has something to lock on to.
uint8_t Texture(int32_t x, int32_t y, int32_t cell, uint32_t seed, int32_t lo, int32_t range) {
    // Division and remainder give cell and offset only for coordinates of 0 or more, which is what
    // the constructor passes.
    const int32_t gx = x / cell, gy = y / cell;
    const int32_t fx = x % cell, fy = y % cell;
    auto at = [&](int32_t a, int32_t b) {
        return static_cast<int32_t>(Hash(static_cast<uint32_t>(a), static_cast<uint32_t>(b), seed) & 255);
    };
    const int32_t top = at(gx, gy) * (cell - fx) + at(gx + 1, gy) * fx;
    const int32_t bottom = at(gx, gy + 1) * (cell - fx) + at(gx + 1, gy + 1) * fx;
    // The weights add up to cell * cell, so smooth stays within 0 to 255. With cell 16 and fx 4,
    // the left and right lattice values weigh 12 and 4.
    const int32_t smooth = (top * (cell - fy) + bottom * fy) / (cell * cell);
    const int32_t grain =
        static_cast<int32_t>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed ^ 0x55u) & 31) - 16;
    // The grain lies in -16 to 15. The object's texture can reach 120 + 130 + 15 = 265, so the
    // clamp is needed to keep bright spots from wrapping to dark.
    int32_t v = lo + smooth * range / 255 + grain;
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

}  // namespace

Y4mFormat ClipFormat(const ClipDesc& desc) {
    Y4mFormat f;
    f.width = desc.width;
    f.height = desc.height;
    f.rateNum = desc.rateNum;
    f.rateDen = desc.rateDen;
    f.layout = desc.layout;
    f.fieldOrder = desc.fieldOrder;
    f.tokens = {"W", "H", "F", "I", "A1:1"};
    f.tokens.push_back(desc.layout == PixelLayout::Yuy2 ? "C422" : "C420jpeg");
    return f;
}

SyntheticClip::SyntheticClip(const ClipDesc& desc) : desc_(desc) {
    // A negative side counts as 0 and gives an empty background instead of a huge size.
    const size_t w = desc.width > 0 ? static_cast<size_t>(desc.width) : 0;
    const size_t h = desc.height > 0 ? static_cast<size_t>(desc.height) : 0;
    background_.resize(w * h);
    for (size_t y = 0; y < h; ++y)
        for (size_t x = 0; x < w; ++x)
            background_[y * w + x] = Texture(static_cast<int32_t>(x), static_cast<int32_t>(y), 16, desc.seed, 40, 150);
    // One extra column and row: SampleLuma blends each sample with its right and lower neighbours,
    // also at the object's last column and row.
    objectLuma_.resize((kObjectWidth + 1) * (kObjectHeight + 1));
    for (int32_t y = 0; y <= kObjectHeight; ++y)
        for (int32_t x = 0; x <= kObjectWidth; ++x)
            objectLuma_[static_cast<size_t>(y * (kObjectWidth + 1) + x)] =
                Texture(x, y, 6, desc.seed * 7 + 3, 120, 130);
}

// Positions are in 1/256 of a pixel, and the speed is per whole picture. At width 720 the object
// starts at 90 * 256 = 23040, and a speed of 512 moves it one pixel per half picture.
int64_t SyntheticClip::ObjectX256(int64_t halfPictures) const {
    return static_cast<int64_t>(desc_.width / 8) * 256 + halfPictures * desc_.speedX256 / 2;
}

int64_t SyntheticClip::ObjectY256(int64_t halfPictures) const {
    return static_cast<int64_t>(desc_.height / 3) * 256 + halfPictures * desc_.speedY256 / 2;
}

uint8_t SyntheticClip::SampleLuma(int32_t x, int32_t y, int64_t t, bool* onObject) const {
    const int64_t u = static_cast<int64_t>(x) * 256 - ObjectX256(t);
    const int64_t v = static_cast<int64_t>(y) * 256 - ObjectY256(t);
    *onObject = u >= 0 && v >= 0 && u < kObjectWidth * 256 && v < kObjectHeight * 256;
    if (!*onObject)
        return background_[static_cast<size_t>(y) * static_cast<size_t>(desc_.width) + static_cast<size_t>(x)];
    // Both offsets are known to be non-negative here, so the shift gives the whole pixel and the
    // mask the fraction.
    const int32_t iu = static_cast<int32_t>(u >> 8), iv = static_cast<int32_t>(v >> 8);
    const int32_t fu = static_cast<int32_t>(u & 255), fv = static_cast<int32_t>(v & 255);
    const uint8_t* p = &objectLuma_[static_cast<size_t>(iv * (kObjectWidth + 1) + iu)];
    const int32_t top = p[0] * (256 - fu) + p[1] * fu;
    const int32_t bottom = p[kObjectWidth + 1] * (256 - fu) + p[kObjectWidth + 2] * fu;
    // The weights add up to 65536, and 32768 is half of that, so the shift rounds to nearest.
    return static_cast<uint8_t>((top * (256 - fv) + bottom * fv + 32768) >> 16);
}

void SyntheticClip::Render(uint32_t k, uint8_t* dst) const {
    const int32_t w = desc_.width, h = desc_.height;
    auto timeOfRow = [&](int32_t y) -> int64_t {
        const int64_t base = 2 * static_cast<int64_t>(k);
        switch (desc_.fieldOrder) {
        case FieldOrder::TopFirst:
            // The second field is half a picture later: in picture 3 the even rows show time 6 and
            // the odd rows time 7. BottomFirst swaps the two.
            return base + (y & 1);
        case FieldOrder::BottomFirst:
            return base + ((y & 1) ^ 1);
        case FieldOrder::Progressive:
            break;
        }
        return base;
    };
    auto chroma = [&](int32_t x, int32_t y, bool onObject, uint8_t luma, uint8_t* u, uint8_t* v) {
        if (onObject) {
            *u = static_cast<uint8_t>(70 + (luma >> 3));
            *v = static_cast<uint8_t>(170 + (luma >> 4));
        } else {
            *u = static_cast<uint8_t>(110 + x * 40 / (w > 0 ? w : 1));
            *v = static_cast<uint8_t>(115 + y * 30 / (h > 0 ? h : 1));
        }
    };
    if (desc_.layout == PixelLayout::Yv12) {
        uint8_t* yPlane = dst;
        uint8_t* vPlane = dst + static_cast<size_t>(w) * h;
        // The V plane comes before the U plane in this layout, and each is w/2 by h/2.
        uint8_t* uPlane = vPlane + static_cast<size_t>(w / 2) * (h / 2);
        for (int32_t y = 0; y < h; ++y) {
            const int64_t t = timeOfRow(y);
            for (int32_t x = 0; x < w; ++x) {
                bool on = false;
                yPlane[static_cast<size_t>(y) * w + x] = SampleLuma(x, y, t, &on);
            }
        }
        for (int32_t cy = 0; cy < h / 2; ++cy) {
            // Chroma row cy of a field picture belongs to the field of luma row 2cy.
            const int32_t ly = 2 * cy;
            const int64_t t = timeOfRow(ly);
            for (int32_t cx = 0; cx < w / 2; ++cx) {
                bool on = false;
                const uint8_t luma = SampleLuma(2 * cx, ly, t, &on);
                const size_t i = static_cast<size_t>(cy) * (w / 2) + cx;
                chroma(2 * cx, ly, on, luma, &uPlane[i], &vPlane[i]);
            }
        }
    } else {
        for (int32_t y = 0; y < h; ++y) {
            const int64_t t = timeOfRow(y);
            uint8_t* row = dst + static_cast<size_t>(y) * w * 2;
            for (int32_t x = 0; x + 1 < w; x += 2) {
                bool on0 = false, on1 = false;
                const uint8_t y0 = SampleLuma(x, y, t, &on0);
                const uint8_t y1 = SampleLuma(x + 1, y, t, &on1);
                uint8_t u = 0, v = 0;
                // A pair of pixels shares one U and V, taken from the left pixel. on1 is therefore
                // not used for colour.
                chroma(x, y, on0, y0, &u, &v);
                row[2 * x + 0] = y0;
                row[2 * x + 1] = u;
                row[2 * x + 2] = y1;
                row[2 * x + 3] = v;
            }
        }
    }
}

bool WriteClipFile(const ClipDesc& desc, const std::string& path, std::string* error) {
    // Closes the file on every return path. It is declared before the writer, so it outlives it.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        *error = path + ": cannot create (" + std::strerror(errno) + ")";
        return false;
    }
    const Y4mFormat format = ClipFormat(desc);
    Y4mWriter writer;
    if (!writer.Open(file.get(), path, format, error)) return false;
    SyntheticClip clip(desc);
    std::vector<uint8_t> picture(static_cast<size_t>(format.PictureBytes()));
    for (uint32_t k = 0; k < desc.pictures; ++k) {
        clip.Render(k, picture.data());
        if (!writer.WritePicture(picture.data(), picture.size(), error)) return false;
    }
    // Flushing here lets a late write error reach the caller, since the result of the closing
    // fclose is discarded.
    return writer.Flush(error);
}

}  // namespace kvfr
