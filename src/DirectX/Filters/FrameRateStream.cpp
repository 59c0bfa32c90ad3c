// CKvFrameRate's streaming side: sample intake, the pass-through of the None
// mode, the picture copies, the streaming state and its resets, and the
// Standard frame path.
#include "FrameRateStream.h"

#include <platform/int128.h>

#include "FrameRateTimeline.h"
#include "KvFrameRate.h"

// ------------------------------------------------------------------------------------------------
// Helpers
// ------------------------------------------------------------------------------------------------

namespace kvframerate {

void ReadSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    REFERENCE_TIME a = 0, b = 0;
    const HRESULT hr = sample->GetTime(&a, &b);
    if (hr == VFW_S_NO_STOP_TIME) {
        b = a == INT64_MAX ? a : a + 1;
    } else if (FAILED(hr)) {
        a = 0;
        b = 0;
    }
    *start = a;
    *stop = b;
}

PictureView ViewOfSample(IMediaSample* sample, const AM_MEDIA_TYPE* type) {
    PictureView v;
    const BITMAPINFOHEADER* bmi = type != nullptr ? GetBitmapInfoHeader(type) : nullptr;
    BYTE* data = nullptr;
    if (bmi == nullptr || sample == nullptr || FAILED(sample->GetPointer(&data)) || data == nullptr) return v;
    if (bmi->biHeight == INT32_MIN) return v;
    v.yv12 = type->subtype == MEDIASUBTYPE_YV12;
    v.width = bmi->biWidth;
    v.height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    v.data = data;
    const LONG size = sample->GetSize();
    v.size = size > 0 ? static_cast<size_t>(size) : 0;
    return v;
}

bool SamePictureLayout(const GUID& subtypeA, LONG widthA, LONG heightA, const AM_MEDIA_TYPE* type) {
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(type);
    if (bmi == nullptr) return false;
    const LONG h = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    return type->subtype == subtypeA && bmi->biWidth == widthA && h == heightA;
}

Yv12Layout Yv12LayoutAt(uint8_t* buffer, int32_t stride, int32_t height) {
    Yv12Layout p;
    p.stride = stride;
    p.height = height;
    if (buffer == nullptr) return p;
    const ptrdiff_t luma = static_cast<ptrdiff_t>(stride) * height;
    const ptrdiff_t chroma = static_cast<ptrdiff_t>(stride >> 1) * (height >> 1);
    p.y = buffer;
    p.v = buffer + luma;
    p.u = buffer + luma + chroma;
    return p;
}

uint8_t* SampleBufferHolding(IMediaSample* sample, uint64_t bytes) {
    BYTE* data = nullptr;
    if (sample == nullptr || bytes == 0 || FAILED(sample->GetPointer(&data)) || data == nullptr) return nullptr;
    const LONG size = sample->GetSize();
    if (size <= 0 || static_cast<uint64_t>(size) < bytes) return nullptr;
    return data;
}

REFERENCE_TIME SampleStartTime(IMediaSample* sample) {
    REFERENCE_TIME start = 0, stop = 0;
    ReadSampleTimes(sample, &start, &stop);
    return start;
}

bool BitmapPictureSize(const AM_MEDIA_TYPE* type, int32_t* width, int32_t* height) {
    const BITMAPINFOHEADER* bmi = type != nullptr ? GetBitmapInfoHeader(type) : nullptr;
    if (bmi == nullptr || bmi->biHeight == INT32_MIN) return false;
    *width = bmi->biWidth;
    *height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    return true;
}

bool InputPictureSize(CKvFrameRate& filter, int32_t* width, int32_t* height) {
    CFlexTransformInputPin* in = filter.InputPin();
    return in != nullptr && BitmapPictureSize(&in->CurrentMediaType(), width, height);
}

}  // namespace kvframerate

namespace {

using kvframerate::TimeGap;

// A picture fills a frame slot that starts less than two thirds of a target period before it;
// one that starts later than that leaves the slot to the held picture.
REFERENCE_TIME SlotThreshold(REFERENCE_TIME targetFrameDuration) { return (2 * targetFrameDuration) / 3; }

HRESULT CopyFrame(IMediaSample* out, IMediaSample* in, const CMediaType* outType, const CMediaType* inType,
                  const GUID& subtype) {
    if (out == nullptr || in == nullptr || outType == nullptr || inType == nullptr) return E_FAIL;
    // The two sides must carry the layout this routine copies; anything else would read the
    // input with the output's plane arithmetic.
    if (inType->subtype != subtype || outType->subtype != subtype) return E_FAIL;
    const kvframerate::PictureView o = kvframerate::ViewOfSample(out, outType);
    const kvframerate::PictureView i = kvframerate::ViewOfSample(in, inType);
    int32_t length = 0;
    if (!kvframerate::CopyPicture(o, i, &length)) return E_FAIL;
    out->SetActualDataLength(length);
    return S_OK;
}

bool HasVideoInfoFormat(const AM_MEDIA_TYPE& mt) {
    return (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat != nullptr) ||
           (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat != nullptr);
}

// AvgTimePerFrame sits at the same offset in both video format blocks.
REFERENCE_TIME* AvgTimePerFrameOf(AM_MEDIA_TYPE& mt) {
    if (!HasVideoInfoFormat(mt)) return nullptr;
    return &reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

REFERENCE_TIME AvgTimePerFrameOf(const AM_MEDIA_TYPE& mt) {
    return HasVideoInfoFormat(mt) ? reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame : 0;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Copy routines
// ------------------------------------------------------------------------------------------------

HRESULT CKvFrameRate::CopyFrameYV12(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                    const CMediaType* inType) {
    return CopyFrame(out, in, outType, inType, MEDIASUBTYPE_YV12);
}

HRESULT CKvFrameRate::CopyFrameYUY2(IMediaSample* out, IMediaSample* in, const CMediaType* outType,
                                    const CMediaType* inType) {
    return CopyFrame(out, in, outType, inType, MEDIASUBTYPE_YUY2);
}

// ------------------------------------------------------------------------------------------------
// Interlace decision
// ------------------------------------------------------------------------------------------------

bool IsSampleInterlaced(IMediaSample* sample, const CMediaType* inputType) {
    const DWORD f = GetInterlaceFlags(inputType);
    // Interlaced and bob only or weave only: every picture is. Bob or weave (display mode 0xC0
    // included): the sample decides.
    constexpr DWORD kInterlacedBobOrWeave = AMINTERLACE_IsInterlaced | AMINTERLACE_DisplayModeBobOrWeave;
    if ((f & kInterlacedBobOrWeave) == AMINTERLACE_IsInterlaced) return true;
    if ((f & kInterlacedBobOrWeave) != kInterlacedBobOrWeave) return false;
    // Bob or weave: the sample says which.
    IMediaSample2* sample2 = nullptr;
    if (sample == nullptr || FAILED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2))) ||
        sample2 == nullptr)
        return false;
    AM_SAMPLE2_PROPERTIES props = {};
    const HRESULT hr = sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
    sample2->Release();
    return SUCCEEDED(hr) && (props.dwTypeSpecificFlags & AM_VIDEO_FLAG_WEAVE) == 0;
}

void GetFieldInfo(const CMediaType* inputType, const AM_SAMPLE2_PROPERTIES* props, LONG* interlaced,
                  LONG* topFieldFirst) {
    if (interlaced != nullptr) *interlaced = 0;
    if (topFieldFirst != nullptr) *topFieldFirst = 0;
    if (props == nullptr || inputType == nullptr) return;
    const DWORD f = GetInterlaceFlags(inputType);
    if ((f & AMINTERLACE_IsInterlaced) == 0) return;
    const bool weave = (props->dwTypeSpecificFlags & AM_VIDEO_FLAG_WEAVE) != 0;
    const bool field1First = (props->dwTypeSpecificFlags & AM_VIDEO_FLAG_FIELD1FIRST) != 0;
    switch (f & AMINTERLACE_DisplayModeMask) {
    case AMINTERLACE_DisplayModeBobOnly:
        if (interlaced != nullptr) *interlaced = 1;
        if (topFieldFirst != nullptr) *topFieldFirst = field1First ? 1 : 0;
        break;
    case AMINTERLACE_DisplayModeBobOrWeave:
        if (interlaced != nullptr) *interlaced = weave ? 0 : 1;
        if (topFieldFirst != nullptr) *topFieldFirst = field1First ? 1 : 0;
        break;
    default:
        break;
    }
}

// ------------------------------------------------------------------------------------------------
// Streaming state
// ------------------------------------------------------------------------------------------------

void CKvFrameRate::ResetStreamingState(bool clear) {
    // Every caller may come from another thread than the streaming one (a reconnection of the
    // input, a stop): the state belongs to the receive lock, which is recursive.
    CAutoLock receive(&m_csReceive);
    if (held.heldSample != nullptr) held.heldSample->Release();
    held = HeldPicture{};
    DestroyInterpolator(interpolation.interpolator);
    interpolation.interpolator = nullptr;
    if (field.pendingOutput != nullptr) field.pendingOutput->Release();
    field.pendingOutput = nullptr;
    field.pendingBuffer = nullptr;
    ReleaseFieldEngines();
    if (!clear) return;
    // The next picture starts a new timeline (after a flush, a seek): no jump is measured
    // against a picture before it.
    intake.lastSampleStart = 0;
    intake.lastSampleKnown = false;
    {
        // timelineStarted is also the setters' test of a started stream.
        CAutoLock settings(&m_csSettings);
        timeline = kvframerate::OutputTimeline{};
    }
    interpolation = InterpolationState{};
    field = FieldState{};
}

HRESULT CKvFrameRate::StartStreaming() {
    ResetStreamingState(true);
    intake.sampleCount = 0;
    intake.firstSampleStart = 0;
    {
        CAutoLock settings(&m_csSettings);
        statistics = KvFramerateStatistics{};
    }
    return CTransformFilter::StartStreaming();
}

HRESULT CKvFrameRate::StopStreaming() {
    ResetStreamingState(true);
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    OutputPin()->ResetOutputQueue();
    return CTransformFilter::StopStreaming();
}

HRESULT CKvFrameRate::EndOfStream() {
    ResetStreamingState(true);
    return CTransformFilter::EndOfStream();
}

HRESULT CKvFrameRate::EndFlush() {
    {
        CAutoLock lock(&m_csReceive);
        ResetStreamingState(true);
    }
    return CTransformFilter::EndFlush();
}

// ------------------------------------------------------------------------------------------------
// Output samples
// ------------------------------------------------------------------------------------------------

HRESULT CKvFrameRate::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample) {
    CheckPointer(ppOutSample, E_POINTER);
    *ppOutSample = nullptr;
    HRESULT hr = CTransformFilter::InitializeOutputSample(pSample, ppOutSample);
    if (FAILED(hr)) return hr;
    if (m_pOutput == nullptr || m_pInput == nullptr) {
        (*ppOutSample)->Release();
        *ppOutSample = nullptr;
        return E_UNEXPECTED;
    }
    // A format the downstream allocator attached becomes the output type, if the pictures fit it.
    AM_MEDIA_TYPE* attached = nullptr;
    if ((*ppOutSample)->GetMediaType(&attached) == S_OK && attached != nullptr) {
        CMediaType mt(*attached);
        DeleteMediaType(attached);
        if (CheckTransform(&m_pInput->CurrentMediaType(), &mt) != S_OK) {
            (*ppOutSample)->Release();
            *ppOutSample = nullptr;
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        OutputPin()->SetMediaType(&mt);
    }
    if (AM_MEDIA_TYPE* changed = UpdateOutputType()) {
        CMediaType mt(*changed);
        DeleteMediaType(changed);
        if (CheckTransform(&m_pInput->CurrentMediaType(), &mt) != S_OK) {
            (*ppOutSample)->Release();
            *ppOutSample = nullptr;
            return VFW_E_TYPE_NOT_ACCEPTED;
        }
        OutputPin()->SetMediaType(&mt);
        OutputPin()->SetOutputTypeChanged(true);
    }
    return S_OK;
}

HRESULT CKvFrameRate::EmitCopy(IMediaSample* picture, bool setTimes, REFERENCE_TIME start, REFERENCE_TIME stop) {
    IMediaSample* out = nullptr;
    HRESULT hr = InitializeOutputSample(picture, &out);
    if (FAILED(hr)) return hr;
    const KvCopyFrameFn copy = copyFrame.load();
    if (copy == nullptr || FAILED(copy(out, picture, &m_pOutput->CurrentMediaType(), &m_pInput->CurrentMediaType()))) {
        // Never deliver a picture that was not written.
        out->Release();
        return E_FAIL;
    }
    if (setTimes) out->SetTime(&start, &stop);
    return OutputPin()->Deliver(out);
}

HRESULT CKvFrameRate::PassOn(IMediaSample* sample) {
    // Control samples go out unchanged: they carry no picture, so they neither take a pending
    // output type along nor clear it.
    CFlexTransformOutputPin* out = OutputPin();
    if (out == nullptr) {
        sample->Release();
        return E_UNEXPECTED;
    }
    if (out->outputQueue != nullptr) return out->outputQueue->Receive(sample);
    IMemInputPin* peer = out->m_pInputPin;
    if (peer == nullptr) {
        sample->Release();
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT hr = peer->Receive(sample);
    sample->Release();
    return hr;
}

// ------------------------------------------------------------------------------------------------
// Receive
// ------------------------------------------------------------------------------------------------

HRESULT CKvFrameRate::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (m_pInput == nullptr || m_pOutput == nullptr) return E_UNEXPECTED;

    const AM_SAMPLE2_PROPERTIES* props = m_pInput->SampleProps();
    if (props != nullptr && props->dwStreamId != AM_STREAM_MEDIA) {
        pSample->AddRef();
        return PassOn(pSample);
    }

    intake.sampleCount += 1;
    REFERENCE_TIME start = 0, stop = 0;
    kvframerate::ReadSampleTimes(pSample, &start, &stop);
    if (intake.sampleCount == 1) intake.firstSampleStart = start;
    // A jump in the input times that no picture duration explains ends the timeline as an end of
    // stream would: the held picture and every engine go, and this sample starts a new timeline
    // at its own start time. Only a picture of the same timeline counts as the previous one.
    const bool timelineBreak = intake.lastSampleKnown && kvframerate::IsTimelineBreak(intake.lastSampleStart, start);
    if (timelineBreak) ResetStreamingState(true);
    intake.lastSampleStart = start;
    intake.lastSampleKnown = true;

    // A format change travelling with the sample: the input pin has already checked it.
    AM_MEDIA_TYPE* attached = nullptr;
    if (pSample->GetMediaType(&attached) == S_OK && attached != nullptr) {
        CMediaType mt(*attached);
        DeleteMediaType(attached);
        m_pInput->SetMediaType(&mt);
    }

    CRefTime now;
    intake.clockAvailable = SUCCEEDED(StreamTime(now));

    Settings s = ReadSettings();
    if (s.autoConfig && !s.conversionEnabled) {
        HRESULT hr = AutoConfigure(start);
        if (hr != S_OK) return hr;
    }

    const CMediaType& inputType = m_pInput->CurrentMediaType();
    const bool interlaced = IsSampleInterlaced(pSample, &inputType);
    const bool yv12 = inputType.subtype == MEDIASUBTYPE_YV12;

    // One consistent picture of the settings for this sample, and the start of the timeline
    // claimed in the same step, so that a setter cannot slip in between.
    bool startsTimeline = false;
    bool noRoom = false;
    {
        CAutoLock settings(&m_csSettings);
        s = ReadSettings();
        if (s.conversionEnabled) {
            // Slots near the end of the time range could only be stamped cut off there, and the
            // loops could never pass them: such a picture is refused before it claims anything.
            // Only the Standard frame path places slots by the stop time.
            const bool byStop = !yv12 || (!s.motionCompensated && !interlaced);
            const bool refresh = (s.conversionFlags & KVFR_FLAG_SPECIFY_REFRESH_RATE) != 0;
            const REFERENCE_TIME latest = byStop && stop > start ? stop : start;
            noRoom = !kvframerate::LeavesRoomForSlots(latest, s.rateNumerator, s.rateDenominator, refresh);
        }
        if (s.conversionEnabled && !noRoom && !timeline.timelineStarted) {
            timeline.timelineStarted = true;
            startsTimeline = true;
        }
    }
    if (noRoom) return E_INVALIDARG;
    // After a break the new timeline starts at the sample even under "Align Timeline": an origin
    // of 0 would fill every slot from 0 up to the jumped-to time.
    if (timelineBreak) s.conversionFlags &= ~static_cast<DWORD>(KVFR_FLAG_ALIGN_TIMELINE);
    intake.streamSettings = s;
    timeline.rate.numerator = s.rateNumerator;
    timeline.rate.denominator = s.rateDenominator;
    timeline.rate.oneFieldPerPeriod = (s.conversionFlags & KVFR_FLAG_SPECIFY_REFRESH_RATE) != 0;
    timeline.timelineStarting = startsTimeline;

    if (!s.conversionEnabled) {
        timeline.timelineStarting = false;
        // The output sample already carries the input's own times and flags.
        return EmitCopy(pSample, false, 0, 0);
    }

    HRESULT hr;
    if (!yv12) {
        hr = FrameStandard(pSample);
    } else if (s.motionCompensated) {
        hr = interlaced ? FieldInterpolate(pSample) : FrameInterpolate(pSample);
    } else {
        hr = interlaced ? FieldStandard(pSample) : FrameStandard(pSample);
    }
    timeline.timelineStarting = false;
    return hr;
}

HRESULT CKvFrameRate::AutoConfigure(REFERENCE_TIME start) {
    REFERENCE_TIME d = AvgTimePerFrameOf(static_cast<const AM_MEDIA_TYPE&>(m_pInput->CurrentMediaType()));
    if (d == 0) {
        if (intake.sampleCount != 2) return S_OK;
        const kv::Int128 gap = TimeGap(start, intake.firstSampleStart);
        d = gap > INT64_MAX ? INT64_MAX : static_cast<REFERENCE_TIME>(gap);
    }
    if (d <= 0) return S_OK;
    // Only a duration the timelines can be built on configures anything.
    if (!ApplyAutoConfiguration(d)) return S_OK;
    if (m_pOutput == nullptr) return E_UNEXPECTED;
    CMediaType outputType(m_pOutput->CurrentMediaType());
    if (REFERENCE_TIME* avg = AvgTimePerFrameOf(outputType)) *avg = d;
    OutputPin()->SetMediaType(&outputType);
    OutputPin()->SetOutputTypeChanged(true);
    return S_OK;
}

// ------------------------------------------------------------------------------------------------
// Standard frame path
// ------------------------------------------------------------------------------------------------

void CKvFrameRate::HoldSample(IMediaSample* sample) {
    if (sample != nullptr) sample->AddRef();
    if (held.heldSample != nullptr) held.heldSample->Release();
    held.heldSample = sample;
    held.heldSubtype = GUID_NULL;
    held.heldWidth = 0;
    held.heldHeight = 0;
    if (sample == nullptr || m_pInput == nullptr) return;
    const CMediaType& type = m_pInput->CurrentMediaType();
    if (const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(&type)) {
        held.heldSubtype = type.subtype;
        held.heldWidth = bmi->biWidth;
        held.heldHeight = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    }
}

bool CKvFrameRate::HeldMatchesInput() const {
    if (held.heldSample == nullptr || m_pInput == nullptr) return false;
    return kvframerate::SamePictureLayout(held.heldSubtype, held.heldWidth, held.heldHeight,
                                          &m_pInput->CurrentMediaType());
}

HRESULT CKvFrameRate::FrameStandard(IMediaSample* pSample) {
    const Settings& s = intake.streamSettings;
    REFERENCE_TIME start = 0, stop = 0;
    kvframerate::ReadSampleTimes(pSample, &start, &stop);

    // The shared index counts fields; with "Specify Refresh Rate" one per target period, as the
    // field paths do, otherwise two per frame slot.
    if (!timeline.rate.Valid()) return E_UNEXPECTED;  // no timeline on such a rate
    const REFERENCE_TIME thr = SlotThreshold(s.targetFrameDuration);

    if (timeline.TakeStart()) {
        // Under "Align Timeline" the first slot is the first one the first picture fills.
        const bool align = (s.conversionFlags & KVFR_FLAG_ALIGN_TIMELINE) != 0;
        timeline.fieldIndex = kvframerate::FieldsPerFrameSlot(timeline.rate.oneFieldPerPeriod) *
                              timeline.StartFrames(start, align, static_cast<kv::Int128>(start) - thr);
        HoldSample(pSample);
    }
    timeline.lastPath = ConversionPath::FrameStandard;
    // A held picture of another size or layout than the current input type cannot be copied
    // with that type: the new picture takes its place.
    if (held.heldSample != nullptr && !HeldMatchesInput()) HoldSample(nullptr);
    if (held.heldSample == nullptr) HoldSample(pSample);

    const REFERENCE_TIME dur = timeline.FrameDuration();
    auto slotTime = [&]() { return timeline.FrameTime(timeline.FrameSlotOfFieldIndex()); };
    auto emit = [&](IMediaSample* picture) {
        const REFERENCE_TIME t = slotTime();
        // Peer time stamps may sit at the end of the range: the stop saturates there.
        const REFERENCE_TIME end = t > INT64_MAX - dur ? INT64_MAX : t + dur;
        const HRESULT hr = EmitCopy(picture, true, t, end);
        if (hr == S_OK) timeline.AdvanceFrameSlotOfFieldIndex();
        return hr;
    };

    // Slots before the new picture repeat the held one.
    while (TimeGap(start, slotTime()) > thr) {
        const HRESULT hr = emit(held.heldSample);
        if (hr != S_OK) return hr;
    }
    HoldSample(pSample);
    // The new picture fills the slot it mostly covers, and every further slot up to its stop.
    kv::Int128 toStart = TimeGap(start, slotTime());
    kv::Int128 toStop = TimeGap(stop, slotTime());
    if (toStart < 0) toStart = -toStart;
    if (toStop < 0) toStop = -toStop;
    if (toStart <= toStop && TimeGap(stop, slotTime()) > thr) {
        do {
            const HRESULT hr = emit(pSample);
            if (hr != S_OK) return hr;
        } while (TimeGap(stop, slotTime()) > thr);
    }
    return S_OK;
}
