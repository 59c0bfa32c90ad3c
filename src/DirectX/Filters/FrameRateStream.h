// Pieces of the streaming side shared by the conversion paths of CKvFrameRate.
#pragma once

#include <platform/com.h>
#include <platform/dshow.h>
#include <platform/int128.h>

#include "FrameRateInterpolate.h"
#include "FrameRateTimeline.h"

class CKvFrameRate;

// Whether a picture is to be handled field by field: by the input type's interlace flags, and
// for the bob-or-weave display mode by the sample's own weave flag.
bool IsSampleInterlaced(IMediaSample* sample, const CMediaType* inputType);

// Interlacing and field order of a sample as the field paths read them; either out pointer may
// be null.
void GetFieldInfo(const CMediaType* inputType, const AM_SAMPLE2_PROPERTIES* props, LONG* interlaced,
                  LONG* topFieldFirst);

namespace kvframerate {

// Start and stop of a sample: both 0 without time stamps, stop = start + 1 without a stop time.
void ReadSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop);

// The picture a sample holds under a media type: its layout from the type's bitmap header and
// its buffer with the buffer's real size.  An empty view (data null) when either is missing.
PictureView ViewOfSample(IMediaSample* sample, const AM_MEDIA_TYPE* type);

// True when the type describes pictures of the given subtype, width and height.
bool SamePictureLayout(const GUID& subtype, LONG width, LONG height, const AM_MEDIA_TYPE* type);

// A YV12 picture in one buffer: luma rows `stride` apart, then V and then U, each of
// `height` >> 1 rows `stride` >> 1 apart.
struct Yv12Layout {
    uint8_t* y = nullptr;
    uint8_t* v = nullptr;
    uint8_t* u = nullptr;
    int32_t stride = 0;
    int32_t height = 0;
};

Yv12Layout Yv12LayoutAt(uint8_t* buffer, int32_t stride, int32_t height);

// Distance a - b of two 64-bit instants, exact.
inline kv::Int128 TimeGap(int64_t a, int64_t b) { return static_cast<kv::Int128>(a) - static_cast<kv::Int128>(b); }

// The buffer of a sample when it holds at least `bytes`, else null.
uint8_t* SampleBufferHolding(IMediaSample* sample, uint64_t bytes);

// Start time of a sample (0 without time stamps).
REFERENCE_TIME SampleStartTime(IMediaSample* sample);

// Width and height (positive) of a type's pictures; false without a bitmap header.
bool BitmapPictureSize(const AM_MEDIA_TYPE* type, int32_t* width, int32_t* height);

// Width and height of the input type's pictures; false without a bitmap header.
bool InputPictureSize(CKvFrameRate& filter, int32_t* width, int32_t* height);

}  // namespace kvframerate
