// kvfr: converts the frame rate of a Y4M clip with the Kova Framerate Converter filter.
//
// The filter is made from its module (HostGraph.h says how on each system)
// and placed between a source that pushes the clip's pictures and a sink that
// writes what comes out.
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <platform/com.h>
#include <platform/dshow.h>

#include "HostFilters.h"
#include "HostGraph.h"
#include "IKvFrameRate.h"
#include "Options.h"
#include "SyntheticClip.h"
#include "Y4m.h"

namespace kvfr {
namespace {

constexpr const char* kDemoFile = "kvfr_demo.y4m";

struct Failure {
    int code;
    std::string text;
};

template <typename T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { reset(); }
    void reset() {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
    T** out() {
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The input media type for a Y4M format.
bool MakeInputType(const Y4mFormat& f, CMediaType* mt) {
    const bool yv12 = f.layout == PixelLayout::Yv12;
    const bool interlaced = f.fieldOrder != FieldOrder::Progressive;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(yv12 ? &MEDIASUBTYPE_YV12 : &MEDIASUBTYPE_YUY2);
    mt->SetSampleSize(static_cast<ULONG>(f.PictureBytes()));
    mt->SetTemporalCompression(FALSE);
    BITMAPINFOHEADER* bmi = nullptr;
    REFERENCE_TIME* avg = nullptr;
    if (interlaced) {
        mt->SetFormatType(&FORMAT_VideoInfo2);
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (v == nullptr) return false;
        v->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular |
                              AMINTERLACE_DisplayModeBobOrWeave |
                              (f.fieldOrder == FieldOrder::TopFirst ? AMINTERLACE_Field1First : 0);
        v->dwPictAspectRatioX = static_cast<DWORD>(f.width);
        v->dwPictAspectRatioY = static_cast<DWORD>(f.height);
        bmi = &v->bmiHeader;
        avg = &v->AvgTimePerFrame;
    } else {
        mt->SetFormatType(&FORMAT_VideoInfo);
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (v == nullptr) return false;
        bmi = &v->bmiHeader;
        avg = &v->AvgTimePerFrame;
    }
    *avg = FrameDurationFor(f.rateNum, f.rateDen);
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = f.width;
    bmi->biHeight = f.height;
    bmi->biPlanes = 1;
    bmi->biBitCount = yv12 ? 12 : 16;
    bmi->biCompression = yv12 ? MAKEFOURCC('Y', 'V', '1', '2') : MAKEFOURCC('Y', 'U', 'Y', '2');
    bmi->biSizeImage = static_cast<DWORD>(f.PictureBytes());
    return true;
}

const BITMAPINFOHEADER* HeaderOf(const CMediaType& mt, REFERENCE_TIME* avg) {
    if (mt.pbFormat == nullptr) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        if (avg) *avg = v->AvgTimePerFrame;
        return &v->bmiHeader;
    }
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        if (avg) *avg = v->AvgTimePerFrame;
        return &v->bmiHeader;
    }
    return nullptr;
}

DWORD InterlaceFlagsOf(const CMediaType& mt) {
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat != nullptr)
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->dwInterlaceFlags;
    return 0;
}

// Everything the sink does with a delivered sample.
class OutputWriter {
public:
    OutputWriter(const Y4mFormat& input, std::FILE* file, std::string name, std::FILE* stamps, std::string stampsName)
        : input_(input), file_(file), name_(std::move(name)), stamps_(stamps), stampsName_(std::move(stampsName)) {}

    HRESULT OnSample(const SinkSample& s) {
        if (failed_) return E_FAIL;
        REFERENCE_TIME avg = 0;
        const BITMAPINFOHEADER* bmi = HeaderOf(*s.type, &avg);
        if (bmi == nullptr) return Fail(name_ + ": the filter delivered a picture without a video format");
        if (!opened_ && !Open(*s.type)) return E_FAIL;
        const int32_t h = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        if (bmi->biWidth != format_.width || h != format_.height)
            return Fail(name_ + ": picture " + std::to_string(pictures_.load()) + " changed size to " +
                        std::to_string(bmi->biWidth) + "x" + std::to_string(h));
        std::string why;
        if (!writer_.WritePicture(s.data, s.length, &why)) return Fail(why);
        if (stamps_ != nullptr) WriteStamp(s);
        ++pictures_;
        return S_OK;
    }

    // Called at the end: a run that delivered nothing still gets a valid file.
    bool Finish(const CMediaType& connection, std::string* error) {
        if (failed_) {
            *error = error_;
            return false;
        }
        if (!opened_ && !Open(connection)) {
            *error = error_;
            return false;
        }
        std::string why;
        if (!writer_.Flush(&why)) {
            *error = why;
            return false;
        }
        if (stamps_ != nullptr && std::fflush(stamps_) != 0) {
            *error = stampsName_ + ": cannot write";
            return false;
        }
        return true;
    }

    uint64_t Pictures() const { return pictures_.load(); }
    const Y4mFormat& Format() const { return format_; }
    const std::string& Error() const { return error_; }
    bool Failed() const { return failed_.load(); }

private:
    bool Open(const CMediaType& type) {
        format_ = input_;
        REFERENCE_TIME avg = 0;
        if (const BITMAPINFOHEADER* bmi = HeaderOf(type, &avg)) {
            format_.width = bmi->biWidth;
            format_.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        }
        // The output keeps the input's exact rate when its duration is the input's own.
        if (avg > 0 && avg != FrameDurationFor(input_.rateNum, input_.rateDen))
            RateForDuration(avg, &format_.rateNum, &format_.rateDen);
        std::string why;
        if (!writer_.Open(file_, name_, format_, &why)) {
            Fail(why);
            return false;
        }
        opened_ = true;
        return true;
    }

    void WriteStamp(const SinkSample& s) {
        std::string line = std::to_string(pictures_.load());
        line += ' ';
        line += s.hasTime ? std::to_string(s.start) : std::string("-");
        line += ' ';
        line += s.hasStop ? std::to_string(s.stop) : std::string("-");
        auto word = [&](const char* w) {
            line += ' ';
            line += w;
        };
        if (s.sampleFlags & AM_SAMPLE_SPLICEPOINT) word("sync");
        if (s.sampleFlags & AM_SAMPLE_DATADISCONTINUITY) word("discontinuity");
        if (s.sampleFlags & AM_SAMPLE_PREROLL) word("preroll");
        const DWORD il = InterlaceFlagsOf(*s.type);
        const bool interlaced = (il & AMINTERLACE_IsInterlaced) != 0 &&
                                ((il & AMINTERLACE_DisplayModeMask) != AMINTERLACE_DisplayModeBobOrWeave ||
                                 (s.typeSpecificFlags & AM_VIDEO_FLAG_WEAVE) == 0);
        if (interlaced) word("interlaced");
        if (interlaced && (s.typeSpecificFlags & AM_VIDEO_FLAG_FIELD1FIRST)) word("tff");
        if (s.typeChanged) word("typechange");
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stamps_);
    }

    HRESULT Fail(const std::string& text) {
        if (!failed_.load()) error_ = text;
        failed_.store(true);
        return E_FAIL;
    }

    Y4mFormat input_;
    Y4mFormat format_;
    std::FILE* file_;
    std::string name_;
    std::FILE* stamps_;
    std::string stampsName_;
    Y4mWriter writer_;
    bool opened_ = false;
    // Written on the delivering thread (the filter's output queue), read by the pushing one.
    std::atomic<bool> failed_{false};
    std::string error_;  // complete before failed_ is set
    std::atomic<uint64_t> pictures_{0};
};

HRESULT ApplySettings(IBaseFilter* filter, const Options& o, std::string* error) {
    ComPtr<IKvFramerateConversion> conversion;
    ComPtr<IKvFramerateAutoConfig> autoConfig;
    ComPtr<ISplitScreenEffect> split;
    if (FAILED(filter->QueryInterface(IID_IKvFramerateConversion, reinterpret_cast<void**>(conversion.out()))) ||
        FAILED(filter->QueryInterface(IID_IKvFramerateAutoConfig, reinterpret_cast<void**>(autoConfig.out()))) ||
        FAILED(filter->QueryInterface(IID_ISplitScreenEffect, reinterpret_cast<void**>(split.out())))) {
        *error = "the filter lacks its settings interfaces";
        return E_NOINTERFACE;
    }
    HRESULT hr = S_OK;
    if (o.duration > 0 && FAILED(hr = conversion->SetAvgTimePerFrame(o.duration))) {
        *error = "the filter refused the target duration (" + Hex(hr) + ")";
        return hr;
    }
    if (o.mode >= 0 && FAILED(hr = conversion->SetConversionMode(static_cast<DWORD>(o.mode)))) {
        *error = "the filter refused the mode (" + Hex(hr) + ")";
        return hr;
    }
    DWORD flags = 0;
    if (o.alignTimeline) flags |= KVFR_FLAG_ALIGN_TIMELINE;
    if (o.highspeed) flags |= KVFR_FLAG_HIGHSPEED;
    if (o.refreshRate) flags |= KVFR_FLAG_SPECIFY_REFRESH_RATE;
    if (o.realtime) flags |= KVFR_FLAG_REALTIME;
    if (flags != 0 && FAILED(hr = conversion->SetConversionFlags(flags))) {
        *error = "the filter refused the options (" + Hex(hr) + ")";
        return hr;
    }
    if (o.autoConfig) autoConfig->SetAutoConfig(TRUE);
    if (o.splitScreenSet) split->SetSplitScreen(o.splitScreen);
    return S_OK;
}

const char* ModeName(DWORD mode) {
    switch (mode) {
        case 1: return "Standard";
        case 2: return "Interpolate";
        default: return "None";
    }
}

std::string RateText(uint32_t num, uint32_t den) {
    if (den == 1) return std::to_string(num);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(num) / den);
    return buf;
}

using Clock = std::chrono::steady_clock;

int Run(const Options& o) {
    const bool demo = o.input.empty();
    Options opt = o;
    if (demo) {
        // The built-in clip shows the converter at work: interpolated to 50 pictures per second
        // unless the command line says otherwise.
        if (opt.mode < 0) opt.mode = 2;
        if (opt.duration == 0) opt.duration = 200000;
    }

    // Input.
    ClipDesc clipSpec;
    std::unique_ptr<SyntheticClip> clip;
    std::FILE* inFile = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> inOwner(nullptr, &std::fclose);
    Y4mReader reader;
    Y4mFormat inFormat;
    std::string inName;
    std::string error;
    if (demo) {
        clip = std::make_unique<SyntheticClip>(clipSpec);
        inFormat = ClipFormat(clipSpec);
        inName = "built-in clip";
    } else {
        inName = o.input == "-" ? "standard input" : o.input;
        if (o.input == "-") {
            inFile = stdin;
        } else {
            inFile = std::fopen(o.input.c_str(), "rb");
            if (inFile == nullptr) {
                std::fprintf(stderr, "kvfr: %s: cannot open (%s)\n", o.input.c_str(), std::strerror(errno));
                return 1;
            }
            inOwner.reset(inFile);
        }
        if (!reader.Open(inFile, inName, &error)) {
            std::fprintf(stderr, "kvfr: %s\n", error.c_str());
            return 1;
        }
        inFormat = reader.Format();
    }
    std::vector<uint8_t> picture;
    try {
        picture.resize(static_cast<size_t>(inFormat.PictureBytes()));
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kvfr: %s: a %dx%d picture does not fit in memory\n", inName.c_str(), inFormat.width,
                     inFormat.height);
        return 1;
    }

    // Output.
    std::string outName = opt.output;
    std::FILE* outFile = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> outOwner(nullptr, &std::fclose);
    if (outName.empty() && demo) {
        // The demonstration lands in the current directory, or in /tmp when that is not writable.
        const std::string cwd = CurrentDirectory();
        outName = !cwd.empty() ? cwd + "/" + kDemoFile : kDemoFile;
        outFile = std::fopen(outName.c_str(), "wb");
        if (outFile == nullptr) {
            outName = std::string("/tmp/") + kDemoFile;
        }
    }
    if (outName.empty()) {
        if (StandardOutputIsTerminal()) {
            std::fprintf(stderr, "kvfr: no OUTPUT given and standard output is a terminal\n%s", UsageText().c_str());
            return 2;
        }
        outName = "-";
    }
    if (outName == "-") {
        outFile = stdout;
        outName = "standard output";
    } else if (outFile == nullptr) {
        outFile = std::fopen(outName.c_str(), "wb");
        if (outFile == nullptr) {
            std::fprintf(stderr, "kvfr: %s: cannot create (%s)\n", outName.c_str(), std::strerror(errno));
            return 1;
        }
    }
    if (outFile != stdout) outOwner.reset(outFile);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> stampsOwner(nullptr, &std::fclose);
    if (!o.timestampsPath.empty()) {
        std::FILE* f = std::fopen(o.timestampsPath.c_str(), "wb");
        if (f == nullptr) {
            std::fprintf(stderr, "kvfr: %s: cannot create (%s)\n", o.timestampsPath.c_str(), std::strerror(errno));
            return 1;
        }
        stampsOwner.reset(f);
    }
    OutputWriter writer(inFormat, outFile, outName, stampsOwner.get(), o.timestampsPath);

    // Filters.
    ComPtr<IBaseFilter> filter;
    std::string filterPath;
    if (!CreateConverter(o.filterPath, filter.out(), &filterPath, &error)) {
        std::fprintf(stderr, "kvfr: %s\n", error.c_str());
        return 1;
    }
    if (FAILED(ApplySettings(filter.p, opt, &error))) {
        std::fprintf(stderr, "kvfr: %s\n", error.c_str());
        return 1;
    }
    CMediaType inputType;
    if (!MakeInputType(inFormat, &inputType)) {
        std::fprintf(stderr, "kvfr: out of memory\n");
        return 1;
    }
    HRESULT hr = S_OK;
    CHostSource* source = new (std::nothrow) CHostSource(inputType, static_cast<uint32_t>(inFormat.PictureBytes()), &hr);
    CHostSink* sink = new (std::nothrow) CHostSink(
        inputType.subtype, [&writer](const SinkSample& s) { return writer.OnSample(s); }, &hr);
    if (source == nullptr || sink == nullptr || FAILED(hr)) {
        delete source;
        delete sink;
        std::fprintf(stderr, "kvfr: out of memory\n");
        return 1;
    }
    // The graph holds the three filters from here on and releases them when it goes.
    std::unique_ptr<HostGraph> graph = CreateHostGraph(&error);
    if (!graph) {
        delete source;
        delete sink;
        std::fprintf(stderr, "kvfr: %s\n", error.c_str());
        return 1;
    }
    if (FAILED(graph->AddFilter(source, L"source")) || FAILED(graph->AddFilter(filter.p, L"Kova Framerate Converter")) ||
        FAILED(graph->AddFilter(sink, L"sink"))) {
        std::fprintf(stderr, "kvfr: the graph cannot be built\n");
        return 1;
    }

    ComPtr<IPin> filterIn, filterOut;
    if (FAILED(filter->FindPin(L"In", filterIn.out())) || FAILED(filter->FindPin(L"Out", filterOut.out()))) {
        std::fprintf(stderr, "kvfr: %s: the filter has no In and Out pins\n", filterPath.c_str());
        return 1;
    }
    if (FAILED(hr = graph->ConnectDirect(source->OutputPin(), filterIn.p, &inputType))) {
        std::fprintf(stderr, "kvfr: %s: the filter does not accept %dx%d %s (%s)\n", inName.c_str(), inFormat.width,
                     inFormat.height, inFormat.layout == PixelLayout::Yv12 ? "YV12" : "YUY2", Hex(hr).c_str());
        return 1;
    }
    if (FAILED(hr = graph->ConnectDirect(filterOut.p, sink->InputPin(), nullptr))) {
        std::fprintf(stderr, "kvfr: the filter's output cannot be connected (%s)\n", Hex(hr).c_str());
        return 1;
    }

    // The mode may have been refused for this input (Interpolate needs YV12): say what runs.
    ComPtr<IKvFramerateConversion> conversion;
    filter->QueryInterface(IID_IKvFramerateConversion, reinterpret_cast<void**>(conversion.out()));
    DWORD mode = 0;
    REFERENCE_TIME target = 0;
    if (conversion) {
        conversion->GetConversionMode(&mode);
        conversion->GetAvgTimePerFrame(&target);
    }

    // Run, downstream first; with --clock the filters share a reference clock.
    if (o.clock && FAILED(graph->UseClock())) {
        std::fprintf(stderr, "kvfr: no reference clock\n");
        return 1;
    }
    if (FAILED(hr = graph->Run())) {
        std::fprintf(stderr, "kvfr: the graph cannot run (%s)\n", Hex(hr).c_str());
        return 1;
    }

    const auto began = Clock::now();
    auto lastReport = began;
    bool progressShown = false;
    uint64_t in = 0;
    int status = 0;
    std::string failure;
    const uint64_t total = demo ? clipSpec.pictures : 0;
    for (;;) {
        if (opt.maxFrames != 0 && in >= opt.maxFrames) break;
        if (demo) {
            if (in >= total) break;
            clip->Render(static_cast<uint32_t>(in), picture.data());
        } else {
            const Y4mReader::Result r = reader.ReadPicture(picture.data(), picture.size(), &error);
            if (r == Y4mReader::Result::End) break;
            if (r == Y4mReader::Result::Error) {
                failure = error;
                status = 1;
                break;
            }
        }
        const REFERENCE_TIME start = PictureStartTime(in, inFormat.rateNum, inFormat.rateDen);
        const REFERENCE_TIME stop = PictureStartTime(in + 1, inFormat.rateNum, inFormat.rateDen);
        const DWORD flags = inFormat.fieldOrder == FieldOrder::TopFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
        hr = source->Push(picture.data(), static_cast<uint32_t>(picture.size()), start, stop, flags);
        if (writer.Failed()) {
            failure = writer.Error();
            status = 1;
            break;
        }
        if (FAILED(hr)) {
            failure = inName + ": picture " + std::to_string(in) + ": the filter failed (" + Hex(hr) + ")";
            status = 1;
            break;
        }
        ++in;
        const auto now = Clock::now();
        if (!o.quiet && now - lastReport >= std::chrono::seconds(1)) {
            const double secs = std::chrono::duration<double>(now - began).count();
            std::fprintf(stderr, "\rkvfr: %" PRIu64 " pictures in, %" PRIu64 " out, %.1f pictures/s   ", in,
                         writer.Pictures(), static_cast<double>(in) / secs);
            progressShown = true;
            lastReport = now;
        }
    }
    // End of stream reaches the sink after every picture before it.
    source->DeliverEndOfStream();
    if (!graph->WaitForCompletion(sink, 60000) && status == 0) {
        failure = "the end of the stream did not come through";
        status = 1;
    }
    graph->Stop();
    if (progressShown) std::fprintf(stderr, "\n");
    if (!writer.Finish(sink->ConnectionType(), &error) && status == 0) {
        failure = error;
        status = 1;
    }

    const double secs = std::chrono::duration<double>(Clock::now() - began).count();
    if (status != 0) {
        std::fprintf(stderr, "kvfr: %s (%" PRIu64 " pictures converted before it kept in %s)\n", failure.c_str(),
                     writer.Pictures(), outName.c_str());
        return status;
    }
    if (!o.quiet) {
        const Y4mFormat& of = writer.Format();
        std::fprintf(stderr,
                     "kvfr: %s: %" PRIu64 " pictures in, %" PRIu64 " out (%dx%d %s, %s -> %s pictures/s, mode %s%s) "
                     "in %.2f s, %.1f pictures/s: %s\n",
                     inName.c_str(), in, writer.Pictures(), inFormat.width, inFormat.height,
                     inFormat.layout == PixelLayout::Yv12 ? "YV12" : "YUY2",
                     RateText(inFormat.rateNum, inFormat.rateDen).c_str(), RateText(of.rateNum, of.rateDen).c_str(),
                     ModeName(mode), (opt.highspeed && mode == 2) ? ", highspeed" : "", secs,
                     secs > 0 ? static_cast<double>(in) / secs : 0.0, outName.c_str());
        if (demo)
            std::fprintf(stderr,
                         "kvfr: no input given, so the built-in clip was converted: %dx%d at 25 pictures/s, a textured "
                         "object moving %.2f px right and %.2f px down per picture over a textured background; "
                         "target %" PRId64 " (100 ns). Output written to %s\n",
                         clipSpec.width, clipSpec.height, clipSpec.speedX256 / 256.0, clipSpec.speedY256 / 256.0,
                         target, outName.c_str());
    }
    return 0;
}

}  // namespace
}  // namespace kvfr

int main(int argc, char** argv) {
    kvfr::UseBinaryStandardStreams();
    std::vector<std::string> args(argv + 1, argv + argc);
    kvfr::Options options;
    std::string error;
    if (!kvfr::ParseOptions(args, &options, &error)) {
        std::fprintf(stderr, "kvfr: %s\n%s", error.c_str(), kvfr::UsageText().c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(kvfr::UsageText().c_str(), stdout);
        return 0;
    }
    try {
        return kvfr::Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvfr: %s\n", e.what());
        return 1;
    }
}
