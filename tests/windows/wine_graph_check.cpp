// The converter in a graph made of the system's own filters:
//     File Source (Async) -> AVI Splitter -> converter -> Sample Grabber -> Null Renderer
// over an uncompressed YV12 AVI file written here, run to EC_COMPLETE without
// a clock. Prints one line per picture the Sample Grabber sees:
//     index start stop hash
// (the 64-bit FNV-1a hash of the picture's bytes), for comparison with the
// list the layer's own graph gives for the same pictures.
//
//   wine_graph_check FILE.avi {FILTER CLSID} {IKvFramerateConversion IID} WIDTH HEIGHT PICTURES
//                    MODE DURATION FLAGS
//
// Exit code 0 when the graph ran to completion, 1 otherwise.
#include <windows.h>
#include <dshow.h>
#include <initguid.h>
#include <qedit.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "IdentityClip.h"

// The converter's settings interface, as its documentation declares it. Not
// in the anonymous namespace: its implementation lives in another module, and
// an interface of internal linkage would let the compiler assume it has none.
struct IKvFramerateConversion : public IUnknown {
  // Calls go through the vtable by position, after IUnknown's three methods, so the order and
  // signatures of these six must match the converter's module. A reordered line would still
  // compile and call the wrong method.
  virtual HRESULT STDMETHODCALLTYPE SetAvgTimePerFrame(REFERENCE_TIME) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAvgTimePerFrame(REFERENCE_TIME*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConversionMode(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConversionMode(DWORD*) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetConversionFlags(DWORD) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetConversionFlags(DWORD*) = 0;
};

namespace {

// initguid.h is included above, so DEFINE_GUID creates the two values here instead of only
// declaring them.
DEFINE_GUID(kClsidSampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(kClsidNullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);

// The picture size and count, shared by WriteAvi and wmain. wmain overwrites all three from the
// command line before anything reads them.
LONG g_width = 176;
LONG g_height = 144;
int g_pictures = 10;


// Builds a RIFF file in memory. A chunk's size is unknown when it is opened, so Open leaves a gap
// that Close fills; the chunks nest, and an inner one must be closed before the one around it.
class Writer {
 public:
  void U32(uint32_t v) {
    // Lowest byte first, as RIFF wants it whatever the host's byte order: 0x01020304 is stored as
    // 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  }
  void U16(uint16_t v) {
    bytes.push_back(static_cast<BYTE>(v));
    bytes.push_back(static_cast<BYTE>(v >> 8));
  }
  // Takes exactly four characters and no terminator, so f must hold at least four.
  void Fcc(const char* f) { bytes.insert(bytes.end(), f, f + 4); }
  // Starts a chunk (or list with a type) and returns where its size goes.
  size_t Open(const char* id, const char* type = nullptr) {
    Fcc(id);
    const size_t at = bytes.size();
    U32(0);
    if (type != nullptr) Fcc(type);
    return at;
  }
  void Close(size_t at) {
    // The size counts what follows the size field, including a list's type. With the field at 100
    // and 40 bytes of content the end is 144, and 144 - 100 - 4 = 40.
    const uint32_t size = static_cast<uint32_t>(bytes.size() - at - 4);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<BYTE>(size >> (8 * i));
    // Chunks start at even offsets. The pad byte is added after the size is stored, so the chunk's
    // own size leaves it out while the enclosing list counts it.
    if (bytes.size() % 2 != 0) bytes.push_back(0);
  }
  std::vector<BYTE> bytes;
};

// An AVI file of g_pictures uncompressed YV12 pictures at 25 per second.
bool WriteAvi(const wchar_t* path) {
  // A full plane of luma and two quarter planes of chroma: 176 * 144 * 3 / 2 = 38016 bytes.
  const uint32_t frameBytes = static_cast<uint32_t>(g_width * g_height * 3 / 2);
  Writer w;
  const size_t riff = w.Open("RIFF", "AVI ");
  const size_t hdrl = w.Open("LIST", "hdrl");
  const size_t avih = w.Open("avih");
  w.U32(40000);                 // microseconds per frame
  w.U32(frameBytes * 25);       // max bytes per second
  w.U32(0);                     // padding granularity
  w.U32(0x10);                  // AVIF_HASINDEX
  w.U32(static_cast<uint32_t>(g_pictures));  // total frames
  w.U32(0);                     // initial frames
  w.U32(1);                     // streams
  w.U32(frameBytes);            // suggested buffer size
  w.U32(static_cast<uint32_t>(g_width));
  w.U32(static_cast<uint32_t>(g_height));
  for (int i = 0; i < 4; ++i) w.U32(0);
  w.Close(avih);
  const size_t strl = w.Open("LIST", "strl");
  const size_t strh = w.Open("strh");
  w.Fcc("vids");
  w.Fcc("YV12");
  w.U32(0);  // flags
  w.U16(0);  // priority
  w.U16(0);  // language
  w.U32(0);  // initial frames
  // Rate over scale is the picture rate, 25 / 1, which must agree with the 40000 microseconds in
  // the main header.
  w.U32(1);  // scale
  w.U32(25);  // rate
  w.U32(0);  // start
  w.U32(static_cast<uint32_t>(g_pictures));
  w.U32(frameBytes);
  w.U32(0xFFFFFFFFu);  // quality
  w.U32(0);            // sample size
  // The stream's frame rectangle: left, top, right and bottom in 16 bits each. The 4096 limit in
  // wmain keeps the size within them.
  w.U16(0);
  w.U16(0);
  w.U16(static_cast<uint16_t>(g_width));
  w.U16(static_cast<uint16_t>(g_height));
  w.Close(strh);
  const size_t strf = w.Open("strf");
  // The stream format is a BITMAPINFOHEADER, and 40 is its own size. The 12 below is bits per
  // pixel: 8 of luma and 4 of subsampled chroma.
  w.U32(40);
  w.U32(static_cast<uint32_t>(g_width));
  w.U32(static_cast<uint32_t>(g_height));
  w.U16(1);
  w.U16(12);
  w.Fcc("YV12");
  w.U32(frameBytes);
  for (int i = 0; i < 4; ++i) w.U32(0);
  w.Close(strf);
  w.Close(strl);
  w.Close(hdrl);
  const size_t movi = w.Open("LIST", "movi");
  const size_t moviData = movi + 4;  // index offsets count from the list type
  std::vector<uint32_t> offsets;
  for (int t = 0; t < g_pictures; ++t) {
    // Taken before Open, so the offset points at the chunk's id and not at its data. The first is
    // 4, just past the list type; at 176 by 144 the second is 4 + 8 + 38016 = 38028.
    offsets.push_back(static_cast<uint32_t>(w.bytes.size() - moviData));
    const size_t chunk = w.Open("00db");
    const std::vector<uint8_t> p = kvidentity::Picture(g_width, g_height, t);
    w.bytes.insert(w.bytes.end(), p.begin(), p.end());
    w.Close(chunk);
  }
  w.Close(movi);
  const size_t idx = w.Open("idx1");
  for (uint32_t off : offsets) {
    w.Fcc("00db");
    w.U32(0x10);  // AVIIF_KEYFRAME
    w.U32(off);
    w.U32(frameBytes);
  }
  w.Close(idx);
  w.Close(riff);
  FILE* f = _wfopen(path, L"wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
  // fclose stands first so that the file is closed even after a short write, and so that an error
  // while flushing also counts as a failure.
  return std::fclose(f) == 0 && ok;
}


// Records every picture the grabber passes.
class Recorder final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_ISampleGrabberCB) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts: the object lives on wmain's stack and must never delete itself. It outlasts the
  // graph, which Run releases before it returns.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Called on the graph's streaming thread. lines needs no lock because wmain reads it only after
  // Run has returned.
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    char line[128];
    // The index is the number of lines so far, so it starts at 0. Times are in units of 100 ns,
    // and the hash is padded to 16 digits so that lists can be compared as text.
    std::snprintf(line, sizeof line, "%zu %" PRId64 " %" PRId64 " %016" PRIx64, lines.size(),
                  static_cast<int64_t>(start), static_cast<int64_t>(stop), kvidentity::Fnv1a64(data, static_cast<size_t>(sample->GetActualDataLength())));
    lines.push_back(line);
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }
  std::vector<std::string> lines;
};

// Returns the pin with a reference the caller must release, or null if there is none. skip passes
// over that many pins of the wanted direction first.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION want, int skip = 0) {
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* found = nullptr;
  while (found == nullptr && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    // The order of the conditions matters: skip is counted down only for pins of the wanted
    // direction. With skip at 1 the first match fails the test and leaves 0, and the second is
    // taken.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == want && skip-- == 0) {
      found = pin;
    } else {
      pin->Release();
    }
  }
  pins->Release();
  return found;
}

// Returns false so that it can end a condition: step || Fail(...) reports the step and gives the
// result in one expression.
bool Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "%s failed: 0x%08lx\n", what, static_cast<unsigned long>(hr));
  return false;
}

bool ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, const char* what) {
  IPin* out = FindPin(from, PINDIR_OUTPUT);
  IPin* in = FindPin(to, PINDIR_INPUT);
  // ConnectDirect inserts no filters in between, so the grabber sees the converter's own output. A
  // missing pin is reported as E_FAIL.
  HRESULT hr = out != nullptr && in != nullptr ? graph->ConnectDirect(out, in, nullptr) : E_FAIL;
  if (out != nullptr) out->Release();
  if (in != nullptr) in->Release();
  return SUCCEEDED(hr) || Fail(what, hr);
}

// Each stage runs only while ok holds, and a failure falls through to the releases at the end
// rather than returning, so nothing created before it leaks.
bool Run(const wchar_t* file, REFCLSID converterClass, REFIID conversionIid, DWORD mode, REFERENCE_TIME duration,
         DWORD flags, Recorder* recorder) {
  IGraphBuilder* graph = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&graph));
  if (FAILED(hr)) return Fail("filter graph", hr);
  IBaseFilter *source = nullptr, *splitter = nullptr, *converter = nullptr, *grabber = nullptr, *renderer = nullptr;
  bool ok = SUCCEEDED(hr = graph->AddSourceFilter(file, L"source", &source)) || Fail("AddSourceFilter", hr);
  const struct {
    REFCLSID clsid;
    IBaseFilter** filter;
    const wchar_t* name;
  } parts[] = {{CLSID_AviSplitter, &splitter, L"splitter"},
               {converterClass, &converter, L"converter"},
               {kClsidSampleGrabber, &grabber, L"grabber"},
               {kClsidNullRenderer, &renderer, L"renderer"}};
  for (const auto& p : parts) {
    if (!ok) break;
    hr = CoCreateInstance(p.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(p.filter));
    // hr is assigned inside the chain, so Fail prints the code of the step that failed, whether
    // creating the filter or adding it.
    ok = (SUCCEEDED(hr) && SUCCEEDED(hr = graph->AddFilter(*p.filter, p.name))) || Fail("a graph filter", hr);
  }
  if (ok) {
    IKvFramerateConversion* conversion = nullptr;
    hr = converter->QueryInterface(conversionIid, reinterpret_cast<void**>(&conversion));
    ok = (SUCCEEDED(hr) && SUCCEEDED(hr = conversion->SetAvgTimePerFrame(duration)) &&
          SUCCEEDED(hr = conversion->SetConversionMode(mode)) &&
          SUCCEEDED(hr = conversion->SetConversionFlags(flags))) ||
         Fail("the converter's settings", hr);
    if (conversion != nullptr) conversion->Release();
  }
  if (ok) {
    ISampleGrabber* sg = nullptr;
    hr = grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg));
    // The second argument, 0, chooses SampleCB, which gets the sample with its times. BufferCB is
    // therefore never called.
    ok = (SUCCEEDED(hr) && SUCCEEDED(hr = sg->SetCallback(recorder, 0))) || Fail("the sample grabber", hr);
    if (sg != nullptr) sg->Release();
  }
  // Joined from the source downwards, because the splitter has an output pin only after it has
  // read the file's headers through its input.
  ok = ok && ConnectFilters(graph, source, splitter, "source to splitter") &&
       ConnectFilters(graph, splitter, converter, "splitter to converter") &&
       ConnectFilters(graph, converter, grabber, "converter to grabber") &&
       ConnectFilters(graph, grabber, renderer, "grabber to renderer");
  if (ok) {
    IMediaFilter* mf = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf)))) {
      mf->SetSyncSource(nullptr);  // as fast as the pictures come
      mf->Release();
    }
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ok = control != nullptr && events != nullptr;
    if (ok) {
      hr = control->Run();
      ok = SUCCEEDED(hr) || Fail("Run", hr);
    }
    if (ok) {
      long code = 0;
      // Waits at most 20 seconds. The call can also succeed for a run that was aborted, so the
      // event code is checked as well.
      hr = events->WaitForCompletion(20000, &code);
      ok = (SUCCEEDED(hr) && code == EC_COMPLETE) || Fail("running to EC_COMPLETE", hr);
      control->Stop();
    }
    if (control != nullptr) control->Release();
    if (events != nullptr) events->Release();
  }
  for (IBaseFilter* f : {source, splitter, converter, grabber, renderer}) {
    if (f != nullptr) f->Release();
  }
  graph->Release();
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The program's name and nine arguments.
  if (argc != 10) {
    std::fprintf(stderr, "usage: wine_graph_check FILE.avi {CLSID} {IID} WIDTH HEIGHT PICTURES MODE DURATION FLAGS\n");
    return 1;
  }
  g_width = std::wcstol(argv[4], nullptr, 10);
  g_height = std::wcstol(argv[5], nullptr, 10);
  g_pictures = static_cast<int>(std::wcstol(argv[6], nullptr, 10));
  // The limits keep the size arithmetic in range: 4096 * 4096 * 3 / 2 is about 25 million bytes a
  // picture.
  if (g_width < 2 || g_height < 2 || g_width > 4096 || g_height > 4096 || g_pictures < 1) return 1;
  CLSID converter;
  IID conversion;
  if (FAILED(CLSIDFromString(argv[2], &converter)) || FAILED(IIDFromString(argv[3], &conversion))) return 1;
  if (!WriteAvi(argv[1])) {
    std::fprintf(stderr, "cannot write the AVI file\n");
    return 1;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return 1;
  Recorder recorder;
  // Base 0 accepts mode, duration and flags in decimal or, with 0x, in hexadecimal.
  const bool ok = Run(argv[1], converter, conversion, static_cast<DWORD>(std::wcstoul(argv[7], nullptr, 0)),
                      std::wcstoll(argv[8], nullptr, 0), static_cast<DWORD>(std::wcstoul(argv[9], nullptr, 0)),
                      &recorder);
  CoUninitialize();
  // Printed even after a failed run, so the pictures that did arrive can be seen. Exit code 0 also
  // needs at least one picture.
  for (const std::string& line : recorder.lines) std::printf("%s\n", line.c_str());
  return ok && !recorder.lines.empty() ? 0 : 1;
}
