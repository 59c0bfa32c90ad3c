// Pieces of the streaming side shared by the conversion paths of CKvFrameRate.
#pragma once

#include <platform/com.h>
#include <platform/dshow.h>

#include "FrameRateInterpolate.h"
#include "FrameRateTimeline.h"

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

}  // namespace kvframerate
