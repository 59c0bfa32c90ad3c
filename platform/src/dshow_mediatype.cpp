/*
 * Manages DirectShow media types, whose format block lives in CoTaskMem memory and whose pUnk is a
 * counted reference. The free functions release, copy and create plain AM_MEDIA_TYPE structures;
 * CMediaType wraps the same structure and calls them from its constructors, Set and its
 * destructor. A copy gets a format block of its own but shares pUnk through an added reference.
 * The matching methods treat GUID_NULL as "not specified", which connection code uses to test
 * proposed types against a partial one.
 */
#include <cstring>

#include "platform/comalloc.h"
#include "platform/dshow_types.h"

void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat != nullptr) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk != nullptr) {
        IUnknown* unk = mt.pUnk;
        // Cleared before Release, so code run by that call does not find a pointer to an object
        // that may be gone.
        mt.pUnk = nullptr;
        unk->Release();
    }
}

// For structures that were themselves allocated with CoTaskMemAlloc, such as those from
// CreateMediaType; a type on the stack or inside another object takes FreeMediaType.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Overwrites the target without freeing what it held, so the target must be empty or raw memory;
// CMediaType::Set frees first for this reason.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    CheckPointer(pmtTarget, E_POINTER);
    CheckPointer(pmtSource, E_POINTER);
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    if (pmtSource->pbFormat == nullptr || pmtSource->cbFormat == 0) {
        // A length without a block (or the reverse) is not a format block.
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    } else {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (pmtTarget->pbFormat == nullptr) {
            pmtTarget->cbFormat = 0;
            // No reference was taken on pUnk yet, so it is cleared; the target can then be freed
            // without releasing the source's object.
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    }
    if (pmtTarget->pUnk != nullptr) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (pSrc == nullptr) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (pmt == nullptr) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

// ---------------------------------------------------------------------------
// CMediaType
// ---------------------------------------------------------------------------

CMediaType::CMediaType() : AM_MEDIA_TYPE() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE() {
    InitMediaType();
    if (type != nullptr) majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    const HRESULT hr = Set(rt);
    // phr is written on failure alone, so the caller has to set it to a success code beforehand.
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& rt, HRESULT* phr) : AM_MEDIA_TYPE() {
    InitMediaType();
    const HRESULT hr = Set(rt);
    if (FAILED(hr) && phr != nullptr) *phr = hr;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType& CMediaType::operator=(const CMediaType& rt) {
    Set(rt);
    return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& rt) {
    Set(rt);
    return *this;
}

HRESULT CMediaType::Set(const CMediaType& rt) { return Set(static_cast<const AM_MEDIA_TYPE&>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
    // Without this check a self-assignment would free the format block and then try to copy it.
    if (&rt == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    // The old contents go first, so they are lost even if the copy then runs out of memory.
    FreeMediaType(*this);
    return CopyMediaType(this, &rt);
}

namespace {

// The format block a type really has: a length without a block (as a peer
// may hand over) is none.
ULONG BlockLength(const AM_MEDIA_TYPE& mt) { return mt.pbFormat != nullptr ? mt.cbFormat : 0; }

bool SameFormatBlock(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    const ULONG length = BlockLength(a);
    if (length != BlockLength(b)) return false;
    // The length test comes first because the block pointers may be null when there is nothing to
    // compare.
    return length == 0 || std::memcmp(a.pbFormat, b.pbFormat, length) == 0;
}

}  // namespace

// Sample size and the compression flags take no part: types that differ only there are equal.
bool CMediaType::operator==(const CMediaType& rt) const {
    if (majortype != rt.majortype || subtype != rt.subtype || formattype != rt.formattype) {
        return false;
    }
    return SameFormatBlock(*this, rt);
}

BOOL CMediaType::IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }

ULONG CMediaType::GetSampleSize() const { return bFixedSizeSamples ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG sz) {
    // Zero stands for variable-sized samples, matching GetSampleSize, which returns 0 for them.
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG length) {
    if (length == 0 || pformat == nullptr) {
        ResetFormatBuffer();
        return TRUE;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return FALSE;
    // Copied before the old block is freed, so pformat may point into the current block, and a
    // failed allocation leaves the old format in place.
    std::memcpy(block, pformat, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return TRUE;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    // A zero length is refused and leaves the current block as it is; ResetFormatBuffer is the way
    // to drop it.
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat != nullptr) {
        std::memset(pbFormat, 0, length);
        return pbFormat;
    }
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Unlike AllocFormatBuffer, keeps the contents: growing from 40 to 88 bytes copies 40 and leaves
// 48 zero bytes, while shrinking from 88 to 40 keeps the first 40.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (length == 0) return nullptr;
    if (cbFormat == length && pbFormat != nullptr) return pbFormat;
    auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (block == nullptr) return nullptr;
    std::memset(block, 0, length);
    if (pbFormat != nullptr) std::memcpy(block, pbFormat, cbFormat < length ? cbFormat : length);
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = length;
    return block;
}

// Overwrites the pointers without freeing them, so it suits only an object that owns nothing yet.
void CMediaType::InitMediaType() {
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

BOOL CMediaType::IsPartiallySpecified() const {
    // The subtype is not looked at: with a format type given, the type is
    // tried as it is even without a subtype.
    return (majortype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}

BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
    if (ppartial == nullptr) return FALSE;
    if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) return FALSE;
    if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) return FALSE;
    // A pattern that names a format type must also carry an equal format block; without a format
    // type its block is ignored.
    if (ppartial->formattype != GUID_NULL) {
        if (formattype != ppartial->formattype) return FALSE;
        if (!SameFormatBlock(*this, *ppartial)) return FALSE;
    }
    return TRUE;
}
