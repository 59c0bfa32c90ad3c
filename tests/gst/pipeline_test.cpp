// The element in whole GStreamer pipelines: every regression case from a Y4M file through y4mdec
// and kvframerate gives kvfr's stored list (pictures and stamps) byte for byte; and a real MP4
// (H.264 and AAC, made here) converted 25 -> 50 through decodebin with its audio on a branch of
// its own, muxed into Matroska, by gst-launch-1.0 as a user would run it.
#include "GstTestSupport.h"

#include <gst/app/gstappsink.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "regression/RegressionCases.h"
#include "regression/RegressionList.h"
#include "support/TempDir.h"

using namespace kvgsttest;
using namespace kvfrtest;

namespace {

std::string TempPath(const std::string& name) { return kvtest::TempDir() + "/" + name; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// kvfr's conversion options as the element's properties: "--fps 50" is fps=50, a flag is true.
std::string PropertiesFor(const std::string& args) {
    std::istringstream in(args);
    std::string word, out;
    std::vector<std::string> words;
    while (in >> word) words.push_back(word);
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string name = words[i].substr(2);
        const bool valued = name == "mode" || name == "fps" || name == "split-screen";
        out += " " + name + "=" + (valued ? words[++i] : std::string("true"));
    }
    return out;
}

// Runs a pipeline whose last element is an appsink named "out"; every picture it took.
std::vector<std::string> RunToAppsink(const std::string& description, std::string* error) {
    StartGstreamer();
    std::vector<std::string> lines;
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &parseError);
    if (pipeline == nullptr || parseError != nullptr) {
        *error = parseError != nullptr ? parseError->message : "no pipeline";
        if (parseError != nullptr) g_error_free(parseError);
        if (pipeline != nullptr) gst_object_unref(pipeline);
        return lines;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    uint64_t index = 0;
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstVideoInfo info;
        if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            const Picture p = PictureOf(gst_sample_get_buffer(sample), &info);
            lines.push_back(ListLine(index++, p.start, p.stop, p.bytes));
        }
        gst_sample_unref(sample);
    }
    GstBus* bus = gst_element_get_bus(pipeline);
    if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* e = nullptr;
        gst_message_parse_error(m, &e, nullptr);
        *error = e->message;
        g_error_free(e);
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return lines;
}

class Regression : public ::testing::TestWithParam<Case> {};

TEST_P(Regression, GivesKvfrsList) {
    const Case& c = GetParam();
    const kvfr::ClipDesc desc = ClipOf(c);
    const std::string in = TempPath(std::string(c.name) + "_gst_in.y4m");
    std::string error;
    ASSERT_TRUE(WriteClipFile(desc, in, &error)) << error;
    // y4mdec gives planar pictures (I420 for 4:2:0, which the element takes; Y42B for 4:2:2,
    // packed into YUY2 without loss) and leaves the fields to the caps.
    std::string pipeline = "filesrc location=" + in + " ! y4mdec";
    if (c.fieldOrder != kProgressive)
        pipeline += " ! capssetter caps=\"video/x-raw,interlace-mode=interleaved,field-order=top-field-first\"";
    if (c.layout == kYuy2) pipeline += " ! videoconvert ! video/x-raw,format=YUY2";
    pipeline += " ! kvframerate" + PropertiesFor(c.args) + " ! appsink name=out sync=false";
    const std::vector<std::string> lines = RunToAppsink(pipeline, &error);
    std::remove(in.c_str());
    ASSERT_TRUE(error.empty()) << error;
    std::string actual;
    for (const std::string& l : lines) actual += l;
    const std::string expected = ReadFile(std::string(KV_REGRESSION_EXPECTED) + "/" + c.name + ".txt");
    ASSERT_FALSE(expected.empty());
    const std::string difference = FirstDifference(expected, actual);
    EXPECT_TRUE(difference.empty()) << c.name << " through " << pipeline << ": " << difference;
}

INSTANTIATE_TEST_SUITE_P(Element, Regression, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A player's life: prerolled and stopped while the filter waits on a blocked sink, then played
// with flushing seeks while pictures are in flight; every step ends, nothing hangs.
TEST(Playback, PausedSeekedAndStoppedWithoutHanging) {
    StartGstreamer();
    for (int round = 0; round < 3; ++round) {
        GstElement* pipeline = gst_parse_launch(
            "videotestsrc num-buffers=100 pattern=ball ! video/x-raw,format=I420,width=320,height=240,"
            "framerate=25/1 ! kvframerate mode=interpolate fps=60/1 ! fakesink sync=true",
            nullptr);
        ASSERT_NE(pipeline, nullptr);
        ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_FAILURE);
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        if (round > 0) {
            ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
            g_usleep(200000);
            for (int s = 0; s < round * 2; ++s) {
                EXPECT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                                    static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH),
                                                    (s % 2 == 0 ? 2 : 1) * GST_SECOND));
                g_usleep(100000);
            }
            if (round == 2) {
                GstBus* bus = gst_element_get_bus(pipeline);
                GstMessage* m = gst_bus_timed_pop_filtered(
                    bus, 60 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
                ASSERT_NE(m, nullptr) << "no end of stream after the seeks";
                EXPECT_EQ(GST_MESSAGE_TYPE(m), GST_MESSAGE_EOS);
                gst_message_unref(m);
                gst_object_unref(bus);
            }
        }
        EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
        gst_object_unref(pipeline);
    }
}

// A command's standard output; *status its exit status.
std::string Output(const std::string& command, int* status) {
    const std::string outPath = TempPath("command_out.txt");
    const int raw = std::system((command + " >" + outPath + " 2>" + TempPath("command_err.txt")).c_str());
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return ReadFile(outPath);
}

// gst-launch-1.0 as a user runs it, with the element's plugin folder (and, for a sanitized
// build, the sanitizer's runtime loaded first).
std::string Launch(const std::string& pipeline, int* status) {
    const std::string env = std::string("GST_PLUGIN_PATH=") + KV_GST_PLUGIN_DIR + " GST_REGISTRY_FORK=no " +
                            (std::string(KV_GST_PRELOAD).empty()
                                 ? std::string()
                                 : std::string("LD_PRELOAD=") + KV_GST_PRELOAD + " ASAN_OPTIONS=detect_leaks=0 ");
    return Output(env + "gst-launch-1.0 -q " + pipeline, status);
}

struct Stream {
    uint64_t packets = 0;
    double end = 0;  // the last packet's end, in seconds
};

// The packets of the first stream of a kind ("v" or "a"), read by ffprobe.
Stream Packets(const std::string& file, const char* kind) {
    int status = 0;
    const std::string text = Output(std::string("ffprobe -v error -select_streams ") + kind +
                                        ":0 -show_entries packet=pts_time,duration_time -of csv=p=0 " + file,
                                    &status);
    Stream s;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        ++s.packets;
        s.end = std::max(s.end, std::stod(line.substr(0, comma)) + std::stod(line.substr(comma + 1)));
    }
    return s;
}

// The audio's samples, decoded.
uint64_t AudioSamples(const std::string& file) {
    int status = 0;
    const std::string pcm = Output("ffmpeg -v error -i " + file + " -map 0:a:0 -f s16le -ac 1 -", &status);
    return pcm.size() / 2;
}

TEST(RealFile, DoublesThePicturesAndKeepsTheAudio) {
    const std::string mp4 = TempPath("clip.mp4"), mkv = TempPath("clip.mkv");
    int status = 0;
    // Two seconds: 50 pictures at 25/1, and 48 kHz audio in 100 blocks of 960 samples.
    Launch("videotestsrc num-buffers=50 pattern=ball ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! "
           "x264enc ! h264parse ! mp4mux name=m ! filesink location=" + mp4 +
               " audiotestsrc num-buffers=100 samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=2 ! "
               "avenc_aac ! aacparse ! m.",
           &status);
    ASSERT_EQ(status, 0) << ReadFile(TempPath("command_err.txt"));
    // The conversion: decodebin stops at the encoded audio, which goes to the muxer untouched.
    Launch("filesrc location=" + mp4 + " ! decodebin caps=\"video/x-raw;audio/mpeg\" name=d "
           "d. ! queue ! videoconvert ! kvframerate mode=interpolate fps=50/1 ! videoconvert ! x264enc ! "
           "h264parse ! matroskamux name=m ! filesink location=" + mkv + " d. ! queue ! aacparse ! m.",
           &status);
    ASSERT_EQ(status, 0) << ReadFile(TempPath("command_err.txt"));

    const std::string rate = Output("ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate "
                                    "-of csv=p=0 " + mkv, &status);
    EXPECT_EQ(rate, "50/1\n");
    const Stream videoIn = Packets(mp4, "v"), videoOut = Packets(mkv, "v");
    EXPECT_EQ(videoIn.packets, 50u);
    EXPECT_EQ(videoOut.packets, 100u);
    EXPECT_NEAR(videoOut.end, videoIn.end, 0.001);
    const Stream audioIn = Packets(mp4, "a"), audioOut = Packets(mkv, "a");
    ASSERT_GT(audioIn.packets, 0u);
    EXPECT_EQ(audioOut.packets, audioIn.packets);
    EXPECT_NEAR(audioOut.end, audioIn.end, 0.001);
    const uint64_t samplesIn = AudioSamples(mp4);
    EXPECT_GT(samplesIn, 90000u);
    EXPECT_EQ(AudioSamples(mkv), samplesIn);
    std::remove(mp4.c_str());
    std::remove(mkv.c_str());
}

}  // namespace
