/*
 * Checks the Y4M code from header text through picture data to frame timing and progress text. The
 * header tests run table rows through ParseY4mHeader and send the resulting Y4mFormat back through
 * FormatY4mHeader. The stream tests wrap bytes in a MemFile, let a Y4mReader take the header in
 * Open before ReadPicture fills a caller's buffer, and pass format and picture to a Y4mWriter on a
 * temporary file, whose bytes ReadAll fetches for comparison. The time tests work in 100 ns units
 * and check that a rate turned into a duration comes back as the same rate.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Y4m.h"

using namespace kvfr;

namespace {

// A memory-backed stream holding `bytes`.
struct MemFile {
    // The bytes are copied into the object first because fmemopen reads straight from the buffer
    // it is given, so the MemFile must outlive the reader that uses f.
    explicit MemFile(const std::string& bytes) : data(bytes) {
        // fmemopen may refuse a size of zero, so an empty input is played by /dev/null, which
        // reports end of file at once.
        f = data.empty() ? std::fopen("/dev/null", "rb") : fmemopen(data.data(), data.size(), "rb");
    }
    ~MemFile() {
        // The stream is closed here, before the members are destroyed, so it does not outlast the
        // buffer under it.
        if (f) std::fclose(f);
    }
    std::string data;
    std::FILE* f = nullptr;
};

// Rewinding lets a stream that was just written be read from its start. The caller keeps ownership
// and still has to close it.
std::string ReadAll(std::FILE* f) {
    std::string out;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

}  // namespace

TEST(Y4mHeader, AcceptsTheSupportedLayouts) {
    struct Case {
        const char* line;
        PixelLayout layout;
        FieldOrder order;
        int32_t w, h;
        uint32_t n, d;
    };
    const Case cases[] = {
        {"YUV4MPEG2 W720 H576 F25:1", PixelLayout::Yv12, FieldOrder::Progressive, 720, 576, 25, 1},
        {"YUV4MPEG2 W16 H8 F30000:1001 Ip A1:1 C420jpeg", PixelLayout::Yv12, FieldOrder::Progressive, 16, 8, 30000,
         1001},
        {"YUV4MPEG2 W16 H8 F25:1 It C420mpeg2 XYSCSS=420MPEG2", PixelLayout::Yv12, FieldOrder::TopFirst, 16, 8, 25, 1},
        {"YUV4MPEG2 W16 H8 F25:1 Ib C420paldv", PixelLayout::Yv12, FieldOrder::BottomFirst, 16, 8, 25, 1},
        {"YUV4MPEG2 C420 W2 H2 F1:1", PixelLayout::Yv12, FieldOrder::Progressive, 2, 2, 1, 1},
        {"YUV4MPEG2 W18 H7 F24:1 C422", PixelLayout::Yuy2, FieldOrder::Progressive, 18, 7, 24, 1},
        {"YUV4MPEG2 W16 H8 F25:1 I?", PixelLayout::Yv12, FieldOrder::Progressive, 16, 8, 25, 1},
    };
    for (const Case& c : cases) {
        Y4mFormat f;
        std::string error;
        // A refused line leaves nothing worth comparing, so this ends the test and prints the line
        // with the parser's reason.
        ASSERT_TRUE(ParseY4mHeader(c.line, &f, &error)) << c.line << ": " << error;
        EXPECT_EQ(f.layout, c.layout) << c.line;
        EXPECT_EQ(f.fieldOrder, c.order) << c.line;
        EXPECT_EQ(f.width, c.w) << c.line;
        EXPECT_EQ(f.height, c.h) << c.line;
        EXPECT_EQ(f.rateNum, c.n) << c.line;
        EXPECT_EQ(f.rateDen, c.d) << c.line;
    }
}

TEST(Y4mHeader, RefusesMalformedAndAbsurdHeaders) {
    struct Case {
        const char* line;
        // A fragment the error text must contain, so a row cannot pass by being refused for a
        // different reason.
        const char* words;
    };
    // Numbers are tried at their edges: 4294967296 is 2^32, one more than a uint32_t holds, and
    // H2147483647 fits an int32_t but is refused as a size. Without a C tag both sides must be
    // even, while C422 still needs an even width, as the last row shows.
    const Case cases[] = {
        {"", "signature"},
        {"YUV4MPEG W16 H8 F25:1", "signature"},
        {"YUV4MPEG2 H8 F25:1", "size"},
        {"YUV4MPEG2 W16 F25:1", "size"},
        {"YUV4MPEG2 W16 H8", "frame rate"},
        {"YUV4MPEG2 W0 H8 F25:1", "width"},
        {"YUV4MPEG2 W-16 H8 F25:1", "width"},
        {"YUV4MPEG2 W16x H8 F25:1", "width"},
        {"YUV4MPEG2 W99999999999999999999999 H8 F25:1", "width"},
        {"YUV4MPEG2 W16 H2147483647 F25:1", "too large"},
        {"YUV4MPEG2 W100000 H100000 F25:1", "too large"},
        {"YUV4MPEG2 W16 H8 F0:1", "frame rate"},
        {"YUV4MPEG2 W16 H8 F25:0", "frame rate"},
        {"YUV4MPEG2 W16 H8 F25", "frame rate"},
        {"YUV4MPEG2 W16 H8 F25:1:", "frame rate"},
        {"YUV4MPEG2 W16 H8 F4294967296:1", "frame rate"},
        {"YUV4MPEG2 W16 H8 F25:1 C444", "colour space"},
        {"YUV4MPEG2 W16 H8 F25:1 Cmono", "colour space"},
        {"YUV4MPEG2 W16 H8 F25:1 C420p10", "colour space"},
        {"YUV4MPEG2 W16 H8 F25:1 Im", "interlace"},
        {"YUV4MPEG2 W16 H8 F25:1 Ax", "aspect"},
        {"YUV4MPEG2 W15 H8 F25:1", "even"},
        {"YUV4MPEG2 W16 H7 F25:1", "even"},
        {"YUV4MPEG2 W15 H8 F25:1 C422", "even"},
    };
    for (const Case& c : cases) {
        Y4mFormat f;
        std::string error;
        EXPECT_FALSE(ParseY4mHeader(c.line, &f, &error)) << c.line;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.line << " -> " << error;
    }
}

TEST(Y4mHeader, UnchangedFormatWritesTheSameHeader) {
    const std::string lines[] = {
        "YUV4MPEG2 W720 H576 F25:1 Ip A128:117 C420jpeg XYSCSS=420JPEG",
        "YUV4MPEG2 C422 W18 H7 F24:1",
        "YUV4MPEG2 W16 H8 F30000:1001",
    };
    for (const std::string& line : lines) {
        Y4mFormat f;
        std::string error;
        ASSERT_TRUE(ParseY4mHeader(line, &f, &error)) << error;
        // The parser takes the line without its newline and the formatter adds one. Tag order,
        // aspect and X comments must survive as they were read.
        EXPECT_EQ(FormatY4mHeader(f), line + "\n");
    }
    Y4mFormat f;
    std::string error;
    ASSERT_TRUE(ParseY4mHeader("YUV4MPEG2 W16 H8 F25:1 C420", &f, &error));
    // A changed value replaces its tag in place, F25:1 becoming F50:1, while a field order that
    // had no tag is appended at the end as It.
    f.rateNum = 50;
    f.fieldOrder = FieldOrder::TopFirst;
    EXPECT_EQ(FormatY4mHeader(f), "YUV4MPEG2 W16 H8 F50:1 C420 It\n");
}

TEST(Y4mStream, Yv12PlanesAreSwappedIntoFilterOrderAndBack) {
    // 4x2 picture: Y 8 bytes, Cb 2, Cr 2 on disk.
    std::string file = "YUV4MPEG2 W4 H2 F25:1 C420jpeg\nFRAME\n";
    // No value occurs twice, so a swapped plane or a shifted byte shows up in the comparison. The
    // chroma planes are 2x1 each, which makes 8 + 2 + 2 = 12 bytes per picture.
    const uint8_t y[8] = {1, 2, 3, 4, 5, 6, 7, 8}, cb[2] = {20, 21}, cr[2] = {30, 31};
    file.append(reinterpret_cast<const char*>(y), 8);
    file.append(reinterpret_cast<const char*>(cb), 2);
    file.append(reinterpret_cast<const char*>(cr), 2);
    MemFile in(file);
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(in.f, "in.y4m", &error)) << error;
    ASSERT_EQ(reader.Format().PictureBytes(), 12u);
    std::vector<uint8_t> pic(12);
    ASSERT_EQ(reader.ReadPicture(pic.data(), pic.size(), &error), Y4mReader::Result::Picture) << error;
    const std::vector<uint8_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 30, 31, 20, 21};  // Y, V, U
    EXPECT_EQ(pic, expected);
    // The same buffer goes to the writer below, so reaching the end must leave the picture in it
    // untouched.
    EXPECT_EQ(reader.ReadPicture(pic.data(), pic.size(), &error), Y4mReader::Result::End);

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    Y4mWriter writer;
    ASSERT_TRUE(writer.Open(out, "out.y4m", reader.Format(), &error)) << error;
    ASSERT_TRUE(writer.WritePicture(pic.data(), pic.size(), &error)) << error;
    ASSERT_TRUE(writer.Flush(&error));
    // Equality with the input file shows that the writer put Cb before Cr again and kept the
    // C420jpeg spelling of the header.
    EXPECT_EQ(ReadAll(out), file);
    std::fclose(out);
}

TEST(Y4mStream, Yuy2IsPackedFromPlanar422AndBack) {
    // Text after FRAME and a space is accepted as frame parameters. A height of 1 is fine here
    // because 4:2:2 chroma has as many rows as luma.
    std::string file = "YUV4MPEG2 W4 H1 F25:1 C422\nFRAME Ixyz\n";
    const uint8_t planes[8] = {1, 2, 3, 4, 20, 21, 30, 31};  // Y x4, Cb x2, Cr x2
    file.append(reinterpret_cast<const char*>(planes), 8);
    MemFile in(file);
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(in.f, "in.y4m", &error)) << error;
    EXPECT_EQ(reader.Format().layout, PixelLayout::Yuy2);
    std::vector<uint8_t> pic(8);
    ASSERT_EQ(reader.ReadPicture(pic.data(), pic.size(), &error), Y4mReader::Result::Picture) << error;
    // Two pixels share one Cb and one Cr, packed as Y Cb Y Cr: 1, 20, 2, 30 and then 3, 21, 4, 31.
    const std::vector<uint8_t> expected = {1, 20, 2, 30, 3, 21, 4, 31};
    EXPECT_EQ(pic, expected);

    std::FILE* out = std::tmpfile();
    Y4mWriter writer;
    ASSERT_TRUE(writer.Open(out, "out.y4m", reader.Format(), &error));
    ASSERT_TRUE(writer.WritePicture(pic.data(), pic.size(), &error));
    ASSERT_TRUE(writer.Flush(&error));
    // The writer emits a bare FRAME line, so the Ixyz parameter of the input is missing from the
    // expected file.
    std::string expectedFile = "YUV4MPEG2 W4 H1 F25:1 C422\nFRAME\n";
    expectedFile.append(reinterpret_cast<const char*>(planes), 8);
    EXPECT_EQ(ReadAll(out), expectedFile);
    std::fclose(out);
}

TEST(Y4mStream, BadStreamsFailNamingFileAndPicture) {
    const std::string header = "YUV4MPEG2 W4 H2 F25:1\n";
    // A 4x2 picture in 4:2:0 takes 12 bytes after its FRAME line.
    const std::string picture = "FRAME\n" + std::string(12, 'x');
    struct Case {
        std::string bytes;
        bool openOk;
        // Pictures delivered before the failure. Messages count from 0, so this equals the number
        // they name: after one good picture the error speaks of picture 1.
        uint64_t goodPictures;
        const char* words;
    };
    // The first four rows fail in Open and the others in ReadPicture. FRAM at the end of the file
    // must count as a truncated header and not as a normal end, and FRAMES must not pass for FRAME
    // on its prefix.
    const Case cases[] = {
        {"", false, 0, "empty"},
        {"YUV4MPEG2 W4 H2 F25:1", false, 0, "not terminated"},
        {"YUV4MPEG2 W4 H2 " + std::string(5000, 'X') + "\n", false, 0, "too long"},
        {"RIFF....WAVE\n", false, 0, "signature"},
        {header + picture + "FRAME\n" + std::string(5, 'x'), true, 1, "input picture 1 is cut short"},
        {header + picture + "FRAM", true, 1, "picture 1: truncated frame header"},
        {header + picture + picture + "FRAMES\n", true, 2, "picture 2: expected a FRAME header"},
        {header + "garbage\n", true, 0, "picture 0: expected a FRAME header"},
        {header + "FRAME " + std::string(5000, 'a') + "\n", true, 0, "picture 0: frame header is too long"},
    };
    for (const Case& c : cases) {
        MemFile in(c.bytes);
        ASSERT_NE(in.f, nullptr);
        Y4mReader reader;
        std::string error;
        const bool opened = reader.Open(in.f, "clip.y4m", &error);
        ASSERT_EQ(opened, c.openOk) << c.words << " / " << error;
        if (opened) {
            std::vector<uint8_t> pic(reader.Format().PictureBytes());
            Y4mReader::Result r;
            uint64_t good = 0;
            while ((r = reader.ReadPicture(pic.data(), pic.size(), &error)) == Y4mReader::Result::Picture) ++good;
            // The loop stops on End as well, so the result is checked to tell a reported failure
            // from a quiet finish.
            EXPECT_EQ(r, Y4mReader::Result::Error) << c.words;
            EXPECT_EQ(good, c.goodPictures) << c.words;
        }
        // Searching backwards from position 0 can match just at the start, which makes this a test
        // for the prefix.
        EXPECT_EQ(error.rfind("clip.y4m: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

TEST(Y4mStream, ReaderRefusesASmallBuffer) {
    MemFile in("YUV4MPEG2 W4 H2 F25:1\nFRAME\n" + std::string(12, 'x'));
    Y4mReader reader;
    std::string error;
    ASSERT_TRUE(reader.Open(in.f, "a.y4m", &error));
    // One byte short of the 12 the picture needs; the reader must report an error and not write
    // past the end.
    std::vector<uint8_t> pic(11);
    EXPECT_EQ(reader.ReadPicture(pic.data(), pic.size(), &error), Y4mReader::Result::Error);
}

TEST(Y4mTime, PictureStartsAreExactFloors) {
    struct Case {
        uint64_t k;
        uint32_t n, d;
        int64_t start;
    };
    // A start is floor(k * 10^7 * D / N), worked out from k and not by adding up durations. At
    // 30000/1001 picture 3 starts at exactly 1001000, while three steps of 333666 would give
    // 1000998.
    const Case cases[] = {
        {0, 25, 1, 0},
        {1, 25, 1, 400000},
        {1, 30000, 1001, 333666},
        {2, 30000, 1001, 667333},
        {3, 30000, 1001, 1001000},
        {1, 24000, 1001, 417083},
        {5, 24000, 1001, 2085416},
        {1, 3, 1, 3333333},
        // k * 10^7 * D passes 2^63 here: 10^12 * 10^7 * 1001 / 30000.
        {1000000000000ull, 30000, 1001, 333666666666666666ll},
        {4294967296ull, 60000, 1001, 716543710549333ll},
    };
    for (const Case& c : cases) EXPECT_EQ(PictureStartTime(c.k, c.n, c.d), c.start) << c.k << " " << c.n << "/" << c.d;
}

TEST(Y4mTime, DurationsAndRatesMapBothWays) {
    EXPECT_EQ(FrameDurationFor(25, 1), 400000);
    // Durations round to the nearest unit where starts round down: 333666.67 becomes 333667, while
    // 417083.33 becomes 417083.
    EXPECT_EQ(FrameDurationFor(30000, 1001), 333667);
    EXPECT_EQ(FrameDurationFor(24000, 1001), 417083);
    EXPECT_EQ(FrameDurationFor(60000, 1001), 166833);
    struct Case {
        int64_t d;
        uint32_t n, den;
    };
    // Both neighbours of the true 29.97 duration, 333666 and 333667, must give 30000/1001. In the
    // last two rows the duration is first clamped to 5 or 10^10, giving 2000000/1 and 1/1000.
    const Case cases[] = {
        {400000, 25, 1},
        {200000, 50, 1},
        {333667, 30000, 1001},
        {333666, 30000, 1001},
        {166833, 60000, 1001},
        {417083, 24000, 1001},
        {667333, 15000, 1001},
        // The filter's timeline rate (10^10 / d) / 1000: 166667 runs at 59999/1000, not 60.
        {166667, 59999, 1000},
        {416667, 23999, 1000},
        {166666, 60, 1},
        {416666, 24, 1},
        {10000000, 1, 1},
        // Outside the target range the filter clamps first.
        {3, 2000000, 1},
        {100000000000ll, 1, 1000},
    };
    for (const Case& c : cases) {
        uint32_t n = 0, den = 0;
        RateForDuration(c.d, &n, &den);
        EXPECT_EQ(n, c.n) << c.d;
        EXPECT_EQ(den, c.den) << c.d;
    }
}

TEST(Y4mTime, EveryRateATargetCanGiveIsGivenExactly) {
    // The duration chosen for a rate maps back to that very rate, on the filter's rule.
    struct Case {
        uint32_t n, d;
        int64_t duration;
    };
    // For 60/1 the nearest duration, 166667, would come back as 59999/1000, so 166666 is expected:
    // 10^10 / 166666 rounds down to 60000, and 60000/1000 is 60.
    const Case cases[] = {
        {60, 1, 166666},
        {24, 1, 416666},
        {25, 1, 400000},
        {50, 1, 200000},
        {30000, 1001, 333667},
        {24000, 1001, 417083},
        {60000, 1001, 166833},
        {15000, 1001, 667333},
        {120, 2, 166666},
        {2000000, 1, 5},
        {1, 1000, 10000000000ll},
        {7, 1, 1428571},
        // 29.97 as 2997/100: the table's 333666 and 333667 give 30000/1001, so a neighbour serves.
        {2997, 100, 333665},
    };
    for (const Case& c : cases) {
        bool exact = false;
        EXPECT_EQ(TargetDurationForRate(c.n, c.d, &exact), c.duration) << c.n << "/" << c.d;
        EXPECT_TRUE(exact) << c.n << "/" << c.d;
        uint32_t n = 0, d = 0;
        RateForDuration(c.duration, &n, &d);
        // Cross-multiplying compares the fractions without reducing them, so 120/2 matches 60/1.
        // The 64-bit operands keep the products from overflowing.
        EXPECT_EQ(uint64_t{n} * c.d, uint64_t{d} * c.n) << c.n << "/" << c.d;
    }
    bool exact = false;
    // No duration gives a third of a picture per second: the nearest one, marked inexact.
    EXPECT_EQ(TargetDurationForRate(1, 3, &exact), 30000000);
    // 10^10 / 30000000 rounds down to 333, and 333/1000 is not 1/3.
    EXPECT_FALSE(exact);
    // A random sweep: whenever the answer is exact, it really is.
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The start value is fixed, so a failing rate turns up again on the next run. Unsigned
        // arithmetic wraps by definition.
        seed = seed * 1664525u + 1013904223u;
        const uint32_t n = 1 + (seed >> 8) % 200000, den = 1 + (seed % 1001);
        // Rates outside the clamped range have no matching duration and are skipped, as 1/1001 is:
        // 1000 * 1 < 1001.
        if (uint64_t{n} > 2000000ull * den || 1000ull * n < den) continue;
        const int64_t t = TargetDurationForRate(n, den, &exact);
        ASSERT_GE(t, 5);
        ASSERT_LE(t, 10000000000ll);
        uint32_t rn = 0, rd = 0;
        RateForDuration(t, &rn, &rd);
        // This works both ways: a true flag needs equal fractions, and a false one needs them to
        // differ.
        EXPECT_EQ(exact, uint64_t{rn} * den == uint64_t{rd} * n) << n << "/" << den << " -> " << t;
    }
}

TEST(Y4mHeader, EachTagIsWrittenOnceWithTheValueInForce) {
    Y4mFormat f;
    std::string error;
    // For a repeated tag the last one wins and keeps its own place in the line, so XB=2 ends up
    // ahead of XA=3.
    ASSERT_TRUE(ParseY4mHeader("YUV4MPEG2 W64 H48 F25:1 F30:1 XA=1 XB=2 XA=3 A1:1 Ip A2:1 It", &f, &error)) << error;
    EXPECT_EQ(f.rateNum, 30u);
    EXPECT_EQ(f.fieldOrder, FieldOrder::TopFirst);
    const std::string line = FormatY4mHeader(f);
    EXPECT_EQ(line, "YUV4MPEG2 W64 H48 F30:1 XB=2 XA=3 A2:1 It\n");
    Y4mFormat again;
    ASSERT_TRUE(ParseY4mHeader(line.substr(0, line.size() - 1), &again, &error)) << error;
    EXPECT_EQ(FormatY4mHeader(again), line);
}

TEST(Y4mHeader, AHeaderAtTheLimitStaysReadableWithLongerValues) {
    // The comments give way, last first, when the new values lengthen the line.
    std::string line = "YUV4MPEG2 W64 H48 F1:1 XFIRST=1 XSECOND=";
    // Pads the line to exactly kMaxHeaderLine, which must still parse.
    line += std::string(kMaxHeaderLine - line.size(), 'x');
    Y4mFormat f;
    std::string error;
    ASSERT_TRUE(ParseY4mHeader(line, &f, &error)) << error;
    f.rateNum = 30000;
    f.rateDen = 1001;
    f.width = 1920;
    const std::string out = FormatY4mHeader(f);
    // The new width and rate add 9 characters, so something has to go. XSECOND is dropped whole,
    // not cut, and the extra 1 allows for the newline.
    EXPECT_LE(out.size(), kMaxHeaderLine + 1);
    EXPECT_EQ(out, "YUV4MPEG2 W1920 H48 F30000:1001 XFIRST=1\n");
}

TEST(Y4mStream, ReadFailuresAndLineEndsAreNamed) {
    // A directory opens but does not read; a CR before the newline is named, not shown raw.
    std::FILE* dir = std::fopen("/", "rb");
    ASSERT_NE(dir, nullptr);
    Y4mReader r;
    std::string error;
    EXPECT_FALSE(r.Open(dir, "root", &error));
    EXPECT_NE(error.find("cannot read (Is a directory)"), std::string::npos) << error;
    std::fclose(dir);
    // The picture data is complete, 4 + 1 + 1 = 6 bytes, so the carriage return is the one thing
    // to object to.
    MemFile cr("YUV4MPEG2 W2 H2 F25:1\r\nFRAME\n123456");
    Y4mReader r2;
    EXPECT_FALSE(r2.Open(cr.f, "cr", &error));
    EXPECT_NE(error.find("CR LF"), std::string::npos) << error;
    Y4mFormat f;
    EXPECT_FALSE(ParseY4mHeader("YUV4MPEG2 W2 H2 F25:1\r", &f, &error));
    EXPECT_NE(error.find("'F25:1\\r'"), std::string::npos) << error;
}

TEST(Progress, SaysHowFarAndHowLongIsLeft) {
    struct Case {
        uint64_t done, total;
        bool approximate;
        double seconds;
        const char* text;
    };
    // The rate is done / seconds and the time left is the remainder over that rate: 130 / 30 gives
    // 4 s, and 99990 / 10 = 9999 s gives 2 h 46 min with the seconds dropped. A total of 0 means
    // it is unknown, so share and time left are omitted.
    const Case cases[] = {
        {120, 250, false, 4.0, "kvfr: 120 of 250 pictures (48%), 4 s left, 240 out, 30.0 pictures/s"},
        {120, 250, true, 4.0, "kvfr: 120 of about 250 pictures (about 48%), about 4 s left, 240 out, 30.0 pictures/s"},
        {10, 100000, false, 1.0, "kvfr: 10 of 100000 pictures (0%), 2 h 46 min left, 240 out, 10.0 pictures/s"},
        {100, 1000, false, 10.0, "kvfr: 100 of 1000 pictures (10%), 1 min 30 s left, 240 out, 10.0 pictures/s"},
        // An approximate total can be passed: the share stops at 100 and nothing is left.
        {300, 250, true, 10.0, "kvfr: 300 of about 250 pictures (about 100%), about 0 s left, 240 out, 30.0 pictures/s"},
        {120, 0, false, 4.0, "kvfr: 120 pictures in, 240 out, 30.0 pictures/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.approximate, 240, c.seconds), c.text);
}
