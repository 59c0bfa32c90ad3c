// Drawing primitives of the diagnostic overlay. The clipped primitives write a
// pixel (x, y) only when x < clip_w and y < clip_h as unsigned numbers, so
// negative coordinates are never written; McfiDrawLine does not clip.
#pragma once
#include <cstdint>

#include "MCFrameInterpolation.h"

namespace mcfi {

struct McfiContext;
struct VectorField;

void McfiPutPixel(int32_t x, int32_t y, uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, uint8_t value);
void McfiFillRect(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, uint8_t value);
// Draws the glyph of ch as an opaque box; returns its width, or 0 without
// drawing for a character the font does not hold.
int32_t McfiDrawGlyph(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x, int32_t y, int8_t ch,
                      uint8_t value);
void McfiDrawText(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x, int32_t y,
                  const char* text, uint8_t value);
void McfiDrawLine(uint8_t* start, int32_t stride, int32_t dx, int32_t dy, uint8_t value);
// The end of a block's vector line, as an offset from the block's corner, kept
// inside the picture.
void McfiVectorClampPixels(const VectorField* f, int32_t bx, int32_t by, MotionVector v, int32_t* dx, int32_t* dy);
// The statistics text into a buffer of `size` bytes; returns its length.
int32_t McfiFormatStats(const McfiContext* ctx, char* buffer, int32_t size);

}  // namespace mcfi
