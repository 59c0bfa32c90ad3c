/*
 * Checks the Windows-style types, result codes and GUID helpers that the platform layer supplies,
 * against their fixed sizes and values. Whatever can be settled at compile time is a
 * static_assert, so a wrong width or byte order stops the build before a test runs. The tests
 * cover the rest: the sign rule for HRESULT, the numeric codes, and the text form and ordering of
 * GUIDs. kParsed and kDefined spell the same GUID in two ways, and kDefined then serves the
 * run-time tests as their sample.
 */
#include "platform/com.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// On 64-bit Unix systems a plain long has 8 bytes, so LONG, ULONG and DWORD cannot simply be long
// there.
static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4 && sizeof(ULONG) == 4 && sizeof(BOOL) == 4);
static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1 && sizeof(LONGLONG) == 8);
static_assert(sizeof(REFERENCE_TIME) == 8 && sizeof(HRESULT) == 4);
static_assert(sizeof(GUID) == 16);
// The first character goes into the lowest byte: Y is 0x59, V 0x56, 1 0x31 and 2 0x32, giving
// 0x32315659.
static_assert(MAKEFOURCC('Y', 'V', '1', '2') == 0x32315659u);
static_assert(MAKEFOURCC('Y', 'U', 'Y', '2') == 0x32595559u);
// FCC reverses the bytes of a code written in reading order, so 59 56 31 32 becomes 32 31 56 59,
// the value MAKEFOURCC gives.
static_assert(FCC(0x59563132u) == 0x32315659u);
static_assert(LOWORD(MAKEWPARAM(0x1234, 0x0300)) == 0x1234 && HIWORD(MAKEWPARAM(0x1234, 0x0300)) == 0x0300);

// Being constexpr, the string is parsed during compilation, which the assertions below depend on.
constexpr GUID kParsed = kv::com::GuidFromString("{05589F80-C356-11CE-BF01-00AA0055595A}");
static_assert(kParsed.Data1 == 0x05589F80u && kParsed.Data2 == 0xC356 && kParsed.Data3 == 0x11CE);
// The fourth group, BF01, fills Data4[0] and Data4[1]; the last group fills Data4[2] to Data4[7],
// ending in 5A.
static_assert(kParsed.Data4[0] == 0xBF && kParsed.Data4[1] == 0x01 && kParsed.Data4[7] == 0x5A);
DEFINE_GUID(kDefined, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
static_assert(kParsed == kDefined && !(kParsed != kDefined));
static_assert(GUID_NULL != kDefined);

// An HRESULT is a signed 32-bit value whose top bit marks failure. S_FALSE and the VFW_S codes are
// nonzero yet still successes, so a comparison with S_OK is no substitute for SUCCEEDED.
TEST(WinTypes, SuccessAndFailureFollowTheSign) {
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_STOP_TIME));
    EXPECT_TRUE(SUCCEEDED(VFW_S_STATE_INTERMEDIATE));
    for (HRESULT hr :
         {E_NOTIMPL, E_NOINTERFACE, E_POINTER, E_FAIL, E_UNEXPECTED, E_OUTOFMEMORY, E_INVALIDARG, E_ABORT,
          CLASS_E_NOAGGREGATION, CLASS_E_CLASSNOTAVAILABLE, VFW_E_NOT_CONNECTED, VFW_E_TYPE_NOT_ACCEPTED}) {
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_FALSE(SUCCEEDED(hr));
    }
}

TEST(WinTypes, PublishedCodeValues) {
    struct Row {
        HRESULT hr;
        uint32_t value;
    };
    const Row rows[] = {
        {S_OK, 0x00000000u},
        {S_FALSE, 0x00000001u},
        {E_NOTIMPL, 0x80004001u},
        {E_NOINTERFACE, 0x80004002u},
        {E_POINTER, 0x80004003u},
        {E_ABORT, 0x80004004u},
        {E_FAIL, 0x80004005u},
        {E_UNEXPECTED, 0x8000FFFFu},
        {E_OUTOFMEMORY, 0x8007000Eu},
        {E_INVALIDARG, 0x80070057u},
        {CLASS_E_NOAGGREGATION, 0x80040110u},
        {CLASS_E_CLASSNOTAVAILABLE, 0x80040111u},
        {VFW_S_NO_MORE_ITEMS, 0x00040103u},
        {VFW_E_INVALIDMEDIATYPE, 0x80040200u},
        {VFW_E_NEED_OWNER, 0x80040202u},
        {VFW_E_ENUM_OUT_OF_SYNC, 0x80040203u},
        {VFW_E_ALREADY_CONNECTED, 0x80040204u},
        {VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207u},
        {VFW_E_INVALID_DIRECTION, 0x80040208u},
        {VFW_E_NOT_CONNECTED, 0x80040209u},
        {VFW_E_NO_ALLOCATOR, 0x8004020Au},
        {VFW_E_RUNTIME_ERROR, 0x8004020Bu},
        {VFW_E_BUFFER_OVERFLOW, 0x8004020Du},
        {VFW_E_BADALIGN, 0x8004020Eu},
        {VFW_E_ALREADY_COMMITTED, 0x8004020Fu},
        {VFW_E_BUFFERS_OUTSTANDING, 0x80040210u},
        {VFW_E_NOT_COMMITTED, 0x80040211u},
        {VFW_E_SIZENOTSET, 0x80040212u},
        {VFW_E_NO_CLOCK, 0x80040213u},
        {VFW_E_NOT_FOUND, 0x80040216u},
        {VFW_E_NOT_STOPPED, 0x80040224u},
        {VFW_E_WRONG_STATE, 0x80040227u},
        {VFW_E_START_TIME_AFTER_END, 0x80040228u},
        {VFW_E_TYPE_NOT_ACCEPTED, 0x8004022Au},
        {VFW_S_STATE_INTERMEDIATE, 0x00040237u},
        {VFW_E_SAMPLE_TIME_NOT_SET, 0x80040249u},
        {VFW_E_NO_TRANSPORT, 0x80040266u},
        {VFW_S_NO_STOP_TIME, 0x00040270u},
    };
    for (const Row& r : rows) EXPECT_EQ(static_cast<uint32_t>(r.hr), r.value);
    // The Win32 code 14 (0x0E) gets the failure bit and facility 7, giving 0x8007000E. Zero must
    // bypass that and stay S_OK, or success would turn into a failure.
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY)), 0x8007000Eu);
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

TEST(WinTypes, PlatformIdentifiersHavePublishedValues) {
    // 32 hex digits, 4 dashes and 2 braces make 38 characters, plus the terminator.
    char text[39];
    EXPECT_STREQ(kv::com::GuidToString(IID_IUnknown, text), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_STREQ(kv::com::GuidToString(IID_IClassFactory, text), "{00000001-0000-0000-C000-000000000046}");
    EXPECT_STREQ(kv::com::GuidToString(GUID_NULL, text), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_STREQ(kv::com::GuidToString(kDefined, text), "{05589F80-C356-11CE-BF01-00AA0055595A}");
}

TEST(WinTypes, StringFromGuidNeedsRoomForTheWholeForm) {
    WCHAR wide[40];
    // 38 leaves no room for the terminator, so the call reports 0 instead of cutting the text
    // short.
    EXPECT_EQ(StringFromGUID2(kDefined, wide, 38), 0);
    // The returned length includes the terminator, hence 39.
    ASSERT_EQ(StringFromGUID2(kDefined, wide, 40), 39);
    EXPECT_EQ(std::wstring(wide), L"{05589F80-C356-11CE-BF01-00AA0055595A}");
}

TEST(WinTypes, GuidsPrintInBracedForm) {
    // Without a printer of its own a GUID would appear as raw bytes in GoogleTest's failure
    // messages.
    EXPECT_EQ(testing::PrintToString(kDefined), "{05589F80-C356-11CE-BF01-00AA0055595A}");
}

TEST(WinTypes, GuidOrderIsStrict) {
    GUID a = kDefined, b = kDefined;
    // The two now differ in the very last byte, 5A against 5B, so the order has to look at all 16
    // bytes.
    b.Data4[7] = 0x5B;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // Ordered containers and sorts require that no value is less than itself.
    EXPECT_FALSE(a < a);
}

}  // namespace
