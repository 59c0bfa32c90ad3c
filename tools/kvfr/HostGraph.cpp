// The host on Linux: the layer's own filter graph, the filter module loaded
// with dlopen, as any DirectShow application would load a filter's DLL.
#include "HostGraph.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <platform/graph.h>

#include "HostFilters.h"

#ifndef KVFR_DEFAULT_FILTER
#define KVFR_DEFAULT_FILTER ""
#endif

namespace kvfr {
namespace {

constexpr const char* kFilterFile = "libkvframerate.so";

std::string ExecutableDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string path(buf);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

class LayerGraph : public HostGraph {
public:
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override { return graph_.AddFilter(filter, name); }
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) override {
        return graph_.ConnectDirect(out, in, type);
    }
    HRESULT UseClock() override {
        HRESULT hr = S_OK;
        CUnknown* c = CSystemClock::CreateInstance(nullptr, &hr);
        if (c == nullptr || FAILED(hr)) {
            delete c;
            return FAILED(hr) ? hr : E_OUTOFMEMORY;
        }
        IReferenceClock* clock = nullptr;
        hr = c->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock));
        if (FAILED(hr)) return hr;
        hr = graph_.SetSyncSource(clock);
        clock->Release();
        return hr;
    }
    HRESULT Run() override { return graph_.Run(); }
    bool WaitForCompletion(CHostSink* sink, uint32_t ms) override { return sink->WaitForEndOfStream(ms); }
    HRESULT Stop() override { return graph_.Stop(); }

private:
    kv::graph::FilterGraph graph_;
};

}  // namespace

std::unique_ptr<HostGraph> CreateHostGraph(std::string*) { return std::make_unique<LayerGraph>(); }

bool CreateConverter(const std::string& requested, IBaseFilter** filter, std::string* where, std::string* error) {
    std::vector<std::string> candidates;
    if (!requested.empty()) {
        candidates.push_back(requested);
    } else {
        candidates.push_back(ExecutableDir() + "/" + kFilterFile);
        if (std::strlen(KVFR_DEFAULT_FILTER) > 0) candidates.push_back(KVFR_DEFAULT_FILTER);
    }
    void* module = nullptr;
    std::string lastError;
    for (const std::string& c : candidates) {
        module = dlopen(c.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) {
            *where = c;
            break;
        }
        const char* e = dlerror();
        lastError = e != nullptr ? e : c;
    }
    if (module == nullptr) {
        *error = "cannot load the filter library (" + lastError + "); use --filter PATH";
        return false;
    }
    // The module stays loaded for the life of the process: objects of it are released late.
    return CreateFromClassObject(reinterpret_cast<GetClassObjectFn>(dlsym(module, "DllGetClassObject")), *where,
                                 filter, error);
}

void UseBinaryStandardStreams() {}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

std::string CurrentDirectory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) : std::string();
}

}  // namespace kvfr
