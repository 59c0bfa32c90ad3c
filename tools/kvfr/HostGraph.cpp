// The conversion graph on every system; the graph manager it runs in is the system's
// (GraphManager.h).
#include "HostGraph.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "GraphManager.h"

namespace kvfr {

// Streams pictures through a converter filter placed between a source and a sink that this code
// creates. Build must succeed first, since it fills the shared state with the graph manager and
// the two end filters; then come Run, Push for each picture, and Finish. Push, Finish and
// OutputType use that state without checking it, while Run reports a missing manager as an error.
std::string Hex(HRESULT hr) {
    char buf[16];
    // The cast makes the signed HRESULT match the unsigned format: E_FAIL prints as 0x80004005,
    // ten characters plus the terminator.
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, static_cast<uint32_t>(hr));
    return buf;
}

struct ConversionGraph::State {
    std::unique_ptr<GraphManager> manager;
    CHostSource* source = nullptr;  // held by the graph
    CHostSink* sink = nullptr;
    bool running = false;
};

ConversionGraph::ConversionGraph() : state_(std::make_unique<State>()) {}

ConversionGraph::~ConversionGraph() {
    // running is set only after a successful Run, so the manager exists here; it stops before the
    // state is destroyed.
    if (state_->running) state_->manager->Stop();
}

bool ConversionGraph::Build(IBaseFilter* filter, const CMediaType& inputType, uint32_t pictureBytes,
                            CHostSink::Callback onSample, const std::string& what, std::string* error) {
    State& s = *state_;
    if (s.manager == nullptr && (s.manager = CreateGraphManager(error)) == nullptr) return false;
    IFilterGraph* graph = s.manager->Graph();
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) CHostSource(inputType, pictureBytes, &hr);
    auto* sink = new (std::nothrow) CHostSink(inputType.subtype, std::move(onSample), &hr);
    if (source == nullptr || sink == nullptr || FAILED(hr)) {
        // Neither object has been given to the graph yet, so both are deleted directly; deleting a
        // null pointer does nothing.
        delete source;
        delete sink;
        *error = "out of memory";
        return false;
    }
    // The graph holds the three filters from here on and releases them when it goes.
    if (FAILED(graph->AddFilter(source, L"source")) || FAILED(graph->AddFilter(filter, L"Kova Framerate Converter")) ||
        FAILED(graph->AddFilter(sink, L"sink"))) {
        *error = "the graph cannot be built";
        return false;
    }
    s.source = source;
    s.sink = sink;
    IPin* filterIn = nullptr;
    IPin* filterOut = nullptr;
    if (FAILED(filter->FindPin(L"In", &filterIn)) || FAILED(filter->FindPin(L"Out", &filterOut))) {
        if (filterIn != nullptr) filterIn->Release();
        *error = "the filter has no In and Out pins";
        return false;
    }
    bool ok = true;
    // The input side goes first, with the exact input type; the output side is tried only if that
    // worked, and its null type leaves the format to the pins.
    if (FAILED(hr = graph->ConnectDirect(source->OutputPin(), filterIn, &inputType))) {
        *error = "the filter does not accept " + what + " (" + Hex(hr) + ")";
        ok = false;
    } else if (FAILED(hr = graph->ConnectDirect(filterOut, sink->InputPin(), nullptr))) {
        *error = "the filter's output cannot be connected (" + Hex(hr) + ")";
        ok = false;
    }
    // FindPin returned counted references, so they are given back whether or not the connections
    // succeeded.
    filterIn->Release();
    filterOut->Release();
    return ok;
}

bool ConversionGraph::Run(bool withClock, std::string* error) {
    State& s = *state_;
    if (s.manager == nullptr) {
        *error = "the graph was not built";
        return false;
    }
    if (!s.manager->Run(withClock, error)) return false;
    s.running = true;
    return true;
}

HRESULT ConversionGraph::Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                              DWORD flags) {
    return state_->source->Push(data, size, start, stop, flags);
}

bool ConversionGraph::Finish(uint32_t timeoutMs) {
    State& s = *state_;
    // End of stream reaches the sink after every picture before it.
    s.source->DeliverEndOfStream();
    // The result is taken before Stop, which also runs after a timeout; clearing the flag keeps
    // the destructor from stopping again.
    const bool ended = s.manager->WaitForEnd(s.sink, timeoutMs);
    s.manager->Stop();
    s.running = false;
    return ended;
}

CMediaType ConversionGraph::OutputType() { return state_->sink->ConnectionType(); }

}  // namespace kvfr
