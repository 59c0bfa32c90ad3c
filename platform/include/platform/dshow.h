// DirectShow base classes: filters, pins, the transform filter and its pins,
// pin and media type enumerators, the memory allocator and its samples, the
// output queue and reference clocks.
//
// The classes keep the member names and the virtual hooks DirectShow code
// overrides and calls (m_pLock, m_State, m_pClock, m_tStart, m_Connected,
// m_mt, m_pAllocator, m_pInputPin, m_bFlushing, CheckMediaType,
// DecideBufferSize, CompleteConnect, ...). Behaviour they add or pin down:
//
// - Pins are not counted on their own: AddRef/Release on a pin go to the
//   filter, and the filter deletes its pins.
// - Connect tries the peer's media types, then the pin's own (through the
//   virtual EnumMediaTypes), unless m_bTryMyTypesFirst; a failed attempt is
//   undone completely.
// - Disconnect is refused while the filter is not stopped.
// - Receive refuses a sample whose attached media type the pin does not
//   accept (VFW_E_INVALIDMEDIATYPE), and a sample whose data length exceeds
//   its buffer (VFW_E_BUFFER_OVERFLOW).
// - CTransformFilter's Stop undoes its Pause whether or not the pins are
//   still connected; a failed Pause leaves nothing started.
// - The allocator's GetBuffer blocks while no buffer is free; Decommit wakes
//   the waiters with VFW_E_NOT_COMMITTED and frees the memory when the last
//   outstanding sample comes back; every outstanding sample holds a
//   reference on its allocator.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com.h"
#include "platform/dshow_interfaces.h"
#include "platform/dshow_types.h"

class CBaseFilter;
class CBasePin;
class CBaseAllocator;
class CTransformFilter;
class CTransformInputPin;
class CTransformOutputPin;

// ---------------------------------------------------------------------------
// Enumerators
// ---------------------------------------------------------------------------

// Enumerates a filter's pins. Holds a reference on the filter. Answers
// VFW_E_ENUM_OUT_OF_SYNC once the filter's pin version has changed.
class CEnumPins : public IEnumPins {
public:
    // pEnumPins: the enumerator to clone (its position), or null.
    CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
    virtual ~CEnumPins();
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const;

    std::atomic<LONG> m_cRef{1};
    CBaseFilter* m_pFilter;
    int m_Position = 0;
    int m_PinCount = 0;
    LONG m_Version = 0;
};

// Enumerates the types a pin offers through its virtual GetMediaType.
// Holds a reference on the pin (and so on its filter).
class CEnumMediaTypes : public IEnumMediaTypes {
public:
    CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
    virtual ~CEnumMediaTypes();
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // Hands out CoTaskMem types (freed with DeleteMediaType). S_FALSE when
    // fewer than asked were left; E_INVALIDARG for cMediaTypes > 1 without
    // pcFetched; E_OUTOFMEMORY when a copy cannot be made and nothing was
    // handed out.
    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    BOOL AreWeOutOfSync() const;

    std::atomic<LONG> m_cRef{1};
    CBasePin* m_pPin;
    int m_Position = 0;
    LONG m_Version = 0;
};

// ---------------------------------------------------------------------------
// CBaseFilter
// ---------------------------------------------------------------------------
class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // pLock is the filter lock; it must outlive the filter (usually a member of
    // the derived class).
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
    CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN

    // IBaseFilter, IMediaFilter, IPersist, IAMovieSetup.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
    // Calls Inactive on every connected pin; the first failure is returned,
    // the state is Stopped in any case.
    STDMETHODIMP Stop() override;
    // From stopped: Active on every connected pin. On a failure the pins made
    // active are made inactive again, the state stays Stopped and the error
    // is returned.
    STDMETHODIMP Pause() override;
    // Pauses first when stopped; records tStart and calls Run on the
    // connected pins.
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;

    // Clock time minus the start time of the last Run; VFW_E_NO_CLOCK
    // without a clock.
    virtual HRESULT StreamTime(CRefTime& rtStream);

    BOOL IsActive() {
        const FILTER_STATE s = m_State.load();
        return s == State_Paused || s == State_Running ? TRUE : FALSE;
    }
    BOOL IsStopped() { return m_State.load() == State_Stopped ? TRUE : FALSE; }

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    // By pin id, which is the pin's name. VFW_E_NOT_FOUND when none matches.
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    // Keeps the graph pointer (not counted, as the graph owns the filter) and
    // the graph's IMediaEventSink when it has one.
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // Passes an event to the graph's event sink; E_NOTIMPL without one.
    HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    IFilterGraph* GetFilterGraph() { return m_pGraph; }
    // Asks the graph to reconnect the pin (with pmt, or its current type).
    HRESULT ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt);

    virtual LONG GetPinVersion() { return m_PinVersion.load(); }
    void IncrementPinVersion() { m_PinVersion.fetch_add(1); }

    virtual int GetPinCount() PURE;
    virtual CBasePin* GetPin(int n) PURE;

    // IAMovieSetup: S_FALSE when GetSetupData gives none.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;
    virtual LPAMOVIESETUP_FILTER GetSetupData() { return nullptr; }

protected:
    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;  // counted; written under m_pLock and m_csClock
    CRefTime m_tStart;                    // written under m_pLock and m_csClock
    CLSID m_clsid;
    CCritSec* m_pLock;
    WCHAR* m_pName = nullptr;  // the name given by JoinFilterGraph (owned)
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;  // not counted, as m_pGraph
    std::atomic<LONG> m_PinVersion{1};
    // Leaf lock for the clock and start time, which the streaming thread
    // reads through StreamTime while a state change may replace them.
    std::mutex m_csClock;
};

// ---------------------------------------------------------------------------
// CBasePin
// ---------------------------------------------------------------------------
class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
             PIN_DIRECTION dir);
    ~CBasePin() override;

    DECLARE_IUNKNOWN

    // IPin, IQualityControl.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    // Forward to the filter: pins live as long as it does.
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    // CheckMediaType with every failure answered as S_FALSE.
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override PURE;
    STDMETHODIMP EndFlush() override PURE;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // Disconnects without the state test (BreakConnect, release the peer).
    HRESULT DisconnectInternal();

    BOOL IsConnected() const { return m_Connected != nullptr ? TRUE : FALSE; }
    IPin* GetConnected() { return m_Connected; }
    BOOL IsStopped() { return m_pFilter->IsStopped(); }
    // The connection type. The reference is not guarded; CopyCurrentMediaType
    // takes a copy under the pin's type lock.
    CMediaType& CurrentMediaType() { return m_mt; }
    HRESULT CopyCurrentMediaType(CMediaType* pmt);
    PIN_DIRECTION GetDirection() const { return m_dir; }
    LPCWSTR Name() const { return m_pName; }
    REFERENCE_TIME CurrentStopTime() { return m_tStop; }
    REFERENCE_TIME CurrentStartTime() { return m_tStart; }
    double CurrentRate() { return m_dRate; }
    virtual LONG GetMediaTypeVersion() { return m_TypeVersion.load(); }
    void IncrementTypeVersion() { m_TypeVersion.fetch_add(1); }

    virtual HRESULT Active() { return NOERROR; }
    virtual HRESULT Inactive() {
        m_bRunTimeError = FALSE;
        return NOERROR;
    }
    virtual HRESULT Run(REFERENCE_TIME /*tStart*/) { return NOERROR; }

    // Connection hooks.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) PURE;
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The direction test: VFW_E_INVALID_DIRECTION for a peer of the same one.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT BreakConnect() { return NOERROR; }
    virtual HRESULT CompleteConnect(IPin* /*pReceivePin*/) { return NOERROR; }
    // The types the pin offers; the base offers none (VFW_S_NO_MORE_ITEMS).
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);

protected:
    virtual HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    virtual HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);

    WCHAR* m_pName;  // the pin's name and id (owned)
    IPin* m_Connected = nullptr;
    PIN_DIRECTION m_dir;
    CCritSec* m_pLock;
    std::atomic<BOOL> m_bRunTimeError{FALSE};
    bool m_bCanReconnectWhenActive = false;
    bool m_bTryMyTypesFirst = false;
    CBaseFilter* m_pFilter;
    IQualityControl* m_pQSink = nullptr;
    std::atomic<LONG> m_TypeVersion{1};
    CMediaType m_mt;
    // Leaf lock around m_mt for readers on other threads.
    std::mutex m_csMediaType;
    CRefTime m_tStart;
    CRefTime m_tStop;
    double m_dRate = 1.0;
};

// ---------------------------------------------------------------------------
// CBaseInputPin
// ---------------------------------------------------------------------------
class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN

    // Adds IMemInputPin.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    // The pin's allocator, a new CMemAllocator on first use.
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // No requirements (E_NOTIMPL).
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    // CheckStreaming, then SampleProps from the sample (IMediaSample2, or
    // synthesised), then the attached-type and length checks.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // Releases the allocator.
    HRESULT BreakConnect() override;
    // Decommits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Inactive() override;

    BOOL IsReadOnly() { return m_bReadOnly; }
    BOOL IsFlushing() { return m_bFlushing.load(); }
    // S_OK when a sample may be received: VFW_E_NOT_CONNECTED, S_FALSE while
    // flushing, VFW_E_WRONG_STATE when stopped, VFW_E_RUNTIME_ERROR after one.
    virtual HRESULT CheckStreaming();
    // Passes a quality message upstream.
    HRESULT PassNotify(Quality& q);
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // The properties of the sample being received (valid during Receive).
    AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

protected:
    IMemAllocator* m_pAllocator = nullptr;
    BOOL m_bReadOnly = FALSE;
    std::atomic<BOOL> m_bFlushing{FALSE};
    AM_SAMPLE2_PROPERTIES m_SampleProps{};
    // The type copy taken from a sample without IMediaSample2, kept until the
    // next sample so that SampleProps stays valid during the filter's work.
    AM_MEDIA_TYPE* m_pSynthesisedType = nullptr;
};

// ---------------------------------------------------------------------------
// CBaseOutputPin
// ---------------------------------------------------------------------------
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
    ~CBaseOutputPin() override;

    // DecideAllocator with the peer's IMemInputPin.
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Requirements of the peer (alignment 0 read as 1), then the peer's
    // allocator, else the pin's own (InitAllocator): DecideBufferSize, then
    // NotifyAllocator(FALSE).
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) PURE;
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
    // The allocator's GetBuffer; VFW_E_NO_ALLOCATOR without one.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                      DWORD dwFlags);
    // The peer's Receive; the caller keeps its reference.
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

    // Adds the peer's IMemInputPin (VFW_E_NO_TRANSPORT without it).
    HRESULT CheckConnect(IPin* pPin) override;
    // Decommits and releases the allocator, releases the peer's IMemInputPin.
    HRESULT BreakConnect() override;
    // Commits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Active() override;
    // Decommits the allocator; VFW_E_NO_ALLOCATOR without one.
    HRESULT Inactive() override;

    // Called on an output pin: E_UNEXPECTED.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

protected:
    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};

// ---------------------------------------------------------------------------
// CPosPassThru
// ---------------------------------------------------------------------------

// IMediaSeeking and IMediaPosition of a filter that does not seek by itself
// (a transform): every call goes on to the pin connected to pPin, the
// filter's input, whose answer and values come back unchanged. E_POINTER for
// a null out argument; E_NOTIMPL while pPin is not connected or its peer
// does not offer the interface. The object is usually aggregated into an
// output pin (pUnk), so it lives and counts as the pin does. IMediaPosition's
// IDispatch side offers no type information (count 0, E_NOTIMPL).
class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    DECLARE_IUNKNOWN
    // IMediaSeeking, IMediaPosition, IDispatch.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

protected:
    // The peer's interface (counted), or E_NOTIMPL.
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);
    HRESULT GetPeer(IMediaPosition** ppMP);

private:
    IPin* const m_pPin;  // not counted: the pin belongs to the same filter
};

// ---------------------------------------------------------------------------
// CTransformFilter and its pins
// ---------------------------------------------------------------------------
class CTransformInputPin : public CBaseInputPin {
    friend class CTransformFilter;

public:
    CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);

    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // The filter's CheckInputType, then (output connected) CheckTransform.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    // Also VFW_E_NOT_CONNECTED while the output pin is not connected.
    HRESULT CheckStreaming() override;

    // Receive lock, CBaseInputPin's Receive, the filter's Receive.
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    // Receive lock, CheckStreaming, the filter's EndOfStream.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    CTransformFilter* m_pTransformFilter;
};

class CTransformOutputPin : public CBaseOutputPin {
    friend class CTransformFilter;

public:
    CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr, LPCWSTR pName);
    ~CTransformOutputPin() override;

    // Adds IMediaSeeking and IMediaPosition: a CPosPassThru over the filter's
    // input pin, made on the first query and kept until the pin goes, so
    // that seeking downstream of the filter reaches the filter upstream.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // E_UNEXPECTED while the input is not connected.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    // The filter's AlterQuality, else passed upstream.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

protected:
    CTransformFilter* m_pTransformFilter;
    // The pass-through, owned; its outer unknown is this pin.
    CPosPassThru* m_pPosition = nullptr;
    std::mutex m_csPosition;  // leaf lock for making m_pPosition
};

class CTransformFilter : public CBaseFilter {
    friend class CTransformInputPin;
    friend class CTransformOutputPin;

public:
    CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid);
    // Deletes both pins.
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    // Creates the pins ("In", "Out") on first use unless the derived class
    // already has.
    CBasePin* GetPin(int n) override;

    // Filter lock; when stopped and both pins are connected, receive lock and
    // StartStreaming; then CBaseFilter's Pause. A failing Pause is undone.
    STDMETHODIMP Pause() override;
    // Filter lock, input Inactive, output allocator decommitted (so that a
    // sample waiting for a buffer lets go), receive lock, output Inactive,
    // StopStreaming (when streaming was started), Stopped.
    STDMETHODIMP Stop() override;

    // Overridable hooks.
    virtual HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut);
    virtual HRESULT CheckInputType(const CMediaType* mtIn) PURE;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) PURE;
    virtual HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) PURE;
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) PURE;
    virtual HRESULT StartStreaming() { return NOERROR; }
    virtual HRESULT StopStreaming() { return NOERROR; }
    virtual HRESULT AlterQuality(Quality /*q*/) { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION /*direction*/, const CMediaType* /*pmt*/) { return NOERROR; }
    virtual HRESULT CheckConnect(PIN_DIRECTION /*dir*/, IPin* /*pPin*/) { return NOERROR; }
    virtual HRESULT BreakConnect(PIN_DIRECTION /*dir*/) { return NOERROR; }
    virtual HRESULT CompleteConnect(PIN_DIRECTION /*direction*/, IPin* /*pReceivePin*/) { return NOERROR; }
    // Non-media samples go on unchanged; media samples through
    // InitializeOutputSample, Transform and the output pin's Deliver
    // (Transform's S_FALSE skips the sample).
    virtual HRESULT Receive(IMediaSample* pSample);
    // A buffer from the output allocator carrying the flags, type-specific
    // flags and times of the sample being received (SampleProps), not of
    // pSample; the media times come from pSample.
    virtual HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    BOOL m_bEOSDelivered = FALSE;
    BOOL m_bSampleSkipped = FALSE;
    BOOL m_bQualityChanged = FALSE;
    // True between a StartStreaming that succeeded and its StopStreaming.
    BOOL m_bStreamingStarted = FALSE;
    CCritSec m_csFilter;   // filter lock (m_pLock)
    CCritSec m_csReceive;  // receive lock
    CTransformInputPin* m_pInput = nullptr;
    CTransformOutputPin* m_pOutput = nullptr;
};

// ---------------------------------------------------------------------------
// Samples and allocators
// ---------------------------------------------------------------------------
class CMediaSample : public IMediaSample2 {
    friend class CBaseAllocator;
    friend class CMemAllocator;

public:
    // pAllocator null: a free-standing sample, deleted by its last Release.
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
    virtual ~CMediaSample();
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    // The last Release clears type, flags, type-specific flags and stream id
    // and hands the sample back to its allocator.
    STDMETHODIMP_(ULONG) Release() override;

    // Sets the buffer; E_INVALIDARG for a negative length.
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
    STDMETHODIMP_(LONG) GetSize() override;
    // S_OK; VFW_S_NO_STOP_TIME with the stop given as start + 1;
    // VFW_E_SAMPLE_TIME_NOT_SET with nothing written.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    // Null start clears both times; null stop sets the start only.
    STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    STDMETHODIMP IsSyncPoint() override;
    STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
    STDMETHODIMP IsPreroll() override;
    STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
    STDMETHODIMP_(LONG) GetActualDataLength() override;
    // VFW_E_BUFFER_OVERFLOW above the size, E_INVALIDARG below 0.
    STDMETHODIMP SetActualDataLength(LONG lActual) override;
    // S_FALSE without a type; else a new CoTaskMem copy.
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    // Null clears the type; a type sets AM_SAMPLE_TYPECHANGED.
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    STDMETHODIMP IsDiscontinuity() override;
    STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
    STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;

    // IMediaSample2. GetProperties copies up to cbProperties bytes.
    // SetProperties takes at least the fields up to pMediaType; a larger
    // block may not change the buffer, and lActual must fit it.
    STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

protected:
    void ClearForReuse();

    DWORD m_dwFlags = 0;  // AM_SAMPLE_* bits
    DWORD m_dwTypeSpecificFlags = 0;
    LPBYTE m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr;  // free list link
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    bool m_bMediaTimeValid = false;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    std::atomic<LONG> m_cRef{0};
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
    friend class CMediaSample;

public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE,
                   BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // E_POINTER, VFW_E_ALREADY_COMMITTED, VFW_E_BUFFERS_OUTSTANDING,
    // VFW_E_BADALIGN (alignment not a power of two), E_INVALIDARG (negative
    // or absurd counts and sizes); else stores the request and reports it.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    // VFW_E_SIZENOTSET before a usable SetProperties; cancels a pending
    // decommit.
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    // Blocks while none is free (VFW_E_TIMEOUT with AM_GBF_NOWAIT);
    // VFW_E_NOT_COMMITTED when not committed or decommitted meanwhile.
    STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                           DWORD dwFlags) override;
    // Takes back one of this allocator's samples (E_INVALIDARG for others).
    STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

    // Observers (tests, diagnostics).
    BOOL IsCommitted();
    BOOL IsDecommitInProgress();
    LONG FreeCount();
    LONG AllocatedCount();
    LONG WaitingCount();

protected:
    // Creates m_lCount samples of m_lSize bytes; called under m_lock.
    virtual HRESULT Alloc() PURE;
    // Deletes every sample and its memory; called under m_lock when all are
    // free.
    virtual void Free() PURE;
    // Adds a new sample to the free list (for Alloc).
    void AddFree(CMediaSample* pSample);

    std::mutex m_lock;
    std::condition_variable m_evFree;
    CMediaSample* m_pFreeList = nullptr;
    std::vector<CMediaSample*> m_samples;  // every sample in existence
    LONG m_lFree = 0;
    LONG m_lWaiting = 0;
    // Counts decommits, so that a waiter woken by one fails even when a
    // commit has followed before it ran.
    uint32_t m_decommits = 0;
    LONG m_lCount = 0;
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bSizeSet = FALSE;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;
};

// An allocator of one block of main memory cut into aligned buffers.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    // Rounds prefix + buffer up to the alignment and reports the buffer size
    // that gives.
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

    // Largest total the allocator will take (count x (size + prefix)).
    static constexpr int64_t kMaxTotalBytes = int64_t{1} << 32;

protected:
    HRESULT Alloc() override;
    void Free() override;

    void* m_pRaw = nullptr;
    LPBYTE m_pBuffer = nullptr;
};

// ---------------------------------------------------------------------------
// COutputQueue
// ---------------------------------------------------------------------------

// Delivers samples to an input pin, on a thread of its own when queueing.
// Every sample handed to Receive is consumed (delivered or released). A
// result other than S_OK from the downstream pin is latched: later samples
// are released undelivered and Receive answers the latched result, until
// Reset or a flush.
class COutputQueue : public CCritSec {
public:
    // pInputPin must offer IMemInputPin (else *phr = E_NOINTERFACE). bAuto:
    // queue only when the pin's ReceiveCanBlock says it blocks. Batching is
    // one sample at a time whatever lBatchSize says. *phr receives
    // E_OUTOFMEMORY when the thread cannot be started.
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = 10, DWORD dwPriority = THREAD_PRIORITY_NORMAL,
                 bool bFlushingOpt = false);
    // Stops the thread (queued samples are released, not delivered).
    ~COutputQueue();
    COutputQueue(const COutputQueue&) = delete;
    COutputQueue& operator=(const COutputQueue&) = delete;

    // Drops the queued samples, then the pin's BeginFlush.
    void BeginFlush();
    // Waits until the thread is idle, then the pin's EndFlush; clears the
    // latched result.
    void EndFlush();
    void EOS();
    void SendAnyway() {}
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed);
    // Waits until everything queued before it is handled, then clears the
    // latched result. Never call it on the queue's own thread.
    void Reset();
    BOOL IsIdle();

    // Called (on the queue thread, or in a flush or the destructor) for a
    // sample that carried a media type and was not accepted with S_OK by the
    // downstream pin, or was dropped before delivery, so the sender can send
    // the type again. The callback must only record the fact.
    typedef void (*PFN_TYPE_NOT_DELIVERED)(void* pContext);
    void SetTypeNotDeliveredCallback(PFN_TYPE_NOT_DELIVERED pfn, void* pContext);

    // The latched result (S_OK when none).
    HRESULT LastResult();

private:
    enum class ItemKind { kSample, kEndOfStream, kNewSegment, kReset };
    struct Item {
        ItemKind kind = ItemKind::kSample;
        IMediaSample* sample = nullptr;
        bool carriesType = false;
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        double rate = 1.0;
        uint64_t ticket = 0;
    };

    BOOL IsQueued() const { return m_bQueue; }
    // Appends under m_mutex; false when the list cannot grow (the item is
    // then not queued).
    bool Push(const Item& item);
    void ThreadProc();
    void Drop(Item& item);
    static bool SampleCarriesType(IMediaSample* pSample);
    void NotifyTypeNotDelivered();

    IPin* m_pPin = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
    BOOL m_bQueue = TRUE;

    std::mutex m_mutex;
    std::condition_variable m_evWork;  // items queued or terminate
    std::condition_variable m_evDone;  // an item handled / thread idle
    std::vector<Item> m_ring;
    size_t m_head = 0;
    size_t m_count = 0;
    bool m_bBusy = false;
    bool m_bTerminate = false;
    bool m_bFlushing = false;
    HRESULT m_hr = S_OK;
    uint64_t m_nextTicket = 1;
    uint64_t m_doneTicket = 0;
    PFN_TYPE_NOT_DELIVERED m_pfnTypeNotDelivered = nullptr;
    void* m_pTypeContext = nullptr;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------
// Reference clocks
// ---------------------------------------------------------------------------

// A clock over the monotonic system time, in 100 ns units. Advise
// requests are not supported (E_NOTIMPL).
class CSystemClock : public CUnknown, public IReferenceClock, public IPersist {
public:
    CSystemClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Never goes back.
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT hEvent,
                            DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HSEMAPHORE hSemaphore,
                                DWORD_PTR* pdwAdviseCookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR dwAdviseCookie) override;
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

protected:
    std::atomic<REFERENCE_TIME> m_lastTime{0};
};

// A clock whose time the owner sets (tests): GetTime returns the time last
// set.
class CManualClock : public CSystemClock {
public:
    CManualClock(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CSystemClock(pName, pUnk, phr) {}
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override;
    void SetTime(REFERENCE_TIME t) { m_time.store(t); }
    void Advance(REFERENCE_TIME dt) { m_time.fetch_add(dt); }

private:
    std::atomic<REFERENCE_TIME> m_time{0};
};
