// Which engine interpolates each input pair: --adaptive as the filter takes it, and the summary's
// account of the pairs and of the made-up pictures that only repeat an input picture.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "KvHost.h"
#include "Y4m.h"
#include "support/PanPicture.h"

using namespace kvfr;
using namespace kvfrtest;

namespace {

using Pictures = std::vector<std::vector<uint8_t>>;

constexpr int kWidth = 128, kHeight = 96;

// The pan of support/PanPicture.h as a 30 pictures/s Y4M file with flat chroma.
std::string PanClip(const std::string& name, int speed, int pictures = 12) {
    const kvtest::PanPicture pan(kWidth, kHeight, speed, pictures);
    const std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "YUV4MPEG2 W" << kWidth << " H" << kHeight << " F30:1 Ip A1:1 C420jpeg\n";
    for (int k = 0; k < pictures; ++k) {
        const std::vector<uint8_t> luma = pan.Luma(k);
        out << "FRAME\n";
        out.write(reinterpret_cast<const char*>(luma.data()), static_cast<std::streamsize>(luma.size()));
        out << std::string(kWidth * kHeight / 2, '\x80');
    }
    return path;
}

// What the filter itself gives on `clip` in Interpolate at 60 pictures/s with `flags`, fed as
// kvfr feeds it (the closing repeats included, nothing kept from the clip's end on), and its
// statistics after the graph stopped.
Pictures FilterOutput(const std::string& clip, DWORD flags, KvFramerateStatistics* statistics) {
    Pictures out;
    Y4mFormat format;
    const Pictures in = ReadPictures(clip, &format);
    kv::ComPtr<IBaseFilter> filter;
    std::string where, error;
    if (!kvhost::LoadFilterModule({KVFR_FILTER}, "", filter.put(), &where, &error)) {
        ADD_FAILURE() << error;
        return out;
    }
    kvhost::Settings s;
    s.mode = KVFR_MODE_INTERPOLATE;
    bool exact = false;
    s.duration = TargetDurationForRate(60, 1, &exact);
    s.flags = flags;
    CMediaType type;
    EXPECT_EQ(kvhost::ApplySettings(filter.get(), s, &error), S_OK) << error;
    EXPECT_TRUE(kvhost::MakeInputType(format, &type));
    const auto start = [&](uint64_t k) { return PictureStartTime(k, format.rateNum, format.rateDen); };
    const REFERENCE_TIME end = start(in.size());
    const auto size = static_cast<uint32_t>(format.PictureBytes());
    {
        ConversionGraph graph;
        HRESULT code = S_OK;
        EXPECT_TRUE(graph.Build(
            filter.get(), type, size,
            [&](const SinkSample& sample) {
                if (!sample.hasTime || sample.start < end) out.emplace_back(sample.data, sample.data + sample.length);
                return S_OK;
            },
            "clip", &error))
            << error;
        EXPECT_TRUE(graph.Run(false, &error, &code)) << error;
        for (uint64_t k = 0; k < in.size(); ++k)
            EXPECT_EQ(graph.Push(in[k].data(), size, start(k), start(k + 1), 0), S_OK);
        const kvhost::ClosingRepeats repeats = kvhost::ClosingRepeatsFor(end, start(in.size() + 1) - end, s.duration);
        for (const REFERENCE_TIME at : repeats.at)
            EXPECT_EQ(graph.Push(in.back().data(), size, at, at + repeats.length, 0), S_OK);
        EXPECT_TRUE(graph.Finish(60000));
    }
    EXPECT_TRUE(kvhost::ReadStatistics(filter.get(), statistics));
    return out;
}

// The summary's count of the pairs each engine computed, as printed.
struct PairLine {
    uint64_t block = 0, motionCompensated = 0, copied = 0;
    bool found = false;
};

PairLine ReadPairLine(const std::string& err) {
    PairLine p;
    const size_t at = err.find("kvfr: input pairs interpolated: ");
    p.found = at != std::string::npos &&
              std::sscanf(err.c_str() + at,
                          "kvfr: input pairs interpolated: %" SCNu64 " by the block interpolator, %" SCNu64
                          " by the motion-compensated engine, %" SCNu64 " fell back to a copy of the nearer picture",
                          &p.block, &p.motionCompensated, &p.copied) == 3;
    return p;
}

// Made-up pictures (the odd ones of a doubled rate) that are byte for byte one of the two
// different input pictures around them.
uint64_t CopiedMadeUpPictures(const Pictures& in, const Pictures& out) {
    uint64_t copies = 0;
    for (size_t k = 0; k + 1 < in.size() && 2 * k + 1 < out.size(); ++k)
        if (in[k] != in[k + 1] && (out[2 * k + 1] == in[k] || out[2 * k + 1] == in[k + 1])) ++copies;
    return copies;
}

// The note as the summary prints it (without the line's end, which a Windows build writes as CR LF).
std::string NoteFor(const KvFramerateStatistics& s) {
    return "kvfr: note: " + std::to_string(s.copiedPictures) + " of " + std::to_string(s.madeUpPictures) +
           " made-up pictures repeat an input picture: the block interpolator could not follow motion of 2 or more "
           "pixels per picture over texture; --adaptive or --highspeed interpolate it";
}

TEST(HostEngines, AdaptiveReachesTheFilterAndTheSummaryCountsItsPairs) {
    struct Case {
        const char* name;
        int speed;
        bool fallsBack;  // without --adaptive, most pairs repeat an input picture
    };
    const Case cases[] = {{"pan4", 4, true}, {"pan1", 1, false}};
    for (const Case& c : cases) {
        const std::string clip = PanClip(std::string(c.name) + ".y4m", c.speed);
        Y4mFormat format;
        const Pictures in = ReadPictures(clip, &format);
        Pictures byOption[2];
        for (const bool adaptive : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (adaptive ? " --adaptive" : ""));
            const std::string out = TempPath("engines_out.y4m");
            const RunResult r = RunKvfr(std::string("--mode interpolate --fps 60") + (adaptive ? " --adaptive" : "") +
                                        Filter() + " " + HostPath(clip) + " " + HostPath(out));
            ASSERT_EQ(r.status, 0) << r.err;
            byOption[adaptive] = ReadPictures(out, &format);
            ASSERT_EQ(byOption[adaptive].size(), 2 * in.size());

            KvFramerateStatistics s{};
            EXPECT_EQ(byOption[adaptive], FilterOutput(clip, adaptive ? DWORD{KVFR_FLAG_ADAPTIVE} : DWORD{0}, &s))
                << "kvfr's pictures are the filter's with the same settings";
            const PairLine line = ReadPairLine(r.err);
            ASSERT_TRUE(line.found) << r.err;
            EXPECT_EQ(line.block, s.blockPairs);
            EXPECT_EQ(line.motionCompensated, s.motionCompensatedPairs);
            EXPECT_EQ(line.copied, s.copiedPairs);
            EXPECT_EQ(s.copiedPictures, CopiedMadeUpPictures(in, byOption[adaptive]));

            const bool note = c.fallsBack && !adaptive;
            if (note) {
                EXPECT_GT(s.copiedPairs * 10, s.blockPairs + s.motionCompensatedPairs + s.copiedPairs);
                EXPECT_NE(r.err.find(NoteFor(s)), std::string::npos) << r.err;
            } else {
                EXPECT_EQ(s.copiedPairs, 0u);
                EXPECT_EQ(CopiedMadeUpPictures(in, byOption[adaptive]), 0u);
                EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
            }
            EXPECT_EQ(s.motionCompensatedPairs > 0, adaptive && c.fallsBack);
        }
        EXPECT_EQ(byOption[0] != byOption[1], c.fallsBack) << c.name << ": --adaptive acts where pairs fall back";
    }
}

TEST(HostEngines, TheBuiltInClipNeverFallsBack) {
    // Without INPUT the clip goes to a file in the working folder.
    const RunResult r = RunKvfr(Filter() + " --frames 25", "cd " + kvtest::TempDir());
    ASSERT_EQ(r.status, 0) << r.err;
    const PairLine line = ReadPairLine(r.err);
    ASSERT_TRUE(line.found) << r.err;
    EXPECT_GT(line.block, 0u);
    EXPECT_EQ(line.motionCompensated + line.copied, 0u) << r.err;
    EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
}

}  // namespace
