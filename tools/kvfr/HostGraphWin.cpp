// The host on Windows: the three filters stream in the system's filter graph
// manager, and the converter is created by its class id from the registered
// DLL, or from the DLL that --filter names.
#include "HostGraph.h"

#include <fcntl.h>
#include <io.h>
#include <direct.h>

#include <cstdio>

#include <platform/graph_manager.h>

#include "HostFilters.h"

namespace kvfr {
namespace {

// COM for the whole process, entered once on first use and never left: the
// converter's module may still release objects while the process ends.
HRESULT EnterCom() {
    static const HRESULT hr = [] {
        const HRESULT r = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // Another part of the process chose the apartment first: COM is usable.
        return r == RPC_E_CHANGED_MODE ? S_OK : r;
    }();
    return hr;
}

template <class T>
void ReleaseAndClear(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

class SystemGraph : public HostGraph {
public:
    ~SystemGraph() override {
        ReleaseAndClear(events_);
        ReleaseAndClear(control_);
        ReleaseAndClear(clocking_);
        // The last reference: the graph manager stops and lets go of its filters.
        ReleaseAndClear(builder_);
    }

    bool Create(std::string* error) {
        HRESULT hr = EnterCom();
        if (SUCCEEDED(hr))
            hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&builder_));
        if (FAILED(hr) || builder_ == nullptr) {
            *error = "the system's filter graph manager cannot be created (" + Hex(hr) + ")";
            return false;
        }
        if (FAILED(hr = builder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))) ||
            FAILED(hr = builder_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_))) ||
            FAILED(hr = builder_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&clocking_)))) {
            *error = "the filter graph manager lacks its control interfaces (" + Hex(hr) + ")";
            return false;
        }
        // The manager would choose a clock of its own when the graph starts; the
        // filters run without one unless --clock asks for it, as on every system.
        if (FAILED(hr = clocking_->SetSyncSource(nullptr))) {
            *error = "the filter graph manager keeps its clock (" + Hex(hr) + ")";
            return false;
        }
        return true;
    }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override { return builder_->AddFilter(filter, name); }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        return builder_->ConnectDirect(out, in, type);
    }
    // The manager's own choice: a filter's clock if one offers it, else the system clock.
    HRESULT UseClock() override {
        HRESULT hr = builder_->SetDefaultSyncSource();
        if (FAILED(hr)) return hr;
        IReferenceClock* clock = nullptr;
        hr = clocking_->GetSyncSource(&clock);
        if (clock == nullptr) return FAILED(hr) ? hr : E_FAIL;
        clock->Release();
        return S_OK;
    }

    HRESULT Run() override {
        HRESULT hr = control_->Run();
        // S_FALSE: a filter is still on its way; the source pushes only into a running graph.
        if (hr == S_FALSE) {
            OAFilterState state = 0;
            hr = control_->GetState(10000, &state);
            if (SUCCEEDED(hr) && state != State_Running) hr = E_FAIL;
        }
        return FAILED(hr) ? hr : S_OK;
    }

    bool WaitForCompletion(CHostSink* sink, uint32_t ms) override {
        LONG code = 0;
        const HRESULT hr = events_->WaitForCompletion(static_cast<LONG>(ms), &code);
        return hr == S_OK && code == EC_COMPLETE && sink->EndOfStreamSeen();
    }

    HRESULT Stop() override { return control_->Stop(); }

private:
    IGraphBuilder* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IMediaFilter* clocking_ = nullptr;
};

}  // namespace

std::unique_ptr<HostGraph> CreateHostGraph(std::string* error) {
    auto graph = std::make_unique<SystemGraph>();
    if (!graph->Create(error)) return nullptr;
    return graph;
}

bool CreateConverter(const std::string& requested, IBaseFilter** filter, std::string* where, std::string* error) {
    HRESULT hr = EnterCom();
    if (FAILED(hr)) {
        *error = "COM cannot be started (" + Hex(hr) + ")";
        return false;
    }
    if (requested.empty()) {
        *where = "the registered filter";
        hr = CoCreateInstance(CLSID_KvFrameRate, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(filter));
        if (FAILED(hr) || *filter == nullptr) {
            *error = "the registered filter cannot be created (" + Hex(hr) +
                     "); register kvframerate.dll with regsvr32, or use --filter PATH";
            return false;
        }
        return true;
    }
    // The module stays loaded for the life of the process: objects of it are released late.
    HMODULE module = LoadLibraryA(requested.c_str());
    if (module == nullptr) {
        *error = "cannot load the filter library " + requested + " (error " + std::to_string(::GetLastError()) +
                 "); use --filter PATH";
        return false;
    }
    *where = requested;
    return CreateFromClassObject(reinterpret_cast<GetClassObjectFn>(GetProcAddress(module, "DllGetClassObject")),
                                 *where, filter, error);
}

bool StandardOutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

std::string CurrentDirectory() {
    char cwd[4096];
    return _getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace kvfr
