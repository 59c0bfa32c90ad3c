// Standard field path: interlaced YV12 placed field by field on the field timeline. Every output
// field takes the input field nearest to its instant: copied when the parities agree, otherwise
// the deinterlacer synthesises the missing lines around that field.
#include <kdeint.h>
#include <platform/int128.h>

#include "FrameRateField.h"
#include "FrameRateStream.h"
#include "KvFrameRate.h"

using kvframerate::TimeGap;

using kvframerate::kFieldLead;

namespace {

// Creation parameter of the deinterlacer: the motion-adaptive method's 8-pixel block grid.
constexpr int32_t kDeintParams[1] = {1};

// The planes of a picture as the deinterlacer takes them (Y, U, V).
template <class Group>
Group PlanesOf(const kvframerate::Yv12Layout& p) {
    Group g{};
    g.y = p.y;
    g.u = p.u;
    g.v = p.v;
    return g;
}

}  // namespace

HRESULT CKvFrameRate::EnsureDeinterlacer(int32_t w, int32_t h, uint32_t method) {
    if (field.deinterlacer != nullptr &&
        (w != field.fieldWidth || h != field.fieldHeight || method != field.deintMethod)) {
        DeintDestroy(field.deinterlacer);
        field.deinterlacer = nullptr;
        HoldSample(nullptr);
        kvframerate::DropFieldOutput(*this);
    }
    kvframerate::DropStalePictures(*this, w, h);

    if (field.deinterlacer == nullptr) {
        field.deinterlacer = DeintCreate(method, w, h, kDeintFourccYV12, kDeintParams, 1);
        if (field.deinterlacer == nullptr) return E_FAIL;
        field.fieldWidth = w;
        field.fieldHeight = h;
        field.fieldStride = w;
        field.deintMethod = method;
    }
    return S_OK;
}

void CKvFrameRate::SynthesiseField(const kvframerate::FieldSources& src, bool fromHeld,
                                   const kvframerate::Yv12Layout& out, int32_t tff) {
    // The source field is kept; the library writes only the lines of the output's parity.
    DeintFrameDesc desc{};
    if (fromHeld) {
        desc.output2 = PlanesOf<DeintPlanes>(out);
        desc.current = PlanesOf<DeintConstPlanes>(src.held);
        desc.next = PlanesOf<DeintConstPlanes>(src.next);
        desc.sequence = static_cast<int32_t>(timeline.inputCounter + 1u);
    } else {
        desc.output1 = PlanesOf<DeintPlanes>(out);
        if (src.held.y != nullptr) desc.previous = PlanesOf<DeintConstPlanes>(src.held);
        desc.current = PlanesOf<DeintConstPlanes>(src.next);
        desc.sequence = static_cast<int32_t>(timeline.inputCounter + 2u);
    }
    desc.out_stride = field.pendingStride;
    desc.in_stride = field.fieldStride;
    desc.deint_flags = kDeintFlagOut1SynthOnly | kDeintFlagOut2SynthOnly | static_cast<uint32_t>(tff);
    // A refused call leaves the field as the buffer held it; the picture goes out regardless.
    // The call is queued: the two synthesised fields of an output picture are worked on side by
    // side, and settled before the picture leaves.
    (void)DeintQueue(field.deinterlacer, &desc);
}

HRESULT CKvFrameRate::FieldStandard(IMediaSample* pSample) {
    const Settings& s = intake.streamSettings;
    const bool realtime = (s.conversionFlags & KVFR_FLAG_REALTIME) != 0;
    if (!timeline.rate.Valid()) return E_UNEXPECTED;  // no timeline on such a rate

    const int32_t tff = kvframerate::ReceivedFieldOrder(*this);
    const REFERENCE_TIME start = kvframerate::SampleStartTime(pSample);
    timeline.inputCounter += 1;

    kvframerate::BeginFieldPicture(*this, start, tff);

    // After another path the deinterlacer's history and a half-built picture do not continue.
    if (timeline.lastPath != ConversionPath::FieldStandard) {
        timeline.lastPath = ConversionPath::FieldStandard;
        if (field.deinterlacer != nullptr) DeintFlush(field.deinterlacer);
        kvframerate::DropFieldOutput(*this);
        if ((timeline.fieldIndex & 1) != 0) timeline.fieldIndex += 1;
    }

    REFERENCE_TIME heldStart = start;
    if (!kvframerate::HeldPictureStart(*this, start, &heldStart)) return S_OK;  // out of order: dropped
    int32_t w = 0, h = 0;
    if (!kvframerate::InputPictureSize(*this, &w, &h)) return E_UNEXPECTED;
    // Field rows of an odd-width picture do not lie two chroma strides apart.
    if (w <= 0 || (w & 1) != 0) return E_FAIL;
    const uint32_t method = realtime ? kDeintMethodKead : kDeintMethodKmad;
    HRESULT hr = EnsureDeinterlacer(w, h, method);
    if (FAILED(hr)) return hr;
    // Whatever ends the call, no queued field outlives it: the held picture it reads may be
    // released after it.
    struct SettleOnReturn {
        DeintInstance* deinterlacer;
        ~SettleOnReturn() { DeintSettle(deinterlacer); }
    } settle{field.deinterlacer};

    const uint64_t inBytes = kvframerate::PictureLayoutBytes(true, w, h);
    uint8_t* newData = kvframerate::SampleBufferHolding(pSample, inBytes);
    if (newData == nullptr) return E_FAIL;
    // Without a usable held picture every field of this call comes from the new one.
    uint8_t* heldData = kvframerate::SampleBufferHolding(held.heldSample, inBytes);
    kvframerate::FieldSources src;
    src.held = kvframerate::Yv12LayoutAt(heldData, field.fieldStride, h);
    src.next = kvframerate::Yv12LayoutAt(newData, field.fieldStride, h);

    const REFERENCE_TIME threeFields = timeline.ThreeFieldPeriods();
    const kv::Int128 mid = (static_cast<kv::Int128>(heldStart) + start) / 2;
    for (;;) {
        const uint64_t m = timeline.fieldIndex;
        const kv::Int128 at = static_cast<kv::Int128>(timeline.FieldTime(m)) - kFieldLead;
        if (at > start) break;
        // Behind the clock: output pictures are skipped whole.
        if (intake.clockAvailable && realtime && at + threeFields <= start) {
            // Every picture whose field lies that far back goes at once.
            const kv::Int128 lastLate = static_cast<kv::Int128>(start) + kFieldLead - threeFields;
            timeline.fieldIndex = kvframerate::SkipPicturesTo(m, timeline.FirstFieldFrom(lastLate + 1));
            continue;
        }
        bool started = false;
        const HRESULT ready = kvframerate::PrepareFieldOutput(*this, pSample, &started);
        if (FAILED(ready)) return ready;
        if (ready == S_FALSE) continue;
        const kvframerate::Yv12Layout out = kvframerate::Yv12LayoutAt(field.pendingBuffer, field.pendingStride, h);
        const int32_t parity = kvframerate::OutputFieldParity(field.fieldOrder, m);
        const bool fromHeld = heldData != nullptr && at <= mid;
        const int32_t sourceParity = fromHeld ? 1 - tff : tff;
        if (sourceParity == parity) {
            kvframerate::CopyFieldYV12(fromHeld ? src.held : src.next, sourceParity, out, parity, w);
            if (parity == 1) field.pendingTopCopied = true;
        } else {
            SynthesiseField(src, fromHeld, out, tff);
            if (parity == 1) field.pendingTopCopied = false;
        }
        hr = S_OK;
        if ((m & 1) != 0) {
            DeintSettle(field.deinterlacer);
            hr = kvframerate::FinishFieldOutput(*this, m, true);
        }
        timeline.fieldIndex += 1;
        // Downstream refusing a picture (S_FALSE: it is flushing or stopping) ends the call, as
        // a failure does; the new picture does not become the held one.
        if (hr != S_OK) return hr;
    }

    HoldSample(pSample);
    return S_OK;
}
