// The converter in a graph made of the system's own parts: File Source (Async)
// reading an uncompressed YV12 AVI, the AVI Splitter, the registered converter
// (created by its class id), the Sample Grabber and the Null Renderer, run by
// the system's filter graph manager to EC_COMPLETE. The pictures and times
// that reach the grabber must be the ones the Linux host gives for the same
// clip and options: the regression suite's stored lists.
//
// Run with the DLL registered in the prefix and the path of
// tests/regression/expected as the first argument.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <platform/com.h>
#include <platform/comptr.h>
#include <platform/dshow.h>
#include <platform/graph_manager.h>
#include <platform/win32_system.h>

#include "IKvFrameRate.h"
#include "RegressionList.h"
#include "Options.h"
#include "SyntheticClip.h"
#include "Y4m.h"

namespace {

// Set by main before the tests run and only read afterwards.
std::string g_expectedDir;

// --- An uncompressed YV12 AVI --------------------------------------------

class RiffWriter {
public:
    void Word(uint32_t v) {
        // Lowest byte first, whatever the host's byte order.
        for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Half(uint16_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
    }
    void Tag(const char* t) { bytes_.insert(bytes_.end(), t, t + 4); }
    void Bytes(const uint8_t* p, size_t n) { bytes_.insert(bytes_.end(), p, p + n); }
    // Opens a chunk (or a RIFF/LIST with its form type) and returns where its size
    // stands; Close fills in the size.
    size_t Open(const char* id, const char* form = nullptr) {
        Tag(id);
        const size_t at = bytes_.size();
        // Holds the place of the size until Close. Chunks nest, so each must be closed before the
        // one that contains it.
        Word(0);
        if (form != nullptr) Tag(form);
        return at;
    }
    void Close(size_t at) {
        // Counts from after the size field, so a list's form type is included. A chunk of 5 bytes
        // stores 5 and then gets one pad byte, which only the enclosing lists count.
        const uint32_t size = static_cast<uint32_t>(bytes_.size() - at - 4);
        for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<uint8_t>(size >> (8 * i));
        if (size & 1) bytes_.push_back(0);
    }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Data() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

uint32_t Fourcc(const char* t) {
    // The first character goes in the lowest byte, so Word writes the four back in reading order:
    // "YV12" is 0x32315659. The casts to uint8_t keep a negative char from spreading its sign over
    // the upper bits.
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) | static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}

// Every picture of the clip as one '00db' chunk, times from dwScale/dwRate, with an index.
std::vector<uint8_t> MakeAvi(const kvfr::ClipDesc& desc) {
    const kvfr::SyntheticClip clip(desc);
    const uint32_t bytes = static_cast<uint32_t>(kvfr::ClipFormat(desc).PictureBytes());
    const uint32_t w = static_cast<uint32_t>(desc.width), h = static_cast<uint32_t>(desc.height);
    RiffWriter r;
    const size_t riff = r.Open("RIFF", "AVI ");
    const size_t hdrl = r.Open("LIST", "hdrl");
    const size_t avih = r.Open("avih");
    // A whole number of microseconds, so it is rounded down at some rates: 40000 at 25 pictures a
    // second, but 41666 at 24. The stream header's scale and rate carry the exact value.
    r.Word(static_cast<uint32_t>(1000000ull * desc.rateDen / desc.rateNum));  // dwMicroSecPerFrame
    r.Word(bytes * desc.rateNum / desc.rateDen);                              // dwMaxBytesPerSec
    r.Word(0);                                                                // dwPaddingGranularity
    r.Word(0x10);                                                             // AVIF_HASINDEX
    r.Word(desc.pictures);                                                    // dwTotalFrames
    r.Word(0);                                                                // dwInitialFrames
    r.Word(1);                                                                // dwStreams
    r.Word(bytes);                                                            // dwSuggestedBufferSize
    r.Word(w);
    r.Word(h);
    for (int i = 0; i < 4; ++i) r.Word(0);
    r.Close(avih);
    const size_t strl = r.Open("LIST", "strl");
    const size_t strh = r.Open("strh");
    r.Tag("vids");
    r.Tag("YV12");
    r.Word(0);  // dwFlags
    r.Half(0);  // wPriority
    r.Half(0);  // wLanguage
    r.Word(0);  // dwInitialFrames
    // Scale first, then rate. Their quotient is the picture rate, and the stream's length below is
    // counted in pictures.
    r.Word(desc.rateDen);
    r.Word(desc.rateNum);
    r.Word(0);  // dwStart
    r.Word(desc.pictures);
    r.Word(bytes);
    r.Word(0xFFFFFFFFu);  // dwQuality
    r.Word(0);            // dwSampleSize: one picture a chunk
    // The frame rectangle: left, top, right and bottom in 16 bits each.
    r.Half(0);
    r.Half(0);
    r.Half(static_cast<uint16_t>(w));
    r.Half(static_cast<uint16_t>(h));
    r.Close(strh);
    const size_t strf = r.Open("strf");
    // The size of the BITMAPINFOHEADER that makes up this chunk. Further down, 1 is its plane
    // count and 12 its bits per pixel.
    r.Word(40);
    r.Word(w);
    r.Word(h);
    r.Half(1);
    r.Half(12);
    r.Word(Fourcc("YV12"));
    r.Word(bytes);
    for (int i = 0; i < 4; ++i) r.Word(0);
    r.Close(strf);
    r.Close(strl);
    r.Close(hdrl);
    const size_t movi = r.Open("LIST", "movi");
    const size_t moviBase = movi + 4;  // index offsets count from the 'movi' form type
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> picture(bytes);
    for (uint32_t k = 0; k < desc.pictures; ++k) {
        clip.Render(k, picture.data());
        // Taken before the chunk is opened, so it points at the chunk's id. The first offset is 4,
        // just after the form type.
        offsets.push_back(static_cast<uint32_t>(r.Size() - moviBase));
        const size_t chunk = r.Open("00db");
        r.Bytes(picture.data(), picture.size());
        r.Close(chunk);
    }
    r.Close(movi);
    const size_t idx1 = r.Open("idx1");
    for (uint32_t off : offsets) {
        // One 16-byte entry a picture. Each is marked as a key frame, since uncompressed pictures
        // depend on no others and the splitter may start a seek at any of them.
        r.Tag("00db");
        r.Word(0x10);  // AVIIF_KEYFRAME
        r.Word(off);
        r.Word(bytes);
    }
    r.Close(idx1);
    r.Close(riff);
    return r.Data();
}

// --- Collecting what reaches the grabber ----------------------------------

struct Grabbed {
    // A copy: the sample's buffer goes back to its allocator once the callback is over.
    std::vector<uint8_t> bytes;
    REFERENCE_TIME start = 0, stop = 0;
    // Kept rather than checked in the callback, so that the test can name the picture that lacks a
    // start or stop.
    HRESULT timeResult = S_OK;
};

// Filled by the graph's streaming thread while the test thread counts, waits and copies, so
// samples_ is touched only under mutex_ and the pace is atomic.
class Collector : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            // Follows the COM rule that a returned pointer carries a reference, though the counts
            // here are fixed and change nothing.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the test's stack, longer than the graph that calls it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        // A paced run leaves the test time to act while the stream flows.
        if (pace_ms_ > 0) Sleep(static_cast<DWORD>(pace_ms_));
        Grabbed g;
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_FAIL;
        const LONG n = sample->GetActualDataLength();
        g.bytes.assign(data, data + (n > 0 ? n : 0));
        g.timeResult = sample->GetTime(&g.start, &g.stop);
        // Locked only for the append; the copy of the picture is already made.
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.push_back(std::move(g));
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

    // Returns a copy, so the caller can go through it without the lock even if more samples
    // arrive.
    std::vector<Grabbed> Samples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_;
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex_);
        return samples_.size();
    }
    // True once n samples have arrived (within ms).
    bool WaitFor(size_t n, int ms) {
        // Polls every 5 ms and counts its sleeps rather than reading a clock, so the limit is
        // approximate. With enough samples already there it returns true at once, even for ms of
        // 0.
        for (int waited = 0; Count() < n; waited += 5) {
            if (waited >= ms) return false;
            Sleep(5);
        }
        return true;
    }
    // May be called while the graph runs; the next sample to arrive uses the new value.
    void Pace(int ms) { pace_ms_ = ms; }

private:
    std::atomic<int> pace_ms_{0};
    std::mutex mutex_;
    std::vector<Grabbed> samples_;
};

// --- Graph helpers --------------------------------------------------------

HRESULT Create(REFCLSID clsid, REFIID iid, void** out) {
    // Goes through COM's registration, which is why the converter must be registered in the prefix
    // before the tests run.
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

// The filter's first pin of the direction that is not connected yet.
HRESULT FreePin(IBaseFilter* filter, PIN_DIRECTION dir, IPin** out) {
    kv::ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.put());
    if (FAILED(hr)) return hr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d = PINDIR_INPUT;
        IPin* peer = nullptr;
        // ConnectedTo is asked only of pins of the right direction and answers S_OK only for a
        // connected pin. The peer it hands out carries a reference, released below whatever the
        // outcome.
        const bool free = SUCCEEDED(pin->QueryDirection(&d)) && d == dir && pin->ConnectedTo(&peer) != S_OK;
        if (peer != nullptr) peer->Release();
        if (free) {
            *out = pin;
            // The enumerator's reference passes to the caller with the pin, so it is not released
            // here.
            return S_OK;
        }
        pin->Release();
    }
    return VFW_E_NOT_FOUND;
}

// Uses ConnectDirect, so the graph manager cannot slip a filter of its own in between: either the
// two pins agree on a type or the join fails.
HRESULT Join(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
    kv::ComPtr<IPin> out, in;
    HRESULT hr = FreePin(from, PINDIR_OUTPUT, out.put());
    if (SUCCEEDED(hr)) hr = FreePin(to, PINDIR_INPUT, in.put());
    if (SUCCEEDED(hr)) hr = graph->ConnectDirect(out.get(), in.get(), nullptr);
    return hr;
}

// --- The cases: clips and options of the regression suite ----------------

struct Case {
    // Also part of the temporary file's name and of the test's name, so it is limited to letters,
    // digits and underscores.
    const char* name;  // the stored list in tests/regression/expected
    int32_t width, height;
    uint32_t rateNum, pictures;
    const char* args;
};

// Lets GoogleTest print a case by its name instead of by its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"none", 176, 144, 25, 12, "--mode none"},
    {"standard_25_to_30000_1001", 176, 144, 25, 15, "--mode standard --fps 30000/1001"},
    {"interpolate_block_25_to_50", 352, 288, 25, 12, "--mode interpolate --fps 50"},
    {"interpolate_highspeed_24_to_60", 352, 288, 24, 12, "--mode interpolate --highspeed --fps 60"},
};

class SystemGraph : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Any success will do: a second suite on the same thread gets S_FALSE, because COM is
        // already initialised there.
        ASSERT_TRUE(SUCCEEDED(hr)) << "CoInitializeEx " << std::hex << hr;
    }
};

// Uses the host's own option parser, so a case means the same here as in the regression suite. The
// words are split at white space, so an argument cannot contain any.
bool ParseCaseOptions(const char* words, kvfr::Options* options, std::string* error) {
    std::vector<std::string> args;
    std::istringstream in(words);
    for (std::string w; in >> w;) args.push_back(w);
    return kvfr::ParseOptions(args, options, error);
}

// Writes the clip as an AVI in the temporary folder; removed with the object.
class AviFile {
public:
    AviFile(const std::string& name, const kvfr::ClipDesc& desc)
        : path_(std::filesystem::temp_directory_path() / ("kvfr_wine_graph_" + name + ".avi")) {
        const std::vector<uint8_t> data = MakeAvi(desc);
        // The stream is closed when the constructor returns, before a graph opens the file.
        std::ofstream f(path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        good_ = f.good();
    }
    ~AviFile() {
        std::error_code ignored;
        // The overload with an error code does not throw, which matters in a destructor. The tests
        // destroy their graph before this object, so the source filter no longer holds the file.
        std::filesystem::remove(path_, ignored);
    }
    // A copy would remove the same file a second time, possibly while the other object still needs
    // it.
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;
    bool Good() const { return good_; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    bool good_ = false;
};

// File Source -> AVI Splitter -> [converter ->] Sample Grabber -> Null Renderer, run
// without a clock unless asked.
class WineGraph {
public:
    // options null: the same graph without the converter.
    void Build(const std::filesystem::path& avi, const kvfr::Options* options, Collector* collector,
               bool withClock = false) {
        // The ASSERTs only leave Build, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
        // their test as well.
        ASSERT_EQ(Create(CLSID_FilterGraph, IID_IGraphBuilder, graph.putVoid()), S_OK);
        // Held only while building. Once added, the filters are kept alive by the graph.
        kv::ComPtr<IBaseFilter> source, splitter, converter, grabberFilter, renderer;
        ASSERT_EQ(Create(CLSID_AsyncReader, IID_IBaseFilter, source.putVoid()), S_OK) << "File Source (Async)";
        ASSERT_EQ(Create(CLSID_AviSplitter, IID_IBaseFilter, splitter.putVoid()), S_OK) << "AVI Splitter";
        ASSERT_EQ(Create(CLSID_SampleGrabber, IID_IBaseFilter, grabberFilter.putVoid()), S_OK) << "Sample Grabber";
        ASSERT_EQ(Create(CLSID_NullRenderer, IID_IBaseFilter, renderer.putVoid()), S_OK) << "Null Renderer";

        kv::ComPtr<IFileSourceFilter> file;
        ASSERT_EQ(source->QueryInterface(IID_IFileSourceFilter, file.putVoid()), S_OK);
        // The file must be loaded before the joins, because the splitter reads its headers when it
        // is connected to the source.
        ASSERT_EQ(file->Load(avi.wstring().c_str(), nullptr), S_OK);

        if (options != nullptr) {
            ASSERT_EQ(Create(CLSID_KvFrameRate, IID_IBaseFilter, converter.putVoid()), S_OK)
                << "the registered converter";
            kv::ComPtr<IKvFramerateConversion> settings;
            ASSERT_EQ(converter->QueryInterface(IID_IKvFramerateConversion, settings.putVoid()), S_OK);
            // Without --fps, as in the "--mode none" cases, no duration is set and the converter
            // keeps its default.
            if (options->duration > 0) {
                ASSERT_EQ(settings->SetAvgTimePerFrame(options->duration), S_OK);
            }
            ASSERT_TRUE(options->mode.has_value());
            ASSERT_EQ(settings->SetConversionMode(*options->mode), S_OK);
            // Only these two options are carried over to the filter, so a case that relied on
            // another flag would need it added here.
            DWORD flags = 0;
            if (options->highspeed) flags |= KVFR_FLAG_HIGHSPEED;
            if (options->alignTimeline) flags |= KVFR_FLAG_ALIGN_TIMELINE;
            if (flags != 0) {
                ASSERT_EQ(settings->SetConversionFlags(flags), S_OK);
            }
        }

        kv::ComPtr<ISampleGrabber> grabber;
        ASSERT_EQ(grabberFilter->QueryInterface(IID_ISampleGrabber, grabber.putVoid()), S_OK);
        // Makes the grabber accept only YV12 video. Otherwise the converter and grabber could
        // settle on another format, and the bytes would not compare with the stored hashes. It has
        // to be set before the pins are joined.
        AM_MEDIA_TYPE want = {};
        want.majortype = MEDIATYPE_Video;
        want.subtype = MEDIASUBTYPE_YV12;
        ASSERT_EQ(grabber->SetMediaType(&want), S_OK);
        ASSERT_EQ(grabber->SetBufferSamples(FALSE), S_OK);
        // 0 selects SampleCB, which gets the sample with its times.
        ASSERT_EQ(grabber->SetCallback(collector, 0), S_OK);

        ASSERT_EQ(graph->AddFilter(source.get(), L"File Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(splitter.get(), L"AVI Splitter"), S_OK);
        if (options != nullptr) {
            ASSERT_EQ(graph->AddFilter(converter.get(), L"Kova Framerate Converter"), S_OK);
        }
        ASSERT_EQ(graph->AddFilter(grabberFilter.get(), L"Sample Grabber"), S_OK);
        ASSERT_EQ(graph->AddFilter(renderer.get(), L"Null Renderer"), S_OK);
        // Joined from the source downwards: the splitter offers an output pin only after its input
        // is connected and it has seen the file's streams.
        ASSERT_EQ(Join(graph.get(), source.get(), splitter.get()), S_OK) << "File Source -> AVI Splitter";
        if (options != nullptr) {
            ASSERT_EQ(Join(graph.get(), splitter.get(), converter.get()), S_OK) << "AVI Splitter -> converter";
            ASSERT_EQ(Join(graph.get(), converter.get(), grabberFilter.get()), S_OK) << "converter -> Sample Grabber";
        } else {
            ASSERT_EQ(Join(graph.get(), splitter.get(), grabberFilter.get()), S_OK) << "AVI Splitter -> Sample Grabber";
        }
        ASSERT_EQ(Join(graph.get(), grabberFilter.get(), renderer.get()), S_OK) << "Sample Grabber -> Null Renderer";

        if (!withClock) {
            // As fast as the pictures come: the renderer waits for no clock.
            kv::ComPtr<IMediaFilter> clocking;
            ASSERT_EQ(graph->QueryInterface(IID_IMediaFilter, clocking.putVoid()), S_OK);
            ASSERT_EQ(clocking->SetSyncSource(nullptr), S_OK);
        }
        ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.putVoid()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaEventEx, events.putVoid()), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaSeeking, seeking.putVoid()), S_OK);
    }

    void Run() {
        const HRESULT run = control->Run();
        // S_FALSE is no failure: the graph has accepted the command but not all filters have
        // reached the running state yet.
        ASSERT_TRUE(run == S_OK || run == S_FALSE) << std::hex << run;
    }
    void RunToCompletion() {
        Run();
        LONG code = 0;
        // A time-out is a failure code, while a run that ends with an error can still return S_OK.
        // That is why the event code is compared separately.
        ASSERT_EQ(events->WaitForCompletion(30000, &code), S_OK) << "no completion within 30 s";
        EXPECT_EQ(code, EC_COMPLETE);
    }
    HRESULT SeekTo(REFERENCE_TIME at) {
        // Moves only the start position, in units of 100 ns from the beginning of the clip; the
        // stop position stays as it is.
        return seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    }

    kv::ComPtr<IGraphBuilder> graph;
    kv::ComPtr<IMediaControl> control;
    kv::ComPtr<IMediaEventEx> events;
    kv::ComPtr<IMediaSeeking> seeking;
};

// The samples as the regression lists write them.
std::string ListOf(const std::vector<Grabbed>& samples, size_t from = 0) {
    std::string list;
    for (size_t n = from; n < samples.size(); ++n) {
        // The index restarts at 0 from the first sample taken, so the tail of one run can be
        // compared with the whole list of another.
        list += kvfrtest::ListLine(n - from, samples[n].start, samples[n].stop, samples[n].bytes);
    }
    return list;
}

TEST_P(SystemGraph, RunsToCompletionWithTheLinuxHostsPictures) {
    const Case& c = GetParam();
    kvfr::ClipDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.rateNum = c.rateNum;
    desc.pictures = c.pictures;
    kvfr::Options options;
    std::string error;
    ASSERT_TRUE(ParseCaseOptions(c.args, &options, &error)) << error;
    const AviFile avi(c.name, desc);
    ASSERT_TRUE(avi.Good()) << avi.Path().string();

    Collector collector;
    {
        // The inner scope releases the graph before the samples are examined, so nothing can still
        // call the collector.
        WineGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Build(avi.Path(), &options, &collector));
        ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
        EXPECT_EQ(g.control->Stop(), S_OK);
    }

    const std::vector<Grabbed> samples = collector.Samples();
    // Checked before the lists are compared, since a sample without times would otherwise show up
    // only as a puzzling difference in its numbers.
    for (size_t n = 0; n < samples.size(); ++n) {
        ASSERT_EQ(samples[n].timeResult, S_OK) << c.name << ": picture " << n << " has no start and stop";
    }
    const std::string actual = ListOf(samples);
    const std::string expectedPath = g_expectedDir + "/" + c.name + ".txt";
    std::ifstream file(expectedPath, std::ios::binary);
    ASSERT_TRUE(file.good()) << "no expected list " << expectedPath;
    std::stringstream stored;
    stored << file.rdbuf();
    // A playback graph has no host that gives the last picture its duration: the filter
    // releases the last picture at the end of the stream, so the graph's list is the stored one
    // up to the instants within the last picture's interval, which only the host's closing
    // repeat of it adds.
    const int64_t lastStart = kvfr::PictureStartTime(c.pictures - 1, c.rateNum, 1);
    std::string expected;
    const size_t produced = kvfrtest::ListLines(actual).size();
    for (const std::string& line : kvfrtest::ListLines(stored.str())) {
        long long index = 0, start = 0;
        if (std::sscanf(line.c_str(), "%lld %lld", &index, &start) != 2) break;
        // Both conditions are needed. For 15 pictures at 25 a second the last starts at 14 *
        // 400000 = 5600000; a stored line from there on is dropped only if the graph produced no
        // picture with its index. A picture missing earlier stays in the expected list and fails
        // the test.
        if (start >= lastStart && static_cast<size_t>(index) >= produced) break;
        expected += line + "\n";
    }
    // An empty string means the two lists are equal.
    const std::string difference = kvfrtest::FirstDifference(expected, actual);
    EXPECT_TRUE(difference.empty()) << c.name << ": " << difference << " in " << expectedPath;
}

INSTANTIATE_TEST_SUITE_P(Wine, SystemGraph, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Seeking through the converter ----------------------------------------

// Two seconds at 25 pictures a second.
kvfr::ClipDesc SeekClip() {
    kvfr::ClipDesc desc;
    desc.width = 176;
    desc.height = 144;
    desc.rateNum = 25;
    desc.pictures = 50;
    return desc;
}

// Takes only the COM set-up from SystemGraph. Its tests use TEST_F and have no parameter, so they
// must not call GetParam.
class SystemGraphSeeking : public SystemGraph {};

TEST_F(SystemGraphSeeking, ReportsTheDurationAndCapabilitiesOfTheGraphWithoutTheConverter) {
    const AviFile avi("seek_caps", SeekClip());
    ASSERT_TRUE(avi.Good());
    kvfr::Options options;
    std::string error;
    ASSERT_TRUE(ParseCaseOptions("--mode standard --fps 30000/1001", &options, &error)) << error;
    // Index 0 is the graph without the converter, index 1 the one with it. The starting values are
    // not valid answers, so an output left unwritten is noticed.
    LONGLONG durations[2] = {-1, -1};
    DWORD caps[2] = {0, 0};
    for (int with = 0; with < 2; ++with) {
        Collector collector;
        WineGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Build(avi.Path(), with ? &options : nullptr, &collector));
        ASSERT_EQ(g.seeking->GetDuration(&durations[with]), S_OK) << (with ? "with" : "without") << " the converter";
        ASSERT_EQ(g.seeking->GetCapabilities(&caps[with]), S_OK) << (with ? "with" : "without") << " the converter";
    }
    // 50 pictures of 400000 units each, or two seconds.
    EXPECT_EQ(durations[0], 20000000);
    EXPECT_EQ(durations[1], durations[0]);
    EXPECT_NE(caps[0] & AM_SEEKING_CanSeekAbsolute, 0u);
    EXPECT_EQ(caps[1], caps[0]);
}

struct SeekCase {
    const char* name;
    const char* args;
    // In units of 100 ns: 10000000 is one second, the start of picture 25 in a clip of 25 pictures
    // a second.
    REFERENCE_TIME position;
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class SystemGraphSeekWhileRunning : public ::testing::TestWithParam<SeekCase> {
protected:
    // COM has to be initialised here again because this fixture has another parameter type and
    // cannot derive from SystemGraph.
    static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
};

// A seek while the pictures flow gives, after the flush, exactly what a run started at that
// position gives: the converter begins a new timeline at the first picture of the new segment.
TEST_P(SystemGraphSeekWhileRunning, GivesThePicturesOfAFreshRunFromThatPosition) {
    const SeekCase& c = GetParam();
    const AviFile avi(std::string("seek_") + c.name, SeekClip());
    ASSERT_TRUE(avi.Good());
    kvfr::Options options;
    std::string error;
    ASSERT_TRUE(ParseCaseOptions(c.args, &options, &error)) << error;

    Collector fresh;
    {
        WineGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Build(avi.Path(), &options, &fresh));
        // The reference run seeks before it starts, so no picture from before the position enters
        // the converter.
        ASSERT_EQ(g.SeekTo(c.position), S_OK);
        ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
    const std::vector<Grabbed> expected = fresh.Samples();
    ASSERT_FALSE(expected.empty());

    constexpr size_t kBeforeSeek = 8;
    Collector live;
    // Slows the stream so that it is still flowing at the time of the seek. At 10 ms a picture,
    // the 50 pictures of the clip take at least half a second, and eight have arrived after about
    // 80 ms.
    live.Pace(10);
    {
        WineGraph g;
        ASSERT_NO_FATAL_FAILURE(g.Build(avi.Path(), &options, &live));
        ASSERT_NO_FATAL_FAILURE(g.Run());
        ASSERT_TRUE(live.WaitFor(kBeforeSeek, 20000)) << "the graph delivered too little before the seek";
        ASSERT_EQ(g.SeekTo(c.position), S_OK);
        // The waiting is over, so the rest may run at full speed.
        live.Pace(0);
        LONG code = 0;
        ASSERT_EQ(g.events->WaitForCompletion(30000, &code), S_OK) << "no completion within 30 s";
        EXPECT_EQ(code, EC_COMPLETE);
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
    const std::vector<Grabbed> samples = live.Samples();
    // More than eight pictures may have come through before the flush took effect, so the total
    // has a lower bound but no exact value.
    ASSERT_GE(samples.size(), kBeforeSeek + expected.size()) << "the seek did not go back to a fresh start";
    const std::string difference =
        kvfrtest::FirstDifference(ListOf(expected), ListOf(samples, samples.size() - expected.size()));
    EXPECT_TRUE(difference.empty()) << c.name << ": after the seek " << difference;
}

const SeekCase kSeekCases[] = {
    {"none_to_0", "--mode none", 0},
    {"none_to_middle", "--mode none", 10000000},
    {"standard_to_0", "--mode standard --fps 30000/1001", 0},
    {"standard_to_middle", "--mode standard --fps 30000/1001", 10000000},
    {"interpolate_to_0", "--mode interpolate --fps 50", 0},
    {"interpolate_to_middle", "--mode interpolate --fps 50", 10000000},
    {"standard_aligned_to_middle", "--mode standard --fps 30000/1001 --align-timeline", 10000000},
    {"interpolate_aligned_to_middle", "--mode interpolate --fps 50 --align-timeline", 10000000},
};

INSTANTIATE_TEST_SUITE_P(Wine, SystemGraphSeekWhileRunning, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return std::string(info.param.name); });

// The clip's picture with these bytes, or -1.
int PictureIndex(const kvfr::ClipDesc& desc, const std::vector<uint8_t>& bytes) {
    // Renders the clip again picture by picture and compares all the bytes, so it recognises only
    // pictures that came through unchanged. If two pictures were equal, the first would be
    // returned.
    const kvfr::SyntheticClip clip(desc);
    std::vector<uint8_t> picture(kvfr::ClipFormat(desc).PictureBytes());
    for (uint32_t k = 0; k < desc.pictures; ++k) {
        clip.Render(k, picture.data());
        if (picture == bytes) return static_cast<int>(k);
    }
    return -1;
}

// Stop and Run again: the graph goes on from the position it reports once stopped, with the
// converter as without it.
TEST_F(SystemGraphSeeking, StopThenRunResumesWhereTheGraphStopped) {
    const kvfr::ClipDesc desc = SeekClip();
    // The length of a picture in units of 100 ns, 10000000 / 25 = 400000. The division is exact at
    // this rate.
    const REFERENCE_TIME picture = 10000000 / desc.rateNum;
    const AviFile avi("seek_resume", desc);
    ASSERT_TRUE(avi.Good());
    kvfr::Options options;
    std::string error;
    // This mode is used because each picture must arrive with its original bytes for PictureIndex
    // to find it.
    ASSERT_TRUE(ParseCaseOptions("--mode none", &options, &error)) << error;
    for (int with = 0; with < 2; ++with) {
        const char* which = with ? "with the converter" : "without the converter";
        Collector collector;
        collector.Pace(20);
        WineGraph g;
        // The clock is kept here, because the graph works out its current position from the stream
        // time.
        ASSERT_NO_FATAL_FAILURE(g.Build(avi.Path(), with ? &options : nullptr, &collector, true));
        ASSERT_NO_FATAL_FAILURE(g.Run());
        ASSERT_TRUE(collector.WaitFor(10, 20000)) << which;
        ASSERT_EQ(g.control->Stop(), S_OK) << which;
        LONGLONG stoppedAt = -1;
        ASSERT_EQ(g.seeking->GetCurrentPosition(&stoppedAt), S_OK) << which;
        // Counted after Stop, when no more samples can arrive, so everything from this index on
        // belongs to the second run.
        const size_t before = collector.Count();
        collector.Pace(0);
        ASSERT_NO_FATAL_FAILURE(g.RunToCompletion());
        EXPECT_EQ(g.control->Stop(), S_OK);
        const std::vector<Grabbed> samples = collector.Samples();
        ASSERT_GT(samples.size(), before) << which;
        // The picture on show at the stop position, rounded down: stopped at 4100000, the graph
        // resumes with picture 4100000 / 400000 = 10.
        const int resumedAt = static_cast<int>(stoppedAt / picture);
        for (size_t n = before; n < samples.size(); ++n) {
            EXPECT_EQ(PictureIndex(desc, samples[n].bytes), resumedAt + static_cast<int>(n - before))
                << which << ": picture " << n - before << " after the restart, stopped at " << stoppedAt;
        }
        // The second run must also go on to the end of the clip: resumed at picture 10, it gives
        // 50 - 10 = 40 pictures.
        EXPECT_EQ(samples.size() - before, desc.pictures - static_cast<size_t>(resumedAt)) << which;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Checked after InitGoogleTest, which removes its own flags from argv, so the directory is
    // argv[1] even when flags come before it.
    if (argc < 2) {
        std::fprintf(stderr, "usage: wine_graph_tests EXPECTED_DIR (tests/regression/expected)\n");
        return 2;
    }
    g_expectedDir = argv[1];
    return RUN_ALL_TESTS();
}
