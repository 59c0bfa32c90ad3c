// The conversion graph on Linux: the layer's own filter graph; filters come from modules only.
#include "GraphManager.h"

#include <platform/graph.h>

#include "HostFilters.h"
#include "HostGraph.h"

namespace kvfr {
namespace {

class LayerGraph : public GraphManager {
public:
    IFilterGraph* Graph() override { return &graph_; }

    // A failure to get or set the clock leaves *code as it came in, so the caller must start it at
    // S_OK. Without withClock no sync source is set here.
    bool Run(bool withClock, std::string* error, HRESULT* code) override {
        HRESULT hr = S_OK;
        if (withClock) {
            CUnknown* c = CSystemClock::CreateInstance(nullptr, &hr);
            IReferenceClock* clock = nullptr;
            // The query takes the reference that clock holds, and that one is released below.
            if (c == nullptr || FAILED(hr) ||
                FAILED(c->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock)))) {
                *error = "no reference clock";
                return false;
            }
            hr = graph_.SetSyncSource(clock);
            // This ends our own reference, so from here the clock lives by what the graph holds.
            clock->Release();
            if (FAILED(hr)) {
                *error = "no reference clock";
                return false;
            }
        }
        // Downstream first, as the graph always runs its filters.
        if (FAILED(hr = graph_.Run())) {
            *code = hr;
            *error = "the graph cannot run (" + Describe(hr) + ")";
            return false;
        }
        return true;
    }

    // Waits on the sink's own signal, not on a graph event, so it needs no event sink.
    bool WaitForEnd(CHostSink* sink, uint32_t ms) override { return sink->WaitForEndOfStream(ms); }
    void Stop() override { graph_.Stop(); }

private:
    kv::graph::FilterGraph graph_;
};

}  // namespace

// Never null here, and the error string is left alone.
std::unique_ptr<GraphManager> CreateGraphManager(std::string*) { return std::make_unique<LayerGraph>(); }

bool FilterIsRegistered() { return false; }

bool CreateRegisteredFilter(IBaseFilter**, std::string*, std::string* error) {
    *error = "this system registers no filters; use --filter PATH";
    return false;
}

}  // namespace kvfr
