// A running graph of the project's source, the filter module and the recording sink, set up
// through the settings interfaces as a host would: the benchmarks of the filter's paths share it.
#pragma once

#include <platform/graph.h>

#include "FilterModule.h"
#include "FilterTestTypes.h"

namespace kvbench {

struct FilterChain {
    kv::graph::FilterGraph graph;
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    kv::ComPtr<IBaseFilter> filter;
    bool ok = false;

    FilterChain(const CMediaType& type, DWORD mode, REFERENCE_TIME target, DWORD flags) {
        if (!kvtest::FilterModule::Get().Loaded()) return;
        if (FAILED(kvtest::FilterModule::Get().Create(IID_IBaseFilter, filter.putVoid()))) return;
        kv::ComPtr<IKvFramerateConversion> conversion;
        if (FAILED(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid()))) return;
        if (FAILED(conversion->SetAvgTimePerFrame(target)) || FAILED(conversion->SetConversionMode(mode)) ||
            FAILED(conversion->SetConversionFlags(flags)))
            return;
        source = new kv::graph::SourceFilter({type});
        sink = new kv::graph::SinkFilter();
        if (FAILED(graph.AddFilter(source, L"source")) || FAILED(graph.AddFilter(filter.get(), L"filter")) ||
            FAILED(graph.AddFilter(sink, L"sink")))
            return;
        kv::ComPtr<IPin> in, out;
        if (FAILED(filter->FindPin(L"In", in.put())) || FAILED(filter->FindPin(L"Out", out.put()))) return;
        if (FAILED(graph.Connect(source->OutputPin(), in.get())) || FAILED(graph.Connect(out.get(), sink->InputPin())))
            return;
        ok = SUCCEEDED(graph.Run());
    }
    ~FilterChain() { graph.Stop(); }
};

}  // namespace kvbench
