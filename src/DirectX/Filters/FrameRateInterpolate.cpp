// Interpolate frame path: progressive YV12 computed at every output instant by the block frame
// interpolator, or by the motion-compensated engine under "Highspeed Conversion"; under "Adaptive
// Conversion" the pairs the block interpolator gives up on go to the motion-compensated engine.
#include "FrameRateInterpolate.h"

#include <new>

#include <BlockFrameInterpolator.h>
#include <MCFrameInterpolation.h>
#include <platform/int128.h>

#include "FrameRateStream.h"
#include "KvFrameRate.h"

// ------------------------------------------------------------------------------------------------
// InterpolatorContext
// ------------------------------------------------------------------------------------------------

InterpolatorContext* CreateInterpolator(int32_t width, int32_t height, int32_t inputStride, bool useMcfi,
                                        bool adaptive) {
    InterpolatorContext* ctx = new (std::nothrow) InterpolatorContext();
    if (ctx == nullptr) return nullptr;
    if (useMcfi) {
        ctx->mcfiEngine = mcfi::McfiCreate(width, height, kMcfiFrameMode);
    } else {
        ctx->bfiEngine = BfiCreate(width, height, inputStride);
    }
    if (ctx->mcfiEngine == nullptr && ctx->bfiEngine == nullptr) {
        delete ctx;
        return nullptr;
    }
    ctx->useMcfi = useMcfi;
    ctx->adaptive = adaptive && !useMcfi;
    ctx->inputStride = inputStride;
    ctx->width = width;
    ctx->height = height;
    return ctx;
}

void DestroyInterpolator(InterpolatorContext* ctx) {
    if (ctx == nullptr) return;
    if (ctx->mcfiEngine != nullptr) mcfi::McfiDestroy(ctx->mcfiEngine);
    if (ctx->bfiEngine != nullptr) BfiDestroy(ctx->bfiEngine);
    delete ctx;
}

namespace {

// With `flags` kMcfiEstimateOnly the engine only takes the pair's motion in and writes nothing.
void RunMotionCompensated(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                          uint8_t* const out[3], int32_t outputStride, int32_t num, int32_t den, int32_t index,
                          uint32_t flags = 0) {
    // The engine takes its planes as luma, U, V and the later picture first.
    auto describe = [](uint8_t* const planes[3], int32_t stride) {
        mcfi::PictureDesc d = {};
        d.planes[0] = planes[0];
        d.planes[1] = planes[2];
        d.planes[2] = planes[1];
        d.stride = stride;
        d.fourcc = mcfi::kFourccYV12;
        return d;
    };
    const mcfi::PictureDesc first = describe(later, ctx->inputStride);
    const mcfi::PictureDesc second = describe(earlier, ctx->inputStride);
    mcfi::PictureDesc output = describe(out, outputStride);
    // The status is not examined: the picture is delivered whatever the engine made of it.
    (void)mcfi::McfiProcessFrame(ctx->mcfiEngine, &first, &second, &output, num, den, index, ctx->options | flags,
                                 mcfi::kMcfiQuarterPixel);
}

// Under "Adaptive Conversion": the motion-compensated engine for a pair the block interpolator
// gave up on, made on first need; false when it cannot be made for this size (then never again).
bool HaveMotionCompensated(InterpolatorContext* ctx) {
    if (ctx->mcfiEngine == nullptr && !ctx->mcfiRefused) {
        ctx->mcfiEngine = mcfi::McfiCreate(ctx->width, ctx->height, kMcfiFrameMode);
        ctx->mcfiRefused = ctx->mcfiEngine == nullptr;
    }
    return ctx->mcfiEngine != nullptr;
}

bool MadeUp(int32_t num, int32_t den) { return num > 0 && num < den; }

}  // namespace

void ComputeInstants(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                     const InterpolatedInstant* instants, int32_t count, int32_t den, int32_t index) {
    if (ctx == nullptr || ctx->useMcfi) return;
    // Planes in the order luma, V, U, as they lie in a YV12 buffer.
    const uint8_t* const prev[3] = {earlier[0], earlier[1], earlier[2]};
    const uint8_t* const cur[3] = {later[0], later[1], later[2]};
    // A pair already handed to the motion-compensated engine needs the block interpolator only at
    // the input pictures' own instants. The engine takes one output stride per call.
    const bool handedOver = index == ctx->judgedIndex && ctx->judgedMaker == PictureMaker::MotionCompensated;
    BfiPhaseOutput phases[kMostInstantsAtOnce];
    for (int32_t k = 0; k < count;) {
        const int32_t stride = instants[k].outputStride;
        int32_t n = 0;
        for (; k < count && instants[k].outputStride == stride && n < kMostInstantsAtOnce; ++k) {
            const InterpolatedInstant& i = instants[k];
            if (handedOver && MadeUp(i.num, den)) continue;
            phases[n++] = BfiPhaseOutput{{i.out[0], i.out[1], i.out[2]}, i.num};
        }
        BfiInterpolatePhases(ctx->bfiEngine, n, phases, stride, den, prev, cur, index);
    }
}

InterpolationOutcome FinishInstant(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                                   const InterpolatedInstant& instant, int32_t den, int32_t index) {
    InterpolationOutcome outcome;
    if (ctx == nullptr) return outcome;
    uint8_t* const* out = instant.out;
    const int32_t num = instant.num, outputStride = instant.outputStride;
    if (!MadeUp(num, den)) {
        // The instant of an input picture: each engine writes that picture; neither needs to see
        // it to follow the pairs.
        if (ctx->useMcfi) RunMotionCompensated(ctx, earlier, later, out, outputStride, num, den, index);
        return outcome;
    }
    outcome.newPair = index != ctx->judgedIndex;
    if (ctx->useMcfi) {
        ctx->judgedMaker = PictureMaker::MotionCompensated;
    } else if (outcome.newPair) {
        // The block interpolator estimated the pair on its first made-up instant, and only then
        // tells whether it follows the motion.
        if (BfiFellBack(ctx->bfiEngine) != 1) {
            ctx->judgedMaker = PictureMaker::BlockInterpolator;
            // Once made, the motion-compensated engine takes in the motion of every pair, so that on
            // the next pair it computes it continues its history as it would through a stream of
            // its own instead of starting afresh after every followed pair.
            if (ctx->mcfiEngine != nullptr) {
                RunMotionCompensated(ctx, earlier, later, out, outputStride, num, den, index, mcfi::kMcfiEstimateOnly);
            }
        } else {
            ctx->judgedMaker = ctx->adaptive && HaveMotionCompensated(ctx) ? PictureMaker::MotionCompensated
                                                                           : PictureMaker::NearerPicture;
        }
    }
    ctx->judgedIndex = index;
    if (ctx->judgedMaker == PictureMaker::MotionCompensated) {
        RunMotionCompensated(ctx, earlier, later, out, outputStride, num, den, index);
    }
    outcome.maker = ctx->judgedMaker;
    return outcome;
}

InterpolationOutcome RunInterpolator(InterpolatorContext* ctx, uint8_t* const earlier[3], uint8_t* const later[3],
                                     uint8_t* const out[3], int32_t outputStride, int32_t num, int32_t den,
                                     int32_t index) {
    const InterpolatedInstant instant{{out[0], out[1], out[2]}, outputStride, num};
    ComputeInstants(ctx, earlier, later, &instant, 1, den, index);
    return FinishInstant(ctx, earlier, later, instant, den, index);
}

void SetInterpolatorOptions(InterpolatorContext* ctx, uint32_t options) {
    if (ctx != nullptr) ctx->options = options;
}

void GetInterpolatorOptions(InterpolatorContext* ctx, uint32_t* options) {
    if (ctx != nullptr && options != nullptr) *options = ctx->options;
}

// ------------------------------------------------------------------------------------------------
// FrameInterpolate
// ------------------------------------------------------------------------------------------------

namespace {

// A gap between two input pictures longer than 7/4 of the first gap measured on the timeline
// means that, under a clock, the filter has fallen behind.
constexpr int64_t kLateGapNumerator = 7;
constexpr int64_t kLateGapDenominator = 4;

// The three planes of a YV12 picture of width w and height h at b: luma, V, U.
void Yv12Planes(uint8_t* b, int32_t w, int32_t h, uint8_t* planes[3]) {
    const kvframerate::Yv12Layout p = kvframerate::Yv12LayoutAt(b, w, h);
    planes[0] = p.y;
    planes[1] = p.v;
    planes[2] = p.u;
}

}  // namespace

// The input pair the output instants of one call lie between.
struct InterpolationPair {
    int32_t width = 0;
    int32_t height = 0;
    // The two pictures' starts as the instants are placed between them (a cadence correction
    // may have moved either for this call).
    REFERENCE_TIME heldStart = 0;
    REFERENCE_TIME newStart = 0;
    uint8_t* heldPlanes[3] = {};
    uint8_t* newPlanes[3] = {};
};

void CKvFrameRate::ContinueFrameTimeline(REFERENCE_TIME start) {
    // Continue where a field path left the shared timeline: its index counts fields, this one
    // frames.
    timeline.ContinueAsFrames();
    if (!timeline.TakeStart()) return;
    // The first picture of a timeline fixes its origin; what an earlier timeline measured, held
    // or created does not carry over.
    const bool align = (intake.streamSettings.conversionFlags & KVFR_FLAG_ALIGN_TIMELINE) != 0;
    timeline.frameIndex = timeline.StartFrames(start, align, start);
    interpolation.measuredInputDuration = 0;
    timeline.inputCounter = 0;
    interpolation.cadenceState = 0;
    HoldSample(nullptr);
    DestroyInterpolator(interpolation.interpolator);
    interpolation.interpolator = nullptr;
}

HRESULT CKvFrameRate::EnsureInterpolator(IMediaSample* pSample, int32_t w, int32_t h) {
    const bool highspeed = (intake.streamSettings.conversionFlags & KVFR_FLAG_HIGHSPEED) != 0;
    const bool adaptive = !highspeed && (intake.streamSettings.conversionFlags & KVFR_FLAG_ADAPTIVE) != 0;
    // The field engine, or a context for another size, goes together with the held picture, which
    // the new engine could not pair with the next one. The deinterlacer belongs to the Standard
    // paths and stays.
    if (field.fieldEngine != nullptr) {
        mcfi::McfiDestroy(field.fieldEngine);
        field.fieldEngine = nullptr;
        HoldSample(nullptr);
    }
    if (interpolation.interpolator != nullptr &&
        (interpolation.interpolator->width != w || interpolation.interpolator->height != h)) {
        DestroyInterpolator(interpolation.interpolator);
        interpolation.interpolator = nullptr;
        HoldSample(nullptr);
    }
    // A held picture left by another path under another format cannot be read with this one.
    if (held.heldSample != nullptr && !HeldMatchesInput()) HoldSample(nullptr);

    // Without a held picture the new one stands in as the earlier picture as well: instants
    // before its start are copies of it.
    if (held.heldSample == nullptr) HoldSample(pSample);

    // A context made before another path ran would continue a motion history the pictures no
    // longer follow, and one made for the other "Highspeed Conversion" choice drives the wrong
    // engine: either is made anew, the held picture stays.
    if (interpolation.interpolator != nullptr &&
        (timeline.lastPath != ConversionPath::FrameInterpolate || interpolation.interpolatorUsesMcfi != highspeed ||
         interpolation.interpolator->adaptive != adaptive)) {
        DestroyInterpolator(interpolation.interpolator);
        interpolation.interpolator = nullptr;
    }

    // The context is made on first need; it records which engine it drives, and this path now
    // owns it.
    if (interpolation.interpolator == nullptr) {
        interpolation.interpolator = CreateInterpolator(w, h, w, highspeed, adaptive);
        if (interpolation.interpolator == nullptr) return E_FAIL;
        interpolation.interpolatorUsesMcfi = highspeed;
        timeline.lastPath = ConversionPath::FrameInterpolate;
    }
    return S_OK;
}

void CKvFrameRate::MeasureInputGap(REFERENCE_TIME* sh, REFERENCE_TIME* sc) {
    // The first positive gap is the input frame duration against which lateness is judged. For
    // the motion-compensated engine, start times that alternate in a 3:2 cadence (film carried
    // at 60 fields) are evened out, for the instants of this call only; the samples keep theirs.
    if (*sc <= *sh) return;
    if (interpolation.measuredInputDuration == 0) interpolation.measuredInputDuration = *sc - *sh;
    if (!interpolation.interpolatorUsesMcfi) return;
    kvframerate::CadenceState cadence;
    cadence.countdown = interpolation.cadenceCountdown;
    cadence.state = interpolation.cadenceState;
    kvframerate::ApplyCadenceCorrection(&cadence, sh, sc);
    interpolation.cadenceCountdown = cadence.countdown;
    interpolation.cadenceState = cadence.state;
}

uint64_t CKvFrameRate::SkipLateInstants(const InterpolationPair& pair) {
    // A filter that falls behind the clock on a long gap skips all but the last instant and
    // stretches that one over the skipped slots, so that it catches up instead of interpolating
    // pictures that would arrive late.
    const kv::Int128 gap = static_cast<kv::Int128>(pair.newStart) - pair.heldStart;
    const bool late =
        intake.clockAvailable &&
        gap > (static_cast<kv::Int128>(interpolation.measuredInputDuration) * kLateGapNumerator) / kLateGapDenominator;
    if (!late) return 0;
    // Every instant before the new picture but the last is skipped, in one step.
    const uint64_t end = timeline.FirstFrameFrom(pair.newStart);
    if (end <= timeline.frameIndex + 1) return 0;
    const uint64_t skipped = end - 1 - timeline.frameIndex;
    timeline.frameIndex = end - 1;
    return skipped;
}

HRESULT CKvFrameRate::TakeInterpolatedSample(const InterpolationPair& pair, bool wait, IMediaSample** sample,
                                             InterpolatedInstant* instant) {
    IMediaSample* out = nullptr;
    // Only the first instant of a batch waits for a free buffer: a downstream filter that holds
    // buffers until it is given more pictures must never wait for pictures the filter holds back.
    OutputPin()->SetBufferWait(wait);
    HRESULT hr = InitializeOutputSample(held.heldSample, &out);
    OutputPin()->SetBufferWait(true);
    if (FAILED(hr)) return hr;
    // The engines write a whole input-sized picture: the output must hold one.
    const CMediaType& outputType = m_pOutput->CurrentMediaType();
    int32_t outW = 0, outH = 0;
    const bool sized = kvframerate::BitmapPictureSize(&outputType, &outW, &outH);
    const uint64_t outBytes = kvframerate::PictureLayoutBytes(true, outW, outH);
    uint8_t* outData = sized && outputType.subtype == MEDIASUBTYPE_YV12 && outW >= pair.width && outH >= pair.height
                           ? kvframerate::SampleBufferHolding(out, outBytes)
                           : nullptr;
    if (outData == nullptr || outBytes > INT32_MAX) {
        out->Release();
        return E_FAIL;
    }
    Yv12Planes(outData, outW, outH, instant->out);
    instant->outputStride = outW;
    out->SetActualDataLength(static_cast<LONG>(outBytes));
    *sample = out;
    return S_OK;
}

HRESULT CKvFrameRate::EmitInterpolatedInstants(const InterpolationPair& pair, uint64_t skipped) {
    InterpolatorContext* ctx = interpolation.interpolator;
    const int32_t index = kvframerate::EngineIndex(timeline.inputCounter);
    // The block interpolator computes the instants of a pair side by side, each straight into its
    // own output sample; the motion-compensated engine takes them one at a time.
    const int32_t most = ctx->useMcfi ? 1 : kMostInstantsAtOnce;
    while (timeline.FrameTime(timeline.frameIndex) < pair.newStart) {
        IMediaSample* samples[kMostInstantsAtOnce] = {};
        InterpolatedInstant instants[kMostInstantsAtOnce];
        int32_t count = 0;
        bool atPicture = false;  // the batch holds an instant at an input picture's own time
        HRESULT stop = S_OK;     // why the batch ends early, returned once it is delivered
        for (; count < most; ++count) {
            const uint64_t k = timeline.frameIndex + static_cast<uint64_t>(count);
            const REFERENCE_TIME t = timeline.FrameTime(k);
            if (t >= pair.newStart) break;
            const int32_t phase = kvframerate::InterpolationPhase(t, pair.heldStart, pair.newStart);
            const bool between = phase != 0 && phase != kvframerate::kPhaseBase;
            // The engine estimates the pair at its first instant between the pictures: the copies
            // before it go out first, so that a refused delivery among them leaves the engines as
            // if each instant had been computed and delivered in turn.
            if (between && atPicture) break;
            const HRESULT hr = TakeInterpolatedSample(pair, count == 0, &samples[count], &instants[count]);
            if (FAILED(hr)) {
                if (count == 0) return hr;
                // No free buffer for another: this one waits for the next batch.
                if (hr != VFW_E_TIMEOUT) stop = hr;
                break;
            }
            atPicture = atPicture || !between;
            instants[count].num = phase;
            // The kept instant of a late pair is stamped from the first skipped slot on.
            REFERENCE_TIME tStart = timeline.FrameTime(count == 0 ? k - skipped : k);
            REFERENCE_TIME tStop = timeline.FrameTime(k + 1);
            samples[count]->SetTime(&tStart, &tStop);
        }

        ComputeInstants(ctx, pair.heldPlanes, pair.newPlanes, instants, count, kvframerate::kPhaseBase, index);
        for (int32_t n = 0; n < count; ++n) {
            uint32_t options = 0;
            GetInterpolatorOptions(ctx, &options);
            if (splitScreen.load() != 0) {
                options |= mcfi::kMcfiSplitScreen;
            } else {
                options &= ~mcfi::kMcfiSplitScreen;
            }
            SetInterpolatorOptions(ctx, options);
            const InterpolationOutcome made =
                FinishInstant(ctx, pair.heldPlanes, pair.newPlanes, instants[n], kvframerate::kPhaseBase, index);
            IMediaSample* out = samples[n];
            samples[n] = nullptr;
            const HRESULT hr = OutputPin()->Deliver(out);
            CountInterpolated(made, hr == S_OK);
            if (hr != S_OK) {
                // The instants after a refused one are not delivered.
                for (IMediaSample* rest : samples)
                    if (rest != nullptr) rest->Release();
                return hr;
            }
            timeline.frameIndex += 1;
            skipped = 0;
        }
        if (stop != S_OK) return stop;
    }
    return S_OK;
}

void CKvFrameRate::CountInterpolated(const InterpolationOutcome& made, bool delivered) {
    if (made.maker == PictureMaker::InputPicture) return;
    CAutoLock lock(&m_csSettings);
    if (made.newPair) {
        switch (made.maker) {
        case PictureMaker::BlockInterpolator:
            statistics.blockPairs += 1;
            break;
        case PictureMaker::MotionCompensated:
            statistics.motionCompensatedPairs += 1;
            break;
        default:
            statistics.copiedPairs += 1;
            break;
        }
    }
    if (!delivered) return;
    statistics.madeUpPictures += 1;
    if (made.maker == PictureMaker::NearerPicture) statistics.copiedPictures += 1;
}

HRESULT CKvFrameRate::FrameInterpolate(IMediaSample* pSample) {
    // Only the start places a picture between its neighbours; the output instants come from the
    // target timeline, so the stop time plays no part. The count numbers the input pairs.
    const REFERENCE_TIME start = kvframerate::SampleStartTime(pSample);
    timeline.inputCounter += 1;
    ContinueFrameTimeline(start);

    // The engines are made for the input picture size.
    InterpolationPair pair;
    if (!kvframerate::InputPictureSize(*this, &pair.width, &pair.height)) return E_UNEXPECTED;
    HRESULT hr = EnsureInterpolator(pSample, pair.width, pair.height);
    if (FAILED(hr)) return hr;

    // A picture that starts before the held one is dropped: the output only moves forward.
    pair.heldStart = kvframerate::SampleStartTime(held.heldSample);
    if (start < pair.heldStart) return S_OK;
    pair.newStart = start;
    MeasureInputGap(&pair.heldStart, &pair.newStart);

    // Both pictures must hold the whole input layout, which the engines read.
    const uint64_t inBytes = kvframerate::PictureLayoutBytes(true, pair.width, pair.height);
    uint8_t* heldData = kvframerate::SampleBufferHolding(held.heldSample, inBytes);
    uint8_t* newData = kvframerate::SampleBufferHolding(pSample, inBytes);
    if (heldData == nullptr || newData == nullptr || inBytes == 0) return E_FAIL;
    Yv12Planes(heldData, pair.width, pair.height, pair.heldPlanes);
    Yv12Planes(newData, pair.width, pair.height, pair.newPlanes);
    if (!timeline.rate.Valid()) return E_UNEXPECTED;  // no timeline on such a rate

    // Every output instant before the new picture is computed at its phase between the two.
    hr = EmitInterpolatedInstants(pair, SkipLateInstants(pair));
    if (hr != S_OK) return hr;

    // The new picture becomes the earlier one of the next pair. The old one is let go only now:
    // the output pictures above were computed from its buffer.
    HoldSample(pSample);
    return S_OK;
}
