// The identifiers the layer declares for driving the system's filter graph manager
// (platform/graph_manager.h, and the seeking interfaces of platform/dshow_interfaces.h), listed once for the two files
// that compare them with the system's: graph_ids_layer.cpp sees only the layer's declarations, graph_ids_test.cpp only
// the system's headers, since the two sets of names cannot meet in one file. The Sample Grabber's and the Null
// Renderer's class ids have no system header; wine_graph_tests proves them by creating the filters.
#pragma once

#include <cstddef>

#define KV_GRAPH_MANAGER_IDS(X) \
    X(IID_IDispatch)            \
    X(IID_IFilterGraph)         \
    X(IID_IGraphBuilder)        \
    X(IID_IMediaControl)        \
    X(IID_IMediaEvent)          \
    X(IID_IMediaEventEx)        \
    X(IID_IMediaEventSink)      \
    X(IID_IMediaFilter)         \
    X(IID_IMediaSeeking)        \
    X(IID_IMediaPosition)       \
    X(TIME_FORMAT_MEDIA_TIME)   \
    X(TIME_FORMAT_FRAME)        \
    X(IID_IFileSourceFilter)    \
    X(IID_IAMFilterMiscFlags)   \
    X(IID_ISampleGrabber)       \
    X(IID_ISampleGrabberCB)     \
    X(CLSID_FilterGraph)        \
    X(CLSID_AsyncReader)        \
    X(CLSID_AviSplitter)

namespace kv::test {

struct NamedId {
    const char* name;
    const void* id;  // 16 bytes in the GUID layout
};

extern const NamedId kLayerGraphIds[];
extern const size_t kLayerGraphIdCount;

}  // namespace kv::test
