// The filter's output pictures on this build, for comparing builds.
//
// Runs a generated moving clip through the filter in the layer's own graph
// (source -> filter -> sink) in each conversion mode and engine, progressive
// and interlaced, and prints one line per output picture:
//     case index start stop hash
// with the 64-bit FNV-1a hash of the picture's bytes. The Linux build checks
// the lines against tests/identity/expected.txt, and the Windows builds are
// checked against the same file under Wine, so every build must give the
// same pictures and times.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include <platform/classfactory.h>
#include <platform/graph.h>

#include <platform/comptr.h>
#include "FilterTestTypes.h"
#include "IdentityClip.h"
#include "IKvFrameRate.h"
#include "KvFrameRateUids.h"

namespace {

struct Case {
    const char* name;
    LONG width, height;
    bool interlaced;
    DWORD mode;
    REFERENCE_TIME duration;
    DWORD flags;
    int pictures;
};

const Case kCases[] = {
    {"none", 176, 144, false, KVFR_MODE_NONE, 400000, 0, 6},
    {"standard_30000_1001", 176, 144, false, KVFR_MODE_STANDARD, 333667, KVFR_FLAG_HIGHSPEED, 10},
    {"interpolate_highspeed_50", 352, 288, false, KVFR_MODE_INTERPOLATE, 200000, KVFR_FLAG_HIGHSPEED, 8},
    {"interpolate_50", 352, 288, false, KVFR_MODE_INTERPOLATE, 200000, 0, 8},
    {"interpolate_adaptive_50", 352, 288, false, KVFR_MODE_INTERPOLATE, 200000, KVFR_FLAG_ADAPTIVE, 8},
    {"interlaced_standard_30000_1001", 176, 144, true, KVFR_MODE_STANDARD, 333667, KVFR_FLAG_HIGHSPEED, 10},
    {"interlaced_interpolate_50", 352, 288, true, KVFR_MODE_INTERPOLATE, 200000, KVFR_FLAG_HIGHSPEED, 8},
};

bool Run(const Case& c) {
    kvtest::VideoTypeDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    desc.vih2 = c.interlaced;
    desc.interlaceFlags = c.interlaced ? AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First : 0;
    const CMediaType type = kvtest::MakeVideoType(desc);

    kv::graph::FilterGraph graph;
    kv::ComPtr<IClassFactory> factory;
    kv::ComPtr<IBaseFilter> filter;
    kv::ComPtr<IKvFramerateConversion> conversion;
    if (FAILED(DllGetClassObject(CLSID_KvFrameRate, IID_IClassFactory, factory.putVoid())) ||
        FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.putVoid())) ||
        FAILED(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid())) ||
        FAILED(conversion->SetAvgTimePerFrame(c.duration)) || FAILED(conversion->SetConversionMode(c.mode)) ||
        FAILED(conversion->SetConversionFlags(c.flags))) {
        return false;
    }
    auto* source = new kv::graph::SourceFilter({type});
    auto* sink = new kv::graph::SinkFilter();
    kv::ComPtr<IPin> in, out;
    if (FAILED(graph.AddFilter(source, L"source")) || FAILED(graph.AddFilter(filter.get(), L"filter")) ||
        FAILED(graph.AddFilter(sink, L"sink")) || FAILED(filter->FindPin(L"In", in.put())) ||
        FAILED(filter->FindPin(L"Out", out.put())) || FAILED(graph.Connect(source->OutputPin(), in.get())) ||
        FAILED(graph.Connect(out.get(), sink->InputPin())) || FAILED(graph.Run())) {
        return false;
    }
    for (int t = 0; t < c.pictures; ++t) {
        kv::graph::SourcePicture p;
        p.bytes = kvidentity::Picture(c.width, c.height, t);
        p.start = t * REFERENCE_TIME{400000};
        p.stop = p.start + 400000;
        if (c.interlaced) p.typeSpecificFlags = 0x4;  // the top field first, as an interlaced source marks it
        if (FAILED(source->Push(p))) return false;
    }
    source->DeliverEndOfStream();
    if (!sink->WaitForEndOfStream(20000)) return false;
    const std::vector<kv::graph::ReceivedSample> samples = sink->Samples();
    graph.Stop();
    for (size_t i = 0; i < samples.size(); ++i) {
        const kv::graph::ReceivedSample& s = samples[i];
        std::printf("%s %zu %" PRId64 " %" PRId64 " %016" PRIx64 "\n", c.name, i, s.start, s.stop,
                    kvidentity::Fnv1a64(s.bytes.data(), s.bytes.size()));
    }
    return !samples.empty();
}

}  // namespace

int main() {
    int failed = 0;
    for (const Case& c : kCases) {
        if (!Run(c)) {
            std::fprintf(stderr, "case %s did not run\n", c.name);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
