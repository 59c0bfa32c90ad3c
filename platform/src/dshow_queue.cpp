/*
 * Passes samples, end-of-stream and new-segment calls to a downstream pin, either directly on the
 * caller's thread or through a ring buffer emptied by one worker thread. Callers append items
 * under m_mutex, and the worker pops each one and makes the pin call with the mutex released. The
 * first sample result other than S_OK is latched in m_hr, and later samples are refused until
 * Reset or EndFlush clears it. Rising tickets tell Reset when the worker has passed its marker. A
 * flush is BeginFlush followed by EndFlush, and samples arriving between the two are discarded.
 */
#include "platform/dshow.h"

COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG /*lBatchSize*/,
                           BOOL /*bBatchExact*/, LONG lListSize, DWORD /*dwPriority*/, bool /*bFlushingOpt*/)
    : m_pPin(pInputPin) {
    if (m_pPin == nullptr) {
        if (phr != nullptr) *phr = E_POINTER;
        return;
    }
    m_pPin->AddRef();
    HRESULT hr = m_pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    // On this failure m_pPin stays referenced for the destructor, while the null m_pInputPin makes
    // Receive answer VFW_E_NOT_CONNECTED.
    if (FAILED(hr) || m_pInputPin == nullptr) {
        m_pInputPin = nullptr;
        if (phr != nullptr) *phr = E_NOINTERFACE;
        return;
    }
    m_bQueue = bQueue;
    // bAuto overrides bQueue: a worker is used only if the pin answers S_OK, meaning its Receive
    // can block. S_FALSE selects direct calls.
    if (bAuto) m_bQueue = m_pInputPin->ReceiveCanBlock() == S_OK ? TRUE : FALSE;
    if (!m_bQueue) return;

    // At least two slots, so the modulo arithmetic and the doubling in Push never start from zero.
    // An lListSize of 0 gives 2, and 10 gives 10.
    const size_t capacity = lListSize > 2 ? static_cast<size_t>(lListSize) : 2u;
    try {
        m_ring.resize(capacity);
    } catch (...) {
        if (phr != nullptr) *phr = E_OUTOFMEMORY;
        return;
    }
    if (!kv::com::AllocationAllowed(kv::com::kAllocObject)) {
        if (phr != nullptr) *phr = E_OUTOFMEMORY;
        return;
    }
    try {
        m_thread = std::thread([this] { ThreadProc(); });
    } catch (...) {
        if (phr != nullptr) *phr = E_OUTOFMEMORY;
    }
}

COutputQueue::~COutputQueue() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the mutex so the worker cannot test the flag, miss the notification and then
        // sleep for good.
        m_bTerminate = true;
    }
    m_evWork.notify_all();
    // The join waits for a pin call in progress. Only afterwards can the ring be emptied without
    // the lock and the pins be released.
    if (m_thread.joinable()) m_thread.join();
    // Whatever is still queued goes back undelivered.
    while (m_count > 0) {
        Item item = m_ring[m_head];
        m_head = (m_head + 1) % m_ring.size();
        m_count--;
        Drop(item);
    }
    SafeRelease(m_pInputPin);
    SafeRelease(m_pPin);
}

bool COutputQueue::SampleCarriesType(IMediaSample* pSample) {
    IMediaSample2* s2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2))) && s2 != nullptr) {
        // Only the fields before pbBuffer are requested, which is enough to reach dwSampleFlags.
        AM_SAMPLE2_PROPERTIES props{};
        const HRESULT hr =
            s2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), reinterpret_cast<BYTE*>(&props));
        s2->Release();
        return SUCCEEDED(hr) && (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0;
    }
    AM_MEDIA_TYPE* pmt = nullptr;
    // Compared with S_OK because S_FALSE, also a success code, means the sample has no new type.
    const bool has = pSample->GetMediaType(&pmt) == S_OK;
    DeleteMediaType(pmt);
    return has;
}

// Copies function and context together under the lock, then calls without it. The caller must not
// hold m_mutex, which is not recursive.
void COutputQueue::NotifyTypeNotDelivered() {
    PFN_TYPE_NOT_DELIVERED pfn = nullptr;
    void* ctx = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        pfn = m_pfnTypeNotDelivered;
        ctx = m_pTypeContext;
    }
    if (pfn != nullptr) pfn(ctx);
}

// Gives up the item's sample reference and reports a format change that never got downstream.
// Other kinds own nothing.
void COutputQueue::Drop(Item& item) {
    if (item.kind != ItemKind::kSample || item.sample == nullptr) return;
    if (item.carriesType) NotifyTypeNotDelivered();
    item.sample->Release();
    item.sample = nullptr;
}

// Needs m_mutex held. On false the ring is unchanged and the caller still owns the sample.
bool COutputQueue::Push(const Item& item) {
    if (m_count == m_ring.size()) {
        // Grow: a downstream that holds many samples of a large allocator.
        std::vector<Item> bigger;
        try {
            bigger.resize(m_ring.size() * 2);
        } catch (...) {
            return false;
        }
        // Unwraps the ring oldest first. With size 4 and head 3, slots 3, 0, 1, 2 become 0 to 3,
        // and the new item lands in slot 4 of 8.
        for (size_t i = 0; i < m_count; i++) bigger[i] = m_ring[(m_head + i) % m_ring.size()];
        m_ring.swap(bigger);
        m_head = 0;
    }
    m_ring[(m_head + m_count) % m_ring.size()] = item;
    m_count++;
    return true;
}

void COutputQueue::ThreadProc() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_count == 0 && !m_bTerminate) m_evWork.wait(lock);
        if (m_bTerminate) break;
        Item item = m_ring[m_head];
        m_head = (m_head + 1) % m_ring.size();
        m_count--;
        // The item has left the ring but is not yet delivered, so this flag keeps IsIdle and
        // EndFlush from seeing an empty queue as finished.
        m_bBusy = true;
        const HRESULT latched = m_hr;
        lock.unlock();

        HRESULT hr = S_OK;
        switch (item.kind) {
        case ItemKind::kSample:
            // After a latched result samples are dropped, but end-of-stream and new-segment items
            // still go through.
            if (latched != S_OK) {
                Drop(item);
            } else {
                hr = m_pInputPin->Receive(item.sample);
                if (hr != S_OK && item.carriesType) NotifyTypeNotDelivered();
                item.sample->Release();
            }
            break;
        case ItemKind::kEndOfStream:
            m_pPin->EndOfStream();
            break;
        case ItemKind::kNewSegment:
            m_pPin->NewSegment(item.start, item.stop, item.rate);
            break;
        case ItemKind::kReset:
            break;
        }

        lock.lock();
        // Keeps the first result only, and S_FALSE latches just as an error does.
        if (item.kind == ItemKind::kSample && hr != S_OK && m_hr == S_OK) m_hr = hr;
        if (item.kind == ItemKind::kReset) m_hr = S_OK;
        m_bBusy = false;
        if (item.ticket > m_doneTicket) m_doneTicket = item.ticket;
        m_evDone.notify_all();
    }
}

// Takes over the caller's reference on every path with a non-null sample. When queued, S_OK means
// accepted, not delivered, so a downstream failure shows up in a later call.
HRESULT COutputQueue::Receive(IMediaSample* pSample) {
    CheckPointer(pSample, E_POINTER);
    if (m_pInputPin == nullptr) {
        pSample->Release();
        return VFW_E_NOT_CONNECTED;
    }
    if (!IsQueued()) {
        const HRESULT hr = m_pInputPin->Receive(pSample);
        pSample->Release();
        return hr;
    }
    Item item;
    item.kind = ItemKind::kSample;
    item.sample = pSample;
    item.carriesType = SampleCarriesType(pSample);
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_bFlushing) {
            pSample->Release();
            return S_FALSE;
        }
        if (m_hr != S_OK) {
            const HRESULT hr = m_hr;
            pSample->Release();
            return hr;
        }
        // Numbered under the same lock as Push, so ring order is ticket order. A failed Push
        // merely leaves a gap.
        item.ticket = m_nextTicket++;
        if (!Push(item)) {
            pSample->Release();
            return E_OUTOFMEMORY;
        }
    }
    m_evWork.notify_one();
    return S_OK;
}

HRESULT COutputQueue::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
    CheckPointer(pSamples, E_POINTER);
    CheckPointer(nSamplesProcessed, E_POINTER);
    *nSamplesProcessed = 0;
    HRESULT result = S_OK;
    for (LONG i = 0; i < nSamples; i++) {
        // Every sample is consumed, also after a failure.
        const HRESULT hr = Receive(pSamples[i]);
        // Counts only the leading successes: results S_OK, S_FALSE, S_OK give a count of 1 and
        // return S_FALSE.
        if (hr == S_OK && result == S_OK) {
            (*nSamplesProcessed)++;
        } else if (result == S_OK) {
            result = hr;
        }
    }
    return result;
}

// Queued behind earlier samples, so downstream sees the end only after them.
void COutputQueue::EOS() {
    if (m_pPin == nullptr) return;
    if (!IsQueued()) {
        m_pPin->EndOfStream();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Item item;
        item.kind = ItemKind::kEndOfStream;
        item.ticket = m_nextTicket++;
        if (!Push(item)) return;
    }
    m_evWork.notify_one();
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pPin == nullptr) return;
    if (!IsQueued()) {
        m_pPin->NewSegment(tStart, tStop, dRate);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        Item item;
        item.kind = ItemKind::kNewSegment;
        item.start = tStart;
        item.stop = tStop;
        item.rate = dRate;
        item.ticket = m_nextTicket++;
        if (!Push(item)) return;
    }
    m_evWork.notify_one();
}

void COutputQueue::BeginFlush() {
    if (m_pPin == nullptr) return;
    if (IsQueued()) {
        std::vector<Item> dropped;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_bFlushing = true;
            while (m_count > 0) {
                Item item = m_ring[m_head];
                m_head = (m_head + 1) % m_ring.size();
                m_count--;
                // Discarded items count as done, otherwise a Reset waiting for its marker would
                // never wake.
                if (item.ticket > m_doneTicket) m_doneTicket = item.ticket;
                if (item.kind == ItemKind::kSample) {
                    if (item.carriesType && m_pfnTypeNotDelivered != nullptr) {
                        m_pfnTypeNotDelivered(m_pTypeContext);
                    }
                    // Released outside the lock: a sample's release may reach its
                    // allocator and wake a sender.
                    item.carriesType = false;
                    try {
                        dropped.push_back(item);
                    } catch (...) {
                        item.sample->Release();
                    }
                }
            }
            m_evDone.notify_all();
        }
        // The type change was already reported and carriesType cleared, so Drop only releases
        // here.
        for (Item& item : dropped) Drop(item);
    }
    // The downstream pin lets go of a Receive in progress.
    m_pPin->BeginFlush();
}

void COutputQueue::EndFlush() {
    if (m_pPin == nullptr) return;
    if (IsQueued()) {
        // Waits for the worker first, so the result of an interrupted Receive is latched before
        // m_hr is cleared below. Samples are accepted again only after the pin's own EndFlush.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_thread.joinable() && (m_bBusy || m_count > 0)) m_evDone.wait(lock);
    }
    m_pPin->EndFlush();
    if (IsQueued()) {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_hr = S_OK;
        m_bFlushing = false;
    }
}

// Blocks until everything queued earlier is handled and the latched result is cleared. Calling it
// from within a pin call on the worker thread would make the worker wait for itself.
void COutputQueue::Reset() {
    if (!IsQueued()) return;
    uint64_t ticket = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Without a worker nothing would ever reach a marker, so the result is cleared directly.
        if (!m_thread.joinable()) {
            m_hr = S_OK;
            return;
        }
        Item item;
        item.kind = ItemKind::kReset;
        item.ticket = ticket = m_nextTicket++;
        if (!Push(item)) {
            // Cannot queue the marker: wait for the queue to drain instead.
            while (m_bBusy || m_count > 0) m_evDone.wait(lock);
            m_hr = S_OK;
            return;
        }
    }
    m_evWork.notify_one();
    // The worker may already have passed the marker. The loop tests the ticket before waiting, so
    // an earlier notification is not missed.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_doneTicket < ticket && !m_bTerminate) m_evDone.wait(lock);
}

BOOL COutputQueue::IsIdle() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return (!m_bBusy && m_count == 0) ? TRUE : FALSE;
}

// A call with the old pair may still be running when this returns, so the old context must outlive
// it.
void COutputQueue::SetTypeNotDeliveredCallback(PFN_TYPE_NOT_DELIVERED pfn, void* pContext) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_pfnTypeNotDelivered = pfn;
    m_pTypeContext = pContext;
}

// Reports queued deliveries only, since direct calls return their result from Receive without
// latching it.
HRESULT COutputQueue::LastResult() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_hr;
}
