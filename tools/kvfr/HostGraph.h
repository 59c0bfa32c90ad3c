// What the host needs of the system it runs on: the filter graph the three
// filters stream in, the converter object, and a few facts about the process.
// The Linux build drives the layer's own graph and loads the filter module
// with dlopen (HostGraph.cpp); the Windows build drives the system's filter
// graph manager and creates the converter through COM (HostGraphWin.cpp).
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <platform/com.h>
#include <platform/dshow.h>

#include "IKvFrameRate.h"

namespace kvfr {

class CHostSink;

// An HRESULT as the messages show it.
inline std::string Hex(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08" PRIX32, static_cast<uint32_t>(hr));
    return buf;
}

class HostGraph {
public:
    virtual ~HostGraph() = default;
    // The graph holds the filter from here on and releases it when it goes.
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    // Connects exactly these two pins (any type for a null one), nothing between them.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
    // The filters run against the graph's reference clock instead of none.
    virtual HRESULT UseClock() = 0;
    virtual HRESULT Run() = 0;
    // True once the sink has seen the end of the stream (within ms).
    virtual bool WaitForCompletion(CHostSink* sink, uint32_t ms) = 0;
    virtual HRESULT Stop() = 0;
};

// Null with *error set when there is no graph to be had.
std::unique_ptr<HostGraph> CreateHostGraph(std::string* error);

// One converter object: from the module at `requested` (its DllGetClassObject),
// or, for an empty path, from where the build puts it. *where names the source.
bool CreateConverter(const std::string& requested, IBaseFilter** filter, std::string* where, std::string* error);

typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);

// The converter from a loaded module's DllGetClassObject (`where` names the module).
inline bool CreateFromClassObject(GetClassObjectFn getClassObject, const std::string& where, IBaseFilter** filter,
                                  std::string* error) {
    if (getClassObject == nullptr) {
        *error = where + " has no DllGetClassObject";
        return false;
    }
    IClassFactory* factory = nullptr;
    HRESULT hr = getClassObject(CLSID_KvFrameRate, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr) || factory == nullptr) {
        *error = where + ": DllGetClassObject failed (" + Hex(hr) + ")";
        return false;
    }
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    factory->Release();
    if (FAILED(hr) || *filter == nullptr) {
        *error = where + ": the filter cannot be created (" + Hex(hr) + ")";
        return false;
    }
    return true;
}

// Standard input and output carry pictures: byte for byte on every system.
void UseBinaryStandardStreams();

bool StandardOutputIsTerminal();
// The current directory, or empty when it cannot be told.
std::string CurrentDirectory();

}  // namespace kvfr
