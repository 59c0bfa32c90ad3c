// The diagnostic overlay: primitives, the font's widths, the statistics text,
// the vectors and the divider, all kept inside the picture.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "McfiContext.h"
#include "McfiOverlay.h"
#include "McfiOverlayFont.h"
#include "mcfi_pictures.h"

namespace {

using mcfi::McfiContext;

// A plane of w x h pixels inside a border of sentinel bytes.
struct Canvas {
    static constexpr int kBorder = 40;
    static constexpr uint8_t kSentinel = 0x77;
    // pitch and bytes are built from members set before them, so the order in which the members
    // are declared below has to stay w, h, pitch, bytes.
    Canvas(int w, int h) : w(w), h(h), pitch(w + 2 * kBorder), bytes(size_t(pitch) * (h + 2 * kBorder), kSentinel) {}
    uint8_t* plane() { return bytes.data() + size_t(kBorder) * pitch + kBorder; }
    uint8_t& At(int x, int y) { return plane()[std::ptrdiff_t(y) * pitch + x]; }
    // Scans the 40 pixels around the plane on all four sides, which catches a write that leaves
    // the picture but stays within that distance.
    bool BorderIntact() const {
        for (int y = 0; y < h + 2 * kBorder; ++y)
            for (int x = 0; x < pitch; ++x) {
                const bool inside = y >= kBorder && y < kBorder + h && x >= kBorder && x < kBorder + w;
                if (!inside && bytes[size_t(y) * pitch + x] != kSentinel) return false;
            }
        return true;
    }
    int Changed() const {
        // Counts over the border too. A pixel drawn with the sentinel's own value, 0x77, would not
        // be counted, so tests that rely on this draw in other values.
        int n = 0;
        for (uint8_t b : bytes) n += b != kSentinel;
        return n;
    }
    int w, h, pitch;
    std::vector<uint8_t> bytes;
};

// The cast keeps a negative char from indexing ahead of the table.
int Width(char ch) { return mcfi::McfiOverlayFont[mcfi::kFontWidthsOffset + uint8_t(ch)]; }

TEST(McfiOverlayFont, HeaderAndWidths) {
    const auto& f = mcfi::McfiOverlayFont;
    EXPECT_EQ(f[0], 0xBF);
    EXPECT_EQ(f[1], 0xF2);
    uint32_t v[4];
    // Copied out because the four numbers start at byte 2, which is not aligned for a uint32_t.
    std::memcpy(v, &f[2], sizeof(v));
    EXPECT_EQ(v[0], 256u);
    EXPECT_EQ(v[1], 128u);
    EXPECT_EQ(v[2], 12u);
    EXPECT_EQ(v[3], 14u);
    EXPECT_EQ(f[19], 32);
    const int expected[96] = {3, 3, 5, 7, 6, 8, 6, 2,  3,  3, 4, 6, 3, 3, 3, 5, 6, 6, 6, 6, 6, 6, 6, 6,
                              6, 6, 3, 3, 6, 6, 6, 6,  11, 7, 7, 7, 8, 7, 6, 8, 8, 3, 5, 7, 6, 9, 8, 8,
                              7, 8, 8, 7, 7, 8, 7, 11, 7,  7, 7, 3, 5, 3, 6, 6, 3, 6, 6, 6, 6, 6, 3, 6,
                              6, 2, 2, 6, 2, 8, 6, 6,  6,  6, 3, 5, 3, 6, 6, 8, 5, 5, 5, 4, 2, 4, 7, 3};
    for (int ch = 0; ch < 32; ++ch) EXPECT_EQ(f[20 + ch], 3);
    for (int ch = 32; ch < 128; ++ch) EXPECT_EQ(f[20 + ch], expected[ch - 32]) << ch;
    // Every printable glyph has ink within its width, and none outside it.
    for (int ch = 33; ch < 127; ++ch) {
        // Cells of 12 x 14 stand 21 to a row of the 256-pixel sheet, starting at the space. 'A' is
        // index 33, so column 12 of row 1, at x 144 and y 14.
        const int idx = ch - 32, cx = (idx % 21) * 12, cy = (idx / 21) * 14;
        int inside = 0, outside = 0;
        for (int r = 0; r < 14; ++r)
            for (int c = 0; c < 12; ++c) {
                // The pixels start at byte 276 and run in rows of 256.
                const uint8_t p = f[276 + size_t(cy + r) * 256 + size_t(cx + c)];
                EXPECT_TRUE(p == 0 || p == 254);
                (c < expected[idx] ? inside : outside) += p != 0;
            }
        EXPECT_GT(inside, 0) << char(ch);
        EXPECT_EQ(outside, 0) << char(ch);
    }
}

TEST(McfiOverlay, GlyphRangeIsCheckedBeforeTheWidthTable) {
    Canvas c(64, 32);
    // The code arrives as a signed byte, so values from 128 up turn negative. Codes below 32 must
    // return width 0 and draw nothing, even though the width table holds 3 for them.
    for (int ch : {-128, -1, 0, 9, 13, 31})
        EXPECT_EQ(mcfi::McfiDrawGlyph(c.plane(), c.pitch, 64, 32, 5, 5, int8_t(ch), 255), 0) << ch;
    EXPECT_EQ(c.Changed(), 0);
    EXPECT_EQ(mcfi::McfiDrawGlyph(c.plane(), c.pitch, 64, 32, 5, 5, 'W', 255), 11);
    EXPECT_EQ(mcfi::McfiDrawGlyph(c.plane(), c.pitch, 64, 32, 5, 5, 127, 255), 3);
    // A space is a black box three pixels wide and a cell high.
    Canvas s(64, 32);
    EXPECT_EQ(mcfi::McfiDrawGlyph(s.plane(), s.pitch, 64, 32, 5, 5, ' ', 255), 3);
    // The box covers x 5 to 7 and y 5 to 18, so (7, 18) below is its last pixel.
    EXPECT_EQ(s.Changed(), 3 * 14);
    EXPECT_EQ(s.At(5, 5), 0);
    EXPECT_EQ(s.At(7, 18), 0);
}

TEST(McfiOverlay, TextAdvancesByWidthsPlusGaps) {
    Canvas c(200, 60);
    mcfi::McfiDrawText(c.plane(), c.pitch, 200, 60, 10, 3, "Ab1", 255);
    // A character is followed by a gap of one pixel: 7 + 6 + 6 + 3 = 22, so the text covers
    // columns 10 to 31.
    const int advance = Width('A') + Width('b') + Width('1') + 3;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool drawn = y >= 3 && y < 17 && x >= 10 && x < 10 + advance;
            if (!drawn) {
                ASSERT_EQ(c.At(x, y), Canvas::kSentinel) << x << "," << y;
            } else {
                // Within the text box, background and gaps are painted black and ink takes the
                // given value. No picture pixel shows through.
                ASSERT_TRUE(c.At(x, y) == 0 || c.At(x, y) == 255) << x << "," << y;
            }
        }
    // Codes 9, 13 and from 128 up end the text; a line break draws a strip
    // under the line and starts the next one.
    for (const char* text : {"A\tB", "A\rB",
                             "A\x80"
                             "B"}) {
        Canvas t(100, 40);
        // The third text is written as two literals because "\x80B" would be read as a single hex
        // escape. What remains is 'A' with its gap, 8 x 14 pixels.
        mcfi::McfiDrawText(t.plane(), t.pitch, 100, 40, 0, 0, text, 255);
        EXPECT_EQ(t.Changed(), (Width('A') + 1) * 14);
    }
    Canvas l(100, 60);
    // The first line takes rows 0 to 13 and the strip rows 14 and 15, as wide as the text: two
    // times 8 pixels from x 4, so x 20 is untouched. 'B' starts at row 16 and ends at row 29.
    mcfi::McfiDrawText(l.plane(), l.pitch, 100, 60, 4, 0, "AA\nB", 255);
    EXPECT_EQ(l.At(4, 14), 0);
    EXPECT_EQ(l.At(4 + 2 * (Width('A') + 1) - 1, 15), 0);
    EXPECT_EQ(l.At(4 + 2 * (Width('A') + 1), 15), Canvas::kSentinel);
    EXPECT_NE(l.At(4 + 1, 16 + 5), Canvas::kSentinel);
    EXPECT_EQ(l.At(4, 16 + 14), Canvas::kSentinel);
}

TEST(McfiOverlay, DrawingStaysInsideTheClip) {
    std::mt19937 rng(1);
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += char(32 + rng() % 95);
    long_text += "\nline two\n\n\n";
    // The positions put the text partly or wholly beyond the sides, and 300 characters run far
    // past the right edge. The rectangle also spans more than the picture, so both functions have
    // to clip.
    for (int x : {-30, -1, 0, 50, 90, 99, 200})
        for (int y : {-20, -1, 0, 20, 39, 100}) {
            Canvas c(100, 40);
            mcfi::McfiDrawText(c.plane(), c.pitch, 100, 40, x, y, long_text.c_str(), 255);
            mcfi::McfiFillRect(c.plane(), c.pitch, 100, 40, x - 5, y - 5, x + 500, y + 500, 9);
            ASSERT_TRUE(c.BorderIntact()) << x << "," << y;
        }
}

TEST(McfiOverlay, LinesFollowTheMajorAxis) {
    struct Case {
        int dx, dy, pixels;
    };
    const Case cases[] = {{0, 0, 1}, {8, -4, 9}, {-3, 7, 8}, {5, 5, 6}, {-6, 0, 7}, {0, -2, 3}};
    for (const Case& k : cases) {
        Canvas c(40, 40);
        // The function is given a start address, a pitch and offsets but no picture size, so it
        // cannot clip. The caller has to keep both ends inside the plane.
        mcfi::McfiDrawLine(&c.At(20, 20), c.pitch, k.dx, k.dy, 190);
        // One pixel per step along the longer axis, plus the start: (8, -4) gives 8 + 1 = 9 and
        // (0, 0) a single dot.
        EXPECT_EQ(c.Changed(), k.pixels) << k.dx << "," << k.dy;
        EXPECT_EQ(c.At(20, 20), 190);
        EXPECT_EQ(c.At(20 + k.dx, 20 + k.dy), 190);
    }
    // (8, -4): err starts at 4 and loses 4 a step, so y steps on every second pixel.
    Canvas c(40, 40);
    mcfi::McfiDrawLine(&c.At(10, 10), c.pitch, 8, -4, 190);
    const int path[][2] = {{11, 10}, {12, 9}, {13, 9}, {14, 8}, {15, 8}, {16, 7}, {17, 7}, {18, 6}};
    for (const auto& p : path) EXPECT_EQ(c.At(p[0], p[1]), 190) << p[0] << "," << p[1];
}

using mcfi_test::Engine;

TEST(McfiOverlay, StatisticsTextCharacterForCharacter) {
    Engine e(mcfi::McfiCreate(720, 576, 1));
    // The values are set by hand and no picture is processed, so the text depends on this state
    // alone. The block statistics are read from prev_field, not from cur_field.
    e->stride_input = 736;
    e->stride_output = -720;
    e->index = 7;
    e->time = 12;
    e->time_base = 400000;
    e->timefraction_x256 = 3;
    e->prev_field->num_bad_blocks = 5;
    e->prev_field->sum_SAD = 123456;
    e->prev_field->num_mode1 = 1;  // 100 / (90 * 36) rounds to 0
    char text[2048];
    const int32_t n = mcfi::McfiFormatStats(e.get(), text, sizeof(text));
    const std::string want =
        "width: 720, height: 288, stride_input: 736, stride_output: -720,\n"
        "width_b: 90, height_b: 36, stride_b: 128, blockwidth: 8, blockheight: 8,\n"
        "index: 0007, time: 0012, time_base: 400000, timefraction_x256: 003,\n"
        "num_bad_blocks: 0005, sum_SAD: 123456, num_mode1: 0%";
    EXPECT_EQ(std::string(text), want);
    EXPECT_EQ(n, int32_t(want.size()));
    // 1620 of the 90 * 36 = 3240 blocks is exactly half.
    e->prev_field->num_mode1 = 1620;
    mcfi::McfiFormatStats(e.get(), text, sizeof(text));
    EXPECT_NE(std::string(text).find("num_mode1: 50%"), std::string::npos);
    // A small buffer takes a cut text and nothing is written past it.
    for (int32_t size : {1, 2, 10, 70, 100}) {
        std::vector<char> small(size_t(size), 'x');
        const int32_t m = mcfi::McfiFormatStats(e.get(), small.data(), size);
        // The return value is the length without the closing zero, so a buffer of 70 holds 69
        // characters and the terminator sits at index 69.
        EXPECT_EQ(m, size - 1);
        EXPECT_EQ(small[size_t(m)], 0);
        EXPECT_EQ(std::string(small.data()), want.substr(0, size_t(size - 1)).substr(0, std::strlen(small.data())));
    }
}

TEST(McfiOverlay, VectorsAndTextStayInsideThePicture) {
    for (int w : {64, 100, 721})
        for (int field : {0, 1}) {
            const int h = field ? 2 * 60 : (w > 720 ? 600 : 60);
            Engine e(mcfi::McfiCreate(w, h, field));
            mcfi_test::Picture first(w, e->height), second(w, e->height);
            first.desc().parity = 1;
            // The canvas serves as the luma output, so a stray write by the overlay lands in its
            // sentinel border.
            Canvas out(w, e->height);
            mcfi::PictureDesc od{};
            od.planes[0] = out.plane();
            std::vector<uint8_t> u(size_t(out.pitch) * e->height), v(u.size());
            od.planes[1] = u.data();
            od.planes[2] = v.data();
            od.stride = out.pitch;
            od.fourcc = mcfi::kFourccYV12;
            ASSERT_EQ(field ? mcfi::McfiProcessField(e.get(), &first.desc(), &second.desc(), &od, 1, 2, 0, 7, 0)
                            : mcfi::McfiProcessFrame(e.get(), &first.desc(), &second.desc(), &od, 1, 2, 0, 7, 0),
                      0);
            // Extreme vectors, then draw again.
            std::mt19937 rng(4);
            mcfi::VectorField* f = e->cur_field;
            for (int y = 0; y < f->height_b; ++y)
                for (int x = 0; x < f->width_b; ++x) f->At(x, y) = {int16_t(rng()), int16_t(rng()), 0};
            // The draw functions take just the engine and use the output of the last processed
            // call, so its planes must still exist here.
            mcfi::McfiDrawVectors(e.get());
            mcfi::McfiDrawStats(e.get());
            mcfi::McfiDrawSplitLine(e.get());
            EXPECT_TRUE(out.BorderIntact()) << w << " field " << field;
            if (w == 64 && !field) {
                for (int y = 0; y < 60; ++y)
                    for (int x = 56; x < 64; ++x) EXPECT_NE(out.At(x, y), 255) << x << "," << y;
            }
        }
}

TEST(McfiOverlay, DividerAndVectorCrosses) {
    Engine e(mcfi::McfiCreate(720, 64, 0));
    mcfi_test::Picture first(720, 64), second(720, 64), out(720, 64);
    // Two flat pictures of the same value blend to 100 at any weight and vector, so a luma pixel
    // other than 100 comes from the overlay.
    first.Fill([](int, int) { return uint8_t(100); }, [](int, int) { return uint8_t(100); });
    second.Fill([](int, int) { return uint8_t(100); }, [](int, int) { return uint8_t(100); });
    ASSERT_EQ(
        mcfi::McfiProcessFrame(e.get(), &first.desc(), &second.desc(), &out.desc(), 1, 2, 0, mcfi::kMcfiSplitScreen, 0),
        0);
    // The divider covers two columns on both sides of x = 360, which is 358 to 361, over the full
    // height.
    for (int y = 0; y < 64; ++y)
        for (int x = 350; x < 370; ++x) EXPECT_EQ(out.At(0, x, y), (x >= 358 && x <= 361) ? 0 : 100) << x;
    // Vectors only: crosses and lines on flat pictures with zero vectors.
    mcfi_test::Picture vec(720, 64);
    ASSERT_EQ(
        mcfi::McfiProcessFrame(e.get(), &first.desc(), &second.desc(), &vec.desc(), 1, 2, 0, mcfi::kMcfiDrawVectors, 0),
        0);
    // Block column 3, row 2 has its centre at (28, 20). With a zero vector the line is one dot, so
    // the pixels to the left and below belong to the cross.
    EXPECT_EQ(vec.At(0, 3 * 8 + 4, 2 * 8 + 4), 190);
    EXPECT_EQ(vec.At(0, 3 * 8 + 3, 2 * 8 + 4), 190);
    // The split was on in one run and the vectors in the other. With flat chroma both give the
    // same plane unless something was drawn into it.
    EXPECT_EQ(vec.At(0, 3 * 8 + 4, 2 * 8 + 5), 190);
    // Chroma is never drawn into; without option bits nothing is drawn.
    EXPECT_EQ(vec.Plane(1), out.Plane(1));
    mcfi_test::Picture plain(720, 64);
    ASSERT_EQ(mcfi::McfiProcessFrame(e.get(), &first.desc(), &second.desc(), &plain.desc(), 1, 2, 0, 0, 0), 0);
    for (uint8_t b : plain.Plane(0)) ASSERT_EQ(b, 100);
}

}  // namespace
