// CKvFrameRate: the frame-rate conversion transform filter, its pins, its input allocator and the
// media-type enumerator of its output pin.
//
// Locks, outermost first:
//   m_csFilter   (CTransformFilter) state changes, connections, IKvFramerateConversion
//   m_csReceive  (CTransformFilter) per-picture work, end of flush
//   m_csSettings leaf: the conversion settings shared with the streaming thread,
//                `timelineStarted` and the statistics; never held while another lock is taken or
//                a peer is called
//   output pin's m_csOutputTypes  leaf: the list of offered output types
#pragma once

#include <atomic>
#include <vector>

#include <platform/com.h>
#include <platform/dshow.h>

#include "FrameRateRules.h"
#include "FrameRateTimeline.h"
#include "IKvFrameRate.h"

namespace mcfi {
struct McfiContext;
}
struct InterpolatorContext;
struct InterpolationOutcome;
struct InterpolationPair;
struct InterpolatedInstant;
struct FieldPair;
namespace kvframerate {
struct FieldSources;
struct Yv12Layout;
}  // namespace kvframerate
struct DeintInstance;

class CKvFrameRate;
class CFlexTransformOutputPin;

// Frame copy routine chosen by the output subtype. Returns S_OK when the picture was copied,
// E_FAIL when it could not be (a misfit layout or a buffer that is too small).
typedef HRESULT (*KvCopyFrameFn)(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                 const CMediaType* inType);

// ------------------------------------------------------------------------------------------------
// Media-type helpers shared by negotiation and streaming
// ------------------------------------------------------------------------------------------------

// The BITMAPINFOHEADER of a VIDEOINFOHEADER (at least 88 bytes) or VIDEOINFOHEADER2 (at least
// 112 bytes) format block; null for anything else.
const BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* pmt);
BITMAPINFOHEADER* GetBitmapInfoHeader(AM_MEDIA_TYPE* pmt);
// Visible picture size: rcSource clipped to the bitmap, or the bitmap when rcSource is empty.
void GetVideoSize(const AM_MEDIA_TYPE* pmt, LONG* width, LONG* height);
// Picture aspect ratio reduced by the greatest common divisor.
void GetPictureAspectRatio(const AM_MEDIA_TYPE* pmt, DWORD* x, DWORD* y);
DWORD GreatestCommonDivisor(DWORD a, DWORD b);
// TRUE when two accepted types differ in layout or picture size.
BOOL MediaTypesDiffer(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b);
// dwInterlaceFlags of a whole VIDEOINFOHEADER2 video type, else 0.
DWORD GetInterlaceFlags(const AM_MEDIA_TYPE* pmt);
// Bytes of a YV12 or YUY2 picture of the type's bitmap size (64-bit), 0 for any other type.
int64_t GetPictureBytes(const AM_MEDIA_TYPE* pmt);
// Class id of the filter that owns a pin, GUID_NULL when it cannot be told.
CLSID GetPinFilterClassId(IPin* pin);

// ------------------------------------------------------------------------------------------------
// Input allocator: never fewer than two buffers
// ------------------------------------------------------------------------------------------------
class CFrameRateMemAllocator : public CMemAllocator {
public:
    CFrameRateMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CFrameRateMemAllocator() override;

    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    STDMETHODIMP Decommit() override;
};

// ------------------------------------------------------------------------------------------------
// Media-type enumerator over its own copy of a type list
// ------------------------------------------------------------------------------------------------
class CEnumMediaTypesArray final : public IEnumMediaTypes {
public:
    // Null when the list cannot be copied. The new object holds one reference.
    static CEnumMediaTypesArray* Create(const std::vector<CMediaType>& types, LONG position = 0);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    CEnumMediaTypesArray() = default;
    ~CEnumMediaTypesArray() = default;

    std::vector<CMediaType> m_types;
    LONG m_position = 0;
    std::atomic<LONG> m_cRef{1};
};

// ------------------------------------------------------------------------------------------------
// Input pin
// ------------------------------------------------------------------------------------------------
class CFlexTransformInputPin : public CTransformInputPin, public IPinConnection {
public:
    CFlexTransformInputPin(LPCTSTR pObjectName, CKvFrameRate* pFilter, HRESULT* phr, LPCWSTR pName);
    ~CFlexTransformInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;

    // IPin
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EndOfStream() override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    // IPinConnection
    STDMETHODIMP DynamicQueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP NotifyEndOfStream(HANDLE hNotifyEvent) override;
    STDMETHODIMP IsEndPin() override;
    STDMETHODIMP DynamicDisconnect() override;

private:
    CKvFrameRate* const m_pKvFilter;
    std::atomic<HANDLE> endOfStreamEvent{nullptr};
};

// ------------------------------------------------------------------------------------------------
// Output pin
// ------------------------------------------------------------------------------------------------
class CFlexTransformOutputPin : public CTransformOutputPin {
public:
    CFlexTransformOutputPin(LPCTSTR pObjectName, CKvFrameRate* pFilter, HRESULT* phr, LPCWSTR pName);
    ~CFlexTransformOutputPin() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    // Consumes the caller's reference to the sample.
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;

    // Whether taking an output buffer waits for a free one (AM_GBF_NOWAIT when not).
    HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                              DWORD dwFlags) override;
    void SetBufferWait(bool wait) { bufferWait.store(wait); }
    void SetOutputTypeChanged(bool changed) { typeChanged.store(changed); }
    bool OutputTypeChanged() const { return typeChanged.load(); }
    HRESULT ResetOutputQueue();
    HRESULT ClearOutputTypes();
    HRESULT SetOutputTypes(std::vector<CMediaType>& types);  // takes the list's contents
    HRESULT QueryDownstreamAccept(const std::vector<CMediaType>& types);
    bool HasOutputQueue() const { return outputQueue != nullptr; }

    // Renegotiation with the same downstream pin while the filter is active.
    HRESULT ReconnectOutput();
    HRESULT AgreeOutputType(IPin* pReceivePin);
    HRESULT TryOutputTypes(IPin* pReceivePin, IEnumMediaTypes* pEnum);
    HRESULT AttemptOutputConnection(IPin* pReceivePin, const CMediaType* pmt);

private:
    friend class CKvFrameRate;
    // The queue's thread found that a sample carrying the output type was not taken.
    static void OnTypeNotDelivered(void* context);

    CCritSec m_csOutputTypes;
    std::vector<CMediaType> outputTypes;
    CKvFrameRate* const m_pKvFilter;
    std::atomic<bool> typeChanged{false};
    std::atomic<bool> bufferWait{true};
    COutputQueue* outputQueue = nullptr;
};

// ------------------------------------------------------------------------------------------------
// The filter
// ------------------------------------------------------------------------------------------------

using kvframerate::ConversionPath;

class CKvFrameRate : public CTransformFilter,
                     public ISpecifyPropertyPages,
                     public IKvFramerateConversion,
                     public IKvFramerateAutoConfig,
                     public ISplitScreenEffect,
                     public IKvFramerateStatistics {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    CKvFrameRate(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CKvFrameRate() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    LPAMOVIESETUP_FILTER GetSetupData() override;

    // Negotiation.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT BreakConnect(PIN_DIRECTION dir) override;
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;

    // Streaming.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT EndFlush() override;
    HRESULT InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // IKvFramerateConversion
    STDMETHODIMP SetAvgTimePerFrame(REFERENCE_TIME duration) override;
    STDMETHODIMP GetAvgTimePerFrame(REFERENCE_TIME* duration) override;
    STDMETHODIMP SetConversionMode(DWORD mode) override;
    STDMETHODIMP GetConversionMode(DWORD* mode) override;
    STDMETHODIMP SetConversionFlags(DWORD flags) override;
    STDMETHODIMP GetConversionFlags(DWORD* flags) override;

    // IKvFramerateAutoConfig
    STDMETHODIMP SetAutoConfig(BOOL enable) override;
    STDMETHODIMP GetAutoConfig(BOOL* enabled) override;

    // ISplitScreenEffect
    STDMETHODIMP SetSplitScreen(LONG value) override;
    STDMETHODIMP_(LONG) GetSplitScreen() override;

    // IKvFramerateStatistics
    STDMETHODIMP GetStatistics(KvFramerateStatistics* statistics) override;

    // Output type list.
    HRESULT AddOutputType(const CMediaType* pmt, std::vector<CMediaType>& list);
    HRESULT RebuildOutputTypes();
    // A new output type describing the pictures now delivered (free with DeleteMediaType), or
    // null when nothing changed.
    AM_MEDIA_TYPE* UpdateOutputType();

    // Disconnects the output pin and its peer and connects them again from the rebuilt type list.
    HRESULT ReconnectStoppedOutput();

    CFlexTransformInputPin* InputPin() const;
    CFlexTransformOutputPin* OutputPin() const;

    // The settings as one consistent set, read under the settings lock.
    struct Settings {
        bool autoConfig;
        bool conversionEnabled;
        bool motionCompensated;
        REFERENCE_TIME targetFrameDuration;
        LONG rateNumerator;
        LONG rateDenominator;
        DWORD conversionFlags;
        LONG splitScreen;
    };
    Settings ReadSettings();

    // Applies a target duration and the Standard mode found by the automatic configuration, as
    // the setters would but without the filter lock (the caller holds the receive lock). A
    // duration outside the range the timelines can serve configures nothing and gives false.
    bool ApplyAutoConfiguration(REFERENCE_TIME duration);

    // The rate fraction of a target frame duration (already clamped into the range of
    // FrameRateRules.h).
    static void RateFromDuration(REFERENCE_TIME duration, LONG* numerator, LONG* denominator);

    // Picture copy routines chosen for the output subtype.
    static HRESULT CopyFrameYV12(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                 const CMediaType* inType);
    static HRESULT CopyFrameYUY2(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                 const CMediaType* inType);

    // Releases the held picture, the half-built output picture and every engine; with clear the
    // timeline and the rest of the streaming state start over.
    void ResetStreamingState(bool clear);

    // Conversion paths; the caller holds the receive lock.
    HRESULT FrameStandard(IMediaSample* pSample);
    HRESULT FrameInterpolate(IMediaSample* pSample);
    HRESULT FieldStandard(IMediaSample* pSample);
    HRESULT FieldInterpolate(IMediaSample* pSample);

    // Streaming helpers shared by the paths (receive lock held).
    // Copies a picture into a new output sample, stamps it (when setTimes) and delivers it; a
    // copy that cannot be made releases the sample and gives E_FAIL.
    HRESULT EmitCopy(IMediaSample* picture, bool setTimes, REFERENCE_TIME start, REFERENCE_TIME stop);
    // Hands a non-media sample on unchanged; consumes one reference.
    HRESULT PassOn(IMediaSample* sample);
    // The automatic configuration from the input's frame rate.
    HRESULT AutoConfigure(REFERENCE_TIME start);
    // Makes sample (or nothing) the held picture and records its layout.
    void HoldSample(IMediaSample* sample);
    bool HeldMatchesInput() const;
    // Destroys the deinterlacer and the field engine.
    void ReleaseFieldEngines();

    // Steps of FrameInterpolate.
    // Takes the shared timeline over in frames; the picture that starts it fixes the origin.
    void ContinueFrameTimeline(REFERENCE_TIME start);
    // Makes sure of the progressive context for pictures of w x h and the engine "Highspeed
    // Conversion" chooses, and of a held picture; E_FAIL when the context cannot be made.
    HRESULT EnsureInterpolator(IMediaSample* pSample, int32_t w, int32_t h);
    // Measures the first input gap and evens out a 3:2 cadence for the motion-compensated engine.
    void MeasureInputGap(REFERENCE_TIME* sh, REFERENCE_TIME* sc);
    // Decides whether the filter is late on this pair and skips the instants it then leaves out;
    // returns how many, which the kept instant's stamp covers.
    uint64_t SkipLateInstants(const InterpolationPair& pair);
    // Computes, stamps and delivers the output pictures of every frame slot before the new
    // picture, from the current one on; the first is stamped from `skipped` slots before it.
    HRESULT EmitInterpolatedInstants(const InterpolationPair& pair, uint64_t skipped);
    // An output sample for an instant of the pair and the planes it is written into; with `wait`
    // false only a buffer the allocator has free at once (else VFW_E_TIMEOUT).
    HRESULT TakeInterpolatedSample(const InterpolationPair& pair, bool wait, IMediaSample** sample,
                                   InterpolatedInstant* instant);
    // Adds an output picture of the path to the statistics.
    void CountInterpolated(const InterpolationOutcome& made, bool delivered);

    // Steps of the field paths.
    // Makes sure of a deinterlacer for pictures of w x h and the method; a change of either lets
    // go of the held and the half-built picture. E_FAIL when it cannot be made.
    HRESULT EnsureDeinterlacer(int32_t w, int32_t h, uint32_t method);
    // Has the deinterlacer write the lines of the output field around the source field, which is
    // the held picture's second field or the new picture's first.
    void SynthesiseField(const kvframerate::FieldSources& src, bool fromHeld, const kvframerate::Yv12Layout& out,
                         int32_t tff);
    // Makes sure of the field engine for pictures of w x h; E_FAIL when it cannot be made.
    HRESULT EnsureFieldEngine(int32_t w, int32_t h);
    // Writes the output field at instant t from the field pair around it: interpolated, or a
    // copy of the earlier field when the two lie more than one output picture apart.
    void InterpolateField(const FieldPair& pair, REFERENCE_TIME t, const kvframerate::Yv12Layout& out, int32_t parity,
                          int32_t w);

    // Guards the conversion settings below (except the atomics), `timelineStarted` and
    // `statistics`.
    CCritSec m_csSettings;
    // What the progressive Interpolate path made since streaming started.
    KvFramerateStatistics statistics{};

    // ---- Settings ----
    std::atomic<KvCopyFrameFn> copyFrame{nullptr};
    std::atomic<bool> autoConfig{false};
    bool conversionEnabled = false;
    bool motionCompensated = false;
    REFERENCE_TIME targetFrameDuration = kvframerate::kNewFilterFrameDuration;
    LONG rateNumerator = kvframerate::TimelineRateFor(kvframerate::kNewFilterFrameDuration).numerator;
    LONG rateDenominator = kvframerate::TimelineRateFor(kvframerate::kNewFilterFrameDuration).denominator;
    std::atomic<DWORD> conversionFlags{0};
    std::atomic<LONG> splitScreen{0};

    // ---- Streaming state (receive lock) ----
    // What the sample being received brought along.
    struct SampleIntake {
        DWORD sampleCount = 0;  // media samples received since streaming started
        REFERENCE_TIME firstSampleStart = 0;
        // The previous media sample's start time on the current timeline, against which a break
        // in the input times shows; none after a clearing reset (a flush, an end of stream).
        REFERENCE_TIME lastSampleStart = 0;
        bool lastSampleKnown = false;
        // The filter had a reference clock at the last media sample.
        bool clockAvailable = false;
        // The settings as read for the sample being received, claimed together with the start
        // of the timeline under m_csSettings, so that no setter slips in between.
        Settings streamSettings{};
    };
    // The previous input picture of the path, with its layout, so that a type change under it
    // is noticed.
    struct HeldPicture {
        IMediaSample* heldSample = nullptr;
        GUID heldSubtype = GUID_NULL;
        LONG heldWidth = 0;
        LONG heldHeight = 0;
    };
    // The progressive interpolation context and what the frame Interpolate path keeps beside it.
    struct InterpolationState {
        InterpolatorContext* interpolator = nullptr;
        REFERENCE_TIME measuredInputDuration = 0;
        // The "Highspeed Conversion" choice with which `interpolator` was created.
        bool interpolatorUsesMcfi = false;
        LONG cadenceCountdown = 0;
        LONG cadenceState = 0;  // 0, 2 or 3
    };
    // The field paths' deinterlacer and engine, and the output picture they build across input
    // pictures until its second field is written.
    struct FieldState {
        DeintInstance* deinterlacer = nullptr;
        DWORD deintMethod = 0;
        mcfi::McfiContext* fieldEngine = nullptr;
        LONG fieldStride = 0;
        LONG fieldWidth = 0;
        LONG fieldHeight = 0;
        LONG fieldOrder = -1;  // 1 top field first, 0 bottom field first, -1 not yet known
        IMediaSample* pendingOutput = nullptr;
        BYTE* pendingBuffer = nullptr;
        LONG pendingStride = 0;
        // The top field of pendingOutput was copied from a top input field, row for row.
        bool pendingTopCopied = false;
        // pendingOutput is to be discarded instead of delivered.
        bool suppressDelivery = false;
    };
    // Every reset of the streaming state releases the pictures and engines held here; a clearing
    // reset also returns the timeline, the interpolation and the field state to these initial
    // values and forgets the previous picture's start. The intake counts restart only with
    // streaming.
    SampleIntake intake;
    kvframerate::OutputTimeline timeline;
    HeldPicture held;
    InterpolationState interpolation;
    FieldState field;

private:
    friend class CFlexTransformInputPin;
    friend class CFlexTransformOutputPin;

    // State test of the rate and mode setters; call with the filter lock and m_csSettings held.
    bool StreamStarted() const;
    template <class Store>
    HRESULT ChangeRateOrMode(Store store);
    HRESULT StoreFrameDuration(REFERENCE_TIME duration);
};
