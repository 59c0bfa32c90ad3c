/*
 * Gets a filter object out of a loaded module, gives it settings and reads them back, and
 * translates between picture formats and DirectShow media types. LoadFilterModule comes first,
 * because the settings functions work on the filter it returns. What ReadSettings fills in goes to
 * Predict, which derives the mode and target that a given input duration leads to. The remaining
 * functions keep no state: they build or inspect media types, place the closing repeats and word
 * the failure messages.
 */
#include "KvHost.h"

#include <algorithm>

#include "HostModule.h"

namespace kvhost {

namespace {
// The symbol arrives as an untyped pointer, so the compiler cannot check this signature; it and
// its calling convention must match what the module exports.
typedef HRESULT(STDAPICALLTYPE* GetClassObjectFn)(REFCLSID, REFIID, void**);
}  // namespace

// On success the caller owns the reference in *filter and must release it. *where is written as
// soon as a module loads, so it may be set even when the function returns false.
bool LoadFilterModule(const std::vector<std::string>& candidates, const std::string& hint, IBaseFilter** filter,
                      std::string* where, std::string* error) {
    void* module = nullptr;
    std::string lastError;
    // Candidates are tried in order and the first that loads wins, even if a later step then fails
    // on it. Each failure overwrites lastError, so the message gives the reason of the last
    // candidate only.
    for (const std::string& c : candidates) {
        module = LoadModule(c, &lastError);
        if (module != nullptr) {
            *where = c;
            break;
        }
    }
    if (module == nullptr) {
        *error = "cannot load the filter library (" + lastError + ")" + hint;
        return false;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(ModuleSymbol(module, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        *error = *where + " has no DllGetClassObject";
        return false;
    }
    // The factory is needed just for the one CreateInstance call; the smart pointer lets it go on
    // every return.
    kv::ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(CLSID_KvFrameRate, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr) || !factory) {
        *error = *where + ": DllGetClassObject failed (" + Describe(hr) + ")";
        return false;
    }
    hr = factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    if (FAILED(hr) || *filter == nullptr) {
        *error = *where + ": the filter cannot be created (" + Describe(hr) + ")";
        return false;
    }
    return true;
}

// With no choice made the result is 0. Stored in Settings::flags that is still a value, and
// ApplySettings sends it, which clears the options.
DWORD FlagsOf(const FlagChoices& c) {
    DWORD flags = 0;
    if (c.alignTimeline) flags |= KVFR_FLAG_ALIGN_TIMELINE;
    if (c.highspeed) flags |= KVFR_FLAG_HIGHSPEED;
    if (c.adaptive) flags |= KVFR_FLAG_ADAPTIVE;
    if (c.refreshRate) flags |= KVFR_FLAG_SPECIFY_REFRESH_RATE;
    if (c.realtime) flags |= KVFR_FLAG_REALTIME;
    return flags;
}

HRESULT ApplySettings(IBaseFilter* filter, const Settings& s, std::string* error) {
    kv::ComPtr<IKvFramerateConversion> conversion;
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    kv::ComPtr<ISplitScreenEffect> split;
    // All three interfaces are fetched before the first setter runs, so a filter that lacks one is
    // left unchanged.
    if (FAILED(filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid())) ||
        FAILED(filter->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid())) ||
        FAILED(filter->QueryInterface(IID_ISplitScreenEffect, split.putVoid()))) {
        *error = "the filter lacks its settings interfaces";
        return E_NOINTERFACE;
    }
    HRESULT hr = S_OK;
    // Duration, mode and flags are applied in this order and the first refusal ends the function;
    // settings accepted before it stay in force.
    if (s.duration > 0 && FAILED(hr = conversion->SetAvgTimePerFrame(s.duration))) {
        *error = "the filter refused the target duration (" + Describe(hr) + ")";
        return hr;
    }
    // The test is on whether a mode was given, not on its value, so KVFR_MODE_NONE can be set
    // explicitly.
    if (s.mode && FAILED(hr = conversion->SetConversionMode(*s.mode))) {
        *error = "the filter refused the mode (" + Describe(hr) + ")";
        return hr;
    }
    if (s.flags && FAILED(hr = conversion->SetConversionFlags(*s.flags))) {
        *error = "the filter refused the options (" + Describe(hr) + ")";
        return hr;
    }
    if (s.autoConfig) autoConfig->SetAutoConfig(*s.autoConfig ? TRUE : FALSE);
    if (s.splitScreen) split->SetSplitScreen(*s.splitScreen);
    return S_OK;
}

// The lookup results are judged by the pointers they leave, in one chain that stops at the first
// failure. *r may then be partly filled, for instance with a mode but no target, so use it only
// after true.
bool ReadSettings(IBaseFilter* filter, Reported* r) {
    kv::ComPtr<IKvFramerateConversion> conversion;
    kv::ComPtr<IKvFramerateAutoConfig> autoConfig;
    kv::ComPtr<ISplitScreenEffect> split;
    filter->QueryInterface(IID_IKvFramerateConversion, conversion.putVoid());
    filter->QueryInterface(IID_IKvFramerateAutoConfig, autoConfig.putVoid());
    filter->QueryInterface(IID_ISplitScreenEffect, split.putVoid());
    BOOL autoOn = FALSE;
    if (!conversion || !autoConfig || !split || FAILED(conversion->GetConversionMode(&r->mode)) ||
        FAILED(conversion->GetConversionFlags(&r->flags)) || FAILED(conversion->GetAvgTimePerFrame(&r->target)) ||
        FAILED(autoConfig->GetAutoConfig(&autoOn)))
        return false;
    r->autoConfig = autoOn != FALSE;
    r->splitScreen = split->GetSplitScreen();
    return true;
}

bool ReadStatistics(IBaseFilter* filter, KvFramerateStatistics* s) {
    kv::ComPtr<IKvFramerateStatistics> statistics;
    return SUCCEEDED(filter->QueryInterface(IID_IKvFramerateStatistics, statistics.putVoid())) && statistics &&
           SUCCEEDED(statistics->GetStatistics(s));
}

// With mode None, the automatic configuration on and a duration within the limits, both ends
// included, the result is Standard at the input's own duration: 400000 units (25 pictures a
// second) give a target of 400000. Otherwise the reported mode and target pass through.
Prediction Predict(const Reported& r, REFERENCE_TIME inputDuration) {
    Prediction p;
    p.mode = r.mode;
    p.target = r.target;
    p.autoApplied = r.mode == KVFR_MODE_NONE && r.autoConfig && inputDuration >= kvframerate::kMinFrameDuration &&
                    inputDuration <= kvframerate::kMaxFrameDuration;
    if (p.autoApplied) {
        p.mode = KVFR_MODE_STANDARD;
        p.target = inputDuration;
    }
    // Filled after the automatic choice, so the plan carries the mode that will run and not the
    // reported None.
    p.plan.mode = p.mode;
    p.plan.highspeed = (r.flags & KVFR_FLAG_HIGHSPEED) != 0;
    p.plan.adaptive = (r.flags & KVFR_FLAG_ADAPTIVE) != 0;
    p.plan.realtime = (r.flags & KVFR_FLAG_REALTIME) != 0;
    return p;
}

// Progressive formats get a VIDEOINFOHEADER; interlaced ones need a VIDEOINFOHEADER2, which has
// the room for interlace flags. On false the format block could not be allocated and *mt is only
// partly set up.
bool MakeInputType(const PictureFormat& f, CMediaType* mt) {
    const bool yv12 = f.layout == PixelLayout::Yv12;
    const bool interlaced = f.fieldOrder != FieldOrder::Progressive;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(yv12 ? &MEDIASUBTYPE_YV12 : &MEDIASUBTYPE_YUY2);
    mt->SetSampleSize(static_cast<ULONG>(f.PictureBytes()));
    mt->SetTemporalCompression(FALSE);
    // These point into whichever format block is allocated below, so the bitmap header and the
    // duration are filled by one piece of code for both kinds.
    BITMAPINFOHEADER* bmi = nullptr;
    REFERENCE_TIME* avg = nullptr;
    if (interlaced) {
        mt->SetFormatType(&FORMAT_VideoInfo2);
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (v == nullptr) return false;
        // Bob-or-weave leaves the decision to the flags of each sample, which is what
        // PictureIsInterlaced evaluates. Without the Field1First bit the bottom field is the
        // first.
        v->dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_FieldPatBothRegular |
                              AMINTERLACE_DisplayModeBobOrWeave |
                              (f.fieldOrder == FieldOrder::TopFirst ? AMINTERLACE_Field1First : 0);
        // The picture's own size serves as its display ratio, which amounts to square pixels:
        // 720x576 is shown as 5:4.
        v->dwPictAspectRatioX = static_cast<DWORD>(f.width);
        v->dwPictAspectRatioY = static_cast<DWORD>(f.height);
        bmi = &v->bmiHeader;
        avg = &v->AvgTimePerFrame;
    } else {
        mt->SetFormatType(&FORMAT_VideoInfo);
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (v == nullptr) return false;
        bmi = &v->bmiHeader;
        avg = &v->AvgTimePerFrame;
    }
    *avg = kvfr::FrameDurationFor(f.rateNum, f.rateDen);
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = f.width;
    bmi->biHeight = f.height;
    bmi->biPlanes = 1;
    // Average bits per pixel: YV12 has 8 of luma and 4 of chroma shared among neighbours, YUY2 has
    // 8 and 8.
    bmi->biBitCount = yv12 ? 12 : 16;
    bmi->biCompression = yv12 ? MAKEFOURCC('Y', 'V', '1', '2') : MAKEFOURCC('Y', 'U', 'Y', '2');
    bmi->biSizeImage = static_cast<DWORD>(f.PictureBytes());
    return true;
}

// The block's size is checked before the cast, so a short block yields null and leaves *avg
// untouched. The result points into mt's own format block and is valid only as long as that block
// is; avg may be null.
const BITMAPINFOHEADER* HeaderOf(const CMediaType& mt, REFERENCE_TIME* avg) {
    if (mt.pbFormat == nullptr) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        if (avg) *avg = v->AvgTimePerFrame;
        return &v->bmiHeader;
    }
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
        auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
        if (avg) *avg = v->AvgTimePerFrame;
        return &v->bmiHeader;
    }
    return nullptr;
}

DWORD InterlaceFlagsOf(const CMediaType& mt) {
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat != nullptr)
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->dwInterlaceFlags;
    return 0;
}

// A type without the interlaced bit gives false whatever the sample says. In bob-or-weave mode the
// sample decides: with the weave flag set the picture counts as progressive, without it as
// interlaced. In other display modes the weave flag has no say.
bool PictureIsInterlaced(const CMediaType& mt, DWORD typeSpecificFlags) {
    const DWORD il = InterlaceFlagsOf(mt);
    return (il & AMINTERLACE_IsInterlaced) != 0 &&
           ((il & AMINTERLACE_DisplayModeMask) != AMINTERLACE_DisplayModeBobOrWeave ||
            (typeSpecificFlags & AM_VIDEO_FLAG_WEAVE) == 0);
}

// With clipEnd 10000000, length 200000 and target 400000 the gap is the larger of 200000 and
// 800000, so the repeats start at 10000000 and 10800000. All three values must be in the same 100
// ns units.
ClosingRepeats ClosingRepeatsFor(REFERENCE_TIME clipEnd, REFERENCE_TIME length, REFERENCE_TIME target) {
    return ClosingRepeats{clipEnd, length, {clipEnd, clipEnd + std::max<REFERENCE_TIME>(length, 2 * target)}};
}

std::string SizeText(const PictureFormat& f) { return std::to_string(f.width) + "x" + std::to_string(f.height); }

std::string LayoutText(const PictureFormat& f) { return f.layout == PixelLayout::Yv12 ? "YV12" : "YUY2"; }

std::string OutOfMemory(const PictureFormat& f) {
    return "not enough memory to convert " + SizeText(f) +
           " pictures: the filter and its engines cannot allocate their picture buffers (E_OUTOFMEMORY); "
           "smaller pictures or more memory for the process will do";
}

// Running out of memory gets its own advice and drops `where`, since the place of the failure
// would not help the user.
std::string FilterFailure(const PictureFormat& f, const std::string& where, HRESULT hr) {
    return hr == E_OUTOFMEMORY ? OutOfMemory(f) : where + ": the filter failed (" + Describe(hr) + ")";
}

}  // namespace kvhost
