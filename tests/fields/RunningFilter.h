// A filter object made from the filter's own code, streaming in a graph between a source and a
// sink, so that a test can push interlaced pictures and look inside the object.
#pragma once

#include <platform/graph.h>

#include "FieldPictures.h"
#include "FilterObject.h"

namespace fieldtest {

struct Running {
    Running(const CMediaType& input, DWORD mode, DWORD flags, REFERENCE_TIME target = 400000) : geometry{64, 48} {
        const BITMAPINFOHEADER* bmi = kvtest::HeaderOf(input);
        geometry = Planes{bmi->biWidth, bmi->biHeight};
        source = new kv::graph::SourceFilter({input});
        sink = new kv::graph::SinkFilter();
        graph.AddFilter(source, L"source");
        graph.AddFilter(sink, L"sink");
        graph.AddFilter(static_cast<IBaseFilter*>(f.get()), L"kvfr");
        ok = SUCCEEDED(f->SetAvgTimePerFrame(target)) && SUCCEEDED(f->SetConversionMode(mode)) &&
             SUCCEEDED(f->SetConversionFlags(flags | KVFR_FLAG_HIGHSPEED)) &&
             SUCCEEDED(graph.Connect(source->OutputPin(), f->InputPin())) &&
             SUCCEEDED(graph.Connect(f->OutputPin(), sink->InputPin())) && SUCCEEDED(graph.Run());
    }
    ~Running() { graph.Stop(); }

    // Flat-field picture k, top field first, at 400000 * k unless told otherwise.
    HRESULT Push(int k, bool weave = false) { return PushAt(k, 400000LL * k, weave); }
    HRESULT PushAt(int k, REFERENCE_TIME start, bool weave = false) {
        return source->Push(Picture(FlatFieldPicture(geometry, k), start, start + 400000, true, weave));
    }

    kv::graph::FilterGraph graph;
    kvtest::FilterObject f;
    kv::graph::SourceFilter* source = nullptr;
    kv::graph::SinkFilter* sink = nullptr;
    Planes geometry;
    bool ok = false;
};

}  // namespace fieldtest
