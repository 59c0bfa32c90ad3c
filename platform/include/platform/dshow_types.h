// DirectShow data types: media types, format blocks, allocator and pin
// structures, sample properties and their flags, and the published
// identifiers of media types and formats.
//
// Format structures keep the Windows field order and sizes (checked below),
// because the filter measures format blocks against them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/unknown.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------
// Media type and format identifiers
// ---------------------------------------------------------------------------

// Media subtypes built from a four-character code: Data1 is the code,
// the rest is the fixed tail -0000-0010-8000-00AA00389B71.
constexpr GUID MediaSubtypeFromFourcc(DWORD fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
// The four-character code of a subtype built that way, or 0 for any other GUID.
constexpr DWORD FourccFromMediaSubtype(const GUID& g) { return g == MediaSubtypeFromFourcc(g.Data1) ? g.Data1 : 0u; }

inline constexpr GUID MEDIATYPE_Video = MediaSubtypeFromFourcc(MAKEFOURCC('v', 'i', 'd', 's'));
inline constexpr GUID MEDIASUBTYPE_YV12 = MediaSubtypeFromFourcc(MAKEFOURCC('Y', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_YUY2 = MediaSubtypeFromFourcc(MAKEFOURCC('Y', 'U', 'Y', '2'));
inline constexpr GUID MEDIASUBTYPE_IYUV = MediaSubtypeFromFourcc(MAKEFOURCC('I', 'Y', 'U', 'V'));
inline constexpr GUID MEDIASUBTYPE_NV12 = MediaSubtypeFromFourcc(MAKEFOURCC('N', 'V', '1', '2'));
inline constexpr GUID MEDIASUBTYPE_UYVY = MediaSubtypeFromFourcc(MAKEFOURCC('U', 'Y', 'V', 'Y'));
static_assert(MEDIASUBTYPE_YV12.Data1 == 0x32315659u);
static_assert(MEDIASUBTYPE_YUY2.Data1 == 0x32595559u);
static_assert(MEDIASUBTYPE_IYUV.Data1 == 0x56555949u);
static_assert(MEDIATYPE_Video.Data1 == 0x73646976u);

DEFINE_GUID(FORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(FORMAT_VideoInfo2, 0xF72A76A0, 0xEB0A, 0x11D0, 0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA);
DEFINE_GUID(FORMAT_None, 0x0F6417D6, 0xC318, 0x11D0, 0xA4, 0x3F, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);
DEFINE_GUID(MEDIATYPE_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
DEFINE_GUID(MEDIASUBTYPE_NULL, 0x00000000, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);

// The Overlay Mixer's class identifier (a downstream filter that needs
// samples delivered on the upstream thread).
DEFINE_GUID(CLSID_OverlayMixer, 0xCD8743A1, 0x3736, 0x11D0, 0x9E, 0x69, 0x00, 0xC0, 0x4F, 0xD7, 0xC1, 0x5B);
DEFINE_GUID(CLSID_MemoryAllocator, 0x1E651CC0, 0xB199, 0x11D0, 0x82, 0x12, 0x00, 0xC0, 0x4F, 0xC3, 0x2C, 0x45);
DEFINE_GUID(CLSID_SystemClock, 0xE436EBB1, 0x524F, 0x11CE, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// ---------------------------------------------------------------------------
// AM_MEDIA_TYPE and its helpers
// ---------------------------------------------------------------------------
typedef struct _AMMediaType {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
} AM_MEDIA_TYPE;

// Frees the format block (CoTaskMemFree) and releases pUnk; the structure
// itself stays. Safe on a type that holds neither.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees the format block and the structure (both from CoTaskMemAlloc). Null
// is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy: pmtTarget gets its own format block (CoTaskMemAlloc) and an
// AddRef'd pUnk. E_OUTOFMEMORY when the block cannot be allocated; the target
// then has no format block. E_POINTER for a null argument. pmtTarget's old
// contents are not freed.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A new CoTaskMem copy of pSrc (freed with DeleteMediaType), or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

// A media type that owns its format block. Copies are deep; a copy whose
// format block cannot be allocated is left without one (IsValid still tells
// the major type apart, FormatLength() is 0).
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& rt, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& rt, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& rt);
    CMediaType& operator=(const AM_MEDIA_TYPE& rt);
    // Same major type, subtype, format type and format bytes.
    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    // Replaces the contents with a deep copy; E_OUTOFMEMORY when the format
    // block cannot be allocated.
    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);

    BOOL IsValid() const;
    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

    const GUID* FormatType() const { return &formattype; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies length bytes into an owned format block; FALSE when the block
    // cannot be allocated (the old block is kept then).
    BOOL SetFormat(const BYTE* pFormat, ULONG length);
    // Frees the format block.
    void ResetFormatBuffer();
    // An owned, zero-filled block of length bytes (the old one is freed);
    // null when it cannot be allocated (the old one is kept).
    BYTE* AllocFormatBuffer(ULONG length);
    // Keeps the first min(old, length) bytes; null when it cannot be allocated.
    BYTE* ReallocFormatBuffer(ULONG length);
    void InitMediaType();
    // Any of major type, subtype or format type is GUID_NULL.
    BOOL IsPartiallySpecified() const;
    // Every non-null part of this type equals the other's.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
};

// ---------------------------------------------------------------------------
// Format blocks
// ---------------------------------------------------------------------------
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagBITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;

typedef struct tagVIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

typedef struct tagVIDEOINFOHEADER2 {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    DWORD dwInterlaceFlags;
    DWORD dwCopyProtectFlags;
    DWORD dwPictAspectRatioX;
    DWORD dwPictAspectRatioY;
    union {
        DWORD dwControlFlags;
        DWORD dwReserved1;
    };
    DWORD dwReserved2;
    BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;

static_assert(sizeof(RECT) == 16);
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biSize) == 0);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(BITMAPINFOHEADER, biYPelsPerMeter) == 28);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, rcSource) == 0);
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16);
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, dwBitErrorRate) == 36);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, rcSource) == 0);
static_assert(offsetof(VIDEOINFOHEADER2, rcTarget) == 16);
static_assert(offsetof(VIDEOINFOHEADER2, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER2, dwBitErrorRate) == 36);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48);
static_assert(offsetof(VIDEOINFOHEADER2, dwCopyProtectFlags) == 52);
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56);
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY) == 60);
static_assert(offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64);
static_assert(offsetof(VIDEOINFOHEADER2, dwReserved1) == 64);
static_assert(offsetof(VIDEOINFOHEADER2, dwReserved2) == 68);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

// dwInterlaceFlags of VIDEOINFOHEADER2.
inline constexpr DWORD AMINTERLACE_IsInterlaced = 0x00000001;
inline constexpr DWORD AMINTERLACE_1FieldPerSample = 0x00000002;
inline constexpr DWORD AMINTERLACE_Field1First = 0x00000004;
inline constexpr DWORD AMINTERLACE_UNUSED = 0x00000008;
inline constexpr DWORD AMINTERLACE_FieldPatternMask = 0x00000030;
inline constexpr DWORD AMINTERLACE_FieldPatField1Only = 0x00000000;
inline constexpr DWORD AMINTERLACE_FieldPatField2Only = 0x00000010;
inline constexpr DWORD AMINTERLACE_FieldPatBothRegular = 0x00000020;
inline constexpr DWORD AMINTERLACE_FieldPatBothIrregular = 0x00000030;
inline constexpr DWORD AMINTERLACE_DisplayModeMask = 0x000000C0;
inline constexpr DWORD AMINTERLACE_DisplayModeBobOnly = 0x00000000;
inline constexpr DWORD AMINTERLACE_DisplayModeWeaveOnly = 0x00000040;
inline constexpr DWORD AMINTERLACE_DisplayModeBobOrWeave = 0x00000080;

// dwTypeSpecificFlags of a video sample.
inline constexpr DWORD AM_VIDEO_FLAG_FIELD_MASK = 0x0003;
inline constexpr DWORD AM_VIDEO_FLAG_INTERLEAVED_FRAME = 0x0000;
inline constexpr DWORD AM_VIDEO_FLAG_FIELD1 = 0x0001;
inline constexpr DWORD AM_VIDEO_FLAG_FIELD2 = 0x0002;
inline constexpr DWORD AM_VIDEO_FLAG_FIELD1FIRST = 0x0004;
inline constexpr DWORD AM_VIDEO_FLAG_WEAVE = 0x0008;
inline constexpr DWORD AM_VIDEO_FLAG_IPB_MASK = 0x0030;
inline constexpr DWORD AM_VIDEO_FLAG_I_SAMPLE = 0x0000;
inline constexpr DWORD AM_VIDEO_FLAG_P_SAMPLE = 0x0010;
inline constexpr DWORD AM_VIDEO_FLAG_B_SAMPLE = 0x0020;
inline constexpr DWORD AM_VIDEO_FLAG_REPEAT_FIELD = 0x0040;

// ---------------------------------------------------------------------------
// Pins, filters, allocators
// ---------------------------------------------------------------------------
struct IBaseFilter;
struct IFilterGraph;

typedef enum _PinDirection { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 } PIN_DIRECTION;

inline constexpr int MAX_PIN_NAME = 128;
inline constexpr int MAX_FILTER_NAME = 128;

typedef struct _PinInfo {
    IBaseFilter* pFilter;  // AddRef'd by QueryPinInfo; the caller releases it
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
} PIN_INFO;

typedef struct _FilterInfo {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // AddRef'd by QueryFilterInfo when not null
} FILTER_INFO;

typedef enum _FilterState { State_Stopped = 0, State_Paused = 1, State_Running = 2 } FILTER_STATE;

typedef struct _AllocatorProperties {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
} ALLOCATOR_PROPERTIES;

// IMemAllocator::GetBuffer flags.
inline constexpr DWORD AM_GBF_PREVFRAMESKIPPED = 1;
inline constexpr DWORD AM_GBF_NOTASYNCPOINT = 2;
inline constexpr DWORD AM_GBF_NOWAIT = 4;
inline constexpr DWORD AM_GBF_NODDSURFACELOCK = 8;

typedef struct tagCAUUID {
    ULONG cElems;
    GUID* pElems;
} CAUUID;

// ---------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------
typedef struct tagAM_SAMPLE2_PROPERTIES {
    DWORD cbData;  // bytes of this structure the caller handles
    DWORD dwTypeSpecificFlags;
    DWORD dwSampleFlags;
    LONG lActual;
    REFERENCE_TIME tStart;
    REFERENCE_TIME tStop;
    DWORD dwStreamId;
    AM_MEDIA_TYPE* pMediaType;
    BYTE* pbBuffer;
    LONG cbBuffer;
} AM_SAMPLE2_PROPERTIES;

// dwSampleFlags.
inline constexpr DWORD AM_SAMPLE_SPLICEPOINT = 0x01;  // sync point
inline constexpr DWORD AM_SAMPLE_PREROLL = 0x02;
inline constexpr DWORD AM_SAMPLE_DATADISCONTINUITY = 0x04;
inline constexpr DWORD AM_SAMPLE_TYPECHANGED = 0x08;
inline constexpr DWORD AM_SAMPLE_TIMEVALID = 0x10;
inline constexpr DWORD AM_SAMPLE_TIMEDISCONTINUITY = 0x40;
inline constexpr DWORD AM_SAMPLE_FLUSH_ON_PAUSE = 0x80;
inline constexpr DWORD AM_SAMPLE_STOPVALID = 0x100;
inline constexpr DWORD AM_SAMPLE_ENDOFSTREAM = 0x200;

// dwStreamId.
inline constexpr DWORD AM_STREAM_MEDIA = 0;
inline constexpr DWORD AM_STREAM_CONTROL = 1;

// ---------------------------------------------------------------------------
// Quality messages and graph events
// ---------------------------------------------------------------------------
typedef enum { Famine = 0, Flood = 1 } QualityMessageType;
typedef struct {
    QualityMessageType Type;
    LONG Proportion;
    REFERENCE_TIME Late;
    REFERENCE_TIME TimeStamp;
} Quality;

inline constexpr LONG EC_COMPLETE = 0x01;
inline constexpr LONG EC_USERABORT = 0x02;
inline constexpr LONG EC_ERRORABORT = 0x03;
inline constexpr LONG EC_TIME = 0x04;
inline constexpr LONG EC_STREAM_ERROR_STOPPED = 0x06;

// 100 ns units per millisecond and per second.
inline constexpr REFERENCE_TIME UNITS = 10000000;
inline constexpr REFERENCE_TIME MILLISECONDS = 10000;

// A REFERENCE_TIME with the arithmetic DirectShow code expects.
class CRefTime {
public:
    REFERENCE_TIME m_time = 0;
    CRefTime() = default;
    CRefTime(REFERENCE_TIME rt) : m_time(rt) {}  // NOLINT: implicit by design
    operator REFERENCE_TIME() const { return m_time; }
    CRefTime& operator=(REFERENCE_TIME rt) {
        m_time = rt;
        return *this;
    }
    CRefTime& operator+=(REFERENCE_TIME rt) {
        m_time += rt;
        return *this;
    }
    CRefTime& operator-=(REFERENCE_TIME rt) {
        m_time -= rt;
        return *this;
    }
    LONG Millisecs() const { return static_cast<LONG>(m_time / MILLISECONDS); }
    REFERENCE_TIME GetUnits() const { return m_time; }
};
