// The overlay font: glyphs drawn on a 3 x 5 grid, doubled in height and, where
// the character's width leaves room, in width, left-aligned in their cells.
#include "McfiOverlayFont.h"

namespace mcfi {

namespace {

// Turns glyph strings and a width table into the complete font array during compilation. BuildFont
// writes the header and widths, measures each string's inked columns with GlyphColumns, and scales
// that ink into the character's cell. McfiDrawGlyph later reads the array through the same offset
// constants, so a change to the cell layout affects both sides. Both tables here start at
// character 32 and must stay in the same order.
constexpr uint8_t kWidths[96] = {
    3,  3, 5, 7, 6, 8, 6, 2, 3, 3, 4, 6, 3, 3, 3, 5, 6, 6, 6, 6, 6, 6, 6, 6,  6, 6, 3, 3, 6, 6, 6, 6,  // 32..63
    11, 7, 7, 7, 8, 7, 6, 8, 8, 3, 5, 7, 6, 9, 8, 8, 7, 8, 8, 7, 7, 8, 7, 11, 7, 7, 7, 3, 5, 3, 6, 6,  // 64..95
    3,  6, 6, 6, 6, 6, 3, 6, 6, 2, 2, 6, 2, 8, 6, 6, 6, 6, 3, 5, 3, 6, 6, 8,  5, 5, 5, 4, 2, 4, 7, 3,  // 96..127
};

// Characters 32 to 127, five rows of three (or, for a few wide letters, five)
// columns each, '#' for ink.
constexpr const char* kGlyphs[96] = {
    "...............",           ".#..#..#.....#.", "#.##.#.........",           "#.#####.#####.#", ".####..#..####.",
    "#....#.#.#....#",           ".#.#.#.#.#.#.##", ".#..#..........",           "..#.#..#..#...#", "#...#..#..#.#..",
    "...#.#.#.#.#...",           "....#.###.#....", "..........#.#..",           "......###......", ".............#.",
    "..#..#.#.#..#..",           "####.##.##.####", ".#.##..#..#.###",           "###..#####..###", "###..#.##..####",
    "#.##.####..#..#",           "####..###..####", "####..####.####",           "###..#..#.#..#.", "####.#####.####",
    "####.####..####",           "....#.....#....", "....#.....#.#..",           "..#.#.#...#...#", "...###...###...",
    "#...#...#.#.#..",           "###..#.#.....#.", "####.##.##..###",           ".#.#.#####.##.#", "##.#.###.#.###.",
    ".###..#..#...##",           "##.#.##.##.###.", "####..##.#..###",           "####..##.#..#..", ".###..#.##.#.##",
    "#.##.#####.##.#",           "###.#..#..#.###", "..#..#..##.#.#.",           "#.##.###.#.##.#", "#..#..#..#..###",
    "#...###.###.#.##...##...#", "##.#.##.##.##.#", ".#.#.##.##.#.#.",           "##.#.###.#..#..", ".#.#.##.###..##",
    "##.#.###.#.##.#",           ".###...#...###.", "###.#..#..#..#.",           "#.##.##.##.####", "#.##.##.##.#.#.",
    "#...##...##.#.###.###...#", "#.##.#.#.#.##.#", "#.##.#.#..#..#.",           "###..#.#.#..###", "##.#..#..#..##.",
    "#..#...#...#..#",           ".##..#..#..#.##", ".#.#.#.........",           "............###", "#...#..........",
    "....###.##.#.##",           "#..##.#.##.###.", "....###..#...##",           "..#.###.##.#.##", "....#.####...##",
    "..#.#.###.#..#.",           "....###.#.####.", "#..##.#.##.##.#",           ".#.....#..#..#.", ".#.....#..#.#..",
    "#..#.###.##.#.#",           "#..#..#..#..##.", ".....####.#.#.##.#.##.#.#", "...##.#.##.##.#", "....#.#.##.#.#.",
    "...##.#.###.#..",           "....###.#.##..#", "...#.###.#..#..",           "....###....###.", ".#.###.#..#...#",
    "...#.##.##.#.##",           "...#.##.##.#.#.", ".....#...##.#.##.#.#.#.#.", "...#.#.#..#.#.#", "...#.##.#.####.",
    "...###..#.#.###",           "..#.#.##..#...#", ".#..#..#..#..#.",           "#...#..##.#.#..", "...##..##......",
    "...............",
};

constexpr int GlyphWidth(const char* g) {
    int n = 0;
    while (g[n] != 0) ++n;
    // The rows are stored end to end, five to a glyph, so 15 characters mean three columns and 25
    // mean five.
    return n / 5;
}

// The columns a glyph's ink spans: count and first column.
constexpr int GlyphColumns(const char* g, int& first) {
    const int gw = GlyphWidth(g);
    // Starting values that no column can have: hi still at -1 after the scan means a blank glyph,
    // reported as 0 columns from column 0. For '!' the ink lies in column 1 alone, so first is 1
    // and the count 1.
    int lo = gw, hi = -1;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < gw; ++c)
            if (g[gw * r + c] == '#') {
                lo = c < lo ? c : lo;
                hi = c > hi ? c : hi;
            }
    first = hi < 0 ? 0 : lo;
    return hi < 0 ? 0 : hi - lo + 1;
}

constexpr void Put32(std::array<uint8_t, kFontSize>& f, uint32_t at, uint32_t v) {
    // Lowest byte first, whatever the machine's byte order: 256 is stored as 0, 1, 0, 0.
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
}

constexpr std::array<uint8_t, kFontSize> BuildFont() {
    // The zero fill supplies the background, so the loops below write ink only.
    std::array<uint8_t, kFontSize> f{};
    f[0] = 0xBF;
    f[1] = 0xF2;
    Put32(f, 2, kFontImageWidth);
    Put32(f, 6, kFontImageHeight);
    Put32(f, 10, kFontCellWidth);
    Put32(f, 14, kFontCellHeight);
    f[18] = 8;
    f[19] = uint8_t(kFontFirstChar);
    // The test for ch < 32 comes first because ch - 32 is unsigned and would wrap. Codes from 128
    // up get width 0.
    for (uint32_t ch = 0; ch < 256; ++ch) f[kFontWidthsOffset + ch] = ch < 32 ? 3 : (ch < 128 ? kWidths[ch - 32] : 0);
    const uint32_t cells_per_row = kFontImageWidth / kFontCellWidth;
    for (uint32_t i = 0; i < 96; ++i) {
        const char* g = kGlyphs[i];
        int first = 0;
        const int cols = GlyphColumns(g, first);
        const int width = kWidths[i];
        // Twice as wide where the width allows, else stretched to the width.
        const int drawn = 2 * cols < width ? 2 * cols : width;
        const int gw = GlyphWidth(g);
        const uint32_t x0 = (i % cells_per_row) * kFontCellWidth, y0 = (i / cells_per_row) * kFontCellHeight;
        for (int r = 0; r < 5; ++r)
            for (int x = 0; x < drawn; ++x) {
                // Maps each drawn pixel back to a source column. Three columns over 6 pixels give
                // 0, 0, 1, 1, 2, 2; over 4 pixels they give 0, 0, 1, 2. A blank glyph has drawn =
                // 0, so the loop body, and with it the division, is not reached.
                const int c = cols > 0 ? x * cols / drawn : 0;
                if (g[gw * r + first + c] != '#') continue;
                for (int dy = 0; dy < 2; ++dy) {
                    // Ten ink rows sit in cell rows 2 to 11, leaving two blank rows above and two
                    // below in the 14-row cell.
                    const uint32_t py = y0 + 2 + uint32_t(2 * r + dy);
                    f[kFontImageOffset + py * kFontImageWidth + x0 + uint32_t(x)] = 254;
                }
            }
    }
    return f;
}

}  // namespace

// The extern declaration in the header gives this constant external linkage; without it, constexpr
// would make the array local to this unit. As it is evaluated by the compiler, an index outside
// the array stops the build.
constexpr std::array<uint8_t, kFontSize> McfiOverlayFont = BuildFont();

}  // namespace mcfi
