// The kvframerate element on GStreamer's own harness: caps, properties, the adaptive engine
// choice, time stamps, a seek, the end of the stream, refused formats, a size change, latency,
// state changes, and the filter module's platform copy sharing the plugin's state.
#include "GstTestSupport.h"

#include <dlfcn.h>
#include <gst/check/gstharness.h>

#include <memory>
#include <sstream>

#include "../../platform/src/process_shared.h"
#include "KvFrameRateUids.h"
#include "platform/registration.h"
#include "support/PanPicture.h"

using namespace kvgsttest;

namespace {

struct HarnessDeleter {
    void operator()(GstHarness* h) const { gst_harness_teardown(h); }
};
using Harness = std::unique_ptr<GstHarness, HarnessDeleter>;

// The element with properties given as "name=value ...", on a harness.
Harness Make(const std::string& properties) {
    StartGstreamer();
    GstElement* e = gst_element_factory_make("kvframerate", nullptr);
    EXPECT_NE(e, nullptr);
    std::istringstream words(properties);
    std::string word;
    while (words >> word) {
        const size_t eq = word.find('=');
        gst_util_set_object_arg(G_OBJECT(e), word.substr(0, eq).c_str(), word.substr(eq + 1).c_str());
    }
    Harness h(gst_harness_new_with_element(e, "sink", "src"));
    gst_object_unref(e);
    return h;
}

kvfr::ClipDesc Clip(int32_t w, int32_t h, uint32_t rate, uint32_t pictures) {
    kvfr::ClipDesc d;
    d.width = w;
    d.height = h;
    d.rateNum = rate;
    d.pictures = pictures;
    return d;
}

// Every buffer the element pushed so far, as pictures of its current caps.
std::vector<Picture> Pull(GstHarness* h) {
    std::vector<Picture> out;
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    const bool known = caps != nullptr && gst_video_info_from_caps(&info, caps);
    if (caps != nullptr) gst_caps_unref(caps);
    while (GstBuffer* b = gst_harness_try_pull(h)) {
        if (known) out.push_back(PictureOf(b, &info));
        gst_buffer_unref(b);
    }
    return out;
}

// Pushes pictures [from, to) of the clip, then (when asked) the end of the stream, and pulls
// everything; pushing waits for no output, so the pull after the end collects them all.
std::vector<Picture> Feed(GstHarness* h, const kvfr::ClipDesc& d, uint32_t from, uint32_t to, bool end = true) {
    const kvfr::SyntheticClip clip(d);
    for (uint32_t k = from; k < to; ++k) EXPECT_EQ(gst_harness_push(h, ClipBuffer(clip, k)), GST_FLOW_OK) << k;
    if (end) {
        EXPECT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    }
    return Pull(h);
}

// The element's error and warning texts posted so far.
struct Bus {
    explicit Bus(GstElement* e) : bus(gst_bus_new()), element(e) { gst_element_set_bus(e, bus); }
    ~Bus() {
        gst_element_set_bus(element, nullptr);
        gst_object_unref(bus);
    }
    std::string Next(GstMessageType type) {
        while (GstMessage* m = gst_bus_pop(bus)) {
            std::string text;
            if (GST_MESSAGE_TYPE(m) == type) {
                GError* e = nullptr;
                gchar* debug = nullptr;
                if (type == GST_MESSAGE_ERROR)
                    gst_message_parse_error(m, &e, &debug);
                else
                    gst_message_parse_warning(m, &e, &debug);
                text = e->message;
                g_error_free(e);
                g_free(debug);
            }
            gst_message_unref(m);
            if (!text.empty()) return text;
        }
        return std::string();
    }
    GstBus* bus;
    GstElement* element;
};

TEST(Element, InterpolatesTwiceThePicturesAtTheTargetRateCoveringTheLastPicture) {
    Harness h = Make("mode=interpolate fps=50/1");
    const kvfr::ClipDesc d = Clip(176, 144, 25, 10);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    const std::vector<Picture> out = Feed(h.get(), d, 0, d.pictures);
    ASSERT_EQ(out.size(), 20u);
    for (size_t j = 0; j < out.size(); ++j) {
        EXPECT_EQ(out[j].start, static_cast<int64_t>(j) * 200000) << j;
        EXPECT_EQ(out[j].stop, static_cast<int64_t>(j + 1) * 200000) << j;
    }
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 50);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_YV12);
    guint64 in = 0, pushed = 0;
    g_object_get(h->element, "in", &in, "out", &pushed, nullptr);
    EXPECT_EQ(in, 10u);
    EXPECT_EQ(pushed, 20u);
    // The end of the stream follows the pictures.
    bool sawEos = false;
    while (GstEvent* e = gst_harness_try_pull_event(h.get())) {
        sawEos = sawEos || GST_EVENT_TYPE(e) == GST_EVENT_EOS;
        gst_event_unref(e);
    }
    EXPECT_TRUE(sawEos);
}

// I420 differs from YV12 only in the order of the chroma planes, which the element swaps on the
// way in and back on the way out: the same pictures come out.
TEST(Element, I420GivesThePicturesOfYv12) {
    const kvfr::ClipDesc d = Clip(176, 144, 25, 6);
    const kvfr::SyntheticClip clip(d);
    auto run = [&](bool i420) {
        Harness h = Make("mode=interpolate fps=60/1");
        std::string caps = ClipCaps(d);
        if (i420) caps.replace(caps.find("YV12"), 4, "I420");
        gst_harness_set_src_caps_str(h.get(), caps.c_str());
        const size_t luma = static_cast<size_t>(d.width) * d.height, chroma = luma / 4;
        for (uint32_t k = 0; k < d.pictures; ++k) {
            GstBuffer* b = ClipBuffer(clip, k);
            if (i420) {
                GstMapInfo map;
                gst_buffer_map(b, &map, GST_MAP_WRITE);
                std::vector<uint8_t> v(map.data + luma, map.data + luma + chroma);
                std::memmove(map.data + luma, map.data + luma + chroma, chroma);
                std::memcpy(map.data + luma + chroma, v.data(), chroma);
                gst_buffer_unmap(b, &map);
            }
            EXPECT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK);
        }
        gst_harness_push_event(h.get(), gst_event_new_eos());
        return Pull(h.get());
    };
    const std::vector<Picture> yv12 = run(false), i420 = run(true);
    ASSERT_EQ(yv12.size(), 15u);
    EXPECT_TRUE(yv12 == i420);
}

TEST(Element, PropertiesHoldTheFiltersDefaultsAndWhatIsSet) {
    Harness h = Make("");
    gint mode = -1, split = -1, num = 0, den = 0;
    gboolean highspeed = TRUE, adaptive = TRUE, align = TRUE, realtime = TRUE, refresh = TRUE, autoConfig = TRUE;
    GValue fps = G_VALUE_INIT;
    g_value_init(&fps, GST_TYPE_FRACTION);
    g_object_get_property(G_OBJECT(h->element), "fps", &fps);
    num = gst_value_get_fraction_numerator(&fps);
    den = gst_value_get_fraction_denominator(&fps);
    g_object_get(h->element, "mode", &mode, "split-screen", &split, "highspeed", &highspeed, "adaptive", &adaptive,
                 "align-timeline", &align, "realtime", &realtime, "refresh-rate", &refresh, "auto", &autoConfig,
                 nullptr);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(num, 25);
    EXPECT_EQ(den, 1);
    EXPECT_EQ(split, 0);
    EXPECT_FALSE(highspeed || adaptive || align || realtime || refresh || autoConfig);

    gst_value_set_fraction(&fps, 30000, 1001);
    g_object_set_property(G_OBJECT(h->element), "fps", &fps);
    g_object_set(h->element, "mode", 1, "split-screen", 3, "highspeed", TRUE, "adaptive", TRUE, "align-timeline", TRUE,
                 "realtime", TRUE, "refresh-rate", TRUE, "auto", TRUE, nullptr);
    g_object_get_property(G_OBJECT(h->element), "fps", &fps);
    EXPECT_EQ(gst_value_get_fraction_numerator(&fps), 30000);
    EXPECT_EQ(gst_value_get_fraction_denominator(&fps), 1001);
    g_object_get(h->element, "mode", &mode, "split-screen", &split, "highspeed", &highspeed, "adaptive", &adaptive,
                 "align-timeline", &align, "realtime", &realtime, "refresh-rate", &refresh, "auto", &autoConfig,
                 nullptr);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(split, 3);
    EXPECT_TRUE(highspeed && adaptive && align && realtime && refresh && autoConfig);
    g_value_unset(&fps);
}

// 30000/1001 is the filter's NTSC duration: standard conversion at that rate of a 25 pictures/s
// clip stamps the output as kvfr's list for it does.
TEST(Element, AFractionTargetsTheDurationOfKvfrsRateRules) {
    Harness h = Make("mode=standard fps=30000/1001");
    const kvfr::ClipDesc d = Clip(176, 144, 25, 5);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    const std::vector<Picture> out = Feed(h.get(), d, 0, d.pictures);
    ASSERT_EQ(out.size(), 6u);
    const int64_t want[] = {0, 333666, 667333, 1001000, 1334666, 1668333};
    for (size_t j = 0; j < out.size(); ++j) {
        EXPECT_EQ(out[j].start, want[j]) << j;
        EXPECT_EQ(out[j].stop, want[j] + 333666) << j;  // the target duration
    }
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 30000);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&info), 1001);
}

// Ten hours into a 30000/1001 stream, converted to 60000/1001: every output stamp lies within
// 100 ns (the filter's unit) of its exact instant, so nothing drifts.
TEST(Element, TimeStampsStayExactTenHoursIn) {
    Harness h = Make("mode=standard fps=60000/1001");
    kvfr::ClipDesc d = Clip(176, 144, 30000, 30);
    d.rateDen = 1001;
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    const kvfr::SyntheticClip clip(d);
    const uint64_t first = 1078920;  // ten hours of pictures
    for (uint32_t k = 0; k < d.pictures; ++k) {
        GstBuffer* b = ClipBuffer(clip, k % d.pictures);
        GST_BUFFER_PTS(b) = gst_util_uint64_scale(first + k, 1001 * GST_SECOND, 30000);
        GST_BUFFER_DURATION(b) = gst_util_uint64_scale(first + k + 1, 1001 * GST_SECOND, 30000) - GST_BUFFER_PTS(b);
        ASSERT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK);
    }
    gst_harness_push_event(h.get(), gst_event_new_eos());
    const std::vector<Picture> out = Pull(h.get());
    ASSERT_EQ(out.size(), 60u);
    // The output timeline starts at the first picture's instant, in 100 ns units.
    const double origin = static_cast<double>(out[0].start) * 100.0;
    for (size_t j = 0; j < out.size(); ++j) {
        const double exact = origin + static_cast<double>(j) * 1001e9 / 60000.0;
        EXPECT_NEAR(static_cast<double>(out[j].start) * 100.0, exact, 100.0) << j;
    }
    EXPECT_NEAR(origin, static_cast<double>(first) * 1001e9 / 30000.0, 100.0);
}

// A seek: a flush and a new segment from picture 6 give exactly the pictures of a fresh run that
// starts there.
TEST(Element, ASeekGivesThePicturesOfAFreshRunFromThere) {
    const kvfr::ClipDesc d = Clip(176, 144, 25, 14);
    const uint32_t seekTo = 6;
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    segment.start = segment.time = seekTo * GST_SECOND / 25;

    Harness seeking = Make("mode=interpolate fps=60/1");
    gst_harness_set_src_caps_str(seeking.get(), ClipCaps(d).c_str());
    Feed(seeking.get(), d, 0, 10, false);
    ASSERT_TRUE(gst_harness_push_event(seeking.get(), gst_event_new_flush_start()));
    ASSERT_TRUE(gst_harness_push_event(seeking.get(), gst_event_new_flush_stop(TRUE)));
    ASSERT_TRUE(gst_harness_push_event(seeking.get(), gst_event_new_segment(&segment)));
    Pull(seeking.get());
    const std::vector<Picture> afterSeek = Feed(seeking.get(), d, seekTo, d.pictures);

    Harness fresh = Make("mode=interpolate fps=60/1");
    gst_harness_set_src_caps_str(fresh.get(), ClipCaps(d).c_str());
    ASSERT_TRUE(gst_harness_push_event(fresh.get(), gst_event_new_segment(&segment)));
    const std::vector<Picture> freshRun = Feed(fresh.get(), d, seekTo, d.pictures);
    ASSERT_FALSE(freshRun.empty());
    ASSERT_EQ(afterSeek.size(), freshRun.size());
    EXPECT_TRUE(afterSeek == freshRun);
    EXPECT_EQ(freshRun.front().start, static_cast<int64_t>(seekTo) * 400000);
}

// Interlaced pictures without a field order in the caps take it from each buffer's flags: the
// same pictures as with field-order in the caps.
TEST(Element, TheFieldOrderComesFromTheCapsOrTheBuffers) {
    kvfr::ClipDesc d = Clip(176, 144, 25, 6);
    d.fieldOrder = kvfr::FieldOrder::TopFirst;
    const kvfr::SyntheticClip clip(d);
    auto run = [&](bool fromBuffers) {
        Harness h = Make("mode=standard fps=30000/1001");
        std::string caps = ClipCaps(d);
        if (fromBuffers) caps.erase(caps.find(",field-order="));
        gst_harness_set_src_caps_str(h.get(), caps.c_str());
        for (uint32_t k = 0; k < d.pictures; ++k) {
            GstBuffer* b = ClipBuffer(clip, k);
            GST_BUFFER_FLAG_SET(b, GST_VIDEO_BUFFER_FLAG_INTERLACED | GST_VIDEO_BUFFER_FLAG_TFF);
            EXPECT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK);
        }
        gst_harness_push_event(h.get(), gst_event_new_eos());
        return Pull(h.get());
    };
    const std::vector<Picture> fromCaps = run(false), fromBuffers = run(true);
    ASSERT_EQ(fromCaps.size(), 8u);
    EXPECT_TRUE(fromCaps == fromBuffers);
}

// With "auto" in mode None the filter converts in Standard at the input's own rate, and the
// caps follow the type it changes to.
TEST(Element, AutoConvertsAtTheInputsRate) {
    Harness h = Make("auto=true fps=50/1");
    const kvfr::ClipDesc d = Clip(176, 144, 25, 5);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    const std::vector<Picture> out = Feed(h.get(), d, 0, d.pictures);
    ASSERT_EQ(out.size(), 5u);
    for (size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j].start, static_cast<int64_t>(j) * 400000) << j;
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&info), 25);
}

// A textured pan of 4 pixels per picture, 30 -> 60 pictures/s: the block interpolator repeats an
// input picture on most pairs; with adaptive=true the motion-compensated engine interpolates them.
TEST(Element, AdaptiveInterpolatesThePairsTheBlockInterpolatorRepeats) {
    constexpr int kW = 128, kH = 96, kPictures = 8;
    const kvtest::PanPicture pan(kW, kH, 4, kPictures);
    std::vector<std::vector<uint8_t>> in;
    for (int k = 0; k < kPictures; ++k) {
        in.push_back(pan.Luma(k));
        in.back().resize(kW * kH * 3 / 2, 0x80);
    }
    auto run = [&](const char* properties) {
        Harness h = Make(properties);
        gst_harness_set_src_caps_str(h.get(), "video/x-raw,format=YV12,width=128,height=96,framerate=30/1");
        for (int k = 0; k < kPictures; ++k) {
            GstBuffer* b = gst_buffer_new_memdup(in[k].data(), in[k].size());
            GST_BUFFER_PTS(b) = gst_util_uint64_scale(k, GST_SECOND, 30);
            GST_BUFFER_DURATION(b) = gst_util_uint64_scale(k + 1, GST_SECOND, 30) - GST_BUFFER_PTS(b);
            EXPECT_EQ(gst_harness_push(h.get(), b), GST_FLOW_OK) << k;
        }
        EXPECT_TRUE(gst_harness_push_event(h.get(), gst_event_new_eos()));
        return Pull(h.get());
    };
    // The made-up pictures between two input pictures that are byte for byte one of them.
    auto repeats = [&](const std::vector<Picture>& out) {
        int n = 0;
        for (int k = 0; k + 1 < kPictures; ++k)
            n += out[2 * k + 1].bytes == in[k] || out[2 * k + 1].bytes == in[k + 1];
        return n;
    };
    const std::vector<Picture> block = run("mode=interpolate fps=60/1"),
                               adaptive = run("mode=interpolate fps=60/1 adaptive=true");
    ASSERT_EQ(block.size(), 2u * kPictures);
    ASSERT_EQ(adaptive.size(), 2u * kPictures);
    EXPECT_GT(repeats(block), kPictures / 2);
    EXPECT_EQ(repeats(adaptive), 0);
    for (int k = 0; k < kPictures; ++k) EXPECT_EQ(adaptive[2 * k].bytes, in[k]) << k;
}

struct Refusal {
    const char* name;
    const char* properties;
    const char* caps;
    const char* sentence;  // the start of the error's text
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

const Refusal kRefusals[] = {
    {"mixed_fields", "mode=standard",
     "video/x-raw,format=YV12,width=176,height=144,framerate=25/1,interlace-mode=mixed",
     "interlace-mode mixed is not taken"},
    {"yuy2_interpolate", "mode=interpolate fps=50/1", "video/x-raw,format=YUY2,width=176,height=144,framerate=25/1",
     "interpolation needs 4:2:0 input; this clip is 4:2:2"},
    {"small_highspeed", "mode=interpolate highspeed=true fps=50/1",
     "video/x-raw,format=YV12,width=32,height=32,framerate=25/1",
     "the motion-compensated engine (--highspeed) takes pictures of 64x48 to 4000x3000; this clip is 32x32"},
    {"odd_height", "mode=standard", "video/x-raw,format=I420,width=176,height=143,framerate=25/1",
     "the filter takes an even width and height"},
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// A format the filter or its engine cannot take is refused at negotiation with kvfr's sentence,
// and a picture pushed after it is not taken.
TEST_P(Refused, AtNegotiationWithAMessage) {
    const Refusal& r = GetParam();
    Harness h = Make(r.properties);
    Bus bus(h->element);
    gst_harness_play(h.get());
    gst_harness_set_src_caps_str(h.get(), r.caps);
    const std::string error = bus.Next(GST_MESSAGE_ERROR);
    EXPECT_EQ(error.rfind(r.sentence, 0), 0u) << error;
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 176 * 144 * 2, nullptr);
    GST_BUFFER_PTS(b) = 0;
    EXPECT_NE(gst_harness_push(h.get(), b), GST_FLOW_OK);
}

INSTANTIATE_TEST_SUITE_P(Element, Refused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// A buffer shorter than its format is refused with an error, not read past its end.
TEST(Element, AShortBufferIsAnErrorNotARead) {
    Harness h = Make("mode=standard fps=50/1");
    Bus bus(h->element);
    const kvfr::ClipDesc d = Clip(176, 144, 25, 1);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    GstBuffer* b = gst_buffer_new_allocate(nullptr, 100, nullptr);
    GST_BUFFER_PTS(b) = 0;
    GST_BUFFER_DURATION(b) = GST_SECOND / 25;
    EXPECT_EQ(gst_harness_push(h.get(), b), GST_FLOW_ERROR);
    EXPECT_EQ(bus.Next(GST_MESSAGE_ERROR).rfind("picture 0: the filter failed", 0), 0u);
}

// A size change in the middle of the stream: the pictures of the first size are finished, the
// new caps go downstream, and the pictures of the new size follow.
TEST(Element, AMidStreamSizeChangeReconnectsTheFilter) {
    Harness h = Make("mode=interpolate fps=50/1");
    const kvfr::ClipDesc small = Clip(176, 144, 25, 4), large = Clip(352, 288, 25, 4);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(small).c_str());
    const kvfr::SyntheticClip smallClip(small), largeClip(large);
    for (uint32_t k = 0; k < 4; ++k) ASSERT_EQ(gst_harness_push(h.get(), ClipBuffer(smallClip, k)), GST_FLOW_OK);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(large).c_str());
    for (uint32_t k = 0; k < 4; ++k)
        ASSERT_EQ(gst_harness_push(h.get(), ClipBuffer(largeClip, k, GST_SECOND)), GST_FLOW_OK);
    gst_harness_push_event(h.get(), gst_event_new_eos());
    // Every picture of the first size, its last one covered, then every one of the new size.
    std::vector<size_t> sizes;
    std::vector<GstClockTime> times;
    while (GstBuffer* b = gst_harness_try_pull(h.get())) {
        sizes.push_back(gst_buffer_get_size(b));
        times.push_back(GST_BUFFER_PTS(b));
        gst_buffer_unref(b);
    }
    ASSERT_EQ(sizes.size(), 16u);
    for (size_t j = 0; j < 16; ++j) {
        EXPECT_EQ(sizes[j], j < 8 ? 176u * 144 * 3 / 2 : 352u * 288 * 3 / 2) << j;
        EXPECT_EQ(times[j], (j < 8 ? 0 : GST_SECOND) + (j % 8) * GST_SECOND / 50) << j;
    }
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    ASSERT_TRUE(gst_video_info_from_caps(&info, caps));
    gst_caps_unref(caps);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&info), 352);
}

// The latency query counts the input picture the filter holds.
TEST(Element, LatencyCountsTheHeldPicture) {
    Harness h = Make("mode=interpolate fps=50/1");
    gst_harness_set_src_caps_str(h.get(), ClipCaps(Clip(176, 144, 25, 1)).c_str());
    gst_harness_set_upstream_latency(h.get(), 0);
    GstQuery* q = gst_query_new_latency();
    ASSERT_TRUE(gst_pad_peer_query(h->sinkpad, q));
    gboolean live = FALSE;
    GstClockTime min = 0, max = 0;
    gst_query_parse_latency(q, &live, &min, &max);
    gst_query_unref(q);
    EXPECT_EQ(min, GST_SECOND / 25);
}

// A setting the filter takes only while stopped is refused with a warning while the stream
// runs, and the property keeps what the filter has; one it takes at any time is applied.
TEST(Element, AChangeWhilePlayingIsAppliedOrRefusedWithAWarning) {
    Harness h = Make("mode=standard fps=50/1");
    Bus bus(h->element);
    const kvfr::ClipDesc d = Clip(176, 144, 25, 3);
    gst_harness_set_src_caps_str(h.get(), ClipCaps(d).c_str());
    Feed(h.get(), d, 0, 2, false);
    g_object_set(h->element, "highspeed", TRUE, nullptr);
    EXPECT_FALSE(bus.Next(GST_MESSAGE_WARNING).empty());
    gboolean highspeed = TRUE;
    g_object_get(h->element, "highspeed", &highspeed, nullptr);
    EXPECT_FALSE(highspeed);
    g_object_set(h->element, "split-screen", 1, "auto", TRUE, nullptr);
    EXPECT_TRUE(bus.Next(GST_MESSAGE_WARNING).empty());
    gint split = 0;
    g_object_get(h->element, "split-screen", &split, nullptr);
    EXPECT_EQ(split, 1);
}

// PLAYING -> NULL in the middle of a stream, a hundred times: every picture and the graph are
// released each time (AddressSanitizer's leak check sees the rest at exit), and the element
// converts again after each.
TEST(Element, PlayingToNullReleasesEverything) {
    Harness h = Make("mode=interpolate fps=60/1");
    const kvfr::ClipDesc d = Clip(176, 144, 25, 4);
    const kvfr::SyntheticClip clip(d);
    for (int cycle = 0; cycle < 100; ++cycle) {
        ASSERT_EQ(gst_element_set_state(h->element, GST_STATE_PLAYING), GST_STATE_CHANGE_SUCCESS) << cycle;
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_stream_start("kv")));
        GstCaps* caps = gst_caps_from_string(ClipCaps(d).c_str());
        GstEvent* capsEvent = gst_event_new_caps(caps);
        gst_caps_unref(caps);
        ASSERT_TRUE(gst_harness_push_event(h.get(), capsEvent));
        ASSERT_TRUE(gst_harness_push_event(h.get(), gst_event_new_segment(&segment)));
        for (uint32_t k = 0; k < d.pictures; ++k) ASSERT_EQ(gst_harness_push(h.get(), ClipBuffer(clip, k)), GST_FLOW_OK);
        GstBuffer* first = gst_harness_pull(h.get());  // waits for the filter's first picture
        ASSERT_NE(first, nullptr) << cycle;
        gst_buffer_unref(first);
        ASSERT_EQ(gst_element_set_state(h->element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS) << cycle;
    }
}

// GStreamer opens the plugin with its symbols local; the filter module, with its own copy of the
// platform layer, still finds the plugin's state: a registration the module writes is in the
// plugin's store.
TEST(Element, TheModuleSharesThePluginsRegistrationStore) {
    Harness h = Make("");
    gst_harness_play(h.get());  // the module is loaded on the way to READY
    void* plugin = dlopen(KV_GST_PLUGIN_DIR "/libgstkvframerate.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(plugin, nullptr);
    void* module = dlopen(KV_GST_MODULE_DIR "/libkvframerate.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr) << "the element did not load the filter module";
    using Anchor = const kv::platform::SharedState* (*)();
    auto anchor = reinterpret_cast<Anchor>(dlsym(plugin, "KvPlatformSharedState"));
    ASSERT_NE(anchor, nullptr);
    // The plugin shows nothing else of its layer.
    EXPECT_EQ(dlsym(plugin, "CoTaskMemAlloc"), nullptr);
    EXPECT_EQ(dlsym(module, "KvPlatformSharedState"), nullptr);
    kv::com::RegistrationStore* store = anchor()->registration;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllUnregisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_FALSE(store->HasServer(CLSID_KvFrameRate));
    ASSERT_EQ(registerServer(), S_OK);
    EXPECT_TRUE(store->HasServer(CLSID_KvFrameRate));
    ASSERT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(store->HasServer(CLSID_KvFrameRate));
    dlclose(module);
    dlclose(plugin);
}

}  // namespace
