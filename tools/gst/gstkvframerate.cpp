// kvframerate: the Kova Framerate Converter filter as a GStreamer element.  The element hosts
// the same filter module kvfr hosts, through the host library; this file is its GObject surface
// (pads, properties, state changes) and the plugin's entry.
#include "KvGstConverter.h"

#include <dlfcn.h>

// The category variable is defined outside the anonymous namespace, so other sources can refer to
// it. It has to be initialised in plugin_init before anything logs to it.
GST_DEBUG_CATEGORY(kv_gst_debug);
#define GST_CAT_DEFAULT kv_gst_debug

namespace {

// GObject allocates this struct as zeroed memory and runs no C++ constructor, so it may hold only
// plain members. The converter is therefore a raw pointer, made in gst_kv_frame_rate_init and
// deleted in kv_finalize. The parent must stay the first member, since a pointer to the element is
// also used as a GstElement and a GObject.
struct GstKvFrameRate {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;
    kvgst::Converter* converter;
};

struct GstKvFrameRateClass {
    GstElementClass parent_class;
};

// GObject reserves property id 0, so PROP_0 only holds that place and the usable ids start at 1.
enum {
    PROP_0,
    PROP_MODE,
    PROP_FPS,
    PROP_HIGHSPEED,
    PROP_ADAPTIVE,
    PROP_ALIGN_TIMELINE,
    PROP_REALTIME,
    PROP_REFRESH_RATE,
    PROP_AUTO,
    PROP_SPLIT_SCREEN,
    PROP_IN,
    PROP_OUT,
};

// Both pads share these caps. A framerate of 0/1 is let in, which is how GStreamer writes a
// variable or unknown rate, so code behind the pads cannot divide by the rate unchecked.
#define KV_CAPS                                                                            \
    "video/x-raw, format = (string) { I420, YV12, YUY2 }, width = (int) [ 2, 16384 ], "    \
    "height = (int) [ 1, 16384 ], framerate = (fraction) [ 0/1, MAX ], "                   \
    "interlace-mode = (string) { progressive, interleaved }"

GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(KV_CAPS));
GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(KV_CAPS));

// g_once_init_enter lets one thread register the enum while others wait, and later calls return
// the stored type. GObject keeps a pointer to the table instead of copying it, so the table has to
// be static and end with the zero entry. Its numbers are the filter's own mode constants, which
// lets the property functions cast between enum value and Properties::mode.
GType kv_mode_get_type() {
    static GType type = 0;
    static const GEnumValue modes[] = {
        {KVFR_MODE_NONE, "None: the pictures pass unchanged", "none"},
        {KVFR_MODE_STANDARD, "Standard: pictures or fields repeated or dropped", "standard"},
        {KVFR_MODE_INTERPOLATE, "Interpolate: motion-compensated pictures", "interpolate"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstKvFrameRateMode", modes));
    return type;
}

GType gst_kv_frame_rate_get_type();
// A plain cast with no runtime type check: pass only instances of this element.
#define GST_KV_FRAME_RATE(obj) (reinterpret_cast<GstKvFrameRate*>(obj))

// Generates the type function declared above and gst_kv_frame_rate_parent_class, through which the
// overrides below chain up, and hooks in the init and class_init functions by name.
G_DEFINE_TYPE(GstKvFrameRate, gst_kv_frame_rate, GST_TYPE_ELEMENT)

kvgst::Converter* ConverterOf(GstObject* parent) { return GST_KV_FRAME_RATE(parent)->converter; }

// The pad functions get the element as their parent. Chain and SinkEvent take over the reference
// to the buffer or event they are handed, on failure too, while a query stays the caller's.
GstFlowReturn kv_chain(GstPad*, GstObject* parent, GstBuffer* buffer) { return ConverterOf(parent)->Chain(buffer); }
gboolean kv_sink_event(GstPad*, GstObject* parent, GstEvent* event) { return ConverterOf(parent)->SinkEvent(event); }
gboolean kv_sink_query(GstPad*, GstObject* parent, GstQuery* query) { return ConverterOf(parent)->SinkQuery(query); }
gboolean kv_src_query(GstPad*, GstObject* parent, GstQuery* query) { return ConverterOf(parent)->SrcQuery(query); }

// Runs for each new instance. The callbacks are set before a pad joins the element, and the
// converter comes last because it takes both pads.
void gst_kv_frame_rate_init(GstKvFrameRate* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_chain_function(self->sinkpad, kv_chain);
    gst_pad_set_event_function(self->sinkpad, kv_sink_event);
    gst_pad_set_query_function(self->sinkpad, kv_sink_query);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);
    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    // No event function is set on this pad, so events from downstream, such as seeks, get
    // GStreamer's default handling and are forwarded upstream.
    gst_pad_set_query_function(self->srcpad, kv_src_query);
    // With fixed caps, GStreamer's default caps query reports the caps already set on the pad,
    // once there are some, instead of the whole template.
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    self->converter = new kvgst::Converter(GST_ELEMENT(self), self->sinkpad, self->srcpad);
}

// GstElement lets go of its pads in dispose, which comes before finalize, so the converter's
// destructor cannot count on the element to keep them alive.
void kv_finalize(GObject* object) {
    delete GST_KV_FRAME_RATE(object)->converter;
    G_OBJECT_CLASS(gst_kv_frame_rate_parent_class)->finalize(object);
}

// Takes a copy of all the properties, changes one and hands the whole set to Change along with the
// kind of setting that differs. A new property needs a case here, one in kv_get_property and an
// install call in class_init.
void kv_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    kvgst::Converter* c = GST_KV_FRAME_RATE(object)->converter;
    kvgst::Properties p = c->Get();
    // The five plain switches, highspeed to refresh-rate, leave this default in place; the other
    // cases name their own kind.
    kvgst::Setting which = kvgst::Setting::Flags;
    switch (id) {
    case PROP_MODE:
        p.mode = static_cast<DWORD>(g_value_get_enum(value));
        which = kvgst::Setting::Mode;
        break;
    case PROP_FPS: {
        // GObject checks the value against the property's range before this call, so both parts
        // are positive when cast to unsigned below. The fraction is stored beside the duration
        // computed from it, so that fps can be read back as a fraction.
        p.fpsNum = gst_value_get_fraction_numerator(value);
        p.fpsDen = gst_value_get_fraction_denominator(value);
        bool exact = false;
        // The rate rules of kvfr --fps: the target duration whose timeline rate is the fraction.
        p.duration = kvfr::TargetDurationForRate(static_cast<uint32_t>(p.fpsNum), static_cast<uint32_t>(p.fpsDen), &exact);
        which = kvgst::Setting::Fps;
        break;
    }
    case PROP_HIGHSPEED:
        p.highspeed = g_value_get_boolean(value);
        break;
    case PROP_ADAPTIVE:
        p.adaptive = g_value_get_boolean(value);
        break;
    case PROP_ALIGN_TIMELINE:
        p.alignTimeline = g_value_get_boolean(value);
        break;
    case PROP_REALTIME:
        p.realtime = g_value_get_boolean(value);
        break;
    case PROP_REFRESH_RATE:
        p.refreshRate = g_value_get_boolean(value);
        break;
    case PROP_AUTO:
        p.autoConfig = g_value_get_boolean(value);
        which = kvgst::Setting::Auto;
        break;
    case PROP_SPLIT_SCREEN:
        p.splitScreen = g_value_get_int(value);
        which = kvgst::Setting::SplitScreen;
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        // Returns instead of breaking, so an unknown id never reaches Change.
        return;
    }
    c->Change(which, p);
}

void kv_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    kvgst::Converter* c = GST_KV_FRAME_RATE(object)->converter;
    const kvgst::Properties p = c->Get();
    switch (id) {
    case PROP_MODE:
        g_value_set_enum(value, static_cast<gint>(p.mode));
        break;
    case PROP_FPS:
        gst_value_set_fraction(value, p.fpsNum, p.fpsDen);
        break;
    case PROP_HIGHSPEED:
        g_value_set_boolean(value, p.highspeed);
        break;
    case PROP_ADAPTIVE:
        g_value_set_boolean(value, p.adaptive);
        break;
    case PROP_ALIGN_TIMELINE:
        g_value_set_boolean(value, p.alignTimeline);
        break;
    case PROP_REALTIME:
        g_value_set_boolean(value, p.realtime);
        break;
    case PROP_REFRESH_RATE:
        g_value_set_boolean(value, p.refreshRate);
        break;
    case PROP_AUTO:
        g_value_set_boolean(value, p.autoConfig);
        break;
    case PROP_SPLIT_SCREEN:
        g_value_set_int(value, p.splitScreen);
        break;
    case PROP_IN:
        // The counters are atomics outside the property snapshot, so they can be read while
        // pictures are streaming. Two separate reads of in and out need not describe the same
        // moment.
        g_value_set_uint64(value, c->PicturesIn());
        break;
    case PROP_OUT:
        g_value_set_uint64(value, c->PicturesOut());
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
}

// Work for going up is done before the parent class acts, and teardown after it. Unblock is the
// exception: on PAUSED to READY the parent deactivates the pads and waits for the streaming thread
// to leave Chain, which would hang if that thread were still waiting on the filter. Stop can then
// release the graph with no Chain call running.
GstStateChangeReturn kv_change_state(GstElement* element, GstStateChange transition) {
    kvgst::Converter* c = GST_KV_FRAME_RATE(element)->converter;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY && !c->Open()) return GST_STATE_CHANGE_FAILURE;
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) c->Unblock();
    const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_kv_frame_rate_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE) return ret;
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) c->Stop();
    if (transition == GST_STATE_CHANGE_READY_TO_NULL) c->Close();
    return ret;
}

void gst_kv_frame_rate_class_init(GstKvFrameRateClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = kv_set_property;
    object->get_property = kv_get_property;
    object->finalize = kv_finalize;
    element->change_state = kv_change_state;
    // The mutable-in-playing flag only informs applications and enforces nothing; whether a
    // running filter takes a change is decided in Change. Static strings means GObject keeps the
    // pointers, so names and descriptions must be literals.
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    // GObject itself rejects writes to these, which is why kv_set_property has no case for them.
    const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    // The defaults given to the param specs are not applied to new instances, because no property
    // is a construct property. The starting values come from the Properties initialisers, and the
    // two must be kept equal.
    g_object_class_install_property(
        object, PROP_MODE,
        g_param_spec_enum("mode", "Mode",
                          "Conversion mode: none passes the pictures unchanged, standard repeats or drops pictures "
                          "(fields of interlaced 4:2:0 pictures), interpolate computes motion-compensated pictures",
                          kv_mode_get_type(), KVFR_MODE_NONE, rw));
    // The numbers are pairs of numerator and denominator: minimum 1/1000, maximum 2000000/1,
    // default 25/1.
    g_object_class_install_property(
        object, PROP_FPS,
        gst_param_spec_fraction("fps", "Target rate",
                                "Rate of the output timeline in pictures per second, 1/1000 to 2000000 (30000/1001 "
                                "targets the filter's NTSC duration)",
                                1, 1000, 2000000, 1, 25, 1, rw));
    g_object_class_install_property(
        object, PROP_HIGHSPEED,
        g_param_spec_boolean("highspeed", "Highspeed conversion",
                             "Interpolate with the motion-compensated engine instead of the block interpolator "
                             "(only while stopped)",
                             FALSE, rw));
    g_object_class_install_property(
        object, PROP_ADAPTIVE,
        g_param_spec_boolean("adaptive", "Adaptive conversion",
                             "Interpolate the pairs the block interpolator cannot follow (it would repeat a "
                             "picture) with the motion-compensated engine; progressive pictures, no effect with "
                             "highspeed (only while stopped)",
                             FALSE, rw));
    g_object_class_install_property(
        object, PROP_ALIGN_TIMELINE,
        g_param_spec_boolean("align-timeline", "Align timeline",
                             "Place the output timeline on multiples of the target duration (only while stopped)",
                             FALSE, rw));
    g_object_class_install_property(
        object, PROP_REALTIME,
        g_param_spec_boolean("realtime", "Realtime conversion",
                             "Deinterlace interlaced Standard conversion with the faster edge-adaptive method "
                             "(only while stopped)",
                             FALSE, rw));
    g_object_class_install_property(
        object, PROP_REFRESH_RATE,
        g_param_spec_boolean("refresh-rate", "Specify refresh rate",
                             "The target rate names the display's refresh rate (only while stopped)", FALSE, rw));
    g_object_class_install_property(
        object, PROP_AUTO,
        g_param_spec_boolean("auto", "Automatic configuration",
                             "In mode none, convert in mode standard at the input's own rate", FALSE, rw));
    g_object_class_install_property(
        object, PROP_SPLIT_SCREEN,
        g_param_spec_int("split-screen", "Split screen",
                         "Non-zero shows the motion-compensated engine's pictures beside the source's",
                         G_MININT32, G_MAXINT32, 0, rw));
    g_object_class_install_property(object, PROP_IN,
                                    g_param_spec_uint64("in", "In", "Pictures received", 0, G_MAXUINT64, 0, ro));
    g_object_class_install_property(object, PROP_OUT,
                                    g_param_spec_uint64("out", "Out", "Pictures pushed", 0, G_MAXUINT64, 0, ro));
    gst_element_class_add_static_pad_template(element, &sink_template);
    gst_element_class_add_static_pad_template(element, &src_template);
    gst_element_class_set_static_metadata(
        element, "Kova Framerate Converter", "Filter/Effect/Converter/Video",
        "Converts the frame rate of video by repeating, dropping or interpolating pictures", "Kova");
}

// GStreamer opens plugins with their symbols kept local, so the filter module, whose private copy
// of the platform layer looks for the host's shared state in the process's global scope, would
// not find this plugin's.  The plugin makes its few exported symbols global (the version script
// exports nothing else of the layer).
void MakeSymbolsGlobal() {
    // Looking up the address of a function in this plugin yields the path it was loaded from, so
    // no file name is built in. If that fails the scope stays as it was and the element is still
    // registered.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MakeSymbolsGlobal), &info) == 0 || info.dli_fname == nullptr) return;
    // RTLD_NOLOAD: this plugin is already loaded; the call only widens its scope.  The
    // reference it takes is kept for the life of the process.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
}

// The symbols are made global before the element is registered, so before any instance can load
// the filter module in Open. Rank none keeps automatic plugging from choosing the element; a
// pipeline has to name it.
gboolean plugin_init(GstPlugin* plugin) {
    GST_DEBUG_CATEGORY_INIT(kv_gst_debug, "kvframerate", 0, "Kova Framerate Converter");
    MakeSymbolsGlobal();
    return gst_element_register(plugin, "kvframerate", GST_RANK_NONE, gst_kv_frame_rate_get_type());
}

}  // namespace

// GST_PLUGIN_DEFINE reads PACKAGE, so it must be defined first.
#define PACKAGE "kvframerate"
// The unquoted name becomes part of the exported entry symbol, which GStreamer derives from the
// library's file name, so the two have to change together.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, kvframerate, "Kova Framerate Converter", plugin_init,
                  KV_GST_VERSION, "Proprietary", "Kova Framerate Converter", "https://kova.invalid")
