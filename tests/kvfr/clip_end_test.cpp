// A converted file covers the whole clip: the last input picture lasts as long as every other,
// in every mode, on every path, progressive and interlaced, 4:2:0 and 4:2:2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRun.h"
#include "Options.h"
#include "SyntheticClip.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

// One way of converting a clip: the options given to kvfr, the kind of clip it reads, and whether
// the pictures made for the clip's last interval can be compared with the last input picture
// itself.
struct Path {
    const char* args;
    FieldOrder order;
    PixelLayout layout;
    bool copiesTheLastPicture;  // the instants of the last interval are the last picture, byte for byte
};

// The input runs at inNum pictures per second over a denominator of 1. The fps text goes to --fps
// unchanged, so it may be a fraction, and it is left out for --mode none.
struct Rate {
    uint32_t inNum;
    const char* fps;
};

// The output timeline's pictures that start within the clip: the count a converter of the
// whole clip delivers.
uint64_t SlotsWithin(int64_t end, int64_t duration) {
    uint32_t num = 0, den = 0;
    RateForDuration(duration, &num, &den);
    // The comparison is strict, so a slot that starts exactly at the end is outside. One picture
    // at 25/s ends at 400000; at 50/s the slots start at 0, 200000 and 400000, which counts 2.
    uint64_t n = 0;
    while (PictureStartTime(n, num, den) < end) ++n;
    return n;
}

}  // namespace

TEST(HostClipEnd, EveryModeCoversTheWholeClip) {
    const Path paths[] = {
        {"--mode none", FieldOrder::Progressive, PixelLayout::Yv12, true},
        {"--mode standard", FieldOrder::Progressive, PixelLayout::Yv12, true},
        {"--mode standard", FieldOrder::TopFirst, PixelLayout::Yv12, false},
        {"--mode standard", FieldOrder::TopFirst, PixelLayout::Yuy2, true},
        {"--mode interpolate", FieldOrder::Progressive, PixelLayout::Yv12, true},
        {"--mode interpolate --highspeed", FieldOrder::Progressive, PixelLayout::Yv12, false},
        {"--mode interpolate", FieldOrder::TopFirst, PixelLayout::Yv12, false},
    };
    // 24 to 60 gives two and a half output pictures per input picture, so a clip can end inside an
    // output slot: one input picture covers slots 0, 1 and 2.
    const Rate rates[] = {{25, "50"}, {25, "30000/1001"}, {24, "60"}, {25, "25"}};
    // With a single picture the first and last interval are the same one, and no later input ever
    // tells how long it lasts.
    for (const uint32_t pictures : {1u, 2u, 75u}) {
        for (const Rate& rate : rates) {
            ClipDesc desc;
            desc.width = 64;
            desc.height = 48;
            desc.pictures = pictures;
            desc.rateNum = rate.inNum;
            for (const Path& path : paths) {
                desc.fieldOrder = path.order;
                desc.layout = path.layout;
                const bool none = std::string(path.args) == "--mode none";
                const std::string args = std::string(path.args) + (none ? "" : std::string(" --fps ") + rate.fps);
                SCOPED_TRACE(args + ", " + std::to_string(pictures) + " pictures at " + std::to_string(rate.inNum) +
                             (path.order == FieldOrder::Progressive ? "p" : "i") +
                             (path.layout == PixelLayout::Yv12 ? " 4:2:0" : " 4:2:2"));
                const std::string in = TempPath("end_in.y4m"), out = TempPath("end_out.y4m"),
                                  stamps = TempPath("end_stamps.txt");
                std::string error;
                ASSERT_TRUE(WriteClipFile(desc, in, &error)) << error;
                const RunResult r = RunKvfr("-q " + args + " --timestamps " + stamps + Filter() + " " + in + " " + out);
                ASSERT_EQ(r.status, 0) << r.err;

                // The end is where a picture after the last one would start, so the last picture
                // counts with its full length.
                const int64_t end = PictureStartTime(pictures, rate.inNum, 1);
                bool exact = false;
                uint32_t num = 0, den = 0;
                ASSERT_TRUE(ParseRate(rate.fps, &num, &den));
                const int64_t duration = TargetDurationForRate(num, den, &exact);
                const uint64_t expected = none ? pictures : SlotsWithin(end, duration);
                const std::vector<Stamp> s = ReadStamps(stamps);
                Y4mFormat f;
                const auto got = ReadPictures(out, &f);
                // The sizes must match before going on, because the code below indexes both lists
                // with one counter and takes their last elements.
                ASSERT_EQ(got.size(), expected);
                ASSERT_EQ(s.size(), expected);
                EXPECT_LT(s.back().start, end);
                if (!none) {
                    // This replaces the rate parsed from --fps with the one derived from the
                    // rounded duration, which is the rate the expected count was made with.
                    RateForDuration(duration, &num, &den);
                    for (size_t n = 0; n < s.size(); ++n) EXPECT_EQ(s[n].start, PictureStartTime(n, num, den)) << n;
                }
                if (!path.copiesTheLastPicture) continue;
                // The instants within the last picture's interval show the last picture.
                SyntheticClip clip(desc);
                std::vector<uint8_t> last(got.back().size());
                clip.Render(pictures - 1, last.data());
                const int64_t lastStart = PictureStartTime(pictures - 1, rate.inNum, 1);
                for (size_t n = 0; n < s.size(); ++n) {
                    // For 2 pictures at 25/s converted to 50/s the last one starts at 400000, so
                    // output pictures 2 and 3 are compared.
                    if (s[n].start >= lastStart) {
                        EXPECT_EQ(got[n], last) << "output picture " << n;
                    }
                }
            }
        }
    }
}
