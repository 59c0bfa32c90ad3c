// The conversion graph on Windows: the system's filter graph manager runs the three filters, and
// the filter kvfr uses without --filter is created by its class id from the registered DLL.
#include "GraphManager.h"

#include <platform/graph_manager.h>
#include <platform/win32_system.h>

#include "HostFilters.h"
#include "HostGraph.h"
#include "IKvFrameRate.h"

namespace kvfr {
namespace {

// COM for the whole process, entered once on first use and never left: the converter's module
// may still release objects while the process ends.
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

class SystemGraph : public GraphManager {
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
            *error = "the system's filter graph manager cannot be created (" + Describe(hr) + ")";
            return false;
        }
        if (FAILED(hr = builder_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_))) ||
            FAILED(hr = builder_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_))) ||
            FAILED(hr = builder_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&clocking_)))) {
            *error = "the filter graph manager lacks its control interfaces (" + Describe(hr) + ")";
            return false;
        }
        return true;
    }

    IFilterGraph* Graph() override { return builder_; }

    bool Run(bool withClock, std::string* error, HRESULT* code) override {
        // The manager would choose a clock of its own when the graph starts; the filters run
        // without one unless --clock asks for the manager's choice (a filter's clock if one
        // offers it, else the system clock).
        if (!withClock && FAILED(clocking_->SetSyncSource(nullptr))) {
            *error = "the filter graph manager keeps its reference clock";
            return false;
        }
        if (withClock && !HasClock()) {
            *error = "no reference clock";
            return false;
        }
        HRESULT hr = control_->Run();
        // S_FALSE: a filter is still on its way; the source pushes only into a running graph.
        if (hr == S_FALSE) {
            OAFilterState state = State_Stopped;
            hr = control_->GetState(10000, &state);
            if (SUCCEEDED(hr) && state != State_Running) hr = VFW_E_WRONG_STATE;
        }
        if (FAILED(hr)) {
            *code = hr;
            *error = "the graph cannot run (" + Describe(hr) + ")";
            return false;
        }
        return true;
    }

    bool WaitForEnd(CHostSink* sink, uint32_t ms) override {
        LONG code = 0;
        const HRESULT hr = events_->WaitForCompletion(static_cast<LONG>(ms), &code);
        return hr == S_OK && code == EC_COMPLETE && sink->EndOfStreamSeen();
    }

    void Stop() override { control_->Stop(); }

private:
    bool HasClock() {
        if (FAILED(builder_->SetDefaultSyncSource())) return false;
        IReferenceClock* clock = nullptr;
        if (FAILED(clocking_->GetSyncSource(&clock)) || clock == nullptr) return false;
        clock->Release();
        return true;
    }

    IGraphBuilder* builder_ = nullptr;
    IMediaControl* control_ = nullptr;
    IMediaEventEx* events_ = nullptr;
    IMediaFilter* clocking_ = nullptr;
};

}  // namespace

std::unique_ptr<GraphManager> CreateGraphManager(std::string* error) {
    auto graph = std::make_unique<SystemGraph>();
    if (!graph->Create(error)) return nullptr;
    return graph;
}

bool FilterIsRegistered() { return true; }

bool CreateRegisteredFilter(IBaseFilter** filter, std::string* where, std::string* error) {
    *where = "the registered filter";
    HRESULT hr = EnterCom();
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(CLSID_KvFrameRate, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(filter));
    if (FAILED(hr) || *filter == nullptr) {
        *error = "the registered filter cannot be created (" + Describe(hr) +
                 "); register kvframerate.dll with regsvr32, or use --filter PATH";
        return false;
    }
    return true;
}

}  // namespace kvfr
