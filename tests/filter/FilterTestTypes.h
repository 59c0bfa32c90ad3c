// Media types and small helpers shared by the filter's tests.
#pragma once

#include <cstdint>
#include <cstring>

#include <platform/com.h>
#include <platform/dshow.h>

namespace kvtest {

// Turns a short description of a video format into a complete media type, and reads header fields
// back out of such types. A test fills in the description, or uses one of the shorthands for
// common layouts, and MakeVideoType writes the matching header, works out the picture size and
// attaches the format block. Zero in the format length or bit count means that the value is
// derived.
struct VideoTypeDesc {
    GUID subtype = MEDIASUBTYPE_YV12;
    bool vih2 = false;
    LONG width = 64;
    LONG height = 48;
    REFERENCE_TIME avgTimePerFrame = 400000;
    DWORD interlaceFlags = 0;
    DWORD aspectX = 0;
    DWORD aspectY = 0;
    RECT source{0, 0, 0, 0};
    RECT target{0, 0, 0, 0};
    ULONG formatBytes = 0;  // 0: the whole header
    WORD bitCount = 0;      // 0: the layout's own
};

// Any subtype not named here counts as 32 bits per pixel.
inline WORD BitCountOf(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_YV12) return 12;
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) return 16;
    return 32;
}

inline CMediaType MakeVideoType(const VideoTypeDesc& s) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = s.subtype;
    mt.formattype = s.vih2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
    mt.bFixedSizeSamples = TRUE;
    const ULONG whole = s.vih2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
    const ULONG bytes = s.formatBytes != 0 ? s.formatBytes : whole;
    // Zeroed and 64 bytes longer than the larger header, so a description can also ask for a
    // format block with extra bytes behind the header.
    BYTE block[sizeof(VIDEOINFOHEADER2) + 64] = {};
    BITMAPINFOHEADER* bmi = nullptr;
    if (s.vih2) {
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(block);
        v->rcSource = s.source;
        v->rcTarget = s.target;
        v->AvgTimePerFrame = s.avgTimePerFrame;
        v->dwInterlaceFlags = s.interlaceFlags;
        v->dwPictAspectRatioX = s.aspectX;
        v->dwPictAspectRatioY = s.aspectY;
        bmi = &v->bmiHeader;
    } else {
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(block);
        v->rcSource = s.source;
        v->rcTarget = s.target;
        v->AvgTimePerFrame = s.avgTimePerFrame;
        bmi = &v->bmiHeader;
    }
    bmi->biSize = sizeof(BITMAPINFOHEADER);
    bmi->biWidth = s.width;
    bmi->biHeight = s.height;
    bmi->biPlanes = 1;
    bmi->biBitCount = s.bitCount != 0 ? s.bitCount : BitCountOf(s.subtype);
    // A FOURCC subtype carries its code in the first field of the GUID.
    bmi->biCompression = s.subtype.Data1;
    // A negative height means top-down rows. It is widened before the sign changes, because the
    // lowest LONG has no positive counterpart in 32 bits.
    const int64_t pixels = static_cast<int64_t>(s.width) * (s.height < 0 ? -static_cast<int64_t>(s.height) : s.height);
    // Formed so that it stays exact for the largest sizes the fields hold (pixels near 2^62).
    const int64_t size = pixels / 8 * bmi->biBitCount + (pixels % 8) * bmi->biBitCount / 8;
    // Empty, negative or too large sizes become 0, and the sample size follows.
    bmi->biSizeImage = static_cast<DWORD>(size > 0 && size < 0x7fffffff ? size : 0);
    mt.lSampleSize = bmi->biSizeImage;
    // A short block is allocated short, so a read past it shows under AddressSanitizer.
    mt.SetFormat(block, bytes <= sizeof(block) ? bytes : static_cast<ULONG>(sizeof(block)));
    return mt;
}

inline CMediaType VideoOf(const GUID& subtype, LONG w, LONG h, bool vih2, REFERENCE_TIME avg) {
    VideoTypeDesc s;
    s.subtype = subtype;
    s.width = w;
    s.height = h;
    s.vih2 = vih2;
    s.avgTimePerFrame = avg;
    return MakeVideoType(s);
}

inline CMediaType Yv12(LONG w, LONG h, bool vih2 = false, REFERENCE_TIME avg = 400000) {
    return VideoOf(MEDIASUBTYPE_YV12, w, h, vih2, avg);
}

inline CMediaType Yuy2(LONG w, LONG h, bool vih2 = false, REFERENCE_TIME avg = 400000) {
    return VideoOf(MEDIASUBTYPE_YUY2, w, h, vih2, avg);
}

// Every format type but FORMAT_VideoInfo2 is read as the older header, so the block must be long
// enough for it.
inline const BITMAPINFOHEADER* HeaderOf(const AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat == nullptr) return nullptr;
    if (mt.formattype == FORMAT_VideoInfo2) return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
}

// Serves both headers, as the frame time lies at the same offset in each. The format block must
// not be null.
inline REFERENCE_TIME AvgTimeOf(const AM_MEDIA_TYPE& mt) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
}

}  // namespace kvtest
