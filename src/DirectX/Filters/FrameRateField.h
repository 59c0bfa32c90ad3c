// Pieces shared by the two field paths of CKvFrameRate (Standard and Interpolate for interlaced
// YV12): field addressing inside a YV12 buffer, field copies, and the output picture that is
// built across input pictures until its second field is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include <platform/com.h>
#include <platform/dshow.h>
#include <platform/int128.h>

#include "FrameRateStream.h"

class CKvFrameRate;

namespace kvframerate {

// The two input pictures a field path takes its fields from: the held one (no planes without
// a usable one) and the new one.
struct FieldSources {
    Yv12Layout held;
    Yv12Layout next;
};

// Rows of one field in a plane of n rows: the top field (parity 1) holds the even rows.
inline int32_t FieldRows(int32_t n, int32_t parity) { return parity != 0 ? (n + 1) >> 1 : n >> 1; }

// Copies the field of parity srcParity of src into the rows of parity dstParity of dst, `width`
// luma bytes (and width / 2 chroma bytes) per row. Every row of the destination field that has
// a source row is written; when both parities are equal that is every row of the field.
void CopyFieldYV12(const Yv12Layout& src, int32_t srcParity, const Yv12Layout& dst, int32_t dstParity, int32_t width);

// A plane with an odd number of rows ends with a top-field row that neither the deinterlacer
// nor the field engine writes; it becomes a copy of the row above it.
void RepeatLastOddRows(const Yv12Layout& picture, int32_t width);

// Top-field-first flag of the sample being received.
int32_t ReceivedFieldOrder(CKvFrameRate& filter);

// Steps every field picture begins with: the timeline started by this picture (origin at its
// start, or 0 under "Align Timeline" for a negative start), and the field order latched from
// the first field picture.
void BeginFieldPicture(CKvFrameRate& filter, REFERENCE_TIME start, int32_t tff);

// Start of the held picture (`start` without one); false when the new picture starts before it
// and is to be dropped.
bool HeldPictureStart(CKvFrameRate& filter, REFERENCE_TIME start, REFERENCE_TIME* heldStart);

// After a size change, or with a held picture of another format, neither the held picture nor
// a half-built output picture can be used with the new pictures.
void DropStalePictures(CKvFrameRate& filter, int32_t width, int32_t height);

// Takes a new output picture for the field paths from the output allocator, initialised from
// `sample`. It must be YV12 with the input's height, at least the input's width (an even one)
// and a buffer that holds the whole picture; otherwise it is released and E_FAIL returned.
HRESULT StartFieldOutput(CKvFrameRate& filter, IMediaSample* sample);

// Makes sure an output picture is under construction for the next field. A picture always
// starts with its first field: at an odd field without one the field index moves on and S_FALSE
// is returned, the caller then looks at the next field. S_OK when a picture is ready (*started
// tells whether it is new), else the failure of StartFieldOutput.
HRESULT PrepareFieldOutput(CKvFrameRate& filter, IMediaSample* sample, bool* started);

// Releases the half-built output picture without delivering it.
void DropFieldOutput(CKvFrameRate& filter);

// Completes the output picture whose second field is field m: stamps it Tf(m - 1) to Tf(m + 1)
// and delivers it, or releases it when `deliver` is false. Returns the delivery's result.
HRESULT FinishFieldOutput(CKvFrameRate& filter, uint64_t m, bool deliver);

// The field index after whole output pictures (two fields at a time) are skipped from m until
// it reaches `past`: the pictures are skipped together, so the parity of m stays.
inline uint64_t SkipPicturesTo(uint64_t m, uint64_t past) { return past > m ? m + 2 * ((past - m + 1) / 2) : m; }

// Parity of output field m: the stream's field order for the first field of a picture.
inline int32_t OutputFieldParity(int32_t fieldOrder, uint64_t m) { return (m & 1) == 0 ? fieldOrder : 1 - fieldOrder; }

}  // namespace kvframerate
