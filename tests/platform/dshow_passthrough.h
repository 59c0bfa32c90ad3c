// A small pass-through transform written on the base classes the way a
// DirectShow filter is: video in, the same type out, bytes copied.
#pragma once

#include <atomic>
#include <cstring>
#include <functional>

#include "platform/dshow.h"
#include "platform/graph.h"

namespace kv::test {

// Provides a transform filter whose checks and failures a test can steer and whose streaming calls
// it can count. Types are settled first: the input type passes CheckInputType, GetMediaType offers
// that same type on the output, and CheckTransform accepts an exact match. DecideBufferSize then
// sizes the output buffers from the input type, and Transform copies sample by sample. The
// counters are atomic because streaming may run on a thread other than the test's.
DEFINE_GUID(CLSID_PassThrough, 0x1B6A9E10, 0x24C3, 0x4F0A, 0x8E, 0x71, 0x5D, 0x2C, 0x90, 0x13, 0x6A, 0x44);

class PassThrough : public CTransformFilter {
public:
    PassThrough() : CTransformFilter(L"pass-through", nullptr, CLSID_PassThrough) {}

    // Input types accepted (default: any video type).
    std::function<bool(const CMediaType&)> acceptInput;
    // Buffers asked of the output allocator.
    LONG outputBuffers = 2;
    // Failures to inject.
    HRESULT startResult = S_OK;
    // A value other than S_OK makes Transform return before it copies, though the call is still
    // counted.
    HRESULT transformResult = S_OK;

    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<int> transforms{0};
    std::atomic<int> inputTypeSets{0};
    std::atomic<int> outputTypeSets{0};

    // Pin 0 is the input and pin 1 the output; the casts depend on that order.
    CTransformInputPin* Input() { return static_cast<CTransformInputPin*>(GetPin(0)); }
    CTransformOutputPin* Output() { return static_cast<CTransformOutputPin*>(GetPin(1)); }
    // Hands out the filter's own receive lock, so a test can hold it against streaming.
    CCritSec* ReceiveLock() { return &m_csReceive; }
    BOOL StreamingStarted() { return m_bStreamingStarted; }
    using CBaseFilter::StreamTime;

    HRESULT CheckInputType(const CMediaType* mt) override {
        if (mt->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
        // The hook is tested first because calling an empty std::function throws.
        if (acceptInput && !acceptInput(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int i, CMediaType* mt) override {
        if (i < 0) return E_INVALIDARG;
        if (i > 0) return VFW_S_NO_MORE_ITEMS;
        return mt->Set(m_pInput->CurrentMediaType());
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES req = *props;
        const CMediaType& in = m_pInput->CurrentMediaType();
        // A type without a sample size still asks for 1 byte, since an allocator refuses to commit
        // buffers of size 0.
        const LONG size = in.lSampleSize > 0 ? static_cast<LONG>(in.lSampleSize) : 1;
        // Requests are raised and not lowered: with outputBuffers at 2, a request for 1 becomes 2
        // and one for 4 stays 4.
        if (req.cBuffers < outputBuffers) req.cBuffers = outputBuffers;
        if (req.cbBuffer < size) req.cbBuffer = size;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = alloc->SetProperties(&req, &actual);
        if (FAILED(hr)) return hr;
        // SetProperties can succeed with other values than requested, so the granted size is
        // checked too.
        return actual.cbBuffer >= size ? S_OK : E_FAIL;
    }
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType*) override {
        (dir == PINDIR_INPUT ? inputTypeSets : outputTypeSets)++;
        return S_OK;
    }
    HRESULT StartStreaming() override {
        starts++;
        return startResult;
    }
    HRESULT StopStreaming() override {
        stops++;
        return S_OK;
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        transforms++;
        if (transformResult != S_OK) return transformResult;
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        LONG n = in->GetActualDataLength();
        // Copies the smaller of input length and output capacity, so a short output buffer
        // truncates the picture.
        if (n > out->GetSize()) n = out->GetSize();
        if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
        out->SetActualDataLength(n);
        return S_OK;
    }
};

inline kv::graph::SourcePicture Picture(LONG size, BYTE fill, REFERENCE_TIME start, REFERENCE_TIME stop) {
    kv::graph::SourcePicture p;
    p.bytes.assign(static_cast<size_t>(size), fill);
    p.start = start;
    p.stop = stop;
    return p;
}

}  // namespace kv::test
