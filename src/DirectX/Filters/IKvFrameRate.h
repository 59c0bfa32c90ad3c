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
