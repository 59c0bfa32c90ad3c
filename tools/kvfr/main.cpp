// kvfr: converts the frame rate of a Y4M clip with the Kova Framerate Converter filter.
//
// The filter is loaded from its shared library through DllGetClassObject, as
// any DirectShow application would load it, and placed between a source that
// pushes the clip's pictures and a sink that writes what comes out.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <platform/com.h>
#include <platform/dshow.h>

#include "GraphManager.h"
#include "HostFilters.h"
#include "HostGraph.h"
#include "HostSystem.h"
#include "IKvFrameRate.h"
#include "Limits.h"
#include "Options.h"
#include "SyntheticClip.h"
#include "Y4m.h"

#ifndef KVFR_FILTER_RELATIVE
#define KVFR_FILTER_RELATIVE "../lib"
#endif
#ifndef KVFR_VERSION
#define KVFR_VERSION "0"
#endif

namespace kvfr {
namespace {

constexpr const char* kFilterFile = "libkvframerate.so";
constexpr const char* kDemoFile = "kvfr_demo.y4m";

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

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);

// Loads the filter module and makes one filter object.  Without --filter the module is looked
// for beside kvfr (a build tree) and in the library folder of an installation; where the system
// registers filters, the registered one is made instead.
bool LoadFilter(const std::string& requested, IBaseFilter** filter, std::string* where, std::string* error) {
    if (requested.empty() && FilterIsRegistered()) return CreateRegisteredFilter(filter, where, error);
    std::vector<std::string> candidates;
    if (!requested.empty()) {
        candidates.push_back(requested);
    } else {
        const std::string dir = sys::ExecutableDir();
        candidates.push_back(dir + "/" + kFilterFile);
        candidates.push_back(dir + "/" + KVFR_FILTER_RELATIVE + "/" + kFilterFile);
    }
    void* module = nullptr;
    std::string lastError;
    for (const std::string& c : candidates) {
        module = sys::LoadModule(c, &lastError);
        if (module != nullptr) {
            *where = c;
            break;
        }
    }
    if (module == nullptr) {
        *error = "cannot load the filter library (" + lastError + "); use --filter PATH";
        return false;
    }
    // The module stays loaded for the life of the process: objects of it are released late.
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(sys::ModuleSymbol(module, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        *error = *where + " has no DllGetClassObject";
        return false;
    }
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_KvFrameRate, IID_IClassFactory, reinterpret_cast<void**>(factory.out()));
    if (FAILED(hr) || !factory) {
        *error = *where + ": DllGetClassObject failed (" + Hex(hr) + ")";
        return false;
    }
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr) || *filter == nullptr) {
        *error = *where + ": the filter cannot be created (" + Hex(hr) + ")";
        return false;
    }
    return true;
}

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
    // passThrough: the output keeps the input's timeline (mode None), so its rate is the input's;
    // otherwise the rate is that of the filter's timeline for the output type's duration.
    OutputWriter(const Y4mFormat& input, bool passThrough, std::FILE* file, std::string name, std::FILE* stamps,
                 std::string stampsName)
        : input_(input),
          passThrough_(passThrough),
          file_(file),
          name_(std::move(name)),
          stamps_(stamps),
          stampsName_(std::move(stampsName)) {}

    HRESULT OnSample(const SinkSample& s) {
        if (failed_) return E_FAIL;
        // After a stop signal no picture is begun; S_FALSE asks the filter to deliver no more.
        if (sys::StopSignal() != 0) return S_FALSE;
        REFERENCE_TIME avg = 0;
        const BITMAPINFOHEADER* bmi = HeaderOf(*s.type, &avg);
        if (bmi == nullptr) return Fail(name_ + ": the filter delivered a picture without a video format");
        if (!opened_ && !Open(*s.type)) return E_FAIL;
        const int32_t h = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        if (bmi->biWidth != format_.width || h != format_.height)
            return Fail(name_ + ": picture " + std::to_string(pictures_.load()) + " changed size to " +
                        std::to_string(bmi->biWidth) + "x" + std::to_string(h));
        std::string why;
        if (!writer_.WritePicture(s.data, s.length, &why)) {
            writeFailed_ = true;
            return Fail(why);
        }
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
            writeFailed_ = true;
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
    bool WriteFailed() const { return writeFailed_; }
    bool Opened() const { return opened_; }
    // Bytes of the stream up to the end of the last whole picture.
    uint64_t WholeBytes() const {
        return opened_ ? writer_.HeaderBytes() + writer_.FrameBytes() * writer_.PicturesWritten() : 0;
    }

private:
    bool Open(const CMediaType& type) {
        format_ = input_;
        REFERENCE_TIME avg = 0;
        if (const BITMAPINFOHEADER* bmi = HeaderOf(type, &avg)) {
            format_.width = bmi->biWidth;
            format_.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
        }
        if (!passThrough_ && avg > 0) RateForDuration(avg, &format_.rateNum, &format_.rateDen);
        std::string why;
        if (!writer_.Open(file_, name_, format_, &why)) {
            writeFailed_ = true;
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
    bool passThrough_;
    Y4mFormat format_;
    std::FILE* file_;
    std::string name_;
    std::FILE* stamps_;
    std::string stampsName_;
    Y4mWriter writer_;
    bool opened_ = false;
    bool writeFailed_ = false;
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
    case 1:
        return "Standard";
    case 2:
        return "Interpolate";
    default:
        return "None";
    }
}

std::string RateText(uint32_t num, uint32_t den) {
    if (den == 1) return std::to_string(num);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(num) / den);
    return buf;
}

std::string Rational(uint32_t num, uint32_t den) {
    return den == 1 ? std::to_string(num) : std::to_string(num) + "/" + std::to_string(den);
}

// A file kvfr opened for writing: created late, removed again when the run fails before its
// first picture, cut back to its last whole picture after a write error.
struct OutputFile {
    std::string name;  // as given, or "standard output"
    std::string path;  // the path to remove; empty for standard output
    std::FILE* file = nullptr;
    bool owned = false;
    int64_t base = 0;  // where the stream starts in the file (standard output may append)

    ~OutputFile() {
        if (owned && file != nullptr) std::fclose(file);
    }
    bool Create(const std::string& p, std::string* error) {
        file = std::fopen(p.c_str(), "wb");
        if (file == nullptr) {
            *error = p + ": cannot create (" + std::strerror(errno) + ")";
            return false;
        }
        owned = true;
        path = p;
        name = p;
        return Unbuffered(error);
    }
    bool UseStandardOutput(std::string* error) {
        file = stdout;
        name = "standard output";
        return Unbuffered(error);
    }
    // Unbuffered, so that the bytes of every picture written are in the file when a write fails
    // and the file can be cut back to whole pictures.
    bool Unbuffered(std::string* error) {
        if (std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
            *error = name + ": cannot set up the output";
            return false;
        }
        const int64_t at = sys::Position(file);
        base = at < 0 ? 0 : at;
        return true;
    }
    void Remove() {
        if (!owned || file == nullptr) return;
        std::fclose(file);
        file = nullptr;
        std::remove(path.c_str());
    }
};

using Clock = std::chrono::steady_clock;

int Fail(const std::string& text, int status = 1) {
    std::fprintf(stderr, "kvfr: %s\n", text.c_str());
    return status;
}

int Run(const Options& o) {
    const bool demo = o.input.empty();
    Options opt = o;
    if (demo) {
        // The built-in clip shows the converter at work: interpolated to 50 pictures per second
        // unless the command line says otherwise.
        if (opt.mode < 0) opt.mode = 2;
        if (opt.duration == 0) opt.duration = 200000;
    }
    sys::InstallStopSignals();

    // Input: its header first.
    ClipDesc clipDesc;
    std::unique_ptr<SyntheticClip> clip;
    std::FILE* inFile = nullptr;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> inOwner(nullptr, &std::fclose);
    Y4mReader reader;
    Y4mFormat inFormat;
    std::string inName;
    std::string error;
    if (demo) {
        clip = std::make_unique<SyntheticClip>(clipDesc);
        inFormat = ClipFormat(clipDesc);
        inName = "built-in clip";
    } else {
        inName = o.input == "-" ? "standard input" : o.input;
        if (o.input == "-") {
            inFile = stdin;
        } else {
            inFile = std::fopen(o.input.c_str(), "rb");
            if (inFile == nullptr) return Fail(o.input + ": cannot open (" + std::strerror(errno) + ")");
            inOwner.reset(inFile);
        }
        if (sys::IsDirectory(inFile)) return Fail(inName + ": is a directory, not a Y4M file");
        if (!reader.Open(inFile, inName, &error)) return Fail(error);
        inFormat = reader.Format();
    }
    const int64_t inDuration = FrameDurationFor(inFormat.rateNum, inFormat.rateDen);
    if (inDuration > kMaxTargetDuration)
        return Fail(inName + ": frame rate " + std::to_string(inFormat.rateNum) + ":" +
                    std::to_string(inFormat.rateDen) + " gives pictures of " + std::to_string(inDuration) +
                    " units of 100 ns; the filter serves at most " + std::to_string(kMaxTargetDuration) +
                    " (1000 s per picture)");

    // The output must not be the input under another name: writing it would destroy the input.
    std::string outPath = opt.output;
    if (outPath.empty() && !demo) {
        if (sys::IsTerminal(stdout))
            return Fail("no OUTPUT given and standard output is a terminal\n" + UsageText(), 2);
        outPath = "-";
    }
    if (inFile != nullptr) {
        const sys::FileIdentity input = sys::IdentityOf(inFile);
        struct Named {
            std::string path, what;
        };
        const Named outputs[] = {{outPath, "the output"}, {o.timestampsPath, "the time-stamp list"}};
        for (const Named& n : outputs) {
            if (n.path.empty()) continue;
            const sys::FileIdentity id = n.path == "-" ? sys::IdentityOf(stdout) : sys::IdentityOf(n.path);
            if (id.SameAs(input))
                return Fail((n.path == "-" ? std::string("standard output") : n.path) + " is the input file " + inName +
                            "; " + n.what + " must be another file");
        }
    }

    std::vector<uint8_t> picture;
    try {
        picture.resize(static_cast<size_t>(inFormat.PictureBytes()));
    } catch (const std::bad_alloc&) {
        return Fail(inName + ": a " + std::to_string(inFormat.width) + "x" + std::to_string(inFormat.height) +
                    " picture does not fit in memory");
    }

    // Filter, with the conversion it will run.
    ComPtr<IBaseFilter> filter;
    std::string filterPath;
    if (!LoadFilter(o.filterPath, filter.out(), &filterPath, &error)) return Fail(error);
    if (FAILED(ApplySettings(filter.p, opt, &error))) return Fail(error);
    ComPtr<IKvFramerateConversion> conversion;
    ComPtr<IKvFramerateAutoConfig> autoConfig;
    filter->QueryInterface(IID_IKvFramerateConversion, reinterpret_cast<void**>(conversion.out()));
    filter->QueryInterface(IID_IKvFramerateAutoConfig, reinterpret_cast<void**>(autoConfig.out()));
    DWORD mode = 0, flags = 0;
    REFERENCE_TIME target = 0;
    BOOL autoOn = FALSE;
    if (!conversion || !autoConfig || FAILED(conversion->GetConversionMode(&mode)) ||
        FAILED(conversion->GetConversionFlags(&flags)) || FAILED(conversion->GetAvgTimePerFrame(&target)) ||
        FAILED(autoConfig->GetAutoConfig(&autoOn)))
        return Fail(filterPath + ": the filter does not report its settings");
    // The automatic configuration turns mode None into Standard at the input's own rate.
    if (mode == KVFR_MODE_NONE && autoOn && inDuration >= kMinTargetDuration && inDuration <= kMaxTargetDuration) {
        mode = KVFR_MODE_STANDARD;
        target = inDuration;
    }
    ConversionPlan plan;
    plan.mode = mode;
    plan.highspeed = (flags & KVFR_FLAG_HIGHSPEED) != 0;
    plan.realtime = (flags & KVFR_FLAG_REALTIME) != 0;
    const std::string limit = CheckEngineLimits(inFormat, plan);
    if (!limit.empty()) return Fail(inName + ": " + limit);
    CMediaType inputType;
    if (!MakeInputType(inFormat, &inputType)) return Fail("out of memory");

    // The output file and the sink writing it; the file is created only once the filter has
    // taken the clip's type.
    std::unique_ptr<OutputWriter> writer;
    ConversionGraph graph;
    const std::string what = std::to_string(inFormat.width) + "x" + std::to_string(inFormat.height) + " " +
                             (inFormat.layout == PixelLayout::Yv12 ? "YV12" : "YUY2");
    if (!graph.Build(
            filter.p, inputType, static_cast<uint32_t>(inFormat.PictureBytes()),
            [&writer](const SinkSample& s) { return writer->OnSample(s); }, what, &error))
        return Fail(inName + ": " + error);
    OutputFile out;
    if (outPath == "-") {
        if (!out.UseStandardOutput(&error)) return Fail(error);
    } else if (outPath.empty()) {
        // The demonstration lands in the current directory, or in /tmp when that is not writable.
        const std::string dir = sys::CurrentDir();
        const std::string here = (dir.empty() ? std::string(".") : dir) + "/" + kDemoFile;
        if (!out.Create(here, &error) && !out.Create(std::string("/tmp/") + kDemoFile, &error)) return Fail(error);
    } else if (!out.Create(outPath, &error)) {
        return Fail(error);
    }
    OutputFile stamps;
    if (!o.timestampsPath.empty()) {
        stamps.file = std::fopen(o.timestampsPath.c_str(), "wb");
        if (stamps.file == nullptr) {
            out.Remove();
            return Fail(o.timestampsPath + ": cannot create (" + std::strerror(errno) + ")");
        }
        stamps.owned = true;
        stamps.path = o.timestampsPath;
    }
    writer = std::make_unique<OutputWriter>(inFormat, mode == KVFR_MODE_NONE, out.file, out.name, stamps.file,
                                            o.timestampsPath);
    if (!graph.Run(o.clock, &error)) {
        out.Remove();
        stamps.Remove();
        return Fail(error);
    }

    const auto began = Clock::now();
    auto lastReport = began;
    bool progressShown = false;
    uint64_t in = 0;
    int status = 0;
    std::string failure;
    const uint64_t total = demo ? clipDesc.pictures : 0;
    for (;;) {
        if (sys::StopSignal() != 0) break;
        if (opt.maxFrames != 0 && in >= opt.maxFrames) break;
        if (demo) {
            if (in >= total) break;
            clip->Render(static_cast<uint32_t>(in), picture.data());
        } else {
            const Y4mReader::Result r = reader.ReadPicture(picture.data(), picture.size(), &error);
            if (r == Y4mReader::Result::End) break;
            if (r == Y4mReader::Result::Error) {
                // A read cut short by a stop signal is the stop, not a damaged file.
                if (sys::StopSignal() != 0) break;
                failure = error;
                status = 1;
                break;
            }
        }
        const REFERENCE_TIME start = PictureStartTime(in, inFormat.rateNum, inFormat.rateDen);
        const REFERENCE_TIME stop = PictureStartTime(in + 1, inFormat.rateNum, inFormat.rateDen);
        const DWORD pictureFlags = inFormat.fieldOrder == FieldOrder::TopFirst ? AM_VIDEO_FLAG_FIELD1FIRST : 0;
        const HRESULT hr = graph.Push(picture.data(), static_cast<uint32_t>(picture.size()), start, stop, pictureFlags);
        if (writer->Failed()) {
            failure = writer->Error();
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
                         writer->Pictures(), static_cast<double>(in) / secs);
            progressShown = true;
            lastReport = now;
        }
    }
    if (!graph.Finish(60000) && status == 0) {
        failure = "the end of the stream did not come through";
        status = 1;
    }
    if (progressShown) std::fprintf(stderr, "\n");
    if (!writer->Finish(graph.OutputType(), &error) && status == 0) {
        failure = error;
        status = 1;
    }
    const uint64_t kept = writer->Pictures();

    if (status != 0) {
        if (kept == 0) {
            // Nothing converted: no file is left behind to be taken for a result.
            out.Remove();
            stamps.Remove();
            return Fail(failure + " (nothing converted" +
                        (out.owned ? std::string("; ") + out.name + " removed)" : ")"));
        }
        if (writer->WriteFailed()) {
            std::string why;
            const bool cut = sys::IsRegularFile(out.file) &&
                             sys::Truncate(out.file, static_cast<uint64_t>(out.base) + writer->WholeBytes(), &why);
            return Fail(failure + "; " + out.name +
                        (cut ? " cut back to its " + std::to_string(kept) + " whole pictures"
                             : " holds " + std::to_string(kept) + " whole pictures" +
                                   (why.empty() ? std::string() : " and part of the next (" + why + ")")));
        }
        return Fail(failure + " (" + std::to_string(kept) + " pictures converted before it kept in " + out.name + ")");
    }
    if (const int signal = sys::StopSignal(); signal != 0) {
        std::fprintf(stderr, "kvfr: stopped by %s: %" PRIu64 " pictures in, %" PRIu64 " whole pictures kept in %s\n",
                     sys::SignalName(signal).c_str(), in, kept, out.name.c_str());
        return 128 + signal;
    }

    const double secs = std::chrono::duration<double>(Clock::now() - began).count();
    if (!o.quiet) {
        const Y4mFormat& of = writer->Format();
        std::fprintf(stderr,
                     "kvfr: %s: %" PRIu64 " pictures in, %" PRIu64
                     " out (%dx%d %s, %s -> %s pictures/s, mode %s%s) "
                     "in %.2f s, %.1f pictures/s: %s\n",
                     inName.c_str(), in, kept, inFormat.width, inFormat.height,
                     inFormat.layout == PixelLayout::Yv12 ? "YV12" : "YUY2",
                     RateText(inFormat.rateNum, inFormat.rateDen).c_str(), RateText(of.rateNum, of.rateDen).c_str(),
                     ModeName(mode), (plan.highspeed && mode == KVFR_MODE_INTERPOLATE) ? ", highspeed" : "", secs,
                     secs > 0 ? static_cast<double>(in) / secs : 0.0, out.name.c_str());
        uint32_t tn = 0, td = 0;
        RateForDuration(target, &tn, &td);
        if (mode != KVFR_MODE_NONE &&
            (target == inDuration || uint64_t{tn} * inFormat.rateDen == uint64_t{td} * inFormat.rateNum))
            std::fprintf(stderr,
                         "kvfr: the target (%" PRId64
                         " = %s pictures/s%s) equals the input's rate, so the rate is "
                         "unchanged; --fps or --duration sets another\n",
                         target, Rational(tn, td).c_str(), opt.duration == 0 ? ", the filter's default" : "");
        if (opt.fpsInexact)
            std::fprintf(stderr,
                         "kvfr: no target duration gives exactly %s pictures/s; the filter ran at %s (%" PRId64 ")\n",
                         opt.fpsText.c_str(), Rational(tn, td).c_str(), target);
        if (demo)
            std::fprintf(stderr,
                         "kvfr: no input given, so the built-in clip was converted: %dx%d at 25 pictures/s, a textured "
                         "object moving %.2f px right and %.2f px down per picture over a textured background; "
                         "target %" PRId64 " (100 ns). Output written to %s\n",
                         clipDesc.width, clipDesc.height, clipDesc.speedX256 / 256.0, clipDesc.speedY256 / 256.0,
                         target, out.name.c_str());
    }
    return 0;
}

}  // namespace
}  // namespace kvfr

int main(int argc, char** argv) {
    kvfr::sys::UseBinaryStandardStreams();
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
    if (options.version) {
        std::printf("kvfr %s (Kova Framerate Converter)\n", KVFR_VERSION);
        return 0;
    }
    try {
        return kvfr::Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvfr: %s\n", e.what());
        return 1;
    }
}
