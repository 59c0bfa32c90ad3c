// Media-type helpers: reading the video format blocks the filter accepts.
#include <climits>
#include <cstdlib>

#include "KvFrameRate.h"

namespace {

// The offsets of rcSource, rcTarget and AvgTimePerFrame are the same in both headers.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr || pmt->pbFormat == nullptr) return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    // Only the leading fields may be read through the returned pointer when the block is a
    // VIDEOINFOHEADER2: its bmiHeader lies further on, so the bitmap header must come from
    // GetBitmapInfoHeader.
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat);
    return nullptr;
}

const VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr || pmt->pbFormat == nullptr) return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat);
    return nullptr;
}

// Widens before negating, so -2147483648 gives 2147483648, which a 32-bit negation could not hold.
int64_t AbsHeight(LONG h) { return h < 0 ? -static_cast<int64_t>(h) : static_cast<int64_t>(h); }

}  // namespace

// The result points into the type's own format block, so it is valid only as long as that block. A
// block smaller than its declared header gives null, which keeps the cast from reading past its
// end.
const BITMAPINFOHEADER* GetBitmapInfoHeader(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr || pmt->pbFormat == nullptr) return nullptr;
    if (pmt->formattype == FORMAT_VideoInfo && pmt->cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)->bmiHeader;
    if (pmt->formattype == FORMAT_VideoInfo2 && pmt->cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(pmt->pbFormat)->bmiHeader;
    return nullptr;
}

BITMAPINFOHEADER* GetBitmapInfoHeader(AM_MEDIA_TYPE* pmt) {
    return const_cast<BITMAPINFOHEADER*>(GetBitmapInfoHeader(static_cast<const AM_MEDIA_TYPE*>(pmt)));
}

// Yields the visible size: the source rectangle cut to the bitmap, or the whole bitmap when the
// rectangle is empty. A 1920x1088 bitmap with source (0,0,1920,1080) gives 1920x1080. An
// unreadable type gives 0x0, and either output pointer may be null.
void GetVideoSize(const AM_MEDIA_TYPE* pmt, LONG* width, LONG* height) {
    LONG w = 0;
    LONG h = 0;
    const VIDEOINFOHEADER* vih = VideoInfoOf(pmt);
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(pmt);
    if (vih != nullptr && bmi != nullptr) {
        // |INT32_MIN| does not fit; such a type is refused on entry, this only keeps the value sane.
        const LONG absH = bmi->biHeight == INT32_MIN ? INT32_MAX : std::abs(bmi->biHeight);
        const RECT& rc = vih->rcSource;
        if (rc.right <= rc.left || rc.bottom <= rc.top) {
            w = bmi->biWidth;
            h = absH;
        } else {
            // The subtraction is done in 64 bits because right minus left can exceed a LONG when
            // left is negative.
            const int64_t rw = static_cast<int64_t>(rc.right) - rc.left;
            const int64_t rh = static_cast<int64_t>(rc.bottom) - rc.top;
            w = static_cast<LONG>(rw < bmi->biWidth ? rw : bmi->biWidth);
            h = static_cast<LONG>(rh < absH ? rh : absH);
        }
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

// Euclid's method: (1920, 1080) passes through (1080, 840), (840, 240) and (240, 120) to (120, 0)
// and returns 120. The result is 0 only when both arguments are 0.
DWORD GreatestCommonDivisor(DWORD a, DWORD b) {
    while (b != 0) {
        const DWORD r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Starts from the visible size and prefers the aspect ratio of a VIDEOINFOHEADER2 when both of its
// terms are nonzero. A plain 1920x1080 type thus gives 16:9.
void GetPictureAspectRatio(const AM_MEDIA_TYPE* pmt, DWORD* x, DWORD* y) {
    DWORD rx = 0;
    DWORD ry = 0;
    if (pmt != nullptr && pmt->pbFormat != nullptr) {
        LONG w = 0;
        LONG h = 0;
        GetVideoSize(pmt, &w, &h);
        rx = static_cast<DWORD>(w);
        ry = static_cast<DWORD>(h);
        if (const VIDEOINFOHEADER2* vih2 = VideoInfo2Of(pmt)) {
            if (vih2->dwPictAspectRatioX != 0 && vih2->dwPictAspectRatioY != 0) {
                rx = vih2->dwPictAspectRatioX;
                ry = vih2->dwPictAspectRatioY;
            }
        }
        // With a zero term there is no ratio to reduce, and 0:0 would make the divisor 0.
        if (rx != 0 && ry != 0) {
            const DWORD g = GreatestCommonDivisor(rx, ry);
            rx /= g;
            ry /= g;
        }
    }
    if (x != nullptr) *x = rx;
    if (y != nullptr) *y = ry;
}

// Errs towards TRUE: a null or unreadable type differs even from itself. Frame duration, aspect
// ratio, interlace flags and the sign of the height do not count as differences.
BOOL MediaTypesDiffer(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b) {
    if (a == nullptr || b == nullptr) return TRUE;
    if (a->subtype != b->subtype || a->formattype != b->formattype) return TRUE;
    const BITMAPINFOHEADER* ba = GetBitmapInfoHeader(a);
    const BITMAPINFOHEADER* bb = GetBitmapInfoHeader(b);
    if (ba == nullptr || bb == nullptr) return TRUE;
    if (ba->biCompression != bb->biCompression || ba->biBitCount != bb->biBitCount || ba->biPlanes != bb->biPlanes)
        return TRUE;
    LONG wa = 0, ha = 0, wb = 0, hb = 0;
    GetVideoSize(a, &wa, &ha);
    GetVideoSize(b, &wb, &hb);
    return (wa != wb || ha != hb) ? TRUE : FALSE;
}

DWORD GetInterlaceFlags(const AM_MEDIA_TYPE* pmt) {
    if (pmt == nullptr || pmt->majortype != MEDIATYPE_Video) return 0;
    const VIDEOINFOHEADER2* vih2 = VideoInfo2Of(pmt);
    return vih2 != nullptr ? vih2->dwInterlaceFlags : 0;
}

// Counts the whole bitmap, not the source rectangle. 1920x1080 gives 3110400 bytes for YV12 and
// 4147200 for YUY2; another subtype or a width of 0 or less gives 0.
int64_t GetPictureBytes(const AM_MEDIA_TYPE* pmt) {
    const BITMAPINFOHEADER* bmi = GetBitmapInfoHeader(pmt);
    if (bmi == nullptr || bmi->biWidth <= 0) return 0;
    // Below 2^62 pixels, so three times that still fits unsigned and the result fits signed.
    const uint64_t pixels = static_cast<uint64_t>(bmi->biWidth) * static_cast<uint64_t>(AbsHeight(bmi->biHeight));
    if (pmt->subtype == MEDIASUBTYPE_YV12) return static_cast<int64_t>(pixels * 3 / 2);
    if (pmt->subtype == MEDIASUBTYPE_YUY2) return static_cast<int64_t>(pixels * 2);
    return 0;
}

CLSID GetPinFilterClassId(IPin* pin) {
    CLSID clsid = GUID_NULL;
    if (pin == nullptr) return clsid;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return clsid;
    if (info.pFilter != nullptr) {
        // A separate variable keeps the result at GUID_NULL if GetClassID fails after writing to
        // its output.
        CLSID c = GUID_NULL;
        if (SUCCEEDED(info.pFilter->GetClassID(&c))) clsid = c;
        // QueryPinInfo hands over a reference on the filter, which leaks unless it is released
        // here, whether or not GetClassID succeeded.
        info.pFilter->Release();
    }
    return clsid;
}
