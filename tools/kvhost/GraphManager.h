// The graph manager the conversion graph (HostGraph.cpp) runs in, and the filter found by its
// class: the layer's own graph on Linux (GraphManagerLayer.cpp), the system's filter graph manager
// and registry on Windows (GraphManagerWin.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <platform/com.h>
#include <platform/dshow.h>

namespace kvfr {

class CHostSink;

class GraphManager {
public:
    virtual ~GraphManager() = default;
    // Holds the filters from AddFilter on and connects their pins with ConnectDirect.
    virtual IFilterGraph* Graph() = 0;
    // Runs the filters, against the graph's reference clock when asked, else with none; on
    // failure *code is the graph's result (S_OK when the failure has none).
    virtual bool Run(bool withClock, std::string* error, HRESULT* code) = 0;
    // True once the end of the stream has reached the sink (within ms).
    virtual bool WaitForEnd(CHostSink* sink, uint32_t ms) = 0;
    virtual void Stop() = 0;
};

// Null with *error set when the system has none to give.
std::unique_ptr<GraphManager> CreateGraphManager(std::string* error);

// Whether kvfr without --filter uses the filter registered with the system (Windows) rather than
// a module beside kvfr.
bool FilterIsRegistered();
// That registered filter, by its class id; false with the reason.
bool CreateRegisteredFilter(IBaseFilter** filter, std::string* where, std::string* error);

}  // namespace kvfr
