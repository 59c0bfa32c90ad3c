// The settings interfaces of the Kova Framerate Converter, as a host sees them.
#pragma once

#include <platform/com.h>

#include "KvFrameRateUids.h"

// Conversion modes accepted by IKvFramerateConversion::SetConversionMode.
enum : DWORD {
    KVFR_MODE_NONE = 0,         // "None (Disabled)"
    KVFR_MODE_STANDARD = 1,     // "Standard (Drop/Duplicate Frames or Fields)"
    KVFR_MODE_INTERPOLATE = 2,  // "Interpolate (Motion Compensated)"
};

// Option bits of IKvFramerateConversion::SetConversionFlags.
enum : DWORD {
    KVFR_FLAG_ALIGN_TIMELINE = 0x1,        // "Align Timeline"
    KVFR_FLAG_HIGHSPEED = 0x2,             // "Highspeed Conversion"
    KVFR_FLAG_SPECIFY_REFRESH_RATE = 0x4,  // "Specify Refresh Rate"
    KVFR_FLAG_REALTIME = 0x8,              // "Realtime Conversion"
    // "Adaptive Conversion": in Interpolate, for progressive pictures and without "Highspeed
    // Conversion", an input pair on which the block interpolator falls back to the nearer picture
    // is interpolated by the motion-compensated engine instead (pictures from 64x48 to 4000x3000;
    // outside that range the copy stays). Pairs the block interpolator follows keep its pictures;
    // once the motion-compensated engine has taken a pair, it also follows the motion of these.
    KVFR_FLAG_ADAPTIVE = 0x10,
};

struct IKvFramerateConversion : public IUnknown {
    STDMETHOD(SetAvgTimePerFrame)(REFERENCE_TIME duration) PURE;
    STDMETHOD(GetAvgTimePerFrame)(REFERENCE_TIME* duration) PURE;
    STDMETHOD(SetConversionMode)(DWORD mode) PURE;
    STDMETHOD(GetConversionMode)(DWORD* mode) PURE;
    STDMETHOD(SetConversionFlags)(DWORD flags) PURE;
    STDMETHOD(GetConversionFlags)(DWORD* flags) PURE;
};

struct IKvFramerateAutoConfig : public IUnknown {
    STDMETHOD(SetAutoConfig)(BOOL enable) PURE;
    STDMETHOD(GetAutoConfig)(BOOL* enabled) PURE;
};

struct ISplitScreenEffect : public IUnknown {
    STDMETHOD(SetSplitScreen)(LONG value) PURE;
    STDMETHOD_(LONG, GetSplitScreen)() PURE;
};

// What the progressive Interpolate path made of the stream: counts since streaming last started
// (the filter's pause from stopped), kept through flushes, seeks, ends of stream and the stop
// itself, so a host reads them once its graph has stopped. The field path (interlaced input) and
// the other modes count nothing.
//
// An input pair counts once, when the first of its made-up pictures is computed; a pair without
// one (all its instants skipped, or only the instant of its earlier picture due) does not count.
// A made-up picture is one delivered at an instant strictly between the two input pictures; the
// instant of an input picture itself is that picture and counts nowhere.
struct KvFramerateStatistics {
    ULONGLONG blockPairs;              // pairs whose made-up pictures the block interpolator composed
    ULONGLONG motionCompensatedPairs;  // pairs the motion-compensated engine computed ("Highspeed
                                       // Conversion", or "Adaptive Conversion" after a fall-back)
    ULONGLONG copiedPairs;             // pairs the block interpolator fell back on that no other
                                       // engine computed: each made-up picture copies the nearer one
    ULONGLONG madeUpPictures;          // made-up pictures delivered
    ULONGLONG copiedPictures;          // of those, the copies of an input picture (the copied pairs')
};

struct IKvFramerateStatistics : public IUnknown {
    // Fills *statistics (E_POINTER for null); S_OK in every state. Takes no filter lock, so it
    // may be called while the stream runs; the five counts are read together.
    STDMETHOD(GetStatistics)(KvFramerateStatistics* statistics) PURE;
};
