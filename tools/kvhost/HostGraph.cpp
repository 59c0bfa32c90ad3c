// The conversion graph on every system; the graph manager it runs in is the system's
// (GraphManager.h).
#include "HostGraph.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "GraphManager.h"

namespace kvfr {

// The cast keeps the bit pattern of a negative HRESULT, so E_FAIL prints as 0x80004005. The text
// takes ten characters and a terminator, which fits the 16 bytes.
std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, static_cast<uint32_t>(hr));
    return buf;
}

namespace {

// One row of the table that Describe searches. Both strings are literals, so a row owns nothing.
struct Meaning {
    HRESULT code;
    const char* name;
    const char* sentence;
};

// The codes the graph, the filter and COM return to a host, in words a user can act on.
const Meaning kMeanings[] = {
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "not enough memory"},
    {E_FAIL, "E_FAIL", "the filter could not convert the picture"},
    {E_UNEXPECTED, "E_UNEXPECTED", "the filter was called in a state it does not expect"},
    {E_INVALIDARG, "E_INVALIDARG", "a value was outside what the filter takes"},
    {E_POINTER, "E_POINTER", "a required pointer was missing"},
    {E_NOINTERFACE, "E_NOINTERFACE", "the object lacks an interface the host needs"},
    {E_NOTIMPL, "E_NOTIMPL", "the call is not implemented"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "access was denied"},
    {E_ABORT, "E_ABORT", "the operation was aborted"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "the module does not provide the converter's class"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "the class cannot be aggregated"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "the converter is not registered"},
    {VFW_E_TYPE_NOT_ACCEPTED, "VFW_E_TYPE_NOT_ACCEPTED", "the filter does not accept this picture format"},
    {VFW_E_INVALIDMEDIATYPE, "VFW_E_INVALIDMEDIATYPE", "the picture format is not valid"},
    {VFW_E_INVALID_MEDIA_TYPE, "VFW_E_INVALID_MEDIA_TYPE", "the picture format is not valid"},
    {VFW_E_INVALIDSUBTYPE, "VFW_E_INVALIDSUBTYPE", "the pixel layout is not valid"},
    {VFW_E_NO_ACCEPTABLE_TYPES, "VFW_E_NO_ACCEPTABLE_TYPES", "the two sides share no picture format"},
    {VFW_E_CANNOT_CONNECT, "VFW_E_CANNOT_CONNECT", "the filters cannot be connected"},
    {VFW_E_NOT_CONNECTED, "VFW_E_NOT_CONNECTED", "a pin of the graph is not connected"},
    {VFW_E_ALREADY_CONNECTED, "VFW_E_ALREADY_CONNECTED", "a pin is already connected"},
    {VFW_E_NOT_STOPPED, "VFW_E_NOT_STOPPED", "the graph must be stopped first"},
    {VFW_E_WRONG_STATE, "VFW_E_WRONG_STATE", "the graph is not in a state that allows the call"},
    {VFW_E_NOT_COMMITTED, "VFW_E_NOT_COMMITTED", "the picture buffers are not ready (the graph is stopped)"},
    {VFW_E_NO_ALLOCATOR, "VFW_E_NO_ALLOCATOR", "no picture buffers were agreed"},
    {VFW_E_SIZENOTSET, "VFW_E_SIZENOTSET", "the picture buffers have no size"},
    {VFW_E_BUFFER_NOTSET, "VFW_E_BUFFER_NOTSET", "a picture buffer is missing"},
    {VFW_E_BUFFER_OVERFLOW, "VFW_E_BUFFER_OVERFLOW", "a picture does not fit its buffer"},
    {VFW_E_BADALIGN, "VFW_E_BADALIGN", "the buffer alignment is not valid"},
    {VFW_E_RUNTIME_ERROR, "VFW_E_RUNTIME_ERROR", "the graph failed while running"},
    {VFW_E_SAMPLE_REJECTED, "VFW_E_SAMPLE_REJECTED", "a picture was refused"},
    {VFW_E_SAMPLE_REJECTED_EOS, "VFW_E_SAMPLE_REJECTED_EOS", "a picture came after the end of the stream"},
    {VFW_E_SAMPLE_TIME_NOT_SET, "VFW_E_SAMPLE_TIME_NOT_SET", "a picture has no time stamp"},
    {VFW_E_NO_CLOCK, "VFW_E_NO_CLOCK", "the graph has no reference clock"},
    {VFW_E_NOT_FOUND, "VFW_E_NOT_FOUND", "a pin or filter was not found"},
    {VFW_E_NOT_IN_GRAPH, "VFW_E_NOT_IN_GRAPH", "a filter is not in the graph"},
    {VFW_E_TIMEOUT, "VFW_E_TIMEOUT", "the graph did not answer in time"},
    {VFW_E_STATE_CHANGED, "VFW_E_STATE_CHANGED", "the graph changed its state meanwhile"},
};

}  // namespace

// Walks the table from the top and takes the first row whose code matches: E_FAIL becomes "E_FAIL,
// 0x80004005: the filter could not convert the picture". Success codes have no row, so S_OK would
// be told as an unknown error; call this for failures.
std::string Describe(HRESULT hr) {
    for (const Meaning& m : kMeanings)
        if (m.code == hr) return std::string(m.name) + ", " + Hex(hr) + ": " + m.sentence;
    return Hex(hr) + ": an error code the host does not know";
}

// What the graph needs between calls, kept out of the header so that its users do not depend on
// the graph manager. The source and sink pointers own nothing and are valid only while the
// manager's graph holds the filters.
struct ConversionGraph::State {
    std::unique_ptr<GraphManager> manager;
    CHostSource* source = nullptr;  // held by the graph
    CHostSink* sink = nullptr;
    bool running = false;
};

ConversionGraph::ConversionGraph() : state_(std::make_unique<State>()) {}

// Stops a graph that was run but never finished, before the state and its manager are destroyed.
// After Finish the flag is false and nothing is stopped twice.
ConversionGraph::~ConversionGraph() {
    if (state_->running) state_->manager->Stop();
}

bool ConversionGraph::Build(IBaseFilter* filter, const CMediaType& inputType, uint32_t pictureBytes,
                            CHostSink::Callback onSample, const std::string& what, std::string* error) {
    State& s = *state_;
    // The manager is made on the first call and kept in the state; when that fails, the error text
    // is the one CreateGraphManager left.
    if (s.manager == nullptr && (s.manager = CreateGraphManager(error)) == nullptr) return false;
    IFilterGraph* graph = s.manager->Graph();
    HRESULT hr = S_OK;
    // The nothrow form turns a failed allocation into a null pointer, so it can be reported
    // through the return value. Both constructors report into the same hr, which is tested once
    // below.
    auto* source = new (std::nothrow) CHostSource(inputType, pictureBytes, &hr);
    auto* sink = new (std::nothrow) CHostSink(inputType.subtype, std::move(onSample), &hr);
    // The graph has not been given either filter yet, so they are deleted directly here; deleting
    // a null pointer does nothing.
    if (source == nullptr || sink == nullptr || FAILED(hr)) {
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
    // Remembered only once all three filters are in the graph, since Push, Finish and OutputType
    // use these pointers without a check.
    s.source = source;
    s.sink = sink;
    // FindPin hands out a counted reference, so each pin found has to be released on every way
    // out.
    IPin* filterIn = nullptr;
    IPin* filterOut = nullptr;
    // The second lookup runs only if the first succeeded. When Out is missing, In is already held
    // and must be let go before returning.
    if (FAILED(filter->FindPin(L"In", &filterIn)) || FAILED(filter->FindPin(L"Out", &filterOut))) {
        if (filterIn != nullptr) filterIn->Release();
        *error = "the filter has no In and Out pins";
        return false;
    }
    // The input side is connected first and with exactly the offered type; the output side is
    // tried only after that and passes no type, which leaves the choice to the two pins. The error
    // text therefore names the one connection that failed.
    bool ok = true;
    if (FAILED(hr = graph->ConnectDirect(source->OutputPin(), filterIn, &inputType))) {
        *error = "the filter does not accept " + what + " (" + Describe(hr) + ")";
        ok = false;
    } else if (FAILED(hr = graph->ConnectDirect(filterOut, sink->InputPin(), nullptr))) {
        *error = "the filter's output cannot be connected (" + Describe(hr) + ")";
        ok = false;
    }
    // Reached on success and on a refused connection alike. Connected pins keep their own
    // references to each other, so dropping these does not undo a connection.
    filterIn->Release();
    filterOut->Release();
    return ok;
}

// Needs a successful Build. *code is reset first, so a caller that gets false with S_OK knows
// there is no graph result to describe.
bool ConversionGraph::Run(bool withClock, std::string* error, HRESULT* code) {
    State& s = *state_;
    *code = S_OK;
    if (s.manager == nullptr) {
        *error = "the graph was not built";
        return false;
    }
    if (!s.manager->Run(withClock, error, code)) return false;
    // Set only after the manager has started the graph, because the destructor stops the graph on
    // the strength of this flag.
    s.running = true;
    return true;
}

// Build must have succeeded, since the source is used unchecked.
HRESULT ConversionGraph::Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                              DWORD flags) {
    return state_->source->Push(data, size, start, stop, flags);
}

// Ends the stream, waits for it at the sink, then stops the graph. Like Push, it needs a built
// graph.
bool ConversionGraph::Finish(uint32_t timeoutMs) {
    State& s = *state_;
    // End of stream reaches the sink after every picture before it.
    s.source->DeliverEndOfStream();
    // The wait comes before the stop, as a stopped graph would no longer carry the remaining
    // pictures to the sink. The graph is stopped after a timeout too, and only the return value
    // tells the two cases apart.
    const bool ended = s.manager->WaitForEnd(s.sink, timeoutMs);
    s.manager->Stop();
    s.running = false;
    return ended;
}

// Asks the sink, so it needs a successful Build.
CMediaType ConversionGraph::OutputType() { return state_->sink->ConnectionType(); }

}  // namespace kvfr
