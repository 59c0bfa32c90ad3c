// The registered filter seen through the system's own interface declarations:
// created by class id through COM, added to the system's filter graph manager,
// its pins enumerated and queried, its property page created from the class id
// the filter names and asked for its page information, its statistics query
// read. Every call crosses the binary interface (calling convention, method
// order, structure layouts) the way a Windows application's calls do.
//
//   filter_object_check {FILTER CLSID} {STATISTICS IID}
//
// Exit code 0 when every step gives what the filter documents, 1 otherwise.
#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include <cstdio>
#include <cwchar>

// The statistics query as a host on the system's headers declares it: five 64-bit counts. Outside
// the unnamed namespace: the compiler would take an interface no code of this program implements
// there for one nobody can call.
struct FilterStatistics {
    ULONGLONG counts[5];
};
struct IFilterStatistics : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStatistics(FilterStatistics* statistics) = 0;
};

namespace {

int g_failures = 0;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++g_failures;
    }
}

template <class T>
void SafeRelease(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

void CheckPins(IBaseFilter* filter) {
    IEnumPins* pins = nullptr;
    Check(SUCCEEDED(filter->EnumPins(&pins)) && pins != nullptr, "EnumPins");
    if (pins == nullptr) return;
    IPin* pin = nullptr;
    int count = 0, inputs = 0, outputs = 0;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        ++count;
        PIN_INFO info{};
        Check(SUCCEEDED(pin->QueryPinInfo(&info)), "QueryPinInfo");
        Check(info.pFilter == filter, "QueryPinInfo names the filter");
        if (info.pFilter != nullptr) info.pFilter->Release();
        PIN_DIRECTION dir = PINDIR_INPUT;
        Check(SUCCEEDED(pin->QueryDirection(&dir)) && dir == info.dir, "QueryDirection");
        if (dir == PINDIR_INPUT) {
            ++inputs;
            Check(std::wcscmp(info.achName, L"In") == 0, "the input pin is named In");
        } else {
            ++outputs;
            Check(std::wcscmp(info.achName, L"Out") == 0, "the output pin is named Out");
        }
        IPin* peer = nullptr;
        Check(pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED && peer == nullptr, "a new pin is unconnected");
        SafeRelease(pin);
    }
    Check(count == 2 && inputs == 1 && outputs == 1, "one input pin and one output pin");
    SafeRelease(pins);
}

void CheckPropertyPage(IBaseFilter* filter) {
    ISpecifyPropertyPages* specify = nullptr;
    Check(SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&specify))),
          "ISpecifyPropertyPages");
    if (specify == nullptr) return;
    CAUUID pages{};
    Check(SUCCEEDED(specify->GetPages(&pages)) && pages.cElems == 1 && pages.pElems != nullptr, "GetPages");
    if (pages.cElems == 1 && pages.pElems != nullptr) {
        IPropertyPage* page = nullptr;
        Check(SUCCEEDED(CoCreateInstance(pages.pElems[0], nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                         reinterpret_cast<void**>(&page))),
              "the property page is created by its class id");
        if (page != nullptr) {
            PROPPAGEINFO info{};
            info.cb = sizeof info;
            Check(SUCCEEDED(page->GetPageInfo(&info)), "GetPageInfo");
            Check(info.pszTitle != nullptr && std::wcscmp(info.pszTitle, L"Kova Framerate Conversion Properties") == 0,
                  "the page title");
            Check(info.size.cx > 0 && info.size.cy > 0, "the page size");
            CoTaskMemFree(info.pszTitle);  // the system's allocator frees what the page allocated
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
            SafeRelease(page);
        }
    }
    CoTaskMemFree(pages.pElems);
    SafeRelease(specify);
}

void CheckStatistics(IBaseFilter* filter, REFIID iid) {
    IFilterStatistics* stats = nullptr;
    Check(SUCCEEDED(filter->QueryInterface(iid, reinterpret_cast<void**>(&stats))) && stats != nullptr,
          "the statistics interface");
    if (stats == nullptr) return;
    FilterStatistics s;
    for (ULONGLONG& c : s.counts) c = ~0ull;
    Check(stats->GetStatistics(&s) == S_OK, "GetStatistics");
    bool zero = true;
    for (ULONGLONG c : s.counts) zero = zero && c == 0;
    Check(zero, "a new filter has counted nothing");
    Check(stats->GetStatistics(nullptr) == E_POINTER, "GetStatistics refuses a null pointer");
    SafeRelease(stats);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: filter_object_check {FILTER CLSID} {STATISTICS IID}\n");
        return 1;
    }
    CLSID clsid;
    IID statisticsIid;
    if (FAILED(CLSIDFromString(argv[1], &clsid)) || FAILED(CLSIDFromString(argv[2], &statisticsIid))) return 1;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;

    IBaseFilter* filter = nullptr;
    Check(SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter))),
          "CoCreateInstance of the filter");
    if (filter != nullptr) {
        CLSID reported{};
        Check(SUCCEEDED(filter->GetClassID(&reported)) && IsEqualCLSID(reported, clsid), "GetClassID");
        FILTER_STATE state = State_Running;
        Check(filter->GetState(0, &state) == S_OK && state == State_Stopped, "a new filter is stopped");
        CheckPins(filter);
        CheckPropertyPage(filter);
        CheckStatistics(filter, statisticsIid);

        IGraphBuilder* graph = nullptr;
        Check(SUCCEEDED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                         reinterpret_cast<void**>(&graph))),
              "the system's filter graph manager");
        if (graph != nullptr) {
            Check(SUCCEEDED(graph->AddFilter(filter, L"Converter")), "AddFilter");
            FILTER_INFO info{};
            Check(SUCCEEDED(filter->QueryFilterInfo(&info)) && info.pGraph != nullptr &&
                      std::wcscmp(info.achName, L"Converter") == 0,
                  "the filter knows its graph and name");
            if (info.pGraph != nullptr) info.pGraph->Release();
            Check(SUCCEEDED(graph->RemoveFilter(filter)), "RemoveFilter");
            SafeRelease(graph);
        }
        SafeRelease(filter);
    }
    CoUninitialize();
    std::printf("filter object: %s\n", g_failures == 0 ? "ok" : "FAILED");
    return g_failures == 0 ? 0 : 1;
}
