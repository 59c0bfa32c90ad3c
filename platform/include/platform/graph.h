// A small filter graph, a source filter that pushes pictures and a sink
// filter that records what reaches it: enough to connect, run and test a
// DirectShow filter the way an application drives it.
//
//   kv::graph::FilterGraph graph;
//   auto* src = new kv::graph::SourceFilter({type});     // count 0
//   auto* sink = new kv::graph::SinkFilter();
//   graph.AddFilter(src, L"source");                       // the graph holds them
//   graph.AddFilter(sink, L"sink");
//   graph.Connect(src->OutputPin(), sink->InputPin());
//   graph.Run();
//   src->Push(picture);                                     // caller's thread
//   src->DeliverEndOfStream();
//   graph.Stop();
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dshow.h"

namespace kv::graph {

// Class id the sink reports unless it is given another one.
DEFINE_GUID(CLSID_KvGraphSink, 0x6F1C2A4E, 0x5B7D, 0x4C21, 0x9A, 0x3E, 0x1D, 0x44, 0x7B, 0x02, 0xC8, 0x51);
DEFINE_GUID(CLSID_KvGraphSource, 0x6F1C2A4F, 0x5B7D, 0x4C21, 0x9A, 0x3E, 0x1D, 0x44, 0x7B, 0x02, 0xC8, 0x51);

// A video media type with a VIDEOINFOHEADER (or VIDEOINFOHEADER2) block:
// biWidth width, biHeight height, the subtype's bit count (12 for YV12, IYUV
// and NV12, 16 for YUY2 and UYVY, else 32) and four-character code, the
// picture size as biSizeImage and sample size, rcSource/rcTarget empty. A
// size that describes no picture (a width of 0 or below, a height of 0) or
// whose bytes do not fit 31 bits gets biSizeImage 0 and variable-size samples.
CMediaType VideoType(const GUID& subtype, LONG width, LONG height, bool info2 = false,
                     REFERENCE_TIME avgTimePerFrame = 400000, DWORD interlaceFlags = 0);

// ---------------------------------------------------------------------------
// FilterGraph
// ---------------------------------------------------------------------------

// Owned by its creator (AddRef/Release only count). Filters join it and
// receive its event sink. State changes go downstream first.
class FilterGraph : public IFilterGraph, public IMediaEventSink {
public:
    FilterGraph();
    // Stops, disconnects every pin, takes every filter out of the graph.
    ~FilterGraph();
    FilterGraph(const FilterGraph&) = delete;
    FilterGraph& operator=(const FilterGraph&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IFilterGraph
    // Holds a reference and calls JoinFilterGraph. E_POINTER for null,
    // VFW_E_DUPLICATE_NAME for a name in use, S_FALSE for a filter already in.
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    // Disconnects the filter's pins (the graph must be stopped), leaves it.
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;  // E_NOTIMPL
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    // ppinOut->Connect(ppinIn, pmt): any type for null pmt.
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    // Breaks the pin's connection and connects the same two pins again with
    // the former type (or any when it no longer fits). Stopped graph only
    // (VFW_E_NOT_STOPPED).
    STDMETHODIMP Reconnect(IPin* ppin) override;
    // The pin's own Disconnect (one end only).
    STDMETHODIMP Disconnect(IPin* ppin) override;
    // A CSystemClock for every filter.
    STDMETHODIMP SetDefaultSyncSource() override;

    // IMediaEventSink: events are recorded.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    HRESULT Connect(IPin* ppinOut, IPin* ppinIn) { return ConnectDirect(ppinOut, ppinIn, nullptr); }
    // As Reconnect, with the given type (null: the former one, then any).
    HRESULT ReconnectWith(IPin* ppin, const AM_MEDIA_TYPE* pmt);

    // Downstream first. A failed Pause or Run stops the graph again and
    // returns the first failure.
    HRESULT Pause();
    HRESULT Run(REFERENCE_TIME tStart);
    // Run at the clock's present time (0 without a clock).
    HRESULT Run();
    // Stops every filter; the first failure is returned.
    HRESULT Stop();
    FILTER_STATE State();

    // Given to every filter (present and added later); null clears it.
    HRESULT SetSyncSource(IReferenceClock* pClock);
    // Counted reference, or null.
    IReferenceClock* GetSyncSource();

    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    std::vector<Event> Events();
    // True once an event with this code has arrived (within ms).
    bool WaitForEvent(LONG code, DWORD ms);
    void ClearEvents();

    // The filters in downstream-first order.
    std::vector<IBaseFilter*> DownstreamFirst();
    size_t FilterCount();

private:
    struct Member {
        IBaseFilter* filter;
        std::wstring name;
    };

    std::recursive_mutex m_lock;  // filter list, state, clock
    std::vector<Member> m_filters;
    FILTER_STATE m_state = State_Stopped;
    IReferenceClock* m_pClock = nullptr;

    std::mutex m_eventLock;
    std::condition_variable m_eventCv;
    std::vector<Event> m_events;
};

// ---------------------------------------------------------------------------
// SourceFilter
// ---------------------------------------------------------------------------

// One picture for SourceFilter::Push.
struct SourcePicture {
    std::vector<BYTE> bytes;
    bool hasTime = true;
    REFERENCE_TIME start = 0;
    bool hasStop = true;
    REFERENCE_TIME stop = 0;
    bool syncPoint = true;
    bool preroll = false;
    bool discontinuity = false;
    DWORD typeSpecificFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
    // Attached to the sample (copied) when set.
    std::optional<CMediaType> mediaType;
    // Deliver the sample through a wrapper that offers IMediaSample only.
    bool withoutSample2 = false;
    // With withoutSample2: the data length the wrapper claims (-1: the real one).
    LONG claimedLength = -1;
};

class SourceFilter;
class SourceSeeking;

// Where a seekable source stands (media time in 100 ns units).
struct SourcePositions {
    REFERENCE_TIME current = 0;
    REFERENCE_TIME stop = 0;
    double rate = 1.0;
};

// What a seekable source can do unless told otherwise.
inline constexpr DWORD kSourceSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                                    AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                                    AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

class SourceOutputPin : public CBaseOutputPin {
public:
    SourceOutputPin(SourceFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    ~SourceOutputPin() override;
    // Adds IMediaSeeking once the source is seekable.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    IMemAllocator* Allocator() { return m_pAllocator; }

private:
    SourceFilter* m_pSource;
    SourceSeeking* m_pSeeking = nullptr;  // owned; aggregated into the pin
};

// Offers a list of media types and pushes pictures from the caller's
// thread. Samples come from the allocator agreed at connection.
class SourceFilter : public CBaseFilter {
    friend class SourceOutputPin;

public:
    explicit SourceFilter(std::vector<CMediaType> types, REFCLSID clsid = CLSID_KvGraphSource);
    ~SourceFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    // Returns once a push in progress has finished, as a source's streaming
    // thread is stopped with it (the pins' decommit lets a push waiting for a
    // buffer go first).
    STDMETHODIMP Stop() override;
    IPin* OutputPin() { return m_pPin; }
    SourceOutputPin* Pin() { return m_pPin; }

    // Accept a type the list does not hold (default: only the listed ones).
    void SetAcceptAnyType(bool any);
    // Buffers asked for at connection: at least count, each at least size
    // bytes (0: the type's sample size or picture size).
    void SetBufferRequest(LONG count, LONG size);
    void SetMediaTypes(std::vector<CMediaType> types);

    // Gets a buffer (blocks while none is free), fills it and delivers it.
    // The downstream result, or the failure getting or filling the buffer
    // (VFW_E_BUFFER_OVERFLOW when the picture is larger than the buffer).
    HRESULT Push(const SourcePicture& picture);
    // Delivers a sample made by the caller (the caller keeps its reference).
    HRESULT PushSample(IMediaSample* pSample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Seeking. Once seekable, the pin offers IMediaSeeking over a clip of
    // this duration, in media time only (TIME_FORMAT_MEDIA_TIME), stop at the
    // end: the capabilities as given, CheckCapabilities narrowing to them,
    // GetAvailable 0 to the duration, no preroll, positions outside 0 to the
    // duration and rates of 0 or below refused (E_INVALIDARG). A SetPositions
    // that moves the current position while the filter is paused or running
    // restarts the stream there as a source does: BeginFlush, then (after a
    // push in progress) EndFlush and NewSegment(current, stop, rate)
    // downstream; AM_SEEKING_NoFlush leaves out the flush. The caller then
    // pushes the pictures from the new position.
    void SetSeekable(REFERENCE_TIME duration, DWORD capabilities = kSourceSeekingCapabilities);
    SourcePositions Positions();
    // SetPositions calls that moved the current position.
    int SeekCount();

private:
    friend class SourceSeeking;

    CCritSec m_csFilter;
    std::mutex m_pushLock;  // one push at a time
    std::mutex m_configLock;
    std::vector<CMediaType> m_types;
    bool m_acceptAny = false;
    LONG m_bufferCount = 2;
    LONG m_bufferSize = 0;
    bool m_seekable = false;
    REFERENCE_TIME m_duration = 0;
    DWORD m_seekingCaps = 0;
    SourcePositions m_positions;
    int m_seeks = 0;
    SourceOutputPin* m_pPin = nullptr;
};

// A sample that offers IMediaSample only, over another sample (forwarded)
// or on its own buffer. It can claim a data length other than the real one.
class PlainSample : public IMediaSample {
public:
    // Wraps inner (AddRef'd).
    explicit PlainSample(IMediaSample* inner, LONG claimedLength = -1);
    // Owns a zeroed buffer of size bytes.
    PlainSample(LONG size, LONG claimedLength);
    virtual ~PlainSample();
    PlainSample(const PlainSample&) = delete;
    PlainSample& operator=(const PlainSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL b) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL b) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    STDMETHODIMP SetActualDataLength(LONG l) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL b) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

private:
    std::atomic<LONG> m_cRef{1};
    IMediaSample* m_inner = nullptr;
    CMediaSample* m_own = nullptr;
    std::vector<BYTE> m_buffer;
    LONG m_claimed;
};

// ---------------------------------------------------------------------------
// SinkFilter
// ---------------------------------------------------------------------------

// What the sink saw of one sample.
struct ReceivedSample {
    HRESULT timeResult = S_OK;  // GetTime's result
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    bool hasSample2 = false;
    DWORD sampleFlags = 0;  // SampleProps
    DWORD typeSpecificFlags = 0;
    DWORD streamId = AM_STREAM_MEDIA;
    bool hasType = false;
    CMediaType type;
    LONG size = 0;
    LONG actual = 0;
    std::vector<BYTE> bytes;  // the first `actual` bytes
};

class SinkFilter;

class SinkInputPin : public CBaseInputPin, public IPinConnection {
    friend class SinkFilter;

public:
    SinkInputPin(SinkFilter* pFilter, CCritSec* pLock, HRESULT* phr);
    ~SinkInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Inactive() override;
    HRESULT BreakConnect() override;

    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveCanBlock() override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IPinConnection
    STDMETHODIMP DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP NotifyEndOfStream(HANDLE hNotifyEvent) override;
    STDMETHODIMP IsEndPin() override;
    STDMETHODIMP DynamicDisconnect() override;

private:
    SinkFilter* m_pSink;
};

// Records every sample, end of stream, flush and segment it receives.
class SinkFilter : public CBaseFilter {
    friend class SinkInputPin;

public:
    explicit SinkFilter(REFCLSID clsid = CLSID_KvGraphSink);
    ~SinkFilter() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin() { return m_pPin; }
    SinkInputPin* Pin() { return m_pPin; }

    // --- configuration (before connecting unless said otherwise) ---
    // Types the input accepts (default: every type with a major type).
    void SetAcceptPredicate(std::function<bool(const CMediaType&)> accept);
    // The code CheckMediaType gives for a refused type (default
    // VFW_E_TYPE_NOT_ACCEPTED).
    void SetRefusalCode(HRESULT hr);
    // Types the input pin offers (default none).
    void SetOfferedTypes(std::vector<CMediaType> types);
    // Offer an allocator of the pin's own (default) or none
    // (VFW_E_NO_ALLOCATOR).
    void SetOfferOwnAllocator(bool offer);
    // Requirements answered by GetAllocatorRequirements (default none).
    void SetAllocatorRequirements(std::optional<ALLOCATOR_PROPERTIES> props);
    // Expose IPinConnection on the pin and accept a new type from the pin
    // already connected, while running (default off).
    void SetDynamicReconnection(bool allow);
    // The next buffer handed out by the sink's own allocator carries this type.
    void AttachTypeToNextBuffer(const CMediaType& type);
    // Samples are answered with hr after they are recorded (S_OK accepts).
    void SetReceiveResult(HRESULT hr);
    // Keep a reference to every accepted sample until ReleaseHeldSamples (or
    // a stop or flush, unless keepAcrossStop).
    void SetHoldSamples(bool hold, bool keepAcrossStop = false);
    void ReleaseHeldSamples();
    size_t HeldSampleCount();
    // Called for each sample before it is recorded; its result, when not
    // S_OK, is returned without recording.
    void SetReceiveHook(std::function<HRESULT(IMediaSample*)> hook);
    // ReceiveCanBlock's answer (default S_FALSE).
    void SetReceiveCanBlock(HRESULT hr);

    // --- records ---
    std::vector<ReceivedSample> Samples();
    size_t SampleCount();
    bool WaitForSamples(size_t n, DWORD ms);
    int EndOfStreamCount();
    bool WaitForEndOfStream(DWORD ms);
    int BeginFlushCount();
    int EndFlushCount();
    int RefusedCount();  // samples the base checks refused
    int DynamicReconnectCount();
    std::vector<REFERENCE_TIME> SegmentStarts();
    // The allocator last given by NotifyAllocator (counted), and its flag.
    IMemAllocator* NotifiedAllocator();
    BOOL NotifiedReadOnly();
    void ClearRecords();

private:
    class TypeAttachingAllocator;

    void Record(IMediaSample* pSample, const AM_SAMPLE2_PROPERTIES& props, bool hasSample2);

    CCritSec m_csFilter;
    SinkInputPin* m_pPin = nullptr;

    std::mutex m_configLock;
    std::function<bool(const CMediaType&)> m_accept;
    HRESULT m_refusalCode = VFW_E_TYPE_NOT_ACCEPTED;
    std::vector<CMediaType> m_offered;
    bool m_offerAllocator = true;
    std::optional<ALLOCATOR_PROPERTIES> m_requirements;
    bool m_dynamic = false;
    HRESULT m_receiveResult = S_OK;
    bool m_hold = false;
    bool m_keepAcrossStop = false;
    std::function<HRESULT(IMediaSample*)> m_hook;
    HRESULT m_canBlock = S_FALSE;
    TypeAttachingAllocator* m_pOwnAllocator = nullptr;  // counted
    HANDLE m_eosEvent = nullptr;

    std::mutex m_recordLock;
    std::condition_variable m_recordCv;
    std::vector<ReceivedSample> m_samples;
    std::vector<IMediaSample*> m_held;
    int m_eos = 0;
    int m_beginFlush = 0;
    int m_endFlush = 0;
    int m_refused = 0;
    int m_dynamicReconnects = 0;
    std::vector<REFERENCE_TIME> m_segments;
    IMemAllocator* m_notified = nullptr;  // counted
    BOOL m_notifiedReadOnly = FALSE;
};

}  // namespace kv::graph
