// The kvfr binary end to end on small generated interlaced clips (It and Ib).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FieldModel.h"
#include "HostRun.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;
using fieldtest::FieldCopied;
using fieldtest::Planes;

namespace {

// kvfr with the filter module under test.
RunResult RunWithFilter(const std::string& args) { return RunKvfr(Filter() + " " + args); }

constexpr int32_t kW = 128, kH = 96;
const Planes kGeometry{kW, kH};

// Picture k in the filter's YV12 layout: textured, different in each field and each picture.
std::vector<uint8_t> ClipPicture(int k) {
    std::vector<uint8_t> p(static_cast<size_t>(kW) * kH * 3 / 2);
    uint32_t x = 2654435761u * static_cast<uint32_t>(k + 1);
    for (uint8_t& b : p) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(16 + (x >> 24) % 220);
    }
    return p;
}

// Picture k made of flat fields, so that the field engine's output between two fields is a known
// blend of their values.
std::vector<uint8_t> FlatClipPicture(int k) { return fieldtest::FlatFieldPicture(kGeometry, k); }

std::string WriteClip(const std::string& name, FieldOrder order, int pictures,
                      std::vector<uint8_t> (*picture)(int) = ClipPicture) {
    const std::string path = TempPath(name);
    Y4mFormat f;
    f.width = kW;
    f.height = kH;
    f.rateNum = 25;
    f.rateDen = 1;
    f.layout = PixelLayout::Yv12;
    f.fieldOrder = order;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    Y4mWriter w;
    std::string error;
    EXPECT_TRUE(w.Open(file, path, f, &error)) << error;
    for (int k = 0; k < pictures; ++k) {
        const std::vector<uint8_t> p = picture(k);
        EXPECT_TRUE(w.WritePicture(p.data(), p.size(), &error)) << error;
    }
    EXPECT_TRUE(w.Flush(&error)) << error;
    std::fclose(file);
    return path;
}

}  // namespace

TEST(FieldHost, InterlacedClipsConvertInEveryMode) {
    enum class Expect {
        SamePictures,     // the output pictures are the input pictures
        FirstFieldsKept,  // every other output picture keeps an input picture's first field
        Interpolated,     // every output field as the Interpolate path plans it
    };
    struct Case {
        const char* args;
        FieldOrder order;
        int64_t fps;         // output pictures per second
        size_t outPictures;  // for 8 input pictures
        Expect expect;
    };
    // The host gives the last picture its duration with a repeat of it, so every mode covers the
    // clip's whole duration (8 pictures at 25, 16 at 50); the field engine's last pair is the
    // last picture and its repeat. At 100 the fields of every pair lie more than one output
    // picture apart: each is a copy.
    const Case cases[] = {
        {"--mode standard --realtime --fps 25", FieldOrder::TopFirst, 25, 8, Expect::SamePictures},
        {"--mode standard --realtime --fps 25", FieldOrder::BottomFirst, 25, 8, Expect::SamePictures},
        {"--mode interpolate --fps 25", FieldOrder::TopFirst, 25, 8, Expect::Interpolated},
        {"--mode interpolate --fps 25", FieldOrder::BottomFirst, 25, 8, Expect::Interpolated},
        {"--mode interpolate --fps 50", FieldOrder::TopFirst, 50, 16, Expect::Interpolated},
        {"--mode interpolate --fps 100", FieldOrder::TopFirst, 100, 32, Expect::Interpolated},
        {"--mode interpolate --fps 100", FieldOrder::BottomFirst, 100, 32, Expect::Interpolated},
        {"--mode standard --realtime --fps 50", FieldOrder::TopFirst, 50, 16, Expect::FirstFieldsKept},
    };
    const int inputs = 8;
    std::vector<int64_t> starts;
    for (int k = 0; k <= inputs; ++k) starts.push_back(400000LL * k);  // the last: the host's repeat
    auto shown = [&](int k) { return std::min(k, inputs - 1); };       // the repeat shows the last picture
    for (const Case& c : cases) {
        const bool tff = c.order == FieldOrder::TopFirst;
        SCOPED_TRACE(std::string(c.args) + (tff ? " It" : " Ib"));
        const auto plan = fieldtest::PlanInterpolate(starts, tff, c.fps, 1);
        // Interpolated fields are checked on flat fields, copied ones on textured pictures.
        const bool flat = c.expect == Expect::Interpolated && !plan.empty() && !plan.front().copy;
        auto* const picture = flat ? FlatClipPicture : ClipPicture;
        const std::string in =
            WriteClip(std::string(flat ? "flat_" : "") + (tff ? "it.y4m" : "ib.y4m"), c.order, inputs, picture);
        const std::string out = TempPath("out.y4m");
        const std::string stamps = TempPath("stamps.txt");
        const RunResult r = RunWithFilter(std::string(c.args) + " -q --timestamps " + stamps + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const int64_t outPeriod = 10000000 / c.fps;
        const std::vector<Stamp> s = ReadStamps(stamps);
        ASSERT_EQ(s.size(), c.outPictures);
        for (size_t n = 0; n < s.size(); ++n) {
            EXPECT_EQ(s[n].start, static_cast<int64_t>(outPeriod * n)) << n;
            EXPECT_EQ(s[n].stop, static_cast<int64_t>(outPeriod * (n + 1))) << n;
        }
        Y4mFormat f;
        const auto pictures = ReadPictures(out, &f);
        ASSERT_EQ(pictures.size(), c.outPictures);
        EXPECT_EQ(f.width, kW);
        EXPECT_EQ(f.height, kH);
        switch (c.expect) {
        case Expect::SamePictures:
            for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(pictures[n], ClipPicture(static_cast<int>(n))) << n;
            break;
        case Expect::FirstFieldsKept:
            // Every other output picture starts at an input picture's start with its first field.
            for (size_t n = 0; n + 1 < pictures.size(); n += 2) {
                const int parity = tff ? 1 : 0;
                EXPECT_TRUE(FieldCopied(pictures[n], parity, ClipPicture(static_cast<int>(n / 2)), parity, kGeometry))
                    << n;
            }
            break;
        case Expect::Interpolated:
            ASSERT_EQ(plan.size(), 2 * pictures.size());
            for (size_t m = 0; m < plan.size(); ++m) {
                const fieldtest::PlannedField& p = plan[m];
                ASSERT_EQ(p.copy, !flat) << m;
                const std::vector<uint8_t>& o = pictures[m / 2];
                if (p.copy) {
                    // The earlier field of the pair, whole, into the output field's rows.
                    EXPECT_TRUE(FieldCopied(o, p.parity, picture(shown(p.a.picture)), p.a.parity, kGeometry))
                        << "field " << m;
                    continue;
                }
                const int expected =
                    fieldtest::FlatBlend(fieldtest::FlatValue(shown(p.a.picture), p.a.parity, 0),
                                         fieldtest::FlatValue(shown(p.b.picture), p.b.parity, 0), p.time, p.base);
                std::string why;
                EXPECT_TRUE(fieldtest::LumaFieldIs(o, kGeometry, p.parity, expected, &why))
                    << "field " << m << ": " << why;
            }
            break;
        }
    }
}

TEST(FieldHost, MotionAdaptiveStandardConversion) {
    // The default Standard method; pictures whose parities match are still woven exactly.
    const std::string in = WriteClip("it_ma.y4m", FieldOrder::TopFirst, 6);
    const std::string out = TempPath("out_ma.y4m");
    const RunResult r = RunWithFilter("--mode standard --fps 25 -q " + in + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    Y4mFormat f;
    const auto pictures = ReadPictures(out, &f);
    ASSERT_EQ(pictures.size(), 6u);
    for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(pictures[n], ClipPicture(static_cast<int>(n))) << n;
}

TEST(FieldHost, NtscTargetStampsOnTheFieldTimeline) {
    // 25i -> 29.97 in both modes: output picture n spans fields 2n and 2n + 2 of 60000/1001.
    const std::string in = WriteClip("it_ntsc.y4m", FieldOrder::TopFirst, 8);
    for (const char* mode : {"standard --realtime", "interpolate"}) {
        SCOPED_TRACE(mode);
        const std::string out = TempPath("out_ntsc.y4m");
        const std::string stamps = TempPath("stamps_ntsc.txt");
        const RunResult r = RunWithFilter(std::string("--mode ") + mode + " --fps 30000/1001 -q --timestamps " +
                                          stamps + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stamp> s = ReadStamps(stamps);
        auto field = [](uint64_t m) {
            return static_cast<int64_t>(static_cast<__int128>(m) * 1001 * 10000000 / 60000);
        };
        // Both modes cover the clip's whole duration: every picture starting before 3,200,000.
        size_t pictures = 0;
        while (field(2 * pictures) < 3200000) ++pictures;
        ASSERT_EQ(s.size(), pictures);
        for (size_t n = 0; n < s.size(); ++n) {
            EXPECT_EQ(s[n].start, field(2 * n)) << n;
            EXPECT_EQ(s[n].stop, field(2 * n + 2)) << n;
        }
        Y4mFormat f;
        EXPECT_EQ(ReadPictures(out, &f).size(), s.size());
        EXPECT_EQ(f.rateNum, 30000u);
        EXPECT_EQ(f.rateDen, 1001u);
        EXPECT_EQ(f.fieldOrder, FieldOrder::TopFirst);
    }
}
