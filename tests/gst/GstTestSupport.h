// What the element's tests share: GStreamer started once, pictures of the synthetic clip as
// buffers, and the pictures and stamps a run gave, as the regression lists write them.
#pragma once

// The platform layer's words first: GLib defines TRUE and FALSE only where they are not defined.
#include <platform/com.h>

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SyntheticClip.h"

namespace kvgsttest {

// GStreamer with the element's plugin folder; the registry is the test's own file, built in
// this process (a sanitized plugin cannot be loaded by the system's scanner).
inline void StartGstreamer() {
    static bool started = [] {
        g_setenv("GST_PLUGIN_PATH", KV_GST_PLUGIN_DIR, TRUE);
        g_setenv("GST_REGISTRY_FORK", "no", TRUE);
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)started;
}

// One output picture: its bytes in the filter's layout (YV12: luma, V, U), its times in 100 ns.
struct Picture {
    std::vector<uint8_t> bytes;
    int64_t start = -1, stop = -1;
    bool operator==(const Picture& o) const { return bytes == o.bytes && start == o.start && stop == o.stop; }
};

// The picture of a buffer of this format in the filter's layout.
inline Picture PictureOf(GstBuffer* buffer, const GstVideoInfo* info) {
    Picture p;
    if (GST_BUFFER_PTS_IS_VALID(buffer)) p.start = static_cast<int64_t>(GST_BUFFER_PTS(buffer) / 100);
    if (GST_BUFFER_PTS_IS_VALID(buffer) && GST_BUFFER_DURATION_IS_VALID(buffer))
        p.stop = static_cast<int64_t>((GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer)) / 100);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, info, buffer, GST_MAP_READ)) return p;
    const int w = GST_VIDEO_INFO_WIDTH(info), h = GST_VIDEO_INFO_HEIGHT(info);
    auto rows = [&](int component, int rowBytes, int count) {
        auto* d = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(&frame, component));
        const int stride = GST_VIDEO_FRAME_COMP_STRIDE(&frame, component);
        for (int y = 0; y < count; ++y) p.bytes.insert(p.bytes.end(), d + y * stride, d + y * stride + rowBytes);
    };
    if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_YUY2) {
        rows(0, 2 * w, h);
    } else {
        rows(0, w, h);
        rows(2, w / 2, h / 2);  // V
        rows(1, w / 2, h / 2);  // U
    }
    gst_video_frame_unmap(&frame);
    return p;
}

// Picture k of the synthetic clip as a buffer in the filter's layout (YV12 or YUY2), stamped
// as a stream at the clip's rate.
inline GstBuffer* ClipBuffer(const kvfr::SyntheticClip& clip, uint32_t k, GstClockTime offset = 0) {
    const kvfr::Y4mFormat f = kvfr::ClipFormat(clip.Desc());
    GstBuffer* b = gst_buffer_new_allocate(nullptr, f.PictureBytes(), nullptr);
    GstMapInfo map;
    gst_buffer_map(b, &map, GST_MAP_WRITE);
    clip.Render(k, map.data);
    gst_buffer_unmap(b, &map);
    const uint64_t n = clip.Desc().rateNum, d = clip.Desc().rateDen;
    GST_BUFFER_PTS(b) = offset + gst_util_uint64_scale(k, GST_SECOND * d, n);
    GST_BUFFER_DURATION(b) = offset + gst_util_uint64_scale(k + 1, GST_SECOND * d, n) - GST_BUFFER_PTS(b);
    return b;
}

// The caps of the clip's pictures as YV12 or YUY2.
inline std::string ClipCaps(const kvfr::ClipDesc& d) {
    std::string caps = "video/x-raw,format=" + std::string(d.layout == kvfr::PixelLayout::Yuy2 ? "YUY2" : "YV12") +
                       ",width=" + std::to_string(d.width) + ",height=" + std::to_string(d.height) +
                       ",framerate=" + std::to_string(d.rateNum) + "/" + std::to_string(d.rateDen);
    if (d.fieldOrder != kvfr::FieldOrder::Progressive)
        caps += std::string(",interlace-mode=interleaved,field-order=") +
                (d.fieldOrder == kvfr::FieldOrder::TopFirst ? "top-field-first" : "bottom-field-first");
    return caps;
}

}  // namespace kvgsttest
