// IMediaSeeking of the graph source's pin: positions over a clip of a given
// duration, and the flush and new segment a source sends when it restarts
// its stream somewhere else.
#include <new>

#include "platform/graph.h"

namespace kv::graph {

// Keeps no positions itself: everything it reports or changes lives in the source filter under
// m_configLock. The pin creates it on the first query and deletes it, while reference counts go to
// the outer unknown passed in.
class SourceSeeking : public CUnknown, public IMediaSeeking {
public:
    SourceSeeking(SourceFilter* pSource, LPUNKNOWN pUnk) : CUnknown(L"Graph source seeking", pUnk), m_p(pSource) {}

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }

    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override {
        CheckPointer(pCapabilities, E_POINTER);
        *pCapabilities = Caps();
        return S_OK;
    }
    // Narrows the asked bits in place to those available. With capabilities 3, asking 7 leaves 3
    // and returns S_FALSE, asking 4 leaves 0 and fails, and asking 0 succeeds.
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override {
        CheckPointer(pCapabilities, E_POINTER);
        const DWORD asked = *pCapabilities;
        *pCapabilities = asked & Caps();
        if (*pCapabilities == asked) return S_OK;
        return *pCapabilities != 0 ? S_FALSE : E_FAIL;
    }
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override { return GetTimeFormat(pFormat); }
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        *pFormat = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override { return IsFormatSupported(pFormat); }
    // Stores nothing, since media time is the one format accepted.
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override {
        CheckPointer(pFormat, E_POINTER);
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override {
        CheckPointer(pDuration, E_POINTER);
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        *pDuration = m_p->m_duration;
        return S_OK;
    }
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override {
        CheckPointer(pStop, E_POINTER);
        return GetPositions(nullptr, pStop);
    }
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override {
        CheckPointer(pCurrent, E_POINTER);
        return GetPositions(pCurrent, nullptr);
    }
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override {
        CheckPointer(pTarget, E_POINTER);
        // Null names the format in use, which is the only one.
        const bool targetOk = pTargetFormat == nullptr || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
        const bool sourceOk = pSourceFormat == nullptr || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
        if (!targetOk || !sourceOk) return E_INVALIDARG;
        *pTarget = Source;
        return S_OK;
    }
    // Works in two stages: the new positions are checked and stored under the config lock, then
    // the stream is restarted with that lock released. The pin takes the same lock in
    // CheckMediaType and DecideBufferSize, so holding it across downstream calls could deadlock.
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override {
        SourcePositions now;
        bool moved = false;
        {
            std::lock_guard<std::mutex> guard(m_p->m_configLock);
            // Changes are made to a copy, so a failure in either position leaves both as they
            // were.
            SourcePositions next = m_p->m_positions;
            HRESULT hr = Place(pCurrent, dwCurrentFlags, next.current, next.current);
            // Runs after the current position is placed because an incremental stop counts from
            // the new one. Current set to 30 with an incremental stop of 20 gives a stop of 50.
            if (SUCCEEDED(hr)) hr = Place(pStop, dwStopFlags, next.stop, next.current);
            if (FAILED(hr)) return hr;
            // Both ends of the clip are allowed, so a position equal to the duration passes.
            if (next.current < 0 || next.current > m_p->m_duration || next.stop < 0 || next.stop > m_p->m_duration) {
                return E_INVALIDARG;
            }
            // Setting only the stop position is stored but neither counts as a seek nor restarts
            // the stream.
            moved = (dwCurrentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
            m_p->m_positions = next;
            if (moved) m_p->m_seeks++;
            // Returns the resulting absolute position, also when the caller passed a relative one.
            if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent != nullptr) *pCurrent = next.current;
            if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop != nullptr) *pStop = next.stop;
            now = next;
        }
        // A stopped filter just keeps the new positions; there is no stream to restart.
        if (!moved || !m_p->IsActive()) return S_OK;
        // The stream restarts at the new position: what is on its way downstream goes first.
        const bool flush = (dwCurrentFlags & AM_SEEKING_NoFlush) == 0;
        // Must come before the push lock is taken: a Push blocked downstream holds that lock, and
        // the flush is what lets it return.
        if (flush) m_p->DeliverBeginFlush();
        std::lock_guard<std::mutex> push(m_p->m_pushLock);
        // Goes to the pin directly, because the filter's own DeliverEndFlush would lock the
        // non-recursive m_pushLock a second time. Holding the lock through both calls keeps a
        // picture from slipping in before the new segment.
        if (flush) m_p->m_pPin->DeliverEndFlush();
        m_p->m_pPin->DeliverNewSegment(now.current, now.stop, now.rate);
        return S_OK;
    }
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override {
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        if (pCurrent != nullptr) *pCurrent = m_p->m_positions.current;
        if (pStop != nullptr) *pStop = m_p->m_positions.stop;
        return S_OK;
    }
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override {
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        if (pEarliest != nullptr) *pEarliest = 0;
        if (pLatest != nullptr) *pLatest = m_p->m_duration;
        return S_OK;
    }
    STDMETHODIMP SetRate(double dRate) override {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // rates.
        if (!(dRate > 0.0)) return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        // Only stored here; downstream learns the rate with the new segment of the next seek.
        m_p->m_positions.rate = dRate;
        return S_OK;
    }
    STDMETHODIMP GetRate(double* pdRate) override {
        CheckPointer(pdRate, E_POINTER);
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        *pdRate = m_p->m_positions.rate;
        return S_OK;
    }
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override {
        CheckPointer(pllPreroll, E_POINTER);
        *pllPreroll = 0;
        return S_OK;
    }

private:
    // Takes the config lock itself, so it must not be called with that lock held.
    DWORD Caps() {
        std::lock_guard<std::mutex> guard(m_p->m_configLock);
        return m_p->m_seekingCaps;
    }
    // The position flags ask for: absolute, relative to where it is, or
    // (for the stop) incremental from the new current position.
    static HRESULT Place(const LONGLONG* pValue, DWORD flags, REFERENCE_TIME& position, REFERENCE_TIME current) {
        const DWORD how = flags & AM_SEEKING_PositioningBitsMask;
        // The position stays as it is and pValue is not read, so it may be null.
        if (how == AM_SEEKING_NoPositioning) return S_OK;
        if (pValue == nullptr) return E_POINTER;
        // Absolute positioning adds to 0.
        REFERENCE_TIME base = 0;
        if (how == AM_SEEKING_RelativePositioning) base = position;
        if (how == AM_SEEKING_IncrementalPositioning) base = current;
        // The limits are moved instead of forming the sum, so the test cannot overflow: a base of
        // INT64_MAX - 5 with a value of 10 exceeds INT64_MAX - 10 and is refused.
        if ((*pValue > 0 && base > INT64_MAX - *pValue) || (*pValue < 0 && base < INT64_MIN - *pValue)) {
            return E_INVALIDARG;
        }
        position = base + *pValue;
        return S_OK;
    }

    SourceFilter* const m_p;
};

SourceOutputPin::~SourceOutputPin() { delete m_pSeeking; }

// Offers IMediaSeeking only after SetSeekable. Otherwise, or when the object cannot be allocated,
// the query goes on to the base class.
STDMETHODIMP SourceOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking) {
        SourceSeeking* seeking = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_pSource->m_configLock);
            if (m_pSource->m_seekable) {
                // Created under the lock so that two queries at once cannot make two objects.
                if (m_pSeeking == nullptr) m_pSeeking = new (std::nothrow) SourceSeeking(m_pSource, GetOwner());
                seeking = m_pSeeking;
            }
        }
        if (seeking != nullptr) return seeking->NonDelegatingQueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Resets the positions to the whole clip at normal speed; a negative duration becomes 0. The seek
// count is left alone.
void SourceFilter::SetSeekable(REFERENCE_TIME duration, DWORD capabilities) {
    std::lock_guard<std::mutex> guard(m_configLock);
    m_seekable = true;
    m_duration = duration < 0 ? 0 : duration;
    m_seekingCaps = capabilities;
    m_positions = SourcePositions{0, m_duration, 1.0};
}

SourcePositions SourceFilter::Positions() {
    std::lock_guard<std::mutex> guard(m_configLock);
    return m_positions;
}

// Counts accepted SetPositions calls that placed the current position, including those made while
// the filter was inactive.
int SourceFilter::SeekCount() {
    std::lock_guard<std::mutex> guard(m_configLock);
    return m_seeks;
}

}  // namespace kv::graph
