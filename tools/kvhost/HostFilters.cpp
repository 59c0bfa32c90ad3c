/*
 * Feeds pictures into a filter graph at one end and hands what comes out to a callback at the
 * other. The source's Push copies a picture into an allocator buffer, stamps it and delivers it
 * downstream; the sink's pin turns each sample it receives into a SinkSample and returns the
 * callback's result upstream. The end of the stream takes the same path and sets a flag under a
 * mutex, which another thread can poll or wait for. Both filters own a single pin, and their
 * public methods go straight to it, so construction must have succeeded before they are used.
 */
#include "HostFilters.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace kvfr {

// ---------------------------------------------------------------------------
// Source
// ---------------------------------------------------------------------------

class CHostSource::Pin : public CBaseOutputPin {
public:
    Pin(CHostSource* filter, CCritSec* lock, const CMediaType& type, uint32_t pictureBytes, HRESULT* phr)
        : CBaseOutputPin(L"kvfr source pin", filter, lock, phr, L"Out"), m_type(type), m_bytes(pictureBytes) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        // The source converts nothing: the one type it was built with connects, and a type
        // differing in any field is refused.
        return pmt != nullptr && *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
        // Downstream wishes are raised, never lowered: a request for 1 buffer becomes 2, one for 5
        // stays 5.
        if (request->cBuffers < 2) request->cBuffers = 2;
        if (request->cbBuffer < static_cast<LONG>(m_bytes)) request->cbBuffer = static_cast<LONG>(m_bytes);
        if (request->cbAlign < 1) request->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual = {};
        const HRESULT hr = alloc->SetProperties(request, &actual);
        if (FAILED(hr)) return hr;
        // The allocator may grant less than asked and still succeed; a buffer smaller than a
        // picture would make each Push fail, so the connection fails here instead.
        return actual.cbBuffer < static_cast<LONG>(m_bytes) ? E_FAIL : S_OK;
    }

    HRESULT Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop, DWORD flags) {
        if (m_pInputPin == nullptr) return VFW_E_NOT_CONNECTED;
        IMediaSample* sample = nullptr;
        // Can block until downstream gives a buffer back, so a consumer that holds its samples
        // stalls the caller.
        HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* buffer = nullptr;
        if (FAILED(sample->GetPointer(&buffer)) || buffer == nullptr || sample->GetSize() < static_cast<LONG>(size)) {
            sample->Release();
            return E_FAIL;
        }
        std::memcpy(buffer, data, size);
        sample->SetActualDataLength(static_cast<LONG>(size));
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        if (flags != 0) {
            IMediaSample2* sample2 = nullptr;
            if (SUCCEEDED(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
                AM_SAMPLE2_PROPERTIES props = {};
                // Reads the whole property block and writes it back with one field changed, so the
                // times, length and sync point set above are kept; this has to follow them.
                if (SUCCEEDED(sample2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)))) {
                    props.dwTypeSpecificFlags = flags;
                    sample2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
                }
                sample2->Release();
            }
        }
        hr = Deliver(sample);
        // Deliver does not take over our reference; the buffer returns to the allocator once
        // downstream has let go of it too.
        sample->Release();
        return hr;
    }

private:
    CMediaType m_type;
    uint32_t m_bytes;
};

CHostSource::CHostSource(const CMediaType& type, uint32_t pictureBytes, HRESULT* phr)
    : CBaseFilter(L"kvfr source", nullptr, &m_lock, CLSID_KvfrHostSource) {
    // The pin's base class reports through the same phr, so the caller checks one result for both
    // the filter and the pin.
    m_pin = new (std::nothrow) Pin(this, &m_lock, type, pictureBytes, phr);
    if (m_pin == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

// Pins pass their reference counts on to the filter, so the filter deletes its pin directly.
CHostSource::~CHostSource() { delete m_pin; }

CBasePin* CHostSource::GetPin(int n) { return n == 0 ? m_pin : nullptr; }
IPin* CHostSource::OutputPin() { return m_pin; }

HRESULT CHostSource::Push(const uint8_t* data, uint32_t size, REFERENCE_TIME start, REFERENCE_TIME stop,
                          DWORD typeSpecificFlags) {
    return m_pin->Push(data, size, start, stop, typeSpecificFlags);
}

HRESULT CHostSource::DeliverEndOfStream() { return m_pin->DeliverEndOfStream(); }

// ---------------------------------------------------------------------------
// Sink
// ---------------------------------------------------------------------------

class CHostSink::Pin : public CBaseInputPin {
public:
    Pin(CHostSink* filter, CCritSec* lock, const GUID& subtype, Callback callback, HRESULT* phr)
        : CBaseInputPin(L"kvfr sink pin", filter, lock, phr, L"In"),
          m_subtype(subtype),
          m_callback(std::move(callback)) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
        if (pmt == nullptr || pmt->majortype != MEDIATYPE_Video || pmt->subtype != m_subtype)
            return VFW_E_TYPE_NOT_ACCEPTED;
        // cbFormat is checked against the header that formattype names, so code reading the type
        // later can cast pbFormat to that header.
        const bool vih = pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER);
        const bool vih2 = pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2);
        return (vih || vih2) && pmt->pbFormat != nullptr ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }

    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override {
        CheckPointer(props, E_POINTER);
        *props = ALLOCATOR_PROPERTIES{};
        // Asks for a count only; the zero size and alignment leave those to the source's side.
        props->cBuffers = kBuffers;
        return S_OK;
    }

    STDMETHODIMP Receive(IMediaSample* sample) override {
        HRESULT hr = CBaseInputPin::Receive(sample);
        // S_FALSE, which the base returns while flushing, also stops here, so the callback sees no
        // sample from a flush.
        if (hr != S_OK) return hr;
        bool changed = false;
        AM_MEDIA_TYPE* attached = nullptr;
        if (sample->GetMediaType(&attached) == S_OK && attached != nullptr) {
            CMediaType mt(*attached);
            DeleteMediaType(attached);
            // Makes the attached type current, since later samples carry none and are read by this
            // one. The attachment was a copy for us to free, hence the delete above.
            SetMediaType(&mt);
            changed = true;
        }
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_FAIL;
        // Filled in by the base class's Receive, so it is valid only after that call.
        const AM_SAMPLE2_PROPERTIES* props = SampleProps();
        SinkSample s = {};
        s.data = data;
        const LONG actual = sample->GetActualDataLength();
        s.length = actual > 0 ? static_cast<uint32_t>(actual) : 0;
        REFERENCE_TIME a = 0, b = 0;
        const HRESULT t = sample->GetTime(&a, &b);
        s.hasTime = SUCCEEDED(t);
        // A sample with a start but no stop gives VFW_S_NO_STOP_TIME, a success code other than
        // S_OK: hasTime is then true and hasStop false.
        s.hasStop = t == S_OK;
        s.start = a;
        s.stop = b;
        s.sampleFlags = props->dwSampleFlags;
        s.typeSpecificFlags = props->dwTypeSpecificFlags;
        CMediaType current;
        CopyCurrentMediaType(&current);
        // The type and the data pointer hold only during the callback; a callback that needs them
        // longer must copy them.
        s.type = &current;
        s.typeChanged = changed;
        return m_callback(s);
    }

    STDMETHODIMP EndOfStream() override {
        {
            std::lock_guard<std::mutex> lock(m_eosMutex);
            m_eos = true;
        }
        // The flag is set before the event goes out, so whoever wakes on EC_COMPLETE already finds
        // Seen() true.
        m_eosSignal.notify_all();
        // A graph without an event sink (none to tell) is no failure of the stream.
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
        return S_OK;
    }
    HRESULT Active() override {
        std::lock_guard<std::mutex> lock(m_eosMutex);
        // Forgets the end of an earlier run, so a restarted graph does not report completion at
        // once.
        m_eos = false;
        return S_OK;
    }
    HRESULT Inactive() override { return CBaseInputPin::Inactive(); }

    bool Seen() {
        std::lock_guard<std::mutex> lock(m_eosMutex);
        return m_eos;
    }
    bool Wait(uint32_t ms) {
        std::unique_lock<std::mutex> lock(m_eosMutex);
        // Returns at once if the end has already come; the predicate also absorbs spurious
        // wakeups. False means the time ran out.
        return m_eosSignal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_eos; });
    }

private:
    GUID m_subtype;
    Callback m_callback;
    std::mutex m_eosMutex;
    std::condition_variable m_eosSignal;
    bool m_eos = false;
};

CHostSink::CHostSink(const GUID& subtype, Callback callback, HRESULT* phr)
    : CBaseFilter(L"kvfr sink", nullptr, &m_lock, CLSID_KvfrHostSink) {
    m_pin = new (std::nothrow) Pin(this, &m_lock, subtype, std::move(callback), phr);
    if (m_pin == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
}

CHostSink::~CHostSink() { delete m_pin; }

STDMETHODIMP CHostSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    // Through this interface a filter graph manager learns whether a filter is a renderer, whose
    // EC_COMPLETE it waits for.
    if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CHostSink::GetPin(int n) { return n == 0 ? m_pin : nullptr; }
IPin* CHostSink::InputPin() { return m_pin; }
bool CHostSink::EndOfStreamSeen() const { return m_pin->Seen(); }
bool CHostSink::WaitForEndOfStream(uint32_t timeoutMs) { return m_pin->Wait(timeoutMs); }

CMediaType CHostSink::ConnectionType() {
    CMediaType mt;
    m_pin->CopyCurrentMediaType(&mt);
    return mt;
}

}  // namespace kvfr
