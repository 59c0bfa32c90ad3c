// The conversion graph of the host: source -> filter -> sink, connected, run, fed picture by
// picture and ended.  The only place that knows how the three filters are put together, so that
// another graph manager can take its place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <platform/com.h>
#include <platform/dshow.h>

#include "HostFilters.h"

namespace kvfr {

// An HRESULT as 0x%08X.
std::string Hex(HRESULT hr);
// An HRESULT for a message: its name, its number and what it means.
std::string Describe(HRESULT hr);

class ConversionGraph {
public:
    ConversionGraph();
    ~ConversionGraph();
    ConversionGraph(const ConversionGraph&) = delete;
    ConversionGraph& operator=(const ConversionGraph&) = delete;

    // Places the three filters and connects them: the source offers `inputType` with pictures
    // of `pictureBytes`, the sink hands every sample to `onSample`.  On failure *error says which
    // connection failed (after `what`, the clip's description) and *hr the code.
    bool Build(IBaseFilter* filter, const CMediaType& inputType, uint32_t pictureBytes, CHostSink::Callback onSample,
               const std::string& what, std::string* error);
    // Runs the graph, with a reference clock when asked; on failure *code is the graph's result
    // (S_OK when it has none).
    bool Run(bool withClock, std::string* error, HRESULT* code);
    // One picture through the filter; the filter's (or the sink's) result.
    HRESULT Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop, DWORD flags);
    // End of stream through the filter, then stop.  False when the end did not reach the sink.
    bool Finish(uint32_t timeoutMs);
    // The type the sink's connection carries.
    CMediaType OutputType();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kvfr
