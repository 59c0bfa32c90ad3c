// The element's work behind its GObject surface: the filter hosted in its graph, GStreamer's
// buffers and events turned into the filter's pictures, segments, flushes and end of stream, and
// the filter's pictures pushed out as buffers.
#pragma once

// The platform layer's words first: GLib defines TRUE and FALSE only where they are not defined.
#include "KvHost.h"

#include <gst/gst.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvgst {

// The element's properties, as set.
struct Properties {
    DWORD mode = KVFR_MODE_NONE;
    int fpsNum = 25, fpsDen = 1;  // the filter's own target: 25 pictures/s
    int64_t duration = kvframerate::kNewFilterFrameDuration;
    bool highspeed = false;
    bool adaptive = false;
    bool alignTimeline = false;
    bool realtime = false;
    bool refreshRate = false;
    bool autoConfig = false;
    int32_t splitScreen = 0;

    DWORD Flags() const;
    kvhost::Settings AllSettings() const;
};

// Which property a change names.
enum class Setting { Mode, Fps, Flags, Auto, SplitScreen };

class Converter {
public:
    Converter(GstElement* element, GstPad* sink, GstPad* src);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The properties; a change reaches a filter that exists at once, as far as its settings
    // interfaces take it, else it is refused with a warning and the property reads the filter's.
    Properties Get();
    void Change(Setting which, const Properties& wanted);
    uint64_t PicturesIn() const { return in_.load(); }
    uint64_t PicturesOut() const { return out_.load(); }

    // NULL -> READY: the filter from its module, with the properties.
    bool Open();
    // PAUSED -> READY, before the pads go: nothing may wait on the filter any more.
    void Unblock();
    // PAUSED -> READY, after the pads went: the graph and every picture released.
    void Stop();
    // READY -> NULL: the filter released.
    void Close();

    GstFlowReturn Chain(GstBuffer* buffer);
    gboolean SinkEvent(GstEvent* event);
    gboolean SinkQuery(GstQuery* query);
    gboolean SrcQuery(GstQuery* query);

private:
    struct Graph;

    bool SetCaps(GstCaps* caps);
    bool Build();
    bool EnsureRunning();
    // The closing repeats of the last picture, then the end of the stream through the filter.
    bool Drain();
    void DestroyGraph();
    void PushSegment();
    HRESULT PushPicture(GstBuffer* buffer, REFERENCE_TIME start, REFERENCE_TIME stop, DWORD flags);
    HRESULT OnSample(const kvfr::SinkSample& s);
    bool SetOutputType(const CMediaType& type, GstCaps** caps);
    GstCaps* CapsFor(GstPad* pad, GstCaps* filter);
    void Error(const std::string& text);
    REFERENCE_TIME InputDuration() const;
    kv::ComPtr<IPin> FilterInput();

    GstElement* element_;
    GstPad* sink_;
    GstPad* src_;

    std::mutex propsLock_;
    Properties props_;

    kv::ComPtr<IBaseFilter> filter_;
    std::mutex graphLock_;  // guards the pointers below against the flushing thread
    kv::ComPtr<IPin> filterIn_;
    std::unique_ptr<Graph> graph_;

    // Streaming-thread state.
    bool haveInput_ = false;
    GstVideoInfo inInfo_;
    kvhost::PictureFormat format_;
    bool swapChroma_ = false;           // I420: the chroma planes in the other order
    bool fieldOrderFromBuffers_ = false;  // interlaced without a field order in the caps
    GstSegment segment_;
    bool segmentPending_ = false;
    GstBuffer* last_ = nullptr;  // the last picture pushed, for the closing repeats
    REFERENCE_TIME lastStart_ = 0, lastStop_ = 0;
    bool picturesPending_ = false;  // pictures pushed since the filter last saw an end
    std::vector<uint8_t> staging_;

    // Output side, used by whichever thread the filter delivers on.
    GstVideoInfo outInfo_;
    std::atomic<bool> outCapsPushed_{false};
    GstBufferPool* pool_ = nullptr;
    std::atomic<int64_t> clipEnd_{INT64_MAX};
    std::atomic<bool> flushing_{false};
    std::atomic<bool> discont_{true};
    std::mutex flowLock_;
    GstFlowReturn flow_ = GST_FLOW_OK;
    std::atomic<uint64_t> in_{0}, out_{0};
};

}  // namespace kvgst
