/*
 * Runs raw video from a GStreamer sink pad through a loaded conversion filter and pushes the
 * results out of the source pad. Open loads the filter, a caps event builds a graph around it,
 * Chain feeds pictures in, and the graph calls OnSample for each picture it delivers. A change of
 * format, a new segment or the end of the stream drains the graph first, so held pictures still
 * come out. Three locks divide the shared state: propsLock_ for settings and the filter,
 * graphLock_ for the graph pointer and input pin, flowLock_ for downstream's last answer. A flush
 * or stop may come from another thread, which is why flushing_ is tested around the pushes.
 */
#include "KvGstConverter.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

GST_DEBUG_CATEGORY_EXTERN(kv_gst_debug);
#define GST_CAT_DEFAULT kv_gst_debug

namespace kvgst {

namespace {

constexpr const char* kFilterFile = "libkvframerate.so";
// How long the end of the stream may take to come through the filter.
constexpr uint32_t kEndTimeoutMs = 60000;

// GStreamer counts nanoseconds, the filter 100 ns units.  Each stamp is converted on its own,
// never accumulated, so a long stream keeps exact stamps.
REFERENCE_TIME ToUnits(GstClockTime t) { return static_cast<REFERENCE_TIME>(t / 100); }
// GstClockTime is unsigned, so a negative time would turn into a huge stamp; it becomes "no time"
// instead. Going to units drops what is below 100 ns: 33366666 ns gives 333666 units and comes
// back as 33366600 ns.
GstClockTime ToNanoseconds(REFERENCE_TIME t) { return t < 0 ? GST_CLOCK_TIME_NONE : static_cast<GstClockTime>(t) * 100; }

// One plane of the filter's layout: where it lies in a tight picture, and which component of a
// video frame it is.
struct Plane {
    // Index in GStreamer's component order: 0 is Y, 1 is U, 2 is V, wherever the plane lies in
    // memory.
    int component;
    size_t offset;
    size_t rowBytes;
    int rows;
};

// YV12 in the filter: luma, then V, then U, each chroma plane half width and half height;
// YUY2: one plane of two bytes per pixel.
int PlanesOf(const kvhost::PictureFormat& f, Plane planes[3]) {
    // Returns how many entries were filled; the rest of the array is left unset. For YV12 at
    // 720x576, luma takes 414720 bytes at 0, V 103680 bytes at 414720 and U 103680 bytes at
    // 518400, 622080 in all.
    const size_t w = static_cast<size_t>(f.width), h = static_cast<size_t>(f.height);
    if (f.layout == kvhost::PixelLayout::Yuy2) {
        planes[0] = {0, 0, 2 * w, f.height};
        return 1;
    }
    // The shifts would drop an odd last column or row, so this relies on SetCaps having refused
    // odd sizes for planar layouts.
    const size_t cw = w >> 1, ch = h >> 1;
    planes[0] = {0, 0, w, f.height};
    planes[1] = {2, w * h, cw, static_cast<int>(ch)};       // V
    planes[2] = {1, w * h + cw * ch, cw, static_cast<int>(ch)};  // U
    return 3;
}

// The frame's bytes in the filter's tight layout, when they already are (no copy needed).
const uint8_t* TightView(const kvhost::PictureFormat& f, const GstVideoFrame* frame) {
    Plane planes[3];
    const int n = PlanesOf(f, planes);
    auto* base = static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, 0));
    for (int i = 0; i < n; ++i) {
        const Plane& p = planes[i];
        // Both the address and the stride of every plane must match. A planar picture 718 wide
        // with rows padded to 720 fails on the stride, and the caller has to copy it. The pointer
        // returned is good only while the frame stays mapped.
        if (static_cast<const uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, p.component)) != base + p.offset ||
            GST_VIDEO_FRAME_COMP_STRIDE(frame, p.component) != static_cast<gint>(p.rowBytes))
            return nullptr;
    }
    return base;
}

// Copies row by row because a frame's stride may include padding that the tight layout lacks.
// Planes are found by component, so I420 and YV12 frames both end up with V before U on the tight
// side. With intoFrame set, `tight` is only read, which OnSample relies on when it casts const
// away.
void CopyPlanes(const kvhost::PictureFormat& f, GstVideoFrame* frame, uint8_t* tight, bool intoFrame) {
    Plane planes[3];
    const int n = PlanesOf(f, planes);
    for (int i = 0; i < n; ++i) {
        const Plane& p = planes[i];
        auto* rows = static_cast<uint8_t*>(GST_VIDEO_FRAME_COMP_DATA(frame, p.component));
        const gint stride = GST_VIDEO_FRAME_COMP_STRIDE(frame, p.component);
        for (int y = 0; y < p.rows; ++y) {
            uint8_t* a = rows + static_cast<ptrdiff_t>(y) * stride;
            uint8_t* b = tight + p.offset + static_cast<size_t>(y) * p.rowBytes;
            if (intoFrame)
                std::memcpy(a, b, p.rowBytes);
            else
                std::memcpy(b, a, p.rowBytes);
        }
    }
}

// The folder this plugin was loaded from.
std::string PluginDir() {
    Dl_info info{};
    // Asking about a function of this module yields the module's own path and not that of the host
    // program. If the lookup fails, the current folder is used.
    if (dladdr(reinterpret_cast<void*>(&PluginDir), &info) == 0 || info.dli_fname == nullptr) return ".";
    const std::string path(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// The five switches travel as one word, so changing one of them sends the current value of the
// other four as well.
DWORD Properties::Flags() const {
    return kvhost::FlagsOf({.alignTimeline = alignTimeline,
                            .highspeed = highspeed,
                            .adaptive = adaptive,
                            .refreshRate = refreshRate,
                            .realtime = realtime});
}

kvhost::Settings Properties::AllSettings() const {
    kvhost::Settings s;
    s.mode = mode;
    s.duration = duration;
    s.flags = Flags();
    s.autoConfig = autoConfig;
    s.splitScreen = splitScreen;
    return s;
}

// Everything tied to one input format. Build makes a new one for each format and DestroyGraph
// drops it; the filter itself outlives it.
struct Converter::Graph {
    kvfr::ConversionGraph graph;
    CMediaType inputType;
    kvhost::Prediction prediction;
    // True from a successful Run until Drain or destruction. It is written under graphLock_
    // because FilterInput reads it from other threads.
    bool running = false;
};

Converter::Converter(GstElement* element, GstPad* sink, GstPad* src) : element_(element), sink_(sink), src_(src) {
    gst_video_info_init(&inInfo_);
    gst_video_info_init(&outInfo_);
    gst_segment_init(&segment_, GST_FORMAT_TIME);
}

Converter::~Converter() {
    // The graph holds connections to the filter, so it has to go before Close releases the filter.
    Stop();
    Close();
}

Properties Converter::Get() {
    // Hands out a copy taken under the lock, so a caller sees one consistent set even while Change
    // runs.
    std::lock_guard<std::mutex> lock(propsLock_);
    return props_;
}

// `wanted` is the complete set of properties, but only the one named by `which` is passed to the
// filter. The set is stored first and put back if the filter refuses.
void Converter::Change(Setting which, const Properties& wanted) {
    kvhost::Settings one;
    switch (which) {
    case Setting::Mode:
        one.mode = wanted.mode;
        break;
    case Setting::Fps:
        one.duration = wanted.duration;
        break;
    case Setting::Flags:
        one.flags = wanted.Flags();
        break;
    case Setting::Auto:
        one.autoConfig = wanted.autoConfig;
        break;
    case Setting::SplitScreen:
        one.splitScreen = wanted.splitScreen;
        break;
    }
    // Held across the call into the filter, so Close cannot release it meanwhile and props_ stays
    // in step with what the filter accepted.
    std::lock_guard<std::mutex> lock(propsLock_);
    const Properties before = props_;
    props_ = wanted;
    // With no filter loaded the value is just remembered; Open applies the whole set later.
    if (!filter_) return;
    std::string error;
    if (SUCCEEDED(kvhost::ApplySettings(filter_.get(), one, &error))) return;
    // The filter keeps what it had: so does the property.
    props_ = before;
    GST_ELEMENT_WARNING(element_, LIBRARY, SETTINGS, ("%s", error.c_str()),
                        ("the setting is kept as it was while the stream runs"));
}

bool Converter::Open() {
    if (filter_) return true;
    const std::string dir = PluginDir();
    std::string where, error;
    kv::ComPtr<IBaseFilter> filter;
    // The candidates are the plugin's own folder and the one above it.
    if (!kvhost::LoadFilterModule({dir + "/" + kFilterFile, dir + "/../" + kFilterFile}, std::string(), filter.put(),
                                  &where, &error)) {
        GST_ELEMENT_ERROR(element_, LIBRARY, INIT, ("%s", error.c_str()), (nullptr));
        return false;
    }
    {
        // Applying the settings and publishing filter_ happen under one lock. A concurrent Change
        // therefore either lands in props_ before this and is applied here, or finds filter_ set
        // and applies itself; no change falls between the two.
        std::lock_guard<std::mutex> lock(propsLock_);
        if (FAILED(kvhost::ApplySettings(filter.get(), props_.AllSettings(), &error))) {
            GST_ELEMENT_ERROR(element_, LIBRARY, SETTINGS, ("%s", error.c_str()), (nullptr));
            return false;
        }
        filter_ = std::move(filter);
    }
    // FindPin hands over a counted reference, which filterIn_ takes on below without adding
    // another.
    IPin* in = nullptr;
    if (FAILED(filter_->FindPin(L"In", &in)) || in == nullptr) {
        GST_ELEMENT_ERROR(element_, LIBRARY, INIT, ("the filter has no In pin"), (nullptr));
        return false;
    }
    std::lock_guard<std::mutex> lock(graphLock_);
    filterIn_.reset(in);
    GST_DEBUG_OBJECT(element_, "filter made from %s", where.c_str());
    return true;
}

// Gives the caller its own reference, so it can call the pin without holding graphLock_ and the
// pin survives a concurrent Close. The result is empty unless a graph is running, which makes
// flush calls on an idle graph do nothing.
kv::ComPtr<IPin> Converter::FilterInput() {
    std::lock_guard<std::mutex> lock(graphLock_);
    kv::ComPtr<IPin> pin;
    if (graph_ && graph_->running && filterIn_) {
        filterIn_->AddRef();
        pin.reset(filterIn_.get());
    }
    return pin;
}

void Converter::Unblock() {
    // Set before the pin is flushed, so samples that still arrive are dropped by OnSample and a
    // push that fails on account of the flush is not reported as an error.
    flushing_ = true;
    if (kv::ComPtr<IPin> in = FilterInput()) in->BeginFlush();
}

void Converter::Stop() {
    // Ends the flush that Unblock may have begun. It must come before DestroyGraph, since
    // FilterInput returns no pin once the graph is gone.
    if (kv::ComPtr<IPin> in = FilterInput()) in->EndFlush();
    // Nothing is drained here: pictures still held in the filter are discarded. The filter and its
    // pin are kept, so new caps can build another graph.
    DestroyGraph();
    if (last_ != nullptr) gst_buffer_unref(last_);
    last_ = nullptr;
    picturesPending_ = false;
    haveInput_ = false;
    segmentPending_ = false;
    gst_segment_init(&segment_, GST_FORMAT_TIME);
    outCapsPushed_ = false;
    flushing_ = false;
    discont_ = true;
    std::lock_guard<std::mutex> lock(flowLock_);
    flow_ = GST_FLOW_OK;
}

void Converter::Close() {
    {
        std::lock_guard<std::mutex> lock(graphLock_);
        filterIn_.reset();
    }
    std::lock_guard<std::mutex> lock(propsLock_);
    filter_.reset();
}

void Converter::DestroyGraph() {
    std::unique_ptr<Graph> graph;
    {
        std::lock_guard<std::mutex> lock(graphLock_);
        // The graph is taken out under the lock but destroyed outside it, so FilterInput never
        // waits for the teardown and at once sees that there is no graph.
        graph = std::move(graph_);
    }
    graph.reset();  // stops the graph and lets go of the filter's connections
    // The pool goes after the graph, because OnSample draws buffers from it for as long as the
    // graph delivers.
    if (pool_ != nullptr) {
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
        pool_ = nullptr;
    }
}

void Converter::Error(const std::string& text) {
    GST_ELEMENT_ERROR(element_, STREAM, FAILED, ("%s", text.c_str()), (nullptr));
}

// In 100 ns units: 25/1 gives 400000. Callers take a value of zero or less to mean that the rate
// is unknown.
REFERENCE_TIME Converter::InputDuration() const {
    return kvfr::FrameDurationFor(format_.rateNum, format_.rateDen);
}

// ---------------------------------------------------------------------------------------------
// Caps

bool Converter::SetCaps(GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) {
        Error("the picture format is not valid: " + std::string(caps != nullptr ? "unreadable caps" : "no caps"));
        return false;
    }
    // Repeated caps for the same format must not drain and rebuild a graph in the middle of a
    // stream.
    if (haveInput_ && gst_video_info_is_equal(&info, &inInfo_)) return true;
    kvhost::PictureFormat f;
    f.width = GST_VIDEO_INFO_WIDTH(&info);
    f.height = GST_VIDEO_INFO_HEIGHT(&info);
    // A variable rate is given as 0/1; the clamps keep the numerator from going negative and the
    // denominator from being zero.
    f.rateNum = static_cast<uint32_t>(std::max(0, GST_VIDEO_INFO_FPS_N(&info)));
    f.rateDen = static_cast<uint32_t>(std::max(1, GST_VIDEO_INFO_FPS_D(&info)));
    const GstVideoFormat pixels = GST_VIDEO_INFO_FORMAT(&info);
    f.layout = pixels == GST_VIDEO_FORMAT_YUY2 ? kvhost::PixelLayout::Yuy2 : kvhost::PixelLayout::Yv12;
    switch (GST_VIDEO_INFO_INTERLACE_MODE(&info)) {
    case GST_VIDEO_INTERLACE_MODE_PROGRESSIVE:
        f.fieldOrder = kvhost::FieldOrder::Progressive;
        break;
    case GST_VIDEO_INTERLACE_MODE_INTERLEAVED:
        // An unknown order counts as top field first here, but fieldOrderFromBuffers_ then lets
        // the flag on each buffer decide.
        f.fieldOrder = GST_VIDEO_INFO_FIELD_ORDER(&info) == GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST
                           ? kvhost::FieldOrder::BottomFirst
                           : kvhost::FieldOrder::TopFirst;
        break;
    default:
        Error("interlace-mode " + std::string(gst_video_interlace_mode_to_string(GST_VIDEO_INFO_INTERLACE_MODE(&info))) +
              " is not taken: the filter converts progressive pictures or pictures of two interleaved fields");
        return false;
    }
    const bool wideChroma = f.layout == kvhost::PixelLayout::Yuy2;
    // YUY2 shares chroma between two pixels of a row only, so 720x575 passes in YUY2 and is
    // refused in a 4:2:0 layout, which halves the height too.
    if ((f.width & 1) != 0 || (!wideChroma && (f.height & 1) != 0)) {
        Error("the filter takes " + std::string(wideChroma ? "an even width" : "an even width and height") +
              " in this layout; this clip is " + kvhost::SizeText(f));
        return false;
    }
    // Build and PushPicture narrow PictureBytes to 32 bits, so the size is bounded before either
    // runs.
    if (f.PictureBytes() > kvfr::kMaxPictureBytes || f.width > kvfr::kMaxSide || f.height > kvfr::kMaxSide) {
        Error("picture size " + kvhost::SizeText(f) + " is too large");
        return false;
    }
    // A format change: what the old format holds is finished before the filter is reconnected.
    if (graph_ && !Drain()) return false;
    // The old graph must be gone before inInfo_ and format_ change, since OnSample reads format_
    // while pictures are still being delivered.
    DestroyGraph();
    inInfo_ = info;
    format_ = f;
    // I420 stores U before V and the filter expects V first, so PushPicture always goes through
    // the staging copy for it.
    swapChroma_ = pixels == GST_VIDEO_FORMAT_I420;
    fieldOrderFromBuffers_ = f.fieldOrder != kvhost::FieldOrder::Progressive &&
                             GST_VIDEO_INFO_FIELD_ORDER(&info) == GST_VIDEO_FIELD_ORDER_UNKNOWN;
    haveInput_ = true;
    return Build();
}

// Works on a local graph and publishes it only when every step has succeeded, so a failure leaves
// graph_ empty and Chain refuses pictures. Settings are read back from the filter, so the
// prediction rests on what it really uses.
bool Converter::Build() {
    kvhost::Reported reported;
    if (!filter_ || !kvhost::ReadSettings(filter_.get(), &reported)) {
        Error("the filter does not report its settings");
        return false;
    }
    auto graph = std::make_unique<Graph>();
    graph->prediction = kvhost::Predict(reported, InputDuration());
    const std::string limit = kvfr::CheckEngineLimits(format_, graph->prediction.plan);
    if (!limit.empty()) {
        Error(limit);
        return false;
    }
    if (!kvhost::MakeInputType(format_, &graph->inputType)) {
        Error("out of memory");
        return false;
    }
    std::string error;
    const std::string what = kvhost::SizeText(format_) + " " + kvhost::LayoutText(format_);
    if (!graph->graph.Build(
            filter_.get(), graph->inputType, static_cast<uint32_t>(format_.PictureBytes()),
            [this](const kvfr::SinkSample& s) { return OnSample(s); }, what, &error)) {
        Error(error);
        return false;
    }
    GstCaps* caps = nullptr;
    // Caps are settled and pushed before the graph runs, because downstream needs them ahead of
    // the segment and the first picture.
    if (!SetOutputType(graph->graph.OutputType(), &caps)) {
        Error("the filter's output type cannot be told as caps");
        return false;
    }
    const bool pushed = gst_pad_push_event(src_, gst_event_new_caps(caps));
    // The event holds its own reference to the caps, so this one is dropped whether or not the
    // push succeeded.
    gst_caps_unref(caps);
    if (!pushed) {
        GST_ELEMENT_ERROR(element_, CORE, NEGOTIATION, ("downstream does not take the converted pictures"),
                          (nullptr));
        return false;
    }
    outCapsPushed_ = true;
    {
        std::lock_guard<std::mutex> lock(graphLock_);
        graph_ = std::move(graph);
    }
    return EnsureRunning();
}

// Needs graph_ to be set. Drain leaves a finished graph stopped, and the next picture or segment
// starts it again through here.
bool Converter::EnsureRunning() {
    if (graph_->running) return true;
    std::string error;
    HRESULT code = S_OK;
    if (!graph_->graph.Run(false, &error, &code)) {
        Error(code == E_OUTOFMEMORY ? kvhost::OutOfMemory(format_) : error);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(graphLock_);
        graph_->running = true;
    }
    // A restarted graph has to be told the segment again; downstream gets it only if it is still
    // pending.
    PushSegment();
    return true;
}

// The segment reaches the filter as a new segment, and downstream once it has caps.
void Converter::PushSegment() {
    // Returning early leaves segmentPending_ set, so a segment that arrives before the caps is
    // sent later, when EnsureRunning gets the graph going.
    if (!graph_ || !graph_->running || !outCapsPushed_) return;
    const REFERENCE_TIME start = ToUnits(segment_.start);
    // A segment without an end becomes the largest possible time, not a converted "no time" value.
    const REFERENCE_TIME stop = GST_CLOCK_TIME_IS_VALID(segment_.stop) ? ToUnits(segment_.stop) : INT64_MAX;
    filterIn_->NewSegment(start, stop, segment_.rate);
    if (segmentPending_) gst_pad_push_event(src_, gst_event_new_segment(&segment_));
    segmentPending_ = false;
}

// On success the caller owns *caps. Besides choosing the rate, this replaces the buffer pool, so
// it serves both Build and a type change in the middle of a stream.
bool Converter::SetOutputType(const CMediaType& type, GstCaps** caps) {
    REFERENCE_TIME avg = 0;
    const BITMAPINFOHEADER* bmi = kvhost::HeaderOf(type, &avg);
    if (bmi == nullptr) return false;
    // Starting from the input's description carries its pixel format, interlacing and colour
    // details over to the output; only the rate may differ.
    GstVideoInfo out = inInfo_;
    // A negative height in this header marks rows stored top-down; only the size matters for the
    // comparison.
    const int32_t h = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    if (bmi->biWidth != format_.width || h != format_.height) return false;
    // The output keeps the input's timeline in mode None, so its rate is the input's; otherwise
    // it is the rate of the filter's timeline for the output type's duration.
    kvhost::Reported reported;
    const bool passThrough = !filter_ || !kvhost::ReadSettings(filter_.get(), &reported) ||
                             kvhost::Predict(reported, InputDuration()).mode == KVFR_MODE_NONE;
    // An output duration of 200000 units, for example, stands for 50 pictures per second.
    if (!passThrough && avg > 0) {
        uint32_t num = 0, den = 1;
        kvfr::RateForDuration(avg, &num, &den);
        GST_VIDEO_INFO_FPS_N(&out) = static_cast<gint>(num);
        GST_VIDEO_INFO_FPS_D(&out) = static_cast<gint>(den);
    }
    *caps = gst_video_info_to_caps(&out);
    if (*caps == nullptr) return false;
    outInfo_ = out;
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // Zero for both counts means that no buffers are allocated in advance and their number has no
    // limit.
    gst_buffer_pool_config_set_params(config, *caps, static_cast<guint>(GST_VIDEO_INFO_SIZE(&out)), 0, 0);
    // A pool that cannot be set up is not an error: OnSample allocates single buffers when pool_
    // is null.
    if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        pool = nullptr;
    }
    if (pool_ != nullptr) {
        // Buffers of the old pool may still be in use downstream; an inactive pool frees them as
        // they return.
        gst_buffer_pool_set_active(pool_, FALSE);
        gst_object_unref(pool_);
    }
    pool_ = pool;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Pictures in and out

HRESULT Converter::PushPicture(GstBuffer* buffer, REFERENCE_TIME start, REFERENCE_TIME stop, DWORD flags) {
    GstVideoFrame frame;
    // The mapping lasts until Push has returned, because `picture` may point straight into the
    // buffer.
    if (!gst_video_frame_map(&frame, &inInfo_, buffer, GST_MAP_READ)) return E_POINTER;
    const uint8_t* picture = swapChroma_ ? nullptr : TightView(format_, &frame);
    if (picture == nullptr) {
        // The staging buffer is a member, so its memory is reused from picture to picture.
        staging_.resize(static_cast<size_t>(format_.PictureBytes()));
        CopyPlanes(format_, &frame, staging_.data(), false);
        picture = staging_.data();
    }
    const HRESULT hr = graph_->graph.Push(picture, static_cast<uint32_t>(format_.PictureBytes()), start, stop, flags);
    gst_video_frame_unmap(&frame);
    return hr;
}

// Takes ownership of the buffer: each path either releases it or keeps it in last_.
GstFlowReturn Converter::Chain(GstBuffer* buffer) {
    if (!graph_ || !haveInput_) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(element_, CORE, NEGOTIATION, ("a picture came before its format"), (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    {
        std::lock_guard<std::mutex> lock(flowLock_);
        // A refusal that OnSample recorded stays in force, so later pictures are turned away until
        // Stop or a flush resets it.
        if (flow_ != GST_FLOW_OK) {
            gst_buffer_unref(buffer);
            return flow_;
        }
    }
    if (!GST_BUFFER_PTS_IS_VALID(buffer)) {
        gst_buffer_unref(buffer);
        Error("picture " + std::to_string(in_.load()) + " has no time stamp; the filter places every picture by its time");
        return GST_FLOW_ERROR;
    }
    if (!EnsureRunning()) {
        gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    const REFERENCE_TIME start = ToUnits(pts);
    REFERENCE_TIME stop = 0;
    // The end is converted from the sum, so neighbouring pictures meet exactly. With a stamp of
    // 33366666 ns and a duration of 33366667 ns the end is 667333 units; converting each part
    // alone would give 667332. With neither duration nor rate, the gap since the previous picture
    // is used, and one unit for the first.
    if (GST_BUFFER_DURATION_IS_VALID(buffer))
        stop = ToUnits(pts + GST_BUFFER_DURATION(buffer));
    else if (InputDuration() > 0)
        stop = start + InputDuration();
    else
        stop = start + (picturesPending_ ? std::max<REFERENCE_TIME>(1, start - lastStart_) : 1);
    DWORD flags = 0;
    if (format_.fieldOrder != kvhost::FieldOrder::Progressive) {
        const bool topFirst = fieldOrderFromBuffers_ ? GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_TFF)
                                                     : format_.fieldOrder == kvhost::FieldOrder::TopFirst;
        if (topFirst) flags |= AM_VIDEO_FLAG_FIELD1FIRST;
    }
    const uint64_t index = in_++;
    const HRESULT hr = PushPicture(buffer, start, stop, flags);
    // On success the buffer's reference moves into last_, replacing the previous picture; Drain
    // needs it together with its times.
    if (SUCCEEDED(hr)) {
        // Kept for the closing repeats.
        if (last_ != nullptr) gst_buffer_unref(last_);
        last_ = buffer;
        lastStart_ = start;
        lastStop_ = stop;
        picturesPending_ = true;
    } else {
        gst_buffer_unref(buffer);
    }
    // Checked before the result, since a flush can make the push fail and that is no error of the
    // stream.
    if (flushing_) return GST_FLOW_FLUSHING;
    {
        std::lock_guard<std::mutex> lock(flowLock_);
        // Downstream's answer comes before the filter's: if the filter stopped because downstream
        // refused, upstream should hear that reason.
        if (flow_ != GST_FLOW_OK) return flow_;
    }
    if (FAILED(hr)) {
        Error(kvhost::FilterFailure(format_, "picture " + std::to_string(index), hr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

HRESULT Converter::OnSample(const kvfr::SinkSample& s) {
    // Success is returned so that the filter does not take a flush for a failure.
    if (flushing_) return S_OK;
    // The closing repeats only complete the last picture: nothing starting at or after the end
    // of the clip belongs to the conversion.
    if (s.hasTime && s.start >= clipEnd_.load()) return S_OK;
    // New caps have to reach downstream before the first picture of the new type, hence before the
    // buffer is made and pushed.
    if (s.typeChanged) {
        GstCaps* caps = nullptr;
        if (!SetOutputType(*s.type, &caps)) return E_FAIL;
        gst_pad_push_event(src_, gst_event_new_caps(caps));
        gst_caps_unref(caps);
    }
    GstBuffer* out = nullptr;
    if (pool_ == nullptr || gst_buffer_pool_acquire_buffer(pool_, &out, nullptr) != GST_FLOW_OK)
        out = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&outInfo_), nullptr);
    if (out == nullptr) return E_OUTOFMEMORY;
    GstVideoFrame frame;
    // The length is tested first, because CopyPlanes reads a full picture from the sample without
    // checking.
    if (s.length < format_.PictureBytes() || !gst_video_frame_map(&frame, &outInfo_, out, GST_MAP_WRITE)) {
        gst_buffer_unref(out);
        return E_FAIL;
    }
    CopyPlanes(format_, &frame, const_cast<uint8_t*>(s.data), true);
    gst_video_frame_unmap(&frame);
    // A start before zero has no GStreamer equivalent and leaves the buffer without a stamp.
    GST_BUFFER_PTS(out) = s.hasTime ? ToNanoseconds(s.start) : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(out) = s.hasTime && s.hasStop ? ToNanoseconds(s.stop - s.start) : GST_CLOCK_TIME_NONE;
    // The exchange clears the mark as it reads it, so the break after a start or flush is not
    // repeated on later pictures.
    if ((s.sampleFlags & AM_SAMPLE_DATADISCONTINUITY) != 0 || discont_.exchange(false))
        GST_BUFFER_FLAG_SET(out, GST_BUFFER_FLAG_DISCONT);
    if (kvhost::PictureIsInterlaced(*s.type, s.typeSpecificFlags)) {
        GST_BUFFER_FLAG_SET(out, GST_VIDEO_BUFFER_FLAG_INTERLACED);
        if ((s.typeSpecificFlags & AM_VIDEO_FLAG_FIELD1FIRST) != 0) GST_BUFFER_FLAG_SET(out, GST_VIDEO_BUFFER_FLAG_TFF);
    }
    // The push takes the buffer over even when it fails, so it must not be released here.
    const GstFlowReturn ret = gst_pad_push(src_, out);
    if (ret == GST_FLOW_OK) {
        ++out_;
        return S_OK;
    }
    {
        std::lock_guard<std::mutex> lock(flowLock_);
        // Only the first failure is kept, so a later one cannot hide the cause.
        if (flow_ == GST_FLOW_OK) flow_ = ret;
    }
    // A flush drops what is on its way; anything else asks the filter to deliver no more.
    return ret == GST_FLOW_FLUSHING ? S_OK : S_FALSE;
}

// Lets the filter finish what it holds. The last picture is sent again at later times so that its
// own interval is completed, and OnSample discards whatever starts at or after clipEnd_.
// Afterwards the graph is stopped but stays built.
bool Converter::Drain() {
    if (!graph_ || !graph_->running) return true;
    bool ok = true;
    if (picturesPending_ && last_ != nullptr && !flushing_) {
        const kvhost::ClosingRepeats r =
            kvhost::ClosingRepeatsFor(lastStop_, lastStop_ - lastStart_, graph_->prediction.target);
        // Set before the repeats go in, because output may arrive while they are being pushed.
        clipEnd_ = r.clipEnd;
        const DWORD flags = format_.fieldOrder == kvhost::FieldOrder::TopFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
        for (const REFERENCE_TIME at : r.at) {
            const HRESULT hr = PushPicture(last_, at, at + r.length, flags);
            if (FAILED(hr) && !flushing_) {
                Error(kvhost::FilterFailure(format_, "the end of the clip", hr));
                ok = false;
                break;
            }
        }
    }
    // Finish runs even after a failed repeat, so the graph is wound up either way; testing `ok`
    // keeps a second error from being reported on top of the first.
    if (!graph_->graph.Finish(kEndTimeoutMs) && ok) {
        Error("the end of the stream did not come through");
        ok = false;
    }
    {
        std::lock_guard<std::mutex> lock(graphLock_);
        graph_->running = false;
    }
    // The limit is lifted only after Finish, since samples beyond the end may arrive until then.
    clipEnd_ = INT64_MAX;
    picturesPending_ = false;
    if (last_ != nullptr) gst_buffer_unref(last_);
    last_ = nullptr;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Events and queries

gboolean Converter::SinkEvent(GstEvent* event) {
    // Each case consumes the event, by releasing it or by passing it on. Caps and segment events
    // are released because the converter sends its own: the output rate can differ, and a segment
    // must wait for caps.
    switch (GST_EVENT_TYPE(event)) {
    case GST_EVENT_CAPS: {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(event, &caps);
        const bool ok = SetCaps(caps);
        gst_event_unref(event);
        return ok;
    }
    case GST_EVENT_SEGMENT: {
        GstSegment segment;
        gst_event_copy_segment(event, &segment);
        gst_event_unref(event);
        if (segment.format != GST_FORMAT_TIME) {
            GST_ELEMENT_ERROR(element_, STREAM, FORMAT, ("the filter needs a segment in time"), (nullptr));
            return FALSE;
        }
        // A new segment in the middle of a stream starts a new timeline: the old one is finished.
        if (picturesPending_ && !Drain()) return FALSE;
        segment_ = segment;
        segmentPending_ = true;
        // If this starts the graph, the segment has already gone downstream and the call below
        // repeats it to the filter only.
        if (graph_ && !EnsureRunning()) return FALSE;
        PushSegment();
        return TRUE;
    }
    case GST_EVENT_FLUSH_START: {
        // The flag goes up first, then downstream is flushed, which frees a push blocked in
        // OnSample, and only then the filter. Flushing the filter first could wait on that blocked
        // push.
        flushing_ = true;
        const gboolean ok = gst_pad_push_event(src_, event);
        if (kv::ComPtr<IPin> in = FilterInput()) in->BeginFlush();
        return ok;
    }
    case GST_EVENT_FLUSH_STOP: {
        if (kv::ComPtr<IPin> in = FilterInput()) in->EndFlush();
        // The kept picture belongs to the time before the flush, so it must not be repeated by a
        // later Drain.
        if (last_ != nullptr) gst_buffer_unref(last_);
        last_ = nullptr;
        picturesPending_ = false;
        {
            std::lock_guard<std::mutex> lock(flowLock_);
            flow_ = GST_FLOW_OK;
        }
        discont_ = true;
        // Cleared last, once the old flow result and picture are gone, so new pictures start from
        // a fresh state.
        flushing_ = false;
        return gst_pad_push_event(src_, event);
    }
    case GST_EVENT_EOS: {
        // Draining first puts the last pictures ahead of the end marker. The marker is passed on
        // even if draining failed, so downstream is not left waiting.
        const bool ok = Drain();
        gst_pad_push_event(src_, event);
        return ok;
    }
    default:
        return gst_pad_event_default(sink_, GST_OBJECT_CAST(element_), event);
    }
}

// What a pad takes: its template, as far as the pad across the element allows, at any rate.
GstCaps* Converter::CapsFor(GstPad* pad, GstCaps* filter) {
    GstPad* other = pad == sink_ ? src_ : sink_;
    GstCaps* templ = gst_pad_get_pad_template_caps(pad);
    GstCaps* peer = gst_pad_peer_query_caps(other, nullptr);
    GstCaps* result = nullptr;
    if (peer == nullptr || gst_caps_is_any(peer)) {
        result = gst_caps_ref(templ);
    } else {
        // Making the caps writable consumes the peer's reference, so `peer` is cleared to avoid a
        // second release below.
        GstCaps* open = gst_caps_make_writable(peer);
        peer = nullptr;
        // The filter changes the rate, so one side's rate must not bind the other: a peer fixed at
        // 1280x720 and 50/1 still allows 1280x720 at 25/1 here.
        for (guint i = 0; i < gst_caps_get_size(open); ++i)
            gst_structure_remove_field(gst_caps_get_structure(open, i), "framerate");
        result = gst_caps_intersect(templ, open);
        gst_caps_unref(open);
    }
    if (peer != nullptr) gst_caps_unref(peer);
    gst_caps_unref(templ);
    if (Get().mode == KVFR_MODE_INTERPOLATE) {
        // The interpolation engines take 4:2:0 only: a converter upstream is asked for it.
        static GstStaticCaps planar = GST_STATIC_CAPS("video/x-raw, format = (string) { I420, YV12 }");
        GstCaps* only = gst_static_caps_get(&planar);
        GstCaps* narrowed = gst_caps_intersect(result, only);
        gst_caps_unref(only);
        gst_caps_unref(result);
        result = narrowed;
    }
    if (filter != nullptr) {
        // The asker's caps come first, so the result keeps its order of preference. The caller
        // owns what is returned.
        GstCaps* f = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = f;
    }
    return result;
}

gboolean Converter::SinkQuery(GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_ACCEPT_CAPS) {
        // Raw video the filter cannot take (mixed fields, odd sizes) is let through to the caps
        // event, which refuses it with a message that says why.
        GstCaps* caps = nullptr;
        gst_query_parse_accept_caps(query, &caps);
        static GstStaticCaps considered = GST_STATIC_CAPS(
            "video/x-raw, format = (string) { YV12, I420, YUY2 }, width = (int) [ 1, MAX ], "
            "height = (int) [ 1, MAX ]");
        GstCaps* all = gst_static_caps_get(&considered);
        // This is looser than CapsFor: YUY2 is accepted here even in interpolation mode.
        gst_query_set_accept_caps_result(query, caps != nullptr && gst_caps_is_subset(caps, all));
        gst_caps_unref(all);
        return TRUE;
    }
    if (GST_QUERY_TYPE(query) == GST_QUERY_CAPS) {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* caps = CapsFor(sink_, filter);
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    return gst_pad_query_default(sink_, GST_OBJECT_CAST(element_), query);
}

gboolean Converter::SrcQuery(GstQuery* query) {
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_CAPS: {
        GstCaps* filter = nullptr;
        gst_query_parse_caps(query, &filter);
        GstCaps* caps = nullptr;
        // Once the output is negotiated its caps follow from the filter, so only those are
        // offered, not the wider template.
        if (GstCaps* current = gst_pad_get_current_caps(src_)) {
            caps = filter != nullptr ? gst_caps_intersect_full(filter, current, GST_CAPS_INTERSECT_FIRST)
                                     : gst_caps_ref(current);
            gst_caps_unref(current);
        } else {
            caps = CapsFor(src_, filter);
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    case GST_QUERY_LATENCY: {
        // The filter holds one input picture until the next one arrives.
        if (!gst_pad_peer_query(sink_, query)) return FALSE;
        gboolean live = FALSE;
        GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
        gst_query_parse_latency(query, &live, &min, &max);
        // One input picture's length: 40 ms at 25/1. With no format yet, or an unknown rate,
        // nothing is added.
        const GstClockTime held =
            haveInput_ && GST_VIDEO_INFO_FPS_N(&inInfo_) > 0
                ? gst_util_uint64_scale(GST_SECOND, GST_VIDEO_INFO_FPS_D(&inInfo_), GST_VIDEO_INFO_FPS_N(&inInfo_))
                : 0;
        min += held;
        // No maximum is stored as the largest value, and adding to it would wrap round to a small
        // one.
        if (GST_CLOCK_TIME_IS_VALID(max)) max += held;
        gst_query_set_latency(query, live, min, max);
        return TRUE;
    }
    default:
        return gst_pad_query_default(src_, GST_OBJECT_CAST(element_), query);
    }
}

}  // namespace kvgst
