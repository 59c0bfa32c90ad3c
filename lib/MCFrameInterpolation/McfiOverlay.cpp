// Diagnostic overlay drawn into the output luma after a run: the split-screen
// divider, the block vectors and four lines of statistics.
#include "McfiOverlay.h"

#include <cstdio>

#include "McfiContext.h"
#include "McfiOverlayFont.h"

namespace mcfi {

namespace {

// Draws debugging marks straight into the first output plane. Text travels from McfiFormatStats
// through McfiDrawText and McfiDrawGlyph to McfiPutPixel, which tests each pixel against the clip
// size, as it also does for filled rectangles. Vector lines take another path: McfiDrawLine steps
// a raw pointer, so its caller limits the line first with McfiVectorClampPixels. Nothing drawn
// here is blended; pixels are overwritten, so the picture must be finished before the drawing
// starts.
constexpr uint8_t kVectorValue = 190;
constexpr uint8_t kTextValue = 255;

inline bool Inside(int32_t x, int32_t y, int32_t clip_w, int32_t clip_h) {
    // One unsigned comparison tests both bounds: x = -1 becomes 4294967295 and fails against a
    // non-negative clip_w. The clip sizes themselves must not be negative, or they would turn into
    // huge limits.
    return uint32_t(x) < uint32_t(clip_w) && uint32_t(y) < uint32_t(clip_h);
}

}  // namespace

void McfiPutPixel(int32_t x, int32_t y, uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, uint8_t value) {
    if (Inside(x, y, clip_w, clip_h)) plane[std::ptrdiff_t(y) * stride + x] = value;
}

void McfiFillRect(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x0, int32_t y0, int32_t x1,
                  int32_t y1, uint8_t value) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) McfiPutPixel(x, y, plane, stride, clip_w, clip_h, value);
}

int32_t McfiDrawGlyph(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x, int32_t y, int8_t ch,
                      uint8_t value) {
    const std::array<uint8_t, kFontSize>& font = McfiOverlayFont;
    // A byte above 127 arrives as a negative ch and so gives a negative index. 'A' (65) gives
    // index 33; with 21 cells per row that is column 12 of cell row 1, so cx = 144 and cy = 14.
    const int32_t index = int32_t(ch) - int32_t(kFontFirstChar);
    const int32_t cells_per_row = int32_t(kFontImageWidth / kFontCellWidth);
    const int32_t glyphs = cells_per_row * int32_t(kFontImageHeight / kFontCellHeight);
    // The index is checked before the width table is read.
    if (index < 0 || index >= 256 || index >= glyphs) return 0;
    // The width table is indexed by character code, the image by index, which starts at
    // kFontFirstChar.
    const int32_t width = font[kFontWidthsOffset + uint8_t(ch)];
    const int32_t cx = (index % cells_per_row) * int32_t(kFontCellWidth);
    const int32_t cy = (index / cells_per_row) * int32_t(kFontCellHeight);
    for (int32_t r = 0; r < int32_t(kFontCellHeight); ++r)
        for (int32_t c = 0; c < width; ++c) {
            const uint8_t ink = font[kFontImageOffset + uint32_t(cy + r) * kFontImageWidth + uint32_t(cx + c)];
            McfiPutPixel(x + c, y + r, plane, stride, clip_w, clip_h, ink ? value : 0);
        }
    return width;
}

void McfiDrawText(uint8_t* plane, int32_t stride, int32_t clip_w, int32_t clip_h, int32_t x, int32_t y,
                  const char* text, uint8_t value) {
    const int32_t cell_h = int32_t(kFontCellHeight);
    const int32_t line_start = x;
    int32_t pen_x = x, pen_y = y;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == '\n') {
            // Blackens the two-row gap under the finished line, as far as the pen got, so the text
            // keeps a closed background. The line pitch is therefore 14 + 2 = 16 rows.
            McfiFillRect(plane, stride, clip_w, clip_h, line_start, pen_y + cell_h, pen_x, pen_y + cell_h + 2, 0);
            pen_y += cell_h + 2;
            pen_x = line_start;
            continue;
        }
        const int32_t w = McfiDrawGlyph(plane, stride, clip_w, clip_h, pen_x, pen_y, int8_t(*p), value);
        // A character without a glyph ends the whole text instead of being skipped. The newline
        // has to be handled before this point, since its code lies below the first glyph.
        if (w <= 0) return;
        McfiFillRect(plane, stride, clip_w, clip_h, pen_x + w, pen_y, pen_x + w + 1, pen_y + cell_h, 0);
        pen_x += w + 1;
    }
}

void McfiDrawLine(uint8_t* start, int32_t stride, int32_t dx, int32_t dy, uint8_t value) {
    const int32_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    const std::ptrdiff_t step_x = dx < 0 ? -1 : 1, step_y = dy < 0 ? -std::ptrdiff_t(stride) : stride;
    const bool vertical = ay >= ax;
    const int32_t major = vertical ? ay : ax, minor = vertical ? ax : ay;
    const std::ptrdiff_t step_major = vertical ? step_y : step_x, step_minor = vertical ? step_x : step_y;
    // Integer line stepping along the longer axis, major + 1 pixels with both ends included. For
    // dx = 5, dy = 2, err starts at 2 and falls below 0 in steps 2 and 4, giving two minor moves
    // and ending exactly at (5, 2). With dx = dy = 0 just the start pixel is written.
    int32_t err = major / 2;
    uint8_t* p = start;
    *p = value;
    for (int32_t i = 0; i < major; ++i) {
        err -= minor;
        if (err < 0) {
            err += major;
            p += step_minor;
        }
        p += step_major;
        *p = value;
    }
}

void McfiDrawSplitLine(McfiContext* ctx) {
    // Rounds down to a block boundary: with 45 blocks of 16 pixels x is 22 * 16 = 352, and columns
    // 350 to 353 turn black.
    const int32_t x = (ctx->cur_field->width_b >> 1) * ctx->cur_field->blockwidth;
    McfiFillRect(ctx->output_planes[0], ctx->stride_output, ctx->width, ctx->height, x - 2, 0, x + 2, ctx->height, 0);
}

void McfiVectorClampPixels(const VectorField* f, int32_t bx, int32_t by, MotionVector v, int32_t* dx, int32_t* dy) {
    const int32_t b = f->blockwidth;
    int32_t x = bx * b + v.x, y = by * b + v.y;
    // Limits the displaced block corner, not the vector, then converts back to an offset. With b =
    // 16, bx = 2 and v.x = -40 the corner would be -8, is set to 0, and *dx becomes -32. The block
    // width serves as the step on both axes.
    x = x < 0 ? 0 : (x > f->max_x ? f->max_x : x);
    y = y < 0 ? 0 : (y > f->max_y ? f->max_y : y);
    *dx = x - bx * b;
    *dy = y - by * b;
}

void McfiDrawVectors(McfiContext* ctx) {
    // After an estimating run McfiRun has already swapped the fields, so these are the
    // median-filtered vectors.
    const VectorField* f = ctx->cur_field;
    const int32_t b = f->blockwidth;
    const std::ptrdiff_t stride = ctx->stride_output;
    for (int32_t by = 0; by < f->height_b; ++by)
        for (int32_t bx = 0; bx < f->width_b; ++bx) {
            uint8_t* c = ctx->output_planes[0] + std::ptrdiff_t(by * b + b / 2) * stride + bx * b + b / 2;
            // The five-pixel cross marks the line's start, so its direction can be read. It is
            // written without clipping and relies on the centre having a neighbour on each side.
            c[0] = c[-1] = c[1] = c[-stride] = c[stride] = kVectorValue;
            int32_t dx, dy;
            McfiVectorClampPixels(f, bx, by, f->At(bx, by), &dx, &dy);
            McfiDrawLine(c, ctx->stride_output, dx, dy, kVectorValue);
        }
}

int32_t McfiFormatStats(const McfiContext* ctx, char* buffer, int32_t size) {
    if (size <= 0) return 0;
    const VectorField* cur = ctx->cur_field;
    const VectorField* prev = ctx->prev_field;
    const int64_t blocks = int64_t(cur->width_b) * cur->height_b;
    // The product is formed in 64 bits so that a large count cannot overflow, and an empty field
    // gives 0 instead of a division by zero. The percentage rounds down: 1 of 3 blocks gives 33.
    const int32_t mode1 = blocks > 0 ? int32_t(int64_t(100) * prev->num_mode1 / blocks) : 0;
    int32_t used = 0;
    buffer[0] = 0;
    // Each line is appended into the space that remains; a line that does not
    // fit is cut, and the position never moves past the buffer's last byte.
    auto append = [&](int n) {
        // snprintf returns the length the full line would have had, so n may exceed the space
        // left. With size 100, used 80 and n 50, used becomes 99, and later calls get one byte,
        // enough for the terminator. A negative n, an error, leaves the position alone.
        if (n > 0) used = used + n < size - 1 ? used + n : size - 1;
    };
    append(std::snprintf(buffer + used, size_t(size - used),
                         "width: %i, height: %i, stride_input: %i, stride_output: %i,\n", ctx->width, ctx->height,
                         ctx->stride_input, ctx->stride_output));
    append(std::snprintf(buffer + used, size_t(size - used),
                         "width_b: %i, height_b: %i, stride_b: %i, blockwidth: %i, blockheight: %i,\n", cur->width_b,
                         cur->height_b, cur->stride_b, cur->blockwidth, cur->blockheight));
    append(std::snprintf(buffer + used, size_t(size - used),
                         "index: %04i, time: %04i, time_base: %04i, timefraction_x256: %03i,\n", ctx->index, ctx->time,
                         ctx->time_base, ctx->timefraction_x256));
    append(std::snprintf(buffer + used, size_t(size - used), "num_bad_blocks: %04i, sum_SAD: %i, num_mode1: %i%%",
                         prev->num_bad_blocks, prev->sum_SAD, mode1));
    return used;
}

void McfiDrawStats(McfiContext* ctx) {
    char text[2048];
    McfiFormatStats(ctx, text, int32_t(sizeof(text)));
    const int32_t y = (ctx->field_mode && ctx->output_parity == 0) ? 80 : 20;
    // The clip limits here are the field's max_x and max_y, not the picture's width and height;
    // glyph pixels at or beyond them are dropped.
    McfiDrawText(ctx->output_planes[0], ctx->stride_output, ctx->cur_field->max_x, ctx->cur_field->max_y, 20, y, text,
                 kTextValue);
}

}  // namespace mcfi
