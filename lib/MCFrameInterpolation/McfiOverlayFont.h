// The overlay's bitmap font in its stored format: a 20-byte header (magic
// 0xBF 0xF2, image width and height, cell width and height as little-endian
// u32, bits per pixel, first character), 256 character widths and the glyph
// image of 12 x 14 cells, one byte per pixel (0 background, 254 ink).
#pragma once
#include <array>
#include <cstdint>

namespace mcfi {

inline constexpr uint32_t kFontImageWidth = 256;
inline constexpr uint32_t kFontImageHeight = 128;
inline constexpr uint32_t kFontCellWidth = 12;
inline constexpr uint32_t kFontCellHeight = 14;
inline constexpr uint32_t kFontFirstChar = 32;
inline constexpr uint32_t kFontHeaderSize = 20;
inline constexpr uint32_t kFontWidthsOffset = 20;
inline constexpr uint32_t kFontImageOffset = 276;
inline constexpr uint32_t kFontSize = kFontImageOffset + kFontImageWidth * kFontImageHeight;

extern const std::array<uint8_t, kFontSize> McfiOverlayFont;

}  // namespace mcfi
