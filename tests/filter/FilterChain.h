// The filter from its module between the graph's source and sink.
#pragma once

#include <vector>

#include <platform/graph.h>

#include "FilterModule.h"
#include "FilterTestTypes.h"

namespace kvtest {

// Builds a graph with the module's filter between a source and a sink, but connects and runs
// nothing by itself. A test checks Ready first, then connects the input, the output or both,
// optionally with a type of its own. The static helpers read back what a pin agreed on. The
// destructor stops the graph before the interface pointers and the graph itself are destroyed.
class FilterChain {
public:
    explicit FilterChain(std::vector<CMediaType> sourceTypes, REFCLSID sinkClsid = kv::graph::CLSID_KvGraphSink) {
        source = new kv::graph::SourceFilter(std::move(sourceTypes));
        sink = new kv::graph::SinkFilter(sinkClsid);
        graph.AddFilter(source, L"source");
        graph.AddFilter(sink, L"sink");
        // On failure the pins and the conversion interface stay null, which Ready reports as
        // false.
        if (FAILED(FilterModule::Get().Create(IID_IBaseFilter, filter.putVoid()))) return;
        graph.AddFilter(filter.get(), L"kvfr");
        filter->FindPin(L"In", in.put());
        filter->FindPin(L"Out", out.put());
        filter->QueryInterface(IID_IKvFramerateConversion, conv.putVoid());
    }
    ~FilterChain() { graph.Stop(); }
    FilterChain(const FilterChain&) = delete;
    FilterChain& operator=(const FilterChain&) = delete;

    bool Ready() const { return filter && in && out && conv; }

    HRESULT ConnectInput(const AM_MEDIA_TYPE* pmt = nullptr) {
        return graph.ConnectDirect(source->OutputPin(), in.get(), pmt);
    }
    HRESULT ConnectOutput(const AM_MEDIA_TYPE* pmt = nullptr) {
        return graph.ConnectDirect(out.get(), sink->InputPin(), pmt);
    }
    HRESULT ConnectBoth() {
        HRESULT hr = ConnectInput();
        // A failed input connection is returned as it is and the output is not tried.
        return FAILED(hr) ? hr : ConnectOutput();
    }

    // The connection type of a pin (GUID_NULL major type when unconnected).
    static CMediaType TypeOf(IPin* pin) {
        CMediaType mt;
        AM_MEDIA_TYPE raw{};
        if (SUCCEEDED(pin->ConnectionMediaType(&raw))) {
            mt = raw;
            // ConnectionMediaType allocates a format block for the caller; mt has its own copy by
            // now, so this one is freed.
            FreeMediaType(raw);
        }
        return mt;
    }
    static bool Connected(IPin* pin) {
        IPin* peer = nullptr;
        if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return false;
        // ConnectedTo hands out a counted reference; only the fact of the connection is wanted.
        peer->Release();
        return true;
    }

    // The types the output pin offers now.
    std::vector<CMediaType> OfferedTypes() {
        std::vector<CMediaType> types;
        kv::ComPtr<IEnumMediaTypes> e;
        if (FAILED(out->EnumMediaTypes(e.put()))) return types;
        AM_MEDIA_TYPE* pmt = nullptr;
        while (e->Next(1, &pmt, nullptr) == S_OK) {
            types.emplace_back(*pmt);
            DeleteMediaType(pmt);
        }
        return types;
    }

    // A picture of the input type's size with the given time stamps.
    static kv::graph::SourcePicture Picture(const CMediaType& type, REFERENCE_TIME start, REFERENCE_TIME stop,
                                            BYTE fill = 0x40) {
        kv::graph::SourcePicture p;
        p.bytes.assign(static_cast<size_t>(type.lSampleSize), fill);
        // Replaces the flat fill with a ramp that wraps at 256: a fill of 0x40 gives 0x40, 0x47,
        // 0x4E and so on, so shifted or swapped bytes show.
        for (size_t i = 0; i < p.bytes.size(); ++i) p.bytes[i] = static_cast<BYTE>(fill + i * 7);
        p.start = start;
        p.stop = stop;
        return p;
    }

    kv::graph::FilterGraph graph;
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    kv::ComPtr<IBaseFilter> filter;
    kv::ComPtr<IPin> in;
    kv::ComPtr<IPin> out;
    kv::ComPtr<IKvFramerateConversion> conv;
};

}  // namespace kvtest
