// What every host of the filter does the same way, whatever surface it shows its users: the
// filter made from its module through DllGetClassObject, the settings applied and read back
// through the settings interfaces, the media type of a picture format, the closing repeats that
// give the last picture its interval, and the sentences a failure is told in.  The graph the
// filter runs in is HostGraph.h (source -> filter -> sink).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <platform/com.h>
#include <platform/comptr.h>
#include <platform/dshow.h>

#include "HostGraph.h"
#include "IKvFrameRate.h"
#include "Limits.h"
#include "Y4m.h"

namespace kvhost {

// A picture format as a host describes it to the filter: size, rate, pixel layout, fields.
using PictureFormat = kvfr::Y4mFormat;
using kvfr::Describe;
using kvfr::FieldOrder;
using kvfr::PixelLayout;

// Makes one filter object from the first of `candidates` that loads, through the module's
// DllGetClassObject.  The module stays loaded for the life of the process: objects of it may be
// released late.  On failure *error says why, `hint` (what the user can do) after a module that
// would not load.
bool LoadFilterModule(const std::vector<std::string>& candidates, const std::string& hint, IBaseFilter** filter,
                      std::string* where, std::string* error);

// The option bits of the conversion flags, one choice each, as a host's options name them.
struct FlagChoices {
    bool alignTimeline = false;
    bool highspeed = false;
    bool adaptive = false;
    bool refreshRate = false;
    bool realtime = false;
};
DWORD FlagsOf(const FlagChoices& c);

// The settings a host gives the filter; what is not given is left as the filter has it.
struct Settings {
    std::optional<DWORD> mode;  // a KVFR_MODE_*
    int64_t duration = 0;       // target frame duration, 100 ns; 0 leaves it
    std::optional<DWORD> flags;  // KVFR_FLAG_* bits
    std::optional<bool> autoConfig;
    std::optional<int32_t> splitScreen;
};

// Applies `s` through the settings interfaces; on failure *error says which setting was refused.
HRESULT ApplySettings(IBaseFilter* filter, const Settings& s, std::string* error);

// The settings as the filter reports them.
struct Reported {
    DWORD mode = KVFR_MODE_NONE;
    DWORD flags = 0;
    REFERENCE_TIME target = 0;
    bool autoConfig = false;
    int32_t splitScreen = 0;
};
bool ReadSettings(IBaseFilter* filter, Reported* r);

// What the filter's engines did with the input pairs since streaming started (the counts stay
// after the graph stops); false when the filter has no statistics.
bool ReadStatistics(IBaseFilter* filter, KvFramerateStatistics* statistics);

// The conversion the filter will run on input pictures of `inputDuration`: the automatic
// configuration turns mode None into Standard at the input's own rate.
struct Prediction {
    DWORD mode = KVFR_MODE_NONE;
    REFERENCE_TIME target = 0;
    bool autoApplied = false;
    kvfr::ConversionPlan plan;
};
Prediction Predict(const Reported& r, REFERENCE_TIME inputDuration);

// The input media type for a picture format.
bool MakeInputType(const PictureFormat& f, CMediaType* mt);
// The bitmap header of a video type (and its picture duration), null when it has none.
const BITMAPINFOHEADER* HeaderOf(const CMediaType& mt, REFERENCE_TIME* avg);
// The interlace flags of a VIDEOINFOHEADER2 type, 0 for any other.
DWORD InterlaceFlagsOf(const CMediaType& mt);
// Whether a delivered picture of this type and these sample flags is interlaced, and which field
// comes first.
bool PictureIsInterlaced(const CMediaType& mt, DWORD typeSpecificFlags);

// The filter lets its held picture go at the end of the stream, so the last input picture never
// fills its own interval.  A host pushes it twice more: at the clip's end (one input duration
// after the last picture's start), and again the longer of one input duration and two target
// durations after that, so that a field path also completes the output picture whose second
// field lies past the end.  Nothing that starts at or after `clipEnd` belongs to the conversion.
struct ClosingRepeats {
    REFERENCE_TIME clipEnd;
    REFERENCE_TIME length;  // each repeat's duration
    REFERENCE_TIME at[2];
};
ClosingRepeats ClosingRepeatsFor(REFERENCE_TIME clipEnd, REFERENCE_TIME length, REFERENCE_TIME target);

// "176x144"
std::string SizeText(const PictureFormat& f);
// "YV12" or "YUY2"
std::string LayoutText(const PictureFormat& f);
// What a run that ran out of memory for pictures of `f` is told.
std::string OutOfMemory(const PictureFormat& f);
// A picture the filter failed on: out of memory, or `where` and the code in words.
std::string FilterFailure(const PictureFormat& f, const std::string& where, HRESULT hr);

}  // namespace kvhost
