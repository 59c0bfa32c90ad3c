// Fuzz target: the frame-rate filter driven through its COM surface in the platform's graph, as
// an untrusted upstream peer would drive it. The bytes choose
//   - the input media type: YV12 or YUY2, VIDEOINFOHEADER or VIDEOINFOHEADER2 (possibly short),
//     any width and height (negative, odd, huge), biSizeImage, source and target rectangles,
//     interlace flags, aspect ratio and the average time per picture;
//   - the settings: mode, target duration, option bits, split screen, automatic configuration,
//     a reference clock, a downstream that takes new types while running;
//   - the upstream's buffers (too small for the picture, or larger);
//   - a sequence of operations: pictures with times forwards, backwards, equal, far apart, at
//     the ends of the range or missing, flags, attached media types and control samples; a
//     flush, a stop, a pause, an end of stream, settings changed while running.
// Every value is read from the bytes in that order; missing bytes read as 0.
//
// A type too large to stream is only offered for connection (it must be refused when its
// picture does not fit 32-bit sizes). Downstream accepts a bounded number of pictures per
// operation and then refuses them (S_FALSE); a filter that keeps delivering after that is
// flooding, and the run aborts. A filter that never returns is caught by the fuzzer's timeout.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <platform/graph.h>
#include <platform/int128.h>

#include "IKvFrameRate.h"
#include "KvFrameRate.h"
#include "TestClock.h"

namespace {

// Pictures larger than this are not streamed: the engines' time per picture grows with the size,
// and the interesting arithmetic is in the type, not in the bytes.
constexpr uint64_t kMaxStreamBytes = 48 * 1024;
constexpr int kMaxOperations = 24;
// Pictures downstream accepts per operation before it refuses them, and the pictures that may
// still arrive after the first refusal (those an output queue already held).
constexpr int kAcceptedPerOperation = 12;
constexpr int kAfterRefusal = 8;
// The longest target duration the settings take.
constexpr int64_t kLongestTarget = 10000000000;

class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(U8()) << (8 * i);
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    int64_t I64() {
        const uint64_t lo = U32();
        return static_cast<int64_t>(lo | (static_cast<uint64_t>(U32()) << 32));
    }
    bool Empty() const { return m_pos >= m_size; }

    // A picture dimension: mostly small, sometimes an edge of the 32-bit range or any value.
    int32_t Dimension() {
        static const int32_t kEdges[] = {0, -1, INT32_MAX, INT32_MIN, -INT32_MAX, 46341, 32768, 65536, 1 << 30, 4001};
        const uint8_t s = U8();
        if (s < 0xE0) return 1 + s;
        if (s < 0xF0) return -(1 + U8());
        if (s == 0xF0) return I32();
        return kEdges[(s - 0xF1) % (sizeof(kEdges) / sizeof(kEdges[0]))];
    }
    // A duration: the usual frame rates, the edges of what the settings take, or any value.
    int64_t Duration() {
        static const int64_t kDurations[] = {
            400000, 333667,        417083,        0,         1,         4,           5, -1, 200000,
            166833, 10000000000LL, 10000000001LL, INT64_MAX, INT64_MIN, 1000000000LL};
        const uint8_t s = U8();
        if (s == 0xFF) return I64();
        return kDurations[s % (sizeof(kDurations) / sizeof(kDurations[0]))];
    }
    // A step between two pictures' start times.
    int64_t Step() {
        static const int64_t kSteps[] = {
            0,       1,       5,  200000,      333667,      400000,         500500,          800000,
            4000000, -400000, -1, 10000000000, 99999999999, 100000000001LL, 1000000000000LL, INT64_MAX / 2};
        const uint8_t s = U8();
        if (s == 0xFF) return I64();
        return kSteps[s % (sizeof(kSteps) / sizeof(kSteps[0]))];
    }
    // An absolute time: the ends of the range or any value.
    int64_t Time() {
        static const int64_t kTimes[] = {0,         INT64_MAX,     INT64_MAX - 1, INT64_MAX - 80000, INT64_MAX - 400000,
                                         INT64_MIN, 36000000000LL, -400000};
        const uint8_t s = U8();
        if (s == 0xFF) return I64();
        return kTimes[s % (sizeof(kTimes) / sizeof(kTimes[0]))];
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

uint64_t Magnitude(int32_t v) { return v < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(v)) : v; }

// Bytes of the picture a type describes, exactly (0 for a width that is not positive).
kv::Int128 PictureBytesOf(bool yuy2, int32_t width, int32_t height) {
    if (width <= 0) return 0;
    const kv::Int128 pixels = static_cast<kv::Int128>(static_cast<uint64_t>(width)) * Magnitude(height);
    return yuy2 ? pixels * 2 : pixels * 3 / 2;
}

struct TypeChoice {
    CMediaType type;
    kv::Int128 pictureBytes = 0;
    uint32_t sampleSize = 0;
};

TypeChoice ReadType(Bytes& in) {
    const uint8_t shape = in.U8();
    const bool yuy2 = (shape & 1) != 0;
    const bool vih2 = (shape & 2) != 0;
    const bool shortBlock = (shape & 4) != 0;
    const bool rects = (shape & 8) != 0;
    const bool aspect = (shape & 16) != 0;
    const int32_t width = in.Dimension();
    const int32_t height = in.Dimension();
    TypeChoice c;
    c.pictureBytes = PictureBytesOf(yuy2, width, height);
    const uint8_t sizeChoice = in.U8();
    uint32_t sizeImage = 0;
    if (sizeChoice < 0x80) {
        sizeImage = c.pictureBytes <= UINT32_MAX ? static_cast<uint32_t>(c.pictureBytes) : 0;
    } else if (sizeChoice < 0xC0) {
        sizeImage = in.U32();
    } else {
        sizeImage = sizeChoice & 0x3F;
    }
    const int64_t avg = in.Duration();
    const DWORD interlace = in.U8();

    BYTE block[sizeof(VIDEOINFOHEADER2)] = {};
    BITMAPINFOHEADER* bmi = nullptr;
    RECT* source = nullptr;
    RECT* target = nullptr;
    if (vih2) {
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        v->AvgTimePerFrame = avg;
        v->dwInterlaceFlags = interlace;
        if (aspect) {
            v->dwPictAspectRatioX = in.U32();
            v->dwPictAspectRatioY = in.U32();
        }
        source = &v->rcSource;
        target = &v->rcTarget;
        bmi = &v->bmiHeader;
    } else {
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
        v->AvgTimePerFrame = avg;
        source = &v->rcSource;
        target = &v->rcTarget;
        bmi = &v->bmiHeader;
    }
    if (rects) {
        for (RECT* r : {source, target}) {
            r->left = in.I32();
            r->top = in.I32();
            r->right = in.I32();
            r->bottom = in.I32();
        }
    }
    const GUID subtype = yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_YV12;
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = width;
    bmi->biHeight = height;
    bmi->biPlanes = 1;
    bmi->biBitCount = yuy2 ? 16 : 12;
    bmi->biCompression = subtype.Data1;
    bmi->biSizeImage = sizeImage;

    c.type.majortype = MEDIATYPE_Video;
    c.type.subtype = subtype;
    c.type.formattype = vih2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    c.type.bFixedSizeSamples = TRUE;
    c.type.lSampleSize = sizeImage;
    c.sampleSize = sizeImage;
    const ULONG whole = vih2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    c.type.SetFormat(block, shortBlock ? whole - 1 - (in.U8() % 16) : whole);
    return c;
}

// Small enough to stream: its picture and announced sample size fit the bound.
bool Streamable(const TypeChoice& c) { return c.pictureBytes <= kMaxStreamBytes && c.sampleSize <= kMaxStreamBytes; }

// A type whose picture does not fit 32-bit sizes can never be accepted; any other may be.
bool MustBeRefused(const TypeChoice& c) { return c.pictureBytes > INT32_MAX; }

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "filter fuzz: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

template <class T>
T* Query(IUnknown* u, REFIID iid) {
    void* p = nullptr;
    if (FAILED(u->QueryInterface(iid, &p))) return nullptr;
    return static_cast<T*>(p);
}

struct Settings {
    DWORD mode;
    int64_t duration;
    DWORD flags;
    LONG split;
    BOOL autoConfig;
};

Settings ReadSettings(Bytes& in) {
    Settings s;
    s.mode = in.U8() % 5;  // 3 and 4 are not modes
    s.duration = in.Duration();
    s.flags = in.U8();  // every option bit, and bits that are none
    const uint8_t split = in.U8();
    s.split = split < 0x80 ? (split & 3) : in.I32();
    s.autoConfig = (in.U8() & 1) != 0;
    return s;
}

void Apply(const Settings& s, IKvFramerateConversion* conv, IKvFramerateAutoConfig* autoConfig,
           ISplitScreenEffect* split) {
    // While a stream runs some of these are refused; the refusal is part of what is exercised.
    conv->SetAvgTimePerFrame(s.duration);
    conv->SetConversionFlags(s.flags);
    conv->SetConversionMode(s.mode);
    autoConfig->SetAutoConfig(s.autoConfig);
    split->SetSplitScreen(s.split);
    REFERENCE_TIME d = 0;
    DWORD v = 0;
    conv->GetAvgTimePerFrame(&d);
    conv->GetConversionMode(&v);
    conv->GetConversionFlags(&v);
    split->GetSplitScreen();
}

// Counts the pictures that reach downstream during one operation and refuses those beyond the
// bound. No picture may be stamped before the stream began: an output timeline never starts
// more than a slot or two before the earliest input picture (the target duration, which the
// automatic configuration may raise to the longest one, bounds that).
class Downstream {
public:
    void Begin(kv::Int128 earliest) {
        m_earliest.store(earliest < INT64_MIN ? INT64_MIN : static_cast<int64_t>(earliest));
        m_accepted.store(0);
        m_afterRefusal.store(0);
    }
    HRESULT OnSample(IMediaSample* sample) {
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(sample->GetTime(&start, &stop)) && start < m_earliest.load())
            Fail("a picture is stamped before the stream began");
        const LONG actual = sample->GetActualDataLength();
        if (actual < 0 || actual > sample->GetSize()) Fail("a sample claims more bytes than its buffer holds");
        if (m_accepted.fetch_add(1) < kAcceptedPerOperation) return S_OK;
        if (m_afterRefusal.fetch_add(1) >= kAfterRefusal) Fail("pictures keep coming after downstream refused them");
        return S_FALSE;
    }

private:
    std::atomic<int64_t> m_earliest{INT64_MIN};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_afterRefusal{0};
};

using ManualClock = kvtest::TestClock;

void RunOperations(Bytes& in, kv::graph::FilterGraph& graph, kv::graph::SourceFilter* source,
                   kv::graph::SinkFilter* sink, Downstream& downstream, ManualClock* clock, LONG bufferSize,
                   IKvFramerateConversion* conv, IKvFramerateAutoConfig* autoConfig, ISplitScreenEffect* split) {
    int64_t previous = 0;
    // The earliest start of the run. A flush, a stop or an end of stream does not start it anew:
    // an output queue may still deliver pictures from before them.
    bool started = false;
    int64_t earliest = 0;
    kv::Int128 slack = 0;
    for (int op = 0; op < kMaxOperations && !in.Empty(); ++op) {
        const uint8_t what = in.U8();
        REFERENCE_TIME target = 0;
        conv->GetAvgTimePerFrame(&target);
        BOOL automatic = FALSE;
        autoConfig->GetAutoConfig(&automatic);
        // The longest target of the run: pictures of an earlier target may still be queued.
        const kv::Int128 now = 2 * static_cast<kv::Int128>(automatic ? kLongestTarget : target) + 1;
        if (now > slack) slack = now;
        downstream.Begin(started ? earliest - slack : kv::Int128(INT64_MIN));
        switch (what % 16) {
        case 10:
            source->DeliverBeginFlush();
            source->DeliverEndFlush();
            break;
        case 11:
            graph.Stop();
            graph.Run();
            break;
        case 12:
            source->DeliverEndOfStream();
            break;
        case 13:
            Apply(ReadSettings(in), conv, autoConfig, split);
            break;
        case 14:
            graph.Pause();
            graph.Run();
            break;
        case 15:
            source->DeliverNewSegment(in.Time(), in.Time(), 1.0);
            break;
        default: {
            kv::graph::SourcePicture p;
            if (what % 16 == 9) {
                TypeChoice attached = ReadType(in);
                // A type that fits 32-bit sizes but not the streaming bound is not sent: taking it
                // over is allowed, and the buffers it asks for would be large.
                if (!Streamable(attached) && !MustBeRefused(attached)) break;
                p.mediaType = attached.type;
            }
            const uint8_t times = in.U8();
            int64_t start = 0;
            switch (times & 3) {
            case 0:
                start = static_cast<int64_t>(static_cast<uint64_t>(previous) + static_cast<uint64_t>(in.Step()));
                break;
            case 1:
                start = previous;
                break;
            case 2:
                start = static_cast<int64_t>(static_cast<uint64_t>(previous) - (in.U8() + 1u));
                break;
            default:
                start = in.Time();
                break;
            }
            previous = start;
            p.start = start;
            p.hasTime = (times & 4) == 0;
            // A picture without times counts as starting at 0.
            const int64_t counted = p.hasTime ? start : 0;
            if (!started || counted < earliest) earliest = counted;
            started = true;
            downstream.Begin(earliest - slack);
            p.hasStop = (times & 8) == 0;
            p.stop = (times & 16) != 0 ? in.Time() : static_cast<int64_t>(static_cast<uint64_t>(start) + 400000);
            p.discontinuity = (times & 32) != 0;
            p.withoutSample2 = (times & 64) != 0;
            if ((times & 128) != 0) p.streamId = AM_STREAM_CONTROL;
            p.typeSpecificFlags = in.U8();
            const uint8_t length = in.U8();
            const LONG bytes = length < 0xC0 ? bufferSize : (bufferSize * (length & 0x3F)) / 64;
            p.bytes.assign(static_cast<size_t>(bytes), 0);
            const uint8_t fill = in.U8();
            for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<BYTE>(fill + i * 13);
            if (clock != nullptr) clock->Advance(in.U8() * 10000);
            source->Push(p);
            break;
        }
        }
        sink->ClearRecords();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    const uint8_t setup = in.U8();
    const bool withClock = (setup & 1) != 0;
    const bool dynamicDownstream = (setup & 2) != 0;
    const bool settingsAfterConnecting = (setup & 4) != 0;
    TypeChoice input = ReadType(in);
    const Settings settings = ReadSettings(in);
    const LONG bufferCount = 1 + in.U8() % 3;
    const uint8_t bufferChoice = in.U8();

    HRESULT hr = S_OK;
    CUnknown* object = CKvFrameRate::CreateInstance(nullptr, &hr);
    if (object == nullptr || FAILED(hr)) Fail("the filter could not be made");
    object->NonDelegatingAddRef();
    IUnknown* unknown = nullptr;
    object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
    object->NonDelegatingRelease();
    IBaseFilter* filter = Query<IBaseFilter>(unknown, IID_IBaseFilter);
    IKvFramerateConversion* conv = Query<IKvFramerateConversion>(unknown, IID_IKvFramerateConversion);
    IKvFramerateAutoConfig* autoConfig = Query<IKvFramerateAutoConfig>(unknown, IID_IKvFramerateAutoConfig);
    ISplitScreenEffect* split = Query<ISplitScreenEffect>(unknown, IID_ISplitScreenEffect);
    unknown->Release();
    if (filter == nullptr || conv == nullptr || autoConfig == nullptr || split == nullptr)
        Fail("an interface is missing");
    IPin* inPin = nullptr;
    IPin* outPin = nullptr;
    filter->FindPin(L"In", &inPin);
    filter->FindPin(L"Out", &outPin);
    if (inPin == nullptr || outPin == nullptr) Fail("a pin is missing");

    if (!settingsAfterConnecting) Apply(settings, conv, autoConfig, split);
    const HRESULT accepted = inPin->QueryAccept(&input.type);
    if (MustBeRefused(input) && accepted == S_OK) Fail("a picture beyond 32-bit sizes was accepted");

    if (Streamable(input)) {
        // The graph goes first: nothing reaches downstream or asks the clock after it.
        ManualClock clock;
        Downstream downstream;
        kv::graph::FilterGraph graph;
        auto* source = new kv::graph::SourceFilter({input.type});
        auto* sink = new kv::graph::SinkFilter();
        source->SetAcceptAnyType(true);
        const LONG picture = static_cast<LONG>(input.pictureBytes);
        LONG bufferSize = picture;
        if (bufferChoice >= 0x80 && bufferChoice < 0xC0) bufferSize = picture - (bufferChoice & 0x3F);
        if (bufferChoice >= 0xC0) bufferSize = picture + (bufferChoice & 0x3F);
        if (bufferSize < 1) bufferSize = 1;
        source->SetBufferRequest(bufferCount, bufferSize);
        sink->SetDynamicReconnection(dynamicDownstream);
        sink->SetReceiveHook([&downstream](IMediaSample* s) { return downstream.OnSample(s); });
        graph.AddFilter(source, L"source");
        graph.AddFilter(filter, L"filter");
        graph.AddFilter(sink, L"sink");
        if (SUCCEEDED(graph.Connect(source->OutputPin(), inPin)) &&
            SUCCEEDED(graph.Connect(outPin, sink->InputPin()))) {
            if (settingsAfterConnecting) Apply(settings, conv, autoConfig, split);
            if (withClock) graph.SetSyncSource(clock.get());
            if (SUCCEEDED(graph.Run()))
                RunOperations(in, graph, source, sink, downstream, withClock ? &clock : nullptr, bufferSize, conv,
                              autoConfig, split);
        }
        graph.Stop();
        // The graph's end takes the filters out; the references below are the harness's own.
    }
    inPin->Release();
    outPin->Release();
    split->Release();
    autoConfig->Release();
    conv->Release();
    filter->Release();
    return 0;
}

#ifdef KV_FUZZ_REPLAY
#include "FuzzReplay.h"

int main(int argc, char** argv) { return ReplayCorpus(argc, argv); }
#endif
