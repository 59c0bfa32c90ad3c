// The kvfr binary end to end on small generated interlaced clips (It and Ib).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "HostRun.h"
#include "Y4m.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

// kvfr with the filter module under test.
RunResult RunWithFilter(const std::string& args) { return RunKvfr(Filter() + " " + args); }

constexpr int32_t kW = 128, kH = 96;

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

std::string WriteClip(const std::string& name, FieldOrder order, int pictures) {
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
        const std::vector<uint8_t> p = ClipPicture(k);
        EXPECT_TRUE(w.WritePicture(p.data(), p.size(), &error)) << error;
    }
    EXPECT_TRUE(w.Flush(&error)) << error;
    std::fclose(file);
    return path;
}

// Rows of one parity of every plane of two YV12 pictures agree.
bool SameField(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int parity) {
    if (a.size() != b.size()) return false;
    const size_t luma = static_cast<size_t>(kW) * kH, chroma = luma / 4;
    for (int32_t r = parity != 0 ? 0 : 1; r < kH; r += 2)
        if (!std::equal(a.begin() + r * kW, a.begin() + (r + 1) * kW, b.begin() + r * kW)) return false;
    for (size_t plane = 0; plane < 2; ++plane)
        for (int32_t r = parity != 0 ? 0 : 1; r < kH / 2; r += 2) {
            const size_t o = luma + plane * chroma + static_cast<size_t>(r) * (kW / 2);
            if (!std::equal(a.begin() + o, a.begin() + o + kW / 2, b.begin() + o)) return false;
        }
    return true;
}

}  // namespace

TEST(FieldHost, InterlacedClipsConvertInEveryMode) {
    struct Case {
        const char* args;
        FieldOrder order;
        int64_t outPeriod;   // output picture period in 100 ns
        size_t outPictures;  // for 8 input pictures
        bool samePictures;   // the output pictures are the input pictures
    };
    // Standard at the input rate delivers each picture when the next arrives (7 of 8); the field
    // engine gives the fields before the last picture's start; 25i -> 50 doubles that.
    const Case cases[] = {
        {"--mode standard --realtime --fps 25", FieldOrder::TopFirst, 400000, 7, true},
        {"--mode standard --realtime --fps 25", FieldOrder::BottomFirst, 400000, 7, true},
        {"--mode interpolate --fps 25", FieldOrder::TopFirst, 400000, 7, false},
        {"--mode interpolate --fps 25", FieldOrder::BottomFirst, 400000, 7, false},
        {"--mode interpolate --fps 50", FieldOrder::TopFirst, 200000, 14, false},
        {"--mode standard --realtime --fps 50", FieldOrder::TopFirst, 200000, 14, false},
    };
    for (const Case& c : cases) {
        const bool tff = c.order == FieldOrder::TopFirst;
        SCOPED_TRACE(std::string(c.args) + (tff ? " It" : " Ib"));
        const std::string in = WriteClip(tff ? "it.y4m" : "ib.y4m", c.order, 8);
        const std::string out = TempPath("out.y4m");
        const std::string stamps = TempPath("stamps.txt");
        const RunResult r = RunWithFilter(std::string(c.args) + " -q --timestamps " + stamps + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stamp> s = ReadStamps(stamps);
        ASSERT_EQ(s.size(), c.outPictures);
        for (size_t n = 0; n < s.size(); ++n) {
            EXPECT_EQ(s[n].start, static_cast<int64_t>(c.outPeriod * n)) << n;
            EXPECT_EQ(s[n].stop, static_cast<int64_t>(c.outPeriod * (n + 1))) << n;
        }
        Y4mFormat f;
        const auto pictures = ReadPictures(out, &f);
        ASSERT_EQ(pictures.size(), c.outPictures);
        EXPECT_EQ(f.width, kW);
        EXPECT_EQ(f.height, kH);
        if (c.samePictures) {
            for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(pictures[n], ClipPicture(static_cast<int>(n))) << n;
        } else if (std::string(c.args).find("standard") != std::string::npos) {
            // Every other output picture starts at an input picture's start with its first field.
            for (size_t n = 0; n + 1 < pictures.size(); n += 2)
                EXPECT_TRUE(SameField(pictures[n], ClipPicture(static_cast<int>(n / 2)), tff ? 1 : 0)) << n;
        } else {
            // Interpolated fields: each output picture differs from the blank buffer it started as.
            for (size_t n = 0; n < pictures.size(); ++n)
                EXPECT_NE(pictures[n], std::vector<uint8_t>(pictures[n].size(), 0)) << n;
        }
    }
}

TEST(FieldHost, MotionAdaptiveStandardConversion) {
    // The default Standard method; pictures whose parities match are still woven exactly.
    const std::string in = WriteClip("it_ma.y4m", FieldOrder::TopFirst, 6);
    const std::string out = TempPath("out_ma.y4m");
    const RunResult r = RunWithFilter("--mode standard --fps 25 -q " + in + " " + out);
    if (r.status != 0 && r.err.find("80004005") != std::string::npos)
        GTEST_SKIP() << "the motion-adaptive deinterlacer is not built: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    Y4mFormat f;
    const auto pictures = ReadPictures(out, &f);
    ASSERT_EQ(pictures.size(), 5u);
    for (size_t n = 0; n < pictures.size(); ++n) EXPECT_EQ(pictures[n], ClipPicture(static_cast<int>(n))) << n;
}

TEST(FieldHost, NtscTargetStampsOnTheFieldTimeline) {
    // 25i -> 29.97 in both modes: output picture n spans fields 2n and 2n + 2 of 60000/1001.
    const std::string in = WriteClip("it_ntsc.y4m", FieldOrder::TopFirst, 8);
    for (const char* mode : {"standard --realtime", "interpolate"}) {
        SCOPED_TRACE(mode);
        const std::string out = TempPath("out_ntsc.y4m");
        const std::string stamps = TempPath("stamps_ntsc.txt");
        const RunResult r =
            RunWithFilter(std::string("--mode ") + mode + " --fps 30000/1001 -q --timestamps " + stamps + " " + in + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Stamp> s = ReadStamps(stamps);
        auto field = [](uint64_t m) { return static_cast<int64_t>(static_cast<__int128>(m) * 1001 * 10000000 / 60000); };
        // Standard: fields up to 80000 after the last start (2,800,000); interpolate: before it.
        uint64_t fields = 0;
        const bool standard = std::string(mode).find("standard") != std::string::npos;
        while (standard ? field(fields) - 80000 <= 2800000 : field(fields) < 2800000) ++fields;
        ASSERT_EQ(s.size(), static_cast<size_t>(fields / 2));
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
