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

#include "ComRef.h"
#include "FilterTestTypes.h"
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
    {"interlaced_standard_30000_1001", 176, 144, true, KVFR_MODE_STANDARD, 333667, KVFR_FLAG_HIGHSPEED, 10},
    {"interlaced_interpolate_50", 352, 288, true, KVFR_MODE_INTERPOLATE, 200000, KVFR_FLAG_HIGHSPEED, 8},
};

// Picture t of a clip with moving edges and textures in every plane.
std::vector<BYTE> Picture(LONG width, LONG height, int t) {
  std::vector<BYTE> bytes;
  bytes.reserve(static_cast<size_t>(width * height * 3 / 2));
  auto plane = [&](LONG w, LONG h, int speed, int salt) {
    for (LONG y = 0; y < h; ++y) {
      for (LONG x = 0; x < w; ++x) {
        const int mx = static_cast<int>(x) + speed * t;
        const int checker = ((mx / 12) ^ (static_cast<int>(y) / 10)) & 1;
        const int v = 40 + checker * 150 + ((mx * 7 + static_cast<int>(y) * 3 + salt) & 31);
        bytes.push_back(static_cast<BYTE>(v));
      }
    }
  };
  plane(width, height, 3, 0);
  plane(width / 2, height / 2, 1, 11);
  plane(width / 2, height / 2, 2, 23);
  return bytes;
}

uint64_t Fnv1a64(const BYTE* p, size_t n) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

bool Run(const Case& c) {
  kvtest::VideoTypeDesc desc;
  desc.width = c.width;
  desc.height = c.height;
  desc.vih2 = c.interlaced;
  desc.interlaceFlags = c.interlaced ? AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First : 0;
  const CMediaType type = kvtest::MakeVideoType(desc);

  kv::graph::FilterGraph graph;
  kvtest::Ref<IClassFactory> factory;
  kvtest::Ref<IBaseFilter> filter;
  kvtest::Ref<IKvFramerateConversion> conversion;
  if (FAILED(DllGetClassObject(CLSID_KvFrameRate, IID_IClassFactory, factory.putVoid())) ||
      FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.putVoid())) ||
      FAILED(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid())) ||
      FAILED(conversion->SetAvgTimePerFrame(c.duration)) || FAILED(conversion->SetConversionMode(c.mode)) ||
      FAILED(conversion->SetConversionFlags(c.flags))) {
    return false;
  }
  auto* source = new kv::graph::SourceFilter({type});
  auto* sink = new kv::graph::SinkFilter();
  kvtest::Ref<IPin> in, out;
  if (FAILED(graph.AddFilter(source, L"source")) || FAILED(graph.AddFilter(filter.get(), L"filter")) ||
      FAILED(graph.AddFilter(sink, L"sink")) || FAILED(filter->FindPin(L"In", in.put())) ||
      FAILED(filter->FindPin(L"Out", out.put())) || FAILED(graph.Connect(source->OutputPin(), in.get())) ||
      FAILED(graph.Connect(out.get(), sink->InputPin())) || FAILED(graph.Run())) {
    return false;
  }
  for (int t = 0; t < c.pictures; ++t) {
    kv::graph::SourcePicture p;
    p.bytes = Picture(c.width, c.height, t);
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
                Fnv1a64(s.bytes.data(), s.bytes.size()));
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
