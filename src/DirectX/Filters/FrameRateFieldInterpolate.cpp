// Interpolate field path: every output field of interlaced YV12 is computed at its exact instant
// by the motion-compensated engine in field mode, from the two input fields around it.
#include <MCFrameInterpolation.h>
#include <platform/int128.h>

#include "FrameRateField.h"
#include "FrameRateInterpolate.h"
#include "FrameRateStream.h"
#include "KvFrameRate.h"

namespace {

// One field of a YV12 picture as the engine takes it: every other row of each plane.
mcfi::PictureDesc FieldOf(const kvframerate::Yv12Layout& p, int32_t parity) {
    mcfi::PictureDesc d = {};
    const ptrdiff_t luma = parity != 0 ? 0 : p.stride;
    const ptrdiff_t chroma = parity != 0 ? 0 : (p.stride >> 1);
    d.planes[0] = p.y + luma;
    d.planes[1] = p.u + chroma;
    d.planes[2] = p.v + chroma;
    d.stride = 2 * p.stride;
    d.fourcc = mcfi::kFourccYV12;
    d.parity = parity;
    return d;
}

// Distances at or above this do not survive the engine's arithmetic (it scales them by 256 in
// 32 bits); the same instant is then given as a fraction over the phase base.
constexpr int64_t kLargestEngineDistance = int64_t{1} << 23;

void EngineTime(kv::Int128 time, kv::Int128 base, int32_t* outTime, int32_t* outBase) {
    if (base >= kLargestEngineDistance) {
        *outTime = static_cast<int32_t>(static_cast<kv::Int128>(time) * kvframerate::kPhaseBase / base);
        *outBase = kvframerate::kPhaseBase;
    } else {
        *outTime = static_cast<int32_t>(time);
        *outBase = static_cast<int32_t>(base);
    }
}

}  // namespace

// The two input fields around an output field's instant, and where they lie.
struct FieldPair {
    const kvframerate::Yv12Layout* pictureA;  // the earlier field's picture
    const kvframerate::Yv12Layout* pictureB;  // the later field's picture
    int32_t parityA;
    int32_t parityB;
    REFERENCE_TIME tA;
    REFERENCE_TIME tB;
    uint64_t index;  // the engine's pair index
};

HRESULT CKvFrameRate::EnsureFieldEngine(int32_t w, int32_t h) {
    // The frame path's engine goes together with its held picture.
    if (interpolation.interpolator != nullptr) {
        DestroyInterpolator(interpolation.interpolator);
        interpolation.interpolator = nullptr;
        HoldSample(nullptr);
    }
    if (field.fieldEngine != nullptr && (w != field.fieldWidth || h != field.fieldHeight)) {
        mcfi::McfiDestroy(field.fieldEngine);
        field.fieldEngine = nullptr;
        HoldSample(nullptr);
        kvframerate::DropFieldOutput(*this);
    }
    kvframerate::DropStalePictures(*this, w, h);
    // Field rows of an odd-width picture do not lie two chroma strides apart.
    if (w <= 0 || (w & 1) != 0) return E_FAIL;
    // After another path the engine restarts; the held picture stays.
    if (field.fieldEngine != nullptr && timeline.lastPath != ConversionPath::FieldInterpolate) {
        mcfi::McfiDestroy(field.fieldEngine);
        field.fieldEngine = nullptr;
    }
    if (field.fieldEngine == nullptr) {
        field.fieldEngine = mcfi::McfiCreate(w, h, kMcfiFieldMode);
        if (field.fieldEngine == nullptr) return E_FAIL;
        field.fieldWidth = w;
        field.fieldHeight = h;
        field.fieldStride = w;
        timeline.lastPath = ConversionPath::FieldInterpolate;
    }
    return S_OK;
}

void CKvFrameRate::InterpolateField(const FieldPair& pair, REFERENCE_TIME t, const kvframerate::Yv12Layout& out,
                                    int32_t parity, int32_t w) {
    const kv::Int128 pairGap = kvframerate::TimeGap(pair.tB, pair.tA);
    if (pairGap > timeline.FieldFrameDuration()) {
        // Fields this far apart share too little to interpolate: the earlier one stands in.
        kvframerate::CopyFieldYV12(*pair.pictureA, pair.parityA, out, parity, w);
        if (parity == 1) field.pendingTopCopied = pair.parityA == 1;
        return;
    }
    const mcfi::PictureDesc first = FieldOf(*pair.pictureB, pair.parityB);
    const mcfi::PictureDesc second = FieldOf(*pair.pictureA, pair.parityA);
    mcfi::PictureDesc output = FieldOf(out, parity);
    int32_t time = 0, base = 1;
    EngineTime(kvframerate::TimeGap(t, pair.tA), pairGap, &time, &base);
    const uint32_t splitFlags = intake.streamSettings.splitScreen != 0 ? mcfi::kMcfiSplitScreen : 0u;
    // A refused call leaves the field as the buffer held it; the picture goes out regardless.
    (void)mcfi::McfiProcessField(field.fieldEngine, &first, &second, &output, time, base,
                                 kvframerate::EngineIndex(pair.index), splitFlags, mcfi::kMcfiQuarterPixel);
    if (parity == 1) field.pendingTopCopied = false;
}

HRESULT CKvFrameRate::FieldInterpolate(IMediaSample* pSample) {
    if (!timeline.rate.Valid()) return E_UNEXPECTED;  // no timeline on such a rate

    const int32_t tff = kvframerate::ReceivedFieldOrder(*this);
    const REFERENCE_TIME start = kvframerate::SampleStartTime(pSample);
    timeline.inputCounter += 1;

    // Continue where the frame path left the shared timeline.
    timeline.ContinueAsFields();
    kvframerate::BeginFieldPicture(*this, start, tff);

    REFERENCE_TIME heldStart = start;
    if (!kvframerate::HeldPictureStart(*this, start, &heldStart)) return S_OK;  // out of order: dropped
    int32_t w = 0, h = 0;
    if (!kvframerate::InputPictureSize(*this, &w, &h)) return E_UNEXPECTED;
    HRESULT hr = EnsureFieldEngine(w, h);
    if (FAILED(hr)) return hr;

    const uint64_t inBytes = kvframerate::PictureLayoutBytes(true, w, h);
    uint8_t* heldData = kvframerate::SampleBufferHolding(held.heldSample, inBytes);
    uint8_t* newData = kvframerate::SampleBufferHolding(pSample, inBytes);
    if (newData == nullptr) return E_FAIL;
    const kvframerate::Yv12Layout heldPicture = kvframerate::Yv12LayoutAt(heldData, field.fieldStride, h);
    const kvframerate::Yv12Layout newPicture = kvframerate::Yv12LayoutAt(newData, field.fieldStride, h);

    const REFERENCE_TIME threeFields = timeline.ThreeFieldPeriods();
    // The held picture's second field counts as lying midway between the two starts.
    const REFERENCE_TIME mid = heldStart + static_cast<REFERENCE_TIME>((kvframerate::TimeGap(start, heldStart)) / 2);
    const uint64_t c = timeline.inputCounter;

    for (;;) {
        const uint64_t m = timeline.fieldIndex;
        const REFERENCE_TIME t = timeline.FieldTime(m);
        if (t >= start) break;
        if (heldData == nullptr) break;
        // Fields before the held picture: the picture they would belong to is not delivered.
        if (t < heldStart) {
            timeline.fieldIndex = kvframerate::SkipPicturesTo(m, timeline.FirstFieldFrom(heldStart));
            field.suppressDelivery = true;
            continue;
        }
        // Behind the clock: output pictures are skipped whole, all at once.
        if (intake.clockAvailable && static_cast<kv::Int128>(t) + threeFields < start) {
            timeline.fieldIndex =
                kvframerate::SkipPicturesTo(m, timeline.FirstFieldFrom(static_cast<kv::Int128>(start) - threeFields));
            continue;
        }
        bool started = false;
        const HRESULT ready = kvframerate::PrepareFieldOutput(*this, pSample, &started);
        if (FAILED(ready)) return ready;
        if (ready == S_FALSE) continue;
        if (started) field.suppressDelivery = false;
        const kvframerate::Yv12Layout out = kvframerate::Yv12LayoutAt(field.pendingBuffer, field.pendingStride, h);

        // The field pair around the instant: the held picture's own two fields, or its second
        // field and the new picture's first.
        const bool firstPair = t < mid;
        FieldPair pair;
        pair.pictureA = &heldPicture;
        pair.pictureB = firstPair ? &heldPicture : &newPicture;
        pair.parityA = firstPair ? tff : 1 - tff;
        pair.parityB = firstPair ? 1 - tff : tff;
        pair.tA = firstPair ? heldStart : mid;
        pair.tB = firstPair ? mid : start;
        pair.index = 2 * c - (firstPair ? 2 : 1);
        InterpolateField(pair, t, out, kvframerate::OutputFieldParity(field.fieldOrder, m), w);

        hr = S_OK;
        if ((m & 1) != 0) hr = kvframerate::FinishFieldOutput(*this, m, !field.suppressDelivery);
        timeline.fieldIndex += 1;
        // Downstream refusing a picture (S_FALSE: it is flushing or stopping) ends the call, as
        // a failure does; the new picture does not become the held one.
        if (hr != S_OK) return hr;
    }

    HoldSample(pSample);
    return S_OK;
}
