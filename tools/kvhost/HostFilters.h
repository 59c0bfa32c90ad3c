// The host's two end filters: a source that pushes pictures from the
// caller's thread and a sink that hands every delivered sample to a callback,
// so that a whole clip streams through without being held in memory.
#pragma once

#include <cstdint>
#include <functional>

#include <platform/com.h>
#include <platform/dshow.h>
#include <platform/graph_manager.h>

namespace kvfr {

// {6E0C7F7A-3B2D-4C61-9E1F-2A7D5B8C4E01}
inline constexpr GUID CLSID_KvfrHostSource = {
    0x6e0c7f7a, 0x3b2d, 0x4c61, {0x9e, 0x1f, 0x2a, 0x7d, 0x5b, 0x8c, 0x4e, 0x01}};
// {6E0C7F7A-3B2D-4C61-9E1F-2A7D5B8C4E02}
inline constexpr GUID CLSID_KvfrHostSink = {
    0x6e0c7f7a, 0x3b2d, 0x4c61, {0x9e, 0x1f, 0x2a, 0x7d, 0x5b, 0x8c, 0x4e, 0x02}};

class CHostSource : public CBaseFilter {
public:
    // Offers exactly `type`; pictures of `pictureBytes` bytes.
    CHostSource(const CMediaType& type, uint32_t pictureBytes, HRESULT* phr);
    ~CHostSource() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* OutputPin();

    // Delivers one picture downstream and returns the downstream result.
    HRESULT Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                 DWORD typeSpecificFlags);
    HRESULT DeliverEndOfStream();

private:
    class Pin;
    CCritSec m_lock;
    Pin* m_pin = nullptr;
};

// One sample as it reached the sink.
struct SinkSample {
    const uint8_t* data;
    uint32_t length;  // actual data length
    REFERENCE_TIME start, stop;
    bool hasTime, hasStop;
    DWORD sampleFlags;        // AM_SAMPLE_* of the sample's properties
    DWORD typeSpecificFlags;  // AM_VIDEO_FLAG_*
    const CMediaType* type;   // the connection type in force for this sample
    bool typeChanged;         // the sample carried a new type
};

// The end of the graph: a graph manager counts it as a renderer, and it
// reports EC_COMPLETE once the end of the stream has reached it.
class CHostSink : public CBaseFilter, public IAMFilterMiscFlags {
public:
    using Callback = std::function<HRESULT(const SinkSample&)>;
    // The pictures the sink asks its upstream to be able to hold at once. The filter computes the
    // made-up pictures of one input pair side by side, one output buffer each, only as far as
    // buffers are free: at 24 -> 60 a pair gives up to three, and the output queue holds one
    // more on its way here.
    static constexpr LONG kBuffers = 4;
    // Accepts video of the given subtype only.
    CHostSink(const GUID& subtype, Callback callback, HRESULT* phr);
    ~CHostSink() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin();

    bool EndOfStreamSeen() const;
    // Waits for the end of stream; false after timeoutMs without it.
    bool WaitForEndOfStream(uint32_t timeoutMs);
    // The connection type (valid once connected).
    CMediaType ConnectionType();

private:
    class Pin;
    CCritSec m_lock;
    Pin* m_pin = nullptr;
};

}  // namespace kvfr
