/*
 * Hands out reusable media samples from a fixed pool and takes them back when their last reference
 * goes. SetProperties records the sizes, Commit has Alloc build the samples, and GetBuffer lends
 * one with a count of 1 plus a reference on the allocator. The final Release of a sample resets it
 * and calls ReleaseBuffer, which puts it on the free list and wakes waiting threads. Decommit
 * frees the pool at once, or leaves that to the return of the last sample. The allocator's state
 * is guarded by m_lock, which callers of Alloc, AddFree and Free already hold.
 */
#include <cstdlib>
#include <cstring>

#include "platform/dshow.h"

// ---------------------------------------------------------------------------
// CMediaSample
// ---------------------------------------------------------------------------

CMediaSample::CMediaSample(LPCTSTR /*pName*/, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pBuffer(pBuffer),
      m_lActual(length < 0 ? 0 : length),
      m_cbBuffer(length < 0 ? 0 : length),
      m_pAllocator(pAllocator) {
    // A negative length gives a sample of size zero and is reported only here. On success phr is
    // left as it was.
    if (length < 0 && phr != nullptr) *phr = E_INVALIDARG;
}

// Only the media type belongs to the sample. The buffer stays with whoever supplied it.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    // One pointer serves all three ids, because IMediaSample2 derives from IMediaSample and that
    // from IUnknown.
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
        *ppv = static_cast<IMediaSample2*>(this);
        AddRef();
        return NOERROR;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// Makes the sample look new to its next user, while the buffer pointer and size stay. The old time
// stamps may remain, since clearing the flags makes them unreadable through GetTime. The type
// pointer must become null, or the destructor would delete it again.
void CMediaSample::ClearForReuse() {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    m_bMediaTimeValid = false;
    m_lActual = m_cbBuffer;
}

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // The new count is kept in a local, because another thread may change m_cRef before a second
    // read.
    const LONG left = --m_cRef;
    if (left == 0) {
        // The reset must come before ReleaseBuffer: once the sample is on the free list, another
        // thread may already be filling it. ReleaseBuffer may even delete it, so no member is
        // touched afterwards.
        ClearForReuse();
        if (m_pAllocator != nullptr) {
            m_pAllocator->ReleaseBuffer(this);
        } else {
            // A sample without an allocator owns itself, so it must have been made with new.
            delete this;
        }
        return 0;
    }
    return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Points the sample at other memory without taking ownership of it. The whole of the new buffer
// counts as data until SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return E_INVALIDARG;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return NOERROR;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

// A sample with only a start gives a made-up end and VFW_S_NO_STOP_TIME: a start of 1000 yields an
// end of 1001. That is a success code, so a caller that needs a real end must compare the result
// itself.
STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
    *pTimeStart = m_Start;
    if (m_dwFlags & AM_SAMPLE_STOPVALID) {
        *pTimeEnd = m_End;
        return NOERROR;
    }
    // One unit after the start, held at the end of the range for a start stamped there.
    *pTimeEnd = m_Start == INT64_MAX ? m_Start : m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

// A null start removes both times, whatever the end says. A null end keeps the start and drops an
// end set earlier, so a stop time is never valid without a start.
STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_dwFlags &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
        return NOERROR;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= AM_SAMPLE_TIMEVALID;
    if (pTimeEnd == nullptr) {
        m_dwFlags &= ~AM_SAMPLE_STOPVALID;
    } else {
        m_End = *pTimeEnd;
        m_dwFlags |= AM_SAMPLE_STOPVALID;
    }
    return NOERROR;
}

namespace {
inline void SetFlag(DWORD& flags, DWORD bit, BOOL on) {
    if (on) {
        flags |= bit;
    } else {
        flags &= ~bit;
    }
}
}  // namespace

// S_FALSE is a success code too, so callers of this and the two queries below must compare with
// S_OK and not use SUCCEEDED.
STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
    SetFlag(m_dwFlags, AM_SAMPLE_SPLICEPOINT, bIsSyncPoint);
    return NOERROR;
}
STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
    SetFlag(m_dwFlags, AM_SAMPLE_PREROLL, bIsPreroll);
    return NOERROR;
}
STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }
STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
    SetFlag(m_dwFlags, AM_SAMPLE_DATADISCONTINUITY, bDiscontinuity);
    return NOERROR;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

// Accepts 0 up to the buffer size: with 4096 bytes, 4096 passes, 4097 gives VFW_E_BUFFER_OVERFLOW
// and -1 gives E_INVALIDARG.
STDMETHODIMP CMediaSample::SetActualDataLength(LONG lActual) {
    if (lActual < 0) return E_INVALIDARG;
    if (lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return NOERROR;
}

// Gives the caller a copy of its own to delete. S_FALSE with a null pointer means that the type
// did not change with this sample.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    CheckPointer(ppMediaType, E_POINTER);
    *ppMediaType = nullptr;
    if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || m_pMediaType == nullptr) return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType == nullptr ? E_OUTOFMEMORY : NOERROR;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    if (pMediaType == nullptr) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
        m_dwFlags &= ~AM_SAMPLE_TYPECHANGED;
        return NOERROR;
    }
    // GetProperties hands out m_pMediaType itself, so properties that are read and written back
    // arrive here with the sample's own type, which needs no copy.
    if (pMediaType == m_pMediaType) {
        m_dwFlags |= AM_SAMPLE_TYPECHANGED;
        return NOERROR;
    }
    // Copied before the old type is deleted, so running out of memory leaves the sample as it was.
    AM_MEDIA_TYPE* copy = CreateMediaType(pMediaType);
    if (copy == nullptr) return E_OUTOFMEMORY;
    DeleteMediaType(m_pMediaType);
    m_pMediaType = copy;
    m_dwFlags |= AM_SAMPLE_TYPECHANGED;
    return NOERROR;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    CheckPointer(pTimeStart, E_POINTER);
    CheckPointer(pTimeEnd, E_POINTER);
    if (!m_bMediaTimeValid) return VFW_E_MEDIA_TIME_NOT_SET;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return NOERROR;
}

// Unlike SetTime, a start without an end is an error here, and the stored times then stay
// unchanged.
STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (pTimeStart == nullptr) {
        m_bMediaTimeValid = false;
        return NOERROR;
    }
    CheckPointer(pTimeEnd, E_POINTER);
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_bMediaTimeValid = true;
    return NOERROR;
}

// Copies as much of the structure as the caller has room for, and cbData tells how much that is: a
// caller with 16 bytes gets 16, with cbData 16. The media type is the sample's own pointer, so the
// caller must not delete it.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
    if (cbProperties == 0) return NOERROR;
    CheckPointer(pbProperties, E_POINTER);
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    std::memcpy(pbProperties, &props, props.cbData);
    return NOERROR;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
    CheckPointer(pbProperties, E_POINTER);
    // Every field before pbBuffer is required. The buffer fields may be left out, as they cannot
    // be changed here.
    constexpr DWORD kMinimum = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
    if (cbProperties < kMinimum) return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props;
    std::memset(&props, 0, sizeof(props));
    std::memcpy(&props, pbProperties, cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props)));
    // Trusts the smaller of the size passed in and the size the structure claims, so fields that
    // were not supplied are not used.
    const DWORD cb = props.cbData < cbProperties ? props.cbData : cbProperties;
    if (cb < kMinimum) return E_INVALIDARG;
    // A full structure must name the buffer the sample already has. Moving it is left to
    // SetPointer.
    if (cb >= sizeof(props) && (props.pbBuffer != m_pBuffer || props.cbBuffer != m_cbBuffer)) {
        return E_INVALIDARG;
    }
    if (props.lActual < 0) return E_INVALIDARG;
    if (props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    if (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
        if (props.pMediaType == nullptr) return E_INVALIDARG;
        // The type is the one step that can still fail, so it comes before the other fields are
        // stored and a failure leaves them untouched.
        const HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr)) return hr;
    } else {
        SetMediaType(nullptr);
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // Replaces all flags at once. The type-changed bit agrees with the stored type, because the
    // branches above have just set or removed it.
    m_dwFlags = props.dwSampleFlags;
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    m_dwStreamId = props.dwStreamId;
    return NOERROR;
}

// ---------------------------------------------------------------------------
// CBaseAllocator
// ---------------------------------------------------------------------------

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/, BOOL /*bEvent*/,
                               BOOL /*fEnableReleaseCallback*/)
    : CUnknown(pName, pUnk) {}

CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Only records the sizes; the memory comes with Commit. The answer is zeroed before the checks, so
// a refused request leaves zeros in pActual.
STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    std::lock_guard<std::mutex> guard(m_lock);
    std::memset(pActual, 0, sizeof(*pActual));
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // Fewer free samples than samples in all means that some are still out, using memory of the
    // old sizes.
    if (m_lFree != static_cast<LONG>(m_samples.size())) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = pRequest->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8 and is
    // refused. Alloc's rounding mask depends on this.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) {
        return E_INVALIDARG;
    }
    // Added in 64 bits, since two large LONG values would overflow before the comparison.
    if (static_cast<int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix > INT32_MAX) {
        return E_INVALIDARG;
    }
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = align;
    m_lPrefix = pRequest->cbPrefix;
    m_bSizeSet = TRUE;
    m_bChanged = TRUE;
    pActual->cBuffers = m_lCount;
    pActual->cbBuffer = m_lSize;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    CheckPointer(pProps, E_POINTER);
    std::lock_guard<std::mutex> guard(m_lock);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bCommitted) return NOERROR;
    if (m_bDecommitInProgress) {
        // The memory is still there (samples are out): take it back into use.
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return NOERROR;
    }
    // SetProperties accepts a count or size of zero, but nothing can be built from it, so the
    // refusal comes here.
    if (!m_bSizeSet || m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    if (!m_samples.empty() && !m_bChanged) {
        m_bCommitted = TRUE;
        return NOERROR;
    }
    if (!m_samples.empty()) Free();
    const HRESULT hr = Alloc();
    // The flags change only after Alloc has succeeded, so a failed Commit can be tried again.
    if (FAILED(hr)) return hr;
    m_bChanged = FALSE;
    m_bCommitted = TRUE;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bCommitted) return NOERROR;
    m_bCommitted = FALSE;
    // Lets a thread waiting in GetBuffer notice this decommit even if a new Commit comes before it
    // wakes.
    m_decommits++;
    if (m_lFree == static_cast<LONG>(m_samples.size())) {
        Free();
    } else {
        // Samples still in use point into the memory, so the last ReleaseBuffer frees it instead.
        m_bDecommitInProgress = TRUE;
    }
    // Waiters see the allocator decommitted and fail.
    m_evFree.notify_all();
    return NOERROR;
}

// Waits until a sample is free, unless AM_GBF_NOWAIT asks for VFW_E_TIMEOUT at once. On every
// failure *ppBuffer is null.
STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                       REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const uint32_t decommits = m_decommits;
        for (;;) {
            // Tested again after each wake-up, because a wake-up promises nothing: another thread
            // may have taken the sample, or the commit this call belongs to may be over.
            if (!m_bCommitted || m_decommits != decommits) return VFW_E_NOT_COMMITTED;
            if (m_pFreeList != nullptr) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_lWaiting++;
            // Gives up m_lock while asleep, without which no sample could come back.
            m_evFree.wait(lock);
            m_lWaiting--;
        }
        pSample = m_pFreeList;
        m_pFreeList = pSample->m_pNext;
        pSample->m_pNext = nullptr;
        m_lFree--;
        // The count was 0 on the free list. The caller gets the one reference and gives the sample
        // back by releasing it.
        pSample->m_cRef.store(1);
        // Every sample out keeps its allocator alive.
        AddRef();
    }
    *ppBuffer = pSample;
    return NOERROR;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pBuffer) {
    CheckPointer(pBuffer, E_POINTER);
    {
        // The locked block ends before the allocator's own Release, because the destructor takes
        // m_lock itself and a std::mutex cannot be taken twice by one thread.
        std::lock_guard<std::mutex> guard(m_lock);
        CMediaSample* pSample = nullptr;
        // The pointer is only compared until it is found in the pool, so a sample from another
        // allocator is refused without being touched.
        for (CMediaSample* s : m_samples) {
            if (static_cast<IMediaSample*>(s) == pBuffer) {
                pSample = s;
                break;
            }
        }
        if (pSample == nullptr) return E_INVALIDARG;
        // A sample linked in twice would be lent to two users and would make m_lFree exceed the
        // pool.
        for (CMediaSample* f = m_pFreeList; f != nullptr; f = f->m_pNext) {
            if (f == pSample) return E_INVALIDARG;  // already back
        }
        pSample->m_pNext = m_pFreeList;
        m_pFreeList = pSample;
        m_lFree++;
        // With three samples, the return that takes m_lFree from 2 to 3 completes the pending
        // decommit. Free then deletes the returned sample too.
        if (m_bDecommitInProgress && m_lFree == static_cast<LONG>(m_samples.size())) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
        // All waiters look: one woken by this that belongs to an earlier commit
        // fails and must not take the wake-up from a current one.
        if (m_lWaiting > 0) m_evFree.notify_all();
    }
    // The reference GetBuffer took; may delete this allocator.
    Release();
    return NOERROR;
}

// Puts a new sample in both lists: m_samples owns it for its whole life, and the free list holds
// it while nobody uses it. All samples are back exactly when m_lFree equals the size of m_samples.
void CBaseAllocator::AddFree(CMediaSample* pSample) {
    m_samples.push_back(pSample);
    pSample->m_pNext = m_pFreeList;
    m_pFreeList = pSample;
    m_lFree++;
}

// This and the queries below take m_lock, so they must not be called by code that holds it. The
// answer may be out of date once the lock is gone.
BOOL CBaseAllocator::IsCommitted() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bCommitted;
}
BOOL CBaseAllocator::IsDecommitInProgress() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bDecommitInProgress;
}
LONG CBaseAllocator::FreeCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lFree;
}
LONG CBaseAllocator::AllocatedCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<LONG>(m_samples.size());
}
LONG CBaseAllocator::WaitingCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lWaiting;
}

// ---------------------------------------------------------------------------
// CMemAllocator
// ---------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, FALSE) {}

// Freed here and not in the base destructor, because by then this class's Free can no longer be
// reached.
CMemAllocator::~CMemAllocator() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bCommitted = FALSE;
    Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CUnknown* p = kv::com::NewNoThrow<CMemAllocator>(L"CMemAllocator", pUnk, phr);
    if (p == nullptr && phr != nullptr) *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    ALLOCATOR_PROPERTIES request = *pRequest;
    const LONG align = request.cbAlign;
    // Bad values skip the rounding and go on to the base class, which refuses them.
    if (align > 0 && (align & (align - 1)) == 0 && request.cbBuffer >= 0 && request.cbPrefix >= 0) {
        // Each buffer starts (after its prefix) on the alignment.
        int64_t whole = static_cast<int64_t>(request.cbBuffer) + request.cbPrefix;
        const int64_t rem = whole % align;
        // Rounds buffer and prefix together up to the alignment: 1000 bytes with a prefix of 4 and
        // alignment 16 make 1004, rounded to 1008, so the buffer grows to 1004. The caller learns
        // the larger size from pActual.
        if (rem != 0) whole += align - rem;
        if (whole - request.cbPrefix > INT32_MAX) {
            std::memset(pActual, 0, sizeof(*pActual));
            return E_INVALIDARG;
        }
        request.cbBuffer = static_cast<LONG>(whole - request.cbPrefix);
    }
    return CBaseAllocator::SetProperties(&request, pActual);
}

HRESULT CMemAllocator::Alloc() {
    const int64_t stride = static_cast<int64_t>(m_lSize) + m_lPrefix;
    // Stride and count each fit in 31 bits, so the 64-bit product cannot overflow.
    const int64_t total = stride * m_lCount;
    if (stride <= 0 || total > kMaxTotalBytes) return E_OUTOFMEMORY;
    if (!kv::com::AllocationAllowed(kv::com::kAllocObject)) return E_OUTOFMEMORY;
    // One extra alignment's worth of bytes leaves room to move the start up.
    void* raw = std::malloc(static_cast<size_t>(total) + static_cast<size_t>(m_lAlignment));
    if (raw == nullptr) return E_OUTOFMEMORY;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t a = static_cast<uintptr_t>(m_lAlignment);
    // Rounds up to the next multiple: 0x1003 with alignment 16 becomes 0x1012, and the mask cuts
    // that to 0x1010.
    auto* aligned = reinterpret_cast<LPBYTE>((base + a - 1) & ~(a - 1));
    try {
        // Reserved up front so that push_back in AddFree cannot throw halfway through the loop.
        m_samples.reserve(static_cast<size_t>(m_lCount));
    } catch (...) {
        std::free(raw);
        return E_OUTOFMEMORY;
    }
    // free needs the pointer malloc returned, not the aligned one. It is stored before the loop so
    // that Free can clean up after a partial build.
    m_pRaw = raw;
    m_pBuffer = aligned;
    for (LONG i = 0; i < m_lCount; i++) {
        HRESULT hr = S_OK;
        // With a size of 1004 and a prefix of 4 the stride is 1008, so the data pointers lie 4,
        // 1012 and 2020 bytes past the aligned start.
        LPBYTE p = aligned + stride * i + m_lPrefix;
        CMediaSample* pSample =
            kv::com::NewNoThrow<CMediaSample>(L"Default memory media sample", this, &hr, p, m_lSize);
        if (pSample == nullptr) {
            Free();
            return E_OUTOFMEMORY;
        }
        AddFree(pSample);
    }
    return NOERROR;
}

// Must run only when no sample is out. The samples are deleted directly, since Release would send
// them back to this allocator. Everything is reset, so a second call, such as the destructor's
// after a Decommit, does nothing.
void CMemAllocator::Free() {
    for (CMediaSample* s : m_samples) delete s;
    m_samples.clear();
    m_pFreeList = nullptr;
    m_lFree = 0;
    std::free(m_pRaw);
    m_pRaw = nullptr;
    m_pBuffer = nullptr;
}
