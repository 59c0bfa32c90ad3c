// Sizes and offsets of the structures that cross a COM boundary, as Windows
// lays them out for the build's pointer size. The layer's own types are
// checked against these numbers (abi_layout.cpp) on every build, and on
// Windows the system's types are checked against the same numbers
// (win32/layout.cpp), so a structure a filter graph hands over is read at the
// offsets it was written at.
#pragma once

#include <cstddef>

namespace kv::abi {

// The value for 4-byte or 8-byte pointers.
constexpr size_t ByPointer(size_t four, size_t eight) { return sizeof(void*) == 4 ? four : eight; }

struct AmMediaType {
    static constexpr size_t size = ByPointer(72, 88);
    static constexpr size_t majortype = 0, subtype = 16, bFixedSizeSamples = 32, bTemporalCompression = 36,
                            lSampleSize = 40, formattype = 44;
    static constexpr size_t pUnk = ByPointer(60, 64), cbFormat = ByPointer(64, 72), pbFormat = ByPointer(68, 80);
};

struct BitmapInfoHeader {
    static constexpr size_t size = 40;
    static constexpr size_t biSize = 0, biWidth = 4, biHeight = 8, biPlanes = 12, biBitCount = 14, biCompression = 16,
                            biSizeImage = 20, biXPelsPerMeter = 24, biYPelsPerMeter = 28, biClrUsed = 32,
                            biClrImportant = 36;
};

struct VideoInfoHeader {
    static constexpr size_t size = 88;
    static constexpr size_t rcSource = 0, rcTarget = 16, dwBitRate = 32, dwBitErrorRate = 36, AvgTimePerFrame = 40,
                            bmiHeader = 48;
};

struct VideoInfoHeader2 {
    static constexpr size_t size = 112;
    static constexpr size_t rcSource = 0, rcTarget = 16, dwBitRate = 32, dwBitErrorRate = 36, AvgTimePerFrame = 40,
                            dwInterlaceFlags = 48, dwCopyProtectFlags = 52, dwPictAspectRatioX = 56,
                            dwPictAspectRatioY = 60, dwControlFlags = 64, dwReserved2 = 68, bmiHeader = 72;
};

struct AllocatorProperties {
    static constexpr size_t size = 16;
    static constexpr size_t cBuffers = 0, cbBuffer = 4, cbAlign = 8, cbPrefix = 12;
};

struct AmSample2Properties {
    static constexpr size_t size = ByPointer(48, 64);
    static constexpr size_t cbData = 0, dwTypeSpecificFlags = 4, dwSampleFlags = 8, lActual = 12, tStart = 16,
                            tStop = 24, dwStreamId = 32;
    static constexpr size_t pMediaType = ByPointer(36, 40), pbBuffer = ByPointer(40, 48), cbBuffer = ByPointer(44, 56);
};

// REGPINTYPES (AMOVIESETUP_MEDIATYPE).
struct RegPinTypes {
    static constexpr size_t size = ByPointer(8, 16);
    static constexpr size_t clsMajorType = 0, clsMinorType = ByPointer(4, 8);
};

// REGFILTERPINS (AMOVIESETUP_PIN).
struct RegFilterPins {
    static constexpr size_t size = ByPointer(36, 56);
    static constexpr size_t strName = 0, bRendered = ByPointer(4, 8), bOutput = ByPointer(8, 12),
                            bZero = ByPointer(12, 16), bMany = ByPointer(16, 20),
                            clsConnectsToFilter = ByPointer(20, 24), strConnectsToPin = ByPointer(24, 32),
                            nMediaTypes = ByPointer(28, 40), lpMediaType = ByPointer(32, 48);
};

// AMOVIESETUP_FILTER (the base classes' setup record).
struct AmovieSetupFilter {
    static constexpr size_t size = ByPointer(20, 32);
    static constexpr size_t clsID = 0, strName = ByPointer(4, 8), dwMerit = ByPointer(8, 16), nPins = ByPointer(12, 20),
                            lpPin = ByPointer(16, 24);
};

}  // namespace kv::abi

// Checks one structure's size and the offset of each named field against the
// numbers above; for use in the files that see the structure's definition.
#define KV_ABI_SIZE(T, Expect) static_assert(sizeof(T) == kv::abi::Expect::size, #T " size")
#define KV_ABI_FIELD(T, Expect, field) \
    static_assert(offsetof(T, field) == kv::abi::Expect::field, #T "::" #field " offset")
