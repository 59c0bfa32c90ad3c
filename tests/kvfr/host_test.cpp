// The kvfr binary end to end on small generated clips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

ClipDesc SmallClip(PixelLayout layout = PixelLayout::Yv12, uint32_t pictures = 10) {
    ClipDesc s;
    s.width = 128;
    s.height = 96;
    s.pictures = pictures;
    s.layout = layout;
    return s;
}

// A failed write is reported with EXPECT because ASSERT returns without a value and will not
// compile in a function that returns one; the path is returned either way.
std::string MakeClip(const std::string& name, const ClipDesc& desc) {
    const std::string path = TempPath(name);
    std::string error;
    EXPECT_TRUE(WriteClipFile(desc, path, &error)) << error;
    return path;
}

}  // namespace

// The comparison covers whole files, so the header must come through unchanged too: one rewritten
// with the same meaning but other bytes would fail here.
TEST(Host, NoneModeIsByteIdentical) {
    for (PixelLayout layout : {PixelLayout::Yv12, PixelLayout::Yuy2}) {
        const std::string in = MakeClip("none_in.y4m", SmallClip(layout));
        const std::string out = TempPath("none_out.y4m");
        const RunResult r = RunKvfr("--mode none -q" + Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        // With -q a successful run must write nothing at all to standard error.
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(ReadFile(out), ReadFile(in));
    }
}

TEST(Host, StandardModeHasTheExpectedPicturesAndTimes) {
    const std::string in = MakeClip("std_in.y4m", SmallClip());
    const std::string out = TempPath("std_out.y4m");
    const std::string stamps = TempPath("std_stamps.txt");
    const RunResult r =
        RunKvfr("--mode standard --fps 30000/1001 --timestamps " + stamps + Filter() + " " + in + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("10 pictures in, 12 out"), std::string::npos) << r.err;
    const std::vector<Stamp> s = ReadStamps(stamps);
    // Ten pictures of 400000 cover 4,000,000 units: slots 0 to 11 of 30000/1001.
    ASSERT_EQ(s.size(), 12u);
    // Each start is worked out from n, multiplying before dividing, so the cut-off fractions do
    // not add up: slot 1 starts at 333666, slot 2 at 667333, slot 3 at 1001000. Slot 11 starts at
    // 3670333, inside the 4,000,000 units of the clip, and slot 12 would start at 4004000, beyond
    // them, hence twelve.
    for (size_t n = 0; n < s.size(); ++n) {
        const int64_t t = static_cast<int64_t>(static_cast<__int128>(n) * 1001 * 10000000 / 30000);
        EXPECT_EQ(s[n].index, n);
        EXPECT_EQ(s[n].start, t);
        // The length is the same for every slot, so a stop can fall one unit short of the next
        // start: slot 1 stops at 667332 and slot 2 starts at 667333.
        EXPECT_EQ(s[n].stop, t + 333666);
        EXPECT_EQ(s[n].flags, " sync");
    }
    Y4mFormat f;
    const auto pictures = ReadPictures(out, &f);
    EXPECT_EQ(pictures.size(), 12u);
    EXPECT_EQ(f.rateNum, 30000u);
    EXPECT_EQ(f.rateDen, 1001u);
    // Slot 4 repeats input picture 3.
    SyntheticClip clip(SmallClip());
    std::vector<uint8_t> expected(pictures.empty() ? 0 : pictures[0].size());
    // Slots 3 and 4 start at 1001000 and 1334666, or 2.5025 and 3.34 input pictures of 400000
    // units. Picture 3 is the nearest to both, so both outputs must show it.
    clip.Render(3, expected.data());
    ASSERT_GE(pictures.size(), 5u);
    EXPECT_EQ(pictures[3], expected);
    EXPECT_EQ(pictures[4], expected);
}

// Six pictures at 25 per second become twelve at 50, each 200000 units long. Both engines must
// give the same count, times and header rate, and pass the input pictures through.
TEST(Host, InterpolateDoublesTheRateWithEitherEngine) {
    const std::string in = MakeClip("ip_in.y4m", SmallClip(PixelLayout::Yv12, 6));
    for (const char* engine : {"", " --highspeed"}) {
        const std::string out = TempPath("ip_out.y4m");
        const std::string stamps = TempPath("ip_stamps.txt");
        const RunResult r = RunKvfr(std::string("--mode interpolate --fps 50") + engine + " --timestamps " + stamps +
                                    Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stamp> s = ReadStamps(stamps);
        // Two instants per input picture, the last one's included.
        ASSERT_EQ(s.size(), 12u) << engine;
        for (size_t n = 0; n < s.size(); ++n) {
            EXPECT_EQ(s[n].start, static_cast<int64_t>(200000 * n)) << engine;
            EXPECT_EQ(s[n].stop, static_cast<int64_t>(200000 * (n + 1))) << engine;
        }
        Y4mFormat f;
        const auto pictures = ReadPictures(out, &f);
        EXPECT_EQ(pictures.size(), 12u);
        EXPECT_EQ(f.rateNum, 50u);
        EXPECT_EQ(f.rateDen, 1u);
        // Phase 0 instants are the input pictures themselves.
        SyntheticClip clip(SmallClip(PixelLayout::Yv12, 6));
        std::vector<uint8_t> expected(pictures.empty() ? 0 : pictures[0].size());
        // Output 2 * j falls on the start of input j, so input 2 is output 4, at 800000 units.
        clip.Render(2, expected.data());
        ASSERT_GE(pictures.size(), 5u);
        // Only the luma plane, the first 12288 bytes of a picture, is compared; chroma may differ
        // here without failing the test.
        const size_t luma = 128 * 96;
        EXPECT_EQ(std::vector<uint8_t>(pictures[4].begin(), pictures[4].begin() + luma),
                  std::vector<uint8_t>(expected.begin(), expected.begin() + luma))
            << engine;
    }
}

TEST(Host, MalformedFilesFailCleanlyAndKeepWhatWasConverted) {
    const std::string good = ReadFile(MakeClip("good.y4m", SmallClip(PixelLayout::Yv12, 4)));
    // Offset of the first FRAME line, just past the newline that ends the stream header.
    const size_t header = good.find('\n') + 1;
    // One picture in the file: the 6 bytes of "FRAME\n" and 18432 bytes of 4:2:0 samples, 18438
    // together. The truncated case ends 100 bytes before the end of the third such block, so
    // pictures 0 and 1 are whole and picture 2 is not.
    const size_t picture = 6 + 128 * 96 * 3 / 2;
    struct Case {
        std::string name, bytes, words;
        // Whole pictures ahead of the damage. Mode none gives one output picture for each input
        // picture, so this is also the count expected in the output.
        size_t keptPictures;
    };
    const Case cases[] = {
        {"truncated.y4m", good.substr(0, header + 3 * picture - 100), "input picture 2 is cut short; the 2 output pictures before it are kept", 2},
        {"badheader.y4m", "YUV4MPEG2 W128 H96 F25:1 C444\n", "unsupported colour space", 0},
        {"absurd.y4m", "YUV4MPEG2 W99999 H99999 F25:1\nFRAME\n", "too large", 0},
        {"noty4m.y4m", "hello world\n", "signature", 0},
        {"badframe.y4m", good.substr(0, header + picture) + "FRAMX\n", "picture 1: expected a FRAME header", 1},
    };
    for (const Case& c : cases) {
        const std::string in = TempPath(c.name);
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before kvfr opens it.
        std::ofstream(in, std::ios::binary) << c.bytes;
        const std::string out = TempPath("bad_out.y4m");
        // All cases share one output name; without this, pictures kept by an earlier case could be
        // counted for a later one that writes none.
        std::remove(out.c_str());
        const RunResult r = RunKvfr("--mode none" + Filter() + " " + in + " " + out);
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line
        Y4mFormat f;
        EXPECT_EQ(ReadPictures(out, &f).size(), c.keptPictures) << c.name;
    }
}

// Status 2 is for a command line that cannot be understood, status 1 for a run that was understood
// and failed. The quoted empty arguments rely on RunKvfr handing its text to a shell, which turns
// '' into an empty word.
TEST(Host, UsageErrorsExitWithTwo) {
    for (const char* args : {"--bogus", "--mode fast", "--fps 0", "a b c", "-q ''", "--timestamps '' a.y4m",
                             "--timestamps= a.y4m", "--filter '' a.y4m", "a.y4m ''"}) {
        const RunResult r = RunKvfr(args);
        EXPECT_EQ(r.status, 2) << args;
        // The mistake and where to read more, not the whole help.
        EXPECT_EQ(r.err.find("usage:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'kvfr --help'"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    }
    // Help that was asked for is a success, unlike the same program stopping over a mistake.
    EXPECT_EQ(RunKvfr("--help >/dev/null").status, 0);
    // The command line is well formed, so a filter library that does not exist gives status 1 and
    // not 2.
    EXPECT_EQ(RunKvfr("--filter /nonexistent/lib.so " + TempPath("good.y4m") + " " + TempPath("x.y4m")).status, 1);
}

// With the pictures on standard output, a single message printed there would corrupt the stream,
// and the byte comparison would show it.
TEST(Host, ReadsStandardInputAndWritesStandardOutput) {
    const std::string in = MakeClip("pipe_in.y4m", SmallClip(PixelLayout::Yv12, 3));
    const std::string out = TempPath("pipe_out.y4m");
    const RunResult r = RunKvfr("--mode none -q" + Filter() + " - - <" + in + " >" + out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(out), ReadFile(in));
}

TEST(Host, FramesOptionStopsEarly) {
    const std::string in = MakeClip("frames_in.y4m", SmallClip(PixelLayout::Yv12, 8));
    const std::string out = TempPath("frames_out.y4m");
    // In mode none input and output counts are equal, so this test does not tell which of the two
    // --frames limits.
    const RunResult r = RunKvfr("--mode none --frames 3" + Filter() + " " + in + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    Y4mFormat f;
    EXPECT_EQ(ReadPictures(out, &f).size(), 3u);
}

TEST(Host, InterpolatedPicturesShowTheMotionOfTheClip) {
    // The clip's object moves at a known speed, so the picture half way between two inputs is
    // known: the odd rows of the top-field-first rendering are the scene half a picture later.
    ClipDesc desc = SmallClip(PixelLayout::Yv12, 8);
    desc.width = 256;
    desc.height = 192;
    const std::string in = MakeClip("motion_in.y4m", desc);
    ClipDesc later = desc;
    later.fieldOrder = FieldOrder::TopFirst;
    // truth supplies the half-way scene on its odd rows and plain the picture a mere repeat would
    // show; both are rendered from the description the input clip was made from.
    SyntheticClip truth(later), plain(desc);
    for (const char* engine : {"", " --highspeed"}) {
        const std::string out = TempPath("motion_out.y4m");
        const RunResult r =
            RunKvfr(std::string("-q --mode interpolate --fps 50") + engine + Filter() + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        Y4mFormat f;
        const auto pictures = ReadPictures(out, &f);
        ASSERT_EQ(pictures.size(), 16u);
        std::vector<uint8_t> t(pictures[0].size()), earlier(pictures[0].size());
        double errInterpolated = 0, errCopy = 0;
        // The last input picture has no successor to interpolate towards, so output 15 is left out
        // and seven pairs are measured.
        for (uint32_t j = 0; j + 1 < desc.pictures; ++j) {
            truth.Render(j, t.data());
            plain.Render(j, earlier.data());
            // Output 2 * j + 1 lies half way between inputs j and j + 1.
            const std::vector<uint8_t>& mid = pictures[2 * j + 1];
            // Even rows of the top-field-first rendering show the scene at the time of picture j
            // itself, so counting them would measure against the wrong instant.
            for (int32_t y = 1; y < desc.height; y += 2)
                for (int32_t x = 0; x < desc.width; ++x) {
                    const size_t i = static_cast<size_t>(y * desc.width + x);
                    // The bytes are promoted to int before the subtraction, so a negative
                    // difference squares correctly.
                    errInterpolated += (mid[i] - t[i]) * (mid[i] - t[i]);
                    errCopy += (earlier[i] - t[i]) * (earlier[i] - t[i]);
                }
        }
        // At least a third less squared error than showing the earlier picture again.
        EXPECT_LT(errInterpolated, errCopy * 2 / 3) << engine;
    }
}

// Twelve pictures become 24 of 18438 bytes, about 442 KB, far more than the 64 KiB a Linux pipe
// holds by default, so the writer has to block while the reader sleeps.
TEST(Host, ASlowReaderOfTheOutputGetsTheSameBytes) {
    // The pictures wait for the file in a short queue of their own; a consumer that stalls fills
    // it and the pipe, and the conversion waits for them instead of losing or reordering a picture.
    const std::string in = MakeClip("slow_in.y4m", SmallClip(PixelLayout::Yv12, 12));
    for (const char* engine :
         {"--mode standard --fps 50", "--mode interpolate --fps 50", "--mode interpolate --highspeed --fps 50"}) {
        const std::string direct = TempPath("slow_direct.y4m"), piped = TempPath("slow_piped.y4m");
        const std::string stampsDirect = TempPath("slow_direct.txt"), stampsPiped = TempPath("slow_piped.txt");
        ASSERT_EQ(
            RunKvfr(std::string("-q ") + engine + " --timestamps " + stampsDirect + Filter() + " " + in + " " + direct)
                .status,
            0);
        const RunResult r = RunKvfr(std::string("-q ") + engine + " --timestamps " + stampsPiped + Filter() + " " + in +
                                    " - | (sleep 0.3; cat >" + piped + ")");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(piped), ReadFile(direct)) << engine;
        EXPECT_EQ(ReadFile(stampsPiped), ReadFile(stampsDirect)) << engine;
        Y4mFormat f;
        // Equal files could both be short; the count rules that out.
        EXPECT_EQ(ReadPictures(piped, &f).size(), 24u) << engine;
    }
}
